// Start-up of the game on the headless platform: the whole run of the application on a small
// scenario that ends at its first Decoder step (start-up, first step, teardown), the engine
// assembly alone, and beside them the reference: opening and reading the same scenario file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/script/sec_reader.h"
#include "framework/core/app_win32.h"
#include "framework/platform/utf.h"
#include "tests/support/sec_writer.h"

namespace {

using namespace vell::testsupport;

// A private settings store, data and runtime folder, so the benchmark never touches the user's.
const std::filesystem::path& sandbox() {
  static const std::filesystem::path root = [] {
    const auto p = std::filesystem::temp_directory_path() / "vell_bench_app_startup";
    std::filesystem::create_directories(p / "run");
    std::filesystem::permissions(p / "run", std::filesystem::perms::owner_all);
    ::setenv("VELL_PLATFORM", "headless", 1);
    ::setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (p / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (p / "run").c_str(), 1);
    return p;
  }();
  return root;
}

// No registry names: no application id, so every run may register its own window class.
const std::u16string& scenarioPath() {
  static const std::u16string path = [] {
    const std::string p = (sandbox() / "startup.sec5").string();
    SecWriter w = basicScenario();
    w.writeFile(p);
    return vell::platform::utf8ToUtf16(p);
  }();
  return path;
}

void BM_RunToFirstStepAndExit(benchmark::State& state) {
  const std::u16string path = scenarioPath();
  for (auto _ : state) {
    vell::core::AppWin32::initializeProcess({u"tessaro09sys", u"-s", path});
    kiv::AppBase app(u"tessaro09sys");
    const bool ran = app.run();
    if (!ran) state.SkipWithError("the application did not start");
    benchmark::DoNotOptimize(ran);
  }
}
BENCHMARK(BM_RunToFirstStepAndExit)->Unit(benchmark::kMillisecond);

void BM_Assembly(benchmark::State& state) {
  const std::u16string path = scenarioPath();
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
  const std::u16string path = scenarioPath();
  for (auto _ : state) {
    kiv::SecReader reader;
    const bool ok = reader.open(path);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_ReferenceOpenScenario)->Unit(benchmark::kMicrosecond);

}  // namespace
