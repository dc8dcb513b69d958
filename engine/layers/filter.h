#pragma once
// Image filters: small objects that turn a layer's picture into the one that is drawn (a box
// blur, horizontal and vertical sine waves, an alpha mask, a colour overlay, a blend with a
// second picture, a noise overlay). Each has a type name, a fixed list of int32 parameters
// described like layer attributes, and the geometric and pixel operations through which a
// `FilterSequence` (engine/layers/filter_sequence.h) computes its output lazily, region by
// region. The pixel work is done by the image operations of framework/image.
//
// Coordinates: an image's pixel (0, 0) lies at (-originX, -originY) in layer coordinates, so an
// image covers the layer rectangle {-originX, -originY, width, height}. Rectangles handed
// between filters and the sequence are layer rectangles.
//
// Limits: blur radii are used clamped to 0..kMaxFilterReach and wave amplitudes to
// -kMaxFilterReach..kMaxFilterReach (parameters are stored as given), so no script or saved
// value can overflow the geometry; a negative amplitude shrinks the picture, to a size of 0 at
// most. A filter's output grows on an axis only up to kMaxFilterPictureSize (a picture already
// larger keeps its size; what lies beyond is cut on the right or bottom), so a chain of filters
// or a blend image placed far away cannot ask for a giant picture either.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/layers/layer_attributes.h"
#include "framework/core/rect.h"
#include "framework/image/ramp_table.h"

namespace vell::image {
class Image;
}

namespace kiv {

class SecReader;

namespace imagefilter {

using vell::Rect;

inline constexpr std::int32_t kMaxFilterReach = 1024;
inline constexpr std::int32_t kMaxFilterPictureSize = 8192;

// What a filter's geometry operations see of a picture.
struct ImageGeometry {
  std::int32_t originX = 0;
  std::int32_t originY = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The display factors: the second rectangle of the image's auxiliary rectangles, 1/1 per axis
  // without one. No filter changes them.
  std::int32_t scaleNumX = 1;
  std::int32_t scaleDenX = 1;
  std::int32_t scaleNumY = 1;
  std::int32_t scaleDenY = 1;

  ImageGeometry() = default;
  // A null image gives origin 0, size 0 and factors 1.
  explicit ImageGeometry(const vell::image::Image* image);

  Rect rect() const;
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const ImageGeometry&) const = default;
};

class Filter {
 public:
  virtual ~Filter() = default;
  virtual const char* getTypeName() const = 0;
  // The static descriptor of parameter i; null out of range.
  virtual const LayerAttributeInfo* getParameterInfo(std::int32_t i) const = 0;
  virtual std::int32_t getParameterCount() const = 0;
  // 0 out of range.
  virtual std::int32_t getParameter(std::int32_t i) const = 0;
  // True when the stored value changed; false out of range or for an equal value.
  virtual bool setParameter(std::int32_t i, std::int32_t value) = 0;
  // The geometry of what the filter makes from a picture of that geometry.
  virtual ImageGeometry getOutputGeometry(const ImageGeometry& input) const = 0;
  // The part of the input read to make `output` of the output.
  virtual Rect getNeededRect(const Rect& output, const ImageGeometry& input) const = 0;
  // True when every picture passes unchanged, so the sequence may skip the filter.
  virtual bool isIdentity() const = 0;
  // True when the output no longer depends on the input: `getImage` replaces it.
  virtual bool replacesSource() const { return false; }
  virtual std::shared_ptr<vell::image::Image> getImage() const { return nullptr; }
  // Draws the filtered source into the destination (only inside its clip rectangle); a null
  // source draws nothing except where a filter says otherwise. Always true.
  virtual bool apply(vell::image::Image& destination, const vell::image::Image* source) = 0;
};

// The filters by type name: "IMAGE_BLEND_FILTER", "HOR_WAVE_FILTER", "VER_WAVE_FILTER",
// "BOX_BLUR_FILTER", "MASK_FILTER", "COLOR_OVERLAY_FILTER", "NOISE_OVERLAY_FILTER" (exact,
// case-sensitive); null for any other name. The mask and image-blend filters load their
// pictures from the resource table (not owned; null: no picture ever loads).
std::unique_ptr<Filter> createFilter(std::string_view typeName, const SecReader* resources);

// The ramp tables of the mask filter are those of the image library's rule wipes.
using vell::image::imagefilter::makeRampTable;

// ---- The filter types. Parameters in index order: name (kind, resource kind, default).

// Filters whose parameters are N stored int32 values with static descriptors.
template <int N>
class ParameterFilter : public Filter {
 public:
  const LayerAttributeInfo* getParameterInfo(std::int32_t i) const override;
  std::int32_t getParameterCount() const override { return N; }
  std::int32_t getParameter(std::int32_t i) const override;
  bool setParameter(std::int32_t i, std::int32_t value) override;

 protected:
  // The descriptors and defaults of the N parameters.
  ParameterFilter(const LayerAttributeInfo* infos, const std::int32_t* defaults);
  std::int32_t value(int i) const { return values_[i]; }

 private:
  const LayerAttributeInfo* infos_;
  std::int32_t values_[N];
};

// "BOX_BLUR_FILTER": 0 "BBLUR_WIDTH" (0, 0, 0) horizontal radius; 1 "BBLUR_HEIGHT" (0, 0, 0)
// vertical radius; 2 "BBLUR_SCALE" (0, 0, 100) divisor in percent (above 100 darkens).
class BoxBlurFilter final : public ParameterFilter<3> {
 public:
  static constexpr const char* kTypeName = "BOX_BLUR_FILTER";
  BoxBlurFilter();
  const char* getTypeName() const override { return kTypeName; }
  ImageGeometry getOutputGeometry(const ImageGeometry& input) const override;
  Rect getNeededRect(const Rect& output, const ImageGeometry& input) const override;
  bool isIdentity() const override;
  bool apply(vell::image::Image& destination, const vell::image::Image* source) override;
};

// "HOR_WAVE_FILTER": 0 "HWAVE_AMP" (0, 0, 0) amplitude in pixels; 1 "HWAVE_PERIOD" (0, 0, 100)
// wave length in pixels (1 when below 2); 2 "HWAVE_PHASE" (0, 0, 0) phase in degrees. Rows move
// sideways; layer row y moves by A * sin(2 pi (y mod P) / P + phase), whatever the picture's
// origin, so a picture drawn in pieces matches the picture drawn whole.
class HorizontalWaveFilter final : public ParameterFilter<3> {
 public:
  static constexpr const char* kTypeName = "HOR_WAVE_FILTER";
  HorizontalWaveFilter();
  const char* getTypeName() const override { return kTypeName; }
  ImageGeometry getOutputGeometry(const ImageGeometry& input) const override;
  Rect getNeededRect(const Rect& output, const ImageGeometry& input) const override;
  bool isIdentity() const override;
  bool apply(vell::image::Image& destination, const vell::image::Image* source) override;
};

// "VER_WAVE_FILTER": 0 "VWAVE_AMP", 1 "VWAVE_PERIOD", 2 "VWAVE_PHASE" as the horizontal wave,
// with columns moving down.
class VerticalWaveFilter final : public ParameterFilter<3> {
 public:
  static constexpr const char* kTypeName = "VER_WAVE_FILTER";
  VerticalWaveFilter();
  const char* getTypeName() const override { return kTypeName; }
  ImageGeometry getOutputGeometry(const ImageGeometry& input) const override;
  Rect getNeededRect(const Rect& output, const ImageGeometry& input) const override;
  bool isIdentity() const override;
  bool apply(vell::image::Image& destination, const vell::image::Image* source) override;
};

// "MASK_FILTER": 0 "MASK_IMAGE" (1, 1, -1) mask image resource, -1 none; 1 "MASK_VALUE"
// (0, 0, 0) mask value where no mask image applies; 2 "MASK_X" and 3 "MASK_Y" (0, 0, 0) where
// the mask image is placed, as a layer places its picture; 4 "MASK_COMP_MID" (0, 0, 128) and
// 5 "MASK_COMP_WIDTH" (0, 0, 128) centre and half width of the ramp the mask values pass.
// Each alpha is scaled by the ramped mask value; a new mask filter hides the picture until
// MASK_VALUE is raised or a mask image is set.
class MaskFilter final : public ParameterFilter<6> {
 public:
  static constexpr const char* kTypeName = "MASK_FILTER";
  explicit MaskFilter(const SecReader* resources);
  const char* getTypeName() const override { return kTypeName; }
  bool setParameter(std::int32_t i, std::int32_t value) override;
  ImageGeometry getOutputGeometry(const ImageGeometry& input) const override { return input; }
  Rect getNeededRect(const Rect& output, const ImageGeometry&) const override { return output; }
  bool isIdentity() const override;
  bool apply(vell::image::Image& destination, const vell::image::Image* source) override;
  const std::shared_ptr<vell::image::Image>& maskImage() const { return mask_; }

 private:
  const SecReader* resources_;
  std::shared_ptr<vell::image::Image> mask_;
};

// "COLOR_OVERLAY_FILTER": 0 "COLOVL_RED", 1 "COLOVL_GREEN", 2 "COLOVL_BLUE", 3 "COLOVL_OPACITY",
// each (0, 0, 0) and used clamped to 0..255: the colour is laid over the picture, keeping its
// alpha.
class ColorOverlayFilter final : public ParameterFilter<4> {
 public:
  static constexpr const char* kTypeName = "COLOR_OVERLAY_FILTER";
  ColorOverlayFilter();
  const char* getTypeName() const override { return kTypeName; }
  ImageGeometry getOutputGeometry(const ImageGeometry& input) const override { return input; }
  Rect getNeededRect(const Rect& output, const ImageGeometry&) const override { return output; }
  bool isIdentity() const override;
  bool apply(vell::image::Image& destination, const vell::image::Image* source) override;
};

// "IMAGE_BLEND_FILTER": 0 "IMGBLEND_IMAGE" (1, 1, -1) image resource, -1 none; 1
// "IMGBLEND_RATE" (0, 0, 0) mix rate 0 (the picture) to 255 (the blend image). The output
// covers both pictures; at a rate above 254 the blend image replaces the picture.
class ImageBlendFilter final : public ParameterFilter<2> {
 public:
  static constexpr const char* kTypeName = "IMAGE_BLEND_FILTER";
  explicit ImageBlendFilter(const SecReader* resources);
  const char* getTypeName() const override { return kTypeName; }
  bool setParameter(std::int32_t i, std::int32_t value) override;
  ImageGeometry getOutputGeometry(const ImageGeometry& input) const override;
  Rect getNeededRect(const Rect& output, const ImageGeometry&) const override { return output; }
  bool isIdentity() const override;
  bool replacesSource() const override;
  std::shared_ptr<vell::image::Image> getImage() const override { return image_; }
  // A source that is null or covers nothing counts as absent: the blend image alone is drawn
  // at the rate.
  bool apply(vell::image::Image& destination, const vell::image::Image* source) override;

 private:
  const SecReader* resources_;
  std::shared_ptr<vell::image::Image> image_;
};

// "NOISE_OVERLAY_FILTER": 0 "NOISE_PHASE" (0, 0, 0); 1 "NOISE_B", 2 "NOISE_G", 3 "NOISE_R",
// 4 "NOISE_A" (1, 0, 0; NOISE_A default 7) channel sources: 0-3 a byte of the pixel's noise
// word, 4-7 the B, G, R or A byte of the noise colour; 5 "NOISE_COLOR_B", 6 "NOISE_COLOR_G",
// 7 "NOISE_COLOR_R" (0, 0, 0), 8 "NOISE_COLOR_A" (0, 0, 255) the noise colour (clamped to
// 0..255); 9 "NOISE_BLEND" (1, 0, 0) the blend mode (an unknown mode draws no noise).
class NoiseOverlayFilter final : public ParameterFilter<10> {
 public:
  static constexpr const char* kTypeName = "NOISE_OVERLAY_FILTER";
  NoiseOverlayFilter();
  const char* getTypeName() const override { return kTypeName; }
  ImageGeometry getOutputGeometry(const ImageGeometry& input) const override { return input; }
  Rect getNeededRect(const Rect& output, const ImageGeometry&) const override { return output; }
  bool isIdentity() const override;
  bool apply(vell::image::Image& destination, const vell::image::Image* source) override;
};

}  // namespace imagefilter
}  // namespace kiv
