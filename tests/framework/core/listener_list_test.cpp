/*
 * Pins the order and reentrancy rules for firing a list of raw listener pointers. Each listener
 * writes its name to a shared log and then runs an optional action, so a test can change the list
 * or the event from inside a dispatch and read the outcome from the order of names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/listener_list.h"

namespace vell::core {
namespace {

struct Event {
  bool handled = false;
  int depth = 0;
};

struct Listener {
  Listener(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
  // The name is logged before the action runs, so a handler that throws or stops the dispatch
  // still shows up.
  void on(Event& e) {
    log.push_back(name);
    if (action) action(e);
  }
  std::string name;
  std::vector<std::string>& log;
  std::function<void(Event&)> action;
};

using Log = std::vector<std::string>;

TEST(ListenerList, TheMostRecentlyAddedFiresFirstAndAddingAgainMovesToTheFront) {
  Log log;
  Listener p("P", log), q("Q", log);
  ListenerList<Listener> list;
  list.add(&p);
  list.add(&q);
  // P's single entry moves to the front, so the size stays 2 after this and the null add.
  list.add(&p);
  list.add(nullptr);
  EXPECT_EQ(list.size(), 2u);
  Event e;
  list.fire(&Listener::on, e);
  EXPECT_EQ(log, (Log{"P", "Q"}));
}

TEST(ListenerList, RemovedDuringADispatchIsSkippedAndAddedIsNotCalled) {
  Log log;
  Listener p("P", log), q("Q", log), r("R", log);
  ListenerList<Listener> list;
  list.add(&q);
  list.add(&p);  // fires P, then Q
  p.action = [&](Event&) {
    list.remove(&q);
    list.add(&r);
  };
  Event e;
  list.fire(&Listener::on, e);
  EXPECT_EQ(log, (Log{"P"}));
  log.clear();
  p.action = nullptr;
  Event again;
  list.fire(&Listener::on, again);
  EXPECT_EQ(log, (Log{"R", "P"}));
}

TEST(ListenerList, AHandledEventStopsTheDispatch) {
  Log log;
  Listener a("A", log), b("B", log);
  ListenerList<Listener> list;
  list.add(&b);
  list.add(&a);
  a.action = [](Event& e) { e.handled = true; };
  Event e;
  list.fire(&Listener::on, e);
  EXPECT_EQ(log, (Log{"A"}));
}

TEST(ListenerList, NestedDispatchesEachSeeTheirOwnSnapshot) {
  Log log;
  Listener a("A", log), b("B", log), c("C", log);
  ListenerList<Listener> list;
  list.add(&c);
  list.add(&b);
  list.add(&a);  // A, B, C
  a.action = [&](Event& outer) {
    // The inner event has depth 1, so A returns here instead of nesting without end.
    if (outer.depth > 0) return;
    Event inner;
    inner.depth = 1;
    b.action = [&](Event&) { list.remove(&c); };  // removes C from both dispatches
    list.fire(&Listener::on, inner);
    b.action = nullptr;
  };
  Event e;
  list.fire(&Listener::on, e);
  // Outer A logs and fires the inner event; inner A logs and returns, inner B logs and removes C,
  // then outer B logs. C is gone before either dispatch reaches it.
  EXPECT_EQ(log, (Log{"A", "A", "B", "B"}));
}

TEST(ListenerList, AThrowingHandlerLeavesTheListUsable) {
  Log log;
  Listener a("A", log), b("B", log);
  ListenerList<Listener> list;
  list.add(&b);
  list.add(&a);
  a.action = [](Event&) { throw std::runtime_error("x"); };
  Event e;
  EXPECT_THROW(list.fire(&Listener::on, e), std::runtime_error);
  list.remove(&b);  // must not touch the finished dispatch's snapshot
  a.action = nullptr;
  log.clear();
  Event again;
  list.fire(&Listener::on, again);
  EXPECT_EQ(log, (Log{"A"}));
}

}  // namespace
}  // namespace vell::core
