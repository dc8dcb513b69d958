#pragma once
// What the threaded movie player drives, made for tests and benchmarks: a screen that takes each
// picture into a buffer of its own, the end notice, a sound device that plays in real time what
// it is given, and the kernel's count of the times each of the player's two threads slept.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/platform/movie_player.h"

namespace vell::testsupport {

struct HeapMovieBuffer final : platform::MovieSampleBuffer {
  explicit HeapMovieBuffer(std::size_t n) : bytes(n) {}
  std::uint8_t* data() override { return bytes.data(); }
  std::vector<std::uint8_t> bytes;
};

// Shows nothing: the doubles that count or look at the pictures override what they need.
struct MovieScreenDouble : platform::MovieVideoSink {
  bool setFormat(std::int32_t, std::int32_t) override { return true; }
  std::shared_ptr<platform::MovieSampleBuffer> acquireBuffer(std::size_t bytes) override {
    return std::make_shared<HeapMovieBuffer>(bytes);
  }
  void onReceiveFirstSample(const std::shared_ptr<platform::MovieSampleBuffer>&) override {}
  void doRenderSample(const std::shared_ptr<platform::MovieSampleBuffer>&) override {}
  void onStopStreaming() override {}
};

// The movie's end and when it was told.
struct MovieEndNotice final : platform::MovieEventSink {
  void notify(std::int32_t code) override {
    if (code == platform::kMovieComplete && !complete) {
      at = std::chrono::steady_clock::now();
      complete = true;
    }
  }
  std::atomic<bool> complete{false};
  std::chrono::steady_clock::time_point at;
};

// Plays every sample written at the movie's sound rate from run(), in passes of `pass` frames
// as a device's callbacks do (1: smoothly), and holds a quarter of a second ahead of what is
// heard; its clock is the time of the sample heard.
class RealTimeMovieSound final : public platform::MovieAudioSink {
 public:
  explicit RealTimeMovieSound(std::uint64_t pass = 1) : pass_(std::max<std::uint64_t>(pass, 1)) {}

  void write(const std::int16_t*, std::uint32_t frames, platform::MovieTime start) override {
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
    if (!running_) return;
    base_ = playedLocked();
    running_ = false;
  }
  void setRate(double) override {}
  std::uint32_t queuedFrames() override {
    std::lock_guard l(lock_);
    const std::uint64_t ahead = written_ - playedLocked();
    return ahead > kAhead ? static_cast<std::uint32_t>(ahead - kAhead) : 0;
  }
  Clock clock() override {
    std::lock_guard l(lock_);
    Clock c;
    const std::uint64_t played = playedLocked();
    if (played == 0 || segments_.empty()) return c;
    // The segment holding the sample heard.
    const Segment* at = &segments_.front();
    for (const Segment& s : segments_) {
      if (s.first <= played) at = &s;
    }
    c.valid = true;
    c.drained = ended_ && played == written_;
    c.time = at->start + static_cast<platform::MovieTime>((played - at->first) * platform::kMovieTimePerSecond /
                                                          platform::kMovieAudioRate);
    return c;
  }

 private:
  using Steady = std::chrono::steady_clock;
  static constexpr std::uint64_t kAhead = platform::kMovieAudioRate / 4;
  struct Segment {
    std::uint64_t first;
    platform::MovieTime start;
  };
  std::uint64_t playedLocked() const {
    std::uint64_t played = base_;
    if (running_) {
      const double seconds = std::chrono::duration<double>(Steady::now() - since_).count();
      played += static_cast<std::uint64_t>(seconds * platform::kMovieAudioRate) / pass_ * pass_;
    }
    return std::min(played, written_);
  }
  const std::uint64_t pass_;
  std::mutex lock_;
  std::deque<Segment> segments_;
  std::uint64_t written_ = 0, base_ = 0;
  bool running_ = false, ended_ = false;
  Steady::time_point since_ = Steady::now();
};

// The times a thread of this process went to sleep, by its name; -1 when there is none.
inline std::int64_t threadSleeps(const std::string& name) {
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

// Both threads of the player, counted when made.
struct MoviePlayerSleeps {
  std::int64_t decode = threadSleeps("vell-movie-dec");
  std::int64_t present = threadSleeps("vell-movie-show");
};

}  // namespace vell::testsupport
