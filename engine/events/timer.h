#pragma once
// Script timers: numbered one-shot or periodic timers that the scenario creates, starts and
// stops, whose firings reach listeners (the timer events and the timer functional handlers).
// The manager owns them by id, halts them all while the game is paused (each keeps the time it
// had left) and saves running timers with their remaining time, so that they go on after a load.
//
// Scheduling: a first delay F and an interval I in ms. I = 0 is a one-shot timer due F after its
// start (F <= 0: at the next pass), which stops itself when it fires. Otherwise F <= 0 means one
// interval; a fixed-rate timer is then due every I after its first due time (late firings catch
// up within one pass), a fixed-delay one I after each firing pass. Every time is measured from
// the timer time of the main loop, so timers started inside a timer firing do not drift.
//
// Saved block "TIMM" (game context, little-endian)
//   tag "TIMM", u32 count, per timer in ascending id: u32 id, u32 delay ms, u32 interval ms,
//   u8 fixed rate (0 or 1), u8 running (0 or 1), and when running the i64 nanoseconds left to
//   its next firing (for a timer halted by the pause: what it had left when the pause began).
// Reading
//   A foreign tag answers false; short data raises IOFormatException. A running timer is
//   scheduled at once with its remaining time as its first delay (halted instead, keeping it,
//   while the game is paused). A repeated id keeps the first timer.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/script/context_holder.h"
#include "engine/script/pause_listener.h"
#include "framework/core/timer_task.h"

namespace kiv {

class NativeFunctionManager;

class Timer final : public vell::core::TimerTask, public std::enable_shared_from_this<Timer> {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // How late this firing came after its due time, in ns (0 or more).
    virtual void onTimer(std::int32_t timerId, std::int64_t latenessNs) = 0;
  };

  // A negative delay is kept as 0, an interval below 1 as 0 (one-shot). Stopped.
  Timer(std::int32_t id, std::int32_t delayMs, std::int32_t intervalMs, bool fixedRate);
  ~Timer() override;

  // Nothing when running already.
  void start();
  void stop();
  // The game's pause: a scheduled running timer keeps what it has left and stops firing.
  void pause();
  void resume();
  // Running with `remainingNs` to its first firing (a restored timer); halted when `paused`.
  void restart(std::int64_t remainingNs, bool paused);
  // What a running timer has left to its next firing.
  std::int64_t remainingNs() const;

  // Each listener once; one removed during a firing is not called later in it.
  void addListener(Listener* listener);
  void removeListener(Listener* listener);

  void run() override;

  std::int32_t id() const { return id_; }
  std::int32_t delayMs() const { return delayMs_; }
  std::int32_t intervalMs() const { return intervalMs_; }
  bool isFixedRate() const { return fixedRate_; }
  bool isOneShot() const { return intervalMs_ == 0; }
  bool isRunning() const { return running_; }
  bool isPaused() const { return paused_; }

 private:
  void schedule(std::int64_t firstNs);

  std::int32_t id_;
  std::int32_t delayMs_;
  std::int32_t intervalMs_;
  bool fixedRate_;
  bool running_ = false;
  bool paused_ = false;
  std::int64_t remainingNs_ = 0;
  std::vector<Listener*> listeners_;
};

class TimerManager final : public PauseListener, public ContextHolder {
 public:
  static constexpr std::uint32_t kTag = 0x4D4D4954;  // "TIMM"

  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void timerRemoved(std::int32_t timerId) = 0;
  };

  TimerManager() = default;
  ~TimerManager() override;
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // A timer of that id goes first (its listeners told); the new one is stopped.
  void createTimer(std::int32_t id, std::int32_t delayMs, std::int32_t intervalMs, bool fixedRate);
  void deleteTimer(std::int32_t id);
  // Ascending id order; nothing when low > high.
  void deleteTimersInRange(std::int32_t low, std::int32_t high);
  void deleteAllTimers();
  void startTimer(std::int32_t id);
  void startTimersInRange(std::int32_t low, std::int32_t high);
  void startAllTimers();
  void stopTimer(std::int32_t id);
  void stopTimersInRange(std::int32_t low, std::int32_t high);
  void stopAllTimers();
  std::shared_ptr<Timer> findTimer(std::int32_t id) const;
  const std::map<std::int32_t, std::shared_ptr<Timer>>& timers() const { return timers_; }

  void addListener(Listener* listener);
  void removeListener(Listener* listener);

  void paused(const PauseEvent& event) override;
  void resumed(const PauseEvent& event) override;

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  void remove(std::map<std::int32_t, std::shared_ptr<Timer>>::iterator it);
  template <class F>
  void forRange(std::int32_t low, std::int32_t high, F f);

  std::map<std::int32_t, std::shared_ptr<Timer>> timers_;
  std::vector<Listener*> listeners_;
  bool gamePaused_ = false;
};

// {B92D7CBC-6DDA-4F9F-94FA-B9AB4316447C} createTimer(id, delay, interval, fixed rate),
// {201DEC12-83B5-4638-A2FC-835837FE1867} deleteTimer(id),
// {563FD47E-8D95-40BF-AB5F-7C690981B153} startTimer(id) and
// {822BA0E3-7F95-4F5F-A067-E1F48D4C09DC} stopTimer(id).
void initTimerFunctions(NativeFunctionManager& natives, TimerManager& manager);

}  // namespace kiv
