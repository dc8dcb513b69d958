// Colour adjustments that recolour a source rectangle into a destination rectangle pixel by
// pixel: hue, saturation and lightness adjustment, colorize, and monotone. Each kernel reads a
// pixel whole before writing the pixel at the same offset, so source and destination may be
// the same rectangle of one image.
#include "framework/image/color_adjust.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "framework/image/cpu_features.h"
#include "framework/image/draw_frame.h"
#include "framework/image/image.h"
#include "framework/image/pixel_rows_simd.h"

namespace vell::image {

namespace {

// The two pairs the adjustments handle; the row function receives whole rows of pixels.
template <class RowFn>
void eachRowOfPair(Image& destination, const Image* source, int dx, int dy, int sx, int sy,
                   int width, int height, RowFn row) {
  if (!source) return;
  BlitOp op{&destination, source, dx, dy, sx, sy, width, height, 255};
  if (!clipBlitRects(destination, *source, op.destinationX, op.destinationY, op.sourceX,
                     op.sourceY, op.width, op.height)) {
    return;
  }
  const std::int32_t df = destination.pixelFormat(), sf = source->pixelFormat();
  if (df != sf || (df != kFormatBRGB && df != kFormatBARGB)) return;
  const RowBlit r = rowBlit(op);
  std::uint8_t* d = r.dst;
  const std::uint8_t* s = r.src;
  for (int y = 0; y < r.height; ++y, d += r.dstStride, s += r.srcStride) {
    row(d, s, r.width, df == kFormatBARGB ? 4 : 3);
  }
}

// Every pixel of a row through `pixel` (bgr in, bgr out); a 4-byte pixel keeps the source alpha.
template <class PixelFn>
void eachPixel(std::uint8_t* d, const std::uint8_t* s, int n, int bytes, PixelFn pixel) {
  for (int i = 0; i < n; ++i, d += bytes, s += bytes) {
    std::uint8_t p[4] = {s[0], s[1], s[2], bytes == 4 ? s[3] : std::uint8_t{0}};
    pixel(p);
    for (int c = 0; c < bytes; ++c) d[c] = p[c];
  }
}

inline int maxOf(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }
inline int minOf(const std::uint8_t* p) { return std::min({p[0], p[1], p[2]}); }

// One pixel of the hue, saturation and lightness adjustment.
void adjustPixel(std::uint8_t* p, int hue, int saturation, int lightness) {
  const int b = p[0], g = p[1], r = p[2];
  const int mx = maxOf(p), mn = minOf(p), d = mx - mn;
  const int l = (mx + mn) / 2;
  int s = 0;
  if (d > 2) {
    const int t = mx + mn > 256 ? 512 - (mx + mn) : mx + mn;
    s = d * 256 / t;
  }
  int h = 0;
  if (d != 0) {
    if (mx == r) {
      h = (g - b) * 256 / d;
    } else if (mx == g) {
      h = (b - r) * 256 / d + 512;
    } else {
      h = (r - g) * 256 / d + 1024;
    }
  }
  const int target = lightness >= 0 ? 255 : 0;
  const int l2 = std::clamp(l + (((target - l) * std::abs(lightness)) >> 8), 0, 256);
  const int s2 = std::clamp(saturation * s / 256, 0, 256);
  hsl::buildColor(hsl::HueWeights(hsl::wrap(h + hue)), s2, l2, p);
}

// The lightness that colorize gives a pixel, plain rule: toward 256 for a positive parameter.
inline int colorizeLightness(const std::uint8_t* p, int lightness) {
  const int l = (maxOf(p) + minOf(p)) >> 1;
  int l2 = l;
  if (lightness > 0) {
    l2 = l + (((256 - l) * lightness) >> 8);
  } else if (lightness < 0) {
    l2 = l + ((lightness * l) >> 8);
  }
  return std::clamp(l2, 0, 256);
}

// The weights of the monotone colour: (c * 256) div 255, which is c below 255 and 256 at 255.
struct MonotoneWeights {
  int k[3];
  explicit MonotoneWeights(std::uint32_t color) {
    for (int c = 0; c < 3; ++c) k[c] = static_cast<int>((color >> (8 * c)) & 0xFF) * 256 / 255;
  }
};

}  // namespace

void Image::adjustHsl(const Image* source, int destX, int destY, int sourceX, int sourceY,
                      int width, int height, int hue, int saturation, int lightness) {
  const int h = hsl::reduce(hue);
  const int s = std::clamp(saturation, 0, 2560);
  const int l = std::clamp(lightness, -256, 256);
  if (h == 0 && s == 256 && l == 0) {
    copyImageOpacity(source, destX, destY, sourceX, sourceY, width, height, 255);
    return;
  }
  eachRowOfPair(*this, source, destX, destY, sourceX, sourceY, width, height,
                [&](std::uint8_t* d, const std::uint8_t* src, int n, int bytes) {
                  eachPixel(d, src, n, bytes, [&](std::uint8_t* p) { adjustPixel(p, h, s, l); });
                });
}

void Image::colorize(const Image* source, int destX, int destY, int sourceX, int sourceY,
                     int width, int height, int hue, int saturation, int lightness) {
  const hsl::HueWeights w(hsl::reduce(hue));
  const int s = std::clamp(saturation, 0, 256);
  const int l = std::clamp(lightness, -256, 256);
  const bool mmx = useMmxKernels();
  eachRowOfPair(*this, source, destX, destY, sourceX, sourceY, width, height,
                [&](std::uint8_t* d, const std::uint8_t* src, int n, int bytes) {
#if VELL_IMAGE_SSE2
                  if (mmx && bytes == 3) return coloradjust::colorizeRgbSimd(d, src, n, w, s, l);
#endif
                  (void)mmx;
                  eachPixel(d, src, n, bytes, [&](std::uint8_t* p) {
                    hsl::buildColor(w, s, colorizeLightness(p, l), p);
                  });
                });
}

void Image::drawImageMonotone(const Image* source, int destX, int destY, int sourceX,
                              int sourceY, int width, int height, std::uint32_t color) {
  const MonotoneWeights m(color);
  const bool mmx = useMmxKernels();
  eachRowOfPair(*this, source, destX, destY, sourceX, sourceY, width, height,
                [&](std::uint8_t* d, const std::uint8_t* src, int n, int bytes) {
#if VELL_IMAGE_SSE2
                  if (mmx && bytes == 3) return coloradjust::monotoneRgbSimd(d, src, n, m.k);
#endif
                  (void)mmx;
                  eachPixel(d, src, n, bytes, [&](std::uint8_t* p) {
                    const int y = (p[0] + 4 * p[1] + 2 * p[2]) / 7;
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((y * m.k[c]) >> 8);
                  });
                });
}

}  // namespace vell::image
