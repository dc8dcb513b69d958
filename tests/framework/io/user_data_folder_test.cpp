/*
 * Checks how a UserDataFolder picks a program's user data folder and creates it on disk. Type 1 is
 * an explicit folder, type 2 the data home with the manufacturer, application and category below
 * it, and type 3 a UserData folder beside the program with the user name below it. A rule that
 * cannot be met gives way to the next, 1 to 2 and 2 to 3, and type 0 with an empty path means none
 * worked. getPath() follows the stored choice, while resolve() is handed one directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/io/settings.h"
#include "framework/io/user_data_folder.h"
#include "framework/platform/headless/headless_shell.h"
#include "framework/platform/shell.h"
#include "tests/support/settings_env.h"

namespace vell::util {
namespace {

class UserDataFolderTest : public io::testing::SettingsEnvironment {
 protected:
  // Only the program folder is made here. The data folder stays absent, so a test can tell whether
  // the code under test created it.
  void SetUp() override {
    SettingsEnvironment::SetUp();
    std::filesystem::create_directories(root.path() / "program");
  }
  // The program folder is given with a trailing slash on purpose: the expected paths have a single
  // separator, and rootFolder(3) comes back without it.
  UserDataFolder folder(int defaultType = 2) {
    UserDataFolder f(u"Maker", u"Game", u"Cat", defaultType);
    f.programFolder = root.wide("program") + u"/";
    return f;
  }
  // Writes the settings file by hand instead of through writeSetting(), so that types outside 1 to
  // 3 can be stored too. The base "config" holds the user's choice and "machine" the machine's.
  void storeChoice(const std::string& base, int type, const std::string& text) {
    root.writeFile(base + "/vell-registry/SOFTWARE/Maker/Game/Cat/.values",
                   "vell-registry 1\ndword UserDataDirType=" + std::to_string(type) + "\nsz UserDataDirStr=" + text +
                       "\nend\n");
  }
};

TEST_F(UserDataFolderTest, ApplicationDataFolderIsTheDefault) {
  UserDataFolder f = folder();
  EXPECT_EQ(f.getPath(), root.wide("data/Maker/Game/Cat"));
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "data/Maker/Game/Cat"));
  EXPECT_FALSE(f.invalidSettingSeen);
  // An empty category drops its level, so the path ends at Maker/Game.
  f.category.clear();
  EXPECT_EQ(f.resolve(2, u""), std::make_pair(2, root.wide("data/Maker/Game")));
}

TEST_F(UserDataFolderTest, DataHomeFallsBackToTheHomeFolderAndIsCreated) {
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  // The relative XDG_DATA_HOME set above is ignored, which leaves .local/share below the home
  // folder.
  UserDataFolder f = folder();
  EXPECT_EQ(f.getPath(), root.wide("home/.local/share/Maker/Game/Cat"));
  // The mask keeps only the permission bits, so a set-group-ID bit on the folder would not fail
  // the comparison.
  EXPECT_EQ(std::filesystem::status(root.path() / "home/.local/share").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(UserDataFolderTest, ComputeOnlyCreatesNothing) {
  UserDataFolder f = folder();
  f.computeOnly = true;
  EXPECT_EQ(f.getPath(), root.wide("data/Maker/Game/Cat"));
  // The user name is whatever the platform reports here, hence the call instead of a fixed name.
  EXPECT_EQ(f.resolve(3, u""), std::make_pair(3, root.wide("program/UserData/") + platform::getUserName()));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "data"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "program/UserData"));
}

TEST_F(UserDataFolderTest, ExplicitFolderMustExist) {
  std::filesystem::create_directories(root.path() / "chosen");
  UserDataFolder f = folder();
  // A trailing backslash is trimmed as a slash would be, and the next line shows that ".." steps
  // are folded away.
  EXPECT_EQ(f.resolve(1, root.wide("chosen") + u"\\"), std::make_pair(1, root.wide("chosen")));
  EXPECT_EQ(f.resolve(1, root.wide("chosen/../chosen")), std::make_pair(1, root.wide("chosen")));
  // Even when only computing, an explicit folder has to exist: a missing one, or empty text, falls
  // to rule 2.
  f.computeOnly = true;
  EXPECT_EQ(f.resolve(1, root.wide("missing")), std::make_pair(2, root.wide("data/Maker/Game/Cat")));
  EXPECT_EQ(f.resolve(1, u""), std::make_pair(2, root.wide("data/Maker/Game/Cat")));
}

TEST_F(UserDataFolderTest, StoredChoiceComesFirstAndTheMachineFollowsAnInvalidUserChoice) {
  std::filesystem::create_directories(root.path() / "chosen");
  storeChoice("config", 1, root.path().string() + "/chosen");
  UserDataFolder f = folder();
  EXPECT_EQ(f.readSetting(), std::make_pair(1, root.wide("chosen")));
  EXPECT_EQ(f.getPath(), root.wide("chosen"));

  // Type 5 is out of range, so the user's entry is skipped along with its text and the machine's
  // type 3 is used. The flag is still raised, although a valid choice was found in the end.
  storeChoice("config", 5, "ignored");
  storeChoice("machine", 3, "");
  EXPECT_EQ(f.readSetting(), std::make_pair(3, std::u16string()));
  EXPECT_TRUE(f.invalidSettingSeen);
  platform::headless::setUserName(u"player");
  EXPECT_EQ(f.getPath(), root.wide("program/UserData/player"));
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / "program/UserData/player"));

  // A type of another kind reads as 0: invalid too; with nothing valid the default rules.
  root.writeFile("config/vell-registry/SOFTWARE/Maker/Game/Cat/.values",
                 "vell-registry 1\nsz UserDataDirType=1\nend\n");
  std::filesystem::remove(root.path() / "machine/vell-registry/SOFTWARE/Maker/Game/Cat/.values");
  // A new object starts with the flag clear, and its default of 3 differs from the usual 2, so the
  // result can only come from the constructor's default.
  UserDataFolder g = folder(3);
  EXPECT_EQ(g.readSetting(), std::make_pair(3, std::u16string()));
  EXPECT_TRUE(g.invalidSettingSeen);
}

TEST_F(UserDataFolderTest, BesideTheProgramWithoutAUserName) {
  platform::headless::setUserName(u"");
  UserDataFolder f = folder(3);
  EXPECT_EQ(f.getPath(), root.wide("program/UserData/UnknownUserName"));
  // Rule 2 failing falls to rule 3 as well: here the data folder is a file.
  ::setenv("XDG_DATA_HOME", (root.path() / "datafile").c_str(), 1);
  // A plain file stands where the data home should be, so no folder can be made below it.
  root.writeFile("datafile", "x");
  UserDataFolder g = folder(2);
  EXPECT_EQ(g.resolve(2, u""), std::make_pair(3, root.wide("program/UserData/UnknownUserName")));
  // And with no program folder that can be made, nothing is left.
  root.writeFile("blocked", "x");
  g.programFolder = root.wide("blocked");
  EXPECT_EQ(g.resolve(2, u""), std::make_pair(0, std::u16string()));
}

TEST_F(UserDataFolderTest, ScenarioNamesNeverLeadOutOfTheDataFolder) {
  platform::headless::setUserName(u"player");
  for (const std::u16string bad : {u"..", u".", u"a/b", u"a\\b", u"..\\..\\x", u"c:x", u"x\ny"}) {
    // Puts the bad name at each of the three levels in turn. Every case must end at rule 3, even
    // when the levels above the bad one are fine.
    for (int which = 0; which < 3; ++which) {
      UserDataFolder f = folder();
      (which == 0 ? f.manufacturer : which == 1 ? f.application : f.category) = bad;
      EXPECT_EQ(f.getPath(), root.wide("program/UserData/player"));
    }
  }
  EXPECT_NE(warnings().find("cannot be a folder name"), std::string::npos);
  // Only the chosen places hold anything: the levels of the data folder made before a bad name
  // came, and the program's user folder (the settings were read, never written).
  for (const auto& e : std::filesystem::directory_iterator(root.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "data" || name == "program" || name == "home") << name;
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path() / "data")) {
    // A bad application leaves Maker behind and a bad category leaves Maker/Game; anything else
    // would have come from the bad name itself.
    const auto rel = std::filesystem::relative(e.path(), root.path() / "data").string();
    EXPECT_TRUE(rel == "Maker" || rel == "Maker/Game") << rel;
  }
}

TEST_F(UserDataFolderTest, TheChoiceIsStoredAndEachRuleHasItsRoot) {
  UserDataFolder f = folder();
  std::filesystem::create_directories(root.path() / "chosen");
  ASSERT_TRUE(f.writeSetting(1, root.wide("chosen")));
  EXPECT_EQ(f.readSetting(), std::make_pair(1, root.wide("chosen")));
  EXPECT_EQ(f.getPath(), root.wide("chosen"));
  // Type 1 gives the chosen folder itself, trimmed; types 2 and 3 give the base without the names
  // below it.
  EXPECT_EQ(f.rootFolder(1, root.wide("chosen") + u"/"), root.wide("chosen"));
  EXPECT_EQ(f.rootFolder(2, u""), root.wide("data"));
  EXPECT_EQ(f.rootFolder(3, u""), root.wide("program"));
  EXPECT_EQ(f.rootFolder(0, u""), u"");
  // With neither a manufacturer nor a category, the choice is not stored and the call reports
  // false.
  UserDataFolder nameless(u"", u"Game", u"", 2);
  EXPECT_FALSE(nameless.writeSetting(2, u""));
}

}  // namespace
}  // namespace vell::util
