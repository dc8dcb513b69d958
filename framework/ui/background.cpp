/*
 * Turns the style rules that match a widget into a shape and an opacity, then answers painting,
 * hit tests and sizing from that shape. The constructor picks both up and the setters replace
 * them. The shape's insets and minimum size feed the preferred size, while a frame view uses the
 * widget's content insets to place a second shape around the client area.
 */
#include "framework/ui/background.h"

#include <algorithm>

namespace vell::wul {

namespace {
constexpr std::int32_t kInsetUnbounded = 999999;

// One side above 999999 makes the whole border unbounded; exactly 999999 still counts as bounded.
bool anyUnbounded(const Insets& b) {
  return b.left > kInsetUnbounded || b.top > kInsetUnbounded || b.right > kInsetUnbounded ||
         b.bottom > kInsetUnbounded;
}
}  // namespace

UIComponentWithBG::UIComponentWithBG(imagecompo::Component* parent, std::string id, std::string className,
                                     std::string typeName)
    : UIComponent(parent, std::move(id), std::move(className), std::move(typeName)) {
  const StyleRuleList rules = getStyleSheet().collectMatchingRules(this);
  opacity_ = findStyleLayoutProperty(rules, "background-shape-opacity", LayoutProperty{LayoutProperty::Number, 255});
  setBackgroundShape(findStyleValueOr<std::shared_ptr<Shape>>(rules, "background-shape", nullptr));
}

UIComponentWithBG::~UIComponentWithBG() {
  if (shape_) shape_->detach();
}

// The shape held here has one attach from this widget, given back when it is replaced or the
// widget is destroyed. Null leaves no shape.
void UIComponentWithBG::setBackgroundShape(std::shared_ptr<Shape> shape) {
  if (shape_) shape_->detach();
  shape_ = std::move(shape);
  if (shape_) shape_->attach();
}

void UIComponentWithBG::setBackgroundOpacity(std::int32_t value) {
  opacity_ = LayoutProperty{LayoutProperty::Number, value};
  invalidate();
}

// A style value that is not a plain number counts as 255. The product is taken in 64 bits because
// the setter accepts any int32; 128 with a component opacity of 128 gives 16384 / 255 = 64.
std::int32_t UIComponentWithBG::getEffectiveBackgroundOpacity() const {
  const std::int32_t bg = opacity_.kind == LayoutProperty::Number ? opacity_.value : 255;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(bg) * getOpacityValue() / 255);
}

void UIComponentWithBG::paint(imagecompo::Canvas& canvas) {
  image::Image* img = canvas.getImage().get();
  if (!shape_ || !img) return;
  const Rect& r = getRect();
  shape_->draw(*img, r.x, r.y, r.width, r.height, getEffectiveBackgroundOpacity());
}

bool UIComponentWithBG::hitTest(std::int32_t x, std::int32_t y) {
  if (shape_) return shape_->hitTest(x, y, getRect());
  return getRect().contains(x, y);
}

Insets UIComponentWithBG::getBorderInsets() { return shape_ ? shape_->getInsets() : Insets{}; }

Size UIComponentWithBG::computePreferredSize(std::int32_t contentWidth, std::int32_t contentHeight) {
  // With an unbounded border both stay 0, so the shape's minimum alone decides. Otherwise 40 of
  // content with insets 5 and 5 gives 50, raised to 64 if that is the minimum.
  std::int32_t w = 0;
  std::int32_t h = 0;
  if (!anyUnbounded(getBorderInsets())) {
    const Insets in = getContentInsets(getContainerSize());
    w = contentWidth + in.left + in.right;
    h = contentHeight + in.top + in.bottom;
  }
  if (shape_) {
    w = std::max(w, shape_->getMinimumWidth());
    h = std::max(h, shape_->getMinimumHeight());
  }
  return Size{w, h};
}

void FrameView::draw(image::Image& canvas, UIComponent& component) const {
  if (!clientShape || anyUnbounded(component.getBorderInsets())) return;
  const Insets in = component.getContentInsets(component.getContainerSize());
  const Rect& r = component.getRect();
  clientShape->draw(canvas, r.x + in.left, r.y + in.top, r.width - in.left - in.right, r.height - in.top - in.bottom,
                    component.getOpacityValue());
}

Size FrameView::getMinimumSize(bool bounded, const Insets& insets) const {
  // Without a client shape the insets do not count either.
  if (!bounded || !clientShape) return Size{};
  return Size{insets.left + clientShape->getMinimumWidth() + insets.right,
              insets.top + clientShape->getMinimumHeight() + insets.bottom};
}

}  // namespace vell::wul
