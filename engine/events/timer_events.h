#pragma once
// Timer events: the event type "TIMER_EVENT" of the event manager, through which scenario
// handlers run when a script timer fires, and the commands of the timers (0x1D0-0x1D4).
//
// One listener per timer that has handlers turns firings into events. A firing that cannot be
// delivered at once (no event wait is listening, events are queued, or a fixed-rate timer is a
// whole interval or more behind and catching up) is counted instead of queued, and the next event
// of that timer carries the count (argument 1), so a slow handler never faces a backlog. Whenever
// the wait listens again with nothing queued, the first running timer (in id order) with a count
// gets an event carrying it.
//
// Saved block "TEvS" (game context, after the timers, before the event manager; little-endian)
//   tag "TEvS", u32 count, per timer that has handlers in ascending id: u32 timer id, u8 1 when
//   the timer runs (then u32 the firings not yet delivered), else 0.
// Reading
//   A foreign tag or a timer the timer manager does not hold answers false; short data raises
//   IOFormatException. A repeated id keeps the first entry.
//
// Event body: u32 timer id, u32 count. Handler body: code position (writeCodePointer), u32 use
// count, u32 timer id; a handler whose timer is missing cannot be read back.
#include <cstdint>
#include <map>
#include <memory>

#include "engine/events/event_manager.h"
#include "engine/events/timer.h"
#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"

namespace kiv {

class SecReader;

class TimerEvent final : public ManagedEvent {
 public:
  static constexpr const char* kTypeName = "TIMER_EVENT";
  TimerEvent(std::int32_t timerId, std::int32_t count) : timerId(timerId), count(count) {}
  const char* getTypeName() const override { return kTypeName; }
  std::int32_t getArgument(std::int32_t index) const override { return index == 0 ? timerId : index == 1 ? count : 0; }

  std::int32_t timerId;
  std::int32_t count;  // the firings this event stands for
};

class TimerEventSource;

class TimerEventHandler final : public ManagedEventHandlerBase {
 public:
  TimerEventHandler(std::uint32_t codeAddress, std::int32_t useCount, std::int32_t timerId, TimerEventSource* source)
      : ManagedEventHandlerBase(codeAddress, useCount), timerId(timerId), source(source) {}
  ~TimerEventHandler() override;
  const char* getTypeName() const override { return TimerEvent::kTypeName; }
  bool accepts(const ManagedEvent& event) const override;

  std::int32_t timerId;
  TimerEventSource* source;
};

// Listens to one timer for the source.
class TimerEventTimer final : public Timer::Listener {
 public:
  TimerEventTimer(std::shared_ptr<Timer> timer, EventManager* eventManager, std::int32_t pendingCount);
  ~TimerEventTimer() override;
  void onTimer(std::int32_t timerId, std::int64_t latenessNs) override;
  // Posts an event standing for the firings counted and `extra` more; the count starts again.
  // The post may end this listener (a handler used up).
  void post(std::int32_t extra);

  std::shared_ptr<Timer> timer;
  EventManager* eventManager;
  std::int32_t pendingCount;
};

class TimerEventSource final : public ManagedEventType, public ContextHolder, public TimerManager::Listener {
 public:
  static constexpr std::uint32_t kTag = 0x53764554;  // "TEvS"

  TimerEventSource(const SecReader* scenario, std::shared_ptr<TimerManager> timerManager);
  ~TimerEventSource() override;
  TimerEventSource(const TimerEventSource&) = delete;
  TimerEventSource& operator=(const TimerEventSource&) = delete;

  // Set by the assembly once the manager exists.
  void setEventManager(EventManager* manager) { eventManager_ = manager; }

  // Null when the timer manager has no timer of that id.
  std::shared_ptr<ManagedEventHandler> createHandler(std::uint32_t codeAddress, std::int32_t useCount,
                                                     std::int32_t timerId);
  void unregisterHandler(TimerEventHandler* handler);
  const std::map<std::int32_t, std::shared_ptr<TimerEventTimer>>& timerListeners() const { return timerListeners_; }

  // TimerManager::Listener
  void timerRemoved(std::int32_t timerId) override;

  // ManagedEventType
  const char* getTypeName() const override { return TimerEvent::kTypeName; }
  void writeEvent(vell::io::OutputStream& out, const ManagedEvent& event) override;
  std::shared_ptr<ManagedEvent> readEvent(vell::io::InputStream& in) override;
  void writeHandler(vell::io::OutputStream& out, const ManagedEventHandler& handler) override;
  std::shared_ptr<ManagedEventHandler> readHandler(vell::io::InputStream& in) override;
  void stateChanged() override;

  // ContextHolder: removing the timers and their handlers empties the listeners, so clear does
  // nothing.
  bool clear() override { return true; }
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  TimerManager& timerManager() const { return *timerManager_; }

 private:
  const SecReader* scenario_;
  std::shared_ptr<TimerManager> timerManager_;
  EventManager* eventManager_ = nullptr;
  std::map<std::int32_t, std::shared_ptr<TimerEventTimer>> timerListeners_;
  std::multimap<std::int32_t, TimerEventHandler*> registrations_;
};

// Commands 0x1D0 (a timer event handler), 0x1D1 (create a timer), 0x1D2 (delete timers), 0x1D3
// (start timers) and 0x1D4 (stop timers).
class TimerEventCmdExecutor final : public NoBlockCodeCmdExecutorImpl<TimerEventCmdExecutor> {
 public:
  TimerEventCmdExecutor(EventManager& events, TimerEventSource& source, TimerManager& timers)
      : events_(events), source_(source), timers_(timers) {}
  static const CommandRow* commandTable();

  void cmdAddHandler();   // 0x1D0
  void cmdCreate();       // 0x1D1
  void cmdDelete();       // 0x1D2
  void cmdStart();        // 0x1D3
  void cmdStop();         // 0x1D4

 private:
  // 0x1D2-0x1D4: tag 0 one id, 1 and 2 the ends of a range, 3 all.
  void forTimers(void (TimerManager::*one)(std::int32_t), void (TimerManager::*range)(std::int32_t, std::int32_t),
                 void (TimerManager::*all)());

  EventManager& events_;
  TimerEventSource& source_;
  TimerManager& timers_;
};

// {2E858F16-FBCB-43A4-8191-15228F004838} addTimerEventHandler(id, code, timer id, use count):
// the handler id (a negative id takes the next automatic one).
void initTimerEventFunctions(NativeFunctionManager& natives, EventManager& events, TimerEventSource& source);

}  // namespace kiv
