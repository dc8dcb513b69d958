/*
 * Turns the firings of a script timer into calls on a script object. A firing reaches onTimer,
 * which goes through the type's dispatcher with the handler's own timer id and the rounded
 * lateness. The timer gets the handler as a raw pointer while the handler holds the timer weakly,
 * so createAttached registers it and the destructor takes it out again. Saving records whether the
 * timer still lives, and reading chooses between the two create methods by that byte.
 */
#include "engine/events/timer_functional_handler.h"

#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "framework/io/stream.h"

namespace kiv {

TimerFunctionalEventHandler::~TimerFunctionalEventHandler() {
  if (const std::shared_ptr<Timer> t = timer.lock()) t->removeListener(this);
}

void TimerFunctionalEventHandler::onTimer(std::int32_t, std::int64_t latenessNs) {
  // The locked pointer also keeps the type alive until the dispatcher returns, whatever the script
  // releases meanwhile.
  const std::shared_ptr<TimerFunctionalEventHandlerType> t = type.lock();
  if (!t || timer.expired()) return;
  // The script may remove this handler: it lives until the call is over.
  const std::shared_ptr<FunctionalEventHandler> keep = weak_from_this().lock();
  t->callDispatcher(kTimerDispatcher, object, {timerId, timerLatenessMs(latenessNs)});
}

std::int32_t timerLatenessMs(std::int64_t latenessNs) {
  // Adding 999999 before dividing rounds up: 0 ns gives 0, 1 ns and 1000000 ns give 1, 1000001 ns
  // gives 2.
  const std::uint64_t ms = (static_cast<std::uint64_t>(latenessNs) + 999999u) / 1000000u;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

std::shared_ptr<FunctionalEventHandler> TimerFunctionalEventHandlerType::createAttached(tolvex::VariableRef object,
                                                                                      std::int32_t timerId) {
  const std::shared_ptr<Timer> timer = timers_->findTimer(timerId);
  if (!timer) return nullptr;
  auto handler = std::make_shared<TimerFunctionalEventHandler>(std::move(object), timerId, timer, weak_from_this());
  timer->addListener(handler.get());
  return handler;
}

std::shared_ptr<FunctionalEventHandler> TimerFunctionalEventHandlerType::createDetached(tolvex::VariableRef object,
                                                                                      std::int32_t timerId) {
  // An empty weak pointer counts as expired, so isAttached answers false and onTimer returns
  // early; the id is kept for the next save.
  return std::make_shared<TimerFunctionalEventHandler>(std::move(object), timerId, std::weak_ptr<Timer>(),
                                                       weak_from_this());
}

void TimerFunctionalEventHandlerType::write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) {
  const auto& h = static_cast<const TimerFunctionalEventHandler&>(handler);
  out.writeByte(h.isAttached() ? 1 : 0);
  writeRef(out, h.object);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.timerId));
}

std::shared_ptr<FunctionalEventHandler> TimerFunctionalEventHandlerType::read(vell::io::InputStream& in) {
  // Only 1 means attached. The object and the id are read in either case, so the stream stands
  // after the body even when createAttached finds no timer and answers null.
  const bool attached = vell::io::readUInt8(in) == 1;
  tolvex::VariableRef object = readRef(in);
  const std::int32_t timerId = vell::io::readInt32(in);
  return attached ? createAttached(std::move(object), timerId) : createDetached(std::move(object), timerId);
}

void initTimerFunctionalEventHandlerFunctions(NativeFunctionManager& natives, FunctionalEventHandlerManager& manager,
                                              std::shared_ptr<TimerFunctionalEventHandlerType> type) {
  FunctionalEventHandlerManager* m = &manager;
  natives.addFunction(NativeFunctionId::parse("{7439141C-54CB-4E42-8D01-5076C1145601}"),
                      [m, type](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 3, tolvex::NativeCall::Result::kNone);
                        const std::int32_t id = call.int32Arg(0), timerId = call.int32Arg(1);
                        m->add(id, type->createAttached(type->makeRef(call.objectArg(2)), timerId));
                      });
}

}  // namespace kiv
