#pragma once
// The timer kind of functional event handlers ("Timer"): every firing of a script timer calls
// "__std_dispatch_timer_event" with (timer id, lateness in whole ms rounded up) after the
// handler's object. Firings are never consumed. A handler whose timer is deleted or replaced
// stays registered, never fires again (a new timer of the same id neither), and is saved as not
// attached.
//
// Body after the attached byte and the object (functional_event_handler.h), little-endian:
// u32 timer id. An attached handler is made again only when its timer exists again.
#include <cstdint>
#include <memory>

#include "engine/events/functional_event_handler.h"
#include "engine/events/timer.h"

namespace kiv {

class TimerFunctionalEventHandlerType;

class TimerFunctionalEventHandler final : public FunctionalEventHandler, public Timer::Listener {
 public:
  TimerFunctionalEventHandler(tolvex::VariableRef object, std::int32_t timerId, std::weak_ptr<Timer> timer,
                              std::weak_ptr<TimerFunctionalEventHandlerType> type)
      : FunctionalEventHandler(std::move(object)), timerId(timerId), timer(std::move(timer)), type(std::move(type)) {}
  ~TimerFunctionalEventHandler() override;
  const char* getTypeName() const override { return "Timer"; }
  // The id the timer passes is not used: the handler sends its own.
  void onTimer(std::int32_t id, std::int64_t latenessNs) override;

  bool isAttached() const { return !timer.expired(); }

  std::int32_t timerId;
  std::weak_ptr<Timer> timer;
  std::weak_ptr<TimerFunctionalEventHandlerType> type;
};

class TimerFunctionalEventHandlerType final
    : public FunctionalEventHandlerType,
      public std::enable_shared_from_this<TimerFunctionalEventHandlerType> {
 public:
  // None owned.
  TimerFunctionalEventHandlerType(VariableManager* variables, NativeFunctionManager* natives,
                                  const SecReader* scenario, TimerManager* timers)
      : FunctionalEventHandlerType(variables, natives, scenario), timers_(timers) {}
  const char* getName() const override { return "Timer"; }
  // Empty when no timer has that id.
  std::shared_ptr<FunctionalEventHandler> createAttached(tolvex::VariableRef object, std::int32_t timerId);
  // Never fires.
  std::shared_ptr<FunctionalEventHandler> createDetached(tolvex::VariableRef object, std::int32_t timerId);
  void write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) override;
  std::shared_ptr<FunctionalEventHandler> read(vell::io::InputStream& in) override;

 private:
  TimerManager* timers_;
};

// The lateness the dispatcher gets: whole ms, rounded up, the low 32 bits.
std::int32_t timerLatenessMs(std::int64_t latenessNs);

// {7439141C-54CB-4E42-8D01-5076C1145601} addHandler(handler id, timer id, object).
void initTimerFunctionalEventHandlerFunctions(NativeFunctionManager& natives, FunctionalEventHandlerManager& manager,
                                              std::shared_ptr<TimerFunctionalEventHandlerType> type);

}  // namespace kiv
