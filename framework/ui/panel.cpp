/*
 * Sets up a plain focusable container, and an image component that paints a stretched image over
 * its background. The image label reads its image, size and opacity from the matching style rules
 * in its constructor, and setImage can replace the image later. The size getters work from those
 * style values and the current image.
 */
#include "framework/ui/panel.h"

#include "framework/ui/image_label.h"

namespace vell::wul {

Panel::Panel(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "Panel") {
  setFocusable(true);
  setVisible(true);
}

ImageLabel::ImageLabel(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "ImageLabel") {
  const StyleRuleList rules = getStyleSheet().collectMatchingRules(this);
  // Where no rule matches, 100 percent stands for the image's own size and full opacity.
  const LayoutProperty whole{LayoutProperty::Percent, 100};
  setImage(loadImage(findStyleValueOr<std::int32_t>(rules, "image-src", -1)));
  imageWidth_ = findStyleLayoutProperty(rules, "image-width", whole);
  imageHeight_ = findStyleLayoutProperty(rules, "image-height", whole);
  imageOpacity_ = findStyleLayoutProperty(rules, "image-opacity", whole);
  setVisible(true);
}

void ImageLabel::setImage(std::shared_ptr<image::Image> image) {
  image_ = std::move(image);
  invalidate();
}

namespace {
// Pixels hold even without an image. A percentage is taken of the image's own length, so 50 on a
// width of 80 gives 40, and gives 0 with no image.
std::int32_t imageLength(const LayoutProperty& p, const image::Image* img, bool horizontal) {
  if (p.kind == LayoutProperty::Pixels) return p.value;
  if (p.kind == LayoutProperty::Percent) return img ? p.resolve(horizontal ? img->width() : img->height()) : 0;
  return 0;
}
}  // namespace

std::int32_t ImageLabel::getImageWidth() const { return imageLength(imageWidth_, image_.get(), true); }
std::int32_t ImageLabel::getImageHeight() const { return imageLength(imageHeight_, image_.get(), false); }

std::int32_t ImageLabel::getImageAlpha() const {
  if (imageOpacity_.kind == LayoutProperty::Number) return imageOpacity_.value;
  // Scales percent to 0 to 255 with truncation: 50 gives 12750 / 100 = 127. The product is formed
  // in 64 bits so it cannot overflow.
  if (imageOpacity_.kind == LayoutProperty::Percent)
    return static_cast<std::int32_t>(static_cast<std::int64_t>(imageOpacity_.value) * 255 / 100);
  return 255;
}

void ImageLabel::paint(imagecompo::Canvas& canvas) {
  UIComponentWithBG::paint(canvas);
  image::Image* img = canvas.getImage().get();
  if (!image_ || !img) return;
  // The image fills the area inside the insets, whatever getImageWidth and getImageHeight answer.
  const Insets in = getContentInsets(getContainerSize());
  const Rect& r = getRect();
  img->drawImageStretchOpacity(image_.get(), r.x + in.left, r.y + in.top, r.width - in.left - in.right,
                               r.height - in.top - in.bottom, -image_->originX(), -image_->originY(),
                               image_->width(), image_->height(), getImageAlpha());
}

}  // namespace vell::wul
