// Scheduling and firing cost of timer tasks (the list is intrusive, so neither allocates), and
// posting and delivering pooled messages; each beside a reference built the plain way (an
// allocating ordered map of tasks; heap messages in a locked deque).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/platform.h"

namespace {
struct Noop : vell::core::TimerTask {
  void run() override {}
};
struct Ping : vell::core::Message {
  void invoke() override { benchmark::DoNotOptimize(this); }
  vell::core::MessageListener* getTarget() override { return nullptr; }
};

void BM_ScheduleAndFire(benchmark::State& state) {
  vell::platform::selectHeadless();
  vell::platform::initialize();
  auto& mgr = vell::core::GlobalTimerTaskManager::getInstance();
  std::vector<Noop> tasks(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (auto& t : tasks) t.scheduleOnce(0);
    mgr.process();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScheduleAndFire)->Arg(1)->Arg(64)->Arg(512);

void BM_PostAndDeliver(benchmark::State& state) {
  vell::platform::selectHeadless();
  vell::platform::initialize();
  auto& pump = vell::core::MessagePump::getInstance();
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) vell::core::Message::post(new Ping);
    pump.process();
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PostAndDeliver);

// Reference: tasks kept in a std::multimap by due time (one node allocation per schedule),
// fired in due order, ties in scheduling order.
void BM_ScheduleAndFire_ReferenceMultimap(benchmark::State& state) {
  vell::platform::selectHeadless();
  vell::platform::initialize();
  std::vector<Noop> tasks(static_cast<std::size_t>(state.range(0)));
  std::multimap<std::uint64_t, Noop*> due;
  for (auto _ : state) {
    // The clock is read per schedule and per pass, as the manager does.
    for (auto& t : tasks) due.emplace(vell::core::getClockNs(), &t);
    const std::uint64_t now = vell::core::getClockNs();
    while (!due.empty() && due.begin()->first <= now) {
      Noop* t = due.begin()->second;
      due.erase(due.begin());
      t->run();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScheduleAndFire_ReferenceMultimap)->Arg(1)->Arg(64)->Arg(512);

// Reference: heap-allocated messages in a mutex-guarded deque, delivered one at a time.
struct PlainPing {
  virtual ~PlainPing() = default;
  virtual void invoke() { benchmark::DoNotOptimize(this); }
};
void BM_PostAndDeliver_ReferenceHeapDeque(benchmark::State& state) {
  std::mutex lock;
  std::deque<PlainPing*> queue;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      auto* m = new PlainPing;
      std::lock_guard<std::mutex> l(lock);
      queue.push_back(m);
    }
    for (;;) {
      PlainPing* m;
      {
        std::lock_guard<std::mutex> l(lock);
        if (queue.empty()) break;
        m = queue.front();
        queue.pop_front();
      }
      std::unique_ptr<PlainPing> owned(m);
      owned->invoke();
    }
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PostAndDeliver_ReferenceHeapDeque);
}  // namespace
