#include "framework/screen/text_box_image.h"

namespace vell::imagecompo {

TextBoxImage::TextBoxImage(std::shared_ptr<image::TextRasterizer> rasterizer) : rasterizer_(std::move(rasterizer)) {
  if (!rasterizer_) {
    rasterizer_ = std::make_shared<image::TextRasterizer>();
    rasterizer_->setFontParams(u"sans-serif", 16, 0, 400, false, false, false);
    rasterizer_->setBodyColor(0xFFFFFFFFu);
    rasterizer_->setDecorColor(0);
  }
}

void TextBoxImage::setBackground(std::shared_ptr<image::Image> background) {
  background_ = std::move(background);
  sizePending_ = true;
}

void TextBoxImage::setText(const std::u16string& text) {
  text_ = text;
  sizePending_ = true;
}

void TextBoxImage::setTextBox(const Rect& box) {
  box_ = box;
  sizePending_ = true;
}

void TextBoxImage::setAlignment(std::int32_t blockFactor, std::int32_t lineFactor) {
  blockFactor_ = blockFactor;
  lineFactor_ = lineFactor;
  renderPending_ = true;
}

void TextBoxImage::setInsets(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  insetLeft_ = left;
  insetTop_ = top;
  insetRight_ = right;
  insetBottom_ = bottom;
  renderPending_ = true;
}

Rect TextBoxImage::pictureBounds() const {
  if (!background_) return box_;
  return Rect::united(box_, Rect(-background_->originX(), -background_->originY(), background_->width(),
                                 background_->height()));
}

bool TextBoxImage::updateSize() {
  if (!sizePending_) return false;
  sizePending_ = false;
  const Rect bounds = pictureBounds();
  if (!image_ || bounds != bounds_) {
    bounds_ = bounds;
    // An empty box (no height, say, however wide) has an empty picture: its width alone could
    // be more than a row can hold.
    image_ = bounds.isEmpty() ? image::ImageBARGB::create(0, 0) : image::ImageBARGB::create(bounds.width, bounds.height);
    // The least int32 has no negation; such a picture is empty and its origin shows nothing.
    const auto negated = [](std::int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; };
    image_->setOrigin(negated(bounds.x), negated(bounds.y));
  }
  renderPending_ = true;
  render();
  return true;
}

bool TextBoxImage::render() {
  if (!renderPending_ || !image_) return false;
  renderPending_ = false;
  image::ImageBARGB& img = *image_;
  img.setRect(-img.originX(), -img.originY(), img.width(), img.height(), 0);
  if (background_)
    img.drawImage(background_.get(), -background_->originX(), -background_->originY(), -background_->originX(),
                  -background_->originY(), background_->width(), background_->height());

  // An empty box shows no text. Otherwise the text is drawn in the picture's own pixels (the
  // origin moved to 0 meanwhile), so how far out the box lies does not reach the pens.
  if (!box_.isEmpty()) {
    const std::int64_t ox = img.originX(), oy = img.originY();
    const std::int32_t h = rasterizer_->getFontHeight();
    const std::int32_t a = rasterizer_->getFontAscent();
    const bool v = rasterizer_->isVertical();
    const std::int64_t x0 = box_.x + ox + insetLeft_ + (v ? h - a : 0);
    const std::int64_t y0 = box_.y + oy + insetTop_ + (v ? 0 : a);
    const std::int64_t w = box_.x + ox + box_.width - insetRight_ - (v ? a : 0) - x0;
    const std::int64_t hh = box_.y + oy + box_.height - insetBottom_ - (v ? 0 : h - a) - y0;
    std::int64_t x, y;
    if (v) {
      x = x0 + (2 - blockFactor_) * w / 2;
      y = y0 + lineFactor_ * hh / 2;
    } else {
      x = x0 + lineFactor_ * w / 2;
      y = y0 + blockFactor_ * hh / 2;
    }
    // The picture holds the box, so the box's pixels are within its int32 size.
    const Rect savedClip = img.clipRect();
    const Rect boxPixels(static_cast<std::int32_t>(box_.x + ox), static_cast<std::int32_t>(box_.y + oy), box_.width,
                         box_.height);
    const Rect clip = Rect::intersection(savedClip, boxPixels);
    if (!clip.isEmpty()) {
      img.setClipRect(clip);
      img.setOrigin(0, 0);
      rasterizer_->draw(img, image::clampToPenReach(x), image::clampToPenReach(y), text_, blockFactor_, lineFactor_);
      img.setOrigin(static_cast<int>(ox), static_cast<int>(oy));
      img.setClipRect(savedClip);
    }
  }
  onRendered();
  return true;
}

}  // namespace vell::imagecompo
