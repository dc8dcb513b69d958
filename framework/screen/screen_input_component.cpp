/*
 * Turns raw screen input into posted messages for the component that should get it. Pointer input
 * goes through findPointerTarget(), which asks the capture stack before the hit test, and then
 * through dispatchMouseEvent(), which queues plain and routed deliveries. Moves, capture changes
 * and repaints also pass through updateHover(), which keeps entered and exited events paired with
 * the hovered component. Presses are remembered per button until the release, which decides
 * whether a click follows. Keys and characters skip all this and go to the target that
 * findKeyTarget() names.
 */
#include "framework/screen/screen_input_component.h"

#include <algorithm>

namespace vell::imagecompo {
namespace {

// One row per button, indexed 0 left, 1 right, 2 middle, the same index as pressed_. The bit
// selects components in the hit test, the kinds label the events.
struct ButtonKinds {
  std::uint32_t bit;
  std::int32_t pressed, released, clicked;
};
constexpr ButtonKinds kButtons[3] = {
    {InputableComponent::kKindLeft, MouseInput::kLeftPressed, MouseInput::kLeftReleased, MouseInput::kLeftClicked},
    {InputableComponent::kKindRight, MouseInput::kRightPressed, MouseInput::kRightReleased, MouseInput::kRightClicked},
    {InputableComponent::kKindMiddle, MouseInput::kMiddlePressed, MouseInput::kMiddleReleased,
     MouseInput::kMiddleClicked},
};

// Routed action and button of an input kind; action -1 for kinds that are not routed.
void routedActionOf(std::int32_t kind, std::int32_t& action, std::int32_t& button) {
  // Routed events number the buttons from 1, so that 0 can mean no button; this is one more than
  // the index into kButtons.
  button = 0;
  switch (kind) {
    case MouseInput::kEntered: action = RoutedMouseEvent::kEntered; break;
    case MouseInput::kExited: action = RoutedMouseEvent::kExited; break;
    case MouseInput::kLeftPressed: action = RoutedMouseEvent::kLeftPressed; button = 1; break;
    case MouseInput::kLeftReleased: action = RoutedMouseEvent::kLeftReleased; button = 1; break;
    case MouseInput::kRightPressed: action = RoutedMouseEvent::kRightPressed; button = 2; break;
    case MouseInput::kRightReleased: action = RoutedMouseEvent::kRightReleased; button = 2; break;
    case MouseInput::kMiddlePressed: action = RoutedMouseEvent::kMiddlePressed; button = 3; break;
    case MouseInput::kMiddleReleased: action = RoutedMouseEvent::kMiddleReleased; button = 3; break;
    case MouseInput::kMoved: action = RoutedMouseEvent::kMoved; break;
    case MouseInput::kWheel: action = RoutedMouseEvent::kWheel; break;
    default: action = -1; break;
  }
}

}  // namespace

ScreenInputComponent::ScreenInputComponent(std::shared_ptr<screen2d::Screen2D> screen)
    : ScreenComponent(std::move(screen)) {
  if (getScreen()) input_ = getScreen()->getInput();
  if (input_) input_->addListener(this);
}

// The screen is held by the base class, which is destroyed after this body, so input_ can still be
// used here to unregister.
ScreenInputComponent::~ScreenInputComponent() {
  if (input_) input_->removeListener(this);
  capture_.clear();
  hovered_ = nullptr;
}

std::int32_t ScreenInputComponent::modifiers() {
  if (!input_) return 0;
  std::int32_t m = 0;
  // 16, 18 and 17 are the Windows virtual-key codes of Shift, Alt and Ctrl.
  if (input_->isKeyDown(16)) m |= kModifierShift;
  if (input_->isKeyDown(18)) m |= kModifierAlt;
  if (input_->isKeyDown(17)) m |= kModifierCtrl;
  return m;
}

void ScreenInputComponent::onDescendantRemove(Component* component) {
  // A removed subtree takes its hovered and pressed components with it: a later release must
  // not see a press that was on a component no longer (or never again) here.
  if (!component) return;
  // Hover is dropped even for a reorder, without an exited event. The next refreshHover() finds
  // the component again and posts a new entered event.
  if (hovered_ && component->isAncestorOf(hovered_)) hovered_ = nullptr;
  // A change of z takes the component out only to put it back at once: a press on a window
  // that comes to the front still ends in a click.
  if (component->isReordering()) return;
  for (InputableComponent*& p : pressed_)
    if (p && component->isAncestorOf(p)) p = nullptr;
}

// The newest entry decides. Pushing a component twice makes two entries, and each needs its own
// release.
bool ScreenInputComponent::pushCapture(InputableComponent* component, bool exclusive) {
  if (!component) return false;
  capture_.push_back(CaptureEntry{component, exclusive});
  refreshHover();
  return true;
}

void ScreenInputComponent::releaseCapture(InputableComponent* component) {
  // Searches from the newest entry down and removes one match, so a component may release its
  // capture while others lie above it. The decrement inside the condition lets the unsigned index
  // stop after 0.
  for (std::size_t i = capture_.size(); i-- > 0;) {
    if (capture_[i].component == component) {
      capture_.erase(capture_.begin() + static_cast<std::ptrdiff_t>(i));
      refreshHover();
      return;
    }
  }
}

bool ScreenInputComponent::hasFocus() { return isVisible() && isFocusable() && windowFocused_; }

void ScreenInputComponent::setImePosition(std::int32_t x, std::int32_t y) {
  if (input_) input_->setImePosition(x, y);
}

// Returns the captured component with the point in its own coordinates, or nothing when capture
// does not decide. A non-exclusive capture needs a hit test first; its result goes out through hit
// and hitDone so that the caller need not repeat it.
std::optional<InputTarget> ScreenInputComponent::findCaptureTarget(std::int32_t x, std::int32_t y,
                                                                   std::uint32_t kindBit,
                                                                   std::optional<InputTarget>& hit, bool& hitDone) {
  // Drops captured components that have left the tree, from the top down to the first one still
  // present. Stale entries below that one stay until they reach the top.
  while (!capture_.empty()) {
    const CaptureEntry& top = capture_.back();
    if (top.component && isAncestorOf(top.component)) break;
    capture_.pop_back();
  }
  if (capture_.empty()) return std::nullopt;
  InputableComponent* captured = capture_.back().component;
  if (!capture_.back().exclusive) {
    hit = findInputTarget(x, y, kindBit);
    hitDone = true;
    // A non-exclusive capture lets its own descendants take input: a button inside a captured
    // popup is still hit, while a point outside the popup goes to the popup itself.
    if (hit && hit->component != captured && captured->isAncestorOf(hit->component)) return std::nullopt;
  }
  const MappedPoint m = convertPointDown(captured, Point{x, y});
  if (!m.valid) return std::nullopt;
  return InputTarget{captured, m.point};
}

std::optional<InputTarget> ScreenInputComponent::findPointerTarget(std::int32_t x, std::int32_t y,
                                                                   std::uint32_t kindBit) {
  std::optional<InputTarget> hit;
  bool hitDone = false;
  if (auto c = findCaptureTarget(x, y, kindBit, hit, hitDone)) return c;
  // A finished hit test is the answer even when it found nothing.
  if (hitDone) return hit;
  return findInputTarget(x, y, kindBit);
}

// Queues one event: first to the target's plain listeners, then to the routed ones. A target with
// input disabled gets neither, and its ancestors hear nothing of it. Listener lists are copied
// before each walk, so changing a list while posting does not upset the loop.
void ScreenInputComponent::dispatchMouseEvent(const MouseInput& in) {
  InputableComponent* target = in.target;
  if (!target || !target->isInputEnabled()) return;
  for (MouseListener* l : std::vector<MouseListener*>(target->mouseListeners()))
    core::Message::post(new MouseEventMessage(l, in));
  std::int32_t action = -1;
  std::int32_t button = 0;
  routedActionOf(in.kind, action, button);
  if (action < 0) return;  // clicks reach the plain mouse listeners only
  // One args object is shared by all routed messages of this event, so every listener along the
  // route is handed the same instance.
  auto args = std::make_shared<RoutedEventArgs>();
  RoutedMouseEvent& e = args->event;
  e.source = target;
  e.action = action;
  e.button = button;
  e.flags = in.flags;
  e.x = in.x;
  e.y = in.y;
  // Presses carry the real count (1, or 2 for a double click), releases carry 1, and the other
  // actions carry 0.
  e.clickCount = (action == RoutedMouseEvent::kLeftPressed || action == RoutedMouseEvent::kRightPressed ||
                  action == RoutedMouseEvent::kMiddlePressed)
                     ? in.clickCount
                 : (action == RoutedMouseEvent::kLeftReleased || action == RoutedMouseEvent::kRightReleased ||
                    action == RoutedMouseEvent::kMiddleReleased)
                     ? 1
                     : 0;
  e.wheelDelta = action == RoutedMouseEvent::kWheel ? in.wheelDelta : 0;
  e.modifiers = modifiers();
  auto postList = [&](InputableComponent* c, int list) {
    const RoutedHandler h = routedHandlerOf(list);
    for (RoutedMouseEventListener* l : std::vector<RoutedMouseEventListener*>(c->routedListeners(list)))
      core::Message::post(new RoutedEventMessage(h, l, args, c));
  };
  // Entered and exited concern the target alone: they have no preview phase and do not climb to
  // the ancestors.
  if (action == RoutedMouseEvent::kEntered || action == RoutedMouseEvent::kExited) {
    postList(target, action == RoutedMouseEvent::kEntered ? kListEntered : kListExited);
    return;
  }
  // Each action owns a pair of neighbouring lists, preview before normal: action 1 maps to 0 and
  // 1, action 2 to 2 and 3.
  const int previewList = 2 * action - 2;
  const int normalList = 2 * action - 1;
  std::vector<InputableComponent*> ancestors;  // target's parent first
  for (Component* p = target->getParent(); p; p = p->getParent())
    if (auto* ip = dynamic_cast<InputableComponent*>(p)) ancestors.push_back(ip);
  // For a button in a panel under the root, the preview order is root, panel, button and the
  // normal order is button, panel, root. Parents that are not inputable are skipped.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) postList(*it, previewList);
  postList(target, previewList);
  postList(target, normalList);
  for (InputableComponent* c : ancestors) postList(c, normalList);
}

// Posts exited to the old component before entered to the new one, and nothing if the target is
// unchanged. Both pointers are checked against the tree before use; a stale one counts as no
// component.
void ScreenInputComponent::updateHover(InputableComponent* target, std::uint32_t flags, std::int32_t x,
                                       std::int32_t y) {
  if (target == hovered_) return;
  if (hovered_ && !isAncestorOf(hovered_)) hovered_ = nullptr;
  if (hovered_) dispatchMouseEvent(MouseInput{hovered_, MouseInput::kExited, flags, x, y, 0, 0});
  hovered_ = target;
  if (hovered_ && !isAncestorOf(hovered_)) hovered_ = nullptr;
  if (hovered_) dispatchMouseEvent(MouseInput{hovered_, MouseInput::kEntered, flags, x, y, 0, 0});
}

// Repeats the target search at the last known position, for changes that happen without a mouse
// move. With the pointer outside the window that position means nothing, so hover is cleared
// instead.
void ScreenInputComponent::refreshHover() {
  if (!pointerKnown_) {
    updateHover(nullptr, lastFlags_, 0, 0);
    return;
  }
  const auto t = findPointerTarget(lastX_, lastY_, kKindMove);
  if (t) updateHover(t->component, lastFlags_, t->point.x, t->point.y);
  else updateHover(nullptr, lastFlags_, 0, 0);
}

void ScreenInputComponent::paintDirtyRects() {
  // Components that moved under a resting pointer get their entered and exited events.
  refreshHover();
  ScreenComponent::paintDirtyRects();
}

void ScreenInputComponent::onMouseMoved(std::int32_t x, std::int32_t y, std::uint32_t flags) {
  lastFlags_ = flags;
  // Only moves store the position that refreshHover() uses.
  lastX_ = x;
  lastY_ = y;
  pointerKnown_ = true;
  const auto t = findPointerTarget(x, y, kKindMove);
  // Hover comes first, so a component is told that the pointer entered before it gets its first
  // move.
  if (t) updateHover(t->component, flags, t->point.x, t->point.y);
  else updateHover(nullptr, flags, 0, 0);
  if (t) dispatchMouseEvent(MouseInput{t->component, MouseInput::kMoved, flags, t->point.x, t->point.y, 0, 0});
}

void ScreenInputComponent::pressed(int button, std::int32_t x, std::int32_t y, std::uint32_t flags,
                                   bool doubleClick) {
  lastFlags_ = flags;
  const ButtonKinds& k = kButtons[button];
  const auto t = findPointerTarget(x, y, k.bit);
  if (!t) {
    // A press on nothing ends the previous press: its release must not click.
    pressed_[button] = nullptr;
    return;
  }
  dispatchMouseEvent(MouseInput{t->component, k.pressed, flags, t->point.x, t->point.y, doubleClick ? 2 : 1, 0});
  // Remembered even if the target has input disabled and the dispatch above posted nothing.
  pressed_[button] = t->component;
}

// A click needs press and release on the same component. Pressing on one button and releasing on
// another gives the second a release and neither a click.
void ScreenInputComponent::released(int button, std::int32_t x, std::int32_t y, std::uint32_t flags) {
  lastFlags_ = flags;
  const ButtonKinds& k = kButtons[button];
  const auto t = findPointerTarget(x, y, k.bit);
  InputableComponent* wasPressed = pressed_[button];
  // Cleared before the target test, so a release over nothing also ends the press.
  pressed_[button] = nullptr;
  if (!t) return;
  dispatchMouseEvent(MouseInput{t->component, k.released, flags, t->point.x, t->point.y, 1, 0});
  if (t->component == wasPressed)
    dispatchMouseEvent(MouseInput{t->component, k.clicked, flags, t->point.x, t->point.y, 1, 0});
}

void ScreenInputComponent::onLeftPressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool dbl) {
  pressed(0, x, y, flags, dbl);
}
void ScreenInputComponent::onLeftReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) {
  released(0, x, y, flags);
}
void ScreenInputComponent::onRightPressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool dbl) {
  pressed(1, x, y, flags, dbl);
}
void ScreenInputComponent::onRightReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) {
  released(1, x, y, flags);
}
void ScreenInputComponent::onMiddlePressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool dbl) {
  pressed(2, x, y, flags, dbl);
}
void ScreenInputComponent::onMiddleReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) {
  released(2, x, y, flags);
}

void ScreenInputComponent::onWheel(std::int32_t x, std::int32_t y, std::uint32_t flags, std::int32_t delta) {
  lastFlags_ = flags;
  const auto t = findPointerTarget(x, y, kKindWheel);
  if (t) dispatchMouseEvent(MouseInput{t->component, MouseInput::kWheel, flags, t->point.x, t->point.y, 0, delta});
}

void ScreenInputComponent::onMouseLeft() {
  // Must come before any later refreshHover(), which would otherwise hover whatever lies at the
  // old position. Captures and pressed components are kept.
  pointerKnown_ = false;
  updateHover(nullptr, lastFlags_, 0, 0);
}

void ScreenInputComponent::onKey(bool& handled, std::int32_t keyCode, bool down, bool repeat) {
  // The event is built without a target because findKeyTarget() needs it to choose one.
  KeyEvent e{nullptr, down ? KeyEvent::kPressed : KeyEvent::kReleased, keyCode, repeat, modifiers()};
  InputableComponent* t = findKeyTarget(e);
  if (!t) return;
  e.target = t;
  for (KeyListener* l : std::vector<KeyListener*>(t->keyListeners())) core::Message::post(new KeyEventMessage(l, e));
  // Set as soon as a target exists, whether or not it has key listeners. Without a target, handled
  // keeps the caller's value.
  handled = true;
}

void ScreenInputComponent::onChar(bool& handled, std::int32_t character, bool repeat) {
  // The character travels in the field that holds the key code for presses and releases.
  KeyEvent e{nullptr, KeyEvent::kTyped, character, repeat, modifiers()};
  InputableComponent* t = findKeyTarget(e);
  if (!t) return;
  e.target = t;
  for (KeyListener* l : std::vector<KeyListener*>(t->keyListeners())) core::Message::post(new KeyEventMessage(l, e));
  handled = true;
}

void ScreenInputComponent::onFocusGained() {
  // A root that is hidden or not focusable passes no focus change on.
  if (isVisible() && isFocusable()) notifyFocusChain(this, FocusEvent::kGained);
}

void ScreenInputComponent::onFocusLost() {
  if (isVisible() && isFocusable()) notifyFocusChain(this, FocusEvent::kLost);
}

}  // namespace vell::imagecompo
