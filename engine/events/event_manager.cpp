#include "engine/events/event_manager.h"

#include <algorithm>
#include <optional>

#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/decoder.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/variable_manager.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"

namespace kiv {

bool ManagedEventHandlerBase::consumeUse() {
  if (useCount <= 0) return false;
  return useCount-- == 1;
}

// ---- EventManager

EventManager::EventManager(VariableManager* variables, Decoder* decoder) : variables_(variables), decoder_(decoder) {}

EventManager::~EventManager() {
  // The handlers go before the types whose sources they unregister from.
  queue_.clear();
  handlers_.clear();
}

void EventManager::addEventType(std::shared_ptr<ManagedEventType> type) {
  if (!type) return;
  const std::string name = type->getTypeName();
  types_.emplace(name, std::move(type));
}

ManagedEventType* EventManager::findEventType(const std::string& name) const {
  const auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

void EventManager::addHandler(std::int32_t id, std::shared_ptr<ManagedEventHandler> handler) {
  if (!handler || findHandler(id)) return;
  handlers_.push_back(Entry{id, std::move(handler)});
}

ManagedEventHandler* EventManager::findHandler(std::int32_t id) const {
  for (const Entry& e : handlers_)
    if (e.id == id) return e.handler.get();
  return nullptr;
}

void EventManager::afterRemoval() {
  if (handlers_.empty()) nextHandlerId_ = kFirstAutomaticId;
}

// Removal moves the handlers out first: their destructors unregister them from their sources,
// which may remove further handlers of this manager.
void EventManager::removeEntry(std::vector<Entry>::iterator entry) {
  std::shared_ptr<ManagedEventHandler> gone;
  if (entry != handlers_.end()) {
    gone = std::move(entry->handler);
    handlers_.erase(entry);
  }
  afterRemoval();
}

void EventManager::removeHandler(std::int32_t id) {
  removeEntry(std::find_if(handlers_.begin(), handlers_.end(), [&](const Entry& e) { return e.id == id; }));
}

void EventManager::removeHandlersInRange(std::int32_t low, std::int32_t high) {
  if (low > high) return;
  std::vector<Entry> gone;
  std::vector<Entry> kept;
  for (Entry& e : handlers_) (e.id >= low && e.id <= high ? gone : kept).push_back(std::move(e));
  handlers_ = std::move(kept);
  afterRemoval();
}

void EventManager::removeAllHandlers() {
  std::vector<Entry> gone = std::move(handlers_);
  handlers_.clear();
  afterRemoval();
}

void EventManager::removeHandlerObject(const ManagedEventHandler* handler) {
  removeEntry(
      std::find_if(handlers_.begin(), handlers_.end(), [&](const Entry& e) { return e.handler.get() == handler; }));
}

void EventManager::postEvent(std::shared_ptr<ManagedEvent> event) {
  if (!event) return;
  if (state_ != kIdle) queue_.push_back(std::move(event));
  dispatchLoop();
}

void EventManager::requestStop() {
  if (state_ != kIdle) stopRequested_ = true;
}

void EventManager::resetArguments() {
  for (tolvex::VariableRef& a : arguments_) a = tolvex::VariableRef();
}

bool EventManager::bindArgument(const tolvex::VariableRef& ref) {
  for (tolvex::VariableRef& a : arguments_) {
    if (a.empty()) {
      a = ref;
      return true;
    }
  }
  return false;
}

void EventManager::setState(State state) {
  state_ = state;
  notifyTypes();
}

void EventManager::notifyTypes() {
  const State at = state_;
  // A type may cause a dispatch (and so another walk); this walk ends once the state moved.
  for (auto& [name, type] : types_) {
    type->stateChanged();
    if (state_ != at) return;
  }
}

void EventManager::dispatchLoop() {
  while (!queue_.empty() && state_ == kWaiting && waitRunning_ && decoder_) {
    const std::shared_ptr<ManagedEvent> event = std::move(queue_.front());
    queue_.pop_front();
    std::shared_ptr<ManagedEventHandler> handler;
    for (const Entry& e : handlers_) {
      if (e.handler->accepts(*event)) {
        handler = e.handler;
        break;
      }
    }
    if (!handler) continue;
    const std::uint32_t address = handler->getCodeAddress();
    if (address == ManagedEventHandler::kNoCode) continue;
    handler->onDispatch(*event);
    if (handler->consumeUse()) removeHandlerObject(handler.get());
    for (std::size_t i = 0; i < kArgumentCount; ++i)
      setVariableInt(arguments_[i], event->getArgument(static_cast<std::int32_t>(i)));
    // The handler returns to the event wait, whose start the reader stands on.
    decoder_->reader().call(address);
    waitRunning_ = false;
    decoder_->endCommand(true);
    setState(kInHandler);
  }
}

void EventManager::beginWait() {
  state_ = kWaiting;
  stopRequested_ = false;
  queue_.clear();
  notifyTypes();
}

void EventManager::finishHandler() {
  if (stopRequested_) {
    state_ = kIdle;
    queue_.clear();
    notifyTypes();
    return;
  }
  setState(kWaiting);
  dispatchLoop();
}

void EventManager::pauseWait() {
  if (state_ == kWaiting) setState(kWaitingPaused);
}

void EventManager::resumeWait() {
  if (state_ != kWaitingPaused) return;
  setState(kWaiting);
  dispatchLoop();
}

bool EventManager::endWait() {
  waitRunning_ = false;
  if (state_ == kIdle) return false;
  state_ = kIdle;
  queue_.clear();
  notifyTypes();
  return true;
}

bool EventManager::clear() {
  endWait();
  queue_.clear();
  removeAllHandlers();
  nextHandlerId_ = kFirstAutomaticId;
  resetArguments();
  stopRequested_ = false;
  return true;
}

void EventManager::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(state_));
  out.writeByte(stopRequested_ ? 1 : 0);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(nextHandlerId_));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(handlers_.size()));
  for (const Entry& e : handlers_) {
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(e.id));
    ManagedEventType* type = findEventType(e.handler->getTypeName());
    vell::io::writeString(out, type ? e.handler->getTypeName() : "");
    if (type) type->writeHandler(out, *e.handler);
  }
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(queue_.size()));
  for (const std::shared_ptr<ManagedEvent>& event : queue_) {
    ManagedEventType* type = findEventType(event->getTypeName());
    vell::io::writeString(out, type ? event->getTypeName() : "");
    if (type) type->writeEvent(out, *event);
  }
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(kArgumentCount));
  for (const tolvex::VariableRef& a : arguments_) variables_->writeVariableRef(out, a);
}

bool EventManager::read(vell::io::InputStream& in) {
  if (vell::io::readUInt32(in) != kTag) return false;
  const std::uint32_t state = vell::io::readUInt32(in);
  if (state > kInHandler) return false;
  if (state == kWaiting || state == kWaitingPaused) {
    setState(kWaiting);
  } else if (state == kInHandler) {
    setState(kInHandler);
  }
  stopRequested_ = vell::io::readUInt8(in) != 0;
  nextHandlerId_ = static_cast<std::int32_t>(vell::io::readUInt32(in));
  const std::uint32_t handlerCount = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < handlerCount; ++i) {
    const std::int32_t id = static_cast<std::int32_t>(vell::io::readUInt32(in));
    ManagedEventType* type = findEventType(vell::io::readString(in, kMaxTypeNameBytes));
    if (!type) return false;
    std::shared_ptr<ManagedEventHandler> handler = type->readHandler(in);
    if (!handler) return false;
    addHandler(id, std::move(handler));
  }
  const std::uint32_t eventCount = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < eventCount; ++i) {
    ManagedEventType* type = findEventType(vell::io::readString(in, kMaxTypeNameBytes));
    if (!type) return false;
    std::shared_ptr<ManagedEvent> event = type->readEvent(in);
    if (!event) return false;
    if (state_ != kIdle) queue_.push_back(std::move(event));
  }
  if (vell::io::readUInt32(in) != kArgumentCount) return false;
  for (tolvex::VariableRef& a : arguments_) a = variables_->readVariableRef(in);
  return true;
}

// ---- EventManagerCmdExecutor

const EventManagerCmdExecutor::CommandRow* EventManagerCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x1B0, true, &EventManagerCmdExecutor::cmdWait},
      {0x1B1, false, &EventManagerCmdExecutor::cmdRequestStop},
      {0x1B2, false, &EventManagerCmdExecutor::cmdRemove},
      {0x1B3, false, &EventManagerCmdExecutor::cmdBind},
      {0, false, nullptr},
  };
  return rows;
}

void EventManagerCmdExecutor::cmdWait() {
  CodeReader& r = *reader_;
  const std::uint32_t after = r.position();
  // A handler dispatched from here on returns to this same command.
  r.setPosition(decoder_->currentStart());
  switch (manager_.getState()) {
    case EventManager::kIdle:
      manager_.setWaitRunning(true);
      manager_.beginWait();
      break;
    case EventManager::kInHandler:
      manager_.setWaitRunning(true);
      manager_.finishHandler();
      break;
    default: {
      // A wait is active already, so this one cannot be: the scenario stops.
      Decoder* d = decoder_;
      detach();
      d->stop(0);
      d->endCommand(true);
      return;
    }
  }
  if (manager_.getState() == EventManager::kIdle) {
    r.setPosition(after);
    manager_.setWaitRunning(false);
    endBlockingCommand();
  } else if (manager_.getState() == EventManager::kInHandler) {
    endBlockingCommand();
  }
}

void EventManagerCmdExecutor::cmdRequestStop() {
  bool stop = true;
  readOptions(*reader_, {{0, stop}});
  if (stop) manager_.requestStop();
  endBlockingCommand();
}

void EventManagerCmdExecutor::cmdRemove() {
  std::optional<std::int32_t> low;
  const auto removeOne = [&](CodeReader& r) { manager_.removeHandler(r.readInt()); };
  const auto removeAll = [&](CodeReader& r) {
    if (r.readBool()) manager_.removeAllHandlers();
  };
  const auto rangeLow = [&](CodeReader& r) { low = r.readInt(); };
  const auto rangeHigh = [&](CodeReader& r) {
    const std::int32_t high = r.readInt();
    if (!low) return;
    manager_.removeHandlersInRange(*low, high);
    low.reset();
  };
  readOptions(*reader_, {{0, removeOne}, {1, removeAll}, {2, rangeLow}, {3, rangeHigh}});
  endBlockingCommand();
}

void EventManagerCmdExecutor::cmdBind() {
  manager_.resetArguments();
  const auto bind = [&](CodeReader& r) { manager_.bindArgument(r.readVariable()); };
  readOptions(*reader_, {{0, bind}});
  endBlockingCommand();
}

void EventManagerCmdExecutor::pause() { manager_.pauseWait(); }

void EventManagerCmdExecutor::resume() { manager_.resumeWait(); }

void EventManagerCmdExecutor::abort() {
  manager_.endWait();
  endBlockingCommand();
}

void EventManagerCmdExecutor::readState(vell::io::InputStream&, std::int32_t, CodeReader& reader, Decoder& decoder,
                                        bool paused) {
  if (manager_.getState() != EventManager::kWaiting) throw vell::io::IOException();
  attach(reader, decoder);
  manager_.setWaitRunning(true);
  if (paused) {
    manager_.pauseWait();
  } else {
    manager_.dispatchLoop();
  }
}

// ---- natives

void initEventManagerFunctions(NativeFunctionManager& natives, EventManager& manager) {
  EventManager* m = &manager;
  natives.addFunction(0x278ECF3E, 0x70CD, 0x4687, {0xB2, 0x71, 0x05, 0x96, 0x06, 0xBE, 0x66, 0xFB},
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
                        m->removeHandler(call.int32Arg(0));
                      });
  natives.addFunction(0x9CC97E1B, 0x54D4, 0x47C2, {0x81, 0xE7, 0x2C, 0x56, 0x78, 0x53, 0x6D, 0xCE},
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
                        const std::int32_t low = call.int32Arg(0);
                        m->removeHandlersInRange(low, call.int32Arg(1));
                      });
  natives.addFunction(0x54AFBD4B, 0x72F7, 0x4A87, {0x81, 0x39, 0x5C, 0xB2, 0x16, 0xD5, 0xB1, 0x04},
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 0, tolvex::NativeCall::Result::kNone);
                        m->removeAllHandlers();
                      });
  natives.addFunction(0xE6DA3850, 0x0282, 0x4146, {0xBB, 0xF9, 0x09, 0x73, 0xF2, 0x8E, 0x42, 0x65},
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 0, tolvex::NativeCall::Result::kNone);
                        m->requestStop();
                      });
}

}  // namespace kiv
