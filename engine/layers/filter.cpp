#include "engine/layers/filter.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/script/sec_image_resource.h"
#include "framework/core/saturate.h"
#include "framework/image/image.h"

namespace kiv::imagefilter {

namespace {

using i64 = std::int64_t;
using vell::saturateToInt32;
using vell::image::Image;

std::int32_t clampByte(std::int32_t v) { return std::clamp(v, 0, 255); }

// Radii and amplitudes as the geometry and the pixel work use them.
std::int32_t radius(std::int32_t v) { return std::clamp(v, 0, kMaxFilterReach); }
std::int32_t amplitude(std::int32_t v) { return std::clamp(v, -kMaxFilterReach, kMaxFilterReach); }

// An output extent of `wanted` pixels for an input of `size`: at least 0, and larger than the
// input only up to the picture size limit.
std::int32_t outputSize(i64 wanted, std::int32_t size) {
  return saturateToInt32(std::clamp<i64>(wanted, 0, std::max(size, kMaxFilterPictureSize)));
}

// The geometry of a picture grown by (dx, dy) on every side; an empty input gives the zero
// geometry, a shrunk size stops at 0.
ImageGeometry grown(const ImageGeometry& in, std::int32_t dx, std::int32_t dy) {
  if (in.isEmpty()) return ImageGeometry();
  ImageGeometry out = in;
  out.originX = saturateToInt32(i64{in.originX} + dx);
  out.originY = saturateToInt32(i64{in.originY} + dy);
  out.width = outputSize(in.width + 2 * i64{dx}, in.width);
  out.height = outputSize(in.height + 2 * i64{dy}, in.height);
  return out;
}

// The input a filter reads for an output rectangle grown by (dx, dy); nothing for nothing.
Rect neededGrown(const Rect& r, std::int32_t dx, std::int32_t dy) {
  if (r.isEmpty()) return Rect();
  return Rect(saturateToInt32(i64{r.x} - dx), saturateToInt32(i64{r.y} - dy), saturateToInt32(r.width + 2 * i64{dx}),
              saturateToInt32(r.height + 2 * i64{dy}));
}

// The layer rectangle a picture covers; empty without one.
Rect coverOf(const Image* image) { return image ? ImageGeometry(image).rect() : Rect(); }

// Copies the source's rectangle to the same layer position.
void copyCover(Image& destination, const Image& source, const Rect& s, int opacity) {
  destination.copyImageOpacity(&source, s.x, s.y, s.x, s.y, s.width, s.height, opacity);
}

std::shared_ptr<Image> loadPicture(const SecReader* resources, std::int32_t index) {
  if (index == -1 || !resources) return nullptr;
  return loadImageResource(index, *resources);
}

// Draws a wave over the lines [start, start + length) in blocks of one period that begin at
// multiples of the period, so that each layer line y is drawn as line y mod period of its
// block: the sine of a line, to the last bit, does not depend on the picture it is in (the
// pieces of a region then match the whole picture). `draw(first, count, phase)` draws `count`
// lines from layer line `first` (the part before `start` is not in the source and is only
// cleared). A block whose start is past the int32 range begins at `start` instead, with the
// phase moved by the nearest whole degree.
template <class Draw>
void drawWaveBlocks(std::int32_t start, std::int32_t length, std::int32_t period, std::int32_t phase,
                    Draw draw) {
  constexpr i64 kLowest = std::numeric_limits<std::int32_t>::min();
  const i64 end = i64{start} + length;
  i64 first = start;
  i64 anchor = first >= 0 ? first / period * period : -((-first + period - 1) / period) * period;
  for (; first < end; anchor += period) {
    const i64 blockEnd = std::min(anchor + period, end);
    if (anchor >= kLowest) {
      draw(static_cast<std::int32_t>(anchor), static_cast<std::int32_t>(blockEnd - anchor), phase);
    } else {
      const i64 turn = (first - anchor) * 360 / period;
      draw(static_cast<std::int32_t>(first), static_cast<std::int32_t>(blockEnd - first),
           static_cast<std::int32_t>((i64{phase} + turn) % 360));
    }
    first = blockEnd;
  }
}

// ---- parameter descriptors (kind 0 real, 1 integer; resource kind 1 an image; scale 1)

constexpr LayerAttributeInfo kBoxBlurInfo[] = {
    {"BBLUR_WIDTH", 0, 0, 1}, {"BBLUR_HEIGHT", 0, 0, 1}, {"BBLUR_SCALE", 0, 0, 1}};
constexpr std::int32_t kBoxBlurDefaults[] = {0, 0, 100};
constexpr LayerAttributeInfo kHorWaveInfo[] = {
    {"HWAVE_AMP", 0, 0, 1}, {"HWAVE_PERIOD", 0, 0, 1}, {"HWAVE_PHASE", 0, 0, 1}};
constexpr LayerAttributeInfo kVerWaveInfo[] = {
    {"VWAVE_AMP", 0, 0, 1}, {"VWAVE_PERIOD", 0, 0, 1}, {"VWAVE_PHASE", 0, 0, 1}};
constexpr std::int32_t kWaveDefaults[] = {0, 100, 0};
constexpr LayerAttributeInfo kMaskInfo[] = {{"MASK_IMAGE", 1, 1, 1},    {"MASK_VALUE", 0, 0, 1},
                                            {"MASK_X", 0, 0, 1},        {"MASK_Y", 0, 0, 1},
                                            {"MASK_COMP_MID", 0, 0, 1}, {"MASK_COMP_WIDTH", 0, 0, 1}};
constexpr std::int32_t kMaskDefaults[] = {-1, 0, 0, 0, 128, 128};
constexpr LayerAttributeInfo kColorOverlayInfo[] = {
    {"COLOVL_RED", 0, 0, 1}, {"COLOVL_GREEN", 0, 0, 1}, {"COLOVL_BLUE", 0, 0, 1}, {"COLOVL_OPACITY", 0, 0, 1}};
constexpr std::int32_t kColorOverlayDefaults[] = {0, 0, 0, 0};
constexpr LayerAttributeInfo kImageBlendInfo[] = {{"IMGBLEND_IMAGE", 1, 1, 1}, {"IMGBLEND_RATE", 0, 0, 1}};
constexpr std::int32_t kImageBlendDefaults[] = {-1, 0};
constexpr LayerAttributeInfo kNoiseInfo[] = {
    {"NOISE_PHASE", 0, 0, 1},   {"NOISE_B", 1, 0, 1},       {"NOISE_G", 1, 0, 1},
    {"NOISE_R", 1, 0, 1},       {"NOISE_A", 1, 0, 1},       {"NOISE_COLOR_B", 0, 0, 1},
    {"NOISE_COLOR_G", 0, 0, 1}, {"NOISE_COLOR_R", 0, 0, 1}, {"NOISE_COLOR_A", 0, 0, 1},
    {"NOISE_BLEND", 1, 0, 1}};
constexpr std::int32_t kNoiseDefaults[] = {0, 0, 0, 0, 7, 0, 0, 0, 255, 0};

enum MaskParameter { kMaskImage, kMaskValue, kMaskX, kMaskY, kMaskMid, kMaskWidth };
enum NoiseParameter { kNoisePhase, kNoiseB, kNoiseG, kNoiseR, kNoiseA, kNoiseColorB, kNoiseBlend = 9 };

// A noise channel source: 1-7 the bit position 8 s of the 64-bit (colour, noise word) value.
int noiseSelector(std::int32_t s) { return s >= 1 && s <= 7 ? 8 * s : 0; }

}  // namespace

// ---------------------------------------------------------------- geometry

ImageGeometry::ImageGeometry(const Image* image) {
  if (!image) return;
  originX = image->originX();
  originY = image->originY();
  width = image->width();
  height = image->height();
  if (const vell::image::ImageAuxRects* aux = image->auxRects()) {
    scaleNumX = aux->second.x;
    scaleDenX = aux->second.y;
    scaleNumY = aux->second.width;
    scaleDenY = aux->second.height;
  }
}

Rect ImageGeometry::rect() const {
  return Rect(saturateToInt32(-i64{originX}), saturateToInt32(-i64{originY}), width, height);
}

// ---------------------------------------------------------------- parameters

template <int N>
ParameterFilter<N>::ParameterFilter(const LayerAttributeInfo* infos, const std::int32_t* defaults) : infos_(infos) {
  std::copy(defaults, defaults + N, values_);
}

template <int N>
const LayerAttributeInfo* ParameterFilter<N>::getParameterInfo(std::int32_t i) const {
  return i >= 0 && i < N ? &infos_[i] : nullptr;
}

template <int N>
std::int32_t ParameterFilter<N>::getParameter(std::int32_t i) const {
  return i >= 0 && i < N ? values_[i] : 0;
}

template <int N>
bool ParameterFilter<N>::setParameter(std::int32_t i, std::int32_t value) {
  if (i < 0 || i >= N || values_[i] == value) return false;
  values_[i] = value;
  return true;
}

template class ParameterFilter<2>;
template class ParameterFilter<3>;
template class ParameterFilter<4>;
template class ParameterFilter<6>;
template class ParameterFilter<10>;

// ---------------------------------------------------------------- box blur

BoxBlurFilter::BoxBlurFilter() : ParameterFilter(kBoxBlurInfo, kBoxBlurDefaults) {}

ImageGeometry BoxBlurFilter::getOutputGeometry(const ImageGeometry& input) const {
  return grown(input, radius(value(0)), radius(value(1)));
}

Rect BoxBlurFilter::getNeededRect(const Rect& output, const ImageGeometry&) const {
  return neededGrown(output, radius(value(0)), radius(value(1)));
}

bool BoxBlurFilter::isIdentity() const { return value(0) == 0 && value(1) == 0 && value(2) == 100; }

bool BoxBlurFilter::apply(Image& destination, const Image* source) {
  const Rect s = coverOf(source);
  if (s.isEmpty()) return true;
  const std::int32_t w = radius(value(0)), h = radius(value(1));
  // The box area over the scale in percent; above 100 darkens, below brightens.
  i64 divisor = (2 * i64{h} + 1) * (2 * i64{w} + 1) * value(2) / 100;
  if (divisor <= 0) divisor = 1;
  const Rect d = neededGrown(s, w, h);
  destination.boxBlur(source, d.x, d.y, d.width, d.height, s.x, s.y, s.width, s.height, d.x, d.y, w, h,
                      saturateToInt32(divisor));
  return true;
}

// ---------------------------------------------------------------- waves

HorizontalWaveFilter::HorizontalWaveFilter() : ParameterFilter(kHorWaveInfo, kWaveDefaults) {}

ImageGeometry HorizontalWaveFilter::getOutputGeometry(const ImageGeometry& input) const {
  return grown(input, amplitude(value(0)), 0);
}

// Rows move by up to |A| either way, whatever the sign of A (a negative one only narrows the
// band that is drawn), so the input needed is the output grown by |A|.
Rect HorizontalWaveFilter::getNeededRect(const Rect& output, const ImageGeometry&) const {
  return neededGrown(output, std::abs(amplitude(value(0))), 0);
}

bool HorizontalWaveFilter::isIdentity() const { return value(0) == 0; }

bool HorizontalWaveFilter::apply(Image& destination, const Image* source) {
  const Rect s = coverOf(source);
  if (s.isEmpty()) return true;
  const std::int32_t a = amplitude(value(0));
  const std::int32_t period = value(1) > 1 ? value(1) : 1;
  const Rect area = neededGrown(s, a, 0);
  drawWaveBlocks(s.y, s.height, period, value(2), [&](std::int32_t y, std::int32_t n, std::int32_t phase) {
    destination.drawImageWaveHorizontal(source, s.x, y, s.x, y, s.width, n, a, period, phase, area.x, area.width);
  });
  return true;
}

VerticalWaveFilter::VerticalWaveFilter() : ParameterFilter(kVerWaveInfo, kWaveDefaults) {}

ImageGeometry VerticalWaveFilter::getOutputGeometry(const ImageGeometry& input) const {
  return grown(input, 0, amplitude(value(0)));
}

Rect VerticalWaveFilter::getNeededRect(const Rect& output, const ImageGeometry&) const {
  return neededGrown(output, 0, std::abs(amplitude(value(0))));
}

bool VerticalWaveFilter::isIdentity() const { return value(0) == 0; }

bool VerticalWaveFilter::apply(Image& destination, const Image* source) {
  const Rect s = coverOf(source);
  if (s.isEmpty()) return true;
  const std::int32_t a = amplitude(value(0));
  const std::int32_t period = value(1) > 1 ? value(1) : 1;
  const Rect area = neededGrown(s, 0, a);
  drawWaveBlocks(s.x, s.width, period, value(2), [&](std::int32_t x, std::int32_t n, std::int32_t phase) {
    destination.drawImageWaveVertical(source, x, s.y, x, s.y, n, s.height, a, period, phase, area.y, area.height);
  });
  return true;
}

// ---------------------------------------------------------------- mask

MaskFilter::MaskFilter(const SecReader* resources) : ParameterFilter(kMaskInfo, kMaskDefaults), resources_(resources) {}

bool MaskFilter::setParameter(std::int32_t i, std::int32_t value) {
  if (!ParameterFilter::setParameter(i, value)) return false;
  // A new index reports a change even when its picture does not load.
  if (i == kMaskImage) mask_ = loadPicture(resources_, value);
  return true;
}

bool MaskFilter::isIdentity() const {
  return !mask_ && value(kMaskValue) >= 255 && i64{value(kMaskMid)} + value(kMaskWidth) <= 254;
}

bool MaskFilter::apply(Image& destination, const Image* source) {
  const Rect s = coverOf(source);
  if (s.isEmpty()) return true;
  // The ramp rises over mid - w .. mid + w - 1; the defaults (128, 128) pass values unchanged.
  const i64 w = value(kMaskWidth) > 1 ? value(kMaskWidth) : 1;
  std::uint8_t ramp[256];
  makeRampTable(ramp, 256, 0, 255, saturateToInt32(value(kMaskMid) - w), saturateToInt32(value(kMaskMid) + w - 1));
  // The mask's pixel (0, 0) lies at (MASK_X - its originX, MASK_Y - its originY), so the
  // rectangle's first pixel is at S - MASK in the mask's coordinates.
  destination.applyMask(source, s.x, s.y, s.x, s.y, s.width, s.height, mask_.get(),
                        ramp[clampByte(value(kMaskValue))], saturateToInt32(i64{s.x} - value(kMaskX)),
                        saturateToInt32(i64{s.y} - value(kMaskY)), ramp, 256);
  return true;
}

// ---------------------------------------------------------------- colour overlay

ColorOverlayFilter::ColorOverlayFilter() : ParameterFilter(kColorOverlayInfo, kColorOverlayDefaults) {}

bool ColorOverlayFilter::isIdentity() const { return value(3) <= 0; }

bool ColorOverlayFilter::apply(Image& destination, const Image* source) {
  const Rect s = coverOf(source);
  if (s.isEmpty()) return true;
  copyCover(destination, *source, s, 255);
  const std::uint32_t color = static_cast<std::uint32_t>(clampByte(value(3))) << 24 |
                              static_cast<std::uint32_t>(clampByte(value(0))) << 16 |
                              static_cast<std::uint32_t>(clampByte(value(1))) << 8 |
                              static_cast<std::uint32_t>(clampByte(value(2)));
  destination.overlayColorRect(s.x, s.y, s.width, s.height, color);
  return true;
}

// ---------------------------------------------------------------- image blend

ImageBlendFilter::ImageBlendFilter(const SecReader* resources)
    : ParameterFilter(kImageBlendInfo, kImageBlendDefaults), resources_(resources) {}

bool ImageBlendFilter::setParameter(std::int32_t i, std::int32_t value) {
  if (!ParameterFilter::setParameter(i, value)) return false;
  if (i == 0) image_ = loadPicture(resources_, value);
  return true;
}

ImageGeometry ImageBlendFilter::getOutputGeometry(const ImageGeometry& input) const {
  const Rect a = input.rect(), b = coverOf(image_.get());
  ImageGeometry out = input;
  if (a.isEmpty() && b.isEmpty()) {
    out.originX = out.originY = out.width = out.height = 0;
    return out;
  }
  // The bounding box of both (an empty one ignored), measured in 64 bits: the two may lie far
  // apart.
  const Rect& first = a.isEmpty() ? b : a;
  const Rect& second = b.isEmpty() ? a : b;
  const i64 left = std::min(first.x, second.x), top = std::min(first.y, second.y);
  out.originX = saturateToInt32(-left);
  out.originY = saturateToInt32(-top);
  out.width = outputSize(std::max(first.right(), second.right()) - left, std::max(first.width, second.width));
  out.height = outputSize(std::max(first.bottom(), second.bottom()) - top, std::max(first.height, second.height));
  return out;
}

bool ImageBlendFilter::isIdentity() const { return value(1) <= 0; }

bool ImageBlendFilter::replacesSource() const { return value(1) > 254; }

bool ImageBlendFilter::apply(Image& destination, const Image* source) {
  const int rate = clampByte(value(1));
  const Rect s = coverOf(source), b = coverOf(image_.get());
  if (!s.isEmpty() && !b.isEmpty()) {
    const Rect u = getOutputGeometry(ImageGeometry(source)).rect();
    destination.blendImages(source, image_.get(), u.x, u.y, u.x, u.y, u.x, u.y, u.width, u.height, rate);
  } else if (!s.isEmpty()) {
    copyCover(destination, *source, s, 255 - rate);
  } else if (!b.isEmpty()) {
    copyCover(destination, *image_, b, rate);
  }
  return true;
}

// ---------------------------------------------------------------- noise overlay

NoiseOverlayFilter::NoiseOverlayFilter() : ParameterFilter(kNoiseInfo, kNoiseDefaults) {}

bool NoiseOverlayFilter::isIdentity() const {
  // An alpha taken from a colour byte that is 0 draws no noise anywhere.
  const std::int32_t a = value(kNoiseA);
  return a >= 4 && a <= 7 && clampByte(value(kNoiseColorB + (a - 4))) == 0;
}

bool NoiseOverlayFilter::apply(Image& destination, const Image* source) {
  const Rect s = coverOf(source);
  if (s.isEmpty()) return true;
  copyCover(destination, *source, s, 255);
  std::uint32_t color = 0;  // B, G, R, A from the low byte up
  for (int c = 0; c < 4; ++c)
    color |= static_cast<std::uint32_t>(clampByte(value(kNoiseColorB + c))) << (8 * c);
  destination.fillNoiseFilter(s.x, s.y, s.width, s.height, color, noiseSelector(value(kNoiseR)),
                              noiseSelector(value(kNoiseG)), noiseSelector(value(kNoiseB)),
                              noiseSelector(value(kNoiseA)), static_cast<std::uint32_t>(value(kNoisePhase)),
                              value(kNoiseBlend));
  return true;
}

// ---------------------------------------------------------------- by type name

std::unique_ptr<Filter> createFilter(std::string_view typeName, const SecReader* resources) {
  if (typeName == ImageBlendFilter::kTypeName) return std::make_unique<ImageBlendFilter>(resources);
  if (typeName == HorizontalWaveFilter::kTypeName) return std::make_unique<HorizontalWaveFilter>();
  if (typeName == VerticalWaveFilter::kTypeName) return std::make_unique<VerticalWaveFilter>();
  if (typeName == BoxBlurFilter::kTypeName) return std::make_unique<BoxBlurFilter>();
  if (typeName == MaskFilter::kTypeName) return std::make_unique<MaskFilter>(resources);
  if (typeName == ColorOverlayFilter::kTypeName) return std::make_unique<ColorOverlayFilter>();
  if (typeName == NoiseOverlayFilter::kTypeName) return std::make_unique<NoiseOverlayFilter>();
  return nullptr;
}

}  // namespace kiv::imagefilter
