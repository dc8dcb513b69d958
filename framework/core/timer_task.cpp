#include "framework/core/timer_task.h"

#include "framework/core/clock.h"

namespace vell::core {

// ---------------------------------------------------------------------------------------------
// Manager lifetime: one instance from first use to process exit. Tasks that outlive it (static
// objects destroyed later) find it gone and only forget their links.

namespace {
// A plain flag of static storage: still readable after every destructor has run.
constinit bool managerDestroyed = false;
}  // namespace

struct TimerManagerHolder {
  GlobalTimerTaskManager* manager = nullptr;
  ~TimerManagerHolder() {
    managerDestroyed = true;
    delete manager;
    manager = nullptr;
  }
};

namespace {
TimerManagerHolder& holder() {
  static TimerManagerHolder h;
  return h;
}
}  // namespace

GlobalTimerTaskManager& GlobalTimerTaskManager::getInstance() {
  auto& h = holder();
  if (!h.manager) h.manager = new GlobalTimerTaskManager;
  return *h.manager;
}

bool GlobalTimerTaskManager::isAlive() { return !managerDestroyed; }

GlobalTimerTaskManager::GlobalTimerTaskManager() {
  const std::uint64_t now = getClockNs();
  list_.passTime = now;
  list_.timerTime = now;
}

GlobalTimerTaskManager::~GlobalTimerTaskManager() { list_.detachAll(); }

std::uint32_t GlobalTimerTaskManager::getTimeout(std::uint64_t now) {
  TimerTask* t = list_.first();
  if (!t) return kNoTimeout;
  const std::int64_t d = static_cast<std::int64_t>(t->due_ - now);
  if (d <= 0) return 0;
  const std::uint64_t ms = (static_cast<std::uint64_t>(d) + 999'999) / 1'000'000;
  // Far-away tasks must not turn into "no limit".
  return ms >= kNoTimeout ? kNoTimeout - 1 : static_cast<std::uint32_t>(ms);
}

bool GlobalTimerTaskManager::process() {
  list_.fireDue(getClockNs());
  return true;
}

void GlobalTimerTaskManager::resetForTesting() {
  list_.detachAll();
  const std::uint64_t now = getClockNs();
  list_.passTime = now;
  list_.timerTime = now;
}

// ---------------------------------------------------------------------------------------------

TimerTaskList::TimerTaskList() {
  head_.next_ = &tail_;
  tail_.prev_ = &head_;
  parkedHead_.next_ = &parkedTail_;
  parkedTail_.prev_ = &parkedHead_;
  // Sentinels count as linked so that no schedule call is ever made on them.
  head_.mode_ = tail_.mode_ = parkedHead_.mode_ = parkedTail_.mode_ = TimerTask::kOnce;
}

TimerTaskList::~TimerTaskList() {
  detachAll();
  head_.next_ = tail_.prev_ = parkedHead_.next_ = parkedTail_.prev_ = nullptr;
  head_.mode_ = tail_.mode_ = parkedHead_.mode_ = parkedTail_.mode_ = TimerTask::kIdle;
}

void TimerTaskList::detachAll() {
  for (TimerTask* sentinel : {static_cast<TimerTask*>(&head_), static_cast<TimerTask*>(&parkedHead_)}) {
    TimerTask* end = sentinel == &head_ ? static_cast<TimerTask*>(&tail_) : static_cast<TimerTask*>(&parkedTail_);
    TimerTask* t = sentinel->next_;
    while (t && t != end) {
      TimerTask* n = t->next_;
      t->mode_ = TimerTask::kIdle;
      t->next_ = t->prev_ = nullptr;
      t = n;
    }
    sentinel->next_ = end;
    end->prev_ = sentinel;
  }
}

void TimerTaskList::linkBefore(TimerTask* task, TimerTask* position) {
  task->prev_ = position->prev_;
  task->next_ = position;
  position->prev_->next_ = task;
  position->prev_ = task;
}

void TimerTaskList::unlink(TimerTask* task) {
  if (task->prev_) task->prev_->next_ = task->next_;
  if (task->next_) task->next_->prev_ = task->prev_;
  task->next_ = task->prev_ = nullptr;
}

TimerTask* TimerTaskList::findInsertPosition(const TimerTask* task) const {
  // The list is in firing order, so a task that goes after the last one goes to the tail: the
  // common case (periodic tasks, equal due times) then needs no walk at all.
  TimerTask* last = tail_.prev_;
  if (last == &head_ ||
      (!isBefore(task->due_, last->due_) && !(last->due_ == task->due_ && last->priority_ > task->priority_)))
    return const_cast<NullTimerTask*>(&tail_);
  TimerTask* p = head_.next_;
  while (p != &tail_) {
    if (isBefore(task->due_, p->due_)) return p;
    if (p->due_ == task->due_ && p->priority_ > task->priority_) return p;
    p = p->next_;
  }
  return const_cast<NullTimerTask*>(&tail_);
}

void TimerTaskList::insert(TimerTask* task) { linkBefore(task, findInsertPosition(task)); }

void TimerTaskList::park(TimerTask* task) { linkBefore(task, &parkedTail_); }

TimerTask* TimerTaskList::first() const { return head_.next_ == &tail_ ? nullptr : head_.next_; }

void TimerTaskList::fireDue(std::uint64_t now) {
  if (static_cast<std::int64_t>(now - timerTime) < 0) return;
  passTime = now;
  auto finishPass = [&] {
    timerTime = now;
    // Parked fixed-delay tasks (interval 0) go back for the next pass.
    while (parkedHead_.next_ != &parkedTail_) {
      TimerTask* t = parkedHead_.next_;
      unlink(t);
      insert(t);
    }
  };
  try {
    for (;;) {
      TimerTask* t = first();
      if (!t || isBefore(now, t->due_)) break;
      t->firedDue_ = t->due_;
      t->firedPass_ = passTime;
      if (isBefore(timerTime, t->due_)) timerTime = t->due_;
      switch (t->mode_) {
        case TimerTask::kFixedRate: {
          unlink(t);
          t->due_ += t->interval_;
          if (!isBefore(now, t->due_) && (now - t->due_) / t->interval_ >= GlobalTimerTaskManager::kMaxCatchUpPeriods)
            t->due_ = passTime + t->interval_;
          insert(t);
          break;
        }
        case TimerTask::kFixedDelay:
          unlink(t);
          t->due_ = passTime + t->interval_;
          if (t->interval_ != 0) insert(t); else park(t);
          break;
        default:
          t->mode_ = TimerTask::kIdle;
          unlink(t);
          break;
      }
      t->run();
    }
  } catch (...) {
    // The task was rescheduled before it ran, so the lists are whole; finish the pass so that
    // parked tasks are not stranded, then let the loop's owner report the error.
    finishPass();
    throw;
  }
  finishPass();
}

// ---------------------------------------------------------------------------------------------

TimerTask::~TimerTask() {
  if (mode_ != kIdle && GlobalTimerTaskManager::isAlive()) TimerTaskList::unlink(this);
  mode_ = kIdle;
}

void TimerTask::cancel() {
  if (mode_ == kIdle) return;
  mode_ = kIdle;
  if (GlobalTimerTaskManager::isAlive()) TimerTaskList::unlink(this);
  next_ = prev_ = nullptr;
}

void TimerTask::setSchedule(Mode mode, std::uint64_t due, std::uint64_t interval) {
  cancel();
  mode_ = mode;
  due_ = due;
  interval_ = interval;
  priority_ = 0;
}

void TimerTask::insertIntoMain() {
  if (!GlobalTimerTaskManager::isAlive()) {
    mode_ = kIdle;
    return;
  }
  GlobalTimerTaskManager::getInstance().list().insert(this);
}

namespace {
// Creates the manager before the clock is read for a schedule. False at process exit, once the
// manager is gone: a task scheduled then stays idle.
bool managerReady() {
  if (!GlobalTimerTaskManager::isAlive()) return false;
  GlobalTimerTaskManager::getInstance();
  return true;
}
std::uint64_t timerTimeNow() {
  return GlobalTimerTaskManager::isAlive() ? GlobalTimerTaskManager::getInstance().list().timerTime : getClockNs();
}
}  // namespace

void TimerTask::scheduleOnce(std::uint32_t ms) {
  if (!managerReady()) return cancel();
  setSchedule(kOnce, getClockNs() + static_cast<std::uint64_t>(ms) * 1'000'000ull, 0);
  insertIntoMain();
}

void TimerTask::scheduleOnceNs(std::uint64_t ns) {
  if (!managerReady()) return cancel();
  setSchedule(kOnce, getClockNs() + ns, 0);
  insertIntoMain();
}

void TimerTask::scheduleOnceFromTimerTime(std::uint64_t ns) {
  if (!managerReady()) return cancel();
  setSchedule(kOnce, timerTimeNow() + ns, 0);
  insertIntoMain();
}

void TimerTask::scheduleFixedRate(std::uint32_t firstMs, std::uint32_t intervalMs) {
  if (!managerReady()) return cancel();
  const std::uint64_t interval = static_cast<std::uint64_t>(intervalMs) * 1'000'000ull;
  setSchedule(kFixedRate, getClockNs() + static_cast<std::uint64_t>(firstMs) * 1'000'000ull, interval ? interval : 1);
  insertIntoMain();
}

void TimerTask::scheduleFixedRateFromTimerTime(std::uint64_t firstNs, std::uint64_t intervalNs) {
  if (!managerReady()) return cancel();
  setSchedule(kFixedRate, timerTimeNow() + firstNs, intervalNs ? intervalNs : 1);
  insertIntoMain();
}

void TimerTask::scheduleEveryFrame() {
  if (!managerReady()) return cancel();
  setSchedule(kFixedRate, getClockNs() + kFrameIntervalNs, kFrameIntervalNs);
  insertIntoMain();
}

void TimerTask::scheduleFixedDelay(std::uint32_t firstMs, std::uint32_t intervalMs) {
  if (!managerReady()) return cancel();
  setSchedule(kFixedDelay, getClockNs() + static_cast<std::uint64_t>(firstMs) * 1'000'000ull,
              static_cast<std::uint64_t>(intervalMs) * 1'000'000ull);
  insertIntoMain();
}

void TimerTask::scheduleFixedDelayFromTimerTime(std::uint64_t firstNs, std::uint64_t intervalNs) {
  if (!managerReady()) return cancel();
  setSchedule(kFixedDelay, timerTimeNow() + firstNs, intervalNs);
  insertIntoMain();
}

std::uint64_t TimerTask::getTimerTime() { return timerTimeNow(); }

}  // namespace vell::core
