/*
 * Moves sound volumes step by step to a target value. A caller adds a fade, receives its slot
 * index and starts it by that index; each tick then advances clock_ and sends the interpolated
 * volumes to target_. lock_ guards the records, the clock and the counters, and the methods ending
 * in Locked expect it to be held already. timerRunning_ turns on with the first running fade and
 * off with the last, which is what wakes the timer thread or lets it rest.
 */
#include "engine/media/audio_fader.h"

#include <chrono>

namespace kiv {

AudioFader::AudioFader(Timer timer) : timerKind_(timer) {}

AudioFader::~AudioFader() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
    timerRunning_ = false;
  }
  timerChanged_.notify_all();
  // Joined outside the lock, since the thread must take the lock again to leave its wait and see
  // quit_.
  if (thread_.joinable()) thread_.join();
}

void AudioFader::setTarget(AudioFaderTarget* target) {
  std::lock_guard<std::mutex> guard(lock_);
  target_ = target;
}

std::int32_t AudioFader::addFade(std::int32_t handle, std::int32_t to, std::int32_t ms) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!target_ || handle == -1) return -1;
  // Two fades on one handle would overwrite each other's volume at each tick.
  for (std::size_t i = 0; i < fades_.size(); ++i)
    if (fades_[i].used && fades_[i].handle == handle) removeLocked(static_cast<std::int32_t>(i));
  // Freed slots are reused, so an index kept after its fade was removed may later name a different
  // fade.
  std::size_t index = 0;
  while (index < fades_.size() && fades_[index].used) ++index;
  if (index == fades_.size()) fades_.emplace_back();
  Fade& f = fades_[index];
  f.used = true;
  f.running = false;
  f.handle = handle;
  f.from = target_->getCurrentVolume(handle);
  f.to = to;
  // Time counts from here, not from startFade: ticks that other fades cause in between count as
  // elapsed.
  f.start = clock_;
  f.end = static_cast<std::int32_t>(static_cast<std::uint32_t>(clock_) + static_cast<std::uint32_t>(ms));
  return static_cast<std::int32_t>(index);
}

void AudioFader::startFade(std::int32_t index) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid(index)) return;
    Fade& f = fades_[index];
    if (!f.used || f.running) return;
    f.running = true;
    // Only the step from no running fade to one has to wake the timer.
    if (++running_ != 1 || timerRunning_) return;
    timerRunning_ = true;
    if (timerKind_ == Timer::kThread && !thread_.joinable()) thread_ = std::thread([this] { timerLoop(); });
  }
  timerChanged_.notify_all();
}

void AudioFader::finishFade(std::int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!valid(index)) return;
  Fade& f = fades_[index];
  if (!f.used || !f.running) return;
  // The record stays in use after the jump; removeFade or a new fade of the handle frees it.
  if (target_) target_->setFadeVolume(f.handle, f.to);
  stopLocked(f);
}

void AudioFader::removeFade(std::int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  if (valid(index)) removeLocked(index);
}

void AudioFader::removeLocked(std::int32_t index) {
  Fade& f = fades_[index];
  if (!f.used) return;
  stopLocked(f);
  f = Fade();
}

void AudioFader::stopLocked(Fade& fade) {
  // Keeps running_ from being lowered twice for one fade.
  if (!fade.running) return;
  fade.running = false;
  // The last running fade ends the ticking; the thread waits for the next one.
  if (--running_ == 0) timerRunning_ = false;
}

void AudioFader::tick() {
  std::lock_guard<std::mutex> guard(lock_);
  tickLocked();
}

void AudioFader::tickLocked() {
  clock_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(clock_) + kTickMs);
  for (Fade& f : fades_) {
    if (!f.used || !f.running) continue;
    // Differences of the clock wrap like the clock itself.
    const auto left = static_cast<std::int32_t>(static_cast<std::uint32_t>(f.end) - static_cast<std::uint32_t>(clock_));
    // A fade of 0 ms ends here at its first tick, so the division below does not meet a zero
    // length.
    if (left <= 0) {
      if (target_) target_->setFadeVolume(f.handle, f.to);
      stopLocked(f);
      continue;
    }
    const std::int64_t elapsed =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(clock_) - static_cast<std::uint32_t>(f.start));
    const std::int64_t length =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(f.end) - static_cast<std::uint32_t>(f.start));
    // From 100 to 0 over 30 ms: the first tick gives 10 x -100 / 30 + 100 = 67, the second 34, and
    // the third takes the branch above and sends exactly 0.
    const std::int64_t volume = elapsed * (std::int64_t{f.to} - f.from) / length + f.from;
    if (target_) target_->setFadeVolume(f.handle, static_cast<std::int32_t>(volume));
  }
}

std::int32_t AudioFader::clock() const {
  std::lock_guard<std::mutex> guard(lock_);
  return clock_;
}

std::int32_t AudioFader::runningCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

bool AudioFader::isTimerRunning() const {
  std::lock_guard<std::mutex> guard(lock_);
  return timerRunning_;
}

void AudioFader::timerLoop() {
  using Clock = std::chrono::steady_clock;
  constexpr auto period = std::chrono::milliseconds(kTickMs);
  std::unique_lock<std::mutex> guard(lock_);
  while (!quit_) {
    if (!timerRunning_) {
      timerChanged_.wait(guard, [this] { return quit_ || timerRunning_; });
      continue;
    }
    // A periodic timer: the first tick one period after the start, then one per period. A
    // thread held up for longer than a few periods starts its phase anew instead of catching up.
    auto next = Clock::now() + period;
    while (!quit_ && timerRunning_) {
      // True means the timer was stopped or is quitting, so no tick is due; a timeout gives false
      // and leads to the tick.
      if (timerChanged_.wait_until(guard, next, [this] { return quit_ || !timerRunning_; })) break;
      tickLocked();
      // Counted from the planned time, not from now, so small delays do not add up.
      next += period;
      const auto now = Clock::now();
      if (now - next > 5 * period) next = now + period;
    }
  }
}

}  // namespace kiv
