#pragma once
// The drawing target of the component tree: a shared image whose origin is the drawing offset
// and whose clip rectangle bounds every write, plus the depth buffer that depth-tested image
// drawing shares with the span fillers.
#include <cstdint>
#include <memory>

#include "framework/core/rect.h"
#include "framework/gl/depth_buffer.h"
#include "framework/image/image.h"

namespace vell::imagecompo {
class Component;
}

namespace vell::screen2d {

class Canvas {
 public:
  Canvas() = default;
  explicit Canvas(std::shared_ptr<image::Image> image) : image_(std::move(image)) {}

  const std::shared_ptr<image::Image>& getImage() const { return image_; }
  void setImage(std::shared_ptr<image::Image> image) {
    image_ = std::move(image);
    depth_.reset();
  }

  // In pixels; an empty rectangle without an image.
  Rect getClipRect() const { return image_ ? image_->clipRect() : Rect(); }
  std::int32_t getOriginX() const { return image_ ? image_->originX() : 0; }
  std::int32_t getOriginY() const { return image_ ? image_->originY() : 0; }

  // Created on first request with the image's size (empty without an image). A size whose
  // cell count does not fit the buffer throws std::bad_alloc.
  const std::shared_ptr<gl::DepthBuffer>& getDepthBuffer();
  bool hasDepthBuffer() const { return depth_ != nullptr; }

  // Depth-tested drawing above an opaque component must not be hidden by depths written under
  // it: the depth under the current clip goes back to far.
  void clearDepthUnder(const imagecompo::Component& component);

  // Set when the depth buffer was cleared during the current frame; the screen resets it after
  // each present.
  bool depthCleared = false;

 private:
  std::shared_ptr<image::Image> image_;
  std::shared_ptr<gl::DepthBuffer> depth_;
};

// Narrows an image's clip rectangle for a scope and puts the saved one back at its end.
class ImageClipScope {
 public:
  // The new clip is `rect` (pixels) intersected with the current clip.
  ImageClipScope(image::Image& image, const Rect& rect) : image_(&image), saved_(image.clipRect()) {
    image.setClipRect(Rect::intersection(rect, saved_));
  }
  ImageClipScope(const ImageClipScope&) = delete;
  ImageClipScope& operator=(const ImageClipScope&) = delete;
  ~ImageClipScope() { image_->setClipRect(saved_); }

 private:
  image::Image* image_;
  Rect saved_;
};

}  // namespace vell::screen2d
