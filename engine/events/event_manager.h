#pragma once
// The event manager: scenario code reacting to what the player or time does (a mouse action on a
// layer, a key on a layer, a script timer) through handlers that are pieces of the scenario's own
// code. Event sources turn input and timer firings into ManagedEvents and post them; while the
// scenario sits in the event-wait command 0x1B0 the manager takes them in order, hands each to
// the first registered handler that accepts it, writes the event's six argument values into the
// script variables that 0x1B3 bound, and makes the Decoder call the handler's code as a
// subroutine. The subroutine returns to the event wait, which dispatches the next event, waits
// again, or ends when 0x1B1 asked for the end.
//
// States
//   0 idle: no event wait; posted events are discarded.
//   1 waiting: 0x1B0 blocks the Decoder; a posted event is dispatched at once.
//   2 waiting and paused: the Decoder is paused during the wait; events queue up.
//   3 in handler: a handler's code runs on the Decoder; events queue up until it returns to 0x1B0.
//   Every change of state is told to the event types, in the order of their names.
//
// Handler ids: the scenario's own, or automatic ones counted from 0x40000000; the count starts
// there again whenever a removal leaves no handler.
//
// Saved block "EvMg" (game context, little-endian)
//   tag "EvMg", u32 state, u8 stop requested (0 or 1), u32 next automatic id, u32 handler count,
//   per handler in registration order: u32 id, u32 n and n bytes of its type's name, the body its
//   type writes; u32 queued event count, per event oldest first: u32 n and n bytes of the type
//   name, the body its type writes; u32 6, then the six argument bindings as variable references
//   (VariableManager::writeVariableRef).
// Reading
//   A foreign tag or a state above 3 answers false. Type names longer than kMaxTypeNameBytes
//   and short data raise IOFormatException. A type name that is not registered, a handler or an
//   event its type cannot make again (a handler's layer or timer is missing) and a binding count
//   other than 6 answer false. A saved wait (state 1 or 2) comes back as waiting (1) and
//   dispatches only once the Decoder has taken up its running 0x1B0 again (the executor's
//   readState); a saved handler run comes back as 3.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"
#include "engine/script/tolvex_object.h"

namespace kiv {

class Decoder;
class NativeFunctionManager;
class VariableManager;

class ManagedEvent {
 public:
  virtual ~ManagedEvent() = default;
  // The name of the event's type ("MOUSE_ON_LAYER_EVENT", ...).
  virtual const char* getTypeName() const = 0;
  // Argument 0 to 5; 0 for an index the event does not define.
  virtual std::int32_t getArgument(std::int32_t index) const = 0;
};

class ManagedEventHandler {
 public:
  virtual ~ManagedEventHandler() = default;
  virtual const char* getTypeName() const = 0;
  virtual bool accepts(const ManagedEvent& event) const = 0;
  // The position of the handler's code in CODE; kNoCode for none.
  virtual std::uint32_t getCodeAddress() const = 0;
  // One dispatch used up; true: the handler goes now.
  virtual bool consumeUse() = 0;
  // Just before the handler runs.
  virtual void onDispatch(const ManagedEvent& event) = 0;

  static constexpr std::uint32_t kNoCode = 0xFFFFFFFF;
};

class ManagedEventHandlerBase : public ManagedEventHandler {
 public:
  // A use count of 0 or less: any number of dispatches.
  ManagedEventHandlerBase(std::uint32_t codeAddress, std::int32_t useCount)
      : codeAddress(codeAddress), useCount(useCount) {}
  std::uint32_t getCodeAddress() const override { return codeAddress; }
  // A handler made with count n runs n times.
  bool consumeUse() override;
  void onDispatch(const ManagedEvent&) override {}

  std::uint32_t codeAddress;
  std::int32_t useCount;
};

// An event source: makes its events and handlers again from saved data, and hears of the
// manager's state changes.
class ManagedEventType {
 public:
  virtual ~ManagedEventType() = default;
  virtual const char* getTypeName() const = 0;
  virtual void writeEvent(vell::io::OutputStream& out, const ManagedEvent& event) = 0;
  // Null when the body makes no event; short data raises IOFormatException.
  virtual std::shared_ptr<ManagedEvent> readEvent(vell::io::InputStream& in) = 0;
  virtual void writeHandler(vell::io::OutputStream& out, const ManagedEventHandler& handler) = 0;
  // A new handler, already registered with its source; null when it cannot be made.
  virtual std::shared_ptr<ManagedEventHandler> readHandler(vell::io::InputStream& in) = 0;
  // After every change of the manager's state.
  virtual void stateChanged() {}
};

class EventManager final : public ContextHolder {
 public:
  enum State : std::int32_t { kIdle = 0, kWaiting = 1, kWaitingPaused = 2, kInHandler = 3 };
  static constexpr std::uint32_t kTag = 0x674D7645;  // "EvMg"
  static constexpr std::int32_t kFirstAutomaticId = 0x40000000;
  static constexpr std::uint32_t kMaxTypeNameBytes = 200;
  static constexpr std::size_t kArgumentCount = 6;

  // Neither owned: the variables save the argument bindings, the decoder runs the handlers.
  EventManager(VariableManager* variables, Decoder* decoder);
  ~EventManager() override;
  EventManager(const EventManager&) = delete;
  EventManager& operator=(const EventManager&) = delete;

  // The first registration of a name wins.
  void addEventType(std::shared_ptr<ManagedEventType> type);
  ManagedEventType* findEventType(const std::string& name) const;

  std::int32_t allocateHandlerId() { return nextHandlerId_++; }
  // Nothing for a null handler or an id already registered (the earlier handler stays).
  void addHandler(std::int32_t id, std::shared_ptr<ManagedEventHandler> handler);
  void removeHandler(std::int32_t id);
  // Every handler with low <= id <= high; nothing when low > high.
  void removeHandlersInRange(std::int32_t low, std::int32_t high);
  void removeAllHandlers();
  // The entry holding this handler object, if any (the sources, when a layer or timer goes).
  void removeHandlerObject(const ManagedEventHandler* handler);
  ManagedEventHandler* findHandler(std::int32_t id) const;
  std::size_t handlerCount() const { return handlers_.size(); }

  // Queued unless idle, then the dispatch loop runs.
  void postEvent(std::shared_ptr<ManagedEvent> event);
  // While not idle: the wait ends after the next handler returns to it.
  void requestStop();
  void resetArguments();
  // Binds the next free argument slot; false when all six are bound (the reference is dropped).
  bool bindArgument(const tolvex::VariableRef& ref);
  const tolvex::VariableRef& argument(std::size_t i) const { return arguments_[i]; }

  State getState() const { return state_; }
  bool isQueueEmpty() const { return queue_.empty(); }
  std::size_t queueSize() const { return queue_.size(); }
  bool isStopRequested() const { return stopRequested_; }
  std::int32_t nextHandlerId() const { return nextHandlerId_; }

  // ---- the event-wait command (EventManagerCmdExecutor)
  // 0x1B0 from idle: waiting, no stop requested, nothing queued.
  void beginWait();
  // 0x1B0 reached again after a handler: the end when a stop was asked for, else waiting again
  // (and the next queued event dispatched).
  void finishHandler();
  // Whether the Decoder is blocked in 0x1B0 and can be sent into a handler.
  void setWaitRunning(bool running) { waitRunning_ = running; }
  // The Decoder paused or resumed during the wait.
  void pauseWait();
  void resumeWait();
  // Idle, nothing queued; false when it was idle already.
  bool endWait();
  void dispatchLoop();

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  struct Entry {
    std::int32_t id;
    std::shared_ptr<ManagedEventHandler> handler;
  };
  void setState(State state);
  void notifyTypes();
  // Erases the entry (nothing for the end); its handler is destroyed once it is out of the list.
  void removeEntry(std::vector<Entry>::iterator entry);
  void afterRemoval();

  VariableManager* variables_;
  Decoder* decoder_;
  State state_ = kIdle;
  bool stopRequested_ = false;
  std::map<std::string, std::shared_ptr<ManagedEventType>> types_;
  std::vector<Entry> handlers_;
  std::int32_t nextHandlerId_ = kFirstAutomaticId;
  std::deque<std::shared_ptr<ManagedEvent>> queue_;
  tolvex::VariableRef arguments_[kArgumentCount];
  bool waitRunning_ = false;
};

// Commands 0x1B0 (wait for events and dispatch them), 0x1B1 (ask for the end of the wait), 0x1B2
// (remove handlers) and 0x1B3 (bind the argument variables).
class EventManagerCmdExecutor final : public CodeCmdExecutorImpl<EventManagerCmdExecutor> {
 public:
  explicit EventManagerCmdExecutor(EventManager& manager) : manager_(manager) {}
  static const CommandRow* commandTable();

  void cmdWait();          // 0x1B0
  void cmdRequestStop();   // 0x1B1
  void cmdRemove();        // 0x1B2
  void cmdBind();          // 0x1B3

  void pause() override;
  void resume() override;
  // An event wait cannot be skipped.
  void skipFeed() override {}
  void abort() override;
  // A wait is saved by the manager's own block.
  void writeState(vell::io::OutputStream&) override {}
  // IOException when the manager does not hold a saved wait (the load fails instead of leaving
  // the Decoder blocked for good).
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

 private:
  EventManager& manager_;
};

// {278ECF3E-70CD-4687-B271-059606BE66FB} removeHandler(id),
// {9CC97E1B-54D4-47C2-81E7-2C5678536DCE} removeHandlersInRange(low, high),
// {54AFBD4B-72F7-4A87-8139-5CB216D5B104} removeAllHandlers() and
// {E6DA3850-0282-4146-BBF9-0973F28E4265} requestStop().
void initEventManagerFunctions(NativeFunctionManager& natives, EventManager& manager);

}  // namespace kiv
