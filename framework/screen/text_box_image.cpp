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

bool TextBoxImage::updateSize() {
  if (!sizePending_) return false;
  sizePending_ = false;
  Rect bounds = box_;
  if (background_)
    bounds = Rect::united(bounds, Rect(-background_->originX(), -background_->originY(), background_->width(),
                                       background_->height()));
  if (!image_ || bounds != bounds_) {
    bounds_ = bounds;
    image_ = image::ImageBARGB::create(std::max(bounds.width, 0), std::max(bounds.height, 0));
    image_->setOrigin(-bounds.x, -bounds.y);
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

  const std::int32_t h = rasterizer_->getFontHeight();
  const std::int32_t a = rasterizer_->getFontAscent();
  const bool v = rasterizer_->isVertical();
  const std::int64_t x0 = static_cast<std::int64_t>(box_.x) + insetLeft_ + (v ? h - a : 0);
  const std::int64_t y0 = static_cast<std::int64_t>(box_.y) + insetTop_ + (v ? 0 : a);
  const std::int64_t w = static_cast<std::int64_t>(box_.x) + box_.width - insetRight_ - (v ? a : 0) - x0;
  const std::int64_t hh = static_cast<std::int64_t>(box_.y) + box_.height - insetBottom_ - (v ? 0 : h - a) - y0;
  std::int64_t x, y;
  if (v) {
    x = x0 + (2 - blockFactor_) * w / 2;
    y = y0 + lineFactor_ * hh / 2;
  } else {
    x = x0 + lineFactor_ * w / 2;
    y = y0 + blockFactor_ * hh / 2;
  }

  const Rect savedClip = img.clipRect();
  const Rect boxPixels(box_.x + img.originX(), box_.y + img.originY(), box_.width, box_.height);
  const Rect clip = Rect::intersection(savedClip, boxPixels);
  if (!clip.isEmpty()) {
    img.setClipRect(clip);
    rasterizer_->draw(img, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), text_, blockFactor_, lineFactor_);
    img.setClipRect(savedClip);
  }
  onRendered();
  return true;
}

}  // namespace vell::imagecompo
