#pragma once
// The layer kinds of functional event handlers: "LayerMouse" (a mouse event code of the layer
// event table on a layer), "LayerKey" (a key code, -1 any, pressed or released on a layer) and
// "LayerCmdKey" (a key command of the player's current key command map on a layer), with their
// types and natives.
//
// A mouse handler listens to the routed event of its code on its layer's input component, calls
// "__std_dispatch_mouse_event" with (layer id, code, x, y in the layer's coordinates, wheel delta,
// key-state word) and marks the event handled. A key handler makes its layer's component take
// every key press and release that reaches it, calls "__std_dispatch_key_event" with (layer id,
// key code, 1 released or 0 pressed, 1 auto-repeat or 0, modifiers) for the keys it matches, and
// never marks them. A handler whose layer goes stays registered, never fires again, and is saved
// as not attached.
//
// Bodies after the attached byte and the object (functional_event_handler.h), little-endian:
// u32 layer id, then LayerMouse u32 code; LayerKey u32 key code, u32 phase (0 pressed, 1
// released); LayerCmdKey u32 n and n UTF-16 units of the command name (at most kMaxNameUnits).
#include <cstdint>
#include <memory>
#include <string>

#include "engine/events/functional_event_handler.h"
#include "engine/layers/managed_layer.h"
#include "framework/screen/input_component.h"

namespace vell::imagecompo {
class ScreenInputComponent;
}

namespace kiv {

class LayerManager;

class LayerFunctionalEventHandlerTypeBase : public FunctionalEventHandlerType {
 public:
  static constexpr std::uint32_t kMaxNameUnits = 1048576;
  LayerFunctionalEventHandlerTypeBase(VariableManager* variables, NativeFunctionManager* natives,
                                      const SecReader* scenario, LayerManager* layers)
      : FunctionalEventHandlerType(variables, natives, scenario), layers_(layers) {}
  LayerManager& layers() const { return *layers_; }

 protected:
  // The layer and its input component; both empty when either is missing.
  std::shared_ptr<ManagedLayer> inputLayer(std::int32_t layerId,
                                           vell::imagecompo::InputableComponent*& component) const;
  LayerManager* layers_;
};

class LayerMouseFunctionalEventHandlerType;

class LayerMouseFunctionalEventHandler final : public FunctionalEventHandler,
                                               public vell::imagecompo::RoutedMouseEventListener {
 public:
  LayerMouseFunctionalEventHandler(tolvex::VariableRef object, std::int32_t layerId, std::int32_t kind,
                                   std::weak_ptr<ManagedLayer> layer,
                                   std::weak_ptr<LayerMouseFunctionalEventHandlerType> type);
  ~LayerMouseFunctionalEventHandler() override;
  const char* getTypeName() const override { return "LayerMouse"; }

  void onEntered(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 0); }
  void onExited(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 1); }
  void onLeftPressed(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 2); }
  void onLeftReleased(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 3); }
  void onRightPressed(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 5); }
  void onRightReleased(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 6); }
  void onMiddlePressed(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 8); }
  void onMiddleReleased(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 9); }
  void onMoved(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 11); }
  void onWheel(vell::imagecompo::RoutedEventArgs& a) override { handle(a, 12); }

  bool isAttached() const { return !layer.expired(); }

  std::int32_t layerId;
  std::int32_t kind;
  std::weak_ptr<ManagedLayer> layer;
  std::weak_ptr<LayerMouseFunctionalEventHandlerType> type;

 private:
  void handle(vell::imagecompo::RoutedEventArgs& args, std::int32_t code);
};

class LayerMouseFunctionalEventHandlerType final
    : public LayerFunctionalEventHandlerTypeBase,
      public std::enable_shared_from_this<LayerMouseFunctionalEventHandlerType> {
 public:
  using LayerFunctionalEventHandlerTypeBase::LayerFunctionalEventHandlerTypeBase;
  const char* getName() const override { return "LayerMouse"; }
  // Empty when the layer is missing, takes no input or the kind is not a mouse event code.
  std::shared_ptr<FunctionalEventHandler> createAttached(tolvex::VariableRef object, std::int32_t layerId,
                                                         std::int32_t kind);
  std::shared_ptr<FunctionalEventHandler> createDetached(tolvex::VariableRef object, std::int32_t layerId,
                                                         std::int32_t kind);
  void write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) override;
  std::shared_ptr<FunctionalEventHandler> read(vell::io::InputStream& in) override;
};

class LayerKeyFunctionalEventHandlerTypeBase;

class LayerKeyFunctionalEventHandlerBase : public FunctionalEventHandler, public vell::imagecompo::KeyListener {
 public:
  LayerKeyFunctionalEventHandlerBase(tolvex::VariableRef object, std::int32_t layerId,
                                     std::weak_ptr<ManagedLayer> layer,
                                     std::weak_ptr<LayerKeyFunctionalEventHandlerTypeBase> type);
  ~LayerKeyFunctionalEventHandlerBase() override;

  void onKeyPressed(const vell::imagecompo::KeyEvent& e) override { onKey(0, e); }
  void onKeyReleased(const vell::imagecompo::KeyEvent& e) override { onKey(1, e); }
  bool acceptKey(const vell::imagecompo::KeyEvent& e) override { return e.kind != vell::imagecompo::KeyEvent::kTyped; }
  // phase 0 pressed, 1 released.
  virtual void onKey(std::int32_t phase, const vell::imagecompo::KeyEvent& e) = 0;

  bool isAttached() const { return !layer.expired(); }

  std::int32_t layerId;
  std::weak_ptr<ManagedLayer> layer;
  std::weak_ptr<LayerKeyFunctionalEventHandlerTypeBase> type;

 protected:
  void dispatch(std::int32_t phase, const vell::imagecompo::KeyEvent& e);
};

class LayerKeyFunctionalEventHandler final : public LayerKeyFunctionalEventHandlerBase {
 public:
  LayerKeyFunctionalEventHandler(tolvex::VariableRef object, std::int32_t layerId, std::int32_t keyCode,
                                 std::int32_t phase, std::weak_ptr<ManagedLayer> layer,
                                 std::weak_ptr<LayerKeyFunctionalEventHandlerTypeBase> type)
      : LayerKeyFunctionalEventHandlerBase(std::move(object), layerId, std::move(layer), std::move(type)),
        keyCode(keyCode),
        phase(phase) {}
  const char* getTypeName() const override { return "LayerKey"; }
  void onKey(std::int32_t p, const vell::imagecompo::KeyEvent& e) override;

  std::int32_t keyCode;  // -1: any key
  std::int32_t phase;
};

class LayerCmdKeyFunctionalEventHandler final : public LayerKeyFunctionalEventHandlerBase {
 public:
  LayerCmdKeyFunctionalEventHandler(tolvex::VariableRef object, std::int32_t layerId, std::u16string commandName,
                                    std::weak_ptr<ManagedLayer> layer,
                                    std::weak_ptr<LayerKeyFunctionalEventHandlerTypeBase> type)
      : LayerKeyFunctionalEventHandlerBase(std::move(object), layerId, std::move(layer), std::move(type)),
        commandName(std::move(commandName)) {}
  const char* getTypeName() const override { return "LayerCmdKey"; }
  // The binding decides between press and release.
  void onKey(std::int32_t p, const vell::imagecompo::KeyEvent& e) override;

  std::u16string commandName;
};

class LayerKeyFunctionalEventHandlerTypeBase
    : public LayerFunctionalEventHandlerTypeBase,
      public std::enable_shared_from_this<LayerKeyFunctionalEventHandlerTypeBase> {
 public:
  using LayerFunctionalEventHandlerTypeBase::LayerFunctionalEventHandlerTypeBase;

 protected:
  // The handler attached to the layer's component as key listener; empty when the layer is
  // missing or takes no input.
  template <class H, class... A>
  std::shared_ptr<FunctionalEventHandler> make(bool attached, tolvex::VariableRef object, std::int32_t layerId,
                                               A&&... a);
};

class LayerKeyFunctionalEventHandlerType final : public LayerKeyFunctionalEventHandlerTypeBase {
 public:
  using LayerKeyFunctionalEventHandlerTypeBase::LayerKeyFunctionalEventHandlerTypeBase;
  const char* getName() const override { return "LayerKey"; }
  std::shared_ptr<FunctionalEventHandler> createAttached(tolvex::VariableRef object, std::int32_t layerId,
                                                         std::int32_t keyCode, std::int32_t phase);
  std::shared_ptr<FunctionalEventHandler> createDetached(tolvex::VariableRef object, std::int32_t layerId,
                                                         std::int32_t keyCode, std::int32_t phase);
  void write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) override;
  std::shared_ptr<FunctionalEventHandler> read(vell::io::InputStream& in) override;
};

class LayerCmdKeyFunctionalEventHandlerType final : public LayerKeyFunctionalEventHandlerTypeBase {
 public:
  using LayerKeyFunctionalEventHandlerTypeBase::LayerKeyFunctionalEventHandlerTypeBase;
  const char* getName() const override { return "LayerCmdKey"; }
  std::shared_ptr<FunctionalEventHandler> createAttached(tolvex::VariableRef object, std::int32_t layerId,
                                                         const std::u16string& commandName);
  std::shared_ptr<FunctionalEventHandler> createDetached(tolvex::VariableRef object, std::int32_t layerId,
                                                         const std::u16string& commandName);
  void write(vell::io::OutputStream& out, const FunctionalEventHandler& handler) override;
  std::shared_ptr<FunctionalEventHandler> read(vell::io::InputStream& in) override;
};

// {8BA4E2E2-E292-479F-BBA1-32BE67181B4A} addHandler(handler id, layer id, code, object) and
// {CE1B28A2-F80C-417F-9483-4A8628C97B1A} sendEvent(record): members 1-6 (layer id, code, x, y in
// the layer's coordinates, wheel delta, key-state word) go to the screen input as if it had made
// that event over the layer's component. A null record, one of fewer than seven members or a code
// outside the table does nothing; a value that is no record raises "Not composition type.".
void initLayerMouseFunctionalEventHandlerFunctions(NativeFunctionManager& natives,
                                                   FunctionalEventHandlerManager& manager,
                                                   std::shared_ptr<LayerMouseFunctionalEventHandlerType> type,
                                                   LayerManager& layers,
                                                   vell::imagecompo::ScreenInputComponent* screenInput);
// {7C689853-BB71-45EE-BC41-3742E70B5E67} addHandler(handler id, layer id, key code, phase, object).
void initLayerKeyFunctionalEventHandlerFunctions(NativeFunctionManager& natives, FunctionalEventHandlerManager& manager,
                                                 std::shared_ptr<LayerKeyFunctionalEventHandlerType> type);
// {48504E66-4AC1-410C-9A05-B5A09DA62A6B} addHandler(handler id, layer id, key command name,
// object); the name in the code page of script strings.
void initLayerCmdKeyFunctionalEventHandlerFunctions(NativeFunctionManager& natives,
                                                    FunctionalEventHandlerManager& manager,
                                                    std::shared_ptr<LayerCmdKeyFunctionalEventHandlerType> type,
                                                    const SecReader* scenario);

}  // namespace kiv
