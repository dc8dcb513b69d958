#include "tools/userdata/save_files.h"

#include <gtest/gtest.h>

#include "tests/tools/userdata/userdata_test_support.h"

namespace userdata {
namespace {

using testing::UserDataTest;
namespace fs = std::filesystem;
using vell::testsupport::Opt;

TEST(SaveFileNames, OnlyTheGamesOwnNamesCount) {
  enum Kind { None, Save, Log };
  const SaveFileNames names;
  const std::pair<const char16_t*, Kind> cases[] = {
      {u"slot000.sdt", Save},   {u"slot1000.sdt", Save},  {u"quick.sdt", Save},    {u"quick3.sdt", Save},
      {u"onexit.sdt", Save},    {u"persists.cfg", Save},  {u"resume.cfg", Save},   {u"autosave.sdt.bak", Save},
      {u"user.log", Log},
      // What an "any folder" choice may also hold: the player's own files stay untouched.
      {u"settings.cfg", None},  {u"replay.rep", None},    {u"game.sdg", None},     {u"other.sdt", None},
      {u"error.log", None},     {u"Slot001.sdt", None},   {u"slot001.SDT", None},  {u"slotA01.sdt", None},
      {u"slot.sdt", None},      {u"slot001.sdt.txt", None}, {u"quickx.sdt", None}, {u"", None},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(names.isSaveFile(name), kind == Save) << vell::platform::utf16ToUtf8(name);
    EXPECT_EQ(names.isLogFile(name), kind == Log) << vell::platform::utf16ToUtf8(name);
  }
}

class SaveFileNamesScenarioTest : public UserDataTest {};

TEST_F(SaveFileNamesScenarioTest, TheScenarioNamesTheFiles) {
  const AppInfo info = game({{"ContextFileDotExtension", Opt::str(u".dat")},
                             {"ContextFileNamePrefixSlot", Opt::str(u"save")},
                             {"ContextFileNamePrefixQuick", Opt::str(u"q")},
                             {"SystemContextFileName", Opt::str(u"system.dat")},
                             {"ResumeOnStartupFileName", Opt::str(u"again.dat")}});
  const SaveFileNames& n = info.saveFiles;
  EXPECT_TRUE(n.isSaveFile(u"save001.dat"));
  EXPECT_TRUE(n.isSaveFile(u"q.dat"));
  EXPECT_TRUE(n.isSaveFile(u"onexit.dat"));
  EXPECT_TRUE(n.isSaveFile(u"system.dat"));
  EXPECT_TRUE(n.isSaveFile(u"again.dat"));
  EXPECT_FALSE(n.isSaveFile(u"slot001.sdt"));
  EXPECT_FALSE(n.isSaveFile(u"persists.cfg"));
  EXPECT_FALSE(n.isSaveFile(u"resume.cfg"));
}

TEST_F(SaveFileNamesScenarioTest, ListingTakesRegularFilesInNameOrder) {
  const AppInfo info = game();
  writeSave("slot002.sdt", "2");
  writeSave("slot001.sdt", "1");
  writeSave("user.log", "log");
  writeSave("notes.txt", "mine");
  fs::create_directories(saveFolder() / "quick0.sdt");  // a folder of a save file's name
  const std::u16string folder = path("data/Maker/Game");
  EXPECT_EQ(listSaveFiles(folder, info.saveFiles, false),
            (std::vector<std::u16string>{folder + u"/slot001.sdt", folder + u"/slot002.sdt"}));
  EXPECT_EQ(listSaveFiles(folder, info.saveFiles, true)->size(), 3u);
  EXPECT_EQ(listSaveFiles(u"", info.saveFiles, true), std::nullopt);
}

}  // namespace
}  // namespace userdata
