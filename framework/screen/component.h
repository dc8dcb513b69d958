#pragma once
// The node of the retained drawing tree. Changes that alter what is seen report a dirty
// rectangle up the parent chain; the root collects them and the tree is drawn later, walking
// children in descending z (a smaller z lies on top). Nodes are counted intrusively: a new
// component holds one reference for its creator, and a parent holds one per child.
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <vector>

#include "framework/core/rect.h"
#include "framework/screen/canvas.h"

namespace vell::imagecompo {

using screen2d::Canvas;

// A mapped point and whether the mapping exists.
struct MappedPoint {
  Point point;
  bool valid = true;
};

class Component {
 public:
  // Pending-change mask bits.
  static constexpr std::uint32_t kPendingX = 1;
  static constexpr std::uint32_t kPendingY = 2;
  static constexpr std::uint32_t kPendingRect = 4;
  static constexpr std::uint32_t kPendingVisible = 8;
  static constexpr std::uint32_t kPendingChildrenVisible = 16;

  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Told before a direct child is removed.
  virtual void onChildRemove(Component* child) { (void)child; }
  // Told before a child of this component or of any descendant is removed.
  virtual void onDescendantRemove(Component* component) { (void)component; }
  // Hides itself, detaches every child and leaves its parent.
  virtual ~Component();
  // Applies the staged changes; true when the rectangle or the children's visibility changed.
  virtual bool commitPendingChanges();
  // Passes a dirty rectangle (own coordinates) on towards the root.
  virtual void invalidateRect(const Rect& rect);
  virtual void onChildInvalidated(const Rect& rect, Component* child);
  // Draws this component and its children; `marker` names the component at which painting
  // starts (null: paint everything reached).
  virtual void draw(Canvas& canvas, Component*& marker);
  virtual void paint(Canvas& canvas) { (void)canvas; }
  virtual Point pointToParent(Point p) const { return Point{wrappingAdd(p.x, x_), wrappingAdd(p.y, y_)}; }
  virtual Point pointFromParent(Point p) const { return Point{wrappingSub(p.x, x_), wrappingSub(p.y, y_)}; }
  virtual MappedPoint mapPointToChildSpace(Point p) const { return MappedPoint{p, true}; }
  virtual MappedPoint mapPointFromChildSpace(Point p) const { return MappedPoint{p, true}; }

  // ---- Tree and references
  void addChild(Component* child);
  void removeChild(Component* child);
  // Called after the child's z was changed: moves it to the place its z demands.
  void reorderChild(Component* child);
  // Writes z and reorders in the parent.
  void setZ(std::int32_t z);
  void addRef() { ++refCount_; }
  void release();
  std::int32_t refCount() const { return refCount_; }
  // True for this component and for anything below it (pointer comparison only, so a stale
  // pointer can be tested safely).
  bool isAncestorOf(const Component* component) const;

  Component* getParent() const { return parent_; }
  // True while the parent takes this component out only to put it back at its new z.
  bool isReordering() const { return reordering_; }
  const std::vector<Component*>& getChildren() const { return children_; }
  Component* getRoot();

  // ---- Coordinates
  Point localFromRoot(Point p) const;
  bool convertPointFrom(const Component* other, Point& p) const;
  MappedPoint pointFromParentMapped(Point p) const;
  MappedPoint convertPointDown(const Component* descendant, Point p) const;
  Rect getVisibleRect() const;

  // ---- Geometry and invalidation
  Rect getVisualBounds() const;
  void invalidate();
  void invalidate(const Rect& rect);
  void invalidateInParent(const Rect& rect);
  void invalidateVisualBounds();
  bool isOpaqueCovering(const Rect& rect) const;
  bool isCoveredByChildren(const Rect& rect, const Component* stopChild) const;
  Component* findTopmostOpaqueCover(const Rect& rect, const Rect& clip);

  // ---- Immediate setters
  void setVisible(bool visible);
  void setChildrenVisible(bool visible);
  void setRect(const Rect& rect);
  void setPosition(std::int32_t x, std::int32_t y);
  void setPositionAndSize(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

  // ---- Staged changes (committed by commitPendingChanges)
  void setPendingPosition(std::int32_t x, std::int32_t y) {
    pendingX_ = x;
    pendingY_ = y;
    pendingMask_ |= kPendingX | kPendingY;
  }
  void setPendingRect(const Rect& rect) {
    pendingRect_ = rect;
    pendingMask_ |= kPendingRect;
  }
  void setPendingVisible(bool visible) {
    pendingVisible_ = visible;
    pendingMask_ |= kPendingVisible;
  }
  void setPendingChildrenVisible(bool visible) {
    pendingChildrenVisible_ = visible;
    pendingMask_ |= kPendingChildrenVisible;
  }
  std::uint32_t getPendingMask() const { return pendingMask_; }

  // ---- Drawing
  void render(Canvas& canvas);

  // ---- Plain fields
  std::int32_t getX() const { return x_; }
  std::int32_t getY() const { return y_; }
  std::int32_t getZ() const { return z_; }
  const Rect& getRect() const { return rect_; }
  bool isVisible() const { return visible_; }
  bool isChildrenVisible() const { return childrenVisible_; }
  bool isChildrenTakeInputWhenHidden() const { return childrenTakeInputWhenHidden_; }
  void setChildrenTakeInputWhenHidden(bool on) { childrenTakeInputWhenHidden_ = on; }
  bool isClipChildren() const { return clipChildren_; }
  void setClipChildren(bool on) { clipChildren_ = on; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool on) { opaque_ = on; }

 private:
  void insertChild(Component* child);
  void detachChild(std::size_t index);

  std::vector<Component*> children_;  // descending z; one reference each
  Component* parent_ = nullptr;
  std::int32_t x_ = 0;
  std::int32_t y_ = 0;
  std::int32_t z_ = 0;
  Rect rect_;
  bool visible_ = false;
  bool childrenVisible_ = true;
  bool childrenTakeInputWhenHidden_ = false;
  bool clipChildren_ = true;
  bool opaque_ = false;
  bool reordering_ = false;
  std::int32_t pendingX_ = 0;
  std::int32_t pendingY_ = 0;
  Rect pendingRect_;
  bool pendingVisible_ = false;
  bool pendingChildrenVisible_ = false;
  std::uint32_t pendingMask_ = 0;
  std::int32_t refCount_ = 1;
};

inline void intrusive_ptr_add_ref(Component* c) { c->addRef(); }
inline void intrusive_ptr_release(Component* c) { c->release(); }

using ComponentRef = boost::intrusive_ptr<Component>;

// A new component owned by the returned pointer (it takes over the creator's reference).
template <class T, class... Args>
boost::intrusive_ptr<T> makeComponent(Args&&... args) {
  return boost::intrusive_ptr<T>(new T(static_cast<Args&&>(args)...), false);
}

}  // namespace vell::imagecompo
