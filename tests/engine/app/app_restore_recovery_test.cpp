// The game's start puts back what an interrupted restore of the save-data tool moved aside,
// before it reads the save folder: the player's saves are there again, none stays hidden.
#include <filesystem>

#include "engine/app/app_base.h"
#include "framework/platform/headless/headless_window.h"
#include "tests/support/app_test_env.h"
#include "tests/support/interrupted_restore.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using vell::testsupport::FolderFiles;

class AppRestoreRecovery : public AppTest {};

TEST_F(AppRestoreRecovery, TheStartPutsBackAnInterruptedRestore) {
  const std::u16string scenario = writeScenario(scenarioWith(identity({{"Registry", registry(u"Maker", u"Game")}})));
  const fs::path saves = root.path() / "data" / "Maker" / "Game";
  // Stopped in the swap: the old saves moved aside, the new one in their place.
  vell::testsupport::writeFolderFiles(saves, {{"slot005.sdt", "new 5"}});
  vell::testsupport::InterruptedRestore left;
  left.replaced = FolderFiles{{"slot001.sdt", "old 1"}, {"quick.sdt", "old quick"}};
  left.journal = std::vector<std::string>{"slot005.sdt"};
  vell::testsupport::writeInterruptedRestore(saves, left);

  std::vector<std::string> folders;
  FolderFiles seen;
  vell::platform::headless::resetWindows();
  ASSERT_TRUE(runApplication<AppBase>({u"-s", scenario}, [&](AppBase&) {
                seen = vell::testsupport::readFolderFiles(saves, &folders);
              }).ran);
  seen.erase("user.log");
  EXPECT_EQ(seen, (FolderFiles{{"slot001.sdt", "old 1"}, {"quick.sdt", "old quick"}}));
  EXPECT_TRUE(folders.empty());
}

}  // namespace
}  // namespace kiv::testing
