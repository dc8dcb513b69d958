/*
 * Turns mouse and key input on layers into events for the EventManager, and makes the handlers
 * through which scripts wait for them. Each source listens on a layer's component only while a
 * handler is registered for that layer. Handlers are handed out as shared pointers and the sources
 * keep raw ones, so a handler unregisters itself in its destructor, and a source that dies first
 * clears the back pointers. Script commands, natives and loading a saved game all go through the
 * same create methods, which attach the listener when it is needed.
 */
#include "engine/events/layer_events.h"

#include <cstring>
#include <optional>
#include <vector>

#include "engine/events/pause_state.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/code_pointer.h"
#include "engine/script/code_reader.h"
#include "engine/script/command_options.h"
#include "engine/script/native_call.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/vm_string.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream.h"
#include "framework/ui/key_command_map.h"

namespace kiv {

using vell::imagecompo::InputableComponent;
using vell::imagecompo::KeyEvent;
using vell::imagecompo::MouseInput;
using vell::imagecompo::RoutedEventArgs;
namespace ic = vell::imagecompo;

namespace {

// Each row ties an event code used by scripts to the listener list that reports it. The codes 4, 7
// and 10 have no row, so createHandler refuses them.
constexpr LayerMouseCode kMouseCodes[] = {
    {0, ic::kListEntered, MouseInput::kEntered},
    {1, ic::kListExited, MouseInput::kExited},
    {2, ic::kListLeftPressed, MouseInput::kLeftPressed},
    {3, ic::kListLeftReleased, MouseInput::kLeftReleased},
    {5, ic::kListRightPressed, MouseInput::kRightPressed},
    {6, ic::kListRightReleased, MouseInput::kRightReleased},
    {8, ic::kListMiddlePressed, MouseInput::kMiddlePressed},
    {9, ic::kListMiddleReleased, MouseInput::kMiddleReleased},
    {11, ic::kListMoved, MouseInput::kMoved},
    {12, ic::kListWheel, MouseInput::kWheel},
};

InputableComponent* inputOfLayer(const LayerManager& layers, std::int32_t layerId) {
  const std::shared_ptr<ManagedLayer> layer = layers.getLayer(layerId);
  // Null covers a missing layer, a layer without a component and a component that takes no input,
  // so callers need a single test.
  return layer ? dynamic_cast<InputableComponent*>(layer->getComponent()) : nullptr;
}

// The handlers registered for a layer, collected first: removing one changes the registrations.
template <class Handler>
std::vector<Handler*> handlersOf(const std::multimap<std::int32_t, Handler*>& registrations, std::int32_t layerId) {
  std::vector<Handler*> out;
  const auto [first, last] = registrations.equal_range(layerId);
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  return out;
}

template <class Handler>
void eraseRegistration(std::multimap<std::int32_t, Handler*>& registrations, std::int32_t layerId,
                       const void* handler) {
  // Called while the handler is being destroyed, so only its address is compared. At most one
  // entry goes, and other handlers of the layer stay.
  const auto [first, last] = registrations.equal_range(layerId);
  for (auto it = first; it != last; ++it) {
    if (it->second == handler) {
      registrations.erase(it);
      return;
    }
  }
}

}  // namespace

// The result points into a static table and stays valid for the whole run; it is null for an
// unknown code.
const LayerMouseCode* findLayerMouseCode(std::int32_t code) {
  for (const LayerMouseCode& c : kMouseCodes)
    if (c.code == code) return &c;
  return nullptr;
}

// ---- mouse

std::int32_t LayerMouseEvent::getArgument(std::int32_t index) const {
  switch (index) {
    case 0: return layerId;
    case 1: return eventCode;
    case 2: return x;
    case 3: return y;
    case 4: return wheelDelta;
    case 5: return keyFlags;
    default: return 0;
  }
}

LayerMouseEventHandler::~LayerMouseEventHandler() {
  // source is null once the source has been destroyed, and there is then nothing to unregister
  // from.
  if (source) source->unregisterHandler(this);
}

bool LayerMouseEventHandler::accepts(const ManagedEvent& event) const {
  if (std::strcmp(event.getTypeName(), LayerMouseEvent::kTypeName) != 0) return false;
  const auto* e = dynamic_cast<const LayerMouseEvent*>(&event);
  // Position, wheel and key flags play no part in the match; the script reads them from the event
  // afterwards.
  return e && e->layerId == layerId && e->eventCode == eventCode;
}

LayerMouseEventSource::LayerMouseEventSource(EventManager* eventManager, LayerManager* layerManager,
                                             const SecReader* scenario, std::shared_ptr<PauseState> pauseState)
    : eventManager_(eventManager),
      layerManager_(layerManager),
      scenario_(scenario),
      pauseState_(std::move(pauseState)) {
  // layerManager must not be null and must outlive this source, which uses it again in its
  // destructor. eventManager may be null: deliver() and layerDeleted() then do nothing.
  layerManager_->removeDeleteListener(this);
  layerManager_->addDeleteListener(this);
}

LayerMouseEventSource::~LayerMouseEventSource() {
  layerManager_->removeDeleteListener(this);
  for (auto& [layerId, handler] : registrations_) {
    if (InputableComponent* c = inputOf(layerId)) {
      if (const LayerMouseCode* code = findLayerMouseCode(handler->eventCode))
        c->removeRoutedListener(code->routedList, this);
    }
    // The handlers may outlive the source. Without this their destructors would call
    // unregisterHandler on a dead object.
    handler->source = nullptr;
  }
}

InputableComponent* LayerMouseEventSource::inputOf(std::int32_t layerId) const {
  return inputOfLayer(*layerManager_, layerId);
}

std::shared_ptr<ManagedEventHandler> LayerMouseEventSource::createHandler(std::uint32_t codeAddress,
                                                                          std::int32_t useCount, std::int32_t layerId,
                                                                          std::int32_t eventCode) {
  const LayerMouseCode* code = findLayerMouseCode(eventCode);
  if (!code) return nullptr;
  bool attached = false;
  const auto [first, last] = registrations_.equal_range(layerId);
  // A handler with the same layer and code has already put this listener on the list. With
  // handlers for the codes 2 and 3 the listener is on two lists, and a second handler for code 2
  // adds no third registration.
  for (auto it = first; it != last && !attached; ++it) attached = it->second->eventCode == eventCode;
  if (!attached) {
    InputableComponent* c = inputOf(layerId);
    // Nothing has been registered at this point, so a layer that cannot take input leaves the
    // source unchanged.
    if (!c) return nullptr;
    c->addRoutedListener(code->routedList, this);
  }
  auto handler = std::make_shared<LayerMouseEventHandler>(codeAddress, useCount, layerId, eventCode, this);
  // The map does not own the handler. The entry stays valid because the handler's destructor
  // removes it through unregisterHandler.
  registrations_.emplace(layerId, handler.get());
  return handler;
}

void LayerMouseEventSource::unregisterHandler(LayerMouseEventHandler* handler) {
  // Erased first, so the search below sees only the other handlers; one with the same code still
  // needs the listener.
  eraseRegistration(registrations_, handler->layerId, handler);
  const auto [first, last] = registrations_.equal_range(handler->layerId);
  for (auto it = first; it != last; ++it)
    if (it->second->eventCode == handler->eventCode) return;
  // It was the last of its code: the layer's component no longer needs the listener there.
  InputableComponent* c = inputOf(handler->layerId);
  const LayerMouseCode* code = findLayerMouseCode(handler->eventCode);
  // When the layer is already gone there is no component left to detach from, and c is null.
  if (c && code) c->removeRoutedListener(code->routedList, this);
}

void LayerMouseEventSource::deliver(RoutedEventArgs& args, std::int32_t code) {
  std::int32_t layerId = 0;
  // One source listens on many layers, so the layer is found from the component that is reporting.
  if (!eventManager_ || !args.current || !layerManager_->findIdByComponent(args.current, layerId)) return;
  // While paused the action is dropped, not queued. It is also not marked as handled, so it goes
  // on to whatever lies behind the layer.
  if (pauseState_ && pauseState_->count() > 0) return;
  vell::Point p{args.event.x, args.event.y};
  // The event's point is in the coordinates of its source component; scripts get it in those of
  // the layer's own component.
  args.current->convertPointFrom(args.event.source, p);
  auto event = std::make_shared<LayerMouseEvent>();
  event->layerId = layerId;
  event->eventCode = code;
  event->x = p.x;
  event->y = p.y;
  event->wheelDelta = args.event.wheelDelta;
  event->keyFlags = static_cast<std::int32_t>(args.event.flags);
  eventManager_->postEvent(std::move(event));
  // Handled even when no wait took it: what lies behind the layer does not see the action.
  args.handled = true;
}

void LayerMouseEventSource::layerDeleted(int id, ManagedLayer*) {
  if (!eventManager_) return;
  // When the manager lets go of the last reference, the handler's destructor erases its entry from
  // registrations_. The loop therefore runs over a copy.
  for (LayerMouseEventHandler* h : handlersOf(registrations_, id)) eventManager_->removeHandlerObject(h);
}

void LayerMouseEventSource::writeEvent(vell::io::OutputStream& out, const ManagedEvent& event) {
  // The saved layout is the order of getArgument, 0 to 5, and readEvent fills the fields in that
  // same order. Renumbering the arguments would change the format of saved games as well as what
  // scripts see.
  for (std::int32_t i = 0; i < 6; ++i) vell::io::writeUInt32(out, static_cast<std::uint32_t>(event.getArgument(i)));
}

std::shared_ptr<ManagedEvent> LayerMouseEventSource::readEvent(vell::io::InputStream& in) {
  auto e = std::make_shared<LayerMouseEvent>();
  for (std::int32_t* field : {&e->layerId, &e->eventCode, &e->x, &e->y, &e->wheelDelta, &e->keyFlags})
    *field = vell::io::readInt32(in);
  return e;
}

void LayerMouseEventSource::writeHandler(vell::io::OutputStream& out, const ManagedEventHandler& handler) {
  // The cast is unchecked, so the handler passed in must be one that a LayerMouseEventSource made.
  const auto& h = static_cast<const LayerMouseEventHandler&>(handler);
  writeCodePointer(out, *scenario_, h.codeAddress);
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.useCount));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.layerId));
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(h.eventCode));
}

std::shared_ptr<ManagedEventHandler> LayerMouseEventSource::readHandler(vell::io::InputStream& in) {
  const std::uint32_t code = readCodePointer(in, *scenario_);
  const std::int32_t useCount = vell::io::readInt32(in);
  const std::int32_t layerId = vell::io::readInt32(in);
  // Loading goes through createHandler, so the listener is attached again. The layers must be
  // restored before this, as a missing one gives null, and so does an unknown event code.
  return createHandler(code, useCount, layerId, vell::io::readInt32(in));
}

// ---- keys

std::int32_t LayerKeyEvent::getArgument(std::int32_t index) const {
  switch (index) {
    case 0: return layerId;
    case 1: return keyCode;
    case 2: return release;
    case 3: return repeat ? 1 : 0;
    // An index outside 0 to 4 falls through to 0. writeEvent saves the values in this order, so
    // the numbering is also part of the saved format.
    case 4: return modifiers;
    default: return 0;
  }
}

LayerKeyEventHandlerBase::~LayerKeyEventHandlerBase() {
  if (source) source->unregisterHandler(this);
}

bool LayerKeyEventHandlerRaw::accepts(const ManagedEvent& event) const {
  if (std::strcmp(event.getTypeName(), LayerKeyEvent::kTypeName) != 0) return false;
  const auto* e = dynamic_cast<const LayerKeyEvent*>(&event);
  // Modifiers and the repeat flag are not compared: a handler for a key also matches it with Ctrl
  // held, and each repeat of a held key.
  return e && e->layerId == layerId && e->keyCode == keyCode && e->release == release;
}

bool LayerKeyEventHandlerCmd::accepts(const ManagedEvent& event) const {
  if (std::strcmp(event.getTypeName(), LayerKeyEvent::kTypeName) != 0) return false;
  const auto* e = dynamic_cast<const LayerKeyEvent*>(&event);
  if (!e || e->layerId != layerId) return false;
  // The handler holds its layer weakly. If the layer has been destroyed the handler accepts
  // nothing, even when a new layer has taken the same id.
  const std::shared_ptr<ManagedLayer> l = layer.lock();
  auto* c = l ? dynamic_cast<InputableComponent*>(l->getComponent()) : nullptr;
  if (!c) return false;
  const KeyEvent key{c, e->release ? KeyEvent::kReleased : KeyEvent::kPressed, e->keyCode, e->repeat, e->modifiers};
  // The binding is looked up when the event is tested, not when the handler is made, so a key the
  // player rebinds takes effect for handlers that already wait.
  return vell::wul::getKeyCommandMap().matches(commandName, key);
}

LayerKeyEventSource::LayerKeyEventSource(EventManager* eventManager, LayerManager* layerManager,
                                         const SecReader* scenario)
    : eventManager_(eventManager), layerManager_(layerManager), scenario_(scenario) {
  layerManager_->removeDeleteListener(this);
  layerManager_->addDeleteListener(this);
}

LayerKeyEventSource::~LayerKeyEventSource() {
  layerManager_->removeDeleteListener(this);
  for (auto& [layerId, handler] : registrations_) {
    if (InputableComponent* c = inputOfLayer(*layerManager_, layerId)) c->removeKeyListener(this);
    // As with the mouse source, a handler that lives longer must not call back into this object.
    handler->source = nullptr;
  }
}

bool LayerKeyEventSource::attach(std::int32_t layerId) {
  // Keys need one listener for each layer, whatever keys its handlers want. An existing
  // registration is taken as proof that the listener is there, so attach() has to run before the
  // new handler is entered.
  if (registrations_.count(layerId)) return true;
  InputableComponent* c = inputOfLayer(*layerManager_, layerId);
  if (!c) return false;
  c->addKeyListener(this);
  return true;
}

std::shared_ptr<ManagedEventHandler> LayerKeyEventSource::createRawHandler(std::uint32_t codeAddress,
                                                                           std::int32_t useCount, std::int32_t layerId,
                                                                           std::int32_t keyCode, std::int32_t release) {
  if (!attach(layerId)) return nullptr;
  auto handler = std::make_shared<LayerKeyEventHandlerRaw>(codeAddress, useCount, layerId, keyCode, release, this);
  registrations_.emplace(layerId, handler.get());
  return handler;
}

std::shared_ptr<ManagedEventHandler> LayerKeyEventSource::createCommandHandler(std::uint32_t codeAddress,
                                                                               std::int32_t useCount,
                                                                               std::int32_t layerId,
                                                                               const std::u16string& commandName) {
  const std::shared_ptr<ManagedLayer> layer = layerManager_->getLayer(layerId);
  // The layer itself is fetched first because the handler keeps a link to it. If attach() fails,
  // nothing has been registered yet.
  if (!layer || !attach(layerId)) return nullptr;
  auto handler = std::make_shared<LayerKeyEventHandlerCmd>(codeAddress, useCount, layerId, commandName, layer, this);
  registrations_.emplace(layerId, handler.get());
  return handler;
}

void LayerKeyEventSource::unregisterHandler(LayerKeyEventHandlerBase* handler) {
  eraseRegistration(registrations_, handler->layerId, handler);
  // Any handler left on the layer, for whatever key, still needs the shared listener; it goes only
  // with the last one.
  if (registrations_.count(handler->layerId)) return;
  if (InputableComponent* c = inputOfLayer(*layerManager_, handler->layerId)) c->removeKeyListener(this);
}

void LayerKeyEventSource::deliver(const KeyEvent& e, std::int32_t release) {
  std::int32_t layerId = 0;
  // Keys are matched to a layer by the event's target. A target that is not the component of a
  // managed layer posts nothing, and unlike the mouse there is no test for a pause.
  if (!eventManager_ || !e.target || !layerManager_->findIdByComponent(e.target, layerId)) return;
  auto event = std::make_shared<LayerKeyEvent>();
  event->layerId = layerId;
  event->keyCode = e.keyCode;
  event->release = release;
  event->repeat = e.repeat;
  event->modifiers = e.modifiers;
  eventManager_->postEvent(std::move(event));
}

void LayerKeyEventSource::layerDeleted(int id, ManagedLayer*) {
  if (!eventManager_) return;
  for (LayerKeyEventHandlerBase* h : handlersOf(registrations_, id)) eventManager_->removeHandlerObject(h);
}

void LayerKeyEventSource::writeEvent(vell::io::OutputStream& out, const ManagedEvent& event) {
  // Five 32-bit values. The repeat flag goes out as 0 or 1, and readEvent takes any value but 0 as
  // true.
  for (std::int32_t i = 0; i < 5; ++i) vell::io::writeUInt32(out, static_cast<std::uint32_t>(event.getArgument(i)));
}

std::shared_ptr<ManagedEvent> LayerKeyEventSource::readEvent(vell::io::InputStream& in) {
  auto e = std::make_shared<LayerKeyEvent>();
  e->layerId = vell::io::readInt32(in);
  e->keyCode = vell::io::readInt32(in);
  e->release = vell::io::readInt32(in);
  e->repeat = vell::io::readInt32(in) != 0;
  e->modifiers = vell::io::readInt32(in);
  return e;
}

void LayerKeyEventSource::writeHandler(vell::io::OutputStream& out, const ManagedEventHandler& handler) {
  // The kind is written first because the two bodies differ: a raw handler ends with key code and
  // release, a command handler with its command name. readHandler chooses by this word.
  if (const auto* raw = dynamic_cast<const LayerKeyEventHandlerRaw*>(&handler)) {
    vell::io::writeString(out, "Raw");
    writeCodePointer(out, *scenario_, raw->codeAddress);
    for (std::int32_t v : {raw->useCount, raw->layerId, raw->keyCode, raw->release})
      vell::io::writeUInt32(out, static_cast<std::uint32_t>(v));
  } else if (const auto* cmd = dynamic_cast<const LayerKeyEventHandlerCmd*>(&handler)) {
    vell::io::writeString(out, "Cmd");
    writeCodePointer(out, *scenario_, cmd->codeAddress);
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(cmd->useCount));
    vell::io::writeUInt32(out, static_cast<std::uint32_t>(cmd->layerId));
    vell::io::writeWString(out, cmd->commandName);
  }
}

std::shared_ptr<ManagedEventHandler> LayerKeyEventSource::readHandler(vell::io::InputStream& in) {
  const std::string kind = vell::io::readString(in, kMaxNameUnits);
  // The length of an unknown body cannot be known, so the stream could not be read any further.
  if (kind != "Raw" && kind != "Cmd") throw vell::io::IOFormatException();
  const std::uint32_t code = readCodePointer(in, *scenario_);
  const std::int32_t useCount = vell::io::readInt32(in);
  const std::int32_t layerId = vell::io::readInt32(in);
  if (kind == "Raw") {
    // Read into a local first: C++ does not fix the order in which arguments are evaluated, so two
    // reads inside one call could swap key code and release.
    const std::int32_t keyCode = vell::io::readInt32(in);
    return createRawHandler(code, useCount, layerId, keyCode, vell::io::readInt32(in));
  }
  // Goes through the create method like a new handler, so null comes back when the layer is
  // missing or takes no input.
  return createCommandHandler(code, useCount, layerId, vell::io::readWString(in, kMaxNameUnits));
}

// ---- commands

const LayerEventCmdExecutor::CommandRow* LayerEventCmdExecutor::commandTable() {
  // The table is handed out as a bare pointer without a length, so the row with the null method
  // must stay last to mark its end.
  static const CommandRow rows[] = {
      {0x1C0, false, &LayerEventCmdExecutor::cmdMouseHandler},
      {0x1C1, false, &LayerEventCmdExecutor::cmdRawKeyHandler},
      {0x1C2, false, &LayerEventCmdExecutor::cmdKeyCmdHandler},
      {0, false, nullptr},
  };
  return rows;
}

void LayerEventCmdExecutor::cmdMouseHandler() {
  std::optional<std::int32_t> id, layerId, eventCode;
  std::optional<CodeAddress> code;
  std::int32_t useCount = 0;
  // The options may be absent. The optional ones tell a missing value from a given 0, while the
  // use count simply stays 0.
  readOptions(*reader_, {{0, id}, {1, code}, {2, useCount}, {3, layerId}, {4, eventCode}});
  // The id is taken before the other options are checked, so an incomplete command also asks for
  // an automatic id.
  if (!id) id = events_.allocateHandlerId();
  if (!code || !code->valid || !layerId || !eventCode) return;
  events_.addHandler(*id, mouse_.createHandler(code->offset, useCount, *layerId, *eventCode));
}

void LayerEventCmdExecutor::cmdRawKeyHandler() {
  std::optional<std::int32_t> id, keyCode;
  std::optional<CodeAddress> code;
  // Without option 3 the layer id stays -1 and is looked up like any other, whereas the mouse
  // command gives up without a layer. A release of 0 means the press of the key.
  std::int32_t useCount = 0, layerId = -1, release = 0;
  readOptions(*reader_, {{0, id}, {1, code}, {2, useCount}, {3, layerId}, {4, keyCode}, {5, release}});
  if (!id) id = events_.allocateHandlerId();
  if (!code || !code->valid || !keyCode) return;
  events_.addHandler(*id, keys_.createRawHandler(code->offset, useCount, layerId, *keyCode, release));
}

void LayerEventCmdExecutor::cmdKeyCmdHandler() {
  std::optional<std::int32_t> id;
  std::optional<CodeAddress> code;
  std::int32_t useCount = 0, layerId = -1;
  std::u16string name;
  readOptions(*reader_, {{0, id}, {1, code}, {2, useCount}, {3, layerId}, {4, name}});
  if (!id) id = events_.allocateHandlerId();
  // A missing name and an empty one look the same here, and neither makes a handler.
  if (!code || !code->valid || name.empty()) return;
  events_.addHandler(*id, keys_.createCommandHandler(code->offset, useCount, layerId, name));
}

// ---- natives

void initLayerEventFunctions(NativeFunctionManager& natives, EventManager& events, LayerMouseEventSource& mouse,
                             LayerKeyEventSource& keys, const SecReader* scenario) {
  // The natives capture these pointers, so the manager and both sources must live as long as the
  // natives can be called.
  EventManager* m = &events;
  LayerMouseEventSource* ms = &mouse;
  LayerKeyEventSource* ks = &keys;
  // Read once at registration and captured by value; it is used to decode the command name that a
  // script passes as a string object.
  const std::uint32_t codePage = scenario ? scenario->stringCodePage() : 0;
  // The id argument, or the next automatic one for a negative id.
  const auto idOf = [m](tolvex::NativeCall& call) {
    const std::int32_t id = call.int32Arg(0);
    return id < 0 ? m->allocateHandlerId() : id;
  };
  natives.addFunction(0x3B5D5E73, 0x043F, 0x4742, {0x92, 0xE8, 0x5E, 0x65, 0x6A, 0xF2, 0x46, 0x70},
                      [m, ms, idOf](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 5);
                        const std::uint32_t code = call.codeAddressArg(1);
                        // The use count is the last argument here, while the matching command
                        // takes it as option 2, before the layer.
                        const std::int32_t layerId = call.int32Arg(2), eventCode = call.int32Arg(3),
                                           useCount = call.int32Arg(4);
                        const std::int32_t id = idOf(call);
                        m->addHandler(id, ms->createHandler(code, useCount, layerId, eventCode));
                        // The script gets the id whatever createHandler answered, so the id alone
                        // does not show that a handler was made.
                        call.returnInt32(id);
                      });
  natives.addFunction(0xDB8EE566, 0xCA0B, 0x465A, {0x81, 0x8D, 0x80, 0x25, 0x60, 0xFE, 0xBE, 0x3B},
                      [m, ks, idOf](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 6);
                        const std::uint32_t code = call.codeAddressArg(1);
                        // The order is layer, key code, release, use count. The last two are both
                        // plain integers, so swapping them would go unnoticed by the compiler.
                        const std::int32_t layerId = call.int32Arg(2), keyCode = call.int32Arg(3),
                                           release = call.int32Arg(4), useCount = call.int32Arg(5);
                        const std::int32_t id = idOf(call);
                        m->addHandler(id, ks->createRawHandler(code, useCount, layerId, keyCode, release));
                        call.returnInt32(id);
                      });
  natives.addFunction(0x8CE8E014, 0x5132, 0x44CF, {0xBC, 0x2E, 0x5C, 0x8C, 0xA5, 0xF7, 0xDC, 0x3E},
                      [m, ks, idOf, codePage](tolvex::ExecutionContext& c) {
                        tolvex::NativeCall call(c, 5);
                        const std::uint32_t code = call.codeAddressArg(1);
                        const std::int32_t layerId = call.int32Arg(2);
                        // The name arrives as a script object and is converted to UTF-16, the form
                        // in which the handler keeps it and matches it against the key command
                        // map.
                        const std::u16string name = vmStringToWString(call.objectArg(3), codePage);
                        const std::int32_t useCount = call.int32Arg(4);
                        const std::int32_t id = idOf(call);
                        m->addHandler(id, ks->createCommandHandler(code, useCount, layerId, name));
                        call.returnInt32(id);
                      });
}

}  // namespace kiv
