#pragma once
// Layer events: the event types "MOUSE_ON_LAYER_EVENT" and "KEY_ON_LAYER_EVENT" of the event
// manager, with their handlers, and the commands (0x1C0-0x1C2) and natives that make them.
//
// Mouse: a handler names a layer and a mouse event code (the table below). The source listens to
// the layer's input component only for the codes that have handlers; a matching routed event (of
// the layer's component or a descendant) becomes an event {layer id, code, x, y in the layer's
// coordinates, wheel delta, the mouse message's key-state word} and is marked handled, so that
// nothing behind the layer sees it, also when no event wait takes it. While the game is paused
// the mouse passes through untouched.
//
// Keys: a raw handler names a layer, a key code and press or release; a command handler names a
// key command ("Basic.Enter", ...) and takes whatever keys the player's current key command map
// binds to it. A layer with key handlers takes every key press and release that reaches it
// through the focus chain; key events are never marked, and they queue during a pause.
//
// Event bodies (little-endian): mouse u32 layer id, u32 code, u32 x, u32 y, u32 wheel delta,
// u32 key-state word; key u32 layer id, u32 key code, u32 release (0 or 1), u32 repeat (0 or 1),
// u32 modifiers (1 Shift, 2 Alt, 4 Ctrl).
// Handler bodies: mouse code position (writeCodePointer), u32 use count, u32 layer id, u32 code;
// key u32 3 and "Raw", code position, u32 use count, u32 layer id, u32 key code, u32 release,
// or u32 3 and "Cmd", code position, u32 use count, u32 layer id, u32 n and n UTF-16 units of
// the command name (at most kMaxNameUnits). Another kind and short data raise
// IOFormatException; a handler whose layer is missing cannot be read back.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/events/event_manager.h"
#include "engine/layers/managed_layer.h"
#include "engine/script/code_cmd_executor.h"
#include "framework/screen/input_component.h"

namespace kiv {

class LayerManager;
class PauseState;
class SecReader;

// The mouse event codes of layer handlers: the routed list each one listens to and the input
// kind that stands for it when a script sends one.
struct LayerMouseCode {
  std::int32_t code;
  int routedList;  // vell::imagecompo::RoutedList
  std::int32_t inputKind;  // vell::imagecompo::MouseInput::Kind
};
// Codes 0 enter, 1 leave, 2/3 left down/up, 5/6 right down/up, 8/9 middle down/up, 11 move,
// 12 wheel; null for any other code.
const LayerMouseCode* findLayerMouseCode(std::int32_t code);

class LayerMouseEvent final : public ManagedEvent {
 public:
  static constexpr const char* kTypeName = "MOUSE_ON_LAYER_EVENT";
  const char* getTypeName() const override { return kTypeName; }
  std::int32_t getArgument(std::int32_t index) const override;

  std::int32_t layerId = 0;
  std::int32_t eventCode = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t wheelDelta = 0;
  std::int32_t keyFlags = 0;
};

class LayerMouseEventSource;

class LayerMouseEventHandler final : public ManagedEventHandlerBase {
 public:
  LayerMouseEventHandler(std::uint32_t codeAddress, std::int32_t useCount, std::int32_t layerId,
                         std::int32_t eventCode, LayerMouseEventSource* source)
      : ManagedEventHandlerBase(codeAddress, useCount), layerId(layerId), eventCode(eventCode), source(source) {}
  ~LayerMouseEventHandler() override;
  const char* getTypeName() const override { return LayerMouseEvent::kTypeName; }
  bool accepts(const ManagedEvent& event) const override;

  std::int32_t layerId;
  std::int32_t eventCode;
  LayerMouseEventSource* source;
};

class LayerMouseEventSource final : public ManagedEventType,
                                    public vell::imagecompo::RoutedMouseEventListener,
                                    public ManagedLayerDeleteListener {
 public:
  LayerMouseEventSource(EventManager* eventManager, LayerManager* layerManager, const SecReader* scenario,
                        std::shared_ptr<PauseState> pauseState);
  ~LayerMouseEventSource() override;
  LayerMouseEventSource(const LayerMouseEventSource&) = delete;
  LayerMouseEventSource& operator=(const LayerMouseEventSource&) = delete;

  // Null when the layer is missing, takes no input or the code is not in the table.
  std::shared_ptr<ManagedEventHandler> createHandler(std::uint32_t codeAddress, std::int32_t useCount,
                                                     std::int32_t layerId, std::int32_t eventCode);
  void unregisterHandler(LayerMouseEventHandler* handler);

  void onEntered(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 0); }
  void onExited(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 1); }
  void onLeftPressed(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 2); }
  void onLeftReleased(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 3); }
  void onRightPressed(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 5); }
  void onRightReleased(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 6); }
  void onMiddlePressed(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 8); }
  void onMiddleReleased(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 9); }
  void onMoved(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 11); }
  void onWheel(vell::imagecompo::RoutedEventArgs& a) override { deliver(a, 12); }

  void layerDeleted(int id, ManagedLayer* layer) override;

  const char* getTypeName() const override { return LayerMouseEvent::kTypeName; }
  void writeEvent(vell::io::OutputStream& out, const ManagedEvent& event) override;
  std::shared_ptr<ManagedEvent> readEvent(vell::io::InputStream& in) override;
  void writeHandler(vell::io::OutputStream& out, const ManagedEventHandler& handler) override;
  std::shared_ptr<ManagedEventHandler> readHandler(vell::io::InputStream& in) override;

 private:
  void deliver(vell::imagecompo::RoutedEventArgs& args, std::int32_t code);
  vell::imagecompo::InputableComponent* inputOf(std::int32_t layerId) const;

  EventManager* eventManager_;
  LayerManager* layerManager_;
  const SecReader* scenario_;
  std::shared_ptr<PauseState> pauseState_;
  std::multimap<std::int32_t, LayerMouseEventHandler*> registrations_;
};

class LayerKeyEvent final : public ManagedEvent {
 public:
  static constexpr const char* kTypeName = "KEY_ON_LAYER_EVENT";
  const char* getTypeName() const override { return kTypeName; }
  std::int32_t getArgument(std::int32_t index) const override;

  std::int32_t layerId = 0;
  std::int32_t keyCode = 0;
  std::int32_t release = 0;
  bool repeat = false;
  std::int32_t modifiers = 0;
};

class LayerKeyEventSource;

class LayerKeyEventHandlerBase : public ManagedEventHandlerBase {
 public:
  LayerKeyEventHandlerBase(std::uint32_t codeAddress, std::int32_t useCount, std::int32_t layerId,
                           LayerKeyEventSource* source)
      : ManagedEventHandlerBase(codeAddress, useCount), layerId(layerId), source(source) {}
  ~LayerKeyEventHandlerBase() override;
  const char* getTypeName() const override { return LayerKeyEvent::kTypeName; }

  std::int32_t layerId;
  LayerKeyEventSource* source;
};

class LayerKeyEventHandlerRaw final : public LayerKeyEventHandlerBase {
 public:
  LayerKeyEventHandlerRaw(std::uint32_t codeAddress, std::int32_t useCount, std::int32_t layerId, std::int32_t keyCode,
                          std::int32_t release, LayerKeyEventSource* source)
      : LayerKeyEventHandlerBase(codeAddress, useCount, layerId, source), keyCode(keyCode), release(release) {}
  // The layer, key and direction; not the repeat flag or the modifiers.
  bool accepts(const ManagedEvent& event) const override;

  std::int32_t keyCode;
  std::int32_t release;
};

class LayerKeyEventHandlerCmd final : public LayerKeyEventHandlerBase {
 public:
  LayerKeyEventHandlerCmd(std::uint32_t codeAddress, std::int32_t useCount, std::int32_t layerId,
                          std::u16string commandName, std::weak_ptr<ManagedLayer> layer, LayerKeyEventSource* source)
      : LayerKeyEventHandlerBase(codeAddress, useCount, layerId, source),
        commandName(std::move(commandName)),
        layer(std::move(layer)) {}
  // The current key command map binds the key (press or release) to the command.
  bool accepts(const ManagedEvent& event) const override;

  std::u16string commandName;
  std::weak_ptr<ManagedLayer> layer;
};

class LayerKeyEventSource final : public ManagedEventType,
                                  public vell::imagecompo::KeyListener,
                                  public ManagedLayerDeleteListener {
 public:
  static constexpr std::uint32_t kMaxNameUnits = 0x100000;

  LayerKeyEventSource(EventManager* eventManager, LayerManager* layerManager, const SecReader* scenario);
  ~LayerKeyEventSource() override;
  LayerKeyEventSource(const LayerKeyEventSource&) = delete;
  LayerKeyEventSource& operator=(const LayerKeyEventSource&) = delete;

  // Null when the layer is missing or takes no input.
  std::shared_ptr<ManagedEventHandler> createRawHandler(std::uint32_t codeAddress, std::int32_t useCount,
                                                        std::int32_t layerId, std::int32_t keyCode,
                                                        std::int32_t release);
  std::shared_ptr<ManagedEventHandler> createCommandHandler(std::uint32_t codeAddress, std::int32_t useCount,
                                                            std::int32_t layerId, const std::u16string& commandName);
  void unregisterHandler(LayerKeyEventHandlerBase* handler);

  void onKeyPressed(const vell::imagecompo::KeyEvent& e) override { deliver(e, 0); }
  void onKeyReleased(const vell::imagecompo::KeyEvent& e) override { deliver(e, 1); }
  bool acceptKey(const vell::imagecompo::KeyEvent& e) override { return e.kind != vell::imagecompo::KeyEvent::kTyped; }

  void layerDeleted(int id, ManagedLayer* layer) override;

  LayerManager& layerManager() const { return *layerManager_; }

  const char* getTypeName() const override { return LayerKeyEvent::kTypeName; }
  void writeEvent(vell::io::OutputStream& out, const ManagedEvent& event) override;
  std::shared_ptr<ManagedEvent> readEvent(vell::io::InputStream& in) override;
  void writeHandler(vell::io::OutputStream& out, const ManagedEventHandler& handler) override;
  std::shared_ptr<ManagedEventHandler> readHandler(vell::io::InputStream& in) override;

 private:
  bool attach(std::int32_t layerId);
  void deliver(const vell::imagecompo::KeyEvent& e, std::int32_t release);

  EventManager* eventManager_;
  LayerManager* layerManager_;
  const SecReader* scenario_;
  std::multimap<std::int32_t, LayerKeyEventHandlerBase*> registrations_;
};

// Commands 0x1C0 (a layer mouse handler), 0x1C1 (a raw layer key handler) and 0x1C2 (a layer key
// command handler).
class LayerEventCmdExecutor final : public NoBlockCodeCmdExecutorImpl<LayerEventCmdExecutor> {
 public:
  LayerEventCmdExecutor(EventManager& events, LayerMouseEventSource& mouse, LayerKeyEventSource& keys)
      : events_(events), mouse_(mouse), keys_(keys) {}
  static const CommandRow* commandTable();

  void cmdMouseHandler();    // 0x1C0
  void cmdRawKeyHandler();   // 0x1C1
  void cmdKeyCmdHandler();   // 0x1C2

 private:
  EventManager& events_;
  LayerMouseEventSource& mouse_;
  LayerKeyEventSource& keys_;
};

// Each returns the handler id (a negative id takes the next automatic one), also when no handler
// could be made: {3B5D5E73-043F-4742-92E8-5E656AF24670} (id, code, layer, mouse code, use count),
// {DB8EE566-CA0B-465A-818D-802560FEBE3B} (id, code, layer, key code, release, use count) and
// {8CE8E014-5132-44CF-BC2E-5C8CA5F7DC3E} (id, code, layer, key command name, use count).
void initLayerEventFunctions(NativeFunctionManager& natives, EventManager& events, LayerMouseEventSource& mouse,
                             LayerKeyEventSource& keys, const SecReader* scenario);

}  // namespace kiv
