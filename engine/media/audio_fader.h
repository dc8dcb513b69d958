#pragma once
// Volume fades of the sound player, advanced by a 10 ms periodic timer.
//
// The fader keeps its own clock in milliseconds: it starts at 0 and moves on by exactly 10 at
// each timer tick, so fades are timed in ticks, not in wall time (a late tick delays a fade, it
// never skips a step). The timer ticks only while at least one fade runs; between fades the
// clock stands still.
//
// A fade record {handle, from, to, start, end} sends, at each tick,
//   to                                                 once end - clock <= 0 (the record then
//                                                      stops running, still used),
//   (clock - start) x (to - from) / (end - start) + from   before that,
// with 64-bit intermediates and division truncating toward zero (so fades of any length, and
// volumes of any int value, give the straight line between the two volumes).
//
// Threads and locks: every operation takes the fader's lock; the tick runs on the timer thread
// under that lock and calls the target there. The target (the player) takes its own lock inside,
// so the order is always fader, then player, then the buffer and the mixer.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/audio_player.h"

namespace kiv {

class AudioFader {
 public:
  static constexpr std::int32_t kTickMs = 10;

  // kThread: a timer thread ticks every 10 ms while fades run. kManual: no thread; the owner calls
  // tick() (tests drive fades tick by tick).
  enum class Timer { kThread, kManual };

  explicit AudioFader(Timer timer = Timer::kThread);
  // Ends the timer thread; no tick runs after it returns.
  ~AudioFader();
  AudioFader(const AudioFader&) = delete;
  AudioFader& operator=(const AudioFader&) = delete;

  // Not owned; null refuses every new fade.
  void setTarget(AudioFaderTarget* target);

  // A new fade of the handle from its current volume to `to` over `ms`, not yet running; every
  // earlier fade of the handle is removed. -1 without a target or for handle -1.
  std::int32_t addFade(std::int32_t handle, std::int32_t to, std::int32_t ms);
  // Lets a fade advance; the first running fade starts the timer.
  void startFade(std::int32_t index);
  // A running fade jumps to its target volume and stops.
  void finishFade(std::int32_t index);
  // Stops the fade (without applying its target) and frees its record.
  void removeFade(std::int32_t index);

  // One timer tick (the timer thread's work; with Timer::kManual, the owner's).
  void tick();

  std::int32_t clock() const;
  std::int32_t runningCount() const;
  bool isTimerRunning() const;

 private:
  struct Fade {
    bool used = false;
    bool running = false;
    std::int32_t handle = -1;
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
  };

  bool valid(std::int32_t index) const { return index >= 0 && static_cast<std::size_t>(index) < fades_.size(); }
  void removeLocked(std::int32_t index);
  void stopLocked(Fade& fade);
  void tickLocked();
  void timerLoop();

  const Timer timerKind_;
  mutable std::mutex lock_;
  std::vector<Fade> fades_;
  AudioFaderTarget* target_ = nullptr;
  std::int32_t clock_ = 0;
  std::int32_t running_ = 0;
  bool timerRunning_ = false;

  // The timer thread: made at the first fade, it waits without ticking while no fade runs.
  std::thread thread_;
  std::condition_variable timerChanged_;
  bool quit_ = false;
};

}  // namespace kiv
