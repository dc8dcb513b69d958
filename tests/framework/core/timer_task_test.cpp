/*
 * Checks which timer tasks a manager pass fires, in what order and with which nominal times. The
 * tests schedule callback tasks, move virtual time forward and call process() by hand, then
 * compare run counts, due times and what is left in the list. The manager is one global instance
 * shared by the tests. The last test leaves the tasks aside and checks the clock itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/timer_task.h"
#include "framework/platform/headless/headless.h"
#include "tests/support/headless_test.h"

namespace vell::core {
namespace {

// Nanoseconds in a millisecond: due() and the timer times are in nanoseconds, while scheduleOnce()
// and advance() take milliseconds.
constexpr std::uint64_t kMs = 1'000'000;

class FnTask : public TimerTask {
 public:
  explicit FnTask(std::function<void(FnTask&)> fn = {}) : fn_(std::move(fn)) {}
  void run() override {
    timerTimes.push_back(getTimerTime());
    ++runs;
    // The callback comes last because it may delete this task, so no member may be touched after
    // it.
    if (fn_) fn_(*this);
  }
  std::vector<std::uint64_t> timerTimes;
  int runs = 0;

 private:
  std::function<void(FnTask&)> fn_;
};

class TimerTaskTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    setClockMs(50'000);
  }
  GlobalTimerTaskManager& mgr() { return GlobalTimerTaskManager::getInstance(); }
  void advance(std::uint64_t ms) { platform::headless::advanceMs(ms); }
};

TEST_F(TimerTaskTest, FixedRateCatchesUpEveryMissedPeriodWithNominalTimes) {
  FnTask task;
  task.scheduleFixedRate(10, 10);
  const std::uint64_t t = task.due();
  // The clock ends 95 ms past the first due time t, so the runs at t, t + 10 and so on up to t +
  // 90 ms are owed: ten of them, with the next at t + 100 ms.
  advance(10 + 95);
  mgr().process();
  ASSERT_EQ(task.runs, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(task.timerTimes[i], t + i * 10 * kMs);
  EXPECT_EQ(task.due(), t + 100 * kMs);
  EXPECT_EQ(TimerTask::getTimerTime(), getClockNs());
}

TEST_F(TimerTaskTest, FarBehindFixedRateRunsOnceAndRestartsFromThePass) {
  FnTask task;
  task.scheduleFixedRate(0, 0);  // stored as 1 ns
  EXPECT_EQ(task.interval(), 1u);
  advance(1000);  // 10^9 periods behind
  mgr().process();
  // The bound keeps a task with a tiny period from running a billion times in one pass; the next
  // due time then counts from the clock, not from the old schedule.
  EXPECT_LE(task.runs, static_cast<int>(GlobalTimerTaskManager::kMaxCatchUpPeriods));
  EXPECT_EQ(task.due(), getClockNs() + 1);
}

TEST_F(TimerTaskTest, EqualDueTimesFireInSchedulingOrder) {
  std::vector<int> order;
  FnTask a([&](FnTask&) { order.push_back(1); });
  FnTask b([&](FnTask&) { order.push_back(2); });
  FnTask c([&](FnTask&) { order.push_back(3); });
  c.scheduleOnce(5);
  a.scheduleOnce(5);
  b.scheduleOnce(5);
  advance(5);
  mgr().process();
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
}

TEST_F(TimerTaskTest, TasksFireByDueTimeWhateverTheSchedulingOrder) {
  std::vector<int> order;
  FnTask a([&](FnTask&) { order.push_back(1); });
  FnTask b([&](FnTask&) { order.push_back(2); });
  FnTask c([&](FnTask&) { order.push_back(3); });
  FnTask d([&](FnTask&) { order.push_back(4); });
  FnTask e([&](FnTask&) { order.push_back(5); });
  c.scheduleOnce(30);
  a.scheduleOnce(10);
  e.scheduleOnce(40);
  b.scheduleOnce(20);
  d.scheduleOnce(10);  // ties with a, after it
  advance(40);
  mgr().process();
  EXPECT_EQ(order, (std::vector<int>{1, 4, 2, 3, 5}));
}

TEST_F(TimerTaskTest, ReschedulingReplacesThePendingSchedule) {
  FnTask task;
  task.scheduleOnce(100);
  task.scheduleOnce(10);
  task.scheduleFixedDelay(20, 0);
  EXPECT_EQ(mgr().list().first(), &task);
  // The dropped 10 ms schedule would also be due by now, so a single run shows that it was
  // replaced and not added to.
  advance(20);
  mgr().process();
  EXPECT_EQ(task.runs, 1);
  task.cancel();
  EXPECT_TRUE(mgr().list().empty());
}

TEST_F(TimerTaskTest, TaskDestroyingItselfLeavesThePassIntact) {
  FnTask after;
  auto* self = new FnTask([](FnTask& t) { delete &t; });
  self->scheduleOnce(1);
  after.scheduleOnce(1);
  advance(1);
  mgr().process();
  EXPECT_EQ(after.runs, 1);
  EXPECT_TRUE(mgr().list().empty());
}

TEST_F(TimerTaskTest, FixedDelayWithZeroIntervalFiresOncePerPass) {
  FnTask task;
  task.scheduleFixedDelay(0, 0);
  for (int pass = 1; pass <= 3; ++pass) {
    // The clock stands still, so the task is due again at once, yet its next run waits for the
    // next pass.
    mgr().process();
    EXPECT_EQ(task.runs, pass);
  }
}

TEST_F(TimerTaskTest, ZeroDelayOnceInsideCallbackFiresInSamePassUntilTheClockMoves) {
  FnTask inner;
  FnTask outer([&](FnTask&) { inner.scheduleOnce(0); });
  outer.scheduleOnce(0);
  mgr().process();
  EXPECT_EQ(inner.runs, 1);

  FnTask late;
  FnTask mover([&](FnTask&) {
    // The clock moves during the pass, so late becomes due 1 ms after the time the pass works to
    // and is left for the next one.
    platform::headless::advanceMs(1);
    late.scheduleOnce(0);
  });
  mover.scheduleOnce(0);
  mgr().process();
  EXPECT_EQ(late.runs, 0);
  mgr().process();
  EXPECT_EQ(late.runs, 1);
}

TEST_F(TimerTaskTest, TimeoutAnswers) {
  EXPECT_EQ(mgr().getTimeout(getClockNs()), kNoTimeout);
  FnTask task;
  task.scheduleOnceNs(1);
  const std::uint64_t now = getClockNs();
  // One nanosecond is rounded up to a whole millisecond; rounding down would give 0 and a wait
  // that ends before the task is due.
  EXPECT_EQ(mgr().getTimeout(now), 1u);
  EXPECT_EQ(mgr().getTimeout(now + 1), 0u);
  EXPECT_EQ(mgr().getTimeout(now + 5 * kMs), 0u);
  task.scheduleOnce(2500);
  EXPECT_EQ(mgr().getTimeout(getClockNs()), 2500u);
}

TEST_F(TimerTaskTest, ThrowingTaskStillFinishesThePass) {
  FnTask parked;
  parked.scheduleFixedDelay(0, 0);
  FnTask thrower([](FnTask&) { throw std::runtime_error("boom"); });
  thrower.scheduleOnce(0);
  EXPECT_THROW(mgr().process(), std::runtime_error);
  EXPECT_EQ(parked.runs, 1);
  // The parked task went back into the main list and fires in the next pass.
  EXPECT_EQ(mgr().list().first(), &parked);
  mgr().process();
  EXPECT_EQ(parked.runs, 2);
}

TEST_F(TimerTaskTest, SkippedPassWhenClockIsBehindTimerTime) {
  FnTask task;
  task.scheduleFixedRateFromTimerTime(0, 10 * kMs);
  mgr().process();
  EXPECT_EQ(task.runs, 1);
  mgr().list().timerTime += 50 * kMs;  // as if the timer time were ahead of the clock
  // The task is next due 10 ms on, which the pushed timer time has passed but the clock has not.
  mgr().process();
  EXPECT_EQ(task.runs, 1);
}

TEST(ClockTest, WrapOfTheMillisecondCountIsCarried) {
  platform::headless::setTimeMs(0xFFFFFFF0ull);
  testing::resetClock();
  const std::uint64_t before = getClockNs();
  // From 0xFFFFFFF0 to the wrap is 0x10 ms and 0x10 more follow, which makes 0x20, or 32 ms.
  platform::headless::setTimeMs(0x1'0000'0010ull);  // the 32-bit count wrapped to 0x10
  const std::uint64_t after = getClockNs();
  EXPECT_EQ(after - before, 0x20ull * kMs);
  platform::headless::setTimeMs(50'000);
  testing::resetClock();
}

}  // namespace
}  // namespace vell::core
