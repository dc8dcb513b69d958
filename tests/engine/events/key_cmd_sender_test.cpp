// The key command sender on a headless screen: "InitialKeyMap" entries, the order and the
// exclusive rule of the commands one stroke runs, held Ctrl, mouse buttons and the wheel on the
// screen area, and presses a layer keeps for itself.
#include "engine/events/key_cmd_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "engine/events/user_cmd.h"
#include "tests/support/widget_fixture.h"

namespace kiv {
namespace {

using vell::wul::KeyStroke;
namespace imagecompo = vell::imagecompo;

// Drives a KeyCmdSender from a headless screen and checks which user commands a stroke runs. In
// the tests that call start(), entries go into the default key map, that map is made current and
// the sender is attached to a focused 640 by 480 area, so injected keys, buttons and wheel turns
// reach it. The commands append their names to one shared log, and take() empties it, so a check
// sees only what ran since the last one. The default key map is global, which is why SetUp and
// TearDown both replace it with an empty one.
struct Cmd : UserCmd {
  Cmd(std::u16string name, std::vector<std::u16string>& log, std::int32_t priority = 0, bool exclusive = false)
      : UserCmd(std::move(name), priority, exclusive), log_(log) {}
  void execute() override {
    log_.push_back(getName());
    // Finishing inside execute() leaves the command ready for the next stroke; the repeated B
    // below depends on it.
    finish(1);
  }
  // Refers to the fixture's vector. take() swaps the contents out but keeps the vector itself, so
  // the reference stays good.
  std::vector<std::u16string>& log_;
};

// Marks left presses handled, as a button layer does.
struct Keeper : imagecompo::RoutedMouseEventListener {
  void onLeftPressed(imagecompo::RoutedEventArgs& a) override { a.handled = true; }
};

class KeyCmdSenderTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    vell::wul::getDefaultKeyCommandMap() = vell::wul::KeyCommandMap();
    area = vell::wul::widgettest::make<imagecompo::InputableComponent>();
    area->setRect(vell::Rect(0, 0, 640, 480));
    area->setFocusable(true);
    area->setVisible(true);
    root->addChild(area.get());
    area->requestFocus();
    for (const char16_t* name : {u"A", u"B", u"Toggle"}) add(name);
    // With priority 1 against the default 0, Off comes before Toggle on a shared stroke, and being
    // exclusive it then stops Toggle.
    add(u"Off", 1, true);
  }
  void TearDown() override {
    // The sender is null in a test that never calls start(). Detaching needs the area, so it comes
    // before the area is released.
    if (sender) sender->detachFrom(*area);
    area.reset();
    vell::wul::getDefaultKeyCommandMap() = vell::wul::KeyCommandMap();
    WidgetTest::TearDown();
  }
  std::shared_ptr<Cmd> add(const char16_t* name, std::int32_t priority = 0, bool exclusive = false) {
    auto c = std::make_shared<Cmd>(name, log, priority, exclusive);
    commands.add(c);
    return c;
  }
  // The sender over the entries, with the current map made from the default one.
  void start(const std::vector<std::u16string>& entries) {
    sender = std::make_unique<KeyCmdSender>(&commands);
    for (const auto& e : entries) sender->parseKeyMapEntry(e);
    // The entries are parsed into the default map, so it becomes the current one only after the
    // loop.
    vell::wul::getDefaultKeyCommandMap().makeCurrent();
    sender->attachTo(*area);
    // If this second call attached again, the logs compared below would hold names twice.
    sender->attachTo(*area);  // once only
  }
  std::vector<std::u16string> take() { return std::exchange(log, {}); }

  UserCmdManager commands;
  std::vector<std::u16string> log;
  boost::intrusive_ptr<imagecompo::InputableComponent> area;
  // Declared after commands, whose address it is given, so it is destroyed first.
  std::unique_ptr<KeyCmdSender> sender;
};

TEST_F(KeyCmdSenderTest, InitialKeyMapEntries) {
  // A stroke is key code, modifiers and whether it is a press. A '/' directly before the key makes
  // it a release, so "Ctrl+/A:X" gives {65, kCtrl, false}. Space, tab and '+' all separate tokens,
  // and the command name follows the colon.
  const struct Case {
    const char16_t* entry;
    std::optional<KeyStroke> stroke;  // bound to "X", or nothing added
  } cases[] = {
      {u"MouseRButton:X", KeyStroke{2, 0, true}},
      {u"Ctrl+/A:X", KeyStroke{65, KeyStroke::kCtrl, false}},
      {u"Shift Alt+Ctrl\tSpace:X", KeyStroke{32, KeyStroke::kShift | KeyStroke::kAlt | KeyStroke::kCtrl, true}},
      {u"/Ctrl+A:X", KeyStroke{65, 0, true}},  // '/' before a modifier: that token counts for nothing
      {u"MouseWheelNegative:X", KeyStroke{257, 0, true}},
      {u"A", std::nullopt},
      {u"A:", std::nullopt},
      {u"A :X", std::nullopt},  // a trailing separator
      {u"Nothing:X", std::nullopt},
      {u"B+A:X", std::nullopt},  // a key that is no modifier
      {u"ctrl+A:X", std::nullopt},  // names are case-sensitive
  };
  for (const Case& c : cases) {
    // All cases bind the same name, so a stroke left from the case before would make a rejected
    // entry look accepted.
    vell::wul::getDefaultKeyCommandMap() = vell::wul::KeyCommandMap();
    // Parsing works without a command manager: the name is bound whether or not such a command
    // exists.
    KeyCmdSender s(nullptr);
    s.parseKeyMapEntry(c.entry);
    const auto* bindings = vell::wul::getDefaultKeyCommandMap().findBindings(u"X");
    if (c.stroke) {
      ASSERT_NE(bindings, nullptr) << std::string(c.entry, c.entry + std::char_traits<char16_t>::length(c.entry));
      EXPECT_EQ(*bindings, std::vector<KeyStroke>{*c.stroke});
    } else {
      // An unknown name and a name without strokes both count as nothing added.
      EXPECT_TRUE(bindings == nullptr || bindings->empty());
    }
  }
}

TEST_F(KeyCmdSenderTest, NamesOfEveryCommandAreRegistered) {
  start({u"F:Scenario.A"});
  // Only Scenario.A has an entry; Scenario.Off must be registered from the command list alone.
  for (const char16_t* name : {u"Scenario.A", u"Scenario.Off"}) {
    EXPECT_NE(vell::wul::getDefaultKeyCommandMap().findBindings(name), nullptr);
    const auto entry = vell::wul::getKeyCommandCatalog().find(name);
    ASSERT_NE(entry, nullptr);
    // "Scenario." is 9 characters, so for Scenario.Off the title has to end with "Off".
    EXPECT_TRUE(entry->title.ends_with(std::u16string(name).substr(9)));
  }
  // A command built after the current map was made reaches it too, without keys; the player's
  // bindings there stay as they are.
  vell::wul::KeyCommandMap& current = vell::wul::getKeyCommandMap();
  current.addBinding(u"Scenario.A", KeyStroke{'G', 0, true});
  add(u"Later");
  sender->registerUserCmdKeyNames();
  EXPECT_NE(vell::wul::getDefaultKeyCommandMap().findBindings(u"Scenario.Later"), nullptr);
  ASSERT_NE(current.findBindings(u"Scenario.Later"), nullptr);
  EXPECT_TRUE(current.findBindings(u"Scenario.Later")->empty());
  // F came from the default map through makeCurrent(), G was added to the current map alone.
  // Finding both shows that registering did not reset the binding.
  EXPECT_EQ(*current.findBindings(u"Scenario.A"), (std::vector<KeyStroke>{{'F', 0, true}, {'G', 0, true}}));
}

TEST_F(KeyCmdSenderTest, PriorityAndTheExclusiveRule) {
  // B is listed before A for G, yet A runs first, so the order is not that of the entries.
  // Basic.Enter and Scenario.None share the key but add nothing to the log.
  start({u"F:Scenario.Toggle", u"F:Scenario.Off", u"G:Scenario.B", u"G:Scenario.A", u"G:Basic.Enter", u"G:Scenario.None"});
  press('F');
  EXPECT_EQ(take(), std::vector<std::u16string>{u"Off"}) << "the exclusive command stops the lower priority";
  commands.find(u"Off")->disable();
  press('F');
  EXPECT_EQ(take(), std::vector<std::u16string>{u"Toggle"}) << "a disabled exclusive command stops nothing";
  press('G');
  EXPECT_EQ(take(), (std::vector<std::u16string>{u"A", u"B"})) << "equal priorities in the map's order";
  // Keys are taken only when bound to a scenario name.
  EXPECT_TRUE(sender->acceptKey(imagecompo::KeyEvent{area.get(), imagecompo::KeyEvent::kPressed, 'F', false, 0}));
  // F is bound as a press only, so its release is refused, and H is not bound at all.
  EXPECT_FALSE(sender->acceptKey(imagecompo::KeyEvent{area.get(), imagecompo::KeyEvent::kReleased, 'F', false, 0}));
  EXPECT_FALSE(sender->acceptKey(imagecompo::KeyEvent{area.get(), imagecompo::KeyEvent::kPressed, 'H', false, 0}));
}

TEST_F(KeyCmdSenderTest, AHeldCtrlRunsOnceOtherKeysRepeat) {
  start({u"Ctrl:Scenario.A", u"B:Scenario.B"});
  // The third argument marks a repeat. Three Ctrl downs log a single A, while one B down and one
  // repeat log B twice.
  in().key(17, true);
  in().key(17, true, true);
  in().key(17, true, true);
  drain();
  EXPECT_EQ(take(), std::vector<std::u16string>{u"A"});
  in().key(17, false);
  in().key('B', true);
  in().key('B', true, true);
  in().key('B', false);
  drain();
  EXPECT_EQ(take(), (std::vector<std::u16string>{u"B", u"B"}));
}

TEST_F(KeyCmdSenderTest, ButtonsAndTheWheelOnTheArea) {
  // The left button has two bindings, so a click logs Toggle for the press and B for the release.
  // The right button's release is unbound and adds nothing.
  start({u"MouseRButton:Scenario.A", u"/MouseLButton:Scenario.B", u"MouseLButton:Scenario.Toggle",
         u"MouseWheelPositive:Scenario.A", u"MouseWheelNegative:Scenario.B"});
  // A wheel delta of 0 falls on the negative side, so the last case logs B just as -120 does.
  const struct Case {
    const char* what;
    std::function<void(vell::screen2d::MemoryScreen2DInput&)> input;
    std::vector<std::u16string> ran;
  } cases[] = {
      {"right press", [](auto& i) { i.mousePressed(1, 100, 100, 2); i.mouseReleased(1, 100, 100, 0); }, {u"A"}},
      {"left press and release", [](auto& i) { i.mousePressed(0, 100, 100, 1); i.mouseReleased(0, 100, 100, 0); },
       {u"Toggle", u"B"}},
      {"wheel away", [](auto& i) { i.wheel(100, 100, 120); }, {u"A"}},
      {"wheel towards", [](auto& i) { i.wheel(100, 100, -120); }, {u"B"}},
      {"no wheel movement", [](auto& i) { i.wheel(100, 100, 0); }, {u"B"}},
  };
  for (const Case& c : cases) {
    in().mouseMoved(100, 100);
    c.input(in());
    drain();
    EXPECT_EQ(take(), c.ran) << c.what;
  }
  // A layer that keeps its presses.
  auto layer = vell::wul::widgettest::make<imagecompo::InputableComponent>();
  layer->setRect(vell::Rect(0, 0, 50, 50));
  layer->setVisible(true);
  area->addChild(layer.get());
  Keeper keeper;
  // The layer covers 0 to 50, so the click at (10, 10) lands on it. Keeper marks only the press
  // handled; the release goes on to the area behind.
  layer->addRoutedListener(imagecompo::kListLeftPressed, &keeper);
  in().mouseMoved(10, 10);
  in().mousePressed(0, 10, 10, 1);
  in().mouseReleased(0, 10, 10, 0);
  drain();
  EXPECT_EQ(take(), std::vector<std::u16string>{u"B"}) << "only the release reached the sender";
  // keeper is a local registered by address, while the layer stays in the area until TearDown, so
  // it must be removed here.
  layer->removeRoutedListener(imagecompo::kListLeftPressed, &keeper);
}

}  // namespace
}  // namespace kiv
