/*
 * Runs exported script functions directly for input and timer events, and keeps the registered
 * handlers by id. callDispatcher finds the entry and return addresses in the scenario, fills the
 * stack of a fresh evaluator and runs it before returning. The manager finds a handler's type by
 * name, from the handler when saving and from the stream when loading, so types must be added
 * before a saved game is read. Removal empties the map entries first and lets the handlers go
 * afterwards.
 */
#include "engine/events/functional_event_handler.h"

#include <vector>

#include "engine/script/expression_evaluator.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_option.h"
#include "engine/script/sec_reader.h"
#include "engine/script/variable_manager.h"
#include "framework/io/stream.h"

namespace kiv {

// ---- the type's services

tolvex::VariableRef FunctionalEventHandlerType::readRef(vell::io::InputStream& in) const {
  // Goes through variables_ unchecked, as writeRef does: a type that saves or loads handlers needs
  // a VariableManager, while makeRef can do without one.
  return variables_->readVariableRef(in);
}

void FunctionalEventHandlerType::writeRef(vell::io::OutputStream& out, const tolvex::VariableRef& ref) const {
  variables_->writeVariableRef(out, ref);
}

tolvex::VariableRef FunctionalEventHandlerType::makeRef(tolvex::Object* object) const {
  if (!object) return {};
  const tolvex::ObjectPosition whole = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(object));
  // Without a VariableManager the reference is built straight from the position and does not pass
  // through makeVariableRef.
  return variables_ ? variables_->makeVariableRef(whole) : tolvex::VariableRef(whole);
}

void FunctionalEventHandlerType::callDispatcher(const std::string& dispatcher, const tolvex::VariableRef& object,
                                                std::initializer_list<std::int32_t> values) const {
  if (!scenario_) return;
  static const std::string kExports = "EXPORT_FUNS", kStop = "__std_stop_exec";
  const SecOptionMapPtr exports = scenario_->getOptionMap(kExports);
  const std::int32_t entry = getMapOptionInt(exports, dispatcher, -1);
  const std::int32_t stop = getMapOptionInt(exports, kStop, -1);
  // -1 is the default for a name the map lacks. Both addresses are needed before anything runs,
  // since the dispatcher would otherwise have nowhere to return to.
  if (entry == -1 || stop == -1) return;
  const SecCodeBlock& code = scenario_->code();
  ExpressionEvaluator evaluator(variables_, code.data(), code.length(), static_cast<std::uint32_t>(entry),
                                scenario_->types(), natives_);
  tolvex::ExecutionContext& context = evaluator.context();
  context.push(tolvex::StackValue::ofObject(object.object.get()));
  for (std::int32_t v : values) context.pushInt32(v);
  // Pushed last, so the return address lies on top. For the values {7, 3} the stack is, from the
  // bottom, the object, 7, 3 and the stop address.
  context.push(tolvex::StackValue::ofCodeAddress(static_cast<std::uint32_t>(stop)));
  // A script error has been reported by the evaluator; what the script leaves is not read.
  evaluator.run();
}

// ---- the manager

FunctionalEventHandlerManager::~FunctionalEventHandlerManager() { removeAll(); }

void FunctionalEventHandlerManager::addType(std::shared_ptr<FunctionalEventHandlerType> type) {
  if (!type) return;
  const std::string name = type->getName();
  types_[name] = std::move(type);
}

FunctionalEventHandlerType* FunctionalEventHandlerManager::findType(const std::string& name) const {
  const auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

void FunctionalEventHandlerManager::add(std::int32_t id, std::shared_ptr<FunctionalEventHandler> handler) {
  // emplace leaves an occupied id as it is. The refused handler is then released with the
  // argument, and its destructor runs if nobody else holds it.
  if (handler) handlers_.emplace(id, std::move(handler));
}

// Removed handlers are released only once the map is whole again: their destructors detach them
// from layers and timers.
void FunctionalEventHandlerManager::remove(std::int32_t id) {
  const auto it = handlers_.find(id);
  if (it == handlers_.end()) return;
  const std::shared_ptr<FunctionalEventHandler> gone = std::move(it->second);
  handlers_.erase(it);
}

void FunctionalEventHandlerManager::removeRange(std::int32_t first, std::int32_t last) {
  if (last < first) return;
  std::vector<std::shared_ptr<FunctionalEventHandler>> gone;
  // erase returns the next entry, so the loop needs no increment. With ids 2, 5 and 9 and the
  // range 3 to 8, lower_bound gives 5, erasing it gives 9, and 9 > 8 ends the loop.
  for (auto it = handlers_.lower_bound(first); it != handlers_.end() && it->first <= last;) {
    gone.push_back(std::move(it->second));
    it = handlers_.erase(it);
  }
}

void FunctionalEventHandlerManager::removeAll() {
  // The handlers die with this local, after clear(), so a destructor that looks into the manager
  // finds it empty. A moved-from map has no guaranteed content, hence the explicit clear().
  const auto gone = std::move(handlers_);
  handlers_.clear();
}

std::shared_ptr<FunctionalEventHandler> FunctionalEventHandlerManager::find(std::int32_t id) const {
  const auto it = handlers_.find(id);
  return it == handlers_.end() ? nullptr : it->second;
}

bool FunctionalEventHandlerManager::clear() {
  removeAll();
  return true;
}

void FunctionalEventHandlerManager::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(handlers_.size()));
  for (const auto& [id, handler] : handlers_) {
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(id));
    FunctionalEventHandlerType* type = findType(handler->getTypeName());
    // The count written above includes handlers without a registered type, so each of them still
    // has to write an id and a name to keep the block in step.
    vell::io::writeString(out, type ? handler->getTypeName() : "");
    if (type) type->write(out, *handler);
  }
}

bool FunctionalEventHandlerManager::read(vell::io::InputStream& in) {
  // The four tag bytes are consumed even when the answer is false.
  if (vell::io::readUInt32(in) != kTag) return false;
  const std::uint32_t count = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t id = vell::io::readInt32(in);
    FunctionalEventHandlerType* type = findType(vell::io::readString(in, kMaxTypeNameBytes));
    if (!type) return false;
    std::shared_ptr<FunctionalEventHandler> handler = type->read(in);
    if (!handler) return false;
    // Handlers are added to those already held, and an id in use wins over the stored one. Call
    // clear() first when the saved state is to replace the present one.
    add(id, std::move(handler));
  }
  return true;
}

// ---- natives

void initFunctionalEventHandlerFunctions(NativeFunctionManager& natives, FunctionalEventHandlerManager& manager) {
  // The natives capture this plain pointer, so the manager must live as long as they can be
  // called.
  FunctionalEventHandlerManager* m = &manager;
  natives.addFunction(NativeFunctionId::parse("{13D3B977-734A-449F-AE1A-3C74131BD9B8}"),
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
                        m->remove(call.int32Arg(0));
                      });
  natives.addFunction(NativeFunctionId::parse("{2A8801AB-65B7-49C2-BABD-57234DBF2F3D}"),
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 2, tolvex::NativeCall::Result::kNone);
                        const std::int32_t first = call.int32Arg(0);
                        m->removeRange(first, call.int32Arg(1));
                      });
  natives.addFunction(NativeFunctionId::parse("{62E8C30A-149E-41B7-941C-EF29464047B8}"),
                      [m](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 0, tolvex::NativeCall::Result::kNone);
                        m->removeAll();
                      });
}

}  // namespace kiv
