#pragma once
// An ARGB image showing an optional background with a text drawn inside a text box, aligned by
// two factors (0 start, 1 centre, 2 end) and inset from the box's edges. The owner changes what
// it shows and asks for the image to be brought up to date.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/rect.h"
#include "framework/image/image.h"
#include "framework/screen/text_rasterizer.h"

namespace vell::imagecompo {

class TextBoxImage {
 public:
  // Without a rasterizer: "sans-serif" 16 px, weight 400, opaque white body, no decoration.
  explicit TextBoxImage(std::shared_ptr<image::TextRasterizer> rasterizer = nullptr);
  virtual ~TextBoxImage() = default;

  void setBackground(std::shared_ptr<image::Image> background);
  // Text and box change the image's size: they set size pending.
  void setText(const std::u16string& text);
  void setTextBox(const Rect& box);
  // Alignment and insets only need a new render.
  void setAlignment(std::int32_t blockFactor, std::int32_t lineFactor);
  void setInsets(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  // After the owner changed the rasterizer's settings.
  void setRenderPending() { renderPending_ = true; }
  void setSizePending() { sizePending_ = true; }

  bool updateSize();
  bool render();
  // The rectangle the image covers: the text box united with the background's rectangle.
  Rect pictureBounds() const;

  const std::shared_ptr<image::Image>& background() const { return background_; }
  const std::shared_ptr<image::ImageBARGB>& image() const { return image_; }
  const Rect& bounds() const { return bounds_; }
  const std::shared_ptr<image::TextRasterizer>& rasterizer() const { return rasterizer_; }
  const std::u16string& text() const { return text_; }
  const Rect& textBox() const { return box_; }
  std::int32_t blockFactor() const { return blockFactor_; }
  std::int32_t lineFactor() const { return lineFactor_; }
  std::int32_t insetLeft() const { return insetLeft_; }
  std::int32_t insetTop() const { return insetTop_; }
  std::int32_t insetRight() const { return insetRight_; }
  std::int32_t insetBottom() const { return insetBottom_; }
  bool isRenderPending() const { return renderPending_; }
  bool isSizePending() const { return sizePending_; }

 protected:
  virtual void onRendered() {}

 private:
  std::shared_ptr<image::Image> background_;
  std::shared_ptr<image::ImageBARGB> image_;
  Rect bounds_;
  std::shared_ptr<image::TextRasterizer> rasterizer_;
  bool renderPending_ = false;
  bool sizePending_ = false;
  std::u16string text_;
  Rect box_;
  std::int32_t blockFactor_ = 0;
  std::int32_t lineFactor_ = 0;
  std::int32_t insetLeft_ = 0, insetTop_ = 0, insetRight_ = 0, insetBottom_ = 0;
};

}  // namespace vell::imagecompo
