/*
 * Exercises the user settings from single items up to the manager that loads and saves them. An
 * item translates between a setting value and the engine object behind it, so the tests set one
 * side and read the other. The manager tests first write stored values, then add items and call
 * load, which combines the stored value, the scenario's forced status and the item's current
 * value; the current value has to be in place before load because it can become the default. The
 * last tests drive a real window object on the headless platform and pump its messages before
 * looking at the result.
 */
#include "engine/app/user_setting.h"

#include "engine/app/app_settings.h"
#include "engine/events/exec_speed.h"
#include "engine/layers/graph_area.h"
#include "engine/layers/layer_manager.h"
#include "framework/core/main_loop.h"
#include "framework/core/window.h"
#include "framework/core/window_win32.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/screen/screen_window.h"
#include "tests/support/app_test_env.h"
#include "tests/support/scenario_runner_loop.h"

namespace kiv::testing {
namespace {

// Scenarios from scenario() carry a "Registry" option, which gives the settings a section to be
// stored in. A test that needs the case without a section calls openScenario itself.
class UserSettings : public AppTest {
 protected:
  std::shared_ptr<SecReader> scenario(std::vector<Opt::Entry> more = {}) {
    more.push_back({"Registry", registry(u"M", u"A")});
    return openScenario(scenarioWith(identity(std::move(more))));
  }
};

// An item that holds its own value, as the items bound to engine objects do through them.
class PlainChoice : public SettingItemChoice {
 public:
  PlainChoice(std::u16string name, std::int32_t value)
      : SettingItemChoice(std::move(name), u"", {u"a", u"b"}), value_(value) {}
  std::int32_t getValue() override { return value_; }
  // Counts calls as well as storing the value, so a test can tell a repeated set of the same value
  // from no set at all.
  void setValue(std::int32_t v) override {
    value_ = v;
    ++sets;
  }
  std::int32_t value_;
  int sets = 0;
};

// Implements just the boolean pair; the integer value and default that the manager works with come
// from the base class.
class PlainBool : public SettingItemBool {
 public:
  using SettingItemBool::SettingItemBool;
  bool getBool() override { return on; }
  void setBool(bool v) override { on = v; }
  bool on = false;
};

// The delay is 3 * (10 - slider)^2 ms, which makes the steps finer towards the fast end: slider 5
// gives 3 * 25 = 75, slider 9 gives 3. Each delay must also convert back to the slider position it
// came from.
TEST_F(UserSettings, FastForwardSpeedScale) {
  auto speed = std::make_shared<ExecSpeed>(nullptr);
  SettingItemFastForwardSpeed item(speed);
  struct {
    std::int32_t slider, ms;
  } const cases[] = {{0, 300}, {5, 75}, {10, 0}, {9, 3}, {1, 243}, {3, 147}};
  for (const auto& c : cases) {
    item.setValue(c.slider);
    EXPECT_EQ(speed->speedSetting, c.ms) << c.slider;
    EXPECT_EQ(item.getValue(), c.slider) << c.ms;
  }
  // The formula would give 3 * 110 * 110 = 36300 ms here.
  item.setValue(-100);  // far below the range: limited to 10 s
  EXPECT_EQ(speed->speedSetting, 10000);
  speed->speedSetting = -1;  // not set yet: reads as 0 ms
  EXPECT_EQ(item.getValue(), 10);
}

// The delay is (20 - value) * 10 ms, so 10 stands for 100 ms and 20 for none. Both directions are
// limited: 25 would give -50 ms and is stored as 0, and a delay of 1000 ms would read as -80 and
// is returned as 0.
TEST_F(UserSettings, UserMessageSpeedScale) {
  auto delay = std::make_shared<std::int32_t>(100);
  SettingItemUserMessageSpeed item(delay);
  EXPECT_EQ(item.getValue(), 10);
  item.setValue(20);
  EXPECT_EQ(*delay, 0);
  item.setValue(0);
  EXPECT_EQ(*delay, 200);
  item.setValue(25);
  EXPECT_EQ(*delay, 0);
  *delay = 1000;
  EXPECT_EQ(item.getValue(), 0);
}

// "VisualEffect" 0 turns the transitions off, 1 lets fast-forward skip them, 2 runs them always;
// each value reads back from the transition switches, and a value past the choices changes
// nothing.
TEST_F(UserSettings, VisualEffectSetsTheTransitionSwitches) {
  GraphArea area(nullptr, nullptr);
  ExecSpeed speed(nullptr);
  LayerManager layers;
  const auto graph = std::make_shared<GraphCmdExecutor>(area, speed, nullptr, layers);
  SettingItemVisualEffect item(graph);
  EXPECT_EQ(item.getDefault(), 1);
  EXPECT_EQ(item.getMax(), 2);
  EXPECT_EQ(item.getValue(), 1) << "a new graph executor runs skippable transitions";
  struct Case {
    std::int32_t value;
    bool effects, skippable;
  };
  for (const Case c : {Case{2, true, false}, Case{1, true, true}, Case{0, false, true}}) {
    // From the opposite switches.
    graph->effectsEnabled = !c.effects;
    graph->skippable = !c.skippable;
    item.setValue(c.value);
    EXPECT_EQ(graph->effectsEnabled, c.effects) << c.value;
    EXPECT_EQ(graph->skippable, c.skippable) << c.value;
    EXPECT_EQ(item.getValue(), c.value);
  }
  // The loop ended with value 0, so the effects are off at this point. Clearing the skip switch as
  // well makes the next check sensitive: limiting -1 to 0 would turn skippable on, and limiting 3
  // to 2 would turn the effects on.
  graph->skippable = false;
  EXPECT_EQ(item.getValue(), 0) << "off whatever the skip switch says";
  for (const std::int32_t outside : {-1, 3}) {
    item.setValue(outside);
    EXPECT_FALSE(graph->effectsEnabled) << outside;
    EXPECT_FALSE(graph->skippable) << outside;
  }
}

// The default is taken from the engine object's value at load time: a delay of 100 ms gives 10, a
// speed of 300 ms gives 0. The stored 25 is rejected and leaves that default in force, while the
// stored 5 is valid and becomes 75 ms. The last lookup shows that item names are case-sensitive.
TEST_F(UserSettings, StoredValueOutsideTheRangeFallsBackToTheDefault) {
  auto r = scenario();
  {
    // The writer's scope ends before load, so the stored values are complete when the manager
    // reads them.
    AppSettingsWriter w(r.get());
    w.writeInt("UserMessageSpeed", 25);
    w.writeInt("FastForwardSpeed", 5);
  }
  auto delay = std::make_shared<std::int32_t>(100);
  auto speed = std::make_shared<ExecSpeed>(nullptr);
  speed->speedSetting = 300;
  UserSettingManager m;
  m.add(std::make_shared<SettingItemUserMessageSpeed>(delay));
  m.add(std::make_shared<SettingItemFastForwardSpeed>(speed));
  m.load(r.get());
  EXPECT_EQ(*delay, 100);
  EXPECT_EQ(m.findItem(u"UserMessageSpeed")->getDefault(), 10);
  EXPECT_EQ(speed->speedSetting, 75);
  EXPECT_EQ(m.findItem(u"FastForwardSpeed")->getDefault(), 0);
  EXPECT_EQ(m.findItem(u"usermessagespeed"), nullptr);
}

// Covers how a forced default and a stored value combine. With "Changeable" 0 the forced default
// wins and the item leaves the manager; without that entry the forced value is just the default,
// and a stored value still takes precedence, as "Name" shows.
TEST_F(UserSettings, ForcedSettings) {
  auto r = scenario({{"SettingItemForcedStatus",
                      Opt::map({{"ScreenMode", Opt::map({{"Changeable", Opt::integer(0)}, {"DefaultValue", Opt::integer(1)}})},
                                {"Flag", Opt::map({{"DefaultValue", Opt::integer(3)}})},
                                {"Name", Opt::map({{"DefaultValue", Opt::str(u"forced")}})}})}});
  {
    AppSettingsWriter w(r.get());
    w.writeInt("ScreenMode", 0);
    w.writeString("Name", u"stored");
  }
  auto screen = std::make_shared<PlainChoice>(u"ScreenMode", 0);
  auto flag = std::make_shared<PlainBool>(u"Flag", u"");
  // Set to true so that the current value, read as 1, can be told apart from both the rejected 3
  // and a plain false.
  flag->on = true;
  auto name = std::make_shared<SettingItemString>(u"Name", u"");
  auto fresh = std::make_shared<SettingItemString>(u"Fresh", u"");
  UserSettingManager m;
  m.add(screen);
  m.add(flag);
  m.add(name);
  m.add(fresh);
  m.load(r.get());
  // Locked: the forced default, the stored 0 ignored, and gone from the manager.
  EXPECT_EQ(screen->value_, 1);
  EXPECT_EQ(m.findItem(u"ScreenMode"), nullptr);
  ASSERT_EQ(m.items().size(), 3u);
  // A forced default outside 0-1 keeps the current value as default.
  EXPECT_EQ(flag->getDefault(), 1);
  EXPECT_TRUE(flag->on);
  EXPECT_EQ(name->getStringDefault(), u"forced");
  EXPECT_EQ(name->getString(), u"stored");
  EXPECT_EQ(fresh->getString(), u"");

  // Saved: every item left, the locked one not.
  flag->on = false;
  m.save(r.get());
  AppSettingsReader back(r.get());
  // The 9 is returned if nothing is stored, and a boolean item never saves it, so reading 0 proves
  // that the entry was written.
  EXPECT_EQ(back.readInt("Flag", 9), 0);
  EXPECT_EQ(back.readString("Name", u""), u"stored");
  EXPECT_EQ(back.readInt("ScreenMode", 9), 0);  // still the old stored value
}

// Setting an item may act on an engine object, so load compares first: the stored 1 equals the
// current 1 and setValue is not called.
TEST_F(UserSettings, ValueUnchangedIsNotSetAgain) {
  auto r = scenario();
  {
    AppSettingsWriter w(r.get());
    w.writeInt("Mode", 1);
  }
  auto same = std::make_shared<PlainChoice>(u"Mode", 1);
  UserSettingManager m;
  m.add(same);
  m.load(r.get());
  EXPECT_EQ(same->sets, 0);
}

// This scenario has no "Registry" option, so save has nowhere to write and must not create the
// store on disk either.
TEST_F(UserSettings, SaveWritesNothingWithoutASection) {
  auto r = openScenario(scenarioWith(identity()));
  UserSettingManager m;
  m.add(std::make_shared<PlainChoice>(u"Mode", 1));
  m.save(r.get());
  EXPECT_FALSE(std::filesystem::exists(root.path() / "config" / "vell-registry"));
}

class CountingObserver : public SettingItemObserver {
 public:
  void settingItemChanged(SettingItemObservable&) override { ++calls; }
  int calls = 0;
};

// Three of the seven entries become items, in their written order. An entry is dropped when it has
// no title, has an unknown type, is not a map, or is a choice without a usable caption; the others
// are still read.
TEST_F(UserSettings, ScenarioDefinedItems) {
  // The caption list ends at the first element that is not a string, so "four" is lost too and the
  // highest choice value is 1.
  auto choices = Opt::tuple({Opt::str(u"one"), Opt::str(u"two"), Opt::integer(3), Opt::str(u"four")});
  auto r = scenario({{"SettingItemAny",
                      Opt::map({{"Items",
                                 Opt::tuple({
                                     Opt::map({{"Id", Opt::str(u"Lin")}, {"Title", Opt::str(u"Linear")},
                                               {"Type", Opt::str(u"IntLinear")}, {"Min", Opt::integer(0)},
                                               {"Max", Opt::integer(10)}, {"Default", Opt::integer(4)},
                                               {"CaptionMin", Opt::str(u"lo")}}),
                                     Opt::map({{"Id", Opt::str(u"Ch")}, {"Title", Opt::str(u"Choice")},
                                               {"Type", Opt::str(u"IntChoice")}, {"Choices", choices}}),
                                     Opt::map({{"Id", Opt::str(u"NoChoices")}, {"Title", Opt::str(u"x")},
                                               {"Type", Opt::str(u"IntChoice")},
                                               {"Choices", Opt::tuple({Opt::integer(1)})}}),
                                     Opt::map({{"Id", Opt::str(u"NoTitle")}, {"Type", Opt::str(u"IntBool")}}),
                                     Opt::map({{"Id", Opt::str(u"Odd")}, {"Title", Opt::str(u"x")},
                                               {"Type", Opt::str(u"IntSomething")}}),
                                     Opt::integer(5),
                                     Opt::map({{"Id", Opt::str(u"B")}, {"Title", Opt::str(u"Bool")},
                                               {"Type", Opt::str(u"IntBool")}, {"Max", Opt::integer(9)}}),
                                 })}})}});
  const auto items = makeScenarioSettingItems(r.get());
  ASSERT_EQ(items.size(), 3u);
  const auto& lin = items[0];
  EXPECT_EQ(lin->getName(), u"Lin");
  EXPECT_EQ(lin->getTitle(), u"Linear");
  EXPECT_EQ(lin->getKind(), SettingItem::kLinear);
  EXPECT_EQ(lin->getValue(), 4);
  EXPECT_EQ(lin->getMinCaption(), std::optional<std::u16string>(u"lo"));
  // A linear item has both end captions, and one the scenario leaves out is empty rather than
  // absent. A choice item has no end captions at all, hence nullopt further down.
  EXPECT_EQ(lin->getMaxCaption(), std::optional<std::u16string>(u""));
  CountingObserver o;
  lin->addObserver(&o);
  // A value above the maximum of 10 is ignored, not limited, and the observers hear nothing. An
  // accepted value notifies them even when it is the same as before, so setting 10 twice counts
  // two calls.
  lin->setValue(11);
  EXPECT_EQ(lin->getValue(), 4);
  EXPECT_EQ(o.calls, 0);
  lin->setValue(10);
  lin->setValue(10);
  EXPECT_EQ(o.calls, 2);

  const auto& ch = items[1];
  EXPECT_EQ(ch->getMax(), 1);
  EXPECT_EQ(ch->getChoiceCaption(1), std::optional<std::u16string>(u"two"));
  EXPECT_EQ(ch->getChoiceCaption(2), std::nullopt);
  EXPECT_EQ(ch->getMinCaption(), std::nullopt);

  EXPECT_EQ(items[2]->getKind(), SettingItem::kBoolean);
  // The "Max" of 9 in the scenario has no effect on a boolean item.
  EXPECT_EQ(items[2]->getMax(), 1);
}

// Counts read state changes and ignores mode changes, so the tested number reflects the two flags
// alone.
class ReadStateCounter : public ExecSpeedListener {
 public:
  void modeChanged(const ExecSpeedEvent&) override {}
  void readStateChanged(const ExecSpeedEvent&) override { ++calls; }
  int calls = 0;
};

TEST_F(UserSettings, ExecSpeedFlagsTellTheListenersOnlyOnChange) {
  auto speed = std::make_shared<ExecSpeed>(nullptr);
  ReadStateCounter listener;
  speed->addListener(&listener);
  SettingItemFastForwardAuto autoItem(speed);
  SettingItemFastForwardAlways always(speed);
  autoItem.setBool(false);
  // Pending messages are delivered before the count is read, so a notification that is still
  // queued cannot be missed.
  vell::testsupport::deliverMessages();
  EXPECT_EQ(listener.calls, 0);
  autoItem.setValue(1);
  always.setValue(2);  // not a boolean value: ignored
  always.setValue(1);
  vell::testsupport::deliverMessages();
  EXPECT_EQ(listener.calls, 2);
  EXPECT_TRUE(speed->autoFastForward);
  EXPECT_TRUE(speed->alwaysFastForward);
  // The speed object outlives the listener, which is declared after it, and would otherwise keep a
  // pointer to a destroyed object.
  speed->removeListener(&listener);
}

// A fixed-frame main window whose base client size is 640 x 480 but which opened at 800 x 600
// (as a size stored while it was resizable would make it), with its window screen.
class WindowResizableItem : public AppTest {
 protected:
  // The screen mode settings are global, so they are reset before and after each test. windowFit
  // starts off to make the item's change visible, the sizes are set before create(), and the
  // native handle is fetched after it because it exists from then on.
  void SetUp() override {
    AppTest::SetUp();
    vell::screen2d::screenModeSettings() = vell::screen2d::ScreenModeSettings{};
    vell::screen2d::screenModeSettings().windowFit = false;
    window = std::make_shared<vell::core::Window>();
    window->setBaseClientSize(640, 480);
    window->setClientSize(800, 600);
    window->setResizable(false);
    ASSERT_TRUE(window->create());
    window->show();
    hwnd = vell::core::WindowWin32::fromWindow(window.get())->getRaw().hwnd;
    screen = std::make_shared<vell::screen2d::Screen2DByWindow>(window);
    pump();
  }
  void TearDown() override {
    screen.reset();
    window.reset();
    vell::screen2d::screenModeSettings() = vell::screen2d::ScreenModeSettings{};
    AppTest::TearDown();
  }
  static void pump() {
    int code = 0;
    vell::core::pumpWindowMessages(code);
  }
  // Asks the headless platform rather than the Window object, so the tests see the size the native
  // window really has.
  vell::core::WindowSize clientSize() const {
    const auto state = vell::platform::headless::windowState(hwnd);
    return {state.client.right - state.client.left, state.client.bottom - state.client.top};
  }

  std::shared_ptr<vell::core::Window> window;
  vell::platform::HWND hwnd = 0;
  std::shared_ptr<vell::screen2d::Screen2DByWindow> screen;
};

TEST_F(WindowResizableItem, OnGivesASizingFrameAndOffGoesBackToTheBaseSize) {
  SettingItemWindowResizable item(window, screen);
  EXPECT_EQ(item.getName(), u"WindowResizable");
  EXPECT_EQ(item.getKind(), SettingItem::kBoolean);
  EXPECT_FALSE(item.getBool());

  item.setValue(1);
  pump();
  EXPECT_TRUE(item.getBool());
  EXPECT_TRUE(window->isResizable());
  EXPECT_TRUE(vell::platform::headless::windowState(hwnd).resizable);
  EXPECT_EQ(clientSize(), (vell::core::WindowSize{800, 600}));  // the frame changed, the client area did not
  EXPECT_TRUE(vell::screen2d::screenModeSettings().windowFit);
  // The player drags the window larger: the picture is scaled into it, keeping its aspect.
  vell::platform::headless::userResize(hwnd, 1280, 800);
  pump();
  // The 640 x 480 picture is scaled by the smaller of 1280 / 640 = 2 and 800 / 480 = 1.67. That
  // fills the height of 800 and gives a width of 1066, centred with (1280 - 1066) / 2 = 107 on the
  // left.
  EXPECT_EQ(screen->getWin32()->getDestRect(), vell::Rect(107, 0, 1066, 800));

  // Switching off from the maximized state is the harder case: the window must first be restored,
  // and must then take the base size of 640 x 480, not the 800 x 600 it opened with.
  vell::platform::headless::userMaximize(hwnd);
  pump();
  ASSERT_TRUE(window->isMaximized());
  item.setValue(0);
  pump();
  EXPECT_FALSE(item.getBool());
  EXPECT_FALSE(window->isMaximized());
  EXPECT_FALSE(window->isResizable());
  EXPECT_FALSE(vell::platform::headless::windowState(hwnd).resizable);
  EXPECT_EQ(clientSize(), (vell::core::WindowSize{640, 480}));
  EXPECT_FALSE(vell::screen2d::screenModeSettings().windowFit);
  EXPECT_EQ(screen->getWin32()->getDestRect(), vell::Rect(0, 0, 640, 480));
}

// The item needs both the window and its screen. With either one null, setBool does nothing: even
// the item that has a window leaves its frame, its size and the global windowFit as they were, and
// getBool stays false.
TEST_F(WindowResizableItem, WithoutAWindowScreenNothingChanges) {
  SettingItemWindowResizable noScreen(window, nullptr);
  noScreen.setBool(true);
  SettingItemWindowResizable noWindow(nullptr, screen);
  noWindow.setBool(true);
  pump();
  EXPECT_FALSE(noScreen.getBool());
  EXPECT_FALSE(noWindow.getBool());
  EXPECT_FALSE(window->isResizable());
  EXPECT_EQ(clientSize(), (vell::core::WindowSize{800, 600}));
  EXPECT_FALSE(vell::screen2d::screenModeSettings().windowFit);
}

}  // namespace
}  // namespace kiv::testing
