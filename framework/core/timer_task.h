#pragma once
// Timer tasks: everything time-driven runs as a TimerTask fired by the one
// GlobalTimerTaskManager from the main loop.
#include <cstdint>

#include "framework/core/main_loop.h"

namespace vell::core {

class TimerTaskList;
class GlobalTimerTaskManager;

class TimerTask {
 public:
  enum Mode : std::int32_t { kIdle = 0, kOnce = 1, kFixedRate = 2, kFixedDelay = 3 };
  static constexpr std::uint64_t kFrameIntervalNs = 16'666'667;  // 60 per second

  TimerTask() = default;
  TimerTask(const TimerTask&) = delete;
  TimerTask& operator=(const TimerTask&) = delete;
  virtual ~TimerTask();
  // The work, on the main thread. May cancel, reschedule or destroy this task.
  virtual void run() = 0;

  void scheduleOnce(std::uint32_t ms);
  void scheduleOnceNs(std::uint64_t ns);
  void scheduleOnceFromTimerTime(std::uint64_t ns);
  void scheduleFixedRate(std::uint32_t firstMs, std::uint32_t intervalMs);
  void scheduleFixedRateFromTimerTime(std::uint64_t firstNs, std::uint64_t intervalNs);
  void scheduleEveryFrame();
  void scheduleFixedDelay(std::uint32_t firstMs, std::uint32_t intervalMs);
  void scheduleFixedDelayFromTimerTime(std::uint64_t firstNs, std::uint64_t intervalNs);
  void cancel();
  // Cancels, then stores the schedule with priority 0 (the caller inserts the task).
  void setSchedule(Mode mode, std::uint64_t due, std::uint64_t interval);

  // Inside a callback: the due time of the firing; between passes: the latest pass's clock.
  static std::uint64_t getTimerTime();

  Mode mode() const { return mode_; }
  bool isScheduled() const { return mode_ != kIdle; }
  std::int32_t priority() const { return priority_; }
  std::uint64_t due() const { return due_; }
  std::uint64_t interval() const { return interval_; }
  std::uint64_t firedDue() const { return firedDue_; }
  std::uint64_t firedPass() const { return firedPass_; }

 private:
  friend class TimerTaskList;
  friend class GlobalTimerTaskManager;
  void insertIntoMain();

  Mode mode_ = kIdle;
  std::int32_t priority_ = 0;
  std::uint64_t due_ = 0;
  std::uint64_t interval_ = 1000;
  TimerTask* next_ = nullptr;
  TimerTask* prev_ = nullptr;
  std::uint64_t firedDue_ = 0;
  std::uint64_t firedPass_ = 0;
};

class NullTimerTask final : public TimerTask {
 public:
  void run() override {}
};

// The main list (in firing order) and the parked list, each between two sentinels.
class TimerTaskList {
 public:
  TimerTaskList();
  ~TimerTaskList();
  TimerTaskList(const TimerTaskList&) = delete;
  TimerTaskList& operator=(const TimerTaskList&) = delete;

  void insert(TimerTask* task);    // main list, by due time then priority
  void park(TimerTask* task);      // parked list tail
  static void unlink(TimerTask* task);
  TimerTask* first() const;        // first scheduled task of the main list, or null
  bool empty() const { return first() == nullptr; }
  void fireDue(std::uint64_t now);
  // Detaches every task (each becomes idle).
  void detachAll();

  std::uint64_t passTime = 0;
  std::uint64_t timerTime = 0;

 private:
  TimerTask* findInsertPosition(const TimerTask* task) const;
  bool isBefore(std::uint64_t a, std::uint64_t b) const {
    return static_cast<std::int64_t>(a - timerTime) < static_cast<std::int64_t>(b - timerTime);
  }
  static void linkBefore(TimerTask* task, TimerTask* position);

  NullTimerTask head_, tail_, parkedHead_, parkedTail_;
};

class GlobalTimerTaskManager final : public MainLoopTimeWaitObject {
 public:
  // Created on first use with both times at the clock's current value.
  static GlobalTimerTaskManager& getInstance();
  // False once the manager has been destroyed at process exit.
  static bool isAlive();

  std::uint32_t getTimeout(std::uint64_t now) override;
  bool process() override;

  TimerTaskList& list() { return list_; }

  // A fixed-rate task this many periods behind runs once and is rescheduled from the pass
  // time, so a tiny interval or a long stall cannot freeze the main thread.
  static constexpr std::uint64_t kMaxCatchUpPeriods = 1000;

  // Tests: cancels every task and restarts both times from the clock.
  void resetForTesting();

 private:
  GlobalTimerTaskManager();
  ~GlobalTimerTaskManager() override;
  friend struct TimerManagerHolder;
  TimerTaskList list_;
};

}  // namespace vell::core
