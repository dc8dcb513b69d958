/*
 * Checks how messages are allocated, queued, delivered and dropped. Creating a small message takes
 * a block from a fixed pool, post puts it in the queue, and the pump's process delivers in posting
 * order and frees each message. Destroying a listener discards what is still waiting for it. Pool
 * and queue are shared between tests, so block counts are compared with a starting value. Any
 * thread may post, but delivery happens on the thread that calls process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/core/event_message.h"
#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/platform.h"
#include "tests/support/headless_test.h"

namespace vell::core {
namespace {

struct Recorder : MessageListener {
  std::vector<int> got;
  std::thread::id thread;
};

struct Note final : Message {
  Note(Recorder* r, int v, bool fail = false) : r(r), v(v), fail(fail) {}
  // The throw comes before the value is stored, so a failed delivery leaves no trace in the
  // recorder. The thread id is that of the latest successful delivery.
  void invoke() override {
    if (fail) throw std::runtime_error("delivery failed");
    r->got.push_back(v);
    r->thread = std::this_thread::get_id();
  }
  MessageListener* getTarget() override { return r; }
  Recorder* r;
  int v;
  bool fail;
};

class MessageTest : public testsupport::HeadlessTest {
 protected:
  MessagePump& pump() { return MessagePump::getInstance(); }
};

TEST_F(MessageTest, PoolServesSmallMessagesInTurnAndFallsBackToTheHeap) {
  Recorder r;
  std::vector<Note*> inFlight;
  const std::size_t base = messagepool::blocksInUse();
  ASSERT_EQ(base, 0u);
  // One message more than the pool holds: the first 128 take its blocks and the last one comes
  // from the heap.
  for (int i = 0; i < 129; ++i) inFlight.push_back(new Note(&r, i));
  int fromPool = 0;
  for (Note* n : inFlight) fromPool += messagepool::isPoolBlock(n) ? 1 : 0;
  EXPECT_EQ(fromPool, 128);
  EXPECT_FALSE(messagepool::isPoolBlock(inFlight.back()));
  EXPECT_EQ(messagepool::blocksInUse(), messagepool::kBlockCount);
  // The same delete serves both kinds: pool blocks return to the pool and the last message goes
  // back to the heap, so the count falls to its base.
  for (Note* n : inFlight) delete n;
  EXPECT_EQ(messagepool::blocksInUse(), base);

  // The pool has free blocks again at this point, so it is size alone that sends this message to
  // the heap.
  struct Big final : Message {
    char payload[200];
    void invoke() override {}
    MessageListener* getTarget() override { return nullptr; }
  };
  auto* big = new Big;
  EXPECT_FALSE(messagepool::isPoolBlock(big));
  delete big;
}

TEST_F(MessageTest, ThrowingDeliveryFreesItsMessageAndKeepsTheRestQueued) {
  Recorder r;
  const std::size_t base = messagepool::blocksInUse();
  Message::post(new Note(&r, 1));
  Message::post(new Note(&r, 2, true));
  Message::post(new Note(&r, 3));
  // Message 1 is delivered, 2 throws and is freed, and 3 stays queued. That leaves one queue entry
  // and one block in use until the next process call.
  EXPECT_THROW(pump().process(), std::runtime_error);
  EXPECT_EQ(r.got, (std::vector<int>{1}));
  EXPECT_EQ(messagequeue::size(), 1u);
  EXPECT_EQ(messagepool::blocksInUse(), base + 1);
  pump().process();
  EXPECT_EQ(r.got, (std::vector<int>{1, 3}));
  EXPECT_EQ(messagepool::blocksInUse(), base);
}

TEST_F(MessageTest, MessagePostedDuringDeliveryIsDeliveredInTheSameCall) {
  Recorder r;
  struct Chain final : Message {
    explicit Chain(Recorder* r) : r(r) {}
    void invoke() override {
      r->got.push_back(0);
      // The 9 is queued behind the waiting 1, and process goes on until the queue is empty, which
      // gives 0, 1, 9.
      Message::post(new Note(r, 9));
    }
    MessageListener* getTarget() override { return r; }
    Recorder* r;
  };
  Message::post(new Chain(&r));
  Message::post(new Note(&r, 1));
  // A waiting message asks the loop not to sleep; with an empty queue the pump sets no limit.
  EXPECT_EQ(pump().getTimeout(0), 0u);
  pump().process();
  EXPECT_EQ(r.got, (std::vector<int>{0, 1, 9}));
  EXPECT_EQ(pump().getTimeout(0), kNoTimeout);
}

TEST_F(MessageTest, DestroyedListenerReceivesNothingAndOthersKeepTheirOrder) {
  Recorder keep;
  auto gone = std::make_unique<Recorder>();
  const std::size_t base = messagepool::blocksInUse();
  Message::post(new Note(gone.get(), 1));
  Message::post(new Note(&keep, 10));
  Message::post(new Note(gone.get(), 2));
  Message::post(new Note(&keep, 11));
  Message::post(new Note(gone.get(), 3));
  gone.reset();
  // The three messages of the destroyed listener are freed at once, before any pump call: five
  // blocks become two. Nothing in the queue points at the dead listener any more.
  EXPECT_EQ(messagepool::blocksInUse(), base + 2);
  pump().process();
  EXPECT_EQ(keep.got, (std::vector<int>{10, 11}));
}

TEST_F(MessageTest, HandledChangeAndActionEventsDeliverNothing) {
  struct L : ChangeListener, ActionListener {
    void onChanged(const ChangeEvent& e) override { changes.push_back(e.value); }
    void onAction(const ActionEvent& e) override { actions.push_back(e.values[0]); }
    std::vector<int> changes, actions;
  } l;
  ChangeEvent c{nullptr, 0, 1, 5};
  Message::post(new ChangeEventMessage(&l, c));
  // The message posted above carries its own copy of the event, so it still delivers 5. The next
  // one is marked as handled, and its 6 never arrives.
  c.handled = 1;
  c.value = 6;
  Message::post(new ChangeEventMessage(&l, c));
  ActionEvent a{nullptr, 0, {7, 0, 0}};
  Message::post(new ActionEventMessage(&l, a));
  a.handled = 1;
  Message::post(new ActionEventMessage(&l, a));
  pump().process();
  EXPECT_EQ(l.changes, (std::vector<int>{5}));
  EXPECT_EQ(l.actions, (std::vector<int>{7}));
}

TEST_F(MessageTest, TemplateMessagesCallTheBoundMember) {
  struct Ev {
    int n;
  };
  struct L : MessageListener {
    void on(const Ev& e) { seen += e.n; }
    int take(int v) { return seen += v; }
    int seen = 0;
  } l, other;
  postEvent(&l, Ev{4}, &L::on);
  MemFun1InvokerImpl<L, int, int> inv(&l, &L::take);
  Message::post(new TemplateMemFunEventMessage<int, decltype(inv)>(5, inv, &l));
  pump().process();
  // The posted event adds 4 and the bound call adds 5.
  EXPECT_EQ(l.seen, 9);
  EXPECT_TRUE(inv.equals(MemFun1InvokerImpl<L, int, int>(&l, &L::take)));
  EXPECT_FALSE(inv.equals(MemFun1InvokerImpl<L, int, int>(&other, &L::take)));
  // With no member bound the objects do not count: l and other compare equal here, though they
  // differ two lines up.
  EXPECT_TRUE((MemFun1InvokerImpl<L, int, int>(&l, nullptr).equals(MemFun1InvokerImpl<L, int, int>(&other, nullptr))));
}

TEST_F(MessageTest, WorkerThreadPostIsDeliveredOnTheMainThreadAtTheNextPassInOrder) {
  Recorder r;
  MainLoop loop;
  loop.addTimeWaitObject(&MessagePump::getInstance());
  struct Stop : TimerTask {
    void run() override { stopNow = true; }
    bool stopNow = false;
  } stop;
  struct Ender : MainLoopTimeWaitObject {
    explicit Ender(Stop& s) : s(s) {}
    // Sets no limit on the sleep, so the timer task alone wakes the loop after 10 ms.
    std::uint32_t getTimeout(std::uint64_t) override { return kNoTimeout; }
    bool process() override { return !s.stopNow; }
    Stop& s;
  } ender(stop);
  loop.addTimeWaitObject(&GlobalTimerTaskManager::getInstance());
  // Registered after the timer manager, so it sees stopNow in the same pass in which the task sets
  // it.
  loop.addTimeWaitObject(&ender);

  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) Message::post(new Note(&r, i));
  });
  // Joining first means all 50 messages are queued before the loop runs, and the recorder is read
  // without a second thread around.
  worker.join();
  EXPECT_TRUE(r.got.empty());  // nothing is delivered until a pass runs
  stop.scheduleOnce(10);
  loop.run();
  ASSERT_EQ(r.got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(r.got[i], i);
  EXPECT_EQ(r.thread, std::this_thread::get_id());
}

TEST_F(MessageTest, ConcurrentPostsAndListenerDestructionDoNotRace) {
  std::atomic<bool> done{false};
  Recorder stable;
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) Message::post(new Note(&stable, i));
    done = true;
  });
  while (!done) {
    // Each round destroys a listener with five messages waiting while the worker keeps posting.
    // This thread also delivers the worker's notes, so the stable recorder is written from one
    // thread only.
    auto l = std::make_unique<Recorder>();
    for (int k = 0; k < 5; ++k) Message::post(new Note(l.get(), k));
    l.reset();
    pump().process();
  }
  worker.join();
  // The worker may have posted its last notes after the final pass of the loop above, so one more
  // call collects them.
  pump().process();
  ASSERT_EQ(stable.got.size(), 2000u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(stable.got[i], i);
}

}  // namespace
}  // namespace vell::core
