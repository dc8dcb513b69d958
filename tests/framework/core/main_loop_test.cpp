/*
 * Drives the main loop with small wait objects on the headless platform. Time wait objects report
 * how long the loop may sleep and are processed in registration order; a false from process ends
 * the loop once the pass is complete. Signal wait objects are served through their events before
 * the time wait objects get their turn. Window messages, posted messages and timer tasks join as
 * time wait objects too, and the last test runs all three together with a task that throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/core/unhandled.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/platform.h"
#include "tests/support/headless_test.h"

namespace vell::core {
namespace {

using Log = std::vector<std::string>;

// Gives the same timeout and the same answer each time. A loop made only of these needs one with a
// false result, or run would not return.
struct TimeObj : MainLoopTimeWaitObject {
  TimeObj(Log& log, std::string name, std::uint32_t timeout, bool result = true)
      : log(log), name(std::move(name)), timeout(timeout), result(result) {}
  std::uint32_t getTimeout(std::uint64_t) override { return timeout; }
  bool process() override {
    log.push_back(name);
    return result;
  }
  Log& log;
  std::string name;
  std::uint32_t timeout;
  bool result;
};

struct SignalObj : MainLoopSignalWaitObject {
  SignalObj(Log& log, std::string name, int refires = 0) : log(log), name(std::move(name)), refires(refires) {}
  bool getHandle(platform::Event*& h) override {
    h = &event;
    return true;
  }
  bool onSignaled() override {
    log.push_back(name);
    // With refires at 2 the count reads 2, 1, 0 over three calls, so the event is set again twice
    // and the name is logged three times.
    if (refires-- > 0) event.set();  // signalled again: must be served again in the same pass
    return true;
  }
  Log& log;
  std::string name;
  int refires;
  platform::Event event{false};
};

class MainLoopTest : public testsupport::HeadlessTest {};

TEST_F(MainLoopTest, EveryTimeWaitObjectIsProcessedEvenAfterOneAsksToEnd) {
  Log log;
  MainLoop loop;
  TimeObj a(log, "a", 0, false), b(log, "b", 0), c(log, "c", 0);
  loop.addTimeWaitObject(&a);
  loop.addTimeWaitObject(&b);
  loop.addTimeWaitObject(&a);  // a second registration keeps one entry
  loop.addTimeWaitObject(&c);
  loop.run();
  EXPECT_EQ(log, (Log{"a", "b", "c"}));
  EXPECT_TRUE(loop.isQuit());
}

TEST_F(MainLoopTest, SmallestTimeoutDecidesHowLongTheWaitLasts) {
  Log log;
  MainLoop loop;
  TimeObj idle(log, "idle", kNoTimeout), soon(log, "soon", 250, false);
  loop.addTimeWaitObject(&idle);
  loop.addTimeWaitObject(&soon);
  const auto before = platform::headless::nowMs();
  loop.run();
  // The idle object sets no limit, so the 250 of the other one decides. The exact comparison
  // relies on reading the headless clock rather than real time.
  EXPECT_EQ(platform::headless::nowMs() - before, 250u);
}

TEST_F(MainLoopTest, SignalledHandlesAreServedBeforeInputAndRepolledUntilQuiet) {
  Log log;
  MainLoop loop;
  SignalObj s1(log, "s1", 2), s2(log, "s2");
  TimeObj end(log, "end", 0, false);
  loop.addSignalWaitObject(&s1);
  loop.addSignalWaitObject(&s2);
  loop.addSignalWaitObject(&s1);
  loop.addTimeWaitObject(&end);
  EXPECT_EQ(loop.signalWaitObjects().size(), 2u);
  // s2 is signalled first, yet s1 is served first: registration order counts, not the order of
  // signalling. s1 is served until it stays quiet, and only then s2.
  s2.event.set();
  s1.event.set();
  platform::postMessage(0, platform::WM_USER, 0, 0);  // input is waiting too
  loop.run();
  EXPECT_EQ(log, (Log{"s1", "s1", "s1", "s2", "end"}));
}

TEST_F(MainLoopTest, RemovingSignalObjectsKeepsOrderAndIgnoresAbsentOnes) {
  Log log;
  MainLoop loop;
  SignalObj a(log, "a"), b(log, "b"), c(log, "c");
  loop.addSignalWaitObject(&a);
  loop.addSignalWaitObject(&b);
  loop.addSignalWaitObject(&c);
  loop.removeSignalWaitObject(nullptr);
  loop.removeSignalWaitObject(&b);
  loop.removeSignalWaitObject(&b);
  ASSERT_EQ(loop.signalWaitObjects().size(), 2u);
  EXPECT_EQ(loop.signalWaitObjects()[0], &a);
  EXPECT_EQ(loop.signalWaitObjects()[1], &c);
}

TEST_F(MainLoopTest, MessagePumpTakesQuitOnlyAfterOtherMessagesWithItsCode) {
  struct Target : platform::WindowTarget {
    platform::LRESULT windowProc(platform::HWND, std::uint32_t m, platform::WPARAM, platform::LPARAM) override {
      seen.push_back(m);
      return 0;
    }
    std::vector<std::uint32_t> seen;
  } target;
  platform::HWND h = platform::registerWindowTarget(&target);
  // Posted first but taken last: a single process call dispatches both window messages, then takes
  // the quit, keeps its 7 and returns false.
  platform::postQuitMessage(7);
  platform::postMessage(h, platform::WM_USER + 1, 0, 0);
  platform::postMessage(h, platform::WM_USER + 2, 0, 0);
  MainLoopMsgPumpWin32 pump;
  EXPECT_FALSE(pump.process());
  EXPECT_EQ(pump.exitCode(), 7);
  EXPECT_EQ(target.seen, (std::vector<std::uint32_t>{platform::WM_USER + 1, platform::WM_USER + 2}));
  EXPECT_TRUE(pump.process());  // empty queue: nothing more
  // The target is a local, so it is unregistered before it goes out of scope.
  platform::unregisterWindowTarget(h);
}

TEST_F(MainLoopTest, TimerTasksFireFromTheLoopAndExceptionsDoNotEndIt) {
  struct Thrower : TimerTask {
    void run() override {
      // The failed first run must not cancel the fixed-rate schedule: the second run posts the
      // quit that ends the loop, so without it the test would hang.
      if (++runs == 1) throw std::runtime_error("first run fails");
      platform::postQuitMessage(3);
    }
    int runs = 0;
  } task;
  std::vector<std::string> reported;
  setUnhandledExceptionReporter([&](const std::string& w) { reported.push_back(w); });
  MainLoop loop;
  MainLoopMsgPumpWin32 pump;
  loop.addTimeWaitObject(&pump);
  loop.addTimeWaitObject(&GlobalTimerTaskManager::getInstance());
  loop.addTimeWaitObject(&MessagePump::getInstance());
  task.scheduleFixedRate(100, 100);
  // The guarded run gives the exception's text to the reporter and goes on with the loop, hence
  // two runs but one report.
  runMainLoopGuarded(loop);
  // The reporter refers to a local vector, so it has to be removed before the test returns.
  setUnhandledExceptionReporter(nullptr);
  EXPECT_EQ(task.runs, 2);
  EXPECT_EQ(pump.exitCode(), 3);
  EXPECT_EQ(reported, (std::vector<std::string>{"first run fails"}));
}

}  // namespace
}  // namespace vell::core
