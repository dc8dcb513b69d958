// The mask and image-blend filters' operations: a copy whose alpha comes from a mask through a
// ramp, and the mix of two pictures at a rate over the union of what they cover.
#include <algorithm>
#include <array>
#include <cstring>

#include "framework/image/cpu_features.h"
#include "framework/image/draw_frame.h"
#include "framework/image/image.h"
#include "framework/image/image_blend_simd.h"
#include "framework/image/transition.h"

namespace vell::image {

namespace {

using i64 = std::int64_t;

// A rectangle of memory positions, right and bottom exclusive.
struct Box {
  i64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool contains(i64 x, i64 y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

Box intersect(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Box bounding(const Box& a, const Box& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The plain alpha-weighted mix: exact weights and divisions; with no weight at all only the
// alpha byte is written, as 0.
void mixArgbPlain(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, int n,
                  int rate) {
  const unsigned r = static_cast<unsigned>(rate);
  for (int i = 0; i < n; ++i, d += 4, a += 4, b += 4) {
    const unsigned wa = a[3] * (255 - r), wb = b[3] * r, f = wa + wb;
    if (f == 0) {
      d[3] = 0;
      continue;
    }
    for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>((wa * a[k] + wb * b[k]) / f);
    d[3] = static_cast<std::uint8_t>(f / 255);
  }
}

// One source 4-byte and one 3-byte: alphas ignored, c1 + (c2 - c1) * rate / 255 truncated
// toward zero, alpha 255.
template <int FirstBytes, int SecondBytes>
void mixIgnoringAlpha(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, int n,
                      int rate) {
  for (int i = 0; i < n; ++i, d += 4, a += FirstBytes, b += SecondBytes) {
    for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(a[k] + (b[k] - a[k]) * rate / 255);
    d[3] = 255;
  }
}

using MixRow = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int, int);

MixRow argbMixKernel() {
#if VELL_IMAGE_SSE2
  if (useSseKernels()) return blendsimd::mixArgbSse;
  if (useMmxKernels()) return blendsimd::mixArgbMmx;
#endif
  return mixArgbPlain;
}

}  // namespace

void Image::applyMask(const Image* source, int dx, int dy, int sx, int sy, int width,
                      int height, const Image* mask, int outsideOpacity, int maskX, int maskY,
                      const std::uint8_t* ramp, int rampLength) {
  // A negative length counts as no ramp, like a length of 0.
  if (!ramp || rampLength <= 0) {
    return copyImageMasked(source, dx, dy, sx, sy, width, height, mask, outsideOpacity, maskX,
                           maskY);
  }
  if (!source) return;
  // Mask values past a short ramp take its last entry.
  std::uint8_t table[256];
  const int n = std::min(rampLength, 256);
  std::memcpy(table, ramp, static_cast<std::size_t>(n));
  std::fill(table + n, table + 256, table[n - 1]);
  copyImageMaskedThroughRamp(source, dx, dy, sx, sy, width, height, mask, outsideOpacity, maskX,
                             maskY, table);
}

void Image::blendRect(const Image* first, const Image* second, int dx, int dy, int x1, int y1,
                      int x2, int y2, int width, int height, int rate) {
  if (rate <= 0) return copyImageOpacity(first, dx, dy, x1, y1, width, height, 255);
  if (rate >= 255) return copyImageOpacity(second, dx, dy, x2, y2, width, height, 255);
  if (!first || !second || pixelFormat() != kFormatBARGB) return;
  // Its caller passes a rectangle inside both sources; clipping to them as well keeps any other
  // call from reading outside either.
  Blit3Op op{this, first, second, dx, dy, x1, y1, x2, y2, width, height};
  if (!clipBlitRects3(*this, *first, *second, op.destinationX, op.destinationY, op.firstX,
                      op.firstY, op.secondX, op.secondY, op.width, op.height)) {
    return;
  }
  const std::int32_t f1 = first->pixelFormat(), f2 = second->pixelFormat();
  if (f1 == kFormatBRGB && f2 == kFormatBRGB) return crossFadeRect(op, rate);
  MixRow mix = nullptr;
  if (f1 == kFormatBARGB && f2 == kFormatBARGB) mix = argbMixKernel();
  if (f1 == kFormatBARGB && f2 == kFormatBRGB) mix = mixIgnoringAlpha<4, 3>;
  if (f1 == kFormatBRGB && f2 == kFormatBARGB) mix = mixIgnoringAlpha<3, 4>;
  if (!mix) return;
  for (int i = 0; i < op.height; ++i) {
    mix(pixelAddress(op.destinationX, op.destinationY + i), first->pixelAddress(op.firstX, op.firstY + i),
        second->pixelAddress(op.secondX, op.secondY + i), op.width, rate);
  }
}

void Image::blendImages(const Image* first, const Image* second, int dx, int dy, int x1, int y1,
                        int x2, int y2, int width, int height, int rate) {
  rate = std::clamp(rate, 0, 255);
  // A missing source covers nothing; its stand-in only lends the clip an origin.
  const Image& a = first ? *first : *this;
  const Image& b = second ? *second : *this;
  int x = dx, y = dy, ax = x1, ay = y1, bx = x2, by = y2, w = width, h = height;
  if (!clipBlitRects3(*this, a, b, x, y, ax, ay, bx, by, w, h, false)) return;
  const Box rect{x, y, static_cast<i64>(x) + w, static_cast<i64>(y) + h};
  // What each source covers, moved into this image's memory positions.
  auto covered = [&](const Image* s, i64 sx, i64 sy) {
    if (!s) return Box{};
    return intersect(rect, Box{x - sx, y - sy, x - sx + s->width(), y - sy + s->height()});
  };
  const Box r1 = covered(first, ax, ay), r2 = covered(second, bx, by);
  const bool has1 = !r1.empty() && rate != 255, has2 = !r2.empty() && rate != 0;

  // Every call below takes positions relative to the origins again.
  auto relX = [&](i64 mx) { return static_cast<int>(mx - originX_); };
  auto relY = [&](i64 my) { return static_cast<int>(my - originY_); };
  auto sourceX = [&](const Image& s, i64 sx, i64 mx) { return static_cast<int>(sx + (mx - x) - s.originX()); };
  auto sourceY = [&](const Image& s, i64 sy, i64 my) { return static_cast<int>(sy + (my - y) - s.originY()); };
  auto copyFrom = [&](const Image& s, i64 sx, i64 sy, const Box& c, int opacity) {
    copyImageOpacity(&s, relX(c.x0), relY(c.y0), sourceX(s, sx, c.x0), sourceY(s, sy, c.y0),
                     static_cast<int>(c.x1 - c.x0), static_cast<int>(c.y1 - c.y0), opacity);
  };
  auto clear = [&](i64 cx0, i64 cy0, i64 cx1, i64 cy1) {
    if (cx0 >= cx1 || cy0 >= cy1) return;
    setRect(relX(cx0), relY(cy0), static_cast<int>(cx1 - cx0), static_cast<int>(cy1 - cy0), 0);
  };

  Box box;
  if (has1 && has2) {
    box = bounding(r1, r2);
    auto edges = [](i64 lo1, i64 hi1, i64 lo2, i64 hi2) {
      const i64 inner0 = std::max(lo1, lo2), inner1 = std::min(hi1, hi2);
      return std::array<i64, 4>{std::min(lo1, lo2), std::min(inner0, inner1),
                                std::max(inner0, inner1), std::max(hi1, hi2)};
    };
    const auto xs = edges(r1.x0, r1.x1, r2.x0, r2.x1);
    const auto ys = edges(r1.y0, r1.y1, r2.y0, r2.y1);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        const Box cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
        if (cell.empty()) continue;
        const bool in1 = r1.contains(cell.x0, cell.y0), in2 = r2.contains(cell.x0, cell.y0);
        if (in1 && in2) {
          blendRect(first, second, relX(cell.x0), relY(cell.y0), sourceX(*first, ax, cell.x0),
                    sourceY(*first, ay, cell.y0), sourceX(*second, bx, cell.x0),
                    sourceY(*second, by, cell.y0), static_cast<int>(cell.x1 - cell.x0),
                    static_cast<int>(cell.y1 - cell.y0), rate);
        } else if (in1) {
          copyFrom(*first, ax, ay, cell, 255 - rate);
        } else if (in2) {
          copyFrom(*second, bx, by, cell, rate);
        } else {
          clear(cell.x0, cell.y0, cell.x1, cell.y1);
        }
      }
    }
  } else if (has2) {
    box = r2;
    copyFrom(*second, bx, by, r2, rate);
  } else if (has1) {
    box = r1;
    copyFrom(*first, ax, ay, r1, 255 - rate);
  }
  if (box.empty()) return clear(rect.x0, rect.y0, rect.x1, rect.y1);
  clear(rect.x0, rect.y0, rect.x1, box.y0);
  clear(rect.x0, box.y0, box.x0, box.y1);
  clear(box.x1, box.y0, rect.x1, box.y1);
  clear(rect.x0, box.y1, rect.x1, rect.y1);
}

}  // namespace vell::image
