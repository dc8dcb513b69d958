/*
 * Turns timer firings into events for scenario handlers and merges firings that cannot be
 * delivered yet into one count. The first handler for a timer id creates a TimerEventTimer that
 * listens to the timer, and the last one to go drops it. onTimer posts at once when the event
 * manager is waiting with an empty queue; otherwise it counts, and a later firing or stateChanged
 * posts the sum. The source lists handlers by raw pointer, so handlers and source unhook from each
 * other when either is destroyed.
 */
#include "engine/events/timer_events.h"

#include <cstring>
#include <optional>
#include <vector>

#include "engine/script/code_pointer.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "framework/io/stream.h"

namespace kiv {

// ---- the handler

TimerEventHandler::~TimerEventHandler() {
  // Null once the source has been destroyed first; its destructor clears this pointer in each
  // registered handler.
  if (source) source->unregisterHandler(this);
}

// Handlers of different timers see the same event type, so the timer id has to match as well.
bool TimerEventHandler::accepts(const ManagedEvent& event) const {
  if (std::strcmp(event.getTypeName(), TimerEvent::kTypeName) != 0) return false;
  const auto* e = dynamic_cast<const TimerEvent*>(&event);
  return e && e->timerId == timerId;
}

// ---- the listener of one timer

TimerEventTimer::TimerEventTimer(std::shared_ptr<Timer> timer, EventManager* eventManager, std::int32_t pendingCount)
    : timer(std::move(timer)), eventManager(eventManager), pendingCount(pendingCount) {
  // The parameter has the member's name and was moved from, so this-> is needed to reach the
  // member. The shared pointer keeps the timer alive until the destructor has removed the
  // listener.
  this->timer->addListener(this);
}

TimerEventTimer::~TimerEventTimer() { timer->removeListener(this); }

// Reports the withheld firings plus extra: with 3 pending, post(1) sends a count of 4. The count
// is reset before postEvent, because posting may destroy this object.
void TimerEventTimer::post(std::int32_t extra) {
  auto event = std::make_shared<TimerEvent>(timer->id(), pendingCount + extra);
  pendingCount = 0;
  eventManager->postEvent(std::move(event));
}

void TimerEventTimer::onTimer(std::int32_t, std::int64_t latenessNs) {
  if (!eventManager) return;
  // A one-shot posts whatever the event manager's state, as no further firing would carry its
  // count. The post comes last because it may end this listener.
  if (timer->isOneShot()) {
    timer->stop();
    post(1);
    return;
  }
  const std::int64_t intervalNs = std::int64_t{timer->intervalMs()} * 1'000'000;
  // A fixed-rate firing late by a whole interval has another one following in the same pass, so it
  // is only counted. With an interval of 100 ms and a pass at 350 ms, the firings due at 100 and
  // 200 ms are 250 and 150 ms late and are counted; the one due at 300 ms posts 3, if the event
  // manager is waiting with an empty queue.
  if ((timer->isFixedRate() && latenessNs >= intervalNs) || !eventManager->isQueueEmpty() ||
      eventManager->getState() != EventManager::kWaiting) {
    ++pendingCount;
    return;
  }
  post(1);
}

// ---- the source

TimerEventSource::TimerEventSource(const SecReader* scenario, std::shared_ptr<TimerManager> timerManager)
    : scenario_(scenario), timerManager_(std::move(timerManager)) {
  timerManager_->addListener(this);
}

TimerEventSource::~TimerEventSource() {
  timerManager_->removeListener(this);
  // Handlers can outlive the source; without this their destructors would call into a destroyed
  // object.
  for (auto& [id, handler] : registrations_) handler->source = nullptr;
}

std::shared_ptr<ManagedEventHandler> TimerEventSource::createHandler(std::uint32_t codeAddress, std::int32_t useCount,
                                                                     std::int32_t timerId) {
  // Null when the timer does not exist, so timers must be created or loaded before their handlers.
  const std::shared_ptr<Timer> timer = timerManager_->findTimer(timerId);
  if (!timer) return nullptr;
  // One listener serves all handlers of a timer, so a firing is counted once however many handlers
  // there are.
  if (!timerListeners_.count(timerId))
    timerListeners_.emplace(timerId, std::make_shared<TimerEventTimer>(timer, eventManager_, 0));
  auto handler = std::make_shared<TimerEventHandler>(codeAddress, useCount, timerId, this);
  // Only a raw pointer is kept; the caller owns the handler, whose destructor takes this entry out
  // again.
  registrations_.emplace(timerId, handler.get());
  return handler;
}

void TimerEventSource::unregisterHandler(TimerEventHandler* handler) {
  // Several handlers can share a timer id, so the pointer picks the entry. Erasing ends the
  // iterator, hence the break.
  const auto [first, last] = registrations_.equal_range(handler->timerId);
  for (auto it = first; it != last; ++it) {
    if (it->second == handler) {
      registrations_.erase(it);
      break;
    }
  }
  // With the last handler gone the listener goes too, along with any firings it was still holding
  // back.
  if (!registrations_.count(handler->timerId)) timerListeners_.erase(handler->timerId);
}

void TimerEventSource::timerRemoved(std::int32_t timerId) {
  // Collected first, because removing handlers erases entries of registrations_ and would upset a
  // loop running over them.
  std::vector<TimerEventHandler*> handlers;
  const auto [first, last] = registrations_.equal_range(timerId);
  for (auto it = first; it != last; ++it) handlers.push_back(it->second);
  // Each removal destroys the handler, which unregisters it.
  if (eventManager_)
    for (TimerEventHandler* h : handlers) eventManager_->removeHandlerObject(h);
  // The removed timer is let go at once, whoever still holds a handler of it.
  timerListeners_.erase(timerId);
}

void TimerEventSource::writeEvent(vell::io::OutputStream& out, const ManagedEvent& event) {
  // The cast is unchecked: the caller must pass a TimerEvent.
  const auto& e = static_cast<const TimerEvent&>(event);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(e.timerId));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(e.count));
}

std::shared_ptr<ManagedEvent> TimerEventSource::readEvent(vell::io::InputStream& in) {
  // Read in a statement of its own, since C++ does not fix the order in which two arguments of one
  // call are evaluated.
  const std::int32_t timerId = vell::io::readInt32(in);
  return std::make_shared<TimerEvent>(timerId, vell::io::readInt32(in));
}

void TimerEventSource::writeHandler(vell::io::OutputStream& out, const ManagedEventHandler& handler) {
  const auto& h = static_cast<const TimerEventHandler&>(handler);
  writeCodePointer(out, *scenario_, h.codeAddress);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.useCount));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.timerId));
}

std::shared_ptr<ManagedEventHandler> TimerEventSource::readHandler(vell::io::InputStream& in) {
  const std::uint32_t code = readCodePointer(in, *scenario_);
  const std::int32_t useCount = vell::io::readInt32(in);
  return createHandler(code, useCount, vell::io::readInt32(in));
}

void TimerEventSource::stateChanged() {
  // The same condition under which onTimer may post directly. At most one listener posts per call;
  // the others keep their counts for a later state change.
  if (!eventManager_ || !eventManager_->isQueueEmpty() || eventManager_->getState() != EventManager::kWaiting) return;
  for (auto& [id, listener] : timerListeners_) {
    if (listener->timer->isRunning() && listener->pendingCount >= 1) {
      // The post may end this very listener: nothing of it is used afterwards.
      listener->post(0);
      return;
    }
  }
}

void TimerEventSource::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(timerListeners_.size()));
  for (const auto& [id, listener] : timerListeners_) {
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(id));
    // A stopped timer's pending count is not saved and comes back as 0.
    const bool running = listener->timer->isRunning();
    out.writeByte(running ? 1 : 0);
    if (running) vell::io::writeUInt32(out, static_cast<std::uint32_t>(listener->pendingCount));
  }
}

bool TimerEventSource::read(vell::io::InputStream& in) {
  if (vell::io::readUInt32(in) != kTag) return false;
  const std::uint32_t count = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t id = vell::io::readInt32(in);
    const bool running = vell::io::readUInt8(in) != 0;
    const std::int32_t pending = running ? vell::io::readInt32(in) : 0;
    const std::shared_ptr<Timer> timer = timerManager_->findTimer(id);
    // The timers themselves must be loaded before this block, or it is refused here.
    if (!timer) return false;
    // An existing listener keeps its own count. The saved one is therefore taken over only if no
    // handler has been created for this timer yet.
    if (!timerListeners_.count(id))
      timerListeners_.emplace(id, std::make_shared<TimerEventTimer>(timer, eventManager_, pending));
  }
  return true;
}

// ---- commands

const TimerEventCmdExecutor::CommandRow* TimerEventCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x1D0, false, &TimerEventCmdExecutor::cmdAddHandler}, {0x1D1, false, &TimerEventCmdExecutor::cmdCreate},
      {0x1D2, false, &TimerEventCmdExecutor::cmdDelete},     {0x1D3, false, &TimerEventCmdExecutor::cmdStart},
      {0x1D4, false, &TimerEventCmdExecutor::cmdStop},       {0, false, nullptr},
  };
  return rows;
}

void TimerEventCmdExecutor::cmdAddHandler() {
  std::optional<std::int32_t> id, timerId;
  std::optional<CodeAddress> code;
  std::int32_t useCount = 0;
  readOptions(*reader_, {{0, id}, {1, code}, {2, useCount}, {3, timerId}});
  if (!id) id = events_.allocateHandlerId();
  // The code address and the timer are required; a missing use count stays 0.
  if (!code || !code->valid || !timerId) return;
  // createHandler gives null for an unknown timer, and that null is passed on to addHandler.
  events_.addHandler(*id, source_.createHandler(code->offset, useCount, *timerId));
}

void TimerEventCmdExecutor::cmdCreate() {
  std::optional<std::int32_t> id;
  std::int32_t delay = 0, interval = 0;
  bool fixedRate = false;
  readOptions(*reader_, {{0, id}, {1, delay}, {2, interval}, {3, fixedRate}});
  // Without an id nothing is created, though the options have been read.
  if (id) timers_.createTimer(*id, delay, interval, fixedRate);
}

void TimerEventCmdExecutor::forTimers(void (TimerManager::*one)(std::int32_t),
                                      void (TimerManager::*range)(std::int32_t, std::int32_t),
                                      void (TimerManager::*all)()) {
  // The three commands share these options and differ only in the manager methods passed in. Each
  // option acts as soon as it is read, so the low bound has to come before the high one: 10 and
  // then 19 act on timers 10 to 19.
  std::optional<std::int32_t> low;
  const auto single = [&](CodeReader& r) { (timers_.*one)(r.readInt()); };
  const auto rangeLow = [&](CodeReader& r) { low = r.readInt(); };
  const auto rangeHigh = [&](CodeReader& r) {
    // Read even when no low bound came, so that the reader moves past the value.
    const std::int32_t high = r.readInt();
    if (low) (timers_.*range)(*low, high);
  };
  const auto every = [&](CodeReader& r) {
    if (r.readBool()) (timers_.*all)();
  };
  readOptions(*reader_, {{0, single}, {1, rangeLow}, {2, rangeHigh}, {3, every}});
}

void TimerEventCmdExecutor::cmdDelete() {
  forTimers(&TimerManager::deleteTimer, &TimerManager::deleteTimersInRange, &TimerManager::deleteAllTimers);
}

void TimerEventCmdExecutor::cmdStart() {
  // Timers that are running already are left as they are, since Timer::start returns at once for
  // them.
  forTimers(&TimerManager::startTimer, &TimerManager::startTimersInRange, &TimerManager::startAllTimers);
}

void TimerEventCmdExecutor::cmdStop() {
  // Stopped timers stay in the manager with their handlers; only deleting takes both away.
  forTimers(&TimerManager::stopTimer, &TimerManager::stopTimersInRange, &TimerManager::stopAllTimers);
}

// ---- native

void initTimerEventFunctions(NativeFunctionManager& natives, EventManager& events, TimerEventSource& source) {
  // Both pointers are captured by the registered function, so the two objects must outlive any
  // call to it.
  EventManager* m = &events;
  TimerEventSource* s = &source;
  natives.addFunction(0x2E858F16, 0xFBCB, 0x43A4, {0x81, 0x91, 0x15, 0x22, 0x8F, 0x00, 0x48, 0x38},
                      [m, s](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 4);
                        std::int32_t id = call.int32Arg(0);
                        const std::uint32_t code = call.codeAddressArg(1);
                        const std::int32_t timerId = call.int32Arg(2), useCount = call.int32Arg(3);
                        // A negative id asks for a fresh one, which the script learns from the
                        // return value. The id is returned even when the timer does not exist and
                        // no handler was made.
                        if (id < 0) id = m->allocateHandlerId();
                        m->addHandler(id, s->createHandler(code, useCount, timerId));
                        call.returnInt32(id);
                      });
}

}  // namespace kiv
