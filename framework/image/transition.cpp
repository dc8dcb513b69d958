// The pixel operations that screen transitions are built from: the pattern copy of dissolves,
// the ramp mask of rule-image wipes, the cross fade and the blend of two pictures weighted by
// a mask.
#include "framework/image/transition.h"

#include <algorithm>
#include <cstring>

#include "framework/image/cpu_features.h"
#include "framework/image/image.h"
#include "framework/image/pixel_blend.h"
#include "framework/image/ramp_table.h"
#include "framework/image/transition_simd.h"

namespace vell::image {

// crossFadeRect picks entry (270 - rate) / 16: rate 1 gives entry 16, where every pixel comes from
// the first picture, and rate 254 gives entry 1, where 2 pixels in 32 do. Because the entries
// nest, a pixel that has turned to the second picture stays there as the rate rises.
const std::uint32_t crossFadeDitherPatterns[17] = {
    0x00000000, 0x88000000, 0x88002200, 0xaa002200, 0xaa00aa00, 0xaa44aa00,
    0xaa44aa11, 0xaa55aa11, 0xaa55aa55, 0xee55aa55, 0xee55bb55, 0xff55bb55,
    0xff55ff55, 0xffddff55, 0xffddff77, 0xffffff77, 0xffffffff,
};

namespace {

using pixelblend::lerp;

// Row pointers of a two-source record.
struct Rows3 {
  // The row being written; a is the source that gains with the weight and b the one left at weight
  // 0.
  std::uint8_t* d;
  const std::uint8_t* a;
  const std::uint8_t* b;
};

// Calls fn once per row with fresh row pointers and the destination's memory row, which the dither
// needs for its phase and the masked blend for finding its mask row.
template <class Fn>
void eachRow3(const Blit3Op& op, Fn fn) {
  for (int i = 0; i < op.height; ++i) {
    fn(Rows3{op.destination->pixelAddress(op.destinationX, op.destinationY + i),
             op.first->pixelAddress(op.firstX, op.firstY + i),
             op.second->pixelAddress(op.secondX, op.secondY + i)},
       op.destinationY + i);
  }
}

// Both sources 3-byte, the destination 3-byte or 4-byte.
bool crossFadePair(const Image& d, const Image& a, const Image& b) {
  return (d.pixelFormat() == kFormatBRGB || d.pixelFormat() == kFormatBARGB) &&
         a.pixelFormat() == kFormatBRGB && b.pixelFormat() == kFormatBRGB;
}

// Writes the pixel of one source into a 3-byte or 4-byte destination pixel.
inline void put(std::uint8_t* d, const std::uint8_t* s, bool argb) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
  if (argb) d[3] = 255;
}

// A set bit takes the first picture and a clear bit the second, so every pixel is written. The
// phase comes from the destination's memory position, so a fade drawn in several pieces keeps one
// continuous pattern.
void ditherRows(const Blit3Op& op, std::uint32_t pattern) {
  const bool argb = op.destination->pixelFormat() == kFormatBARGB;
  const int dpp = argb ? 4 : 3;
  eachRow3(op, [&](const Rows3& r, int y) {
    for (int i = 0; i < op.width; ++i) {
      const std::uint8_t* s = patternBit(pattern, op.destinationX + i, y) ? r.a : r.b;
      put(r.d + dpp * i, s + 3 * i, argb);
    }
  });
}

// Plain loops of the masked blend: b + floor((a - b) * m / 256) per colour byte.
void maskedRowsPlain(const Rows3& r, const std::uint8_t* m, int n, bool argb) {
  const int dpp = argb ? 4 : 3;
  for (int i = 0; i < n; ++i) {
    std::uint8_t* d = r.d + dpp * i;
    const std::uint8_t* a = r.a + 3 * i;
    const std::uint8_t* b = r.b + 3 * i;
    // The floor rounds down for falling values too: a = 0, b = 255, m = 128 gives 255 - 128 = 127.
    // A mask of 0 returns b exactly, but 255 can stop one short of a: a = 255, b = 0 gives 254.
    for (int k = 0; k < 3; ++k) d[k] = lerp(b[k], a[k], m[i]);
    if (argb) d[3] = 255;
  }
}

}  // namespace

void crossFadeRect(const Blit3Op& op, int rate) {
  // Rates 1..254 keep the index within 1..16. Each entry covers up to 16 rates, so the dithered
  // fade moves in steps.
  if (!useMmxKernels()) return ditherRows(op, crossFadeDitherPatterns[(255 - rate + 15) / 16]);
#if VELL_IMAGE_SSE2
  const auto w = static_cast<unsigned>(255 - rate);
  const bool argb = op.destination->pixelFormat() == kFormatBARGB;
  eachRow3(op, [&](const Rows3& r, int) {
    if (argb) {
      transitionsimd::mixRgbToArgb(r.d, r.a, r.b, op.width, w);
    } else {
      // One weight serves the whole row, so pixel boundaries do not matter and the row is mixed as
      // 3 * width plain bytes.
      transitionsimd::mixBytes(r.d, r.a, r.b, 3 * static_cast<std::size_t>(op.width), w);
    }
  });
#endif
}

void Image::copyImagePattern(const Image* source, int dx, int dy, int sx, int sy, int width,
                             int height, std::uint32_t pattern) {
  if (!source) return;
  BlitOp op{this, source, dx, dy, sx, sy, width, height, 255};
  if (!clipBlitRects(*this, *source, op.destinationX, op.destinationY, op.sourceX, op.sourceY,
                     op.width, op.height)) {
    return;
  }
  if (pattern == 0) return;
  // Pixels are moved as 3 raw bytes without conversion, so both images must have the 3-byte
  // format.
  if (pixelFormat() != kFormatBRGB || source->pixelFormat() != kFormatBRGB) return;
  const RowBlit r = rowBlit(op);
  std::uint8_t* d = r.dst;
  const std::uint8_t* s = r.src;
  for (int i = 0; i < r.height; ++i, d += r.dstStride, s += r.srcStride) {
    const int y = op.destinationY + i;
    // The pattern's top byte belongs to rows with y mod 4 = 0. With 0x88000000 the other three
    // rows of every four are skipped here; the loop header still advances both pointers.
    if (((pattern >> (24 - 8 * (y & 3))) & 0xFFu) == 0) continue;
    for (int j = 0; j < r.width; ++j) {
      // Pixels whose bit is clear keep what the destination held. For 0x88000000 the columns
      // copied are those with x mod 8 equal to 0 or 4.
      if (patternBit(pattern, op.destinationX + j, y)) std::memcpy(d + 3 * j, s + 3 * j, 3);
    }
  }
}

void Image::applyRampMask(const Image* source, int dx, int dy, int sx, int sy, int width,
                          int height, int low, int high, int start, int end) {
  if (!source) return;
  BlitOp op{this, source, dx, dy, sx, sy, width, height, 255};
  if (!clipBlitRects(*this, *source, op.destinationX, op.destinationY, op.sourceX, op.sourceY,
                     op.width, op.height)) {
    return;
  }
  if (pixelFormat() != kFormatBS || source->pixelFormat() != kFormatBS) return;
  std::uint8_t table[256];
  // The ramp depends only on the source byte, so it is worked out once for all 256 values and each
  // pixel costs one lookup.
  imagefilter::makeRampTable(table, 256, low, high, start, end);
  const RowBlit r = rowBlit(op);
  std::uint8_t* d = r.dst;
  const std::uint8_t* s = r.src;
#if VELL_IMAGE_SSE2 && defined(__x86_64__)
  // rampRowVbmi finishes a row of any width, masking its last partial step, so no plain loop has
  // to follow it.
  if (useSseKernels() && haveAvx512Vbmi()) {
    for (int i = 0; i < r.height; ++i, d += r.dstStride, s += r.srcStride)
      transitionsimd::rampRowVbmi(d, s, r.width, table);
    return;
  }
#endif
  for (int i = 0; i < r.height; ++i, d += r.dstStride, s += r.srcStride) {
    for (int j = 0; j < r.width; ++j) d[j] = table[s[j]];
  }
}

void Image::drawCrossFade(const Image* first, const Image* second, int dx, int dy, int x1,
                          int y1, int x2, int y2, int width, int height, int rate) {
  // The two ends are plain draws. The blend could not give them exactly: at rate 0 the weight
  // would be 255, turning 255 over 0 into 254. The picture that does not show is not looked at
  // here and may be null.
  if (rate <= 0) return drawImage(first, dx, dy, x1, y1, width, height);
  if (rate >= 255) return drawImage(second, dx, dy, x2, y2, width, height);
  if (!first || !second) return;
  // Clipped against both sources too: a transition between pictures of different sizes must
  // never read outside either.
  Blit3Op op{this, first, second, dx, dy, x1, y1, x2, y2, width, height};
  if (!clipBlitRects3(*this, *first, *second, op.destinationX, op.destinationY, op.firstX,
                      op.firstY, op.secondX, op.secondY, op.width, op.height)) {
    return;
  }
  if (!crossFadePair(*this, *first, *second)) return;
  // The rate is now within 1..254, as crossFadeRect's pattern index and weight require.
  crossFadeRect(op, rate);
}

void Image::drawMaskedBlend(const Image* first, const Image* second, int dx, int dy, int x1,
                            int y1, int x2, int y2, int width, int height, const Image* mask) {
  if (!first || !second) return;
  Blit3Op op{this, first, second, dx, dy, x1, y1, x2, y2, width, height};
  if (!clipBlitRects3(*this, *first, *second, op.destinationX, op.destinationY, op.firstX,
                      op.firstY, op.secondX, op.secondY, op.width, op.height)) {
    return;
  }
  if (!mask || mask->pixelFormat() != kFormatBS) return;
  // The mask shares the destination's memory positions.
  op.width = std::min(op.width, mask->width() - op.destinationX);
  op.height = std::min(op.height, mask->height() - op.destinationY);
  // With a mask 100 wide and a destinationX of 90, at most 10 columns remain. A rectangle starting
  // at or past the mask's right or bottom edge gives 0 or less and ends here, before any mask
  // address is formed.
  if (op.width <= 0 || op.height <= 0) return;
  if (!crossFadePair(*this, *first, *second)) return;
  const bool argb = pixelFormat() == kFormatBARGB;
  // The SIMD kernels for masks write 3-byte pixels only, so a 4-byte destination goes through the
  // plain loop even where the MMX rule holds.
  const bool mmx = !argb && useMmxKernels();
#if VELL_IMAGE_SSE2 && defined(__x86_64__)
  const bool vbmi = mmx && haveAvx512Vbmi();
#endif
  eachRow3(op, [&](const Rows3& r, int y) {
    const std::uint8_t* m = mask->pixelAddress(op.destinationX, y);
#if VELL_IMAGE_SSE2 && defined(__x86_64__)
    if (vbmi) {
      // Only whole groups of 64 pixels are done here. A width of 150 gives done = 128, and
      // maskedMixRgb takes the other 22; the pixel rows advance by 3 * done but the mask by done,
      // having one byte per pixel.
      const int done = transitionsimd::maskedMixRgbVbmi(r.d, r.a, r.b, m, op.width);
      return transitionsimd::maskedMixRgb(r.d + 3 * done, r.a + 3 * done, r.b + 3 * done, m + done,
                                          op.width - done);
    }
#endif
#if VELL_IMAGE_SSE2
    if (mmx) return transitionsimd::maskedMixRgb(r.d, r.a, r.b, m, op.width);
#endif
    (void)mmx;
    maskedRowsPlain(r, m, op.width, argb);
  });
}

}  // namespace vell::image
