#pragma once
// The drawing part of every component that shows an image: a shared image with opacity, blend
// mode, 4x4 transform (row vectors, translation in the last row), optional source rectangle,
// filtering and depth test, staged and committed like the component's own attributes. From
// the transform it derives the owner's rectangle (the integer bounding box of the transformed
// image), whether the image fills it exactly (so the owner may be opaque), and the inverse
// mapping that hit tests use. Drawing goes through the software rasterizer's span functions.
#include <cstdint>
#include <memory>

#include "framework/gl/depth_buffer.h"
#include "framework/gl/matrix.h"
#include "framework/gl/span_target.h"
#include "framework/image/image.h"
#include "framework/screen/input_component.h"

namespace vell::imagecompo {

struct Matrix33f {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // element (r, c) is m[3r + c]
};
struct Inverse3x3 {
  bool valid = false;
  Matrix33f inverse;
};
// The adjugate over the determinant; invalid when the determinant is 0 or not finite.
Inverse3x3 invert3x3(const Matrix33f& m);

// Draws the source rectangle (source image coordinates) of `source` through `matrix` (from
// source image coordinates to destination coordinates) into `destination` within its clip.
void drawImageTransformed(image::Image* destination, const image::Image* source, const gl::Matrix44& matrix,
                          std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh, std::int32_t opacity,
                          std::int32_t blendMode, bool bilinear, gl::DepthBuffer* depth);

// Scan-converts a divided convex polygon, one span per row; only pixels inside `clip` change,
// and they come out as they would without the clip. dstBytes: bytes of a target pixel.
void scanConvertPolygon(const gl::ClipVertex* vertices, int count, gl::SpanFunction span, const gl::SpanTarget* target,
                        const Rect& clip, int dstBytes);

struct ImagePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool valid = false;
};

class ImageDrawComponentImpl {
 public:
  static constexpr std::uint32_t kPendingImage = 1;
  static constexpr std::uint32_t kPendingBlendMode = 2;
  static constexpr std::uint32_t kPendingOpacity = 4;
  static constexpr std::uint32_t kPendingMatrix = 8;
  static constexpr std::uint32_t kPendingSourceSwitch = 16;
  static constexpr std::uint32_t kPendingSourceX = 32;
  static constexpr std::uint32_t kPendingSourceY = 64;
  static constexpr std::uint32_t kPendingSourceWidth = 128;
  static constexpr std::uint32_t kPendingSourceHeight = 256;
  static constexpr std::uint32_t kPendingFiltering = 512;
  static constexpr std::uint32_t kPendingDepthTest = 1024;

  explicit ImageDrawComponentImpl(Component* owner);
  virtual ~ImageDrawComponentImpl() = default;
  ImageDrawComponentImpl(const ImageDrawComponentImpl&) = delete;
  ImageDrawComponentImpl& operator=(const ImageDrawComponentImpl&) = delete;

  // Told before drawing which part of the image (image coordinates, 16-pixel margin) the
  // current clip needs.
  virtual void prepareSourceRegion(const Rect& region) { (void)region; }

  // ---- Staging
  void setImage(std::shared_ptr<image::Image> image) {
    pendingImage_ = std::move(image);
    mask_ |= kPendingImage;
  }
  void setBlendMode(std::int32_t mode) {
    pendingBlendMode_ = mode;
    mask_ |= kPendingBlendMode;
  }
  void setOpacity(std::int32_t opacity) {
    pendingOpacity_ = opacity;
    mask_ |= kPendingOpacity;
  }
  void setMatrix(const gl::Matrix44& matrix) {
    pendingMatrix_ = matrix;
    mask_ |= kPendingMatrix;
  }
  void setSourceRectEnabled(bool on) {
    pendingSourceSwitch_ = on;
    mask_ |= kPendingSourceSwitch;
  }
  void setSourceRect(const Rect& r) {
    pendingSource_ = r;
    mask_ |= kPendingSourceX | kPendingSourceY | kPendingSourceWidth | kPendingSourceHeight;
  }
  void setFiltering(std::int32_t filtering) {
    pendingFiltering_ = filtering;
    mask_ |= kPendingFiltering;
  }
  void setDepthTest(bool on) {
    pendingDepthTest_ = on;
    mask_ |= kPendingDepthTest;
  }
  // Immediate.
  void setHitImage(std::shared_ptr<image::Image> image) { hitImage_ = std::move(image); }
  void setAlphaThreshold(std::uint32_t threshold) { alphaThreshold_ = threshold; }

  bool commit();

  // ---- Reading
  const std::shared_ptr<image::Image>& getImage() const { return image_; }
  std::int32_t getOpacity() const { return opacity_; }
  std::int32_t getBlendMode() const { return blendMode_; }
  const gl::Matrix44& getMatrix() const { return matrix_; }
  const gl::Matrix44& getEffectiveMatrix() const { return effective_; }
  bool isInverseValid() const { return inverseValid_; }
  const Rect& getBounds() const { return bounds_; }
  bool isExact() const { return exact_; }
  bool isDepthTest() const { return depthTest_; }
  std::uint32_t getAlphaThreshold() const { return alphaThreshold_; }
  const std::shared_ptr<image::Image>& getHitImage() const { return hitImage_; }
  std::uint32_t getPendingMask() const { return mask_; }
  Rect getSourceRect() const;
  // The committed source clip as set (not intersected with the image) and its switch.
  bool isSourceRectEnabled() const { return sourceSwitch_; }
  const Rect& getSourceClip() const { return source_; }
  std::int32_t getFiltering() const { return filtering_; }

  void drawTo(Canvas& canvas);
  ImagePoint mapToImage(std::int32_t x, std::int32_t y) const;
  ImagePoint mapFromImage(std::int32_t x, std::int32_t y) const;
  std::uint32_t getAlphaAt(std::int32_t x, std::int32_t y) const;
  bool isIdentityTransform() const;

 protected:
  void updateTransform();
  void updateBounds();
  void updateOpaque();

 private:
  Component* owner_;
  std::uint32_t mask_ = 0;
  std::shared_ptr<image::Image> image_;
  std::shared_ptr<image::Image> pendingImage_;
  std::int32_t blendMode_ = 0;
  std::int32_t pendingBlendMode_ = 0;
  std::int32_t opacity_ = 255;
  std::int32_t pendingOpacity_ = 0;
  gl::Matrix44 matrix_;
  gl::Matrix44 pendingMatrix_;
  bool sourceSwitch_ = false;
  bool pendingSourceSwitch_ = false;
  Rect source_;
  Rect pendingSource_;
  std::int32_t filtering_ = 0;
  std::int32_t pendingFiltering_ = 0;
  bool depthTest_ = false;
  bool pendingDepthTest_ = false;
  std::uint32_t alphaThreshold_ = 0;
  std::shared_ptr<image::Image> hitImage_;
  gl::Matrix44 effective_;
  bool inverseValid_ = true;
  Matrix33f inverse_;
  Rect bounds_;
  bool exact_ = false;
};

class ImageDrawComponent : public InputableComponent, public ImageDrawComponentImpl {
 public:
  ImageDrawComponent() : ImageDrawComponentImpl(this) {}
  ~ImageDrawComponent() override = default;

  bool commitPendingChanges() override { return commit(); }
  void paint(Canvas& canvas) override;
  bool hitTest(std::int32_t x, std::int32_t y) override;
};

}  // namespace vell::imagecompo
