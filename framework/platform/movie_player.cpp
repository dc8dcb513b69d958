#include "framework/platform/movie_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "framework/platform/backend.h"
#include "framework/platform/movie_decoder.h"

namespace vell::platform {

std::unique_ptr<MoviePlayer> openMoviePlayer(const MovieOpenRequest& request, const MovieSinks& sinks) {
  return std::unique_ptr<MoviePlayer>(detail::backend().openMoviePlayer(request, sinks));
}

namespace detail {
namespace {

// Pictures decoded ahead of the one on show; sound queued ahead of the voice.
constexpr std::size_t kPicturesAhead = 3;
// With sound, pictures may pile up this far while the decoder looks for the sound beside them.
constexpr std::size_t kPicturesAheadMax = 48;
constexpr std::uint32_t kAudioAheadFrames = kMovieAudioRate / 2;
// How often the presentation thread looks at the sound's clock again while it cannot tell when
// the clock will move (nothing heard yet, the voice run dry, the sound playing out at the end).
constexpr auto kClockPoll = std::chrono::milliseconds(4);
// The sound's clock moves a mixer pass at a time. Between its moves the time goes on at the rate
// from the sighting that puts it furthest on (one seen soon after a move), taken among those of
// the last kSightingAge (so a device whose clock drifts from ours is followed), and at most
// kSoundStepHold beyond the clock's latest reading (a voice that runs dry holds the pictures).
constexpr MovieTime kSightingAge = kMovieTimePerSecond / 4;
constexpr MovieTime kSoundStepHold = kMovieTimePerSecond / 20;
// A step of the virtual-clock player without pictures to time it (sound only).
constexpr std::uint64_t kSoundStepMs = 50;
constexpr MovieTime kSoundAhead = kMovieTimePerSecond / 2;
constexpr MovieTime kNoStop = std::numeric_limits<MovieTime>::max();

MovieTime steadyNow() {
  return std::chrono::duration_cast<std::chrono::duration<MovieTime, std::ratio<1, kMovieTimePerSecond>>>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::chrono::steady_clock::time_point steadyAt(MovieTime t) {
  using Units = std::chrono::duration<MovieTime, std::ratio<1, kMovieTimePerSecond>>;
  return std::chrono::steady_clock::time_point(std::chrono::ceil<std::chrono::steady_clock::duration>(Units(t)));
}

// Names a thread (as `top -H` and the kernel's per-thread counters show it).
void nameThread(std::thread& thread, const char* name) { pthread_setname_np(thread.native_handle(), name); }

class FfmpegMoviePlayer final : public MoviePlayer {
 public:
  FfmpegMoviePlayer(std::unique_ptr<MovieDecoder> decoder, const MovieSinks& sinks, const MovieDrive& drive)
      : decoder_(std::move(decoder)), sinks_(sinks), drive_(drive) {
    audio_ = decoder_->hasAudio() ? sinks.audio : nullptr;
    duration_ = decoder_->duration();
    if (drive_.threads) {
      decodeThread_ = std::thread([this] { decodeLoop(); });
      presentThread_ = std::thread([this] { presentLoop(); });
      nameThread(decodeThread_, "vell-movie-dec");
      nameThread(presentThread_, "vell-movie-show");
    }
  }

  ~FfmpegMoviePlayer() override {
    {
      std::lock_guard<std::mutex> l(lock_);
      quit_ = true;
      ++stepToken_;
    }
    decodeWake_.notify_all();
    presentWake_.notify_all();
    if (decodeThread_.joinable()) decodeThread_.join();
    if (presentThread_.joinable()) presentThread_.join();
    queue_.clear();
    if (audio_) audio_->flush();
  }

  void run() override {
    std::unique_lock<std::mutex> l(lock_);
    if (state_ == kRunning) return;
    if (state_ == kStopped) restartLocked();
    state_ = kRunning;
    anchorLocked(position_);
    if (audio_) audio_->run();
    changedLocked(l);
  }

  void pause() override {
    std::unique_lock<std::mutex> l(lock_);
    if (state_ == kPaused) return;
    if (state_ == kStopped) restartLocked();
    if (state_ == kRunning) position_ = nowLocked();
    state_ = kPaused;
    // The picture the movie now stands on is shown once more, as the paused renderer would.
    cued_ = false;
    if (audio_) audio_->pause();
    changedLocked(l);
  }

  void stop() override {
    std::unique_lock<std::mutex> l(lock_);
    if (state_ == kStopped) return;
    if (state_ == kRunning) position_ = nowLocked();
    state_ = kStopped;
    flushLocked();
    needSeek_ = true;
    if (audio_) audio_->pause();
    l.unlock();
    sinks_.video->onStopStreaming();
    l.lock();
    changedLocked(l);
  }

  State getState() override {
    std::lock_guard<std::mutex> l(lock_);
    return state_;
  }

  bool hasVideo() const override { return decoder_->hasVideo(); }
  bool hasAudio() const override { return audio_ != nullptr; }
  std::int32_t width() const override { return decoder_->width(); }
  std::int32_t height() const override { return decoder_->height(); }
  MovieTime averageTimePerFrame() const override { return decoder_->frameDuration(); }

  MovieTime getDuration() override {
    std::lock_guard<std::mutex> l(lock_);
    return duration_;
  }

  MovieTime getCurrentPosition() override {
    std::lock_guard<std::mutex> l(lock_);
    return clampLocked(state_ == kRunning ? nowLocked() : position_);
  }

  MovieTime getStopPosition() override {
    std::lock_guard<std::mutex> l(lock_);
    return stop_ == kNoStop ? duration_ : clampLocked(stop_);
  }

  void setPositions(std::optional<MovieTime> current, std::optional<MovieTime> stop) override {
    std::unique_lock<std::mutex> l(lock_);
    if (stop) {
      // Kept as asked: the stream may prove longer than the container's estimate.
      stop_ = std::max<MovieTime>(*stop, 0);
      completeSent_ = false;
    }
    if (current) {
      position_ = clampLocked(*current);
      flushLocked();
      if (state_ == kStopped) {
        needSeek_ = true;
      } else {
        seekTarget_ = position_;
        seekPending_ = true;
        anchorLocked(position_);
      }
    }
    changedLocked(l);
  }

  bool setRate(double rate) override {
    if (!(rate > 0.0)) return false;
    std::unique_lock<std::mutex> l(lock_);
    if (state_ == kRunning) position_ = nowLocked();
    rate_ = rate;
    if (state_ == kRunning) anchorLocked(position_);
    if (audio_) audio_->setRate(rate);
    changedLocked(l);
    return true;
  }

  double getRate() override {
    std::lock_guard<std::mutex> l(lock_);
    return rate_;
  }

  std::uint64_t droppedFrames() override {
    std::lock_guard<std::mutex> l(lock_);
    return dropped_;
  }

  // ---- Steps (the virtual-clock drive), on the main thread.
  void step(std::uint64_t token) {
    std::unique_lock<std::mutex> l(lock_);
    if (token != stepToken_ || quit_) return;
    // Decode what the moment needs: the picture after now, the sound up to it.
    while (wantsDecodeLocked(true)) {
      if (!decodeOnceLocked(l)) break;
    }
    while (presentOnceLocked(l)) {
    }
    scheduleNextLocked();
  }

 private:
  // ---- Clock and positions (under the lock).
  // A span of time from a product or quotient with the rate, which may be any positive double:
  // kept far inside MovieTime's range, so sums with it cannot overflow either.
  static MovieTime clampedTime(double t) {
    constexpr double kLimit = static_cast<double>(std::numeric_limits<MovieTime>::max() / 4);
    return static_cast<MovieTime>(std::clamp(t, -kLimit, kLimit));
  }

  MovieTime monotonicNow() const {
    return drive_.threads ? steadyNow() : static_cast<MovieTime>(drive_.nowMs()) * (kMovieTimePerSecond / 1000);
  }

  void anchorLocked(MovieTime at) {
    anchorMedia_ = at;
    anchorWall_ = monotonicNow();
    soundHeld_ = at;
    soundDrained_ = false;
    soundSeen_ = false;
  }

  // The sound's clock, not yet drained, times the running movie (the threads' drive).
  bool soundDrivesLocked() const { return drive_.threads && audio_ && !soundDrained_; }

  MovieTime monotonicMediaLocked() const {
    return anchorMedia_ + clampedTime(static_cast<double>(monotonicNow() - anchorWall_) * rate_);
  }

  // The running movie's time: the sound's while it plays (the threads' drive), else monotonic.
  // It never goes back within a run.
  MovieTime nowLocked() {
    if (soundDrivesLocked()) {
      const MovieAudioSink::Clock c = audio_->clock();
      if (c.drained) {
        soundDrained_ = true;
        anchorMedia_ = std::max(c.time, soundHeld_);
        anchorWall_ = monotonicNow();
      } else {
        // Nothing heard yet (or the voice ran dry): the picture waits for the sound.
        if (c.valid) {
          // A reading is seen no sooner than the clock moved to it, so time going on from any
          // sighting stays behind the sound being played; the furthest on is the nearest.
          const MovieTime wall = monotonicNow();
          if (!soundSeen_ || c.time > soundSightingLocked(wall) || wall - soundSeenAt_ > kSightingAge) {
            soundSeenTime_ = c.time;
            soundSeenAt_ = wall;
          }
          soundSeen_ = true;
          soundLatest_ = c.time;
          soundHeld_ = std::max(soundHeld_, std::min(soundSightingLocked(wall),
                                                     soundLatest_ + clampedTime(kSoundStepHold * rate_)));
        }
        // Unless the stream holds its sound further behind its pictures than they may pile up:
        // nothing is queued for the voice and the decoder is held, so the clock goes on without
        // the sound (else both threads would wait on each other for good).
        if (queue_.size() >= kPicturesAheadMax && audio_->queuedFrames() == 0) {
          soundDrained_ = true;
          anchorMedia_ = soundHeld_;
          anchorWall_ = monotonicNow();
        }
        return soundHeld_;
      }
    }
    return monotonicMediaLocked();
  }

  // The sound's time at `wall`, going on from the sighting kept.
  MovieTime soundSightingLocked(MovieTime wall) const {
    return soundSeenTime_ + clampedTime(static_cast<double>(wall - soundSeenAt_) * rate_);
  }

  // Within [0, duration]: the container's estimate, grown to what the stream has shown so far
  // and, once it has ended, its end.
  MovieTime clampLocked(MovieTime t) const {
    t = std::max<MovieTime>(t, 0);
    return duration_ > 0 ? std::min(t, duration_) : t;
  }

  // A new run of the stream from the position (stopped before).
  void restartLocked() {
    if (needSeek_) {
      seekTarget_ = position_;
      seekPending_ = true;
      needSeek_ = false;
    }
    completeSent_ = false;
  }

  // Drops everything decoded; the decoder's work in progress is thrown away (generation).
  void flushLocked() {
    queue_.clear();
    ++generation_;
    ended_ = false;
    endTime_ = 0;
    cued_ = false;
    completeSent_ = false;
    rebase_ = true;
    if (audio_) audio_->flush();
  }

  void changedLocked(std::unique_lock<std::mutex>& l) {
    if (drive_.threads) {
      l.unlock();
      decodeWake_.notify_one();
      presentWake_.notify_one();
      l.lock();
    } else {
      scheduleStepLocked(drive_.nowMs());
    }
  }

  // ---- Decoding.
  bool wantsDecodeLocked(bool steps) {
    if (quit_) return false;
    if (seekPending_) return true;
    if (state_ == kStopped || ended_) return false;
    const bool pictureShort = decoder_->hasVideo() && queue_.size() < (steps ? 1 : kPicturesAhead);
    const bool soundShort = audio_ && audio_->queuedFrames() < kAudioAheadFrames;
    if (steps) {
      // Up to the picture after now, and the sound up to it.
      if (state_ != kRunning) return pictureShort;
      const MovieTime now = nowLocked();
      if (decoder_->hasVideo()) return queue_.empty() || queue_.back().time <= now;
      return decoder_->soundPosition() <= now + kSoundAhead;
    }
    return pictureShort || (soundShort && queue_.size() < kPicturesAheadMax);
  }

  // One packet; false at the end of the stream. The lock is let go while the decoder works.
  // `filledEmpty`, if given, tells whether pictures went into a queue that was empty once the
  // lock was taken back (the presentation thread may have taken the last one meanwhile).
  bool decodeOnceLocked(std::unique_lock<std::mutex>& l, bool* filledEmpty = nullptr) {
    if (seekPending_) {
      seekPending_ = false;
      const MovieTime target = seekTarget_;
      l.unlock();
      decoder_->seek(target);
      l.lock();
      return true;
    }
    const std::uint64_t generation = generation_;
    // Pictures already late are not converted (the decoder's share of catching up).
    const MovieTime skipBefore = state_ == kRunning && !rebase_ && drive_.threads
                                     ? nowLocked() - std::max<MovieTime>(decoder_->frameDuration(), 1)
                                     : std::numeric_limits<MovieTime>::min();
    std::vector<DecodedPicture> pictures;
    std::uint64_t skipped = 0;
    l.unlock();
    const bool more = decoder_->step(pictures, skipBefore, skipped);
    l.lock();
    if (generation != generation_) return true;
    dropped_ += skipped;
    if (filledEmpty) *filledEmpty = queue_.empty() && !pictures.empty();
    for (auto& p : pictures) {
      if (rebase_) {
        // The first picture after a seek: the key frame the position now is.
        rebase_ = false;
        position_ = clampLocked(p.time);
        if (state_ == kRunning) anchorLocked(position_);
      }
      queue_.push_back(std::move(p));
    }
    const MovieTime reached = std::max(decoder_->hasVideo() ? decoder_->picturePosition() : 0,
                                       decoder_->hasAudio() ? decoder_->soundPosition() : 0);
    if (!more) {
      ended_ = true;
      endTime_ = reached;
      // The end as the stream holds it, whatever the container estimated.
      if (endTime_ > 0) duration_ = endTime_;
    } else {
      // The container's estimate may fall short of what the stream holds.
      duration_ = std::max(duration_, reached);
    }
    return more;
  }

  // Waits on its condition until there is work: the presentation thread wakes it when it takes
  // a picture, the controls when they change something. Only a movie without pictures, whose
  // sound drains on its own, has it look again when enough of the sound will have been taken.
  void decodeLoop() {
    std::unique_lock<std::mutex> l(lock_);
    while (!quit_) {
      if (!wantsDecodeLocked(false)) {
        if (const auto refill = soundRefillLocked()) {
          decodeWake_.wait_for(l, *refill);
        } else {
          decodeWake_.wait(l);
        }
        continue;
      }
      const bool wasEnded = ended_;
      const bool seeking = seekPending_;
      bool filledEmpty = false;
      decodeOnceLocked(l, &filledEmpty);
      // The presentation thread waits for a time of its own unless it has nothing to show.
      if (seeking || ended_ != wasEnded || filledEmpty) {
        l.unlock();
        presentWake_.notify_one();
        l.lock();
      }
    }
  }

  // How long the sound of a movie without pictures keeps the decoder idle.
  std::optional<std::chrono::microseconds> soundRefillLocked() {
    if (!audio_ || decoder_->hasVideo() || state_ != kRunning || ended_ || seekPending_) return std::nullopt;
    const std::uint32_t queued = audio_->queuedFrames();
    if (queued < kAudioAheadFrames) return std::nullopt;
    const double seconds = (queued - kAudioAheadFrames + 1) / (static_cast<double>(kMovieAudioRate) * rate_);
    return std::chrono::microseconds(std::clamp<std::int64_t>(static_cast<std::int64_t>(seconds * 1e6), 1000, 1'000'000));
  }

  // ---- Presenting. One decision; true when another may follow at once.
  bool presentOnceLocked(std::unique_lock<std::mutex>& l) {
    if (quit_ || state_ == kStopped || seekPending_) return false;
    if (state_ == kPaused) {
      if (cued_ || queue_.empty()) return false;
      cued_ = true;
      auto buffer = queue_.front().buffer;
      l.unlock();
      sinks_.video->onReceiveFirstSample(buffer);
      l.lock();
      return false;
    }
    const MovieTime now = nowLocked();
    const MovieTime stop = stop_;
    if (!queue_.empty()) {
      const DecodedPicture& front = queue_.front();
      if (front.time >= stop) {
        queue_.clear();
        return true;
      }
      if (front.time > now) return false;
      // Late: its successor is due too, so it is dropped.
      if (queue_.size() > 1 && queue_[1].time <= now) {
        queue_.pop_front();
        ++dropped_;
        return true;
      }
      auto buffer = std::move(queue_.front().buffer);
      queue_.pop_front();
      l.unlock();
      sinks_.video->doRenderSample(buffer);
      buffer.reset();
      l.lock();
      return true;
    }
    const bool atStop = stop != kNoStop && now >= stop;
    const bool atEnd = ended_ && now >= endTime_ && (!audio_ || !drive_.threads || soundDrained_);
    if ((atStop || atEnd) && !completeSent_ && endMayComeLocked()) {
      completeSent_ = true;
      l.unlock();
      if (sinks_.events) sinks_.events->notify(kMovieComplete);
      l.lock();
    }
    return false;
  }

  // Sleeps until the next picture or the end is due, or until the decoder or the controls wake
  // it; it looks at the sound's clock every kClockPoll only while it cannot tell when it moves.
  void presentLoop() {
    std::unique_lock<std::mutex> l(lock_);
    while (!quit_) {
      if (presentOnceLocked(l)) {
        if (wantsDecodeLocked(false)) {
          l.unlock();
          decodeWake_.notify_one();
          l.lock();
        }
        continue;
      }
      if (const auto due = presentDueLocked()) {
        presentWake_.wait_until(l, *due);
      } else {
        presentWake_.wait(l);
      }
    }
  }

  // When to look again; none: only once woken.
  std::optional<std::chrono::steady_clock::time_point> presentDueLocked() {
    if (quit_ || state_ != kRunning || seekPending_) return std::nullopt;
    MovieTime target = 0;
    if (!queue_.empty()) {
      target = queue_.front().time;
    } else if (ended_) {
      if (completeSent_) return std::nullopt;
      target = endTime_;
    } else {
      // The decoder wakes this thread with the next picture.
      if (stop_ == kNoStop || completeSent_) return std::nullopt;
      target = stop_;
    }
    if (stop_ != kNoStop && !completeSent_) target = std::min(target, stop_);
    const MovieTime now = nowLocked();
    const auto poll = std::chrono::steady_clock::now() + kClockPoll;
    if (target <= now) return poll;  // due by the time, waiting for the sound to play out
    MovieTime wall = 0;
    if (soundDrivesLocked()) {
      if (!soundSeen_) return poll;
      wall = soundSeenAt_ + clampedTime(std::ceil(static_cast<double>(target - soundSeenTime_) / rate_));
      // Past already: the clock holds at its latest reading until the sound moves on.
      if (wall <= monotonicNow()) return poll;
    } else {
      wall = anchorWall_ + clampedTime(std::ceil(static_cast<double>(target - anchorMedia_) / rate_));
    }
    // A unit late rather than early: the rounding of the clock's product must not leave it short.
    return steadyAt(wall + 1);
  }

  // On the virtual clock a run ends no sooner than a millisecond after it began (or last moved):
  // a loop whose every play takes no time (a stop at its begin, a huge rate) would otherwise
  // replay for good at one moment, and the clock would never go on. Real time goes on anyway.
  bool endMayComeLocked() const { return drive_.threads || monotonicNow() > anchorWall_; }

  // ---- The virtual-clock drive's schedule.
  void scheduleStepLocked(std::uint64_t atMs) {
    const std::uint64_t token = ++stepToken_;
    drive_.scheduleAt(atMs, [this, token, alive = std::weak_ptr<int>(alive_)] {
      if (alive.lock()) step(token);
    });
  }

  void scheduleNextLocked() {
    if (quit_ || state_ != kRunning) return;
    const std::uint64_t now = drive_.nowMs();
    MovieTime due = -1;
    if (!queue_.empty()) {
      due = queue_.front().time;
    } else if (ended_) {
      if (completeSent_) return;
      due = stop_ != kNoStop ? std::min(stop_, endTime_) : endTime_;
    }
    if (stop_ != kNoStop && !completeSent_) due = due < 0 ? stop_ : std::min(due, stop_);
    const bool dueIsEnd = queue_.empty() || due == stop_;
    std::uint64_t at = now + kSoundStepMs;
    if (due >= 0) {
      const double ahead = static_cast<double>(due - anchorMedia_) / rate_;
      // Rounded up: a picture due later than the anchor is never due at the anchor's moment.
      const MovieTime wall = anchorWall_ + clampedTime(std::ceil(ahead));
      const MovieTime perMs = kMovieTimePerSecond / 1000;
      const std::uint64_t dueMs = static_cast<std::uint64_t>(std::max<MovieTime>((wall + perMs - 1) / perMs, 0));
      at = std::max(now, dueMs);
      if (!decoder_->hasVideo()) at = std::min(at, now + kSoundStepMs);
      if (dueIsEnd && !endMayComeLocked()) at = std::max(at, now + 1);
    }
    scheduleStepLocked(at);
  }

  std::unique_ptr<MovieDecoder> decoder_;
  const MovieSinks sinks_;
  const MovieDrive drive_;
  MovieAudioSink* audio_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  std::mutex lock_;
  std::condition_variable decodeWake_;
  std::condition_variable presentWake_;
  bool quit_ = false;
  State state_ = kStopped;
  double rate_ = 1.0;
  MovieTime duration_ = 0;
  MovieTime position_ = 0;
  MovieTime stop_ = kNoStop;
  MovieTime anchorMedia_ = 0;
  MovieTime anchorWall_ = 0;
  MovieTime soundHeld_ = 0;
  bool soundDrained_ = false;
  // The sighting of the sound's clock that its time goes on from (a reading, and when it was
  // seen on the monotonic clock), and the latest reading.
  bool soundSeen_ = false;
  MovieTime soundSeenTime_ = 0;
  MovieTime soundSeenAt_ = 0;
  MovieTime soundLatest_ = 0;
  bool needSeek_ = false;
  bool seekPending_ = false;
  MovieTime seekTarget_ = 0;
  bool rebase_ = false;
  bool cued_ = false;
  bool ended_ = false;
  bool completeSent_ = false;
  MovieTime endTime_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t stepToken_ = 0;
  std::uint64_t dropped_ = 0;
  std::deque<DecodedPicture> queue_;
  std::thread decodeThread_;
  std::thread presentThread_;
};

}  // namespace

MoviePlayer* openFfmpegMoviePlayer(const MovieOpenRequest& request, const MovieSinks& sinks, const MovieDrive& drive) {
  if (!sinks.video) return nullptr;
  auto decoder = MovieDecoder::open(request, sinks.video, sinks.audio);
  if (!decoder) return nullptr;
  return new FfmpegMoviePlayer(std::move(decoder), sinks, drive);
}

}  // namespace detail
}  // namespace vell::platform
