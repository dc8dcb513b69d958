// Noise overlays: a hashed noise pixel per destination pixel, combined with the destination by
// the operator of a blend mode. Plain loops only: the hash dominates, and no processor-specific
// form exists.
#include "framework/image/noise.h"

#include <cstring>

#include "framework/image/draw_frame.h"
#include "framework/image/image.h"
#include "framework/image/pixel_blend.h"

namespace vell::image {

NoiseCursor::Channel NoiseCursor::channelFor(std::uint32_t color, std::int32_t selector,
                                             bool opaque) {
  if ((selector & 32) == 0) return {selector & 31, 0xFF, 0};
  if (opaque && selector == 56) return {0, 0, 255};
  return {0, 0, pixelChannelByte(color, selector)};
}

NoiseCursor::NoiseCursor(std::uint32_t color, std::int32_t rSelector, std::int32_t gSelector,
                         std::int32_t bSelector, std::int32_t aSelector, int x, int y,
                         std::uint32_t phase, bool opaque)
    : channels_{channelFor(color, bSelector, opaque), channelFor(color, gSelector, opaque),
                channelFor(color, rSelector, opaque),
                // The opaque path's alpha is not computed: it is 255.
                opaque ? Channel{0, 0, 255} : channelFor(color, aSelector, false)},
      phaseHash_(noiseHash(phase)),
      rowHash_(noiseHash(phaseHash_ + static_cast<std::uint32_t>(y))),
      firstColumn_(static_cast<std::uint32_t>(x)),
      column_(firstColumn_),
      row_(static_cast<std::uint32_t>(y)) {}

void NoiseCursor::nextRow() {
  ++row_;
  rowHash_ = noiseHash(phaseHash_ + row_);
  column_ = firstColumn_;
}

namespace {

bool noiseMode(std::int32_t mode) {
  return (mode >= kBlendNormal && mode <= kBlendExclusion) || mode == kBlendAddWeighted;
}

// Mode 0 of a noise pixel with its own alpha over 3-byte colour: d + floor(a * (s - d) / 256),
// with no shortcut at alpha 0 or 255.
void mixRgb(std::uint8_t* d, const std::uint8_t* s) {
  for (int c = 0; c < 3; ++c) d[c] = pixelblend::lerp(d[c], s[c], s[3]);
}

// One loop for every combination: the operator is chosen once per call; `Bytes` is the
// destination's pixel size (a 3-byte operator on 4-byte pixels leaves their alpha alone).
template <int Bytes, class Op>
void noiseRows(const RowFill& f, const NoiseCursor& start, Op op) {
  // A local copy: the pixel stores cannot alias it, so its state stays in registers.
  NoiseCursor cursor = start;
  std::uint8_t* row = f.dst;
  std::uint8_t noise[4];
  for (int y = 0; y < f.height; ++y, row += f.stride, cursor.nextRow()) {
    std::uint8_t* p = row;
    for (int x = 0; x < f.width; ++x, p += Bytes, cursor.nextColumn()) {
      cursor.pixel(noise);
      op(p, noise);
    }
  }
}

// `keepAlpha`: the filter form, which treats a 4-byte destination as 3-byte colour.
void fillNoiseRect(Image& image, int x, int y, int width, int height, std::uint32_t color,
                   std::int32_t rSelector, std::int32_t gSelector, std::int32_t bSelector,
                   std::int32_t aSelector, std::uint32_t phase, std::int32_t mode,
                   bool keepAlpha) {
  FillOp op{&image, x, y, width, height, color};
  if (!clipRectToImage(image, op.x, op.y, op.width, op.height)) return;
  const bool constantAlpha = (aSelector & 32) != 0;
  const std::uint8_t alpha = constantAlpha ? pixelChannelByte(color, aSelector) : 0;
  // Every noise pixel would be transparent.
  if (constantAlpha && alpha == 0) return;
  if (!noiseMode(mode)) return;
  const std::int32_t format = image.pixelFormat();
  if (format != kFormatBRGB && format != kFormatBARGB) return;
  const bool opaque = alpha == 255;

  PixelBlendFunction fn;
  if (format == kFormatBARGB && !keepAlpha) {
    fn = opaque ? PixelBlendArgbRgb::functionFor(mode) : PixelBlendArgbArgb::functionFor(mode);
  } else if (opaque) {
    fn = PixelBlendRgbRgb::functionFor(mode);  // mode 20 is add here
  } else {
    fn = mode == kBlendNormal ? &mixRgb : PixelBlendRgbArgb::functionFor(mode);
  }
  NoiseCursor cursor(color, rSelector, gSelector, bSelector, aSelector, op.x, op.y, phase, opaque);
  const RowFill f = rowFill(op);
  // Mode 0, the adjustment layer's usual case, gets loops with the operator inlined.
  const bool fourBytes = format == kFormatBARGB;
  if (mode == kBlendNormal) {
    if (fourBytes && !keepAlpha) {
      if (opaque) return noiseRows<4>(f, cursor, [](std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, 4); });
      return noiseRows<4>(f, cursor, [](std::uint8_t* d, const std::uint8_t* s) { pixelblend::alphaOverArgb(d, s); });
    }
    auto copy = [](std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, 3); };
    auto mix = [](std::uint8_t* d, const std::uint8_t* s) { mixRgb(d, s); };
    if (fourBytes) return opaque ? noiseRows<4>(f, cursor, copy) : noiseRows<4>(f, cursor, mix);
    return opaque ? noiseRows<3>(f, cursor, copy) : noiseRows<3>(f, cursor, mix);
  }
  if (fourBytes) {
    noiseRows<4>(f, cursor, fn);
  } else {
    noiseRows<3>(f, cursor, fn);
  }
}

}  // namespace

void Image::fillNoise(int x, int y, int width, int height, std::uint32_t color, int rSelector,
                      int gSelector, int bSelector, int aSelector, std::uint32_t phase,
                      int mode) {
  fillNoiseRect(*this, x, y, width, height, color, rSelector, gSelector, bSelector, aSelector,
                phase, mode, false);
}

void Image::fillNoiseFilter(int x, int y, int width, int height, std::uint32_t color,
                            int rSelector, int gSelector, int bSelector, int aSelector,
                            std::uint32_t phase, int mode) {
  fillNoiseRect(*this, x, y, width, height, color, rSelector, gSelector, bSelector, aSelector,
                phase, mode, true);
}

}  // namespace vell::image
