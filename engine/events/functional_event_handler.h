#pragma once
// Functional event handlers: input on a layer, or a timer firing, calls one of the scenario's
// exported dispatcher functions at once, with a script object the scenario gave at registration
// and the event's values, bypassing the event manager's queue. The scenario registers and
// removes them by ids of its own through natives; the manager holds them by id and saves them
// with the game. Each kind ("LayerMouse", "LayerKey", "LayerCmdKey", "Timer") has a type that
// makes, saves and restores its handlers.
//
// The call: the option map "EXPORT_FUNS" of the scenario names the dispatchers by their code
// offsets ("__std_dispatch_mouse_event", "__std_dispatch_key_event",
// "__std_dispatch_timer_event") and "__std_stop_exec", where a dispatcher returns to. The script
// machine starts at the dispatcher with, from the bottom of its stack, the handler's object, the
// event's values as 32-bit integers and the code address of "__std_stop_exec", and runs until it
// halts. Either entry missing: the event reaches no script. A script error is reported and ends
// the call; the handler stays.
//
// Saved block "FEHM" (game context, after the timers and the event manager; little-endian)
//   tag "FEHM", u32 count, per handler in ascending id: u32 id, u32 n and n bytes of its kind's
//   name, then what its type writes (an unregistered kind: an empty name and nothing else).
//   Each kind's body begins with u8 attached (1 while its layer or timer existed) and the
//   object as a variable reference (VariableManager::writeVariableRef).
// Reading
//   Fewer than four bytes or short data raise IOFormatException, as does a name longer than
//   kMaxTypeNameBytes. A foreign tag, a kind that is not registered (the empty name too) or a
//   handler its type cannot make again (an attached one whose layer or timer is missing) answer
//   false, leaving the handlers read before it. A repeated id keeps the first handler.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "engine/script/context_holder.h"
#include "engine/script/tolvex_object.h"

namespace kiv {

class NativeFunctionManager;
class SecReader;
class VariableManager;

class FunctionalEventHandler : public std::enable_shared_from_this<FunctionalEventHandler> {
 public:
  // The object reference is linked with the live references, so the save can name it.
  explicit FunctionalEventHandler(tolvex::VariableRef object) : object(std::move(object)) {}
  virtual ~FunctionalEventHandler() = default;
  FunctionalEventHandler(const FunctionalEventHandler&) = delete;
  FunctionalEventHandler& operator=(const FunctionalEventHandler&) = delete;
  // The kind's name, which is also its type's name in the manager.
  virtual const char* getTypeName() const = 0;

  tolvex::VariableRef object;
};

// The exported entries the handlers call (held as strings: the names look up map entries on
// every event).
inline const std::string kMouseDispatcher = "__std_dispatch_mouse_event";
inline const std::string kKeyDispatcher = "__std_dispatch_key_event";
inline const std::string kTimerDispatcher = "__std_dispatch_timer_event";

class FunctionalEventHandlerType {
 public:
  // None owned.
  FunctionalEventHandlerType(VariableManager* variables, NativeFunctionManager* natives, const SecReader* scenario)
      : variables_(variables), natives_(natives), scenario_(scenario) {}
  virtual ~FunctionalEventHandlerType() = default;
  virtual const char* getName() const = 0;
  virtual void write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) = 0;
  // Empty when the handler cannot be made again.
  virtual std::shared_ptr<FunctionalEventHandler> read(vell::io::InputStream& in) = 0;

  tolvex::VariableRef readRef(vell::io::InputStream& in) const;
  void writeRef(vell::io::OutputStream& out, const tolvex::VariableRef& ref) const;
  // A live reference to the whole object (none for a null object).
  tolvex::VariableRef makeRef(tolvex::Object* object) const;
  // Calls the exported dispatcher with the object and the values (see above).
  void callDispatcher(const std::string& dispatcher, const tolvex::VariableRef& object,
                      std::initializer_list<std::int32_t> values) const;

  const SecReader* scenario() const { return scenario_; }

 protected:
  VariableManager* variables_;
  NativeFunctionManager* natives_;
  const SecReader* scenario_;
};

class FunctionalEventHandlerManager final : public ContextHolder {
 public:
  static constexpr std::uint32_t kTag = 0x4D484546;  // "FEHM"
  static constexpr std::uint32_t kMaxTypeNameBytes = 200;

  FunctionalEventHandlerManager() = default;
  ~FunctionalEventHandlerManager() override;
  FunctionalEventHandlerManager(const FunctionalEventHandlerManager&) = delete;
  FunctionalEventHandlerManager& operator=(const FunctionalEventHandlerManager&) = delete;

  // Replaces a type of the same name.
  void addType(std::shared_ptr<FunctionalEventHandlerType> type);
  FunctionalEventHandlerType* findType(const std::string& name) const;
  // Nothing for an empty handler or a taken id (the first handler stays).
  void add(std::int32_t id, std::shared_ptr<FunctionalEventHandler> handler);
  void remove(std::int32_t id);
  // first <= id <= last; nothing when last < first.
  void removeRange(std::int32_t first, std::int32_t last);
  void removeAll();
  std::shared_ptr<FunctionalEventHandler> find(std::int32_t id) const;
  const std::map<std::int32_t, std::shared_ptr<FunctionalEventHandler>>& handlers() const { return handlers_; }

  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  std::map<std::string, std::shared_ptr<FunctionalEventHandlerType>> types_;
  std::map<std::int32_t, std::shared_ptr<FunctionalEventHandler>> handlers_;
};

// {13D3B977-734A-449F-AE1A-3C74131BD9B8} removeHandler(id),
// {2A8801AB-65B7-49C2-BABD-57234DBF2F3D} removeHandlers(first, last) and
// {62E8C30A-149E-41B7-941C-EF29464047B8} removeAllHandlers().
void initFunctionalEventHandlerFunctions(NativeFunctionManager& natives, FunctionalEventHandlerManager& manager);

}  // namespace kiv
