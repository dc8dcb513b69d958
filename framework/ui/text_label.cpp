/*
 * Draws a styled text and reports the size it needs. The constructor reads renderer, colour,
 * alignment and line space from the style sheet once; setText() then only stores the text and asks
 * for a repaint. Painting and measuring pass the same text and line space to the renderer, so the
 * reported size fits what is drawn.
 */
#include "framework/ui/text_label.h"

namespace vell::wul {

std::int32_t styleNumber(const StyleTarget* target, const std::string& name, std::int32_t def) {
  const LayoutProperty p = getStyleLayoutProperty(target, name, LayoutProperty{LayoutProperty::None, 0});
  // A value of another kind counts as not set: with 12 stored as Pixels, styleNumber() still
  // returns def.
  return p.kind == LayoutProperty::Number ? p.value : def;
}

std::int32_t stylePixels(const StyleTarget* target, const std::string& name, std::int32_t def) {
  const LayoutProperty p = getStyleLayoutProperty(target, name, LayoutProperty{LayoutProperty::None, 0});
  return p.kind == LayoutProperty::Pixels ? p.value : def;
}

TextLabel::TextLabel(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "TextLabel") {
  renderer_ = getStyleTextRenderer(this, "text-renderer");
  color_ = static_cast<std::uint32_t>(styleNumber(this, "text-color", static_cast<std::int32_t>(0xFF000000u)));
  alignHor_ = styleNumber(this, "text-align-hor", 0);
  alignVer_ = styleNumber(this, "text-align-ver", 0);
  lineSpace_ = stylePixels(this, "text-line-space", kDefaultLineSpace);
  setVisible(true);
  setPointerTransparent(true);
}

void TextLabel::setText(const std::u16string& text) {
  text_ = text;
  invalidate();
}

void TextLabel::paint(imagecompo::Canvas& canvas) {
  UIComponentWithBG::paint(canvas);
  image::Image* img = canvas.getImage().get();
  if (!img || !renderer_ || !hasBoundedInsets()) return;
  const Rect r = getContentRect();
  if (r.isEmpty()) return;
  // The renderer may be shared with other labels, so the colour is set again before each drawing.
  renderer_->setColor(color_);
  renderer_->drawTextInRect(*img, r, text_, lineSpace_, alignHor_, alignVer_, 0, 0);
}

Size TextLabel::getContentSize() {
  if (!renderer_) return computePreferredSize(0, 0);
  const Size s = renderer_->measureText(text_, lineSpace_);
  return computePreferredSize(s.width, s.height);
}

}  // namespace vell::wul
