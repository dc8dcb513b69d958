// Processes that write the store at the same time, or are killed while they write it: the
// previous file stays whole, no update is lost and nothing is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/io/settings.h"
#include "framework/io/settings_store.h"
#include "framework/platform/shell.h"
#include "tests/support/settings_env.h"

namespace vell::util {
namespace {

class Key : public AppSettings {
 public:
  explicit Key(bool create) : AppSettings(u"Maker", u"Game") {
    if (create) impl().createKey(HKEY_CURRENT_USER, u"");
    else impl().openKey(HKEY_CURRENT_USER, u"");
  }
};

class SettingsKillTest : public io::testing::SettingsEnvironment {
 protected:
  // Starts the child and waits until it says it has reached its point.
  void startChild(platform::ChildProcess& child, const std::string& stage, std::vector<std::string> more = {}) {
    std::vector<std::string> argv{SETTINGS_STORE_CHILD, stage};
    argv.insert(argv.end(), more.begin(), more.end());
    ASSERT_TRUE(child.start(argv));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child.output().find("ready\n") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "child " << stage << ": " << child.errorOutput();
      ASSERT_TRUE(child.readOutput(100)) << "child " << stage << " ended: " << child.errorOutput();
    }
  }
  std::string file() const { return root.readFile("config/vell-registry/SOFTWARE/Maker/Game/.values"); }
  // The names in the key's folder.
  std::set<std::string> keyFolder() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(storeFile("SOFTWARE/Maker/Game").parent_path()))
      names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(SettingsKillTest, KilledAtEachStageOfAWrite) {
  struct Case {
    const char* stage;
    int expected;
  };
  for (const Case c : {Case{"created", 1}, Case{"written", 1}, Case{"synced", 1}, Case{"renamed", 2}}) {
    {
      Key w(true);
      w.writeInt("Value", 1);
      w.writeString("Other", u"kept");
    }
    platform::ChildProcess child;
    startChild(child, c.stage);
    child.kill();
    EXPECT_EQ(child.wait(), -1);
    EXPECT_FALSE(settingsstore::parse(file()).damaged) << c.stage << "\n" << file();
    Key r(false);
    EXPECT_EQ(r.readInt("Value", 0), c.expected) << c.stage;
    EXPECT_EQ(r.readString("Other", u""), u"kept") << c.stage;
    // The dead writer's temporary file goes with the next write into the folder.
    Key(true).writeInt("Next", 1);
    EXPECT_EQ(keyFolder(), (std::set<std::string>{".values", ".values.lock"})) << c.stage;
  }
  EXPECT_EQ(warnings(), "");
}

// The game and a companion tool setting their own values at the same moments: each update is
// made on the file as the other left it, so none is lost.
TEST_F(SettingsKillTest, TwoProcessesWritingAtOnceLoseNoUpdate) {
  constexpr int kCount = 60;
  const std::string gate = (root.path() / "go").string();
  platform::ChildProcess a;
  platform::ChildProcess b;
  startChild(a, "values", {"A", std::to_string(kCount), gate});
  startChild(b, "values", {"B", std::to_string(kCount), gate});
  root.writeFile("go", "");
  EXPECT_EQ(a.wait(), 0) << a.errorOutput();
  EXPECT_EQ(b.wait(), 0) << b.errorOutput();
  Key r(false);
  std::string lost;
  for (const std::string prefix : {"A", "B"}) {
    for (int i = 0; i < kCount; ++i) {
      if (r.readInt(prefix + std::to_string(i), -1) != i) lost += " " + prefix + std::to_string(i);
    }
  }
  EXPECT_EQ(lost, "");
  EXPECT_EQ(keyFolder(), (std::set<std::string>{".values", ".values.lock"}));
}

TEST_F(SettingsKillTest, KilledAtRandomMomentsOfRepeatedWrites) {
  std::mt19937 random(12345);
  for (int round = 0; round < 5; ++round) {
    platform::ChildProcess child;
    startChild(child, "loop");
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    child.kill();
    child.wait();
    const auto parsed = settingsstore::parse(file());
    EXPECT_FALSE(parsed.damaged) << file();
    Key r(false);
    EXPECT_GE(r.readInt("Value", 0), 1);
  }
}

}  // namespace
}  // namespace vell::util
