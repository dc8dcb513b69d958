/*
 * Finds the component that pointer or key input belongs to, keeps the chain of focused children,
 * and hands posted messages to the matching listener methods. A pointer search walks down the
 * tree, mapping the point into each child, while a key search follows the focusedChild_ links. A
 * component has focus only if those links lead to it from the parentless ancestor and all on the
 * way are visible and focusable. Focus and capture requests climb the other way, parent by parent.
 * Focus changes are posted, but key listeners are asked at once because their answers steer the
 * search.
 */
#include "framework/screen/input_component.h"

#include <algorithm>

namespace vell::imagecompo {

void MouseListener::deliver(const MouseInput& in) {
  switch (in.kind) {
    case MouseInput::kEntered: onMouseEntered(in); break;
    case MouseInput::kExited: onMouseExited(in); break;
    case MouseInput::kLeftClicked: onLeftClicked(in); break;
    case MouseInput::kLeftPressed: onLeftPressed(in); break;
    case MouseInput::kLeftReleased: onLeftReleased(in); break;
    case MouseInput::kRightClicked: onRightClicked(in); break;
    case MouseInput::kRightPressed: onRightPressed(in); break;
    case MouseInput::kRightReleased: onRightReleased(in); break;
    case MouseInput::kMiddleClicked: onMiddleClicked(in); break;
    case MouseInput::kMiddlePressed: onMiddlePressed(in); break;
    case MouseInput::kMiddleReleased: onMiddleReleased(in); break;
    case MouseInput::kMoved: onMouseMoved(in); break;
    // The Kind enum leaves a gap between kMoved (11) and kWheel (13), so this value has to be a
    // literal.
    case 12: onUnused12(in); break;
    case MouseInput::kWheel: onWheel(in); break;
    default: break;
  }
}

RoutedHandler routedHandlerOf(int list) {
  // Indexed by RoutedList, so both must keep the same order: kListLeftPressed is 3 and picks the
  // fourth entry, onLeftPressed. A forgotten entry would still compile and leave a null handler at
  // the end.
  static constexpr RoutedHandler kHandlers[kRoutedListCount] = {
      &RoutedMouseEventListener::onEntered,
      &RoutedMouseEventListener::onExited,
      &RoutedMouseEventListener::onPreviewLeftPressed,
      &RoutedMouseEventListener::onLeftPressed,
      &RoutedMouseEventListener::onPreviewLeftReleased,
      &RoutedMouseEventListener::onLeftReleased,
      &RoutedMouseEventListener::onPreviewRightPressed,
      &RoutedMouseEventListener::onRightPressed,
      &RoutedMouseEventListener::onPreviewRightReleased,
      &RoutedMouseEventListener::onRightReleased,
      &RoutedMouseEventListener::onPreviewMiddlePressed,
      &RoutedMouseEventListener::onMiddlePressed,
      &RoutedMouseEventListener::onPreviewMiddleReleased,
      &RoutedMouseEventListener::onMiddleReleased,
      &RoutedMouseEventListener::onPreviewMoved,
      &RoutedMouseEventListener::onMoved,
      &RoutedMouseEventListener::onPreviewWheel,
      &RoutedMouseEventListener::onWheel,
  };
  return list >= 0 && list < kRoutedListCount ? kHandlers[list] : nullptr;
}

void RoutedEventMessage::invoke() {
  // Checked when the message runs, not when it is posted, so an earlier listener can still silence
  // messages already queued.
  if (args_->handled) return;
  // The args are shared by the whole dispatch, so this is set anew before each call.
  args_->current = component_;
  (listener_->*handler_)(*args_);
}

void KeyEventMessage::invoke() {
  switch (event_.kind) {
    case KeyEvent::kPressed: listener_->onKeyPressed(event_); break;
    case KeyEvent::kReleased: listener_->onKeyReleased(event_); break;
    case KeyEvent::kTyped: listener_->onKeyTyped(event_); break;
    default: break;
  }
}

void FocusEventMessage::invoke() {
  if (event_.kind == FocusEvent::kGained) listener_->onFocusGained(event_);
  else listener_->onFocusLost(event_);
}

// ---- InputableComponent

bool InputableComponent::hasChild(const Component* child) const {
  const auto& c = getChildren();
  return child && std::find(c.begin(), c.end(), child) != c.end();
}

InputableComponent* InputableComponent::inputParent() const { return dynamic_cast<InputableComponent*>(getParent()); }

void InputableComponent::onChildRemove(Component* child) {
  if (child == focusedChild_) focusedChild_ = nullptr;
}

bool InputableComponent::pushCapture(InputableComponent* component, bool exclusive) {
  // Plain components are skipped, and the original component is passed on, not the ancestor that
  // relays it.
  for (Component* p = getParent(); p; p = p->getParent())
    if (auto* ip = dynamic_cast<InputableComponent*>(p)) return ip->pushCapture(component, exclusive);
  return false;
}

void InputableComponent::releaseCapture(InputableComponent* component) {
  for (Component* p = getParent(); p; p = p->getParent())
    if (auto* ip = dynamic_cast<InputableComponent*>(p)) {
      ip->releaseCapture(component);
      return;
    }
}

bool InputableComponent::hasFocus() {
  if (!isVisible() || !focusable_) return false;
  Component* parent = getParent();
  if (!parent) return true;
  auto* ip = dynamic_cast<InputableComponent*>(parent);
  return ip && ip->focusedChild_ == this && ip->hasFocus();
}

int InputableComponent::requestFocus() {
  if (isVisible() && focusable_ && getParent()) {
    InputableComponent* parent = inputParent();
    if (!parent) return 0;
    // The parent secures its own focus first, so gained events are posted from the outermost
    // component inwards.
    const int r = parent->setFocusedChild(this);
    if (r == 1) {
      for (FocusListener* l : std::vector<FocusListener*>(focusListeners_))
        core::Message::post(new FocusEventMessage(l, FocusEvent{this, FocusEvent::kGained}));
      return 1;
    }
    return r == 2 ? 2 : 0;
  }
  return hasFocus() ? 2 : 0;
}

int InputableComponent::setFocusedChild(InputableComponent* child) {
  // Only the address is compared with the child list, so a stale pointer is dropped without being
  // dereferenced.
  if (focusedChild_ && !hasChild(focusedChild_)) focusedChild_ = nullptr;
  InputableComponent* old = focusedChild_;
  // Stored before the request and kept even if it fails, so this child is the one in the chain
  // once this component gets focus.
  focusedChild_ = child;
  const int r = requestFocus();
  if (r == 0) return 0;
  // This component has only now gained focus, so the old child did not have it and gets no lost
  // event.
  if (r == 1) return 1;
  if (old == child) return 2;
  // Posted before the caller, requestFocus of the new child, posts its gained event.
  if (old) notifyFocusChain(old, FocusEvent::kLost);
  return 1;
}

void InputableComponent::releaseFocus() {
  InputableComponent* parent = inputParent();
  if (!parent) return;
  // A sibling holds the link, so there is nothing to give up; an empty link still goes on to pick
  // a successor.
  if (parent->focusedChild_ != this && parent->focusedChild_ != nullptr) return;
  InputableComponent* candidate = nullptr;
  const auto& siblings = parent->getChildren();
  // Searched from the back, so the last eligible sibling takes over; with none, the link becomes
  // null.
  for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
    auto* c = dynamic_cast<InputableComponent*>(*it);
    if (c && c != this && c->isVisible() && c->focusable_) {
      candidate = c;
      break;
    }
  }
  // Without focus in the parent only the link changes, since no listener was told of a gain.
  if (parent->hasFocus()) {
    InputableComponent* old = parent->focusedChild_;
    if (old) notifyFocusChain(old, FocusEvent::kLost);
    parent->focusedChild_ = candidate;
    if (candidate) notifyFocusChain(candidate, FocusEvent::kGained);
  } else {
    parent->focusedChild_ = candidate;
  }
}

bool InputableComponent::previewKey(const KeyEvent& event) {
  // Listeners run inside this loop and may change the list, so a copy is walked.
  for (KeyListener* l : std::vector<KeyListener*>(keyListeners_))
    if (l->previewKey(event)) return true;
  return false;
}

bool InputableComponent::acceptKey(const KeyEvent& event) {
  for (KeyListener* l : std::vector<KeyListener*>(keyListeners_))
    if (l->acceptKey(event)) return true;
  return false;
}

void InputableComponent::setImePosition(std::int32_t x, std::int32_t y) {
  // Through plain components on the way the point keeps being mapped, so the nearest input
  // ancestor gets it in its own coordinates.
  const Component* c = this;
  Point p{x, y};
  while (Component* parent = c->getParent()) {
    Point q = c->pointToParent(p);
    const MappedPoint m = parent->mapPointFromChildSpace(q);
    if (!m.valid) return;
    p = m.point;
    if (auto* ip = dynamic_cast<InputableComponent*>(parent)) {
      ip->setImePosition(p.x, p.y);
      return;
    }
    c = parent;
  }
}

std::optional<InputTarget> InputableComponent::findInputTarget(std::int32_t x, std::int32_t y, std::uint32_t kindBit) {
  // A set mask bit refuses that kind for the whole subtree: with mask 2 (kKindWheel) a wheel
  // search ends here, while a move search (1) goes on.
  if (pointerTransparent_ || !isVisible() || (inputMask_ & kindBit)) return std::nullopt;
  const bool inside = getRect().contains(x, y);
  // Children may reach outside the rectangle when they are not clipped, so a miss ends the search
  // only if clipping is on or there are no children.
  if (!inside && (isClipChildren() || getChildren().empty())) return std::nullopt;
  // Disabled input shuts out the children only; this component can still be the target below.
  if ((isChildrenVisible() || isChildrenTakeInputWhenHidden()) && inputEnabled_) {
    const auto& children = getChildren();
    // Later children are tried first, and the first one to yield a target wins.
    for (std::size_t i = children.size(); i-- > 0;) {
      auto* c = dynamic_cast<InputableComponent*>(children[i]);
      if (!c) continue;
      const MappedPoint m = c->pointFromParentMapped(Point{x, y});
      if (!m.valid) continue;
      if (auto t = c->findInputTarget(m.point.x, m.point.y, kindBit)) return t;
    }
  }
  if (inside && hitTest(x, y)) return InputTarget{this, Point{x, y}};
  return std::nullopt;
}

MappedPoint InputableComponent::pointToParentMapped(Point p) const {
  p = pointToParent(p);
  if (Component* parent = getParent()) return parent->mapPointFromChildSpace(p);
  return MappedPoint{p, true};
}

InputableComponent* InputableComponent::findKeyTarget(const KeyEvent& event) {
  if (!isVisible() || !focusable_) return nullptr;
  // Previews run on the way down and accepts on the way back up: for a parent P with focused child
  // C the order is P preview, C preview, C accept, P accept.
  if (previewKey(event)) return this;
  if (focusedChild_ && hasChild(focusedChild_)) {
    if (InputableComponent* t = focusedChild_->findKeyTarget(event)) return t;
  }
  return acceptKey(event) ? this : nullptr;
}

void InputableComponent::notifyFocusChain(InputableComponent* component, std::int32_t kind) {
  for (InputableComponent* c = component; c;) {
    for (FocusListener* l : std::vector<FocusListener*>(c->focusListeners_))
      core::Message::post(new FocusEventMessage(l, FocusEvent{c, kind}));
    InputableComponent* next = c->focusedChild_;
    // A link to a component that is no longer a child is cut here, before it is followed.
    if (next && !c->hasChild(next)) {
      c->focusedChild_ = nullptr;
      next = nullptr;
    }
    c = next;
  }
}

}  // namespace vell::imagecompo
