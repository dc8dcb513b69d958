#pragma once
// The drawable looks of widget parts: backgrounds, frame client areas and the state pictures of
// buttons, edit boxes and sliders. A shape is shared by every widget whose rules name it and
// never changes after creation; image shapes hold their images only while a widget uses them.
#include <array>
#include <cstdint>
#include <memory>

#include "framework/core/rect.h"
#include "framework/image/image.h"
#include "framework/ui/style_objects.h"
#include "framework/ui/style_value.h"

namespace vell::wul {

// Sizes at or above this are unbounded.
constexpr std::int32_t kUnboundedSize = 1000000;

// Supplied by the engine: image ids to images.
class ImageLoader {
 public:
  virtual ~ImageLoader() = default;
  // Empty when there is no image of that id.
  virtual std::shared_ptr<image::Image> load(std::int32_t imageId) = 0;
};

// The loader is not owned; null uninstalls it.
void setImageLoader(ImageLoader* loader);
ImageLoader* getImageLoader();
// Empty for id -1 or without an installed loader.
std::shared_ptr<image::Image> loadImage(std::int32_t imageId);

// A colour whose alpha is scaled by opacity / 255.
std::uint32_t applyOpacity(std::uint32_t argb, std::int32_t opacity);

class Shape {
 public:
  virtual ~Shape() = default;
  // A widget starts or stops using the shape.
  virtual void attach() {}
  virtual void detach() {}
  // (x, y, w, h) in the canvas's drawing coordinates; opacity 0-255.
  virtual void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    std::int32_t opacity) = 0;
  virtual bool hitTest(std::int32_t px, std::int32_t py, const Rect& rect) = 0;
  virtual std::int32_t getMinimumWidth() const = 0;
  virtual std::int32_t getMinimumHeight() const = 0;
  virtual std::int32_t getMaximumWidth() const { return kUnboundedSize; }
  virtual std::int32_t getMaximumHeight() const { return kUnboundedSize; }
  virtual Insets getInsets() const = 0;
};

class SingleImageShape : public Shape {
 public:
  explicit SingleImageShape(const SingleImageShapeProps& props) : props_(props) {}
  void attach() override;
  void detach() override;
  void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
            std::int32_t opacity) override;
  bool hitTest(std::int32_t px, std::int32_t py, const Rect& rect) override;
  std::int32_t getMinimumWidth() const override;
  std::int32_t getMinimumHeight() const override;
  std::int32_t getMaximumWidth() const override { return getMinimumWidth(); }
  std::int32_t getMaximumHeight() const override { return getMinimumHeight(); }
  Insets getInsets() const override { return props_.inset; }

  std::int32_t getAttachCount() const { return attachCount_; }
  const std::shared_ptr<image::Image>& getImage() const { return image_; }

 private:
  SingleImageShapeProps props_;
  std::int32_t attachCount_ = 0;
  std::shared_ptr<image::Image> image_;
};

class TiledImageShape : public Shape {
 public:
  using Piece = TiledImageShapeProps::Piece;
  explicit TiledImageShape(const TiledImageShapeProps& props) : props_(props) {}
  void attach() override;
  void detach() override;
  void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
            std::int32_t opacity) override;
  bool hitTest(std::int32_t px, std::int32_t py, const Rect& rect) override;
  std::int32_t getMinimumWidth() const override { return leftWidth_ + rightWidth_; }
  std::int32_t getMinimumHeight() const override { return topHeight_ + bottomHeight_; }
  Insets getInsets() const override { return props_.inset; }

 private:
  bool complete() const;
  void cacheSizes();

  TiledImageShapeProps props_;
  std::int32_t attachCount_ = 0;
  std::array<std::shared_ptr<image::Image>, TiledImageShapeProps::kPieceCount> images_;
  std::int32_t leftWidth_ = 0;
  std::int32_t rightWidth_ = 0;
  std::int32_t topHeight_ = 0;
  std::int32_t bottomHeight_ = 0;
  std::int32_t topTileWidth_ = 0;
  std::int32_t leftTileHeight_ = 0;
};

// Hit by the rectangle alone (right and bottom edges out).
class VectorShape : public Shape {
 public:
  bool hitTest(std::int32_t px, std::int32_t py, const Rect& rect) override { return rect.contains(px, py); }
};

class FilledRectShape : public VectorShape {
 public:
  explicit FilledRectShape(const FilledRectShapeProps& props) : props_(props) {}
  void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
            std::int32_t opacity) override;
  std::int32_t getMinimumWidth() const override { return 2; }
  std::int32_t getMinimumHeight() const override { return 2; }
  Insets getInsets() const override { return props_.inset; }

 private:
  FilledRectShapeProps props_;
};

class RoundRectShape : public VectorShape {
 public:
  explicit RoundRectShape(const RoundRectShapeProps& props) : props_(props) {}
  void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
            std::int32_t opacity) override;
  std::int32_t getMinimumWidth() const override { return 2; }
  std::int32_t getMinimumHeight() const override { return 2; }
  Insets getInsets() const override { return props_.inset; }

 private:
  RoundRectShapeProps props_;
};

class CheckedRectShape : public VectorShape {
 public:
  explicit CheckedRectShape(const CheckedRectShapeProps& props) : props_(props) {}
  void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
            std::int32_t opacity) override;
  std::int32_t getMinimumWidth() const override { return props_.boxSize + 2 * props_.boxMargin; }
  std::int32_t getMinimumHeight() const override { return getMinimumWidth(); }
  Insets getInsets() const override { return props_.inset; }

 private:
  CheckedRectShapeProps props_;
};

class DoubleCircleShape : public VectorShape {
 public:
  explicit DoubleCircleShape(const DoubleCircleShapeProps& props) : props_(props) {}
  // The colours are drawn as they are, whatever the opacity.
  void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
            std::int32_t opacity) override;
  std::int32_t getMinimumWidth() const override { return 2 * (props_.circleMargin + props_.outerRadius) + 1; }
  std::int32_t getMinimumHeight() const override { return getMinimumWidth(); }
  Insets getInsets() const override { return props_.inset; }

 private:
  DoubleCircleShapeProps props_;
};

class TriangleInFilledRectShape : public FilledRectShape {
 public:
  explicit TriangleInFilledRectShape(const TriangleInFilledRectShapeProps& props)
      : FilledRectShape(props.rect), props_(props) {}
  void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
            std::int32_t opacity) override;
  std::int32_t getMinimumWidth() const override { return props_.triangleWidth + 2 * props_.triangleMargin + 2; }
  std::int32_t getMinimumHeight() const override { return props_.triangleHeight + 2 * props_.triangleMargin + 2; }

 private:
  TriangleInFilledRectShapeProps props_;
};

class CompositeShape : public Shape {
 public:
  // Both shapes must be given.
  explicit CompositeShape(const CompositeShapeProps& props) : props_(props) {}
  void attach() override;
  void detach() override;
  void draw(image::Image& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
            std::int32_t opacity) override;
  bool hitTest(std::int32_t px, std::int32_t py, const Rect& rect) override;
  std::int32_t getMinimumWidth() const override;
  std::int32_t getMinimumHeight() const override;
  std::int32_t getMaximumWidth() const override;
  std::int32_t getMaximumHeight() const override;
  Insets getInsets() const override { return props_.inset; }

 private:
  CompositeShapeProps props_;
};

}  // namespace vell::wul
