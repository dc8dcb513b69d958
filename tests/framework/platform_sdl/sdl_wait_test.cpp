/*
 * Checks on the real SDL backend that waiting ends for the right reason and at the right time: a
 * handle set by another thread, a timeout, or a timer task. The same wait is tried directly and
 * through the main loop. Lower time limits catch waits that return early, and the wide upper ones
 * leave room for a busy machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/core/clock.h"
#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/platform.h"

namespace vell {
namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(SdlWait, RunsOnTheRealBackend) { EXPECT_EQ(platform::backendKind(), platform::BackendKind::Sdl); }

TEST(SdlWait, HandleSetFromAnotherThreadWakesAnUnlimitedWait) {
  platform::Event ev(false);
  platform::Event* handles[] = {&ev};
  const auto start = Clock::now();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ev.set();
  });
  const std::uint32_t r = platform::msgWaitForMultipleObjects(handles, platform::INFINITE);
  setter.join();
  // The result is the index of the handle that was set, here the first and only one.
  EXPECT_EQ(r, 0u);
  EXPECT_GE(msSince(start), 70);
  EXPECT_LT(msSince(start), 2000);
  // Auto reset: reported once.
  EXPECT_EQ(platform::msgWaitForMultipleObjects(handles, 0), platform::WAIT_TIMEOUT);
}

TEST(SdlWait, MainLoopWithoutTimeoutsIsWokenByAHandleSetFromAnotherThread) {
  struct Signal : core::MainLoopSignalWaitObject {
    bool getHandle(platform::Event*& h) override {
      h = &event;
      return true;
    }
    bool onSignaled() override {
      servedOn = std::this_thread::get_id();
      return false;  // the one event ends the loop
    }
    platform::Event event{false};
    std::thread::id servedOn;
  } signal;
  core::MainLoop loop;
  core::MainLoopMsgPumpWin32 pump;
  loop.addTimeWaitObject(&pump);  // no limit: only the handle can end the wait
  loop.addSignalWaitObject(&signal);
  const auto start = Clock::now();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    signal.event.set();
  });
  loop.run();
  setter.join();
  // The setter thread only sets the event. The callback must run on the thread that is in
  // loop.run().
  EXPECT_EQ(signal.servedOn, std::this_thread::get_id());
  EXPECT_GE(msSince(start), 70);
  EXPECT_LT(msSince(start), 2000);
}

TEST(SdlWait, TimeoutElapsesOnTheMonotonicClock) {
  const auto start = Clock::now();
  EXPECT_EQ(platform::msgWaitForMultipleObjects({}, 120), platform::WAIT_TIMEOUT);
  EXPECT_GE(msSince(start), 115);
}

// The task posts a quit message from inside the loop. That makes run() return, and the pump then
// holds the posted code, 4.
TEST(SdlWait, TimerTaskFiresOnTimeFromTheMainLoop) {
  core::initClock();
  core::MainLoop loop;
  core::MainLoopMsgPumpWin32 pump;
  loop.addTimeWaitObject(&pump);
  loop.addTimeWaitObject(&core::GlobalTimerTaskManager::getInstance());
  loop.addTimeWaitObject(&core::MessagePump::getInstance());
  struct Once : core::TimerTask {
    void run() override {
      firedAt = Clock::now();
      platform::postQuitMessage(4);
    }
    Clock::time_point firedAt;
  } task;
  // Taken before scheduling, so the measured time covers the full delay.
  const auto start = Clock::now();
  task.scheduleOnce(150);
  loop.run();
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(task.firedAt - start).count();
  // One less than the 150 asked for, since the cast drops fractions: 149.9 ms counts as 149.
  EXPECT_GE(late, 149);
  EXPECT_LT(late, 1000);
  EXPECT_EQ(pump.exitCode(), 4);
}

}  // namespace
}  // namespace vell
