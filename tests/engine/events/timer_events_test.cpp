// Script timers and their events: when timers fire on the virtual clock, how the game's pause
// halts them, the saved block "TIMM"; how undeliverable firings fold into the count of one
// event, which handlers go with their timer, and the saved block "TEvS".
#include "engine/events/timer_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/events/timer_functional_handler.h"
#include "framework/platform/headless/headless.h"
#include "tests/engine/events/event_scene.h"
#include "tests/support/context_blocks.h"

namespace eventstest {
namespace {

using kiv::EventManager;
using kiv::Timer;
namespace headless = vell::platform::headless;

// The times of the firings, in ms since the log was made, with their lateness.
struct FiringLog final : Timer::Listener {
  void onTimer(std::int32_t, std::int64_t latenessNs) override {
    at.push_back(static_cast<std::int64_t>(headless::nowMs()) - startMs);
    lateness.push_back(latenessNs);
  }
  std::int64_t startMs = static_cast<std::int64_t>(headless::nowMs());
  std::vector<std::int64_t> at, lateness;
};

// Timer 7 of the delay and interval (fixed rate or not) with a handler "onTimer" that appends
// argument 1 (the count) to v10, v11, ... (v9 counts). `before` runs between the start of the
// timer and the wait; the handler runs `inHandler` before it logs.
StreamBuilder timerWaiter(std::int32_t delay, std::int32_t interval, bool fixedRate,
                          const std::function<void(StreamBuilder&)>& before = {},
                          const std::function<void(StreamBuilder&)>& inHandler = {}) {
  StreamBuilder s;
  s.command(bindArguments())
      .command(Command(0x1D1)
                   .option(0, value::integer(7))
                   .option(1, value::integer(delay))
                   .option(2, value::integer(interval))
                   .option(3, value::integer(fixedRate ? 1 : 0)))
      .command(Command(0x1D0)
                   .option(0, value::integer(1))
                   .option(1, value::address("onTimer"))
                   .option(3, value::integer(7)))
      .command(Command(0x1D3).option(0, value::integer(7)));
  if (before) before(s);
  s.command(0x1B0).end();
  s.label("onTimer");
  if (inHandler) inHandler(s);
  s.command(logArgument(1));
  return s.command(addVar(9, 1)).command(cmd::ret());
}

Command waitMs(std::int32_t ms) { return Command(0x3C).option(0, value::integer(ms)); }

class Timers : public EventScene {
 protected:
  // The counts the handler logged.
  std::vector<std::int32_t> logged() const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < v(9); ++i) out.push_back(v(10 + static_cast<std::uint32_t>(i)));
    return out;
  }
};

TEST_F(Timers, FireAtTheirDelayAndInterval) {
  struct Case {
    const char* name;
    std::int32_t delay, interval;
    bool fixedRate;
    std::vector<std::int64_t> at;
    bool runningAfter;
    std::int64_t startAgainAtMs = -1;  // a second start while it runs
  };
  const Case cases[] = {
      {"fixed rate 100/500", 100, 500, true, {100, 600, 1100}, true},
      {"fixed delay, delay 0: one interval first", 0, 300, false, {300, 600, 900}, true},
      {"one-shot", 250, 0, false, {250}, false},
      {"a negative interval is one-shot", 250, -5, true, {250}, false},
      {"a start while running does not restart", 0, 400, true, {400, 800}, true, 300},
  };
  ASSERT_TRUE(open(StreamBuilder().end(), eventPlan()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world->timers->createTimer(7, c.delay, c.interval, c.fixedRate);
    const std::shared_ptr<Timer> timer = world->timers->findTimer(7);
    FiringLog log;
    timer->addListener(&log);
    timer->start();
    if (c.startAgainAtMs >= 0) {
      run->runForMs(static_cast<std::uint64_t>(c.startAgainAtMs));
      timer->start();
      run->runForMs(1150 - static_cast<std::uint64_t>(c.startAgainAtMs));
    } else {
      run->runForMs(1150);
    }
    EXPECT_EQ(log.at, c.at);
    EXPECT_EQ(timer->isRunning(), c.runningAfter);
    for (std::int64_t late : log.lateness) EXPECT_EQ(late, 0);
    timer->removeListener(&log);
    world->timers->deleteTimer(7);
  }
}

TEST_F(Timers, AOneShotTimerStartsAgainFromItsDelay) {
  ASSERT_TRUE(open(StreamBuilder().end(), eventPlan()));
  world->timers->createTimer(7, 200, 0, false);
  const std::shared_ptr<Timer> timer = world->timers->findTimer(7);
  FiringLog log;
  timer->addListener(&log);
  timer->start();
  run->runForMs(500);
  timer->start();
  run->runForMs(500);
  EXPECT_EQ(log.at, (std::vector<std::int64_t>{200, 700}));
  timer->removeListener(&log);
}

// The pause halts every running timer with what it had left; the time of the pause is added.
TEST_F(Timers, AGamePauseDelaysTheFiringByItsLength) {
  ASSERT_TRUE(open(StreamBuilder().end(), eventPlan()));
  world->timers->createTimer(7, 0, 1000, true);
  world->timers->createTimer(8, 800, 0, false);
  FiringLog log7, log8;
  world->timers->findTimer(7)->addListener(&log7);
  world->timers->findTimer(8)->addListener(&log8);
  world->timers->startAllTimers();
  run->runForMs(500);
  run->pauseState->pause();
  run->deliverMessages();
  EXPECT_EQ(world->timers->findTimer(7)->remainingNs(), 500'000'000);
  run->runForMs(2000);
  EXPECT_TRUE(log7.at.empty());
  EXPECT_TRUE(log8.at.empty());
  run->pauseState->resume();
  run->deliverMessages();
  run->runForMs(1600);
  EXPECT_EQ(log7.at, (std::vector<std::int64_t>{3000, 4000}));
  EXPECT_EQ(log8.at, (std::vector<std::int64_t>{2800}));
  world->timers->findTimer(7)->removeListener(&log7);
  world->timers->findTimer(8)->removeListener(&log8);
}

TEST_F(Timers, TheDispatcherGetsTheLatenessInWholeMillisecondsRoundedUp) {
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {0, 0}, {1, 1}, {999'999, 1}, {1'000'000, 1}, {1'000'001, 2}, {(std::int64_t{1} << 32) * 1'000'000 + 1, 1}};
  for (const auto& [ns, ms] : cases) EXPECT_EQ(kiv::timerLatenessMs(ns), ms) << ns;
}

// Running timers go on after a load with the time they had left, also one saved during the
// pause; stopped timers come back stopped.
TEST_F(Timers, SavedTimersGoOnWithTheTimeTheyHadLeft) {
  ASSERT_TRUE(open(StreamBuilder().end(), eventPlan()));
  kiv::TimerManager& timers = *world->timers;
  timers.createTimer(7, 0, 1000, true);
  timers.createTimer(8, 600, 0, false);
  timers.createTimer(9, 100, 100, false);
  timers.startTimer(7);
  timers.startTimer(8);
  run->runForMs(250);
  const kiv::ContextHolderList holders{world->timers.get()};
  ByteVector running, paused;
  ASSERT_TRUE(vell::testsupport::saveHolders(holders, running));
  run->pauseState->pause();
  run->deliverMessages();
  run->runForMs(5000);
  ASSERT_TRUE(vell::testsupport::saveHolders(holders, paused));
  EXPECT_EQ(paused, running) << "a paused timer saves what it had left";

  ASSERT_TRUE(vell::testsupport::restoreHolders(holders, paused));
  EXPECT_TRUE(timers.findTimer(7)->isPaused()) << "restored during the pause: halted";
  run->pauseState->resume();
  run->deliverMessages();
  FiringLog log7, log8;
  timers.findTimer(7)->addListener(&log7);
  timers.findTimer(8)->addListener(&log8);
  run->runForMs(1000);
  EXPECT_EQ(log7.at, (std::vector<std::int64_t>{750}));
  EXPECT_EQ(log8.at, (std::vector<std::int64_t>{350}));
  EXPECT_FALSE(timers.findTimer(9)->isRunning());
  EXPECT_EQ(timers.findTimer(9)->delayMs(), 100);
  EXPECT_EQ(timers.findTimer(9)->intervalMs(), 100);
  EXPECT_FALSE(timers.findTimer(9)->isFixedRate());
  timers.findTimer(7)->removeListener(&log7);
  timers.findTimer(8)->removeListener(&log8);

  ByteVector cut(running.begin(), running.end() - 3);
  EXPECT_FALSE(vell::testsupport::restoreHolders(holders, cut));
}

TEST_F(Timers, FiringsThatCannotBeDeliveredFoldIntoTheCountOfOneEvent) {
  struct Case {
    const char* name;
    StreamBuilder stream;
    std::uint64_t runMs;
    std::vector<std::int32_t> counts;
  };
  const Case cases[] = {
      // Ten firings before the wait listens: one event on entering it.
      {"not yet waiting", timerWaiter(0, 100, true, [](StreamBuilder& s) { s.command(waitMs(1050)); }), 50, {10}},
      // The three firings during each handler run of 330 ms come as one event after it.
      {"a slow handler", timerWaiter(0, 100, true, {}, [](StreamBuilder& s) { s.command(waitMs(330)); }), 1200,
       {1, 3, 3}},
      {"a one-shot timer", timerWaiter(100, 0, false), 1000, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(start(c.stream, eventPlan()));
    ASSERT_TRUE(untilWaiting());
    run->runForMs(c.runMs);
    std::vector<std::int32_t> got = logged();
    got.resize(std::min(got.size(), c.counts.size()));
    EXPECT_EQ(got, c.counts);
    EXPECT_LE(world->events.queueSize(), 1u);
  }
  EXPECT_FALSE(world->timers->findTimer(7)->isRunning()) << "the one-shot timer stopped";
}

TEST_F(Timers, AFixedRateTimerThreeIntervalsBehindSendsOneEventWithCountFour) {
  ASSERT_TRUE(start(timerWaiter(100, 100, true), eventPlan()));
  ASSERT_TRUE(untilWaiting());
  const std::int64_t left = world->timers->findTimer(7)->remainingNs();
  ASSERT_GT(left, 0);
  headless::advanceMs(static_cast<std::uint64_t>(left / 1'000'000) + 300);
  ASSERT_TRUE(run->pass());
  ASSERT_TRUE(untilWaiting());
  EXPECT_EQ(logged(), std::vector<std::int32_t>{4});
}

// A one-shot firing before the wait listens is lost with its event; the timer stops.
TEST_F(Timers, AOneShotFiringWhileIdleIsDiscarded) {
  StreamBuilder s = timerWaiter(100, 0, false, [](StreamBuilder& b) { b.command(waitMs(300)); });
  ASSERT_TRUE(start(s, eventPlan()));
  ASSERT_TRUE(untilWaiting());
  run->runForMs(1000);
  EXPECT_EQ(v(9), 0);
  EXPECT_FALSE(world->timers->findTimer(7)->isRunning());
}

// 0x1D2-0x1D4 over timers 1-4: one id (tag 0), a range (tags 1 and 2, the low end kept for
// later high ends) or all (tag 3).
TEST_F(Timers, TimerCommandsTakeAnIdARangeOrAll) {
  const auto command = [](std::uint16_t code, std::initializer_list<std::pair<std::uint8_t, std::int32_t>> options) {
    Command c(code);
    for (const auto& [tag, v] : options) c.option(tag, value::integer(v));
    return c;
  };
  struct Case {
    const char* name;
    std::vector<Command> commands;
    std::vector<std::int32_t> running, existing;
  };
  const Case cases[] = {
      {"start one", {command(0x1D3, {{0, 2}})}, {2}, {1, 2, 3, 4}},
      {"start a range", {command(0x1D3, {{1, 2}, {2, 3}})}, {2, 3}, {1, 2, 3, 4}},
      {"the low end stays", {command(0x1D3, {{1, 1}, {2, 1}, {2, 3}})}, {1, 2, 3}, {1, 2, 3, 4}},
      {"a high end alone", {command(0x1D3, {{2, 3}})}, {}, {1, 2, 3, 4}},
      {"start all, stop a range", {command(0x1D3, {{3, 1}}), command(0x1D4, {{1, 2}, {2, 3}})}, {1, 4}, {1, 2, 3, 4}},
      {"start all: false", {command(0x1D3, {{3, 0}})}, {}, {1, 2, 3, 4}},
      {"delete one and a range", {command(0x1D2, {{0, 4}, {1, 1}, {2, 2}})}, {}, {3}},
      {"delete all", {command(0x1D3, {{3, 1}}), command(0x1D2, {{3, 1}})}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder s;
    for (std::int32_t id = 1; id <= 4; ++id)
      s.command(Command(0x1D1).option(0, value::integer(id)).option(2, value::integer(100)));
    for (const Command& command : c.commands) s.command(command);
    ASSERT_TRUE(start(s.end(), eventPlan()));
    ASSERT_TRUE(run->runUntilStopped());
    std::vector<std::int32_t> running, existing;
    for (const auto& [id, timer] : world->timers->timers()) {
      existing.push_back(id);
      if (timer->isRunning()) running.push_back(id);
    }
    EXPECT_EQ(running, c.running);
    EXPECT_EQ(existing, c.existing);
  }
}

// Handlers go with their timer; two handlers on one timer share one listener of it.
TEST_F(Timers, HandlersGoWithTheirTimer) {
  ASSERT_TRUE(open(StreamBuilder().end(), eventPlan()));
  kiv::TimerManager& timers = *world->timers;
  EventManager& m = world->events;
  const auto add = [&](std::int32_t id, std::int32_t timer) {
    m.addHandler(id, world->timerEvents->createHandler(0, 0, timer));
  };
  timers.createTimer(7, 0, 100, true);
  timers.createTimer(8, 0, 100, true);
  add(1, 7), add(2, 7), add(3, 8), add(4, 99);
  EXPECT_FALSE(m.findHandler(4)) << "no timer 99";
  EXPECT_EQ(world->timerEvents->timerListeners().size(), 2u);
  m.removeHandler(1);
  EXPECT_EQ(world->timerEvents->timerListeners().count(7), 1u) << "handler 2 still listens";
  timers.createTimer(7, 0, 50, false);
  EXPECT_FALSE(m.findHandler(2)) << "a new timer of the id removed the handlers of the old";
  EXPECT_EQ(world->timerEvents->timerListeners().count(7), 0u);
  timers.deleteTimersInRange(8, 100);
  EXPECT_FALSE(m.findHandler(3));
  EXPECT_TRUE(world->timerEvents->timerListeners().empty());
}

// The firings counted during a handler run are saved with it and still counted after the load.
TEST_F(Timers, SavedCountsComeBackWithTheirTimers) {
  ASSERT_TRUE(start(timerWaiter(0, 100, true, {}, [](StreamBuilder& s) { s.command(waitMs(350)); }), eventPlan()));
  ASSERT_TRUE(untilWaiting());
  run->runForMs(250);
  ASSERT_EQ(world->events.getState(), EventManager::kInHandler);
  ASSERT_EQ(world->timerEvents->timerListeners().at(7)->pendingCount, 1);
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  run->runForMs(100);
  ASSERT_TRUE(run->load(saved));
  ASSERT_EQ(world->timerEvents->timerListeners().count(7), 1u);
  EXPECT_EQ(world->timerEvents->timerListeners().at(7)->pendingCount, 1);
  EXPECT_EQ(world->events.getState(), EventManager::kInHandler);
  ByteVector again;
  ASSERT_TRUE(run->save(again));
  EXPECT_EQ(again, saved);

  const kiv::ContextHolderList holders{world->timerEvents.get()};
  ByteVector block;
  ASSERT_TRUE(vell::testsupport::saveHolders(holders, block));
  world->events.clear();
  world->timers->deleteTimer(7);
  EXPECT_FALSE(vell::testsupport::restoreHolders(holders, block)) << "timer 7 is missing";
}

}  // namespace
}  // namespace eventstest
