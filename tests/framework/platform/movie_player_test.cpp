// The threaded movie player (the SDL backend's drive) in real time: how often its two threads
// wake while a movie plays and once it has ended, read from the kernel's counters of each
// thread. A sound device of the test stands for the mixer: it plays what it is given at 44100
// frames a second in passes of 512 frames, as a device's callbacks do, so its clock moves in steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "framework/platform/movie_decoder.h"
#include "framework/platform/movie_player.h"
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

struct Buffer final : MovieSampleBuffer {
  explicit Buffer(std::size_t n) : bytes(n) {}
  std::uint8_t* data() override { return bytes.data(); }
  std::vector<std::uint8_t> bytes;
};

struct Screen final : MovieVideoSink {
  bool setFormat(std::int32_t, std::int32_t) override { return true; }
  std::shared_ptr<MovieSampleBuffer> acquireBuffer(std::size_t bytes) override { return std::make_shared<Buffer>(bytes); }
  void onReceiveFirstSample(const std::shared_ptr<MovieSampleBuffer>&) override {}
  void doRenderSample(const std::shared_ptr<MovieSampleBuffer>&) override { ++shown; }
  void onStopStreaming() override {}
  std::atomic<int> shown{0};
};

struct Events final : MovieEventSink {
  void notify(std::int32_t code) override {
    if (code == kMovieComplete) complete = true;
  }
  std::atomic<bool> complete{false};
};

class SteppedSound final : public MovieAudioSink {
 public:
  static constexpr std::uint64_t kPass = 512;

  void write(const std::int16_t*, std::uint32_t frames, MovieTime start) override {
    std::lock_guard l(lock_);
    segments_.push_back({written_, start});
    written_ += frames;
  }
  void endOfStream() override {
    std::lock_guard l(lock_);
    ended_ = true;
  }
  void flush() override {
    std::lock_guard l(lock_);
    segments_.clear();
    written_ = base_ = 0;
    ended_ = false;
    since_ = Steady::now();
  }
  void run() override {
    std::lock_guard l(lock_);
    if (running_) return;
    running_ = true;
    since_ = Steady::now();
  }
  void pause() override {
    std::lock_guard l(lock_);
    base_ = playedLocked();
    running_ = false;
  }
  void setRate(double) override {}
  std::uint32_t queuedFrames() override {
    std::lock_guard l(lock_);
    // A device holds a quarter of a second ahead of what is heard.
    const std::uint64_t ahead = written_ - playedLocked();
    return ahead > 11025 ? static_cast<std::uint32_t>(ahead - 11025) : 0;
  }
  Clock clock() override {
    std::lock_guard l(lock_);
    Clock c;
    const std::uint64_t played = playedLocked();
    if (played == 0 || segments_.empty()) return c;
    const Segment* at = &segments_.front();
    for (const Segment& s : segments_) {
      if (s.first <= played) at = &s;
    }
    c.valid = true;
    c.drained = ended_ && played == written_;
    c.time = at->start + static_cast<MovieTime>((played - at->first) * kMovieTimePerSecond / kMovieAudioRate);
    return c;
  }

 private:
  struct Segment {
    std::uint64_t first;
    MovieTime start;
  };
  std::uint64_t playedLocked() const {
    std::uint64_t played = base_;
    if (running_) {
      const double seconds = std::chrono::duration<double>(Steady::now() - since_).count();
      played += static_cast<std::uint64_t>(seconds * kMovieAudioRate) / kPass * kPass;
    }
    return std::min(played, written_);
  }
  std::mutex lock_;
  std::deque<Segment> segments_;
  std::uint64_t written_ = 0, base_ = 0;
  bool running_ = false, ended_ = false;
  Steady::time_point since_ = Steady::now();
};

// The times a thread of this process went to sleep, by its name.
std::int64_t sleepsOf(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
    }
  }
  return -1;
}

struct Sleeps {
  std::int64_t decode = sleepsOf("vell-movie-dec");
  std::int64_t present = sleepsOf("vell-movie-show");
};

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
    const auto path = folder.path() / "clip.mpg";
    ASSERT_TRUE(testsupport::writeMovieFile(path.string(), plan));
    MovieOpenRequest request;
    request.stream = std::make_shared<FileStream>(path);
    request.chain = MovieChain::MpegSystem;
    Screen screen;
    SteppedSound sound;
    Events events;
    std::unique_ptr<MoviePlayer> player(detail::openFfmpegMoviePlayer(
        request, {&screen, c.sound ? &sound : nullptr, &events}, detail::MovieDrive{}));
    ASSERT_TRUE(player);
    ASSERT_EQ(player->hasAudio(), c.sound);

    const Sleeps atStart;
    ASSERT_GE(atStart.decode, 0);
    ASSERT_GE(atStart.present, 0);
    player->run();
    const auto until = Steady::now() + std::chrono::seconds(10);
    while (!events.complete && Steady::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(events.complete);
    const Sleeps atEnd;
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
      const Sleeps before;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const Sleeps after;
      EXPECT_EQ(after.decode, before.decode);
      EXPECT_EQ(after.present, before.present);
    }
  }
}

// A screen that hands out the buffer for each picture only once the one before has been shown
// (and a little after, so the presentation thread has gone to sleep on an empty queue): the
// decoder always fills a queue that was not empty when it began, and emptied while it worked.
struct PacedScreen final : MovieVideoSink {
  bool setFormat(std::int32_t, std::int32_t) override { return true; }
  std::shared_ptr<MovieSampleBuffer> acquireBuffer(std::size_t bytes) override {
    std::unique_lock l(lock);
    if (handed > 0) {
      shownCv.wait_for(l, std::chrono::seconds(2), [&] { return shown >= handed; });
      l.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      l.lock();
    }
    ++handed;
    return std::make_shared<Buffer>(bytes);
  }
  void onReceiveFirstSample(const std::shared_ptr<MovieSampleBuffer>&) override {}
  void doRenderSample(const std::shared_ptr<MovieSampleBuffer>&) override {
    {
      std::lock_guard l(lock);
      ++shown;
    }
    shownCv.notify_all();
  }
  void onStopStreaming() override {}
  std::mutex lock;
  std::condition_variable shownCv;
  int handed = 0, shown = 0;
};

TEST(ThreadedMoviePlayer, ShowsAPictureDecodedWhileTheOneBeforeWasTaken) {
  io::testing::TempFolder folder;
  testsupport::MoviePlan plan;
  plan.frames = 8;
  plan.audioCodec.clear();
  const auto path = folder.path() / "clip.mpg";
  ASSERT_TRUE(testsupport::writeMovieFile(path.string(), plan));
  MovieOpenRequest request;
  request.stream = std::make_shared<FileStream>(path);
  request.chain = MovieChain::MpegSystem;
  PacedScreen screen;
  Events events;
  std::unique_ptr<MoviePlayer> player(
      detail::openFfmpegMoviePlayer(request, {&screen, nullptr, &events}, detail::MovieDrive{}));
  ASSERT_TRUE(player);
  player->run();
  const auto until = Steady::now() + std::chrono::seconds(5);
  while (!events.complete && Steady::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(events.complete);
  std::lock_guard l(screen.lock);
  EXPECT_EQ(screen.shown, plan.frames);
}

}  // namespace
}  // namespace vell::platform
