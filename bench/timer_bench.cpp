// Scheduling and firing cost of timer tasks (the list is intrusive, so neither allocates).
#include <benchmark/benchmark.h>

#include <vector>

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
}  // namespace
