// The settings window on a headless screen: the tabs it builds from the scenario, OK, Cancel,
// Escape and a right click, "Reset Tab" and its question, the pause it holds, and what the
// player sees.
#include "engine/windows/config_window.h"

#include <gtest/gtest.h>

#include "engine/windows/general_config_panel.h"
#include "engine/windows/key_map_config_panel.h"
#include "engine/windows/setting_item_ui.h"
#include "framework/image/image.h"
#include "tests/engine/windows/config_test_support.h"
#include "tests/support/image_dump.h"

namespace kiv {
namespace {

using namespace configtest;
using vell::Rect;

// Everything placed absolutely and drawn as plain rectangles (no text renderer): a 300 x 200
// window centred on the 640 x 480 screen, at 170, 140.
const char* const kConfigSheet = R"(
abs = @position-absolute;
over = OverLayout { };
solid = FilledRectShape { color: #ff000000; border-width: 0px; };
.kiv-config { background-shape: FilledRectShape { color: #ff204060; border-width: 0px; };
              width: 300px; height: 200px; layout: over; }
.kiv-config-header { position: abs; left: 0px; top: 0px; width: 300px; height: 10px; layout: over; }
.kiv-config-caption { position: abs; left: 0px; top: 0px; width: 10px; height: 10px; }
.kiv-config-body { position: abs; left: 0px; top: 10px; width: 300px; height: 160px; layout: over; }
.kiv-config-tab-header { position: abs; left: 0px; top: 0px; width: 300px; height: 20px;
                         layout: FlowLayout { gap-col: 0px; gap-line: 0px; }; }
.tab-header-button { view: ButtonView { shape: FilledRectShape { color: #ff808080; border-width: 0px; };
                                        shape-selected: FilledRectShape { color: #ffffff00; border-width: 0px; };
                                        shape-selhov: FilledRectShape { color: #ffffff00; border-width: 0px; }; };
                     width: 60px; height: 20px; }
.tab-body-panel { position: abs; left: 0px; top: 20px; width: 300px; height: 140px; layout: over; }
.kiv-config-general-panel { position: abs; left: 0px; top: 0px; width: 300px; height: 140px; layout: over;
                            background-shape: FilledRectShape { color: #ff406020; border-width: 0px; }; }
.kiv-config-audio-type-panel { position: abs; left: 0px; top: 0px; width: 300px; height: 140px; layout: over;
                               background-shape: FilledRectShape { color: #ff602040; border-width: 0px; }; }
.kiv-config-audio-panel { position: abs; left: 0px; top: 0px; width: 10px; height: 10px; }
.kiv-config-key-map-panel { position: abs; left: 0px; top: 0px; width: 300px; height: 140px; layout: over; }
.kiv-config-category-panel { position: abs; left: 0px; top: 0px; width: 300px; height: 100px; layout: over; }
.kiv-config-setting-item-panel { position: abs; left: 10px; top: 10px; width: 100px; height: 20px; layout: over; }
.kiv-config-setting-item-checkbox { view: ButtonView { shape: FilledRectShape { color: #ff303030; border-width: 0px; };
                                      shape-selected: FilledRectShape { color: #ff00ff00; border-width: 0px; };
                                      shape-selhov: FilledRectShape { color: #ff00ff00; border-width: 0px; };
                                      shape-hovered: FilledRectShape { color: #ff303030; border-width: 0px; };
                                      shape-preshov: FilledRectShape { color: #ff303030; border-width: 0px; }; };
                                    position: abs; left: 0px; top: 0px; width: 20px; height: 20px; }
.kiv-config-tab-footer { position: abs; left: 200px; top: 110px; width: 100px; height: 30px; layout: over; }
.kiv-config-reset { view: ButtonView { shape: FilledRectShape { color: #ffc00000; border-width: 0px; }; };
                    position: abs; left: 10px; top: 5px; width: 80px; height: 20px; }
.kiv-config-footer { position: abs; left: 0px; top: 170px; width: 300px; height: 30px; layout: over; }
.kiv-config-ok { view: ButtonView { shape: FilledRectShape { color: #ff00c0c0; border-width: 0px; }; };
                 position: abs; left: 110px; top: 5px; width: 80px; height: 20px; }
.kiv-config-cancel { view: ButtonView { shape: FilledRectShape { color: #ffc000c0; border-width: 0px; }; };
                     position: abs; left: 200px; top: 5px; width: 80px; height: 20px; }
.backdrop { background-shape: FilledRectShape { color: #ff000000; border-width: 0px; }; width: 640px; height: 480px; }
)";

// (640 - 300) / 2 = 170 and (480 - 200) / 2 = 140. Window coordinates plus these give screen
// coordinates.
constexpr std::int32_t kX = 170, kY = 140;

// Holds one flag item, one level item and a pause counter for a whole test, while open() makes a
// new scenario and command. A test can so open the window several times on the same items.
class ConfigWindowTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    loadSheet(kConfigSheet);
    // Fills the whole screen with black, so the pixels around the window are known when the
    // picture is compared.
    backdrop = vell::imagecompo::makeComponent<vell::wul::Panel>(root.get(), "", "backdrop");
    backdrop->pack();
    settings = std::make_shared<UserSettingManager>();
    flag = std::make_shared<FlagItem>(u"Flag", false);
    // Range 0 to 20, value 7, default 3: Cancel gives 7 and a reset gives 3, so the two cannot be
    // mixed up.
    level = std::make_shared<LinearItem>(u"Level", 0, 20, 7, 3);
    settings->add(flag);
    settings->add(level);
    boxes = std::make_shared<TestBoxes>();
    vell::wul::KeyCommandMap defaults;
    defaults.addBasicBindings();
    // The default key map is shared state outside the fixture. It is set anew for each test so
    // that the keys do not depend on what ran before.
    vell::wul::getDefaultKeyCommandMap() = defaults;
  }
  // The command goes before the scenario, whose reader it was given as a raw pointer, and before
  // the root that holds its window.
  void TearDown() override {
    command.reset();
    scenario.reset();
    backdrop.reset();
    WidgetTest::TearDown();
  }
  // The scenario is stored in the fixture because the command keeps working with its reader after
  // this function returns.
  void open(const Opt& options) {
    scenario = std::make_unique<ScenarioHolder>(options);
    ASSERT_TRUE(scenario->ok());
    command = std::make_shared<UserCmdConfigWul>(settings, root.get(), pause, nullptr, scenario->get(), nullptr, boxes);
    ASSERT_TRUE(command->start());
    drain();
    ASSERT_NE(command->getWindow(), nullptr);
  }
  // Valid only while the window is open: getWindow() is null after closing, so tests ask the
  // command itself then.
  ConfigWindowWul& window() { return *command->getWindow(); }
  // The ids are built from the item's name, here "Flag" and for the slider "Level". The lookup
  // covers tabs that are not showing as well.
  SettingItemUICheckbox* checkbox() {
    return dynamic_cast<SettingItemUICheckbox*>(window().findById("panel_Flag"));
  }
  vell::wul::Slider* slider() {
    return dynamic_cast<vell::wul::Slider*>(window().findById("slider_Level"));
  }
  // Two general tabs: the flag on the first, the level on the second.
  Opt twoTabs() {
    return configWindow({tab(u"One", u"General", words({u"Flag"})), tab(u"Two", u"General", words({u"Level"}))});
  }
  // Fires the button's action without the mouse and lets the listeners finish, so the window may
  // already be gone when this returns.
  void pressAction(vell::wul::AbstractButton* button) {
    ASSERT_NE(button, nullptr);
    button->fireActionPerformed();
    drain();
  }

  boost::intrusive_ptr<vell::wul::Panel> backdrop;
  std::shared_ptr<UserSettingManager> settings;
  std::shared_ptr<FlagItem> flag;
  std::shared_ptr<LinearItem> level;
  std::shared_ptr<TestBoxes> boxes;
  std::shared_ptr<PauseState> pause = std::make_shared<PauseState>();
  std::unique_ptr<ScenarioHolder> scenario;
  std::shared_ptr<UserCmdConfigWul> command;
};

TEST_F(ConfigWindowTest, TabsCountEveryEntryAndSkipTheOnesWithoutAKnownType) {
  // The entries count from 0 whether they are used or not: Audio is 0, the blank type 1, Key 2,
  // "general" 3, the integer 4 and the nameless General 5. Only 0 and 2 become tabs.
  open(configWindow({tab(u"Sound", u"Audio"), tab(u"Nothing", u""), tab(u"Keys", u"Key"),
                     tab(u"Lower", u"general"), Opt::integer(5), tab(u"", u"General")}));
  ConfigWindowWul& w = window();
  ASSERT_EQ(w.tabHeader()->group().size(), 2);
  EXPECT_EQ(w.tabHeader()->group().getButton(0)->getId(), "tab0");
  // The header buttons are numbered without gaps, unlike the panels: button "tab1" belongs to
  // "tab2-panel".
  EXPECT_EQ(w.tabHeader()->group().getButton(1)->getId(), "tab1");
  EXPECT_EQ(w.tabHeader()->group().getButton(1)->getText(), u"Keys");
  EXPECT_NE(w.findById("tab0-panel"), nullptr);
  EXPECT_NE(dynamic_cast<KeyMapConfigPanel*>(w.findById("tab2-panel")), nullptr);
  EXPECT_EQ(w.findById("tab1-panel"), nullptr);
  EXPECT_EQ(w.findById("tab3-panel"), nullptr) << "a lower-case type is no type";
  ASSERT_EQ(w.panels().size(), 2u);
  ASSERT_EQ(w.resetButtons().size(), 2u);
  // The reset buttons name their tabs by index into the panels.
  for (int t = 0; t < 2; ++t) {
    // Receives a copy of the event, since the listener only sees it during the call.
    vell::core::ActionEvent seen;
    struct Catch : vell::core::ActionListener {
      vell::core::ActionEvent* out;
      void onAction(const vell::core::ActionEvent& e) override { *out = e; }
    } c;
    c.out = &seen;
    // Added beside the window's own listener, so the press also opens the reset question.
    w.resetButtons()[static_cast<std::size_t>(t)]->addActionListener(&c);
    w.resetButtons()[static_cast<std::size_t>(t)]->fireActionPerformed();
    drain();
    EXPECT_EQ(seen.values[0], ConfigWindowWul::kActionReset);
    // The value is the position among the built panels: the Key tab reports 1, not its entry
    // number 2.
    EXPECT_EQ(seen.values[1], t);
    // The listener is a local of this loop pass, so it has to be removed before it goes out of
    // scope.
    w.resetButtons()[static_cast<std::size_t>(t)]->removeActionListener(&c);
    // The question has to be closed before the next pass, as a press while one is pending is
    // ignored. "No" leaves the settings alone.
    if (boxes->last) boxes->last->answer(MessageBoxBase::kNo);
    drain();
  }
  // Only the first tab shows.
  EXPECT_TRUE(w.findById("tab0-panel")->isVisible());
  EXPECT_FALSE(w.findById("tab2-panel")->isVisible());
}

TEST_F(ConfigWindowTest, WithoutTabsTheWindowStillHasItsButtons) {
  // The options have no "ConfigWindow" at all, which must give an empty window and not a failed
  // start.
  open(Opt::map({{"Other", Opt::integer(1)}}));
  EXPECT_EQ(window().tabHeader()->group().size(), 0);
  EXPECT_TRUE(window().panels().empty());
  pressAction(window().okButton());
  EXPECT_EQ(command->getWindow(), nullptr);
}

TEST_F(ConfigWindowTest, CancelRevertsEveryTabOkEscapeAndARightClickKeep) {
  enum Close { kOk, kCancel, kEscape, kRight };
  for (Close how : {kOk, kCancel, kEscape, kRight}) {
    SCOPED_TRACE(static_cast<int>(how));
    // The items outlive each window and three of the four ways keep the changes, so every pass
    // first puts the starting values back.
    flag->setBool(false);
    level->setValue(7);
    open(twoTabs());
    // Both tabs: the checkbox ticked, the slider moved.
    checkbox()->button()->setSelected(true);
    // Changes the second tab while the first one is showing, so Cancel has to revert hidden tabs
    // too.
    slider()->setValue(12, true);
    drain();
    EXPECT_TRUE(flag->getBool()) << "applied at once";
    EXPECT_EQ(level->getValue(), 12);
    // Exactly one hold on the pause; closing has to give it back whichever way is taken.
    EXPECT_EQ(pause->count(), 1);
    switch (how) {
      case kOk: pressAction(window().okButton()); break;
      case kCancel: pressAction(window().cancelButton()); break;
      case kEscape: press(27); break;
      case kRight:
        // (5, 5) is well outside the window, which starts at (170, 140): the right click need not
        // hit it.
        in().mouseMoved(5, 5);
        in().mousePressed(1, 5, 5, 2);
        in().mouseReleased(1, 5, 5, 0);
        drain();
        break;
    }
    drain();
    EXPECT_EQ(command->getWindow(), nullptr);
    EXPECT_FALSE(command->isRunning());
    EXPECT_EQ(pause->count(), 0) << "closing resumes";
    // Escape and the right click count as OK here: the flag stays ticked after all but Cancel.
    EXPECT_EQ(flag->getBool(), how != kCancel);
    // Cancel returns to 7, the value on opening, and not to the default 3.
    EXPECT_EQ(level->getValue(), how == kCancel ? 7 : 12);
  }
}

TEST_F(ConfigWindowTest, ResetTabAsksAndResetsOnlyItsOwnTab) {
  // Makes the flag's default differ from its value, so a reset of the wrong tab would show as a
  // ticked flag.
  flag->setDefault(1);
  open(twoTabs());
  slider()->setValue(12, true);
  drain();
  ConfigWindowWul& w = window();
  // No: nothing changes.
  pressAction(w.resetButtons()[1]);
  // The press only opens the question; the reset waits for the answer.
  ASSERT_TRUE(w.isResetPending());
  EXPECT_EQ(boxes->flags, std::vector<std::int32_t>{MessageBoxFactory::kYesNo});
  EXPECT_FALSE(w.isInputEnabled()) << "the window takes no pointer input while asking";
  boxes->last->answer(MessageBoxBase::kNo);
  drain();
  EXPECT_FALSE(w.isResetPending());
  EXPECT_TRUE(w.isInputEnabled());
  // The 12 from the slider stays, as "No" neither resets nor reverts.
  EXPECT_EQ(level->getValue(), 12);

  // Yes after switching to the other tab: still the tab whose button was pressed; a second
  // press while asking is ignored.
  pressAction(w.resetButtons()[1]);
  // The tab changes while the question is open. The reset has to remember its tab from the press
  // and not take the selected one when the answer comes.
  w.tabHeader()->group().setSelectedIndex(0);
  drain();
  pressAction(w.resetButtons()[0]);
  // One box for the "No" round and one for this round; the press on the first tab's button added
  // none.
  EXPECT_EQ(boxes->shown, 2);
  boxes->last->answer(MessageBoxBase::kYes);
  drain();
  EXPECT_EQ(level->getValue(), 3) << "the default";
  // The slider has to be refreshed after the reset, or it would still stand at 12.
  EXPECT_EQ(slider()->getValue(), 3) << "shown again";
  EXPECT_FALSE(flag->getBool()) << "the other tab keeps its value";
}

// The message speed the text area reads is the one the slider sets, at once.
TEST_F(ConfigWindowTest, TheSpeedSliderSetsTheRevealDelayOfTheNextMessage) {
  // The test and the item share this integer, so a change made through the slider is seen here
  // without asking the item.
  const auto delay = std::make_shared<std::int32_t>(100);
  settings->add(std::make_shared<SettingItemUserMessageSpeed>(delay));
  open(configWindow({tab(u"One", u"General", words({u"UserMessageSpeed"}))}));
  auto* speed = dynamic_cast<vell::wul::Slider*>(window().findById("slider_UserMessageSpeed"));
  ASSERT_NE(speed, nullptr);
  // The slider runs against the delay: the three values checked here fit 200 - 10 * position, so
  // 100 gives 10, position 20 gives 0 and position 0 gives 200.
  EXPECT_EQ(speed->getValue(), 10);
  speed->setValue(20, true);
  drain();
  EXPECT_EQ(*delay, 0) << "the fastest reveal";
  speed->setValue(0, true);
  drain();
  EXPECT_EQ(*delay, 200);
  // Cancel brings back the delay from before the window opened, not the last slider position.
  pressAction(window().cancelButton());
  EXPECT_EQ(*delay, 100);
}

TEST_F(ConfigWindowTest, ASecondRunWhileOpenDoesNothing) {
  open(twoTabs());
  ConfigWindowWul* first = command->getWindow();
  // start() returns false while the window is open and keeps the same window.
  EXPECT_FALSE(command->start());
  EXPECT_EQ(command->getWindow(), first);
  // The refused start must not pause again, because the single close would then leave the game
  // paused.
  EXPECT_EQ(pause->count(), 1);
}

TEST_F(ConfigWindowTest, ThePlayerSeesTheTabsAndTheChangedCheckbox) {
  paint();
  open(twoTabs());
  // Builds the expected screen from plain rectangles and compares it with the presented one. The
  // rectangles are in window coordinates and are painted from the outside in, as later ones cover
  // earlier ones.
  const auto expect = [&](bool secondTab, bool ticked, const std::string& name) {
    paint();
    auto expected = vell::image::ImageBRGB::create(640, 480, 4);
    const auto fill = [&](Rect r, std::uint32_t color) { expected->setRect(kX + r.x, kY + r.y, r.width, r.height, color); };
    fill(Rect(0, 0, 300, 200), 0xFF204060);
    // The body starts at y = 10 and the tab buttons are 60 x 20 side by side; yellow marks the
    // selected one.
    fill(Rect(0, 10, 60, 20), secondTab ? 0xFF808080 : 0xFFFFFF00);
    fill(Rect(60, 10, 60, 20), secondTab ? 0xFFFFFF00 : 0xFF808080);
    // Body at 10 plus the tab header's 20 gives y = 30 for the tab's panel.
    fill(Rect(0, 30, 300, 140), 0xFF406020);
    // The item panel sits 10, 10 inside the tab's panel, hence (10, 40). The sheet gives the
    // slider no look, so nothing is expected in its place on the second tab.
    if (!secondTab) fill(Rect(10, 40, 20, 20), ticked ? 0xFF00FF00 : 0xFF303030);
    // The tab footer is at (200, 110) in the tab and the button at (10, 5) in the footer: x = 210,
    // y = 30 + 110 + 5 = 145.
    fill(Rect(210, 145, 80, 20), 0xFFC00000);
    fill(Rect(110, 175, 80, 20), 0xFF00C0C0);
    fill(Rect(200, 175, 80, 20), 0xFFC000C0);
    EXPECT_TRUE(vell::testsupport::imagesEqual(*expected, *screen->presented(), name));
  };
  expect(false, false, "opened");
  // 15, 45 in the window lies inside the checkbox, which covers 10 to 30 and 40 to 60.
  click(kX + 15, kY + 45);
  // Moves the pointer off the window, so that no button is drawn in its hovered shape.
  in().mouseMoved(600, 470);
  drain();
  expect(false, true, "ticked");
  EXPECT_TRUE(flag->getBool());
  // 90, 20 in the window hits the second tab button, which covers x 60 to 120 and y 10 to 30.
  click(kX + 90, kY + 20);
  in().mouseMoved(600, 470);
  drain();
  expect(true, true, "second tab");
}

}  // namespace
}  // namespace kiv
