// The timed wait 0x3C in played scenarios on the virtual clock: its length, fast-forward and the
// skip commands, pausing with the time left kept, and a save taken half-way.
#include "engine/events/timed_wait.h"

#include <gtest/gtest.h>

#include "framework/platform/headless/headless.h"
#include "tests/engine/events/event_scene.h"

namespace eventstest {
namespace {

class TimedWaitTest : public vell::testsupport::HeadlessTest {
 protected:
  // v0 = 1 after the wait, then the end.
  void build(const Command& wait) {
    StreamBuilder s;
    s.command(wait).command(setVar(0, 1)).command(0x01);
    run = std::make_unique<ScenarioRunner>(vell::testsupport::interpScenario(s, eventPlan()).bytes(),
                                           u"/tmp/h5-scenario/game.sec5", [this](ScenarioRunner& r) {
                                             waits = std::make_unique<kiv::WaitCmdExecutor>(&r.execSpeed);
                                             r.decoder->addExecutor(waits.get());
                                           });
    ASSERT_TRUE(run->ok());
  }
  // Virtual ms from the start to the end of the scenario.
  std::uint64_t playedMs() {
    const std::uint64_t start = vell::platform::headless::nowMs();
    run->start();
    EXPECT_TRUE(run->runUntilStopped());
    return vell::platform::headless::nowMs() - start;
  }
  static Command wait(std::int32_t ms) { return Command(0x3C).option(0, value::integer(ms)); }

  std::unique_ptr<kiv::WaitCmdExecutor> waits;
  std::unique_ptr<ScenarioRunner> run;
};

TEST_F(TimedWaitTest, LengthAndFastForward) {
  const struct Case {
    const char* what;
    Command command;
    bool fastForward;
    std::uint64_t ms;
  } cases[] = {
      {"plain", wait(500), false, 500},
      {"negative", wait(-5), false, 0},
      {"fast-forward cuts it", wait(500), true, 0},
      {"not cut by fast-forward", wait(500).option(1, value::boolean(true)), true, 500},
      {"not skippable", wait(500).option(2, value::boolean(false)), true, 500},
  };
  for (const Case& c : cases) {
    build(c.command);
    if (c.fastForward) run->execSpeed.mode = kiv::ExecSpeed::kOn;
    EXPECT_EQ(playedMs(), c.ms) << c.what;
    EXPECT_EQ(run->intVar(0), 1) << c.what;
  }
}

TEST_F(TimedWaitTest, TheSkipCommandsEndOnlyASkippableWait) {
  for (const bool skippable : {true, false}) {
    build(wait(1000).option(2, value::boolean(skippable)));
    run->start();
    ASSERT_TRUE(run->runUntilExecuting(0x3C));
    run->runForMs(100);
    run->decoder->skipFeed();
    run->runForMs(10);
    EXPECT_EQ(run->intVar(0), skippable ? 1 : 0) << skippable;
  }
}

// Pausing 300 ms into 1000 ms leaves 700 ms, however long the pause lasts.
TEST_F(TimedWaitTest, APauseKeepsTheTimeLeft) {
  build(wait(1000));
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(0x3C));
  run->runForMs(300);
  run->pauseState->pause();
  run->deliverMessages();
  EXPECT_EQ(waits->waitState(), kiv::WaitCmdExecutor::kPaused);
  EXPECT_EQ(waits->remainingNs(), 700'000'000);
  run->runForMs(5000);
  EXPECT_EQ(run->intVar(0), 0);
  run->pauseState->resume();
  run->deliverMessages();
  run->runForMs(690);
  EXPECT_EQ(run->intVar(0), 0);
  run->runForMs(20);
  EXPECT_EQ(run->intVar(0), 1);
}

// A game saved 300 ms into 1000 ms loads into a wait of the remaining 700 ms.
TEST_F(TimedWaitTest, ASaveHalfWayResumesTheRest) {
  build(wait(1000));
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(0x3C));
  run->runForMs(300);
  vell::testsupport::ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  run->runForMs(400);
  EXPECT_EQ(run->intVar(0), 0);

  ASSERT_TRUE(run->load(saved));
  EXPECT_EQ(run->intVar(0), 0);
  const std::uint64_t start = vell::platform::headless::nowMs();
  EXPECT_TRUE(run->runUntilStopped());
  EXPECT_EQ(vell::platform::headless::nowMs() - start, 700u);
  EXPECT_EQ(run->intVar(0), 1);
}

}  // namespace
}  // namespace eventstest
