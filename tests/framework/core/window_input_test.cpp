/*
 * Checks how window messages turn into key, character, focus and mouse events, and how the mouse
 * hider and the screen-saver suppressor follow time, focus and full screen. The first fixture puts
 * a mouse and a keyboard feature on a window, with listeners that log what they receive, and a raw
 * listener behind them that shows which messages were let through. Simulated input is queued and
 * needs pumpAll(), while pf::sendMessage() delivers at once and returns the result. The second
 * fixture runs the main loop on virtual time. The last test checks the key name table without a
 * window.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/key_names.h"
#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/core/window.h"
#include "framework/core/window_keyboard.h"
#include "framework/core/window_mouse.h"
#include "framework/core/window_mouse_hider.h"
#include "framework/core/window_screen_saver_suppressor.h"
#include "framework/platform/headless/headless_input.h"
#include "tests/framework/core/window_fixture.h"

namespace vell::core {
namespace {

namespace hl = platform::headless;
namespace pf = platform;
using testsupport::pumpAll;
using testsupport::RecordingListener;

// Logs keyboard events along with what isKeyDown() answers while the listener is being called,
// which shows whether the key state is updated before or after delivery.
struct KeyLog : WindowKeyboardListener {
  struct Entry {
    std::int32_t kind, code;
    bool pressed, repeat, downNow;
    bool operator==(const Entry&) const = default;
  };
  void record(WindowKeyboardEvent& e) {
    // isKeyDown() is asked for key events alone (kind 0); character and focus entries get false,
    // since a character or the -1 of a focus event is no key code.
    entries.push_back({e.kind, e.code, e.pressed, e.repeat, keyboard && e.kind == 0 && keyboard->isKeyDown(e.code)});
    e.handled = handle;
  }
  void onKey(WindowKeyboardEvent& e) override { record(e); }
  void onChar(WindowKeyboardEvent& e) override { record(e); }
  void onSetFocus(WindowKeyboardEvent& e) override { record(e); }
  void onKillFocus(WindowKeyboardEvent& e) override { record(e); }
  std::vector<Entry> entries;
  WindowKeyboard* keyboard = nullptr;
  bool handle = false;
  std::vector<std::int32_t> chars() const {
    std::vector<std::int32_t> out;
    for (const auto& e : entries)
      if (e.kind == WindowKeyboardEvent::kChar) out.push_back(e.code);
    return out;
  }
};

struct MouseLog : WindowMouseListener {
  void record(WindowMouseEvent& e) {
    events.push_back(e);
    e.handled = handle;
  }
  void onMove(WindowMouseEvent& e) override { record(e); }
  void onLeftDown(WindowMouseEvent& e) override { record(e); }
  void onLeftUp(WindowMouseEvent& e) override { record(e); }
  void onRightDown(WindowMouseEvent& e) override { record(e); }
  void onRightUp(WindowMouseEvent& e) override { record(e); }
  void onMiddleDown(WindowMouseEvent& e) override { record(e); }
  void onMiddleUp(WindowMouseEvent& e) override { record(e); }
  void onWheel(WindowMouseEvent& e) override { record(e); }
  void onLeave(WindowMouseEvent& e) override { record(e); }
  std::vector<WindowMouseEvent> events;
  bool handle = false;
  // The tests below compare these numbers: 0 is a move, 1 and 2 are left down and up, 3 and 4
  // right down and up, and 8 is a leave.
  std::vector<std::int32_t> kinds() const {
    std::vector<std::int32_t> k;
    for (const auto& e : events) k.push_back(e.kind);
    return k;
  }
};

class WindowInputTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window = std::make_unique<Window>();
    window->setPosition(100, 100);
    window->setClientSize(320, 240);
    ASSERT_TRUE(window->create());
    hwnd = WindowWin32::fromWindow(window.get())->getRaw().hwnd;
    mouse = std::make_shared<WindowMouse>(*window);
    keyboard = std::make_shared<WindowKeyboard>(*window);
    window->setProperty("WindowMouse", mouse);
    window->setProperty("WindowKeyboard", keyboard);
    keyboard->addListener(&keys);
    mouse->addListener(&clicks);
    keys.keyboard = keyboard.get();
    raw().addListener(&after);  // behind the features in the chain
    window->show();
    pumpAll();
    keys.entries.clear();
    after.clear();
  }
  void TearDown() override {
    // The window goes first, while the listeners and features attached to it still exist.
    window.reset();
    WindowTest::TearDown();
  }
  WindowWin32Raw& raw() { return WindowWin32::fromWindow(window.get())->getRaw(); }

  RecordingListener after;
  KeyLog keys;
  MouseLog clicks;
  std::unique_ptr<Window> window;
  std::shared_ptr<WindowMouse> mouse;
  std::shared_ptr<WindowKeyboard> keyboard;
  pf::HWND hwnd = 0;
};

using E = KeyLog::Entry;

TEST_F(WindowInputTest, AHeldKeyRepeatsThenReleases) {
  hl::keyDown(hwnd, 'A');
  hl::keyDown(hwnd, 'A', true);
  hl::keyDown(hwnd, 'A', true);
  hl::keyUp(hwnd, 'A');
  pumpAll();
  // The fields are kind, code, pressed, repeat and the key state seen during the call. That state
  // is already true in the first press and already false in the release, so it changes before
  // listeners are told.
  EXPECT_EQ(keys.entries, (std::vector<E>{{0, 'A', true, false, true},
                                          {0, 'A', true, true, true},
                                          {0, 'A', true, true, true},
                                          {0, 'A', false, false, false}}));
  EXPECT_FALSE(keyboard->isKeyDown('A'));
}

TEST_F(WindowInputTest, KeysGiveTheControlCharactersWindowsMakes) {
  struct Case {
    std::vector<std::uint32_t> held;
    std::uint32_t vk;
    std::vector<std::int32_t> chars;
  };
  // Ctrl with a letter gives its place in the alphabet, A as 1 and Z as 26. A letter alone or with
  // Shift gives none, because keyDown() does not type text; typeText() does that.
  const Case cases[] = {
      {{}, pf::VK_BACK, {8}},      {{}, pf::VK_TAB, {9}},  {{}, pf::VK_RETURN, {13}},
      {{}, pf::VK_ESCAPE, {27}},   {{}, 'A', {}},          {{pf::VK_CONTROL}, 'A', {1}},
      {{pf::VK_CONTROL}, 'Z', {26}}, {{pf::VK_SHIFT}, 'A', {}},
  };
  for (const Case& c : cases) {
    keys.entries.clear();
    for (auto h : c.held) hl::keyDown(hwnd, h);
    hl::keyDown(hwnd, c.vk);
    hl::keyUp(hwnd, c.vk);
    for (auto h : c.held) hl::keyUp(hwnd, h);
    pumpAll();
    EXPECT_EQ(keys.chars(), c.chars) << c.vk;
  }
  // A character made from a key comes right after that key, before its release.
  keys.entries.clear();
  hl::keyDown(hwnd, pf::VK_RETURN);
  hl::keyUp(hwnd, pf::VK_RETURN);
  pumpAll();
  ASSERT_EQ(keys.entries.size(), 3u);
  EXPECT_EQ(keys.entries[1].kind, WindowKeyboardEvent::kChar);
}

TEST_F(WindowInputTest, AltCombinationsAreSystemKeysThatKeyboardListenersNeverSee) {
  hl::keyDown(hwnd, pf::VK_MENU);
  hl::keyDown(hwnd, 'X');
  hl::typeText(hwnd, u"x");
  hl::keyUp(hwnd, 'X');
  hl::keyUp(hwnd, pf::VK_MENU);
  // F10 is a system key even without Alt, so it too stays out of the log.
  hl::keyDown(hwnd, pf::VK_F10);
  hl::keyUp(hwnd, pf::VK_F10);
  pumpAll();
  EXPECT_TRUE(keys.entries.empty());
  EXPECT_TRUE(after.saw(pf::WM_SYSKEYDOWN));
  EXPECT_FALSE(after.saw(pf::WM_KEYDOWN));
  EXPECT_FALSE(after.saw(pf::WM_CHAR));
  // Ctrl and Alt together are ordinary keys (AltGr).
  hl::keyDown(hwnd, pf::VK_CONTROL);
  hl::keyDown(hwnd, pf::VK_MENU);
  hl::keyDown(hwnd, 'Q');
  pumpAll();
  ASSERT_FALSE(keys.entries.empty());
  EXPECT_EQ(keys.entries.back(), (E{0, 'Q', true, false, true}));
  hl::keyUp(hwnd, 'Q');
  hl::keyUp(hwnd, pf::VK_MENU);
  hl::keyUp(hwnd, pf::VK_CONTROL);
  // Alt+F4 reaches the default handling, which closes the window.
  hl::keyDown(hwnd, pf::VK_MENU);
  hl::keyDown(hwnd, pf::VK_F4);
  pumpAll();
  EXPECT_FALSE(pf::isWindow(hwnd));
}

TEST_F(WindowInputTest, CharactersJoinSurrogatePairsAndImeCharactersAreAlwaysConsumed) {
  // The emoji is two UTF-16 units, so four WM_CHAR messages are sent, three character events come
  // out, and three messages reach the listener behind.
  hl::typeText(hwnd, u"a\U0001F600b");
  pumpAll();
  EXPECT_EQ(keys.chars(), (std::vector<std::int32_t>{'a', 0x1F600, 'b'}));
  // Not consumed, except the pair's first unit, which waits for the second.
  EXPECT_EQ(std::count(after.messages.begin(), after.messages.end(), pf::WM_CHAR), 3);

  keys.entries.clear();
  pf::sendMessage(hwnd, pf::WM_CHAR, 0xD800, 1);  // a high surrogate left alone is dropped
  pf::sendMessage(hwnd, pf::WM_CHAR, 'c', 1);
  pf::sendMessage(hwnd, pf::WM_CHAR, 0xDC01, 1);  // a lone low surrogate is delivered
  EXPECT_EQ(keys.chars(), (std::vector<std::int32_t>{'c', 0xDC01}));

  after.clear();
  keys.entries.clear();
  // The log does not mark the event as handled here, yet the message still stops at the keyboard
  // feature, unlike WM_CHAR.
  EXPECT_EQ(pf::sendMessage(hwnd, pf::WM_IME_CHAR, 0x3042, 1), 0);
  EXPECT_EQ(keys.chars(), (std::vector<std::int32_t>{0x3042}));
  EXPECT_FALSE(after.saw(pf::WM_IME_CHAR));
}

TEST_F(WindowInputTest, AHandledEventReturnsZeroAndGoesNoFurther) {
  keys.handle = true;
  EXPECT_EQ(pf::sendMessage(hwnd, pf::WM_KEYDOWN, 'K', 1), 0);
  EXPECT_FALSE(after.saw(pf::WM_KEYDOWN));
  keys.handle = false;
  pf::sendMessage(hwnd, pf::WM_KEYDOWN, 'K', 1);
  EXPECT_TRUE(after.saw(pf::WM_KEYDOWN));
  // Focus messages: gained and lost.
  keys.entries.clear();
  hl::userFocus(0);
  hl::userFocus(hwnd);
  pumpAll();
  // Kind 3 is the loss and kind 2 the gain of focus; the code is -1 as no key is involved.
  EXPECT_EQ(keys.entries, (std::vector<E>{{3, -1, false, false, false}, {2, -1, false, false, false}}));
  // The platform's activation order and values.
  std::vector<std::pair<std::uint32_t, pf::WPARAM>> activation;
  // Messages and parameters are logged in step, so one index fits both lists. The expected order
  // is application before window, with 0 for leaving and 1 for coming back.
  for (std::size_t i = 0; i < after.messages.size(); ++i) {
    const auto m = after.messages[i];
    if (m == pf::WM_ACTIVATEAPP || m == pf::WM_ACTIVATE) activation.emplace_back(m, after.params[i].first);
  }
  EXPECT_EQ(activation, (std::vector<std::pair<std::uint32_t, pf::WPARAM>>{
                            {pf::WM_ACTIVATEAPP, 0}, {pf::WM_ACTIVATE, 0}, {pf::WM_ACTIVATEAPP, 1}, {pf::WM_ACTIVATE, 1}}));
}

TEST_F(WindowInputTest, ADoubleClickGivesDownUpDownUp) {
  hl::mouseButton(hwnd, 0, true, 5, 6);
  hl::mouseButton(hwnd, 0, false, 5, 6);
  // The second press arrives as WM_LBUTTONDBLCLK, but listeners get it as an ordinary left press,
  // kind 1.
  hl::mouseButton(hwnd, 0, true, 5, 6, true);
  hl::mouseButton(hwnd, 0, false, 5, 6);
  hl::mouseButton(hwnd, 1, true, 7, 8);
  hl::mouseButton(hwnd, 1, false, 7, 8);
  pumpAll();
  EXPECT_EQ(clicks.kinds(), (std::vector<std::int32_t>{1, 2, 1, 2, 3, 4}));
  EXPECT_TRUE(after.saw(pf::WM_LBUTTONDBLCLK));
  // The key flags give the state after the event: the button is set in the press and gone in the
  // release.
  EXPECT_EQ(clicks.events[0].keys, pf::MK_LBUTTON);
  EXPECT_EQ(clicks.events[1].keys, 0u);
  EXPECT_EQ(clicks.events[4].x, 7);
  EXPECT_EQ(clicks.events[4].y, 8);
}

TEST_F(WindowInputTest, TheWheelGives120AtClientCoordinates) {
  hl::keyDown(hwnd, pf::VK_SHIFT);
  // One notch is 120, so -2 gives -240. Windows reports wheel positions in screen coordinates, and
  // the window stands at (100, 100), so they have to be converted to get (30, 40) back.
  hl::mouseWheel(hwnd, 1, 30, 40);
  hl::mouseWheel(hwnd, -2, 31, 41);
  hl::keyUp(hwnd, pf::VK_SHIFT);
  pumpAll();
  ASSERT_EQ(clicks.events.size(), 2u);
  EXPECT_EQ(clicks.events[0].kind, WindowMouseEvent::kWheel);
  EXPECT_EQ(clicks.events[0].wheelDelta, 120);
  EXPECT_EQ(clicks.events[0].x, 30);
  EXPECT_EQ(clicks.events[0].y, 40);
  EXPECT_EQ(clicks.events[0].keys, pf::MK_SHIFT);
  EXPECT_EQ(clicks.events[1].wheelDelta, -240);
  EXPECT_EQ(mouse->getCursorPosition(), (WindowPoint{31, 41}));
}

TEST_F(WindowInputTest, LeaveFollowsOnlyAMove) {
  hl::mouseLeave(hwnd);  // not armed yet
  hl::mouseMove(hwnd, 10, 20);
  pumpAll();
  hl::mouseLeave(hwnd);
  // The first leave disarms it, so the second gives no event until the mouse has moved again.
  hl::mouseLeave(hwnd);
  pumpAll();
  EXPECT_EQ(clicks.kinds(), (std::vector<std::int32_t>{0, 8}));
  // A leave does not carry the last position: x is 0, not the 10 of the move before it.
  EXPECT_EQ(clicks.events[1].x, 0);
  // A handled move still arms the leave message.
  after.clear();
  clicks.handle = true;
  hl::mouseMove(hwnd, 11, 21);
  pumpAll();
  hl::mouseLeave(hwnd);
  pumpAll();
  EXPECT_EQ(clicks.kinds(), (std::vector<std::int32_t>{0, 8, 0, 8}));
  EXPECT_FALSE(after.saw(pf::WM_MOUSEMOVE));
}

TEST_F(WindowInputTest, FeaturesOfAnotherWindowKindDeliverNothing) {
  // This one is not stored in the window's properties, so it outlives the window and must cope
  // with it being gone: the position is then a default point.
  WindowMouse m(*window);
  m.addListener(&clicks);
  window.reset();  // the raw window goes first: the features forget it
  EXPECT_EQ(m.getCursorPosition(), (WindowPoint{}));
}

// ---- Mouse hider and screen-saver suppressor, in the main loop with virtual time.

class FeatureTimelineTest : public WindowInputTest {
 protected:
  // Runs the main loop until `ms` of virtual time have passed.
  void runFor(std::uint64_t ms) {
    MainLoop loop;
    MainLoopMsgPumpWin32 pump;
    loop.addTimeWaitObject(&pump);
    loop.addTimeWaitObject(&GlobalTimerTaskManager::getInstance());
    loop.addTimeWaitObject(&MessagePump::getInstance());
    // run() comes back when the quit message arrives, so this has to be scheduled before it.
    hl::scheduleAfter(ms, [] { pf::postQuitMessage(0); });
    loop.run();
  }
  // Times count from start, which is read once when the fixture is constructed, so they do not
  // begin anew with a later runFor().
  void at(std::uint64_t ms, std::function<void()> f) { hl::scheduleAt(start + ms, std::move(f)); }
  std::uint64_t start = hl::nowMs();
};

TEST_F(FeatureTimelineTest, TheHiderHidesAfterFourSecondsStillInFullScreenWithFocus) {
  WindowMouseHider hider(*window);
  window->setFullscreen(true);  // the state the hider reads
  std::vector<std::pair<int, bool>> seen;
  auto look = [&](int t) { at(t, [&, t] { seen.emplace_back(t, hl::cursorVisible()); }); };
  at(1100, [&] { hl::mouseMove(hwnd, 30, 30); });
  // If this counted as movement the cursor would hide at 6000; resting since 1100, it hides at
  // 5100, between the two looks.
  at(2000, [&] { hl::mouseMove(hwnd, 30, 30); });  // to where it is: no movement
  look(5090);
  look(5110);  // 4000 ms of rest after the move
  // The rest starts over at 6000, so the cursor hides again at 10000, between the last two looks.
  at(6000, [&] { hl::mouseMove(hwnd, 31, 30); });
  look(6001);  // back as it moves
  look(9990);
  look(10010);
  runFor(11000);
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{
                      {5090, true}, {5110, false}, {6001, true}, {9990, true}, {10010, false}}));
}

// The hider wakes only when the cursor is due to hide: while it cannot hide (in a window,
// hidden, disabled, without the focus) it has nothing scheduled.
TEST_F(FeatureTimelineTest, TheHiderWakesOnlyWhenTheCursorIsDueToHide) {
  WindowMouseHiderWin32 hider(*window);
  EXPECT_FALSE(hider.isScheduled()) << "in a window";
  window->setFullscreen(true);
  ASSERT_TRUE(hider.isScheduled());
  EXPECT_EQ(hider.due(), getClockNs() + 4'000'000'000ull);
  runFor(4100);
  EXPECT_TRUE(hider.isHidden());
  EXPECT_FALSE(hider.isScheduled()) << "hidden";
  hl::mouseMove(hwnd, 40, 40);
  pumpAll();
  EXPECT_FALSE(hider.isHidden());
  EXPECT_EQ(hider.due(), getClockNs() + 4'000'000'000ull) << "due 4000 ms after the move";
  hider.setEnabled(false);
  EXPECT_FALSE(hider.isScheduled()) << "disabled";
  hider.setEnabled(true);
  window->setFullscreen(false);
  EXPECT_FALSE(hider.isScheduled()) << "in a window";
  hl::userFocus(0);
  pumpAll();
  window->setFullscreen(true);
  EXPECT_FALSE(hider.isScheduled()) << "without the focus";
  hl::userFocus(hwnd);
  runFor(4100);
  EXPECT_TRUE(hider.isHidden()) << "the rest counts again once the focus is back";
}

TEST_F(FeatureTimelineTest, TheHiderShowsAtOnceWhenDisabledOrUnfocusedAndNeverHidesInAWindow) {
  auto hider = std::make_unique<WindowMouseHider>(*window);
  window->setFullscreen(true);
  bool hiddenBeforeDisable = false, shownAfterDisable = false, hiddenAgain = false, shownOnFocusLoss = false;
  at(4500, [&] {
    hiddenBeforeDisable = !hl::cursorVisible();
    hider->setEnabled(false);
    shownAfterDisable = hl::cursorVisible();
    hider->setEnabled(true);
    // The 4000 ms of rest have already passed, so enabling hides the cursor at once without a new
    // wait.
    hiddenAgain = !hl::cursorVisible();
    hl::userFocus(0);
  });
  // Focus loss reaches the hider through queued messages, so its effect is looked at 1 ms later
  // rather than in the same callback.
  at(4501, [&] { shownOnFocusLoss = hl::cursorVisible(); });
  runFor(5000);
  EXPECT_TRUE(hiddenBeforeDisable);
  EXPECT_TRUE(shownAfterDisable);
  EXPECT_TRUE(hiddenAgain);
  EXPECT_TRUE(shownOnFocusLoss);

  hl::userFocus(hwnd);
  window->setFullscreen(false);
  bool everHidden = false;
  for (int t = 5200; t < 15000; t += 400) at(t, [&] { everHidden = everHidden || !hl::cursorVisible(); });
  runFor(10000);
  EXPECT_FALSE(everHidden);
  // The counter is balanced: a hider destroyed while hiding gives the cursor back.
  window->setFullscreen(true);
  runFor(4500);
  EXPECT_FALSE(hl::cursorVisible());
  hider.reset();
  EXPECT_TRUE(hl::cursorVisible());
  // showCursor() returns the new display count: 1 after one more show means it stood at 0, so
  // hides and shows were matched.
  EXPECT_EQ(pf::showCursor(true), 1);
}

TEST_F(FeatureTimelineTest, ScreenSaverFollowsSuppressorFullScreenAndFocus) {
  WindowScreenSaverSuppressor suppressor(*window);
  WindowWin32Raw& r = raw();
  // The three bits run through all eight combinations. Mask 5 is suppressor on and focused, so the
  // screen saver is off; mask 3 has suppressor and full screen but no focus, so it stays on.
  for (int mask = 0; mask < 8; ++mask) {
    const bool enabled = mask & 1, fullscreen = mask & 2, focused = mask & 4;
    suppressor.setEnabled(enabled);
    // The raw flag is set directly, without entering full screen, and is put back by hand at the
    // end of the test.
    r.fullscreen = fullscreen;
    hl::userFocus(focused ? hwnd : 0);
    runFor(1100);  // at least one query
    EXPECT_EQ(hl::screenSaverEnabled(), !(focused && (enabled || fullscreen)))
        << "suppressor " << enabled << " full screen " << fullscreen << " focus " << focused;
  }
  // In full screen without the suppressor the raw window blocks exactly SC_SCREENSAVE.
  suppressor.setEnabled(false);
  r.fullscreen = true;
  EXPECT_EQ(pf::sendMessage(hwnd, pf::WM_SYSCOMMAND, pf::SC_SCREENSAVE, 0), 1);
  // 0xF141 is not exactly SC_SCREENSAVE, so the raw window does not block it, whereas the
  // suppressor below stops it.
  EXPECT_EQ(pf::sendMessage(hwnd, pf::WM_SYSCOMMAND, 0xF141, 0), 0);
  suppressor.setEnabled(true);
  RecordingListener behind;
  // Added after the suppressor, it sees just what the suppressor lets pass. It is a local object
  // and must be removed before it goes out of scope.
  r.addListener(&behind);
  EXPECT_EQ(pf::sendMessage(hwnd, pf::WM_SYSCOMMAND, 0xF141, 0), 0);
  EXPECT_EQ(pf::sendMessage(hwnd, pf::WM_SYSCOMMAND, 0xF17F, 0), 0);
  EXPECT_FALSE(behind.saw(pf::WM_SYSCOMMAND));  // consumed by the suppressor
  r.removeListener(&behind);
  r.fullscreen = false;
}

TEST(KeyNames, TheTableNamesCodesByTheJapaneseLayout) {
  EXPECT_EQ(findKeyCodeByName("Enter"), 13);
  EXPECT_EQ(findKeyCodeByName("enter"), -1);
  EXPECT_EQ(findKeyCodeByName("Joy2Trig16"), 335);
  EXPECT_EQ(findKeyCodeByName(""), -1);
  EXPECT_EQ(findKeyCodeByName("Joy1Left"), 272);
  EXPECT_EQ(findKeyCodeByName("MouseWheelNegative"), 257);
  EXPECT_STREQ(getKeyName(186), "Colon");
  EXPECT_STREQ(getKeyName(187), "Semicolon");
  EXPECT_STREQ(getKeyName(226), "Backslash");
  EXPECT_STREQ(getKeyName(320), "Joy2Trig1");
  for (int unnamed : {3, 5, 10, 30, 47, 94, 136, 193, 227, 258, 276, 308}) EXPECT_EQ(getKeyName(unnamed), nullptr) << unnamed;
  // Like an unnamed code, a negative one gives a null pointer, so callers must check before using
  // the name.
  EXPECT_EQ(getKeyName(-1), nullptr);
  EXPECT_EQ(getKeyName(336), nullptr);
  int named = 0;
  for (const char* n : keyNames) named += n != nullptr;
  // The count catches a name that is added or lost anywhere in the table, so it has to change
  // along with the table.
  EXPECT_EQ(named, 159);
}

}  // namespace
}  // namespace vell::core
