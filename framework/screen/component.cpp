/*
 * Keeps a tree of drawable nodes, turns their changes into dirty rectangles and paints them.
 * Children are stored bottom to top, so drawing walks the vector forwards while the cover searches
 * walk it backwards. A change is measured in the node's own coordinates, then climbs the parents,
 * each step shifting it by the node's position, clipping it and dropping it where an opaque node
 * on top hides it. The order of steps matters throughout: a hidden or detached node reports
 * nothing, so old areas are reported before the flag or link goes.
 */
#include "framework/screen/component.h"

#include <algorithm>

// The canvas's depth helpers live here: they read the component's flags.
namespace vell::screen2d {

// Made on first request at the image's size; stays null while the canvas has no image.
const std::shared_ptr<gl::DepthBuffer>& Canvas::getDepthBuffer() {
  if (image_ && !depth_) depth_ = std::make_shared<gl::DepthBuffer>(image_->width(), image_->height());
  return depth_;
}

void Canvas::clearDepthUnder(const imagecompo::Component& component) {
  // A buffer nobody has asked for yet is not created just to be cleared.
  if (!component.isOpaque() || !depth_) return;
  const Rect clip = getClipRect();
  depth_->clearRect(clip.x, clip.y, clip.width, clip.height);
}

}  // namespace vell::screen2d

namespace vell::imagecompo {

namespace {

// A change of the visual bounds repaints both boxes: as one where they meet, else each apart.
void invalidateBoth(Component& c, const Rect& before, const Rect& after) {
  // Both boxes must be in the component's present coordinates. An empty box is skipped.
  if (before.intersects(after)) {
    const Rect u = Rect::unite(before, after);
    if (!u.isEmpty()) c.invalidateRect(u);
  } else {
    if (!before.isEmpty()) c.invalidateRect(before);
    if (!after.isEmpty()) c.invalidateRect(after);
  }
}

}  // namespace

Component::~Component() {
  // Done while the children are still attached, so that the area they cover outside this rectangle
  // is reported too.
  setVisible(false);
  std::vector<Component*> children;
  // With the member list emptied first, a handler that calls removeChild() finds nothing and
  // cannot release a child a second time.
  children.swap(children_);
  for (Component* child : children) {
    onChildRemove(child);
    for (Component* p = this; p; p = p->parent_) p->onDescendantRemove(child);
    child->invalidateVisualBounds();
    child->parent_ = nullptr;
    child->release();
  }
  if (parent_) {
    // The parent's reference must not destroy this object a second time.
    refCount_ = -1000;
    // The parent's release() takes the count from -1000 to -1001, never to zero, so no second
    // delete follows.
    parent_->removeChild(this);
  }
}

void Component::release() {
  // The count is a plain integer: references must not be taken or dropped from several threads at
  // once.
  if (--refCount_ == 0) delete this;
}

Component* Component::getRoot() {
  Component* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

bool Component::isAncestorOf(const Component* component) const {
  if (component == this) return true;
  for (const Component* child : children_)
    if (child->isAncestorOf(component)) return true;
  return false;
}

void Component::addChild(Component* child) {
  if (!child) return;
  // Refuses this component itself and its ancestors, which would close the tree into a loop.
  for (const Component* p = this; p; p = p->parent_)
    if (p == child) return;
  // Removing the child below may drop the last other reference to it.
  ComponentRef hold(child);
  // Only takes the child out of this component's own list. A child of another parent keeps that
  // parent and is not inserted, so callers detach it there first.
  removeChild(child);
  if (!child->parent_) insertChild(child);
}

void Component::insertChild(Component* child) {
  // The first place whose child has a smaller z: equal z keeps insertion order.
  auto at = std::partition_point(children_.begin(), children_.end(),
                                 [&](const Component* c) { return c->z_ >= child->z_; });
  // With z values 5, 3, 3, 1 a new 3 goes in at index 3, before the 1, and is drawn over the other
  // two. The search relies on the list already being in descending order.
  children_.insert(at, child);
  child->addRef();
  child->parent_ = this;
  child->invalidateVisualBounds();
}

void Component::removeChild(Component* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  detachChild(static_cast<std::size_t>(it - children_.begin()));
}

void Component::detachChild(std::size_t index) {
  Component* child = children_[index];
  // The handlers and the invalidation run while the child is still linked, because its report
  // travels through parent_.
  onChildRemove(child);
  for (Component* p = this; p; p = p->parent_) p->onDescendantRemove(child);
  child->invalidateVisualBounds();
  // The handlers above may have changed the vector: find the child again.
  auto it = std::find(children_.begin(), children_.end(), child);
  // A handler has already removed the child, and the list's reference went with it.
  if (it == children_.end()) return;
  children_.erase(it);
  child->parent_ = nullptr;
  // Comes last, since it may delete the child; with parent_ cleared, its destructor does not call
  // back here.
  child->release();
}

void Component::reorderChild(Component* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  const bool firstOk = it == children_.begin() || (*(it - 1))->z_ >= child->z_;
  // The next z must be strictly smaller, so a child moves past its equals: setting the z it
  // already has raises it above siblings of the same z.
  const bool lastOk = it + 1 == children_.end() || (*(it + 1))->z_ < child->z_;
  if (firstOk && lastOk) return;
  ComponentRef hold(child);
  child->reordering_ = true;
  removeChild(child);
  // A handler may have given the child to another parent during the removal; it then stays there.
  if (!child->parent_) insertChild(child);
  child->reordering_ = false;
}

void Component::setZ(std::int32_t z) {
  z_ = z;
  if (parent_) parent_->reorderChild(this);
}

// ---- Coordinates

Point Component::localFromRoot(Point p) const {
  // Stops before the root, whose own position is not subtracted. For a node at (5,5) in a parent
  // at (10,20) below the root, (30,40) becomes (15,15).
  for (const Component* c = this; c && c->parent_; c = c->parent_) {
    p.x = wrappingSub(p.x, c->x_);
    p.y = wrappingSub(p.y, c->y_);
  }
  return p;
}

// Climbs from the other component to the common root, then descends to this one, by plain
// positions only: overridden point mappings are not consulted. On failure p is left unchanged.
bool Component::convertPointFrom(const Component* other, Point& p) const {
  if (other == this) return true;
  const Component* root = this;
  while (root->parent_) root = root->parent_;
  if (!other || !root->isAncestorOf(other)) return false;
  for (const Component* c = other; c && c != root; c = c->parent_) {
    p.x = wrappingAdd(p.x, c->x_);
    p.y = wrappingAdd(p.y, c->y_);
  }
  for (const Component* c = this; c && c != root; c = c->parent_) {
    p.x = wrappingSub(p.x, c->x_);
    p.y = wrappingSub(p.y, c->y_);
  }
  return true;
}

// The parent's child-space mapping comes first, then this component's own offset; a parent that
// cannot map the point ends the conversion.
MappedPoint Component::pointFromParentMapped(Point p) const {
  if (parent_) {
    const MappedPoint m = parent_->mapPointToChildSpace(p);
    if (!m.valid) return m;
    p = m.point;
  }
  return MappedPoint{pointFromParent(p), true};
}

MappedPoint Component::convertPointDown(const Component* descendant, Point p) const {
  if (descendant == this) return MappedPoint{p, true};
  // Also ends the recursion when the component is not below this one: the climb runs out of
  // parents and the result is invalid.
  if (!descendant || !descendant->parent_) return MappedPoint{p, false};
  if (descendant->parent_ == this) return descendant->pointFromParentMapped(p);
  const MappedPoint up = convertPointDown(descendant->parent_, p);
  if (!up.valid) return up;
  return descendant->pointFromParentMapped(up.point);
}

Rect Component::getVisibleRect() const {
  if (!visible_) return Rect();
  Rect r = rect_;
  for (const Component* c = this; c->parent_; c = c->parent_) {
    const Component* a = c->parent_;
    if (!a->visible_ || !a->childrenVisible_) return Rect();
    r = r.translated(c->x_, c->y_);
    // By now r is in the ancestor's coordinates, so it can be cut by that ancestor's rectangle
    // directly.
    if (a->clipChildren_) r = Rect::intersection(r, a->rect_);
    if (r.isEmpty()) return Rect();
  }
  // The loop left r in root coordinates; only the corner needs mapping back, as the size does not
  // change.
  const Point p = localFromRoot(Point{r.x, r.y});
  return Rect(p.x, p.y, r.width, r.height);
}

// ---- Geometry and invalidation

Rect Component::getVisualBounds() const {
  if (!visible_) return Rect();
  // Clipped or hidden children cannot show anything outside the own rectangle.
  if (clipChildren_ || !childrenVisible_) return rect_;
  Rect b = rect_;
  for (const Component* child : children_) {
    const Rect vb = child->getVisualBounds();
    if (!vb.isEmpty()) uniteRect(b, vb.translated(child->x_, child->y_));
  }
  return b;
}

void Component::invalidate() { invalidate(rect_); }

void Component::invalidate(const Rect& rect) {
  const Rect r = Rect::intersection(rect, rect_);
  if (r.isEmpty() || isCoveredByChildren(r, nullptr)) return;
  invalidateRect(r);
}

void Component::invalidateRect(const Rect& rect) { invalidateInParent(rect); }

void Component::invalidateInParent(const Rect& rect) {
  // At a root the report ends here, so a root has to override an earlier step to collect dirty
  // areas.
  if (rect.isEmpty() || !visible_ || !parent_) return;
  parent_->onChildInvalidated(rect.translated(x_, y_), this);
}

void Component::onChildInvalidated(const Rect& rect, Component* child) {
  if (!childrenVisible_) return;
  const Rect r = clipChildren_ ? Rect::intersection(rect, rect_) : rect;
  // Only siblings above the reporting child can hide its change.
  if (!r.isEmpty() && !isCoveredByChildren(r, child)) invalidateRect(r);
}

void Component::invalidateVisualBounds() {
  const Rect vb = getVisualBounds();
  if (!vb.isEmpty() && visible_ && parent_) parent_->onChildInvalidated(vb.translated(x_, y_), this);
}

// One component has to cover the whole rectangle: two opaque halves side by side do not count. A
// false answer costs only extra drawing.
bool Component::isOpaqueCovering(const Rect& rect) const {
  if (!visible_) return false;
  const bool inside = rect_.containsRect(rect);
  if (inside && opaque_) return true;
  if (!inside && clipChildren_) return false;
  if (!childrenVisible_) return false;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    const Component* c = *it;
    if (c->isOpaqueCovering(rect.translatedBack(c->x_, c->y_))) return true;
  }
  return false;
}

bool Component::isCoveredByChildren(const Rect& rect, const Component* stopChild) const {
  if ((!rect_.containsRect(rect) && clipChildren_) || !childrenVisible_) return false;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    const Component* c = *it;
    if (c == stopChild) break;
    if (c->isOpaqueCovering(rect.translatedBack(c->x_, c->y_))) return true;
  }
  return false;
}

Component* Component::findTopmostOpaqueCover(const Rect& rect, const Rect& clip) {
  if (!visible_ || clip.isEmpty()) return nullptr;
  const Rect inner = Rect::intersection(rect_, clip);
  if (childrenVisible_) {
    const Rect childClip = clipChildren_ ? inner : clip;
    if (!childClip.isEmpty()) {
      // Topmost child first, and children before the component itself, since they are painted over
      // it.
      for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        Component* c = *it;
        if (Component* found =
                c->findTopmostOpaqueCover(rect.translatedBack(c->x_, c->y_), childClip.translatedBack(c->x_, c->y_)))
          return found;
      }
    }
  }
  if (opaque_ && !inner.isEmpty() && inner.containsRect(rect)) return this;
  return nullptr;
}

// ---- Immediate setters

void Component::setVisible(bool visible) {
  if (visible == visible_) return;
  if (!visible) {
    // Reported before the flag falls, because a hidden component has empty bounds and passes
    // nothing on.
    invalidateVisualBounds();
    visible_ = false;
  } else {
    visible_ = true;
    invalidateVisualBounds();
  }
}

void Component::setChildrenVisible(bool visible) {
  if (visible == childrenVisible_) return;
  if (!visible) {
    // Measured while the children still count; afterwards the bounds shrink to the own rectangle.
    const Rect vb = getVisualBounds();
    if (!vb.isEmpty()) invalidateRect(vb);
    childrenVisible_ = false;
  } else {
    childrenVisible_ = true;
    const Rect vb = getVisualBounds();
    if (!vb.isEmpty()) invalidateRect(vb);
  }
}

void Component::setRect(const Rect& rect) {
  const Rect before = getVisualBounds();
  rect_ = rect;
  const Rect after = getVisualBounds();
  invalidateBoth(*this, before, after);
}

void Component::setPosition(std::int32_t x, std::int32_t y) {
  const std::int32_t ox = x_;
  const std::int32_t oy = y_;
  x_ = x;
  y_ = y;
  const Rect vb = getVisualBounds();
  // The position is already the new one, so the old box is shifted by old minus new: from x 10 to
  // 15 it moves by -5, and adding 15 in the parent gives the old place again.
  const Rect before = vb.translated(wrappingSub(ox, x), wrappingSub(oy, y));
  if (before.intersects(vb)) {
    invalidateInParent(Rect::unite(before, vb));
  } else if (!vb.isEmpty() && visible_ && parent_) {
    parent_->onChildInvalidated(vb.translated(ox, oy), this);
    // The first report calls into the parent and may have detached this component.
    if (parent_) parent_->onChildInvalidated(vb.translated(x, y), this);
  }
}

void Component::setPositionAndSize(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const Rect next(rect_.x, rect_.y, width, height);
  // Widened before multiplying: 50000 by 50000 does not fit in 32 bits.
  const std::int64_t oldArea = static_cast<std::int64_t>(rect_.width) * rect_.height;
  const std::int64_t newArea = static_cast<std::int64_t>(width) * height;
  // The move is made at the smaller of the two sizes, which keeps the area repainted for it small.
  if (oldArea < newArea) {
    setPosition(x, y);
    setRect(next);
  } else {
    setRect(next);
    setPosition(x, y);
  }
}

bool Component::commitPendingChanges() {
  if (pendingMask_ == 0) return false;
  Rect before = getVisualBounds();
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool moved = false;
  // A staged value equal to the present one counts as no change.
  if ((pendingMask_ & kPendingX) && pendingX_ != x_) {
    dx = wrappingSub(pendingX_, x_);
    x_ = pendingX_;
    moved = true;
  }
  if ((pendingMask_ & kPendingY) && pendingY_ != y_) {
    dy = wrappingSub(pendingY_, y_);
    y_ = pendingY_;
    moved = true;
  }
  bool rectChanged = false;
  if ((pendingMask_ & kPendingRect) && !(pendingRect_ == rect_)) {
    rect_ = pendingRect_;
    rectChanged = true;
  }
  const bool visibleChanged = (pendingMask_ & kPendingVisible) && pendingVisible_ != visible_;
  const bool childrenChanged = (pendingMask_ & kPendingChildrenVisible) && pendingChildrenVisible_ != childrenVisible_;
  // Showing now, hiding after the invalidation: every report happens while the component can
  // still pass it on.
  bool deferVisible = false;
  bool deferChildren = false;
  if (visibleChanged) {
    if (pendingVisible_) {
      visible_ = true;
      if (childrenChanged) childrenVisible_ = pendingChildrenVisible_;
    } else {
      deferVisible = true;
      deferChildren = childrenChanged;
    }
  } else if (childrenChanged) {
    if (pendingChildrenVisible_) childrenVisible_ = true;
    else deferChildren = true;
  }
  // Brings the old box into the new coordinates, as both are reported from the new position.
  before = before.translatedBack(dx, dy);
  const Rect after = getVisualBounds();
  bool result = false;
  // Changes of content go through the overridable invalidateRect(); a mere move or visibility
  // switch is told to the parent directly. The result is true even for a hidden component, whose
  // boxes are empty.
  if (rectChanged || childrenChanged) {
    invalidateBoth(*this, before, after);
    result = true;
  } else if (moved || visibleChanged) {
    if (before.intersects(after)) {
      invalidateInParent(Rect::unite(before, after));
    } else {
      invalidateInParent(before);
      invalidateInParent(after);
    }
  }
  if (deferVisible) visible_ = false;
  if (deferChildren) childrenVisible_ = pendingChildrenVisible_;
  pendingMask_ = 0;
  return result;
}

// ---- Drawing

void Component::render(Canvas& canvas) {
  if (!canvas.getImage()) return;
  const Rect clip = canvas.getClipRect().translatedBack(canvas.getOriginX(), canvas.getOriginY());
  // Whatever lies under an opaque component filling the clip need not be painted, so painting
  // starts there.
  Component* marker = findTopmostOpaqueCover(clip, rect_);
  draw(canvas, marker);
  // draw() clears the marker on reaching it. One still set means that painting never started, so
  // the cover is looked up afresh and the pass repeated once.
  if (marker) {
    marker = findTopmostOpaqueCover(clip, rect_);
    draw(canvas, marker);
  }
}

void Component::draw(Canvas& canvas, Component*& marker) {
  if (marker == this) {
    if (!visible_) return;
    marker = nullptr;
  }
  // Before the marker is reached, a component without children has nothing to contribute; one with
  // children is still walked, as the marker may be below it.
  if (!visible_ || (children_.empty() && marker)) return;
  image::Image* img = canvas.getImage().get();
  if (!img) return;
  const Rect saved = img->clipRect();
  const Rect r = Rect::intersection(rect_.translated(img->originX(), img->originY()), saved);
  // Without clipping, children may still show outside an empty own area, so the walk goes on.
  if (r.isEmpty() && clipChildren_) return;
  img->setClipRect(r);
  if (!marker && !r.isEmpty()) paint(canvas);
  // The own rectangle limits paint() alone here; children that are not clipped get the caller's
  // clip back.
  if (!clipChildren_) img->setClipRect(saved);
  if (childrenVisible_) {
    // Indexed, with the size read again each time, so a change of the list during drawing does not
    // leave a dangling iterator.
    for (std::size_t i = 0; i < children_.size(); ++i) {
      Component* child = children_[i];
      const int ox = img->originX();
      const int oy = img->originY();
      img->setOrigin(wrappingAdd(ox, child->x_), wrappingAdd(oy, child->y_));
      child->draw(canvas, marker);
      img->setOrigin(ox, oy);
    }
  }
  if (clipChildren_) img->setClipRect(saved);
}

}  // namespace vell::imagecompo
