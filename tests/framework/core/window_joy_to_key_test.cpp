/*
 * Tests how controller movement and buttons turn into key events: the axis thresholds, the sample
 * ring, key repeat, the search for controllers, and what activation or disabling does to keys
 * already held. Most tests plan changes of the headless joystick at fixed times, run a real main
 * loop until a given moment, and compare the keys that came out of the window's keyboard feature.
 * Times count from one start value taken at the end of the fixture's set-up, so a second run in
 * the same test must name a later time than the first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/core/window.h"
#include "framework/core/window_joy_to_key.h"
#include "framework/core/window_keyboard.h"
#include "framework/platform/headless/headless_input.h"
#include "framework/platform/headless/headless_joystick.h"
#include "tests/framework/core/window_fixture.h"

namespace vell::core {
namespace {

namespace hl = platform::headless;
namespace pf = platform;

struct Key {
  std::int64_t at;  // ms after the test's start
  std::int32_t code;
  bool pressed;
  bool repeat;
  bool operator==(const Key&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Key; without it a failed comparison would print raw bytes.
void PrintTo(const Key& k, std::ostream* os) {
  *os << "{" << k.at << " ms, " << k.code << (k.pressed ? (k.repeat ? " repeat" : " down") : " up") << "}";
}

struct KeyTimes : WindowKeyboardListener {
  void onKey(WindowKeyboardEvent& e) override {
    keys.push_back({static_cast<std::int64_t>(hl::nowMs() - start), e.code, e.pressed, e.repeat});
  }
  std::vector<Key> keys;
  std::uint64_t start = 0;
  // Folds each event into one number, negative for a release. A repeat looks the same as a press
  // here, so tests that care about repeats read keys directly.
  std::vector<std::int32_t> codes() const {
    std::vector<std::int32_t> c;
    for (const auto& k : keys) c.push_back(k.pressed ? k.code : -k.code);
    return c;
  }
};

// Lies between the thresholds 16383 and 49152, so an axis at this value presses nothing, although
// the record's own neutral value is 32767.
constexpr std::uint32_t kMid = 32768;

class JoyToKeyTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window = std::make_unique<Window>();
    window->setClientSize(100, 100);
    ASSERT_TRUE(window->create());
    keyboard = std::make_shared<WindowKeyboard>(*window);
    joy = std::make_shared<WindowJoyToKey>(*window);
    window->setProperty("WindowKeyboard", keyboard);
    window->setProperty("WindowJoyToKey", joy);
    keyboard->addListener(&log);
    window->show();
    // Messages caused by showing the window are handled before the start time is read, so they
    // can't run inside a test's timeline.
    testsupport::pumpAll();
    start = hl::nowMs();
    log.start = start;
  }
  void TearDown() override {
    window.reset();
    WindowTest::TearDown();
  }
  // The cast is unchecked and relies on getImpl() returning the Win32 implementation.
  WindowJoyToKeyWin32& impl() { return *static_cast<WindowJoyToKeyWin32*>(joy->getImpl()); }
  pf::HWND hwnd() { return WindowWin32::fromWindow(window.get())->getRaw().hwnd; }
  void at(std::uint64_t ms, std::function<void()> f) { hl::scheduleAt(start + ms, std::move(f)); }
  // The end is an absolute time after the test's start, not a duration. The quit message is posted
  // from a scheduled callback, so changes planned for earlier times are handled before the loop
  // ends.
  void runUntil(std::uint64_t ms) {
    MainLoop loop;
    MainLoopMsgPumpWin32 pump;
    loop.addTimeWaitObject(&pump);
    loop.addTimeWaitObject(&GlobalTimerTaskManager::getInstance());
    loop.addTimeWaitObject(&MessagePump::getInstance());
    hl::scheduleAt(start + ms, [] { pf::postQuitMessage(0); });
    loop.run();
  }

  // Declared before the window and the keyboard so that it is destroyed after them; the keyboard
  // keeps a plain pointer to it.
  KeyTimes log;
  std::unique_ptr<Window> window;
  std::shared_ptr<WindowKeyboard> keyboard;
  std::shared_ptr<WindowJoyToKey> joy;
  std::uint64_t start = 0;
};

TEST(JoystickRecord, ThresholdsSitAQuarterInFromEachEnd) {
  // A quarter of 65535 rounds down to 16383; the upper threshold is the same distance from the
  // other end, 65535 - 16383 = 49152.
  const JoystickRecord r(0, pf::JOYCAPS{0, 65535, 0, 65535, 16});
  EXPECT_EQ(r.xLow, 16383);
  EXPECT_EQ(r.xHigh, 49152);
  EXPECT_EQ(r.yLow, 16383);
  EXPECT_EQ(r.yHigh, 49152);
  EXPECT_EQ(r.lastSample, (pf::JOYINFOEX{32767, 32767, 0}));  // the neutral state
}

// After 1300 pushes 1249 samples remain, so 0 to 50 are gone and the oldest unread one is number
// 51. Position and time are pushed with the same value, which shows that both arrays drop
// together.
TEST(JoystickRecord, AFullRingDropsTheOldest) {
  auto r = std::make_unique<JoystickRecord>(0, pf::JOYCAPS{0, 65535, 0, 65535, 16});
  for (std::uint32_t i = 0; i < 1300; ++i) r->push(i, pf::JOYINFOEX{i, 0, 0});
  EXPECT_EQ(r->unread(), 1249u);
  EXPECT_EQ(r->samples[r->readIndex].dwXpos, 1300u - 1249u);
  EXPECT_EQ(r->times[r->readIndex], 1300u - 1249u);
}

TEST(JoystickRepeat, SettingsGiveTheDelayAndInterval) {
  const std::int32_t delays[] = {250, 500, 750, 1000};
  for (int d = 0; d < 4; ++d) EXPECT_EQ(WindowJoyToKeyWin32::firstDelayFor(d), delays[d]);
  EXPECT_EQ(WindowJoyToKeyWin32::repeatIntervalFor(0), 400);
  EXPECT_EQ(WindowJoyToKeyWin32::repeatIntervalFor(31), 50);  // rate 300 is held at 200
  EXPECT_EQ(WindowJoyToKeyWin32::repeatIntervalFor(10), 88);
}

// Each comparison is strict: a value equal to a threshold is still neutral, and one step beyond it
// presses. When one sample ends a direction and starts another, the release is sent before the
// press. The run ends well before the 750 ms first delay, so no repeats mix into the codes.
TEST_F(JoyToKeyTest, AxesAndTheirThresholds) {
  hl::plugJoystick(0);
  EXPECT_EQ(impl().getFirstDelayMs(), 750);  // the keyboard's default settings
  EXPECT_EQ(impl().getRepeatIntervalMs(), 88);
  joy->setEnabled(true);
  EXPECT_TRUE(hl::isJoystickOpen(0));
  at(10, [] { hl::setJoystickState(0, 16383, kMid, 0); });  // neutral: on the threshold
  at(20, [] { hl::setJoystickState(0, 16382, kMid, 0); });  // left
  at(30, [] { hl::setJoystickState(0, 49152, kMid, 0); });  // release left; 49152 is neutral
  at(40, [] { hl::setJoystickState(0, 49153, kMid, 0); });  // right
  at(50, [] { hl::setJoystickState(0, 0, kMid, 0); });      // full right to full left in one step
  at(60, [] { hl::setJoystickState(0, kMid, 0, 0); });      // release left, press up
  at(70, [] { hl::setJoystickState(0, kMid, 65535, 0); });  // release up, press down
  runUntil(100);
  EXPECT_EQ(log.codes(), (std::vector<std::int32_t>{272, -272, 274, -274, 272, -272, 273, -273, 275}));
}

TEST_F(JoyToKeyTest, AHeldButtonRepeatsLikeAKey) {
  hl::plugJoystick(0);
  impl().setRepeat(500, 100);
  joy->setEnabled(true);
  at(100, [] { hl::setJoystickState(0, kMid, kMid, 1); });
  at(1100, [] { hl::setJoystickState(0, kMid, kMid, 0); });
  runUntil(1200);
  ASSERT_EQ(log.keys.size(), 7u);
  const std::int64_t pressAt = log.keys[0].at;
  EXPECT_GE(pressAt, 100);
  EXPECT_LT(pressAt, 108);
  EXPECT_EQ(log.keys[0], (Key{pressAt, 288, true, false}));
  // Repeats land on 8 ms steps after the press: the 500 ms delay shows up at 496, and the 100 ms
  // interval as 104. The sixth would come 1016 ms after the press, past the release at 1100, which
  // leaves one press, five repeats and one release.
  const std::int64_t repeats[] = {496, 600, 704, 808, 912};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log.keys[1 + i], (Key{pressAt + repeats[i], 288, true, true}));
  EXPECT_EQ(log.keys[6].code, 288);
  EXPECT_FALSE(log.keys[6].pressed);
}

TEST_F(JoyToKeyTest, TwoButtonsRepeatIndependently) {
  hl::plugJoystick(0);
  impl().setRepeat(500, 100);
  joy->setEnabled(true);
  at(100, [] { hl::setJoystickState(0, kMid, kMid, 0b01); });
  at(300, [] { hl::setJoystickState(0, kMid, kMid, 0b11); });
  at(700, [] { hl::setJoystickState(0, kMid, kMid, 0b10); });  // the first is released
  runUntil(1000);
  std::vector<std::int64_t> second;
  std::int64_t secondDown = -1;
  for (const Key& k : log.keys) {
    if (k.code == 289 && k.pressed && !k.repeat) secondDown = k.at;
    if (k.code == 289 && k.repeat) second.push_back(k.at - secondDown);
  }
  // The second button goes down at about 300, so its repeats fall near 796 and 900; the next, 704
  // ms after the press, would come after the run has ended at 1000. Releasing the first button at
  // 700 must not disturb this rhythm.
  EXPECT_EQ(second, (std::vector<std::int64_t>{496, 600}));
  int firstRepeats = 0;
  for (const Key& k : log.keys) firstRepeats += k.code == 288 && k.repeat;
  EXPECT_EQ(firstRepeats, 1);  // at 496 after its press, before its release at 700
}

// Codes for controller 1 lie 32 above those of controller 0: up is 273 + 32 = 305, and button 15
// is 288 + 15 + 32 = 335. The axis key comes before the button key of the same sample.
TEST_F(JoyToKeyTest, ControllerOneAloneUsesItsOwnCodes) {
  hl::plugJoystick(1);
  joy->setEnabled(true);
  at(10, [] { hl::setJoystickState(1, kMid, 0, 1u << 15); });
  runUntil(50);
  EXPECT_EQ(log.codes(), (std::vector<std::int32_t>{305, 335}));
}

TEST_F(JoyToKeyTest, TheFirstSampleIsComparedWithTheNeutralState) {
  hl::plugJoystick(0);
  joy->setEnabled(true);  // centred, nothing held: nothing to send
  runUntil(100);
  EXPECT_TRUE(log.keys.empty());
  joy->setEnabled(false);
  hl::setJoystickState(0, kMid, kMid, 1u << 3);  // held during the next search
  joy->setEnabled(true);
  runUntil(200);
  EXPECT_EQ(log.codes(), (std::vector<std::int32_t>{291}));
}

// The button stays down throughout. Losing the focus at 200 drops the held key silently, before
// its first repeat is due at about 506. The search at 1000 starts from neutral again, so the same
// held button counts as a new press.
TEST_F(JoyToKeyTest, DeactivationForgetsHeldKeysAndActivationSearchesAgain) {
  hl::plugJoystick(0);
  impl().setRepeat(500, 100);
  joy->setEnabled(true);
  at(10, [] { hl::setJoystickState(0, kMid, kMid, 1); });
  at(200, [] { hl::userFocus(0); });
  at(1000, [this] { hl::userFocus(hwnd()); });
  runUntil(1100);
  EXPECT_EQ(log.codes(), (std::vector<std::int32_t>{288, 288}));  // no release, no repeat, a fresh press
  EXPECT_FALSE(log.keys[1].repeat);
  EXPECT_GE(log.keys[1].at, 1000);
  EXPECT_TRUE(joy->isEnabled());
}

TEST_F(JoyToKeyTest, AControllerPluggedInLaterIsFoundOnDeviceChange) {
  joy->setEnabled(true);
  EXPECT_FALSE(impl().isScheduled());  // no controller: no draining task
  at(10, [] {
    hl::plugJoystick(0);
    hl::controllersChanged();
  });
  at(30, [] { hl::setJoystickState(0, kMid, kMid, 1); });
  runUntil(60);
  EXPECT_TRUE(impl().isScheduled());
  EXPECT_EQ(log.codes(), (std::vector<std::int32_t>{288}));
}

TEST_F(JoyToKeyTest, SamplesAheadOfTheTimerTimeWaitUnlessFarAhead) {
  hl::plugJoystick(0);
  joy->setEnabled(true);
  at(10, [this] {
    // Sample times are 32-bit milliseconds, hence the cast. This one is stamped 30 seconds ahead,
    // so its press is held back until the clock gets there.
    hl::pushJoystickSample(0, static_cast<std::uint32_t>(start + 30'000), kMid, kMid, 1);
  });
  runUntil(40'000);
  ASSERT_FALSE(log.keys.empty());  // the press, then its repeats
  EXPECT_FALSE(log.keys[0].repeat);
  EXPECT_GE(log.keys[0].at, 30'000);
  EXPECT_LT(log.keys[0].at, 30'010);
  log.keys.clear();
  joy->setEnabled(false);
  joy->setEnabled(true);
  // The clock has moved on by some 40 seconds, so the second half is planned from the present time
  // instead of from zero.
  const std::uint64_t now = hl::nowMs() - start;
  at(now + 10, [] {
    // A minute or more ahead: taken at once.
    hl::pushJoystickSample(0, static_cast<std::uint32_t>(hl::nowMs() + 61'000), kMid, kMid, 0b10);
  });
  runUntil(now + 40);
  ASSERT_FALSE(log.keys.empty());
  EXPECT_LT(log.keys.back().at, static_cast<std::int64_t>(now + 40));
}

TEST_F(JoyToKeyTest, DisablingInsideAKeyHandlerStopsTheRun) {
  struct Stopper : WindowKeyboardListener {
    void onKey(WindowKeyboardEvent&) override { joy->setEnabled(false); }
    WindowJoyToKey* joy = nullptr;
  } stopper;
  stopper.joy = joy.get();
  keyboard->addListener(&stopper);
  hl::plugJoystick(0);
  joy->setEnabled(true);
  // Left, up and sixteen buttons make 18 presses in one sample. The log was registered before the
  // stopper, so it records the first press; the other 17 must be dropped once the handler has
  // disabled the feature.
  at(10, [] { hl::setJoystickState(0, 0, 0, 0xFFFF); });  // many keys at once
  runUntil(50);
  EXPECT_EQ(log.keys.size(), 1u);
  EXPECT_FALSE(impl().isScheduled());
  // The stopper is a local object and the keyboard outlives it, so it has to be unregistered. Left
  // in place it would also switch the feature off at the first key of the second run and hide a
  // wrong repeat.
  keyboard->removeListener(&stopper);
  // The key whose press switched the feature off is not held: enabled again with the
  // controller at rest, nothing repeats.
  hl::setJoystickState(0, kMid, kMid, 0);
  log.keys.clear();
  joy->setEnabled(true);
  runUntil(2000);
  EXPECT_TRUE(log.keys.empty());
}

// Deactivation is read from the low word: a window minimised as it is deactivated (the high
// word set) still stops delivery, and any activation state other than 0 searches again.
TEST_F(JoyToKeyTest, ActivationIsReadFromTheLowWord) {
  hl::plugJoystick(0);
  joy->setEnabled(true);
  ASSERT_TRUE(impl().isScheduled());
  // WA_INACTIVE is 0, so with the high word set the whole parameter is 0x10000, and a test of the
  // full value against 0 would take this for an activation.
  pf::sendMessage(hwnd(), pf::WM_ACTIVATE, pf::WA_INACTIVE | (1u << 16), 0);
  EXPECT_FALSE(impl().isScheduled());
  EXPECT_FALSE(hl::isJoystickOpen(0));
  pf::sendMessage(hwnd(), pf::WM_ACTIVATE, pf::WA_CLICKACTIVE, 0);
  EXPECT_TRUE(impl().isScheduled());
  EXPECT_TRUE(hl::isJoystickOpen(0));
  EXPECT_TRUE(joy->isEnabled());
}

}  // namespace
}  // namespace vell::core
