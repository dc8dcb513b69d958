// A restore killed at each change it makes to the folders, and the recovery of the next start
// killed at each of its own: afterwards the save folder holds its old files or the new ones,
// whole, and no save is left hidden in a work folder.
#include <gtest/gtest.h>

#include <chrono>

#include "framework/io/save_folder_restore.h"
#include "framework/platform/shell.h"
#include "tests/support/interrupted_restore.h"
#include "tests/support/zip_fixture.h"
#include "tests/tools/userdata/userdata_test_support.h"

namespace userdata {
namespace {

namespace fs = std::filesystem;
using vell::testsupport::FolderFiles;
using vell::testsupport::readFolderFiles;

class RestoreKillTest : public testing::UserDataTest {
 protected:
  void SetUp() override {
    UserDataTest::SetUp();
    vell::testsupport::writeZipFixtureFile((root.path() / "in.zip").string(),
                                           {{"slot005.sdt", std::string(70000, '5')},
                                            {"persists.cfg", "new system"},
                                            {"replay.rep", "new replay"}});
  }
  void resetFolder() {
    fs::remove_all(saveFolder());
    vell::testsupport::writeFolderFiles(saveFolder(), with(kOld));
  }
  FolderFiles with(const FolderFiles& saves) const {
    FolderFiles all = saves;
    all["notes.txt"] = "the player's own";
    return all;
  }
  // Runs the child until its n-th change: true when it was killed there, false when it ended
  // before.
  bool runChild(std::vector<std::string> argv) {
    argv.insert(argv.begin(), RESTORE_CHILD);
    vell::platform::ChildProcess child;
    EXPECT_TRUE(child.start(argv));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (child.output().find("ready\n") != std::string::npos) {
        child.kill();
        child.wait();
        return true;
      }
      if (child.output().find("done") != std::string::npos || std::chrono::steady_clock::now() > deadline) break;
      if (!child.readOutput(100)) break;
    }
    EXPECT_EQ(child.wait(), 0) << child.errorOutput();
    EXPECT_NE(child.output().find("done"), std::string::npos) << child.errorOutput();
    return false;
  }
  // The save folder after a recovery: true for the new files, false for the old ones; a
  // failure when it is neither or a work folder remains.
  bool recoveredFolder(const std::string& what) {
    std::vector<std::string> folders;
    const FolderFiles files = readFolderFiles(saveFolder(), &folders);
    EXPECT_TRUE(folders.empty()) << what << ": " << (folders.empty() ? "" : folders[0]) << " left";
    EXPECT_TRUE(files == with(kOld) || files == with(kNew)) << what;
    return files == with(kNew);
  }
  bool hasJournal() const {
    for (const auto& e : fs::directory_iterator(saveFolder()))
      if (e.is_directory() && fs::exists(e.path() / "swap")) return true;
    return false;
  }

  const FolderFiles kOld = {{"slot001.sdt", "old 1"}, {"persists.cfg", "old system"}, {"sample.sdt", "old sample"}};
  const FolderFiles kNew = {{"slot005.sdt", std::string(70000, '5')}, {"persists.cfg", "new system"},
                            {"replay.rep", "new replay"}};
};

TEST_F(RestoreKillTest, EveryStopLeavesTheOldFilesOrTheNewOnes) {
  const std::string zip = (root.path() / "in.zip").string();
  const std::u16string folder = path("data/Maker/Game");
  const fs::path snapshot = root.path() / "snapshot";
  int kills = 0;
  bool newSeen = false;
  std::vector<int> inTheSwap;  // the stops that left a journal
  for (int n = 1;; ++n) {
    resetFolder();
    if (!runChild({"restore", zip, std::to_string(n)})) {
      EXPECT_TRUE(recoveredFolder("completed")) << "the restore ends with the new files";
      break;
    }
    ++kills;
    const std::string what = "killed at change " + std::to_string(n);
    if (hasJournal()) inTheSwap.push_back(n);
    EXPECT_EQ(vell::io::recoverInterruptedRestores(folder, u".sdt"), 0u) << what;
    const bool isNew = recoveredFolder(what);
    // Old until the replacement is complete, new from then on.
    EXPECT_TRUE(isNew || !newSeen) << what;
    EXPECT_TRUE(!isNew || inTheSwap.empty() || inTheSwap.back() < n) << what << ": new files with a journal left";
    newSeen = newSeen || isNew;
  }
  ASSERT_FALSE(inTheSwap.empty());
  // The next start killed at each of its own changes, in the swap's middle and at its end (every
  // new file in place), and the one after it.
  int recoveryKills = 0;
  for (const int n : {inTheSwap[inTheSwap.size() / 2], inTheSwap.back()}) {
    resetFolder();
    ASSERT_TRUE(runChild({"restore", zip, std::to_string(n)}));
    fs::remove_all(snapshot);
    fs::copy(saveFolder(), snapshot, fs::copy_options::recursive);
    for (int m = 1;; ++m) {
      fs::remove_all(saveFolder());
      fs::copy(snapshot, saveFolder(), fs::copy_options::recursive);
      const std::string what = "killed at change " + std::to_string(n) + ", its recovery at " + std::to_string(m);
      const bool killed = runChild({"recover", std::to_string(m)});
      if (killed) {
        ++recoveryKills;
        EXPECT_EQ(vell::io::recoverInterruptedRestores(folder, u".sdt"), 0u) << what;
      }
      EXPECT_FALSE(recoveredFolder(what)) << what;
      if (!killed) break;
    }
  }
  std::cout << kills << " kills of the restore, " << recoveryKills << " of the recovery after it\n";
}

}  // namespace
}  // namespace userdata
