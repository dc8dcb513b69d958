#pragma once
// Components that take pointer, key and focus input, the listener interfaces and event records
// of that input, and the messages through which every delivery is deferred to the message pump
// (so listeners always run later, on the main thread, in posting order).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/core/message.h"
#include "framework/screen/component.h"

namespace vell::imagecompo {

class InputableComponent;

// ---- Pointer input as the root builds it for the plain mouse listeners
struct MouseInput {
  enum Kind : std::int32_t {
    kEntered = 0, kExited = 1,
    kLeftClicked = 2, kLeftPressed = 3, kLeftReleased = 4,
    kRightClicked = 5, kRightPressed = 6, kRightReleased = 7,
    kMiddleClicked = 8, kMiddlePressed = 9, kMiddleReleased = 10,
    kMoved = 11, kWheel = 13,
  };
  InputableComponent* target = nullptr;
  std::int32_t kind = kMoved;
  std::uint32_t flags = 0;  // the window's MK_* word
  std::int32_t x = 0;       // target coordinates
  std::int32_t y = 0;
  std::int32_t clickCount = 0;
  std::int32_t wheelDelta = 0;
};

class MouseListener : public core::MessageListener {
 public:
  virtual void onMouseEntered(const MouseInput&) {}
  virtual void onMouseExited(const MouseInput&) {}
  virtual void onLeftClicked(const MouseInput&) {}
  virtual void onLeftPressed(const MouseInput&) {}
  virtual void onLeftReleased(const MouseInput&) {}
  virtual void onRightClicked(const MouseInput&) {}
  virtual void onRightPressed(const MouseInput&) {}
  virtual void onRightReleased(const MouseInput&) {}
  virtual void onMiddleClicked(const MouseInput&) {}
  virtual void onMiddlePressed(const MouseInput&) {}
  virtual void onMiddleReleased(const MouseInput&) {}
  virtual void onMouseMoved(const MouseInput&) {}
  virtual void onUnused12(const MouseInput&) {}
  virtual void onWheel(const MouseInput&) {}
  // Calls the handler of the input's kind.
  void deliver(const MouseInput& input);
};

// Modifier bits of routed and key events.
constexpr std::int32_t kModifierShift = 1;
constexpr std::int32_t kModifierAlt = 2;
constexpr std::int32_t kModifierCtrl = 4;

// ---- Routed pointer events
struct RoutedMouseEvent {
  enum Action : std::int32_t {
    kEntered = 0, kExited = 1, kLeftPressed = 2, kLeftReleased = 3, kRightPressed = 4, kRightReleased = 5,
    kMiddlePressed = 6, kMiddleReleased = 7, kMoved = 8, kWheel = 9,
  };
  InputableComponent* source = nullptr;
  std::int32_t action = kMoved;
  std::int32_t button = 0;  // 0 none, 1 left, 2 right, 3 middle
  std::uint32_t flags = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t clickCount = 0;
  std::int32_t wheelDelta = 0;
  std::int32_t modifiers = 0;
};

// Shared by every message of one dispatch: a handler that sets `handled` silences the rest.
struct RoutedEventArgs {
  RoutedMouseEvent event;
  InputableComponent* current = nullptr;  // whose list the running listener is on
  bool handled = false;
};

class RoutedMouseEventListener : public core::MessageListener {
 public:
  virtual void onEntered(RoutedEventArgs&) {}
  virtual void onExited(RoutedEventArgs&) {}
  virtual void onLeftPressed(RoutedEventArgs&) {}
  virtual void onPreviewLeftPressed(RoutedEventArgs&) {}
  virtual void onLeftReleased(RoutedEventArgs&) {}
  virtual void onPreviewLeftReleased(RoutedEventArgs&) {}
  virtual void onRightPressed(RoutedEventArgs&) {}
  virtual void onPreviewRightPressed(RoutedEventArgs&) {}
  virtual void onRightReleased(RoutedEventArgs&) {}
  virtual void onPreviewRightReleased(RoutedEventArgs&) {}
  virtual void onMiddlePressed(RoutedEventArgs&) {}
  virtual void onPreviewMiddlePressed(RoutedEventArgs&) {}
  virtual void onMiddleReleased(RoutedEventArgs&) {}
  virtual void onPreviewMiddleReleased(RoutedEventArgs&) {}
  virtual void onMoved(RoutedEventArgs&) {}
  virtual void onPreviewMoved(RoutedEventArgs&) {}
  virtual void onWheel(RoutedEventArgs&) {}
  virtual void onPreviewWheel(RoutedEventArgs&) {}
};
using RoutedHandler = void (RoutedMouseEventListener::*)(RoutedEventArgs&);

// The routed lists of a component.
enum RoutedList : int {
  kListEntered = 0, kListExited,
  kListPreviewLeftPressed, kListLeftPressed, kListPreviewLeftReleased, kListLeftReleased,
  kListPreviewRightPressed, kListRightPressed, kListPreviewRightReleased, kListRightReleased,
  kListPreviewMiddlePressed, kListMiddlePressed, kListPreviewMiddleReleased, kListMiddleReleased,
  kListPreviewMoved, kListMoved, kListPreviewWheel, kListWheel,
  kRoutedListCount
};
// The handler that serves each list.
RoutedHandler routedHandlerOf(int list);

// ---- Keys and focus
struct KeyEvent {
  enum Kind : std::int32_t { kPressed = 0, kReleased = 1, kTyped = 2 };
  InputableComponent* target = nullptr;
  std::int32_t kind = kPressed;
  std::int32_t keyCode = 0;  // the character for kTyped
  bool repeat = false;
  std::int32_t modifiers = 0;
};

class KeyListener : public core::MessageListener {
 public:
  virtual void onKeyPressed(const KeyEvent&) {}
  virtual void onKeyReleased(const KeyEvent&) {}
  virtual void onKeyTyped(const KeyEvent&) {}
  // Asked at once (not deferred) while the key's target is searched.
  virtual bool previewKey(const KeyEvent&) { return false; }
  virtual bool acceptKey(const KeyEvent&) { return false; }
};

struct FocusEvent {
  enum Kind : std::int32_t { kGained = 0, kLost = 1 };
  InputableComponent* component = nullptr;
  std::int32_t kind = kGained;
};

class FocusListener : public core::MessageListener {
 public:
  virtual void onFocusGained(const FocusEvent&) {}
  virtual void onFocusLost(const FocusEvent&) {}
};

// ---- The posted messages (each names its listener, so it dies with it)
class RoutedEventMessage final : public core::Message {
 public:
  RoutedEventMessage(RoutedHandler handler, RoutedMouseEventListener* listener, std::shared_ptr<RoutedEventArgs> args,
                     InputableComponent* component)
      : handler_(handler), listener_(listener), args_(std::move(args)), component_(component) {}
  void invoke() override;
  core::MessageListener* getTarget() override { return listener_; }

 private:
  RoutedHandler handler_;
  RoutedMouseEventListener* listener_;
  std::shared_ptr<RoutedEventArgs> args_;
  InputableComponent* component_;
};

class MouseEventMessage final : public core::Message {
 public:
  MouseEventMessage(MouseListener* listener, const MouseInput& input) : listener_(listener), input_(input) {}
  void invoke() override { listener_->deliver(input_); }
  core::MessageListener* getTarget() override { return listener_; }

 private:
  MouseListener* listener_;
  MouseInput input_;
};

class KeyEventMessage final : public core::Message {
 public:
  KeyEventMessage(KeyListener* listener, const KeyEvent& event) : listener_(listener), event_(event) {}
  void invoke() override;
  core::MessageListener* getTarget() override { return listener_; }

 private:
  KeyListener* listener_;
  KeyEvent event_;
};

class FocusEventMessage final : public core::Message {
 public:
  FocusEventMessage(FocusListener* listener, const FocusEvent& event) : listener_(listener), event_(event) {}
  void invoke() override;
  core::MessageListener* getTarget() override { return listener_; }

 private:
  FocusListener* listener_;
  FocusEvent event_;
};

// ---- The component
struct InputTarget {
  InputableComponent* component = nullptr;
  Point point;  // in the component's coordinates
};

class InputableComponent : public Component {
 public:
  // Input-kind bits of the input mask and of hit tests.
  static constexpr std::uint32_t kKindMove = 1;
  static constexpr std::uint32_t kKindWheel = 2;
  static constexpr std::uint32_t kKindLeft = 4;
  static constexpr std::uint32_t kKindRight = 8;
  static constexpr std::uint32_t kKindMiddle = 16;

  InputableComponent() = default;
  ~InputableComponent() override = default;

  void onChildRemove(Component* child) override;

  // A subclass can refuse points of its own rectangle.
  virtual bool hitTest(std::int32_t x, std::int32_t y) {
    (void)x;
    (void)y;
    return true;
  }
  // Passed to the nearest input ancestor; the root keeps the capture stack.
  virtual bool pushCapture(InputableComponent* component, bool exclusive);
  virtual void releaseCapture(InputableComponent* component);
  virtual bool hasFocus();
  // 0 failed, 1 gained now, 2 already had it.
  virtual int requestFocus();
  virtual int setFocusedChild(InputableComponent* child);
  virtual void releaseFocus();
  virtual bool previewKey(const KeyEvent& event);
  virtual bool acceptKey(const KeyEvent& event);
  // Asks for the input method's composition window at a point of this component.
  virtual void setImePosition(std::int32_t x, std::int32_t y);

  // ---- Switches
  bool isInputEnabled() const { return inputEnabled_; }
  void setInputEnabled(bool on) { inputEnabled_ = on; }
  bool isPointerTransparent() const { return pointerTransparent_; }
  void setPointerTransparent(bool on) { pointerTransparent_ = on; }
  std::uint32_t getInputMask() const { return inputMask_; }
  void setInputMask(std::uint32_t mask) { inputMask_ = mask; }
  bool isFocusable() const { return focusable_; }
  void setFocusable(bool on) { focusable_ = on; }
  InputableComponent* getFocusedChild() const { return focusedChild_; }

  // ---- Listener lists: each listener at most once; an add appends (or goes first on request).
  void addMouseListener(MouseListener* l, bool front = false) { addTo(mouseListeners_, l, front); }
  void removeMouseListener(MouseListener* l) { removeFrom(mouseListeners_, l); }
  void addKeyListener(KeyListener* l) { addTo(keyListeners_, l, false); }
  void removeKeyListener(KeyListener* l) { removeFrom(keyListeners_, l); }
  void addFocusListener(FocusListener* l, bool front = false) { addTo(focusListeners_, l, front); }
  void removeFocusListener(FocusListener* l) { removeFrom(focusListeners_, l); }
  void addRoutedListener(int list, RoutedMouseEventListener* l, bool front = false) {
    if (list >= 0 && list < kRoutedListCount) addTo(routed_[static_cast<std::size_t>(list)], l, front);
  }
  void removeRoutedListener(int list, RoutedMouseEventListener* l) {
    if (list >= 0 && list < kRoutedListCount) removeFrom(routed_[static_cast<std::size_t>(list)], l);
  }
  void addRightPressedListener(RoutedMouseEventListener* l) { addRoutedListener(kListRightPressed, l); }
  const std::vector<MouseListener*>& mouseListeners() const { return mouseListeners_; }
  const std::vector<KeyListener*>& keyListeners() const { return keyListeners_; }
  const std::vector<FocusListener*>& focusListeners() const { return focusListeners_; }
  const std::vector<RoutedMouseEventListener*>& routedListeners(int list) const {
    return routed_[static_cast<std::size_t>(list)];
  }

  // ---- Routing
  // (x, y) in this component's coordinates.
  std::optional<InputTarget> findInputTarget(std::int32_t x, std::int32_t y, std::uint32_t kindBit);
  MappedPoint pointToParentMapped(Point p) const;
  InputableComponent* findKeyTarget(const KeyEvent& event);
  // Posts the focus event to the component's listeners, then down its chain of focused children.
  static void notifyFocusChain(InputableComponent* component, std::int32_t kind);

 protected:
  bool hasChild(const Component* child) const;
  InputableComponent* inputParent() const;

 private:
  template <class L>
  static void addTo(std::vector<L*>& list, L* l, bool front) {
    if (!l) return;
    for (L* e : list)
      if (e == l) return;
    if (front) list.insert(list.begin(), l);
    else list.push_back(l);
  }
  template <class L>
  static void removeFrom(std::vector<L*>& list, L* l) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == l) {
        list.erase(it);
        return;
      }
  }

  bool inputEnabled_ = true;
  bool pointerTransparent_ = false;
  std::uint32_t inputMask_ = 0;
  bool focusable_ = false;
  InputableComponent* focusedChild_ = nullptr;
  std::vector<MouseListener*> mouseListeners_;
  std::vector<KeyListener*> keyListeners_;
  std::vector<FocusListener*> focusListeners_;
  std::array<std::vector<RoutedMouseEventListener*>, kRoutedListCount> routed_;

  friend class ScreenInputComponent;
};

}  // namespace vell::imagecompo
