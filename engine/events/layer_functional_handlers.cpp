/*
 * Binds script objects to mouse and key input on layers and calls the dispatcher with the object
 * when a matching event arrives. A handler type makes the handlers, either attached, listening on
 * the layer's input component, or detached, which only carry their data. Handlers hold the layer
 * and their type weakly, so each delivery first checks that both still exist, and the destructor
 * takes the handler off the component. Types also write and read handler bodies, so that an
 * attached handler listens again after a load. The natives at the end create attached handlers,
 * and one sends a mouse event described by a script record.
 */
#include "engine/events/layer_functional_handlers.h"

#include "engine/events/layer_events.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/vm_exception.h"
#include "engine/script/vm_string.h"
#include "framework/io/stream.h"
#include "framework/screen/screen_input_component.h"
#include "framework/ui/key_command_map.h"

namespace kiv {

using vell::imagecompo::InputableComponent;
using vell::imagecompo::KeyEvent;
using vell::imagecompo::MouseInput;
using vell::imagecompo::RoutedEventArgs;

namespace {

// Null when the layer is gone, was never set (a detached handler) or has a component that takes no
// input. The lock ends on return, so the raw pointer is for immediate use and must not be stored.
InputableComponent* inputOf(const std::weak_ptr<ManagedLayer>& layer) {
  const std::shared_ptr<ManagedLayer> l = layer.lock();
  return l ? dynamic_cast<InputableComponent*>(l->getComponent()) : nullptr;
}

// The attached byte and the object that begin every body.
struct Common {
  // Tells the reader whether to look the layer up and listen again or to build a handler that only
  // holds its data.
  bool attached;
  tolvex::VariableRef object;
  std::int32_t layerId;
};

// The order here is the one readCommon expects: attached byte, object reference, layer id. The
// subclass data follows, so a change to either function needs the same change in the other.
void writeCommon(const FunctionalEventHandlerType& type, vell::io::OutputStream& out, bool attached,
                 const tolvex::VariableRef& object, std::int32_t layerId) {
  out.writeByte(attached ? 1 : 0);
  type.writeRef(out, object);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(layerId));
}

Common readCommon(const FunctionalEventHandlerType& type, vell::io::InputStream& in) {
  Common c;
  // Only the value 1 counts as attached; any other byte gives a detached handler.
  c.attached = vell::io::readUInt8(in) == 1;
  c.object = type.readRef(in);
  c.layerId = vell::io::readInt32(in);
  return c;
}

}  // namespace

// Sets component on every path, to null on failure. The returned pointer keeps the layer alive
// while the caller works with component, so hold it until the listener has been added.
std::shared_ptr<ManagedLayer> LayerFunctionalEventHandlerTypeBase::inputLayer(std::int32_t layerId,
                                                                              InputableComponent*& component) const {
  std::shared_ptr<ManagedLayer> layer = layers_->getLayer(layerId);
  component = layer ? dynamic_cast<InputableComponent*>(layer->getComponent()) : nullptr;
  return component ? layer : nullptr;
}

// ---- LayerMouse

LayerMouseFunctionalEventHandler::LayerMouseFunctionalEventHandler(
    tolvex::VariableRef object, std::int32_t layerId, std::int32_t kind, std::weak_ptr<ManagedLayer> layer,
    std::weak_ptr<LayerMouseFunctionalEventHandlerType> type)
    : FunctionalEventHandler(std::move(object)),
      layerId(layerId),
      kind(kind),
      layer(std::move(layer)),
      type(std::move(type)) {}

// The component was given a plain pointer to this handler, so it must be removed from the same
// routed list before the memory goes. A detached handler has no layer and skips this; the code
// test covers a detached handler whose kind is not in the table.
LayerMouseFunctionalEventHandler::~LayerMouseFunctionalEventHandler() {
  const LayerMouseCode* code = findLayerMouseCode(kind);
  if (InputableComponent* c = inputOf(layer); c && code) c->removeRoutedListener(code->routedList, this);
}

// Leaves the event unhandled when the code is another one or the type is gone, so that it can
// travel on.
void LayerMouseFunctionalEventHandler::handle(RoutedEventArgs& args, std::int32_t code) {
  if (code != kind) return;
  const std::shared_ptr<LayerMouseFunctionalEventHandlerType> t = type.lock();
  if (!t) return;
  // The script may remove this handler: it lives until the delivery is over.
  const std::shared_ptr<FunctionalEventHandler> keep = weak_from_this().lock();
  if (InputableComponent* c = inputOf(layer)) {
    vell::Point p{args.event.x, args.event.y};
    // The position is relative to the component the event came from, which may be a descendant.
    // With a source merely offset by (30, 20) in the layer, (5, 5) becomes (35, 25).
    c->convertPointFrom(args.event.source, p);
    // The argument order matches members 1 to 6 of the record that the sending native below reads;
    // keep the two in step.
    t->callDispatcher(kMouseDispatcher, object,
                      {layerId, kind, p.x, p.y, args.event.wheelDelta, static_cast<std::int32_t>(args.event.flags)});
  }
  // Set after the script has run, and also when the layer's component could not be found and no
  // script was called.
  args.handled = true;
}

// Null when the kind is not in the table, the layer is missing or it takes no input. The kind is
// tested first, since the routed list is taken from its table row.
std::shared_ptr<FunctionalEventHandler> LayerMouseFunctionalEventHandlerType::createAttached(
    tolvex::VariableRef object, std::int32_t layerId, std::int32_t kind) {
  const LayerMouseCode* code = findLayerMouseCode(kind);
  InputableComponent* c = nullptr;
  const std::shared_ptr<ManagedLayer> layer = code ? inputLayer(layerId, c) : nullptr;
  if (!layer) return nullptr;
  auto handler = std::make_shared<LayerMouseFunctionalEventHandler>(std::move(object), layerId, kind, layer,
                                                                    weak_from_this());
  // The list gets a plain pointer, not a share of ownership. Whoever receives the returned handler
  // must keep it, as dropping the last reference ends the listening at once.
  c->addRoutedListener(code->routedList, handler.get());
  return handler;
}

// Checks neither the kind nor the layer, so it never returns null. The empty layer pointer keeps
// the destructor and the event path away from any component.
std::shared_ptr<FunctionalEventHandler> LayerMouseFunctionalEventHandlerType::createDetached(
    tolvex::VariableRef object, std::int32_t layerId, std::int32_t kind) {
  return std::make_shared<LayerMouseFunctionalEventHandler>(std::move(object), layerId, kind,
                                                            std::weak_ptr<ManagedLayer>(), weak_from_this());
}

// The handler must be one of this type, as the cast is unchecked. The kind follows the common part
// as 32 bits.
void LayerMouseFunctionalEventHandlerType::write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) {
  const auto& h = static_cast<const LayerMouseFunctionalEventHandler&>(handler);
  writeCommon(*this, out, h.isAttached(), h.object, h.layerId);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.kind));
}

// Reads the whole body before creating anything, so the stream stands at the next item even when
// the result is null. An attached body with layer 7 and kind 2 gives a left-press handler
// listening on layer 7, or null if that layer is not there at load time.
std::shared_ptr<FunctionalEventHandler> LayerMouseFunctionalEventHandlerType::read(vell::io::InputStream& in) {
  Common c = readCommon(*this, in);
  const std::int32_t kind = vell::io::readInt32(in);
  return c.attached ? createAttached(std::move(c.object), c.layerId, kind)
                    : createDetached(std::move(c.object), c.layerId, kind);
}

// ---- LayerKey and LayerCmdKey

LayerKeyFunctionalEventHandlerBase::LayerKeyFunctionalEventHandlerBase(
    tolvex::VariableRef object, std::int32_t layerId, std::weak_ptr<ManagedLayer> layer,
    std::weak_ptr<LayerKeyFunctionalEventHandlerTypeBase> type)
    : FunctionalEventHandler(std::move(object)), layerId(layerId), layer(std::move(layer)), type(std::move(type)) {}

// Serves both key handler classes, since both are registered through the same make function. For a
// detached handler there is no component and nothing to remove.
LayerKeyFunctionalEventHandlerBase::~LayerKeyFunctionalEventHandlerBase() {
  if (InputableComponent* c = inputOf(layer)) c->removeKeyListener(this);
}

// Does nothing once the type or the layer's input component is gone. The local reference keeps
// this handler alive if the script drops it during the call. Key events carry no handled mark
// here, unlike the mouse path.
void LayerKeyFunctionalEventHandlerBase::dispatch(std::int32_t phase, const KeyEvent& e) {
  const std::shared_ptr<LayerKeyFunctionalEventHandlerTypeBase> t = type.lock();
  if (!t || !inputOf(layer)) return;
  const std::shared_ptr<FunctionalEventHandler> keep = weak_from_this().lock();
  t->callDispatcher(kKeyDispatcher, object, {layerId, e.keyCode, phase, e.repeat ? 1 : 0, e.modifiers});
}

// Key code -1 stands for any key, but the phase must still be equal: (-1, 1) takes every key in
// phase 1 and none in phase 0.
void LayerKeyFunctionalEventHandler::onKey(std::int32_t p, const KeyEvent& e) {
  if (p == phase && (keyCode == -1 || e.keyCode == keyCode)) dispatch(p, e);
}

// The map is asked at each event rather than when the handler is made, so no binding is stored
// here. The phase is not compared; it is only passed on to the script.
void LayerCmdKeyFunctionalEventHandler::onKey(std::int32_t p, const KeyEvent& e) {
  if (vell::wul::getKeyCommandMap().matches(commandName, e)) dispatch(p, e);
}

// Builds either kind of key handler. H's constructor must take the object, the layer id, its own
// arguments, then the layer and the type, in that order. Each call runs just one of the two
// constructions, so the forwarded arguments are moved at most once.
template <class H, class... A>
std::shared_ptr<FunctionalEventHandler> LayerKeyFunctionalEventHandlerTypeBase::make(bool attached,
                                                                                     tolvex::VariableRef object,
                                                                                     std::int32_t layerId, A&&... a) {
  // The detached path never looks the layer up, so it cannot fail for a missing one.
  if (!attached)
    return std::make_shared<H>(std::move(object), layerId, std::forward<A>(a)..., std::weak_ptr<ManagedLayer>(),
                               weak_from_this());
  InputableComponent* c = nullptr;
  const std::shared_ptr<ManagedLayer> layer = inputLayer(layerId, c);
  // An attached handler cannot exist without an input component; callers get null for a missing
  // layer or one that takes no input.
  if (!layer) return nullptr;
  auto handler = std::make_shared<H>(std::move(object), layerId, std::forward<A>(a)..., layer, weak_from_this());
  // Registers a plain pointer, which the base destructor takes back; the returned reference is
  // what keeps the handler listening.
  c->addKeyListener(handler.get());
  return handler;
}

std::shared_ptr<FunctionalEventHandler> LayerKeyFunctionalEventHandlerType::createAttached(tolvex::VariableRef object,
                                                                                           std::int32_t layerId,
                                                                                           std::int32_t keyCode,
                                                                                           std::int32_t phase) {
  return make<LayerKeyFunctionalEventHandler>(true, std::move(object), layerId, keyCode, phase);
}

std::shared_ptr<FunctionalEventHandler> LayerKeyFunctionalEventHandlerType::createDetached(tolvex::VariableRef object,
                                                                                           std::int32_t layerId,
                                                                                           std::int32_t keyCode,
                                                                                           std::int32_t phase) {
  return make<LayerKeyFunctionalEventHandler>(false, std::move(object), layerId, keyCode, phase);
}

// Signed values are written by their bit pattern: key code -1 goes out as 0xFFFFFFFF and comes
// back as -1, so an any-key handler survives a save.
void LayerKeyFunctionalEventHandlerType::write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) {
  const auto& h = static_cast<const LayerKeyFunctionalEventHandler&>(handler);
  writeCommon(*this, out, h.isAttached(), h.object, h.layerId);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.keyCode));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.phase));
}

// Takes key code and phase in the order written, then attaches or not by the saved flag; an
// attached one is null when its layer is missing.
std::shared_ptr<FunctionalEventHandler> LayerKeyFunctionalEventHandlerType::read(vell::io::InputStream& in) {
  Common c = readCommon(*this, in);
  const std::int32_t keyCode = vell::io::readInt32(in);
  const std::int32_t phase = vell::io::readInt32(in);
  return make<LayerKeyFunctionalEventHandler>(c.attached, std::move(c.object), c.layerId, keyCode, phase);
}

// The command name is not checked against the key command map, so a handler is made for an unbound
// name too.
std::shared_ptr<FunctionalEventHandler> LayerCmdKeyFunctionalEventHandlerType::createAttached(
    tolvex::VariableRef object, std::int32_t layerId, const std::u16string& commandName) {
  return make<LayerCmdKeyFunctionalEventHandler>(true, std::move(object), layerId, commandName);
}

std::shared_ptr<FunctionalEventHandler> LayerCmdKeyFunctionalEventHandlerType::createDetached(
    tolvex::VariableRef object, std::int32_t layerId, const std::u16string& commandName) {
  return make<LayerCmdKeyFunctionalEventHandler>(false, std::move(object), layerId, commandName);
}

void LayerCmdKeyFunctionalEventHandlerType::write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) {
  const auto& h = static_cast<const LayerCmdKeyFunctionalEventHandler&>(handler);
  writeCommon(*this, out, h.isAttached(), h.object, h.layerId);
  vell::io::writeWString(out, h.commandName);
}

std::shared_ptr<FunctionalEventHandler> LayerCmdKeyFunctionalEventHandlerType::read(vell::io::InputStream& in) {
  Common c = readCommon(*this, in);
  // The limit caps the length taken from the stream, which could be damaged.
  const std::u16string name = vell::io::readWString(in, kMaxNameUnits);
  return make<LayerCmdKeyFunctionalEventHandler>(c.attached, std::move(c.object), c.layerId, name);
}

// ---- natives

namespace {

// Member i of a record as a 32-bit integer.
std::int32_t intMember(const tolvex::ObjectPosition& record, std::uint32_t i) {
  // Selecting a member moves the position, so a copy is used and the caller's record serves for
  // the next index.
  tolvex::ObjectPosition p = record;
  p.selectMember(i);
  return tolvex::loadRaw<std::int32_t>(p.primitiveDataKind2());
}

}  // namespace

// The lambdas hold the handler type by shared pointer but the manager, the layers and the screen
// input by plain pointer, so those three must outlive the registered natives.
void initLayerMouseFunctionalEventHandlerFunctions(NativeFunctionManager& natives,
                                                   FunctionalEventHandlerManager& manager,
                                                   std::shared_ptr<LayerMouseFunctionalEventHandlerType> type,
                                                   LayerManager& layers,
                                                   vell::imagecompo::ScreenInputComponent* screenInput) {
  FunctionalEventHandlerManager* m = &manager;
  natives.addFunction(NativeFunctionId::parse("{8BA4E2E2-E292-479F-BBA1-32BE67181B4A}"),
                      [m, type](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 4, tolvex::NativeCall::Result::kNone);
                        const std::int32_t id = call.int32Arg(0), layerId = call.int32Arg(1), kind = call.int32Arg(2);
                        // The manager is called also when no handler could be made, and then gets
                        // null for this id.
                        m->add(id, type->createAttached(type->makeRef(call.objectArg(3)), layerId, kind));
                      });
  LayerManager* l = &layers;
  natives.addFunction(NativeFunctionId::parse("{CE1B28A2-F80C-417F-9483-4A8628C97B1A}"),
                      [l, screenInput](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 1, tolvex::NativeCall::Result::kNone);
                        tolvex::Object* object = call.objectArg(0);
                        if (!object) return;
                        const tolvex::ObjectPosition record =
                            tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(object));
                        // A null object was ignored above, but an object that is not a record
                        // raises an exception; a record with fewer than seven members is ignored
                        // again.
                        if (!record.type || record.type->form() != tolvex::kFormRecord)
                          throw tolvex::VMException(tolvex::msg::kNotCompositionType);
                        if (static_cast<const tolvex::CompositionType*>(record.type)->memberCount() < 7) return;
                        // Member 0 is not read. Members 1 to 6 are layer id, mouse code, x, y,
                        // wheel delta and key-state word, so (7, 12, 40, 30, 120, 0) sends a wheel
                        // event of 120 at (40, 30) to layer 7.
                        const std::int32_t layerId = intMember(record, 1), kind = intMember(record, 2);
                        const std::int32_t x = intMember(record, 3), y = intMember(record, 4);
                        const std::int32_t wheel = intMember(record, 5), flags = intMember(record, 6);
                        const LayerMouseCode* code = findLayerMouseCode(kind);
                        if (!code || !screenInput) return;
                        const std::shared_ptr<ManagedLayer> layer = l->getLayer(layerId);
                        // A missing layer does not stop the event: it is dispatched with a null
                        // target.
                        auto* target = layer ? dynamic_cast<InputableComponent*>(layer->getComponent()) : nullptr;
                        // Codes 2, 5 and 8 are the left, right and middle button going down. Thus
                        // code 5 passes 1 below and code 6, its release, passes 0.
                        const bool press = kind == 2 || kind == 5 || kind == 8;
                        screenInput->dispatchMouseEvent(MouseInput{
                            target, code->inputKind, static_cast<std::uint32_t>(flags), x, y, press ? 1 : 0, wheel});
                      });
}

void initLayerKeyFunctionalEventHandlerFunctions(NativeFunctionManager& natives, FunctionalEventHandlerManager& manager,
                                                 std::shared_ptr<LayerKeyFunctionalEventHandlerType> type) {
  FunctionalEventHandlerManager* m = &manager;
  natives.addFunction(NativeFunctionId::parse("{7C689853-BB71-45EE-BC41-3742E70B5E67}"),
                      [m, type](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 5, tolvex::NativeCall::Result::kNone);
                        // Arguments are handler id, layer id, key code (-1 for any key), phase and
                        // the script object.
                        const std::int32_t id = call.int32Arg(0), layerId = call.int32Arg(1);
                        const std::int32_t keyCode = call.int32Arg(2), phase = call.int32Arg(3);
                        m->add(id, type->createAttached(type->makeRef(call.objectArg(4)), layerId, keyCode, phase));
                      });
}

void initLayerCmdKeyFunctionalEventHandlerFunctions(NativeFunctionManager& natives,
                                                    FunctionalEventHandlerManager& manager,
                                                    std::shared_ptr<LayerCmdKeyFunctionalEventHandlerType> type,
                                                    const SecReader* scenario) {
  FunctionalEventHandlerManager* m = &manager;
  // Read once at registration, so the lambda keeps only the number and does not need the scenario
  // afterwards. Without a scenario the code page is 0.
  const std::uint32_t codePage = scenario ? scenario->stringCodePage() : 0;
  natives.addFunction(NativeFunctionId::parse("{48504E66-4AC1-410C-9A05-B5A09DA62A6B}"),
                      [m, type, codePage](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 4, tolvex::NativeCall::Result::kNone);
                        const std::int32_t id = call.int32Arg(0), layerId = call.int32Arg(1);
                        // The name is converted to UTF-16 here, the form in which the handler
                        // stores, matches and saves it.
                        const std::u16string name = vmStringToWString(call.objectArg(2), codePage);
                        m->add(id, type->createAttached(type->makeRef(call.objectArg(3)), layerId, name));
                      });
}

}  // namespace kiv
