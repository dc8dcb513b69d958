/*
 * Tests the settings tool from the scenario file to the stored values. An AppInfo feeds a page,
 * which turns the monitor's modes and the stored values into lists and control states; the sheet
 * writes those states on OK and deletes the game's key on a reset. The fixture sets up one
 * headless monitor and handles the registry store as text files, so values can be planted and
 * compared line by line. A page's lists are read only after its initialize().
 */
#include <gtest/gtest.h>

#include <fstream>

#include "framework/platform/headless/headless_window.h"
#include "tests/support/tool_test_support.h"
#include "tools/settings/property_sheet.h"

namespace proptool {
namespace {

using kivtools::MessageAnswer;
using vell::platform::DEVMODE;
using vell::testsupport::Opt;
using Controls = CKivScreenPropertyPage::Controls;
namespace fs = std::filesystem;

// Runs a function in place of the modal sheet, so toolMain can go from start to exit code without
// a player. With no script set the call returns at once, which amounts to a cancelled sheet.
class ScriptedSettingsUi : public kivtools::testing::ScriptedUi<SettingsUi> {
 public:
  void runPropertySheet(CKivPropertySheet& sheet) override {
    if (script) script(sheet);
  }
  std::function<void(CKivPropertySheet&)> script;
};

DEVMODE mode(std::uint32_t w, std::uint32_t h, std::uint32_t bits, std::uint32_t hz) {
  DEVMODE m;
  m.dmPelsWidth = w;
  m.dmPelsHeight = h;
  m.dmBitsPerPel = bits;
  m.dmDisplayFrequency = hz;
  return m;
}

class SettingsToolTest : public kivtools::testing::ToolEnvironment {
 protected:
  void SetUp() override {
    ToolEnvironment::SetUp();
    vell::platform::headless::Monitor monitor;
    monitor.bounds = {0, 0, 1920, 1080};
    monitor.work = monitor.bounds;
    // The mix gives the filter something to drop: 1024 x 768 and 1280 x 700 each fall short of the
    // game's 1280 x 720 client area in one dimension, and the 8-bit mode is the only one with 24
    // Hz. The second 1280 x 720 mode repeats a size, a depth and a rate already seen, none of
    // which may be listed twice.
    monitor.modes = {mode(1920, 1080, 32, 60), mode(1024, 768, 32, 60),  mode(1280, 720, 16, 75),
                     mode(1920, 1080, 8, 24),  mode(1280, 720, 32, 60),  mode(1600, 900, 24, 30),
                     mode(1280, 700, 32, 60)};
    monitor.desktop = monitor.modes[0];
    vell::platform::headless::setMonitors({monitor});
  }
  void TearDown() override {
    vell::platform::headless::resetWindows();
    ToolEnvironment::TearDown();
  }
  // Each call writes the same path, which the toolMain tests then open by name. The client size is
  // added to whatever options the test passes, because the expected mode lists depend on it.
  AppInfo game(std::vector<Opt::Entry> options = {}) {
    options.push_back({"MainWindow", Opt::map({{"ClientWidth", Opt::integer(1280)}, {"ClientHeight", Opt::integer(720)}})});
    AppInfo info;
    EXPECT_TRUE(info.load(writeScenario("program/game.sec5", std::move(options))));
    return info;
  }
  // The lines must be complete, each with its newline, since the header and the end line are put
  // directly around them. The key's file is replaced as a whole, so nothing of an earlier case is
  // left in it.
  void store(const std::string& key, const std::string& lines) {
    root.writeFile("config/vell-registry/" + key + "/.values", "vell-registry 1\n" + lines + "end\n");
  }
  // The value lines of a key's file, in the file's order.
  std::vector<std::string> storedLines(const std::string& key) {
    std::ifstream in(storeFile(key));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Cuts off the header and the end line. A missing file gives an empty list, and so does one
    // without values, so an empty result does not prove that the key is gone.
    if (lines.size() >= 2) lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
    return lines;
  }
  ScriptedSettingsUi ui;
};

TEST_F(SettingsToolTest, ListsHoldTheFilteredModesInFirstSeenOrder) {
  const AppInfo info = game();
  CKivScreenPropertyPage page(info);
  page.initialize();
  // Each list has the automatic entry at index 0 and gathers its values independently of the other
  // two: 75 Hz comes from the 16-bit 1280 x 720 mode alone, yet it is offered with every size.
  EXPECT_EQ(page.resolutionTexts(),
            (std::vector<std::u16string>{u"自動", u"1920 x 1080", u"1280 x 720", u"1600 x 900"}));
  EXPECT_EQ(page.depthTexts(), (std::vector<std::u16string>{u"自動", u"32 ビット", u"16 ビット", u"24 ビット"}));
  EXPECT_EQ(page.rateTexts(), (std::vector<std::u16string>{u"自動", u"60 ヘルツ", u"75 ヘルツ", u"30 ヘルツ"}));
}

TEST_F(SettingsToolTest, StoredValuesAreShownAndKeptSelectable) {
  struct Case {
    const char* what;
    std::string stored;
    int resolution, depth, rate;
    std::u16string resolutionText;
    bool keepFit, keepCover, fill;
  };
  // A stored value the monitor lacks is added at the end: each list holds the automatic entry and
  // three values, so 800 x 600, 15 bits and 120 Hz all land at index 4. A width alone counts as no
  // size. Each list falls back on its own, as in the last case, where only the depth is automatic.
  // A stretch method that is unset or has no radio shows as keep-fit.
  const Case cases[] = {
      {"a mode the monitor no longer offers", "dword FullscreenWidth=800\ndword FullscreenHeight=600\n"
                                              "dword FullscreenBits=15\ndword FullscreenFreq=120\n",
       4, 4, 4, u"800 x 600", true, false, false},
      {"a width without its height", "dword FullscreenWidth=1920\n", 0, 0, 0, u"自動", true, false, false},
      {"stretch method 5", "dword FullscreenStretchMethod=5\n", 0, 0, 0, u"自動", true, false, false},
      {"stretch method 2", "dword FullscreenStretchMethod=2\n", 0, 0, 0, u"自動", false, false, true},
      {"a known mode", "dword FullscreenWidth=1280\ndword FullscreenHeight=720\ndword FullscreenFreq=75\n", 2, 0, 2,
       u"1280 x 720", true, false, false},
  };
  const AppInfo info = game();
  for (const Case& c : cases) {
    // The AppInfo was loaded before anything was stored, so the page itself has to pick up the
    // stored values.
    store("SOFTWARE/Maker/Game", c.stored);
    CKivScreenPropertyPage page(info);
    const Controls shown = page.initialize();
    EXPECT_EQ(shown.resolution, c.resolution) << c.what;
    EXPECT_EQ(shown.depth, c.depth) << c.what;
    EXPECT_EQ(shown.rate, c.rate) << c.what;
    EXPECT_EQ(page.resolutionTexts()[static_cast<std::size_t>(shown.resolution)], c.resolutionText) << c.what;
    EXPECT_EQ(shown.keepFitChecked, c.keepFit) << c.what;
    EXPECT_EQ(shown.keepCoverChecked, c.keepCover) << c.what;
    EXPECT_EQ(shown.fillChecked, c.fill) << c.what;
  }
}

TEST_F(SettingsToolTest, DefaultsComeFromTheForcedStatus) {
  const AppInfo info = game();
  CKivScreenPropertyPage plain(info);
  const Controls c = plain.initialize();
  EXPECT_FALSE(c.changeModeChecked);
  EXPECT_TRUE(c.fitChecked);
  EXPECT_FALSE(c.resizableChecked);
  // The mode lists are off because the mode change is unchecked; the radios are on because fitting
  // is checked.
  EXPECT_FALSE(c.modeControlsEnabled);
  EXPECT_TRUE(c.radiosEnabled);

  // NoChangeDisplayMode is the inverse of its check box: a default of 0 checks changeModeChecked,
  // while the other two defaults carry over directly.
  const AppInfo forced = game({{"SettingItemForcedStatus",
                                Opt::map({{"NoChangeDisplayMode", Opt::map({{"DefaultValue", Opt::integer(0)}})},
                                          {"FitScreenInFullscreenMode", Opt::map({{"DefaultValue", Opt::integer(0)}})},
                                          {"WindowResizable", Opt::map({{"DefaultValue", Opt::integer(1)}})}})}});
  CKivScreenPropertyPage page(forced);
  const Controls f = page.initialize();
  EXPECT_TRUE(f.changeModeChecked);
  EXPECT_FALSE(f.fitChecked);
  EXPECT_TRUE(f.resizableChecked);
}

TEST_F(SettingsToolTest, OkWritesThePageInTheGamesOrder) {
  const AppInfo info = game();
  ui.script = [](CKivPropertySheet& sheet) {
    Controls c = sheet.page().initialize();
    c.changeModeChecked = true;
    c.resolution = 2;  // 1280 x 720
    c.depth = 2;       // 16
    c.rate = 3;        // 30
    c.fitChecked = false;  // the radios are disabled and keep their check: the checked one is stored
    c.keepFitChecked = false;
    c.keepCoverChecked = true;
    c.resizableChecked = true;
    // The checks were set directly, so the enabled flags have to be brought in line with them
    // before the sheet gets the controls.
    sheet.onOk(CKivScreenPropertyPage::enableByChecks(c));
  };
  EXPECT_EQ(toolMain({path("program/game.sec5")}, ui), 1) << "OK is the sheet's result";
  EXPECT_TRUE(ui.boxes.empty());
  // The order counts as well as the values. NoChangeDisplayMode is stored inverted, so the checked
  // box gives 0. The monitor has no 1280 x 720 mode with 16 bits at 30 Hz: the three choices are
  // stored as picked, without being matched to a mode.
  EXPECT_EQ(storedLines("SOFTWARE/Maker/Game"),
            (std::vector<std::string>{"dword NoChangeDisplayMode=0", "dword FullscreenWidth=1280",
                                      "dword FullscreenHeight=720", "dword FullscreenBits=16", "dword FullscreenFreq=30",
                                      "dword FitScreenInFullscreenMode=0", "dword FullscreenStretchMethod=1",
                                      "dword WindowResizable=1"}));
}

TEST_F(SettingsToolTest, TheSheetsResultIsTheExitCode) {
  // Called for the file it writes; toolMain loads the scenario from its path.
  game();
  struct Case {
    const char* what;
    std::function<void(CKivPropertySheet&)> script;
    int code;
  };
  // Only onOk turns the result into 1. The last case may dereference what onReset returns because
  // no Cancel is scripted, so the question is confirmed.
  const Case cases[] = {
      {"cancelled", [](CKivPropertySheet&) {}, 0},
      {"reset, then cancelled", [](CKivPropertySheet& sheet) { sheet.onReset(); }, 0},
      {"OK after a reset", [](CKivPropertySheet& sheet) { sheet.onOk(*sheet.onReset()); }, 1},
  };
  for (const Case& c : cases) {
    ui.script = c.script;
    EXPECT_EQ(toolMain({path("program/game.sec5")}, ui), c.code) << c.what;
  }
}

TEST_F(SettingsToolTest, AnUnwritableKeyIsReported) {
  const AppInfo info = game();
  // A plain file where a folder is needed makes the write fail whatever rights the test runs with,
  // which removed permissions would not do for an administrator.
  root.writeFile("config/vell-registry/SOFTWARE/Maker", "a file where the key's folder belongs");
  CKivPropertySheet sheet(info, ui);
  sheet.onOk(sheet.page().initialize());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, u"設定を保存できませんでした。");
  EXPECT_EQ(ui.boxes[0].caption, u"エラー報告");
}

TEST_F(SettingsToolTest, ResetRemovesOnlyTheGamesOwnSettings) {
  struct Case {
    const char* what;
    std::string category;
    std::string key;      // the game's key
    std::string sibling;  // a sibling game's key, which stays
  };
  // In the first case the sibling's key lies below the game's own key, so deleting the whole tree
  // would take the sequel's settings along. In the second the two keys lie side by side under the
  // family's key, which therefore has to stay.
  const Case cases[] = {
      {"no category: the family's key", "", "SOFTWARE/Maker/Game", "SOFTWARE/Maker/Game/Sequel"},
      {"a category", "Cat", "SOFTWARE/Maker/Game/Cat", "SOFTWARE/Maker/Game/Other"},
  };
  for (const Case& c : cases) {
    const AppInfo info = game({{"Registry", Opt::map({{"Manufacturer", Opt::str(u"Maker")},
                                                      {"Application", Opt::str(u"Game")},
                                                      {"Category", Opt::str(vell::platform::utf8ToUtf16(c.category))}})}});
    // UserDataDirType is not among the values the page writes, yet it has to go with the rest.
    store(c.key, "dword FullscreenWidth=1280\ndword FullscreenHeight=720\ndword UserDataDirType=3\n");
    store(c.key + "/keybindings", "dword bind0=1\n");
    store(c.sibling, "dword FullscreenWidth=640\n");
    store(c.sibling + "/keybindings", "dword bind0=2\n");
    CKivPropertySheet sheet(info, ui);
    sheet.page().initialize();
    const auto shown = sheet.onReset();
    ASSERT_TRUE(shown) << c.what;
    EXPECT_EQ(shown->resolution, 0) << c.what;  // "自動": the defaults
    EXPECT_TRUE(storedLines(c.key).empty()) << c.what;
    EXPECT_FALSE(fs::exists(root.path() / "config/vell-registry" / c.key / "keybindings")) << c.what;
    EXPECT_EQ(storedLines(c.sibling), std::vector<std::string>{"dword FullscreenWidth=640"}) << c.what;
    EXPECT_EQ(storedLines(c.sibling + "/keybindings"), std::vector<std::string>{"dword bind0=2"}) << c.what;
    ASSERT_EQ(ui.boxes.size(), 1u) << c.what;
    EXPECT_EQ(ui.boxes[0].caption, u"確認");
    // The UI and the store outlive a case: an old box would break the count of one, and old keys
    // would mix with those of the next case.
    ui.boxes.clear();
    fs::remove_all(root.path() / "config");
  }
}

TEST_F(SettingsToolTest, ResetAnsweredWithCancelKeepsEverything) {
  const AppInfo info = game();
  store("SOFTWARE/Maker/Game", "dword FullscreenWidth=1280\n");
  ui.answers = {MessageAnswer::Cancel};
  CKivPropertySheet sheet(info, ui);
  // The empty result sets a cancelled reset apart from one that was carried out, which returns the
  // controls to show.
  EXPECT_FALSE(sheet.onReset());
  EXPECT_EQ(storedLines("SOFTWARE/Maker/Game"), std::vector<std::string>{"dword FullscreenWidth=1280"});
}

TEST_F(SettingsToolTest, AResetThatFailsIsReported) {
  const AppInfo info = game();
  store("SOFTWARE/Maker/Game/keybindings", "dword bind0=1\n");
  // A subkey below the bindings is nothing the game writes; the reset does not remove it.
  store("SOFTWARE/Maker/Game/keybindings/odd", "dword x=1\n");
  CKivPropertySheet sheet(info, ui);
  // A failed deletion still returns controls; the failure shows only in the second box, which
  // follows the question.
  ASSERT_TRUE(sheet.onReset());
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, u"設定を初期化できませんでした。");
  EXPECT_EQ(ui.boxes[1].caption, u"エラー報告");
}

TEST_F(SettingsToolTest, AGameWithoutManufacturerHasNothingToReset) {
  const AppInfo info = game({{"Registry", Opt::map({{"Application", Opt::str(u"Game")}})}});
  CKivPropertySheet sheet(info, ui);
  // Without a manufacturer there is no key to delete. NoKey is not treated as a failure: onReset
  // still returns controls and adds no error box.
  EXPECT_EQ(sheet.deleteSettingsKey(), ResetResult::NoKey);
  ASSERT_TRUE(sheet.onReset());
  EXPECT_EQ(ui.boxes.size(), 1u);  // the question only
}

TEST_F(SettingsToolTest, CaptionIsTheTitleAndNoSettei) {
  EXPECT_EQ(CKivPropertySheet(game(), ui).caption(), u"テストゲームの設定");
  // An empty title gets no substitute; the suffix stands alone.
  EXPECT_EQ(CKivPropertySheet(game({{"Title", Opt::str(u"")}}), ui).caption(), u"の設定");
}

TEST_F(SettingsToolTest, StartUpFailuresEndTheTool) {
  root.writeFile("notes.txt", "no scenario");
  // Stays false through both halves of the test: neither an unreadable scenario nor a running game
  // may get as far as the property sheet.
  bool shown = false;
  ui.script = [&](CKivPropertySheet&) { shown = true; };
  EXPECT_EQ(toolMain({path("notes.txt")}, ui), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, u"シナリオファイルが開けませんでした。");
  EXPECT_EQ(ui.boxes[0].caption, u"エラー報告");

  vell::platform::InstanceLock running;
  // The id has to be the one derived from Maker and Game, since the scenario written below sets no
  // GlobalAppId; with another id the tool would find no running game.
  ASSERT_EQ(running.acquire(u"StudioVarnikAdventureSystemVersion5.GlobalAppId.Maker.Game"),
            vell::platform::InstanceLockResult::Acquired);
  writeScenario("program/game.sec5");
  ui.answers = {MessageAnswer::Cancel};
  EXPECT_EQ(toolMain({path("program/game.sec5")}, ui), 0);
  // The box from the first half is still recorded, so the new one is the last.
  EXPECT_EQ(ui.boxes.back().caption, u"外部設定ツール : アプリケーション終了のお願い");
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace proptool
