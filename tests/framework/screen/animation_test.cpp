/*
 * Steps animation tasks through virtual time and checks what they write to a target that records
 * it. Tests of the manager add parameters under an id and start the task; most then let runFor()
 * move the clock, so that ticks write and commit values and finished events reach listeners. The
 * curve tests leave the manager out and ask a task's curve directly, while the late-tick test
 * calls tick() with times of its own. A target must outlive the manager whose tasks point at it,
 * which is why targets are declared first.
 */
#include "framework/screen/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/headless/headless.h"
#include "tests/support/headless_test.h"

namespace vell::animation {
namespace {

// Task times are in nanoseconds, the unit now() reads from the clock; kMs is one millisecond.
constexpr std::int64_t kMs = 1'000'000;
// One sixtieth of a second in nanoseconds, rounded up.
constexpr std::int64_t kFrame = 16'666'667;

struct Target : AnimationTargetElement {
  // Eight properties starting at zero. The accessors index without a check, so a property number
  // must be 0 to 7.
  std::vector<double> values = std::vector<double>(8, 0.0);
  // Each write in order, kept apart from commits so that tests can tell a skipped write from a
  // skipped commit.
  std::vector<std::pair<std::int32_t, double>> sets;
  int commits = 0;
  std::vector<double> committed;  // property 0 at each commit
  double getValue(std::int32_t i) override { return values[static_cast<std::size_t>(i)]; }
  void setValue(std::int32_t i, double v) override {
    sets.emplace_back(i, v);
    values[static_cast<std::size_t>(i)] = v;
  }
  void applyValues() override {
    ++commits;
    committed.push_back(values[0]);
  }
};

struct Listener : AnimationListener {
  std::vector<AnimationEvent> events;
  void onAnimationEvent(const AnimationEvent& e) override { events.push_back(e); }
};

class AnimationTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    setClockMs(1000);
  }
  // Runs the main loop's timer and message work for `ms` milliseconds of virtual time.
  static void runFor(std::int64_t ms) {
    // Time moves in single milliseconds because one big jump would make ticks late, and a tick a
    // whole frame late writes nothing. Timers run before messages, so whatever a timer posts is
    // there for the pump in the same step.
    for (std::int64_t i = 0; i < ms; ++i) {
      platform::headless::advanceMs(1);
      core::GlobalTimerTaskManager::getInstance().process();
      core::MessagePump::getInstance().process();
    }
  }
  static std::int64_t now() { return static_cast<std::int64_t>(core::getClockNs()); }

  AnimationParams linear(Target& t, std::int64_t durationMs, std::vector<double> values) {
    AnimationParams p;
    p.target = &t;
    p.kind = 1;
    p.duration = durationMs * kMs;
    p.keyValues = std::move(values);
    // Comes last because the times depend on the kind, the duration and the number of values. A
    // caller that changes one of these afterwards has to clear the times and spread them again.
    p.spreadKeyTimes();
    return p;
  }
};

TEST_F(AnimationTest, SpreadKeyTimes) {
  AnimationParams p;
  p.duration = 1000;
  p.keyValues = {1, 2, 3};
  p.kind = 0;
  p.spreadKeyTimes();
  // Kind 0 gives each value an equal share of the duration: 1000 * 1 / 3 = 333 and 1000 * 2 / 3 =
  // 666, both rounded down.
  EXPECT_EQ(p.keyTimes, (std::vector<std::int64_t>{0, 333, 666}));
  p.kind = 1;
  // Without clearing, the three old times would stay, since a list as long as the values is left
  // alone.
  p.keyTimes.clear();
  p.spreadKeyTimes();
  // Kind 1 puts the last value at the very end, so three values make two intervals of 500.
  EXPECT_EQ(p.keyTimes, (std::vector<std::int64_t>{0, 500, 1000}));
  p.keyValues = {7};
  p.keyTimes.clear();
  p.spreadKeyTimes();
  // A single key sits at the end, which leaves the whole duration for the move towards it.
  EXPECT_EQ(p.keyTimes, (std::vector<std::int64_t>{1000}));
  p.spreadKeyTimes();  // already as many times as values
  EXPECT_EQ(p.keyTimes, (std::vector<std::int64_t>{1000}));
}

TEST_F(AnimationTest, OneKeyMovesFromTheCurrentValueAtSixtyHertz) {
  for (const std::int32_t kind : {1, 2}) {
    Target t;
    t.values[0] = 20;
    AnimationManager m;
    AnimationParams p = linear(t, 100, {120});
    p.kind = kind;
    // Both control points lie on the diagonal, so the spline's progress equals the elapsed share
    // of time.
    p.splinePoints = {{0.25, 0.25, 0.75, 0.75}};
    m.add(1, p);
    // The timer runs as soon as the manager holds a task, even before the start, and stops once
    // the last one is removed.
    EXPECT_TRUE(m.isTimerRunning());
    m.startTaskNow(1);
    runFor(200);
    // 100 ms holds six frames of 16.7 ms; asking for five leaves room for where the first tick
    // falls.
    ASSERT_GE(t.committed.size(), 5u) << kind;
    for (std::size_t i = 1; i < t.committed.size(); ++i) EXPECT_GE(t.committed[i], t.committed[i - 1]);
    EXPECT_GT(t.committed.front(), 20.0);
    EXPECT_DOUBLE_EQ(t.values[0], 120.0);
    EXPECT_EQ(m.getTask(1)->state(), AnimationTask::kStopped);
    EXPECT_EQ(m.getTask(1)->runCount(), 1);
    EXPECT_TRUE(m.isTimerRunning());  // finished tasks stay until removed
    m.remove(1);
    EXPECT_FALSE(m.isTimerRunning());
  }
}

TEST_F(AnimationTest, CurveValuesAtTheirKeys) {
  AnimationParams p;
  p.keyValues = {10, 20, 40};
  p.keyTimes = {100, 200, 400};
  p.kind = 1;
  AnimationTask lin(p);
  EXPECT_EQ(lin.curve().valueAt(0), 10);    // before the first key
  // Halfway from 100 to 200 gives 10 + 0.5 * 10 = 15; 300 is halfway from 200 to 400 and gives 30.
  EXPECT_EQ(lin.curve().valueAt(150), 15);
  EXPECT_EQ(lin.curve().valueAt(300), 30);
  EXPECT_EQ(lin.curve().valueAt(120), 12);  // moving back locates again
  EXPECT_EQ(lin.curve().valueAt(400), 40);
  EXPECT_EQ(lin.curve().valueAt(900), 40);
  p.kind = 0;
  AnimationTask disc(p);
  EXPECT_EQ(disc.curve().valueAt(99), 10);
  // A discrete curve keeps the last key reached and switches exactly at the next key's time, 200
  // here.
  EXPECT_EQ(disc.curve().valueAt(199), 10);
  EXPECT_EQ(disc.curve().valueAt(200), 20);
  EXPECT_EQ(disc.curve().valueAt(399), 20);
  EXPECT_EQ(disc.curve().valueAt(400), 40);
  p.kind = 2;
  p.splinePoints = {{0.42, 0.0, 0.58, 1.0}};  // only the first interval has control points
  AnimationTask spl(p);
  EXPECT_NEAR(spl.curve().valueAt(150), 15.0, 1e-6);  // symmetric easing: the midpoint
  EXPECT_LT(spl.curve().valueAt(110), 11.0);          // slow start
  EXPECT_EQ(spl.curve().valueAt(250), 40);            // no record: the last key value
}

TEST_F(AnimationTest, SplineWithLinearControlPointsStaysFinite) {
  AnimationParams p;
  p.kind = 2;
  p.keyValues = {0, 300};
  p.keyTimes = {0, 3000};
  // With control points at the thirds, the cubic and quadratic terms of x(s) vanish and x(s) = s
  // remains. Dividing by a leading coefficient would then give infinity or NaN.
  p.splinePoints = {{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3}};
  AnimationTask t(p);
  for (std::int64_t at : {0, 1, 750, 1500, 2999}) {
    const double v = t.curve().valueAt(at);
    ASSERT_TRUE(std::isfinite(v)) << at;
    EXPECT_NEAR(v, at / 10.0, 1e-6) << at;
  }
  // Here x(s) = s * s, so solving for s takes the quadratic path.
  p.splinePoints = {{0.0, 0.0, 1.0 / 3, 1.0}};  // cubic term gone, quadratic left
  AnimationTask q(p);
  double last = -1;
  for (std::int64_t at = 0; at < 3000; at += 100) {
    const double v = q.curve().valueAt(at);
    ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(v, last);
    last = v;
  }
}

TEST_F(AnimationTest, DiscreteValuesHoldForEqualSteps) {
  Target t;
  AnimationManager m;
  AnimationParams p = linear(t, 300, {1, 2, 3});
  p.kind = 0;
  // linear() has already spread the times for kind 1 as 0, 150 and 300; kind 0 needs 0, 100 and
  // 200.
  p.keyTimes.clear();
  p.spreadKeyTimes();
  m.add(1, p);
  m.startTaskNow(1);
  const std::int64_t start = now();
  std::vector<std::pair<std::int64_t, double>> seen;
  for (int i = 0; i < 400; ++i) {
    const std::size_t before = t.sets.size();
    runFor(1);
    if (t.sets.size() != before) seen.emplace_back(now() - start, t.sets.back().second);
  }
  // Three writes in 400 ms: a value that is merely held is not written again.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].second, 1);
  EXPECT_EQ(seen[1].second, 2);
  EXPECT_GE(seen[1].first, 100 * kMs);
  // A change waits for the next tick, so it may show up to one frame after its key time.
  EXPECT_LT(seen[1].first, 100 * kMs + kFrame);
  EXPECT_EQ(seen[2].second, 3);
  EXPECT_GE(seen[2].first, 200 * kMs);
}

TEST_F(AnimationTest, EndModeReturnsToTheBaseValue) {
  // With 0 the keys are added to the base, so the run goes from 50 to 60. Adding the base to
  // itself at the end would give 100.
  for (const std::int32_t absolute : {1, 0}) {
    Target t;
    t.values[0] = 50;
    AnimationManager m;
    AnimationParams p = linear(t, 50, {0, 10});
    p.absolute = absolute;
    p.endMode = 1;
    m.add(1, p);
    m.startTaskNow(1);
    runFor(100);
    EXPECT_EQ(t.values[0], 50) << absolute;  // also for relative values: not twice the base
  }
}

TEST_F(AnimationTest, RelativeValuesAddToTheBase) {
  Target t;
  t.values[0] = 50;
  AnimationManager m;
  AnimationParams p = linear(t, 50, {});
  // Supplies the value that linear() was not given, so the times are spread after it.
  p.setBy(10);
  p.spreadKeyTimes();
  m.add(1, p);
  m.startTaskNow(1);
  runFor(100);
  EXPECT_EQ(t.values[0], 60);
}

TEST_F(AnimationTest, FollowersStartAtThePredecessorsEnd) {
  for (const bool followerFirst : {false, true}) {
    Target a, b;
    AnimationManager m;
    const std::int32_t idA = followerFirst ? 5 : 1;
    const std::int32_t idB = followerFirst ? 1 : 5;
    m.add(idA, linear(a, 40, {0, 1}));
    AnimationParams pb = linear(b, 40, {0, 1});
    pb.delay = 0;
    m.add(idB, pb);
    m.getTask(idA)->addFollower(m.getTask(idB));
    EXPECT_EQ(m.getTask(idA)->addFollower(m.getTask(idB)), 0);  // listed once
    m.startTaskNow(idA);
    const std::int64_t start = m.getTask(idA)->startTime();
    while (m.getTask(idA)->state() != AnimationTask::kStopped) runFor(1);
    const auto follower = m.getTask(idB);
    // The follower starts at the predecessor's exact end, not at the later tick that noticed it,
    // so tick delays do not add up along a chain.
    EXPECT_EQ(follower->startTime(), start + 40 * kMs);
    // A higher id begins in the very tick its predecessor ends; a lower id one tick later.
    EXPECT_EQ(follower->state(), followerFirst ? AnimationTask::kWaiting : AnimationTask::kRunning);
    AnimationTaskState st;
    auto pos = m.getTaskState(m.tasks().find(idA), st);
    EXPECT_EQ(st.followerIds, std::vector<std::int32_t>{idB});
    (void)pos;
    m.unlinkFollower(idA, idB);
    EXPECT_EQ(m.getTask(idA)->followerCount(), 0u);
  }
}

TEST_F(AnimationTest, FinishedEventsArePostedToListeners) {
  Target t;
  Listener l;
  AnimationManager m;
  m.addListener(&l);
  // Adding the same listener again has no effect; otherwise the run below would deliver two
  // events.
  m.addListener(&l);
  m.add(3, linear(t, 30, {0, 1}));
  m.startTaskNow(3);
  runFor(60);
  ASSERT_EQ(l.events.size(), 1u);
  EXPECT_EQ(l.events[0].id, 3);
  EXPECT_EQ(l.events[0].runCount, 1);
  EXPECT_EQ(l.events[0].source, &m);
  // An explicit stop posts nothing.
  m.startTaskNow(3);
  runFor(5);
  m.stopTask(now(), 3, true, true);
  runFor(60);
  EXPECT_EQ(l.events.size(), 1u);
  // The run cut short by the stop counts as well.
  EXPECT_EQ(m.getTask(3)->runCount(), 2);
}

TEST_F(AnimationTest, AddingUnderAUsedIdReplacesSilently) {
  Target t;
  Listener l;
  AnimationManager m;
  m.addListener(&l);
  m.add(1, linear(t, 30, {0, 1}));
  m.startTaskNow(1);
  runFor(20);
  // Replaces a task in mid-run. The new one waits for its own start, and the old one posts no
  // event although its 30 ms pass below.
  m.add(1, linear(t, 30, {5, 6}));
  EXPECT_EQ(m.getTask(1)->state(), AnimationTask::kStopped);
  runFor(60);
  EXPECT_TRUE(l.events.empty());
}

TEST_F(AnimationTest, LateTicksAdvanceButCommitNothing) {
  Target t;
  AnimationManager m;
  AnimationParams p = linear(t, 1000, {0, 1000});
  m.add(1, p);
  m.startTask(1, true, false, 0, 0);
  // The first argument is the time to animate to, the second the current time. A lag of one full
  // frame already suppresses writes.
  m.tick(10 * kFrame, 10 * kFrame + kFrame);  // exactly one frame late
  EXPECT_EQ(m.getTask(1)->state(), AnimationTask::kRunning);  // it still began
  EXPECT_TRUE(t.sets.empty());
  EXPECT_EQ(t.commits, 0);
  m.tick(11 * kFrame, 11 * kFrame + kFrame - 1);  // just under a frame late
  ASSERT_EQ(t.commits, 1);
  // The value equals the elapsed milliseconds, about 183.33, taken at the first argument rather
  // than at the later current time.
  EXPECT_NEAR(t.values[0], 11 * kFrame / 1e6, 1e-6);
  // Ends and followers are still handled while catching up.
  m.tick(2000 * kMs, 2000 * kMs + 5 * kFrame);
  EXPECT_EQ(m.getTask(1)->state(), AnimationTask::kStopped);
}

TEST_F(AnimationTest, StopWithFinalValueOnAWaitingTask) {
  Target t;
  t.values[0] = 7;
  AnimationManager m;
  AnimationParams p = linear(t, 100, {3});
  p.delay = 500 * kMs;
  m.add(1, p);
  m.startTaskNow(1);
  // The task is still inside its 500 ms delay; the stop makes it begin and writes its final value
  // without a tick.
  m.stopTask(now(), 1, true, false);
  EXPECT_EQ(m.getTask(1)->baseValue(), 7);  // read when it began inside the stop
  EXPECT_EQ(t.values[0], 3);
  EXPECT_EQ(t.commits, 1);  // committed at once
}

TEST_F(AnimationTest, EqualValuesAreSetOnce) {
  Target t;
  AnimationManager m;
  m.add(1, linear(t, 200, {5, 5}));
  m.startTaskNow(1);
  runFor(300);
  // About twelve ticks fall into the 200 ms, but only the change from 0 to 5 is written.
  EXPECT_EQ(t.sets.size(), 1u);
}

TEST_F(AnimationTest, StartWithBaseRestoresARunningTask) {
  Target t;
  t.values[0] = 99;
  AnimationManager m;
  m.add(1, linear(t, 100, {10}));
  // The last argument is the base value, used in place of reading the target, and the task is
  // running before any tick.
  m.startTask(1, false, true, now(), 0);
  EXPECT_EQ(m.getTask(1)->state(), AnimationTask::kRunning);
  runFor(200);
  EXPECT_EQ(t.values[0], 10);
  EXPECT_EQ(t.committed.front() < 10, true);  // ran from the given base 0, not from 99
}

TEST_F(AnimationTest, TaskWithoutTargetRunsItsTimeAndStartsFollowers) {
  Target b;
  Listener l;
  AnimationManager m;
  m.addListener(&l);
  AnimationParams none;
  none.duration = 30 * kMs;
  none.keyValues = {1};
  none.spreadKeyTimes();
  m.add(1, none);
  m.add(2, linear(b, 30, {0, 8}));
  m.getTask(1)->addFollower(m.getTask(2));
  m.startTaskNow(1);
  // Leaves room for two runs of 30 ms one after the other and for the ticks that notice their
  // ends.
  runFor(120);
  ASSERT_EQ(l.events.size(), 2u);
  EXPECT_EQ(b.values[0], 8);
  m.stopTask(now(), 1, true, true);  // stopped: nothing to do
}

}  // namespace
}  // namespace vell::animation
