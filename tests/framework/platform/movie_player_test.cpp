// The threaded movie player (the SDL backend's drive) in real time: how often its two threads
// wake while a movie plays and once it has ended, read from the kernel's counters of each
// thread. A sound device that plays in real time stands for the mixer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "framework/platform/movie_decoder.h"
#include "framework/platform/movie_player.h"
#include "tests/support/movie_player_doubles.h"
#include "tests/support/movie_writer.h"
#include "tests/support/temp_folder.h"

namespace vell::platform {
namespace {

using Steady = std::chrono::steady_clock;

class FileStream final : public movie::InputStream {
 public:
  explicit FileStream(const std::filesystem::path& path)
      : in_(path, std::ios::binary), size_(static_cast<std::int64_t>(std::filesystem::file_size(path))) {}
  bool seek(std::int64_t position) override {
    in_.clear();
    in_.seekg(position);
    return position >= 0 && position <= size_;
  }
  bool read(void* buffer, std::uint32_t length, std::uint32_t* got) override {
    in_.read(static_cast<char*>(buffer), length);
    if (got) *got = static_cast<std::uint32_t>(in_.gcount());
    in_.clear();
    return true;
  }
  bool getLength(std::int64_t* length) override {
    *length = size_;
    return true;
  }

 private:
  std::ifstream in_;
  std::int64_t size_;
};

using testsupport::MovieEndNotice;
using testsupport::MoviePlayerSleeps;

// Counts the pictures shown.
struct Screen final : testsupport::MovieScreenDouble {
  void doRenderSample(const std::shared_ptr<MovieSampleBuffer>&) override { ++shown; }
  std::atomic<int> shown{0};
};

// A plan's movie of MPEG-1 system streams in the folder, opened with the threaded drive.
std::unique_ptr<MoviePlayer> openMovie(const io::testing::TempFolder& folder, const testsupport::MoviePlan& plan,
                                       const MovieSinks& sinks) {
  const auto path = folder.path() / "clip.mpg";
  if (!testsupport::writeMovieFile(path.string(), plan)) return nullptr;
  MovieOpenRequest request;
  request.stream = std::make_shared<FileStream>(path);
  request.chain = MovieChain::MpegSystem;
  return std::unique_ptr<MoviePlayer>(detail::openFfmpegMoviePlayer(request, sinks, detail::MovieDrive{}));
}

// Waits at most `limit` for the movie's end; whether it came.
bool awaitEnd(const MovieEndNotice& events, std::chrono::seconds limit) {
  const auto until = Steady::now() + limit;
  while (!events.complete && Steady::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return events.complete;
}

TEST(ThreadedMoviePlayer, WakesForEachPictureAndNotAtAllOnceEnded) {
  struct Case {
    const char* name;
    bool sound;
  };
  for (const Case& c : {Case{"silent", false}, Case{"sounding", true}}) {
    SCOPED_TRACE(c.name);
    io::testing::TempFolder folder;
    testsupport::MoviePlan plan;
    plan.frames = 20;
    if (!c.sound) plan.audioCodec.clear();
    Screen screen;
    // A device's callbacks take 512 frames at a time, so its clock moves in steps.
    testsupport::RealTimeMovieSound sound(512);
    MovieEndNotice events;
    const auto player = openMovie(folder, plan, {&screen, c.sound ? &sound : nullptr, &events});
    ASSERT_TRUE(player);
    ASSERT_EQ(player->hasAudio(), c.sound);

    const MoviePlayerSleeps atStart;
    ASSERT_GE(atStart.decode, 0);
    ASSERT_GE(atStart.present, 0);
    player->run();
    ASSERT_TRUE(awaitEnd(events, std::chrono::seconds(10)));
    const MoviePlayerSleeps atEnd;
    EXPECT_GE(screen.shown, 15);
    // At most two wakes a picture, and a few while the first sound is awaited and the last plays
    // out (a thread that looked at the clock every few milliseconds wakes ten times as often).
    EXPECT_LE(atEnd.present - atStart.present, 2 * plan.frames + 8);
    EXPECT_LE(atEnd.decode - atStart.decode, 2 * plan.frames + 8);

    // Ended, still running (the owner decides what follows), then stopped: both threads sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (bool stopped : {false, true}) {
      SCOPED_TRACE(stopped ? "stopped" : "running after the end");
      if (stopped) {
        player->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      const MoviePlayerSleeps before;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const MoviePlayerSleeps after;
      EXPECT_EQ(after.decode, before.decode);
      EXPECT_EQ(after.present, before.present);
    }
  }
}

// A screen that hands out the buffer for each picture only once the one before has been shown
// (and a little after, so the presentation thread has gone to sleep on an empty queue): the
// decoder always fills a queue that was not empty when it began, and emptied while it worked.
struct PacedScreen final : testsupport::MovieScreenDouble {
  std::shared_ptr<MovieSampleBuffer> acquireBuffer(std::size_t bytes) override {
    std::unique_lock l(lock);
    if (handed > 0) {
      shownCv.wait_for(l, std::chrono::seconds(2), [&] { return shown >= handed; });
      l.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      l.lock();
    }
    ++handed;
    return MovieScreenDouble::acquireBuffer(bytes);
  }
  void doRenderSample(const std::shared_ptr<MovieSampleBuffer>&) override {
    {
      std::lock_guard l(lock);
      ++shown;
    }
    shownCv.notify_all();
  }
  std::mutex lock;
  std::condition_variable shownCv;
  int handed = 0, shown = 0;
};

TEST(ThreadedMoviePlayer, ShowsAPictureDecodedWhileTheOneBeforeWasTaken) {
  io::testing::TempFolder folder;
  testsupport::MoviePlan plan;
  plan.frames = 8;
  plan.audioCodec.clear();
  PacedScreen screen;
  MovieEndNotice events;
  const auto player = openMovie(folder, plan, {&screen, nullptr, &events});
  ASSERT_TRUE(player);
  player->run();
  EXPECT_TRUE(awaitEnd(events, std::chrono::seconds(5)));
  std::lock_guard l(screen.lock);
  EXPECT_EQ(screen.shown, plan.frames);
}

}  // namespace
}  // namespace vell::platform
