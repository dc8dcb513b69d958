// The game's built-in message catalog, as the build compiles it into the program.
#include <gtest/gtest.h>

#include <string>

#include "framework/io/i18n.h"
#include "framework/platform/resources.h"

namespace vell::i18n {
namespace {

// Every message id of the catalog, in its byte-wise order.
const char* const kIds[] = {
    "Abort",
    "Action on key down",
    "Add",
    "Any file",
    "Are you sure you want to reset the settings on the current tab?",
    "Audio",
    "Auto Saved On Exit",
    "Auto variable stack has lost consistency. Failed to leave frame.\nPlease check the scenario files.\nThe scenario file may have lost saved game data compatibility.",
    "Auto variable stack is empty. Failed to leave frame.\nPlease check the scenario files.\nThe scenario file may have lost saved game data compatibility.",
    "AutoClickOff",
    "AutoClickOffExclusive",
    "AutoClickOn",
    "AutoClickToggle",
    "AutoClickVoiceEnabled",
    "AutoClickWait",
    "Basic.DirDown",
    "Basic.DirLeft",
    "Basic.DirRight",
    "Basic.DirUp",
    "Basic.End",
    "Basic.Enter",
    "Basic.Escape",
    "Basic.FocusNext",
    "Basic.FocusPrev",
    "Basic.Home",
    "Big",
    "Cancel",
    "Cannot get full-path name of the SEC file. An error occured in opening the SEC file.",
    "Cannot load UI style sheet.\nVarious menus and windows will not work stable.",
    "Cannot open the scenario file.\n[%s]",
    "Cannot rewind the game. No previous data.",
    "Choice Command:",
    "Choice Key:",
    "Close",
    "Command",
    "Command (Sort)",
    "Comment",
    "Comment/Display Message",
    "Config",
    "Continue",
    "Copy",
    "Create New Folder",
    "Damaged Data",
    "DefaultLoad",
    "DefaultSave",
    "DefaultSaveLoadMethod",
    "DefaultSaveLoadMethod:Normal",
    "DefaultSaveLoadMethod:Quick",
    "Delete",
    "Display Message",
    "Do you really want to delete this folder and its contents?",
    "Do you really want to delete this save file?",
    "Do you really want to exit the program?",
    "Do you really want to reload the scenario file?",
    "Do you really want to restart the program?",
    "Do you want to load the selected point?",
    "Edit",
    "Edit File",
    "Edit Folder",
    "Enabled",
    "Exit",
    "Failed to copy the save data.",
    "Failed to delete the save data.",
    "Failed to load game.",
    "Failed to load game.\nThe program will restart.",
    "Failed to load previous auto saved game data. The program will restart.",
    "Failed to move the save data.",
    "Failed to reload the scenario file. Please finish this application program.",
    "Failed to save game!",
    "Failed to save game.",
    "Fast",
    "FastForwardAlways",
    "FastForwardAuto",
    "FastForwardOff",
    "FastForwardOffExclusive",
    "FastForwardOn",
    "FastForwardOnFastest",
    "FastForwardOnForced",
    "FastForwardSpeed",
    "FastForwardToggle",
    "File",
    "FitScreenInFullscreenMode",
    "Folder",
    "Folder Name",
    "Game saved successfully.",
    "General",
    "HideFrames",
    "HideMouseCursor",
    "Icon",
    "Key",
    "Key stroke",
    "Key stroke (Sort)",
    "LastSaved",
    "LayerCursorEnabled",
    "Load",
    "Load : File user selected",
    "Load From SaveOnExit",
    "Load Game Data",
    "Long",
    "MainMenu",
    "MainMenuCancel",
    "Message History",
    "MessageHistory",
    "Move",
    "Move between file",
    "Move between folder",
    "Move into folder",
    "NO DATA",
    "New File",
    "New Folder",
    "New Save",
    "No",
    "NoChangeDisplayMode",
    "OK",
    "OpenSourceFile",
    "OpenSourceFile0",
    "OpenSourceFile1",
    "OpenSourceFile2",
    "OpenSourceFile3",
    "Overwrite Save",
    "Quick",
    "Quick Load",
    "Quick Load Confirmation",
    "Quick Save",
    "Quick Save Confirmation",
    "QuickLoad",
    "QuickSave",
    "RSpecialS",
    "ReloadSec",
    "Remove",
    "ReplayLastVoice",
    "Reset Tab",
    "Restart",
    "ResumeOnStartup",
    "Rewind",
    "RightClickCommand",
    "RightClickCommand:HideFrames",
    "RightClickCommand:MainMenu",
    "RightClickCommand:MessageHistory",
    "RightClickCommand:NoAction",
    "Runtime File Checker Error",
    "Save",
    "Save : File user selected",
    "Save Confirmation",
    "Save Date Time",
    "Save For SaveOnExit",
    "Save Game Data",
    "SaveOnExit",
    "Saved game data file",
    "Scenario file requires Code Page %d.\nThe current Code Page(ACP) in this computer is %d.",
    "Scenario.",
    "Scene Name",
    "ScreenMode",
    "ScreenMode:Fullscreen",
    "ScreenMode:Window",
    "Short",
    "SkipCommand",
    "SkipFeed",
    "Slow",
    "Small",
    "Sound",
    "Special saved files are unmovable. but you can copy it. Do you want to copy this file?",
    "SuppressScreenSaver",
    "Test",
    "The file could not be opened.",
    "The folder could not be opened.",
    "The following files is missing.",
    "There are no quick saved data.",
    "This is a preview of the message presentation.",
    "ToggleScreenMode",
    "Try re-install and restart application.",
    "Unable",
    "Unsorted",
    "Unsupported scenario file.",
    "UseGameController",
    "User Settings",
    "UserMessageSpeed",
    "VisualEffect",
    "VisualEffect:NonSkippable",
    "VisualEffect:SkipAlways",
    "VisualEffect:Skippable",
    "Volume",
    "WindowResizable",
    "Yes",
    "for Resume On Startup",
};

class BuiltInCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset();
    ASSERT_TRUE(loadCatalog("tessaro09sys"));
    selectDomain("tessaro09sys");
  }
  void TearDown() override { testing::reset(); }
};

TEST_F(BuiltInCatalog, IsAShiftJisCatalogOfTheDomainResource) {
  const auto bytes = platform::findResource(u"GMO", u"ID_GMO_TESSARO09SYS");
  ASSERT_TRUE(bytes);
  const MessageCatalog& c = *getCatalogs().at("tessaro09sys");
  EXPECT_EQ(c.stringCount(), 186u);  // the header and 185 messages
  EXPECT_GE(c.hashSize(), 4u);
  EXPECT_NE(c.getHeaderField("Content-Type").find("charset=SHIFT_JIS"), std::string::npos);
  EXPECT_EQ(c.codePage(), 932);
}

TEST_F(BuiltInCatalog, GivenRows) {
  const std::pair<const char*, std::u16string> rows[] = {
      {"Yes", u"はい"},
      {"No", u"いいえ"},
      {"OK", u"OK"},
      {"Cancel", u"キャンセル"},
      {"Save", u"セーブ"},
      {"Load", u"ロード"},
      {"Quick Save", u"クイックセーブ"},
      {"Message History", u"メッセージ履歴"},
      {"Failed to save game.", u"セーブに失敗しました！"},
      {"Failed to load game.", u"ロードに失敗しました。"},
      {"Do you really want to exit the program?", u"プログラムを終了します。\nよろしいですか？"},
  };
  for (const auto& [id, expected] : rows) EXPECT_EQ(std::u16string(translate(id)), expected) << id;
}

TEST_F(BuiltInCatalog, EveryIdIsTranslatedWithItsDirectives) {
  ASSERT_EQ(std::size(kIds), 185u);
  for (const char* id : kIds) {
    const char16_t* t = findTranslation(id);
    ASSERT_NE(t, nullptr) << id;
    const std::u16string text(t);
    EXPECT_FALSE(text.empty()) << id;
    EXPECT_EQ(text.find(u'\uFFFD'), std::u16string::npos) << id;
    // The same directives in the same order.
    std::string ascii;
    for (char16_t ch : text) ascii.push_back(ch < 0x80 ? static_cast<char>(ch) : '_');
    // The %s and %d directives of a text, in order.
    auto list = [](const std::string& s) {
      std::string r;
      for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '%' && (s[i + 1] == 's' || s[i + 1] == 'd')) r += s.substr(i++, 2);
      }
      return r;
    };
    EXPECT_EQ(list(ascii), list(id)) << id;
    const std::string idText(id);
    const bool english = text == std::u16string(idText.begin(), idText.end());
    EXPECT_TRUE(!english || idText == "OK") << "untranslated: " << id;
  }
}

}  // namespace
}  // namespace vell::i18n
