// A 60-second movie (640x480 MPEG-1 at 30 frames a second, MPEG-1 layer II sound at 44100 Hz)
// played by the threaded player (the SDL backend's: a demux/decode thread and a presentation
// thread) in real time, against a sound device that takes every sample written and plays it at
// 44100 frames a second from the run, its clock the time of the sample heard.
// Reports the pictures dropped, the most the presented picture's time and the sound clock were
// apart, and how often the player's two threads woke (the kernel's count of the times each went
// to sleep): per picture while it played (goal: at most 2 beyond the decode), and in the second
// after the end (goal: none). Run it on the cores to measure: taskset -c 2,3
// bench_movie_playback [seconds]; with VELL_TRACE set it prints every tenth picture with the
// sound clock beside it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/media/movie_stream.h"
#include "framework/platform/movie_decoder.h"
#include "framework/platform/movie_player.h"
#include "tests/support/movie_player_doubles.h"
#include "tests/support/movie_writer.h"

namespace {

using vell::platform::MovieTime;
using Steady = std::chrono::steady_clock;
using vell::testsupport::MoviePlayerSleeps;
using vell::testsupport::RealTimeMovieSound;
constexpr MovieTime kPerSecond = vell::platform::kMovieTimePerSecond;

// Tells each presented picture's frame by its colour (64 colours in turn) and compares its
// time with the sound clock at that moment.
class Screen final : public vell::testsupport::MovieScreenDouble {
 public:
  Screen(RealTimeMovieSound& sound, MovieTime frame) : sound_(sound), frame_(frame) {}
  void doRenderSample(const std::shared_ptr<vell::platform::MovieSampleBuffer>& buffer) override {
    const auto clock = sound_.clock();
    const int colour = vell::testsupport::movieFrameIndexOf(buffer->data());
    if (colour < 0) {
      ++unknown;
      return;
    }
    // The frame among those of this colour nearest the last one shown.
    std::int64_t index = last_ + 1;
    index += ((colour - index) % 64 + 64) % 64;
    if (index - last_ > 32 && last_ >= 0) index -= 64;
    last_ = index;
    ++shown;
    if (std::getenv("VELL_TRACE") && shown % 10 == 0)
      std::printf("frame %lld clock %d %lld queued %u\n", static_cast<long long>(index), clock.valid ? 1 : 0,
                  static_cast<long long>(clock.time / 10000), sound_.queuedFrames());
    if (!clock.valid) return;
    const double drift = std::abs(static_cast<double>(index * frame_ - clock.time)) / 10000.0;
    maxDriftMs = std::max(maxDriftMs, drift);
    sumDriftMs += drift;
    ++measured;
  }

  std::uint64_t shown = 0, unknown = 0, measured = 0;
  double maxDriftMs = 0, sumDriftMs = 0;

 private:
  RealTimeMovieSound& sound_;
  MovieTime frame_;
  std::int64_t last_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vell-movie-playback-" + std::to_string(seconds) + "s.mpg")).string();
  if (!std::filesystem::exists(path)) {
    vell::testsupport::MoviePlan plan;
    plan.width = 640;
    plan.height = 480;
    plan.fps = 30;
    plan.frames = 30 * seconds;
    plan.gop = 15;
    plan.packetSize = 0;
    std::printf("writing %s\n", path.c_str());
    if (!vell::testsupport::writeMovieFile(path, plan)) return 1;
  }
  const std::u16string wide(path.begin(), path.end());
  vell::platform::MovieOpenRequest request;
  request.stream = std::make_shared<vell::movie::InputStreamFileRanged>(
      wide, 0, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  request.chain = vell::platform::MovieChain::MpegSystem;
  RealTimeMovieSound sound;
  Screen screen(sound, kPerSecond / 30);
  vell::testsupport::MovieEndNotice events;
  std::unique_ptr<vell::platform::MoviePlayer> player(vell::platform::detail::openFfmpegMoviePlayer(
      request, {&screen, &sound, &events}, vell::platform::detail::MovieDrive{}));
  if (!player) return 1;
  const MoviePlayerSleeps atStart;
  const auto start = Steady::now();
  player->run();
  while (!events.complete && Steady::now() - start < std::chrono::seconds(seconds + 10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double took = std::chrono::duration<double>(Steady::now() - start).count();
  const MoviePlayerSleeps atEnd;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const MoviePlayerSleeps ended;
  const std::uint64_t dropped = player->droppedFrames();
  player.reset();
  std::printf("played %.2f s: %llu pictures shown, %llu dropped, %llu unknown; A/V drift max %.2f ms, mean %.2f ms\n",
              took, static_cast<unsigned long long>(screen.shown), static_cast<unsigned long long>(dropped),
              static_cast<unsigned long long>(screen.unknown), screen.maxDriftMs,
              screen.measured ? screen.sumDriftMs / static_cast<double>(screen.measured) : 0.0);
  const double pictures = static_cast<double>(std::max<std::uint64_t>(screen.shown, 1));
  std::printf("wakes per picture: presentation %.2f, decoder %.2f; in the second after the end: %lld and %lld\n",
              static_cast<double>(atEnd.present - atStart.present) / pictures,
              static_cast<double>(atEnd.decode - atStart.decode) / pictures,
              static_cast<long long>(ended.present - atEnd.present), static_cast<long long>(ended.decode - atEnd.decode));
  return 0;
}
