// Start-up of the game on the headless platform, in this process: the game's application on the
// sample scenario (the one the program starts on with no argument) from the process arguments to
// its first presented frame, the engine assembly alone, and beside them the reference: opening
// and reading the same scenario file. bench/app_process_bench.cpp measures from process start;
// tests/e2e/game measures the first frame under Xvfb.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/app_sandbox.h"
#include "bench/sample_game.h"
#include "engine/app/app_base_traits.h"
#include "engine/script/sec_reader.h"
#include "framework/core/app_win32.h"
#include "framework/core/main_loop.h"
#include "framework/platform/headless/headless_window_surface.h"
#include "title/tessaro09sys_app.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path& sandbox() { return vell::bench::appSandbox("vell_bench_app_startup"); }

// One of the main loop's time wait objects, served after the window messages and the timer
// tasks of each pass: once the main window has presented it notes the time and ends the loop
// (the run then tears down as at any end).
class FirstFrameWatch : public vell::core::MainLoopTimeWaitObject {
 public:
  std::uint32_t getTimeout(std::uint64_t) override {
    look();
    return seen_ ? 0 : vell::core::kNoTimeout;
  }
  bool process() override {
    look();
    return !seen_;
  }
  bool seen() const { return seen_; }
  Clock::time_point at() const { return at_; }

 private:
  void look() {
    if (seen_) return;
    if (vell::bench::mainWindowPresents() > 0) {
      seen_ = true;
      at_ = Clock::now();
    }
  }
  bool seen_ = false;
  Clock::time_point at_{};
};

// Iteration time: the process arguments taken to the first presented frame (the main window's
// first paint: the screen tree that would draw into it is not assembled yet). Each run is a
// first start of its own application name, with no stored settings. Counter: the time to the
// end of the run (teardown included).
void BM_SampleToFirstFrame(benchmark::State& state) {
  static int run = 0;
  double totalMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::u16string path = vell::bench::writeSample(sandbox(), ++run);
    vell::platform::headless::resetWindowSurfaces();
    state.ResumeTiming();
    const auto start = Clock::now();
    vell::core::AppWin32::initializeProcess({u"tessaro09sys", u"-s", path});
    FirstFrameWatch watch;
    {
      tessaro09sys::Tessaro09SysApp app(u"tessaro09sys");
      app.getMainLoop().addTimeWaitObject(&watch);
      if (!app.run() || !watch.seen()) {
        state.SkipWithError("the game presented no frame");
        break;
      }
    }
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(watch.at() - start).count());
    totalMs += std::chrono::duration<double, std::milli>(end - start).count();
  }
  state.counters["run_ms"] = benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SampleToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Assembly(benchmark::State& state) {
  const std::u16string path = vell::bench::writeSample(sandbox(), 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto record = std::make_unique<kiv::AppBaseTraits>();
    if (!record->openScenario(path)) state.SkipWithError("scenario");
    state.ResumeTiming();
    const bool ok = record->init();
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    record.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Assembly)->Unit(benchmark::kMicrosecond);

// Reference: reading the scenario file, the part of the start-up no engine work can avoid.
void BM_ReferenceOpenScenario(benchmark::State& state) {
  const std::u16string path = vell::bench::writeSample(sandbox(), 0);
  for (auto _ : state) {
    kiv::SecReader reader;
    const bool ok = reader.open(path);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_ReferenceOpenScenario)->Unit(benchmark::kMicrosecond);

}  // namespace
