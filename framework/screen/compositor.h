#pragma once
// Draws the children of one target component into an offscreen canvas of its own, so the
// target can show them as one image (through its transform and opacity). The canvas is kept
// between compositions and only the dirty part is redrawn; it has an alpha channel only when
// no opaque child covers the children's bounds. When the bounds move, a picture of their size
// and kind is used again for the new canvas (drawn whole, as a new one would be).
#include <memory>

#include "framework/screen/component.h"

namespace vell::imagecompo {

class ComponentCompositor {
 public:
  ComponentCompositor() = default;
  virtual ~ComponentCompositor() = default;
  ComponentCompositor(const ComponentCompositor&) = delete;
  ComponentCompositor& operator=(const ComponentCompositor&) = delete;

  // Forgets the canvas, so the next composition draws everything.
  void setTarget(Component* target);
  Component* getTarget() const { return target_; }
  void compose();

  // The union of the children's visual bounds, ignoring the component's own rectangle,
  // visibility and clipping.
  static Rect childrenBounds(const Component& component);
  // True when a child is opaque-covering the rectangle; the component's own flags take no part.
  static bool isCoveredByChildren(const Component& component, const Rect& rect);

  // Empty before the first composition. Its image's origin is minus the bounds' top-left, so
  // target coordinates are image coordinates.
  const std::shared_ptr<Canvas>& getCanvas() const { return canvas_; }
  const Rect& getBounds() const { return bounds_; }
  // The area to redraw, in target coordinates; the owner grows it as children report changes.
  Rect& dirty() { return dirty_; }
  void addDirty(const Rect& rect) { uniteRect(dirty_, rect); }
  bool isExactFit() const { return exactFit_; }
  void setExactFit(bool on) { exactFit_ = on; }

 private:
  Component* target_ = nullptr;
  Rect bounds_;
  std::shared_ptr<Canvas> canvas_;
  Rect dirty_;
  bool exactFit_ = true;
};

}  // namespace vell::imagecompo
