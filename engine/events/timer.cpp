/*
 * Keeps timers in a map ordered by id and runs them on the main loop's timer time. The manager
 * finds a timer by id and starts or stops it; schedule turns its delay and interval into one of
 * three kinds of timer task, and run passes a firing on to the listeners. While paused_ is set,
 * remainingNs_ holds the time left; otherwise the schedule does. Deleting and replacing both go
 * through remove, which stops the timer and then tells the manager's listeners.
 */
#include "engine/events/timer.h"

#include <algorithm>

#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "framework/io/stream.h"

namespace kiv {
namespace {
// 64 bits wide, so that a product with any 32-bit number of milliseconds fits: 2,147,483,647 ms is
// about 2.1e15 ns.
constexpr std::int64_t kNsPerMs = 1'000'000;
}  // namespace

// ---- Timer

Timer::Timer(std::int32_t id, std::int32_t delayMs, std::int32_t intervalMs, bool fixedRate)
    : id_(id), delayMs_(std::max(delayMs, 0)), intervalMs_(intervalMs < 1 ? 0 : intervalMs), fixedRate_(fixedRate) {}

Timer::~Timer() = default;

// Shared by start, resume and restart; firstNs counts only for the first firing. With an interval
// of 200 ms, a first time of 50 ms gives fixed-rate due times of 50, 250 and 450 ms, and a first
// time of 0 gives 200, 400 and 600 ms.
void Timer::schedule(std::int64_t firstNs) {
  const std::int64_t interval = std::int64_t{intervalMs_} * kNsPerMs;
  if (interval == 0) {
    // A negative time would become a huge unsigned delay, so it counts as 0.
    scheduleOnceFromTimerTime(static_cast<std::uint64_t>(std::max<std::int64_t>(firstNs, 0)));
    return;
  }
  if (firstNs <= 0) firstNs = interval;
  if (fixedRate_) {
    scheduleFixedRateFromTimerTime(static_cast<std::uint64_t>(firstNs), static_cast<std::uint64_t>(interval));
  } else {
    scheduleFixedDelayFromTimerTime(static_cast<std::uint64_t>(firstNs), static_cast<std::uint64_t>(interval));
  }
}

void Timer::start() {
  if (running_) return;
  schedule(std::int64_t{delayMs_} * kNsPerMs);
  running_ = true;
  paused_ = false;
}

// Keeps no remainder: a later start waits the whole delay again.
void Timer::stop() {
  if (!running_) return;
  running_ = false;
  paused_ = false;
  cancel();
}

void Timer::pause() {
  if (!running_ || paused_ || !isScheduled()) return;
  // Read before cancel, because due() belongs to the schedule that is about to go.
  remainingNs_ = static_cast<std::int64_t>(due() - getTimerTime());
  paused_ = true;
  cancel();
}

// The remainder serves as the first delay only. A timer of 1000 ms paused with 300 ms left fires
// 300 ms after the resume, then goes back to its interval.
void Timer::resume() {
  if (!running_ || !paused_) return;
  schedule(remainingNs_);
  paused_ = false;
}

// Unlike start, this also works on a running timer, so the old schedule is cancelled first.
// delayMs_ stays as it was and is used again after a stop and a start.
void Timer::restart(std::int64_t remainingNs, bool paused) {
  cancel();
  running_ = true;
  paused_ = paused;
  remainingNs_ = remainingNs;
  if (!paused) schedule(remainingNs);
}

// Not clamped: the result is negative when the due time has passed but the firing has not come
// yet. A timer that is neither paused nor scheduled has 0 left.
std::int64_t Timer::remainingNs() const {
  if (paused_) return remainingNs_;
  return isScheduled() ? static_cast<std::int64_t>(due() - getTimerTime()) : 0;
}

void Timer::addListener(Listener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void Timer::removeListener(Listener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Timer::run() {
  // A listener may delete the timer: it lives until the firing is over.
  const std::shared_ptr<Timer> self = weak_from_this().lock();
  // Cleared before the listeners are called, so that a start from within onTimer is not turned
  // away as already running.
  if (isOneShot()) {
    running_ = false;
    paused_ = false;
  }
  // Due at 1000 and fired in a pass at 1016 gives a lateness of 16 ns.
  const std::int64_t lateness = std::max<std::int64_t>(static_cast<std::int64_t>(firedPass() - firedDue()), 0);
  // The loop runs over a copy, since onTimer may change listeners_. The search in the live list
  // skips a listener that an earlier one removed and perhaps destroyed; one added during the
  // firing is first called at the next.
  const std::vector<Listener*> listeners = listeners_;
  for (Listener* l : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) l->onTimer(id_, lateness);
  }
}

// ---- TimerManager

TimerManager::~TimerManager() {
  // Others may still share a timer and keep it alive after the manager, so each is stopped here.
  // The manager's listeners are not told.
  for (auto& [id, timer] : timers_) timer->stop();
}

void TimerManager::remove(std::map<std::int32_t, std::shared_ptr<Timer>>::iterator it) {
  // The id and the timer are taken out before erase ends the iterator. As the entry is gone before
  // the listeners hear of it, findTimer(id) gives them null, unless one of them has created that
  // id anew.
  const std::int32_t id = it->first;
  const std::shared_ptr<Timer> timer = std::move(it->second);
  timers_.erase(it);
  // A deleted timer fires no more, whoever may still hold it.
  timer->stop();
  for (Listener* l : std::vector<Listener*>(listeners_)) l->timerRemoved(id);
}

void TimerManager::createTimer(std::int32_t id, std::int32_t delayMs, std::int32_t intervalMs, bool fixedRate) {
  deleteTimer(id);
  timers_.emplace(id, std::make_shared<Timer>(id, delayMs, intervalMs, fixedRate));
}

void TimerManager::deleteTimer(std::int32_t id) {
  const auto it = timers_.find(id);
  if (it != timers_.end()) remove(it);
}

// The ids first: listeners told of a removal may change the map.
template <class F>
void TimerManager::forRange(std::int32_t low, std::int32_t high, F f) {
  if (low > high) return;
  std::vector<std::int32_t> ids;
  // With ids 1, 4, 7 and 9, the range 3 to 8 collects 4 and 7. The callers' functions look each id
  // up again, so one that has vanished meanwhile is passed over.
  for (auto it = timers_.lower_bound(low); it != timers_.end() && it->first <= high; ++it) ids.push_back(it->first);
  for (std::int32_t id : ids) f(id);
}

void TimerManager::deleteTimersInRange(std::int32_t low, std::int32_t high) {
  forRange(low, high, [this](std::int32_t id) { deleteTimer(id); });
}

void TimerManager::deleteAllTimers() {
  // An empty map has no first or last id to take, hence the test.
  if (!timers_.empty()) deleteTimersInRange(timers_.begin()->first, std::prev(timers_.end())->first);
}

void TimerManager::startTimer(std::int32_t id) {
  if (const std::shared_ptr<Timer> t = findTimer(id)) t->start();
}

void TimerManager::startTimersInRange(std::int32_t low, std::int32_t high) {
  forRange(low, high, [this](std::int32_t id) { startTimer(id); });
}

void TimerManager::startAllTimers() {
  if (!timers_.empty()) startTimersInRange(timers_.begin()->first, std::prev(timers_.end())->first);
}

void TimerManager::stopTimer(std::int32_t id) {
  if (const std::shared_ptr<Timer> t = findTimer(id)) t->stop();
}

void TimerManager::stopTimersInRange(std::int32_t low, std::int32_t high) {
  forRange(low, high, [this](std::int32_t id) { stopTimer(id); });
}

void TimerManager::stopAllTimers() {
  if (!timers_.empty()) stopTimersInRange(timers_.begin()->first, std::prev(timers_.end())->first);
}

// Null for an unknown id; startTimer and stopTimer then do nothing.
std::shared_ptr<Timer> TimerManager::findTimer(std::int32_t id) const {
  const auto it = timers_.find(id);
  return it == timers_.end() ? nullptr : it->second;
}

void TimerManager::addListener(Listener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void TimerManager::removeListener(Listener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TimerManager::paused(const PauseEvent&) {
  // Remembered for read, which may restore running timers during the pause.
  gamePaused_ = true;
  for (auto& [id, timer] : timers_) timer->pause();
}

void TimerManager::resumed(const PauseEvent&) {
  gamePaused_ = false;
  for (auto& [id, timer] : timers_) timer->resume();
}

bool TimerManager::clear() {
  deleteAllTimers();
  return true;
}

// The running flag tells read whether a remainder follows, so both must keep the same field order.
// The paused state is not written; gamePaused_ decides it on loading.
void TimerManager::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(timers_.size()));
  for (const auto& [id, timer] : timers_) {
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(id));
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(timer->delayMs()));
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(timer->intervalMs()));
    out.writeByte(timer->isFixedRate() ? 1 : 0);
    out.writeByte(timer->isRunning() ? 1 : 0);
    if (timer->isRunning()) vell::io::writeInt64(out, timer->remainingNs());
  }
}

bool TimerManager::read(vell::io::InputStream& in) {
  if (vell::io::readUInt32(in) != kTag) return false;
  const std::uint32_t count = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t id = vell::io::readInt32(in);
    const std::int32_t delay = vell::io::readInt32(in);
    const std::int32_t interval = vell::io::readInt32(in);
    const bool fixedRate = vell::io::readUInt8(in) != 0;
    const bool running = vell::io::readUInt8(in) != 0;
    const std::int64_t remaining = running ? vell::io::readInt64(in) : 0;
    // Tested only after the whole record is read, so the next one starts at the right place.
    // Timers already in the map stay and win over saved ones of the same id.
    if (timers_.count(id)) continue;
    auto timer = std::make_shared<Timer>(id, delay, interval, fixedRate);
    // A game loaded while paused (from a load screen) keeps its timers halted until the pause ends.
    if (running) timer->restart(remaining, gamePaused_);
    timers_.emplace(id, std::move(timer));
  }
  return true;
}

// ---- natives

void initTimerFunctions(NativeFunctionManager& natives, TimerManager& manager) {
  // The registered functions capture this pointer, so the manager must outlive any call to them.
  TimerManager* m = &manager;
  natives.addFunction(0xB92D7CBC, 0x6DDA, 0x4F9F, {0x94, 0xFA, 0xB9, 0xAB, 0x43, 0x16, 0x44, 0x7C},
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 4, tolvex::NativeCall::Result::kNone);
                        const std::int32_t id = call.int32Arg(0), delay = call.int32Arg(1), interval = call.int32Arg(2);
                        m->createTimer(id, delay, interval, call.int32Arg(3) != 0);
                      });
  natives.addFunction(0x201DEC12, 0x83B5, 0x4638, {0xA2, 0xFC, 0x83, 0x58, 0x37, 0xFE, 0x18, 0x67},
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
                        m->deleteTimer(call.int32Arg(0));
                      });
  natives.addFunction(0x563FD47E, 0x8D95, 0x40BF, {0xAB, 0x5F, 0x7C, 0x69, 0x09, 0x81, 0xB1, 0x53},
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
                        m->startTimer(call.int32Arg(0));
                      });
  natives.addFunction(0x822BA0E3, 0x7F95, 0x4F5F, {0xA0, 0x67, 0xE1, 0xF4, 0x8D, 0x4C, 0x09, 0xDC},
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
                        m->stopTimer(call.int32Arg(0));
                      });
}

}  // namespace kiv
