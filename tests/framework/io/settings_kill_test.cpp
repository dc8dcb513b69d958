// A process killed while it writes the store leaves the previous file whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "framework/io/settings.h"
#include "framework/io/settings_store.h"
#include "framework/platform/shell.h"
#include "tests/framework/io/settings_env.h"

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
  void startChild(platform::ChildProcess& child, const std::string& stage) {
    ASSERT_TRUE(child.start({SETTINGS_STORE_CHILD, stage}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child.output().find("ready\n") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "child " << stage << ": " << child.errorOutput();
      ASSERT_TRUE(child.readOutput(100)) << "child " << stage << " ended: " << child.errorOutput();
    }
  }
  std::string file() const { return root.readFile("config/vell-registry/SOFTWARE/Maker/Game/.values"); }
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
  }
  EXPECT_EQ(warnings(), "");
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
