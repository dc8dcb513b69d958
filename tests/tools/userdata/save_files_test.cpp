/*
 * Checks which file names count as a game's saves or logs, and how a folder is listed by that
 * rule. The names are tested first without any folder; then a scenario supplies the game's own
 * extension, and a real save folder shows what a listing takes in.
 */
#include "tools/userdata/save_files.h"

#include <gtest/gtest.h>

#include "tests/tools/userdata/userdata_test_support.h"

namespace userdata {
namespace {

using testing::UserDataTest;
namespace fs = std::filesystem;
using vell::testsupport::Opt;

TEST(SaveFileNames, FilesArePickedByTheirExtension) {
  enum Kind { None, Save, Log };
  SaveFileNames names;
  names.extension = u".dat";  // the game's own, besides the four every game has
  const std::pair<const char16_t*, Kind> cases[] = {
      {u"slot000.sdt", Save},  {u"sample.sdt", Save},   {u"persists.cfg", Save},  {u"settings.cfg", Save},
      {u"replay.rep", Save},   {u"game.sdg", Save},     {u"save001.dat", Save},   {u".sdt", Save},
      {u"user.log", Log},      {u"error.log", Log},
      {u"slot001.SDT", None},  {u"autosave.sdt.bak", None}, {u"slot001.sdt.txt", None}, {u"notes.txt", None},
      {u"sdt", None},          {u".slot001.sdt.tmp-a1B2c3", None},  // a writer's temporary file
      {u"sub/slot001.sdt", None}, {u"..", None},      {u"", None},
  };
  // Both questions are asked of every name, so a save file must not pass as a log file, nor the
  // other way round. Letter case counts, and only the last extension does: "autosave.sdt.bak" is
  // neither.
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(names.isSaveFile(name), kind == Save) << vell::platform::utf16ToUtf8(name);
    EXPECT_EQ(names.isLogFile(name), kind == Log) << vell::platform::utf16ToUtf8(name);
  }
}

class SaveFileNamesScenarioTest : public UserDataTest {};

TEST_F(SaveFileNamesScenarioTest, TheScenarioGivesTheGamesExtension) {
  EXPECT_EQ(game({{"ContextFileDotExtension", Opt::str(u".dat")}}).saveFiles.extension, u".dat");
  // Without the option the game's own extension is ".sdt".
  EXPECT_EQ(game().saveFiles.extension, u".sdt");
}

TEST_F(SaveFileNamesScenarioTest, ListingTakesRegularFilesInNameOrder) {
  const AppInfo info = game();
  writeSave("slot002.sdt", "2");
  writeSave("sample.sdt", "the sample's own save");
  writeSave("user.log", "log");
  writeSave("notes.txt", "mine");
  fs::create_directories(saveFolder() / "quick0.sdt");  // a folder of a save file's name
  const std::u16string folder = path("data/Maker/Game");
  EXPECT_EQ(listSaveFiles(folder, info.saveFiles, false),
            (std::vector<std::u16string>{folder + u"/sample.sdt", folder + u"/slot002.sdt"}));
  // The third file is user.log; notes.txt and the folder quick0.sdt stay out even with the logs
  // included.
  EXPECT_EQ(listSaveFiles(folder, info.saveFiles, true)->size(), 3u);
  // No folder at all gives nullopt, which a caller can tell from the empty list of a folder
  // without saves.
  EXPECT_EQ(listSaveFiles(u"", info.saveFiles, true), std::nullopt);
}

}  // namespace
}  // namespace userdata
