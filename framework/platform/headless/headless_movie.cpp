// Movies on the headless backend: the player decodes on the main thread in steps scripted at
// the virtual clock's times, so a test sees the same pictures at the same times on every run.
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_backend.h"
#include "framework/platform/movie_decoder.h"

namespace vell::platform::headless {
namespace {

void scheduleStep(std::uint64_t atMs, std::function<void()> step) { scheduleAt(atMs, std::move(step)); }

}  // namespace

MoviePlayer* HeadlessBackend::openMoviePlayer(const MovieOpenRequest& request, const MovieSinks& sinks) {
  detail::MovieDrive drive;
  drive.threads = false;
  drive.nowMs = &headless::nowMs;
  drive.scheduleAt = &scheduleStep;
  return detail::openFfmpegMoviePlayer(request, sinks, drive);
}

}  // namespace vell::platform::headless
