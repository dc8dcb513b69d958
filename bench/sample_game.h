#pragma once
// The game's application in this process on the sample scenario, for the benchmarks that start
// it: the sample written where the run can find it, and what the headless main window presented.
#include <filesystem>
#include <string>

#include "framework/core/app_win32.h"
#include "framework/platform/headless/headless_window_surface.h"
#include "framework/platform/utf.h"
#include "samples/sample_scenario.h"

namespace vell::bench {

// The sample scenario (what the program starts on with no argument) written into `folder` with
// its pictures; its path. `run` > 0 gives the registry's application a name of its own (see
// sampleScenario): a first start, with no stored settings.
inline std::u16string writeSample(const std::filesystem::path& folder, int run) {
  std::u16string application = vell::samples::kSampleTitle;
  if (run > 0) application += vell::platform::utf8ToUtf16("-" + std::to_string(run));
  const std::filesystem::path path = folder / ("sample-" + std::to_string(run) + ".sec5");
  vell::samples::writeSample(path.string(), application);
  return vell::platform::utf8ToUtf16(path.string());
}

// The frames the main window has presented; 0 while there is none.
inline int mainWindowPresents() {
  const vell::platform::HWND window = vell::core::AppWin32::getMainWindowHandle();
  return window ? vell::platform::headless::windowSurface(window).presents : 0;
}

}  // namespace vell::bench
