#include "framework/screen/compositor.h"

namespace vell::imagecompo {

void ComponentCompositor::setTarget(Component* target) {
  target_ = target;
  canvas_.reset();
  bounds_ = Rect();
  dirty_ = Rect();
}

Rect ComponentCompositor::childrenBounds(const Component& component) {
  Rect b;
  for (const Component* child : component.getChildren()) {
    const Rect vb = child->getVisualBounds();
    if (!vb.isEmpty()) uniteRect(b, vb.translated(child->getX(), child->getY()));
  }
  return b;
}

bool ComponentCompositor::isCoveredByChildren(const Component& component, const Rect& rect) {
  const auto& children = component.getChildren();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const Component* c = *it;
    if (c->isOpaqueCovering(rect.translatedBack(c->getX(), c->getY()))) return true;
  }
  return false;
}

void ComponentCompositor::compose() {
  if (!target_) return;
  if (canvas_ && dirty_.isEmpty()) return;
  const Rect bounds = childrenBounds(*target_);
  // Nothing to show: an image with a zero side cannot be made, so the composition is skipped
  // (the dirty area stays for when the children reappear).
  if (bounds.isEmpty()) {
    canvas_.reset();
    bounds_ = bounds;
    return;
  }
  const bool needAlpha = !isCoveredByChildren(*target_, bounds);
  bool keep = false;
  if (canvas_ && canvas_->getImage()) {
    const image::Image& img = *canvas_->getImage();
    const Rect have(-img.originX(), -img.originY(), img.width(), img.height());
    const bool fits = exactFit_ ? have == bounds : have.containsRect(bounds);
    const bool kindMatches = needAlpha ? img.pixelFormat() == image::kFormatBARGB : img.pixelFormat() != image::kFormatBARGB;
    keep = fits && kindMatches;
  }
  if (keep) {
    // An opaque child paints every pixel of the dirty area; with alpha it starts transparent.
    if (needAlpha) {
      image::Image& img = *canvas_->getImage();
      img.setRect(dirty_.x, dirty_.y, dirty_.width, dirty_.height, 0);
    }
  } else {
    // A picture of the same size and kind is used again (children that move keep the size of
    // their bounds): only its origin changes, and it is drawn whole as a new one would be.
    std::shared_ptr<image::Image> img = canvas_ ? canvas_->getImage() : nullptr;
    const bool reuse = img && img->width() == bounds.width && img->height() == bounds.height &&
                       (img->pixelFormat() == image::kFormatBARGB) == needAlpha;
    if (!reuse) {
      if (needAlpha) img = image::ImageBARGB::create(bounds.width, bounds.height, true);
      else img = image::ImageBRGB::create(bounds.width, bounds.height, 1, false);
    }
    img->setOrigin(-bounds.x, -bounds.y);
    img->setClipRect(Rect(0, 0, img->width(), img->height()));
    if (reuse && needAlpha) img->setRect(bounds.x, bounds.y, bounds.width, bounds.height, 0);
    canvas_ = std::make_shared<Canvas>(img);
    dirty_ = bounds;
  }
  image::Image& img = *canvas_->getImage();
  {
    screen2d::ImageClipScope clip(img, dirty_.translated(img.originX(), img.originY()));
    for (std::size_t i = 0; i < target_->getChildren().size(); ++i) {
      Component* child = target_->getChildren()[i];
      const int ox = img.originX();
      const int oy = img.originY();
      img.setOrigin(wrappingAdd(ox, child->getX()), wrappingAdd(oy, child->getY()));
      Component* marker = nullptr;
      child->draw(*canvas_, marker);
      img.setOrigin(ox, oy);
    }
    dirty_ = Rect();
  }
  bounds_ = bounds;
}

}  // namespace vell::imagecompo
