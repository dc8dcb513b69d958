// Input latency at a click wait, on the headless platform in real time: the game on the sample
// scenario runs to its first click wait; then a left press and release are put into its screen
// (as the window would deliver them) and the time runs to the next frame the main window
// presents, the one without the wait mark. Beside it the reference: at the same wait, everything
// shown invalidated and the time to the next present (one full-screen repaint and present). Both
// act a display refresh (16.7 ms) after the mark's frame was presented, as a click at a wait
// usually comes: frames are presented at most once a refresh, so an act right after a frame
// would wait for the next refresh instead. Goal: the frame after the click is on screen within
// 16.7 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/app_sandbox.h"
#include "bench/sample_game.h"
#include "engine/app/app_base_traits.h"
#include "engine/events/click_wait.h"
#include "engine/text/text_wait_mark.h"
#include "framework/core/app_win32.h"
#include "framework/core/main_loop.h"
#include "framework/screen/screen_input_component.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/platform/headless/headless_window_surface.h"
#include "title/tessaro09sys_app.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path& sandbox() { return vell::bench::appSandbox("vell_bench_click_wait"); }

// Served after each pass of the main loop: once the click wait shows its mark (and the frame
// with it was presented), acts (a click, or the whole screen invalidated), then notes the time
// of the next present and ends the loop.
class WaitWatch : public vell::core::MainLoopTimeWaitObject {
 public:
  WaitWatch(kiv::AppBase& app, bool click) : app_(app), click_(click) {}
  std::uint32_t getTimeout(std::uint64_t) override {
    look();
    return 1;
  }
  bool process() override {
    look();
    return !done_;
  }
  bool done() const { return done_; }
  // After the click: the frame presented is the one without the mark.
  bool markGone() const { return markGone_; }
  double ms() const { return std::chrono::duration<double, std::milli>(presentedAt_ - actedAt_).count(); }

 private:
  void look() {
    if (done_) return;
    const kiv::AppBaseTraits& t = app_.traits();
    if (!acted_) {
      if (!t.clickCmdExecutor || t.clickCmdExecutor->waitState() != kiv::ClickCmdExecutor::kWaiting ||
          !t.textWaitMarkManager || !t.textWaitMarkManager->isShown() || !t.screenInputComponent)
        return;
      // The mark's frame on screen first (the next present after it), then a refresh.
      if (markPresents_ < 0) {
        markPresents_ = vell::bench::mainWindowPresents();
        return;
      }
      if (vell::bench::mainWindowPresents() == markPresents_) return;
      if (markShownAt_ == Clock::time_point{}) markShownAt_ = Clock::now();
      if (Clock::now() - markShownAt_ < kRefresh) return;
      acted_ = true;
      before_ = vell::bench::mainWindowPresents();
      actedAt_ = Clock::now();
      if (click_) {
        t.screenInputComponent->onMouseMoved(5, 5, 0);
        t.screenInputComponent->onLeftPressed(5, 5, 1, false);
        t.screenInputComponent->onLeftReleased(5, 5, 0);
      } else {
        // The screen area itself is covered by its opaque children: what is shown is theirs.
        t.screenInputComponent->invalidateAll();
      }
      return;
    }
    if (vell::bench::mainWindowPresents() > before_) {
      presentedAt_ = Clock::now();
      done_ = true;
      markGone_ = !t.textWaitMarkManager->isShown();
    }
  }
  kiv::AppBase& app_;
  const bool click_;
  int markPresents_ = -1;
  bool acted_ = false, done_ = false, markGone_ = false;
  int before_ = 0;
  static constexpr std::chrono::microseconds kRefresh{16'667};
  Clock::time_point markShownAt_{}, actedAt_{}, presentedAt_{};
};

void runToWait(benchmark::State& state, bool click) {
  static int run = 0;
  for (auto _ : state) {
    // Each run under an application name of its own: a first start with no stored settings.
    const std::u16string path = vell::bench::writeSample(sandbox(), ++run);
    vell::platform::headless::resetWindows();
    vell::platform::headless::resetWindowSurfaces();
    vell::core::AppWin32::initializeProcess({u"tessaro09sys", u"-s", path});
    tessaro09sys::Tessaro09SysApp app(u"tessaro09sys");
    WaitWatch watch(app, click);
    app.getMainLoop().addTimeWaitObject(&watch);
    app.run();
    if (!watch.done()) {
      state.SkipWithError("the game presented no frame after the wait");
      break;
    }
    if (click && !watch.markGone()) {
      state.SkipWithError("the click left the mark shown");
      break;
    }
    state.SetIterationTime(watch.ms() / 1000.0);
  }
}

// The click at the wait to the next presented frame.
void BM_ClickToNextFrame(benchmark::State& state) { runToWait(state, true); }
BENCHMARK(BM_ClickToNextFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Reference: the whole screen invalidated at the same wait to the next presented frame.
void BM_ReferenceFullScreenPresent(benchmark::State& state) { runToWait(state, false); }
BENCHMARK(BM_ReferenceFullScreenPresent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
