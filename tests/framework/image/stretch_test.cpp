// Stretched drawing against a naive reference written from the rules, with the kernels on and
// off, and the cases where the rules are easy to get wrong.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "framework/image/image.h"
#include "framework/image/stretch.h"
#include "tests/support/image_dump.h"
#include "tests/support/image_kernels.h"
#include "tests/support/pixel_reference.h"

namespace vell::image {
namespace {

using testsupport::KernelMode;
using testsupport::ScopedKernelMode;
using namespace testsupport::ref;

// Modes the looping tests run under. Expected pixels can depend on the mode, so mmxRulesActive()
// has to be asked while a mode is in force.
constexpr KernelMode kModes[] = {KernelMode::kSimd, KernelMode::kSwitchesOff,
                                 KernelMode::kNoFeatureBits, KernelMode::kNoAvx,
                                 KernelMode::kNoAvx512};

// The random test casts a number from 0 to 2 to this type and describe() prints it as a number, so
// the values must stay contiguous from 0.
enum class Op { kStretch, kOpacity, kAdd };

// ---------------------------------------------------------------- the reference

bool drawable(int d, int s) {
  // Grey is accepted as a source but not as a destination, and kFormatBI as neither. The random
  // test still generates those pairs, to check that the destination stays untouched.
  return (d == kFormatBRGB || d == kFormatBARGB) &&
         (s == kFormatBRGB || s == kFormatBARGB || s == kFormatBS);
}

// One destination pixel under its nearest sample.
Px overRule(int dstFmt, int srcFmt, const Px& d, const Px& s, int p, bool mmx) {
  // Opacities above 255 count as full. Full is a separate case because the scaled formulas would
  // lose a little: 255 * 255 >> 8 is 254.
  const bool full = p >= 255;
  if (dstFmt == kFormatBRGB) {
    if (srcFmt == kFormatBARGB) {
      if (s.a == 0) return d;
      // Under the MMX rule even an opaque sample goes through the blend, so white over black ends
      // at 0xFE instead of 0xFF.
      if (full) return !mmx && s.a == 255 ? withAlpha(s, 0) : lerpPx(d, s, s.a);
      // The weight is scaled by a shift here, but the plain rule for 4-byte destinations divides
      // by 255. Alpha 255 at opacity 100 gives 99 by the shift and 100 by the division.
      return lerpPx(d, s, (s.a * p) >> 8);
    }
    return full ? withAlpha(s, 0) : lerpPx(d, s, p);  // 3-byte and grey samples
  }
  if (srcFmt == kFormatBARGB) {
    if (full) return mmx ? mmxOver(d, s, s.a, s.a == 0) : plainOver(d, s, s.a);
    // The last argument of mmxOver tests the sample's own alpha, not the scaled weight. Alpha 1 at
    // opacity 100 has weight 0, yet the flag is false.
    return mmx ? mmxOver(d, s, (s.a * p) >> 8, s.a == 0) : plainOver(d, s, s.a * p / 255);
  }
  if (full) return withAlpha(s, 255);
  // A grey sample takes the plain rule even when the MMX rules are active; of the two sources
  // without alpha, just the 3-byte one switches.
  return mmx && srcFmt == kFormatBRGB ? mmxOver(d, s, p, false) : plainOver(d, s, p);
}

// There is no mmx parameter because the additive results are the same in every mode.
Px addRule(int dstFmt, int srcFmt, const Px& d, const Px& s, int p) {
  const bool full = p >= 255;
  if (dstFmt == kFormatBRGB) {
    switch (srcFmt) {
      case kFormatBRGB:
        // The shift applies at full opacity too, so adding 255 to 0 gives 254. The cap keeps an
        // opacity of 300 from brightening the sample.
        return each(d, s, [&](int dc, int sc) { return sat(dc + ((sc * std::min(p, 255)) >> 8)); });
      case kFormatBARGB: {
        // The weight is truncated before it multiplies the channel, and merging the two divisions
        // would change results. For alpha, opacity and channel all 200, e is 156 and the channel
        // adds 122, where a single division would give 123.
        const int e = full ? s.a : s.a * p / 255;
        return each(d, s, [&](int dc, int sc) { return sat(dc + sc * e / 255); });
      }
      default:
        // Unlike the 3-byte source, grey at full opacity is added unscaled, so 255 stays 255.
        return each(d, s, [&](int dc, int sc) { return sat(dc + (full ? sc : sc * p / 255)); });
    }
  }
  if (srcFmt == kFormatBARGB) return addWeighted(d, s, full ? s.a : s.a * p / 255);
  // A source without alpha is weighted by the opacity alone, as if its own alpha were 255.
  return addWeighted(d, s, full ? 255 : p);
}

// One generated drawing call. Rectangle positions are relative to the image origins, while the
// clip is in memory positions; widths and heights may be 0 or -1 to cover calls that draw nothing.
struct Case {
  Op op;
  int dstFmt, srcFmt;
  int dw, dh, sw, sh;          // image sizes
  int dox, doy, sox, soy;      // origins
  Rect clip;
  int x, y, w, h, u, v, uw, vh;  // destination rectangle, source rectangle
  int opacity;

  std::string describe() const {
    std::ostringstream o;
    o << "op " << static_cast<int>(op) << " dst fmt " << dstFmt << " " << dw << "x" << dh
      << " origin (" << dox << "," << doy << ") clip (" << clip.x << "," << clip.y << ","
      << clip.width << "," << clip.height << ") src fmt " << srcFmt << " " << sw << "x" << sh
      << " origin (" << sox << "," << soy << ") dst rect (" << x << "," << y << "," << w << ","
      << h << ") src rect (" << u << "," << v << "," << uw << "," << vh << ") opacity " << opacity;
    return o.str();
  }
};

// Rounds down, where C++ division rounds toward zero: -3 over 2 gives -2, not -1. The divisor must
// be positive.
long long floorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Every destination pixel of the rectangle, with no clipping arithmetic: it is written when it
// lies in the clip rectangle and its whole footprint in the source, [u + j * sw / dw,
// u + (j + 1) * sw / dw) across and the same down, lies inside the source image.
void reference(const Case& c, Image& dst, const Image& src, bool mmx) {
  const long long x0 = c.x + c.dox, y0 = c.y + c.doy, u0 = c.u + c.sox, v0 = c.v + c.soy;
  for (int i = 0; i < c.h; ++i) {
    for (int j = 0; j < c.w; ++j) {
      const long long px = x0 + j, py = y0 + i;
      if (!dst.clipRect().contains(static_cast<int>(px), static_cast<int>(py))) continue;
      // Source columns c0 up to but not including c1 belong to destination column j. Shrinking 7
      // columns to 3 gives starts 0, 2, 4 and ends 2, 4, 7, so the last block takes the remainder.
      const long long c0 = u0 + floorDiv(static_cast<long long>(j) * c.uw, c.w);
      const long long c1 = u0 + floorDiv(static_cast<long long>(j + 1) * c.uw, c.w);
      const long long r0 = v0 + floorDiv(static_cast<long long>(i) * c.vh, c.h);
      const long long r1 = v0 + floorDiv(static_cast<long long>(i + 1) * c.vh, c.h);
      const long long w = c.w, h = c.h;
      // Both sides are multiplied by the destination width so that fractional edges compare
      // exactly. With 15 source columns on 20 and an image 10 wide, j = 13 starts in column 9 but
      // ends at 210 / 20 = 10.5 and is skipped; j = 12 ends at 195 / 20 and is kept.
      if (j * c.uw + u0 * w < 0 || (j + 1) * c.uw + u0 * w > src.width() * w) continue;
      if (i * c.vh + v0 * h < 0 || (i + 1) * c.vh + v0 * h > src.height() * h) continue;
      const Px d = readPx(dst, static_cast<int>(px), static_cast<int>(py));
      const Px s = readPx(src, static_cast<int>(c0), static_cast<int>(r0));
      Px out;
      if (c.op == Op::kStretch) {
        // Averaging needs shrinking in both directions. That also makes a block at least one pixel
        // wide and high, so n below cannot be zero.
        if (c.w < c.uw && c.h < c.vh) {  // the block average
          long long sum[3] = {0, 0, 0};
          for (long long r = r0; r < r1; ++r) {
            for (long long q = c0; q < c1; ++q) {
              const Px p = readPx(src, static_cast<int>(q), static_cast<int>(r));
              sum[0] += p.b, sum[1] += p.g, sum[2] += p.r;
            }
          }
          const long long n = (c1 - c0) * (r1 - r0);
          // The channels are summed over the whole block and divided once, truncating; averaging
          // rows first would round differently.
          out = {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n), 0};
        } else {
          out = s;
        }
      } else if (c.op == Op::kOpacity) {
        out = overRule(c.dstFmt, c.srcFmt, d, s, c.opacity, mmx);
      } else {
        out = addRule(c.dstFmt, c.srcFmt, d, s, c.opacity);
      }
      writePx(dst, static_cast<int>(px), static_cast<int>(py), out);
    }
  }
}

// Tells whether the call may change the destination. A source extent of zero or less must be
// refused here, since reference() would still loop over the destination and write pixels.
bool referenceDraws(const Case& c) {
  if (c.w <= 0 || c.h <= 0 || c.uw <= 0 || c.vh <= 0) return false;
  if (c.op == Op::kStretch) return c.dstFmt == kFormatBRGB && c.srcFmt == kFormatBRGB;
  return c.opacity > 0 && drawable(c.dstFmt, c.srcFmt);
}

// The plain stretch takes no opacity, so the value generated for it has no effect.
void run(const Case& c, Image& dst, const Image& src) {
  switch (c.op) {
    case Op::kStretch: return dst.drawImageStretch(&src, c.x, c.y, c.w, c.h, c.u, c.v, c.uw, c.vh);
    case Op::kOpacity:
      return dst.drawImageStretchOpacity(&src, c.x, c.y, c.w, c.h, c.u, c.v, c.uw, c.vh, c.opacity);
    case Op::kAdd:
      return dst.drawImageStretchAddOpacity(&src, c.x, c.y, c.w, c.h, c.u, c.v, c.uw, c.vh, c.opacity);
  }
}

TEST(StretchTest, AgreesWithTheNaiveReferenceWithKernelsOnAndOff) {
  // The fixed seed makes a failing iteration repeatable. Adding, removing or reordering a draw
  // from rnd changes the cases that follow.
  Random rnd(90817);
  // Repeated entries make the common formats more likely. kFormatBS here and kFormatBI below are
  // the ones that must leave the destination unchanged.
  static const int dstFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBARGB, kFormatBRGB, kFormatBS};
  static const int srcFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBS, kFormatBRGB, kFormatBARGB, kFormatBI};
  static const int opacities[] = {-3, 0, 1, 100, 128, 254, 255, 255, 300};
  for (int iteration = 0; iteration < 2500; ++iteration) {
    Case c{};
    c.op = static_cast<Op>(rnd(0, 2));
    c.dstFmt = dstFormats[rnd(0, 4)];
    c.srcFmt = srcFormats[rnd(0, 5)];
    // The plain stretch draws just 3-byte onto 3-byte when sizes differ, so half of its cases are
    // forced to that pair; otherwise most would test an untouched destination.
    if (c.op == Op::kStretch && rnd(0, 1)) c.dstFmt = c.srcFmt = kFormatBRGB;
    c.dw = rnd(1, 30), c.dh = rnd(1, 8), c.sw = rnd(1, 30), c.sh = rnd(1, 8);
    c.dox = rnd(-3, 3), c.doy = rnd(-2, 2), c.sox = rnd(-3, 3), c.soy = rnd(-2, 2);
    const int cx = rnd(0, c.dw), cy = rnd(0, c.dh);
    // Two cases in three use the whole image as the clip; the rest use a random part, which may be
    // empty.
    c.clip = rnd(0, 2) ? Rect(0, 0, c.dw, c.dh) : Rect(cx, cy, rnd(0, c.dw - cx), rnd(0, c.dh - cy));
    // Mostly overlapping rectangles, some reaching past every edge (memory positions less the
    // origins, so the origins do not push them away).
    c.x = rnd(-4, c.dw / 2) - c.dox, c.y = rnd(-3, c.dh / 2) - c.doy;
    c.u = rnd(-4, c.sw / 2) - c.sox, c.v = rnd(-3, c.sh / 2) - c.soy;
    // About one extent in sixteen is 0 or -1, to cover calls that must draw nothing.
    auto extent = [&](int size) { return rnd(0, 15) == 0 ? rnd(-1, 0) : rnd(1, size); };
    c.w = extent(c.dw + 4), c.h = extent(c.dh + 3), c.uw = extent(c.sw + 4), c.vh = extent(c.sh + 3);
    if (c.w == c.uw && c.h == c.vh) ++c.uw;  // equal sizes are another operation's
    // One case in three draws from the listed boundary opacities, including values below 0 and
    // above 255.
    c.opacity = rnd(0, 2) ? rnd(1, 254) : opacities[rnd(0, 8)];
    const auto base = randomImage(rnd, c.dstFmt, c.dw, c.dh);
    base->setOrigin(c.dox, c.doy);
    base->setClipRect(c.clip);
    const auto src = randomImage(rnd, c.srcFmt, c.sw, c.sh);
    src->setOrigin(c.sox, c.soy);
    for (KernelMode mode : kModes) {
      // Must be in force before mmxRulesActive() and run(), so that the expected pixels and the
      // drawing follow the same mode.
      ScopedKernelMode scoped(mode);
      auto expected = copyOf(*base), actual = copyOf(*base);
      // When nothing should be drawn, expected remains a plain copy, and the comparison proves
      // that the call left the image alone.
      if (referenceDraws(c)) reference(c, *expected, *src, testsupport::mmxRulesActive());
      run(c, *actual, *src);
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "stretch"))
          << "iteration " << iteration << " kernels " << testsupport::kernelModeName(mode) << ": "
          << c.describe();
    }
  }
}

// ---------------------------------------------------------------- the listed cases

// A 3-byte row whose pixel k has blue k + 1, so the columns a stretch took can be read back.
std::shared_ptr<ImageBRGB> numberedRow(int width) {
  // Numbering starts at 1 so that blue 0 can mean a pixel not drawn. The width must stay at or
  // below 255, or the byte wraps.
  auto img = ImageBRGB::create(width, 1);
  for (int k = 0; k < width; ++k) img->pixelAddress(k, 0)[0] = static_cast<std::uint8_t>(k + 1);
  return img;
}

std::vector<int> columnsTaken(const Image& dst, int width) {
  std::vector<int> cols;
  // Undoes the + 1 of numberedRow, so an untouched black pixel reads as column -1.
  for (int k = 0; k < width; ++k) cols.push_back(static_cast<int>(dst.getPixel(k, 0) & 0xFF) - 1);
  return cols;
}

TEST(StretchTest, NearestColumns) {
  for (KernelMode mode : kModes) {
    ScopedKernelMode scoped(mode);
    auto dst = ImageBRGB::create(4, 1);
    // Full opacity copies 3-byte samples unchanged, so the column numbers survive. Column j takes
    // j * 2 / 4, hence 0, 0, 1, 1; the 7 to 3 case below takes j * 7 / 3.
    dst->drawImageStretchOpacity(numberedRow(2).get(), 0, 0, 4, 1, 0, 0, 2, 1, 255);
    EXPECT_EQ(columnsTaken(*dst, 4), (std::vector<int>{0, 0, 1, 1}));
    auto narrow = ImageBRGB::create(3, 1);
    narrow->drawImageStretchOpacity(numberedRow(7).get(), 0, 0, 3, 1, 0, 0, 7, 1, 255);
    EXPECT_EQ(columnsTaken(*narrow, 3), (std::vector<int>{0, 2, 4}));
  }
}

TEST(StretchTest, CutsRoundUpSoEveryKeptColumnStaysInsideTheSource) {
  auto dst = ImageBRGB::create(40, 1);
  auto src = ImageBRGB::create(10, 1);
  // left and right are the destination columns cut from each side. In the first row 5 source
  // columns stick out, 5 * 20 / 15 = 6.67, rounded up to 7; in the last, 3 stick out per side, 3 *
  // 10 / 16 = 1.875, rounded up to 2.
  struct Row {
    int sx, sw, dw, left, right;
  } rows[] = {
      {0, 15, 20, 0, 7},   // column 13 would still map to source column 9, but its block would not
      {-2, 4, 8, 4, 0},    // destination column 4 takes source column 0
      {-3, 16, 10, 2, 2},  // both edges
  };
  for (const Row& r : rows) {
    // The cuts start at -1, which no row expects, so a value left unset would be noticed.
    int dx = 0, dy = 0, sx = r.sx, sy = 0, left = -1, top = -1, right = -1, bottom = -1;
    ASSERT_TRUE(clipStretchRect(*dst, *src, dx, dy, r.dw, 1, sx, sy, r.sw, 1, left, top, right, bottom));
    EXPECT_EQ(left, r.left) << r.sx << " " << r.sw << " " << r.dw;
    EXPECT_EQ(right, r.right) << r.sx << " " << r.sw << " " << r.dw;
  }
  auto row = numberedRow(10);
  // The same numbers as the first row, now drawn: 20 - 7 leaves columns 0 to 12, and column 12
  // takes 12 * 15 / 20 = 9.
  dst->drawImageStretchOpacity(row.get(), 0, 0, 20, 1, 0, 0, 15, 1, 255);
  const auto cols = columnsTaken(*dst, 14);
  EXPECT_EQ(cols[12], 9);
  EXPECT_EQ(cols[13], -1);  // not written
  auto left = ImageBRGB::create(8, 1);
  left->drawImageStretchOpacity(row.get(), 0, 0, 8, 1, -2, 0, 4, 1, 255);
  EXPECT_EQ(columnsTaken(*left, 8), (std::vector<int>{-1, -1, -1, -1, 0, 0, 1, 1}));
}

TEST(StretchTest, ExtremePositionsAndSizesStayExact) {
  Random rnd(12);
  auto src = randomImage(rnd, kFormatBRGB, 7, 5);
  // These serve as both positions and sizes, and together with origins at the int limits their
  // sums and products leave the int range. The loops compare no pixels; they exercise the
  // arithmetic.
  const int values[] = {INT_MIN, INT_MIN + 1, -70000, -1, 0, 1, 3, 70000, INT_MAX - 1, INT_MAX};
  for (int origin : {0, INT_MIN, INT_MAX}) {
    auto dst = ImageBRGB::create(9, 4);
    dst->setOrigin(origin, 0);
    src->setOrigin(0, origin);
    for (int a : values) {
      for (int b : values) {
        dst->drawImageStretch(src.get(), a, 0, b, 3, 0, a, 5, b);
        dst->drawImageStretchOpacity(src.get(), b, a, 9, b, a, 0, b, 4, 100);
        dst->drawImageStretchAddOpacity(src.get(), 0, b, a, 4, b, 1, 6, a, 255);
      }
    }
  }
  // A huge destination of a small source still maps every written pixel into the source.
  auto wide = ImageBRGB::create(6, 1);
  // Image column 0 is destination column 1073741823 of 2147483647. Times 3 that is 3221225469, too
  // big for an int, and the quotient is just under 1.5, so source column 1 is taken.
  wide->drawImageStretchOpacity(numberedRow(3).get(), -INT_MAX / 2, 0, INT_MAX, 1, 0, 0, 3, 1, 255);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(columnsTaken(*wide, 6)[x], 1) << x;
}

TEST(StretchTest, BlockAverageTruncates) {
  auto src = ImageBRGB::create(5, 2);
  const int blue[5] = {10, 11, 20, 21, 23};  // rows equal: (10 + 11) / 2 and (20 + 21 + 23) / 3
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) src->setPixel(x, y, static_cast<std::uint32_t>(blue[x]));
  }
  src->setPixel(0, 1, 13);  // the first block sums 10 + 11 + 13 + 11 = 45 over 4
  auto dst = ImageBRGB::create(2, 1);
  // Five columns onto two make blocks of 2 and 3 columns. The second sums 128 over 6 pixels,
  // 21.33, which truncates to 21.
  dst->drawImageStretch(src.get(), 0, 0, 2, 1, 0, 0, 5, 2);
  EXPECT_EQ(dst->getPixelRgb(0, 0), 11u);
  EXPECT_EQ(dst->getPixelRgb(1, 0), 21u);
  // Not smaller in both directions: the nearest pixel instead.
  auto tall = ImageBRGB::create(2, 4);
  // The height grows from 2 to 4, so no averaging. Column 1 takes source column 5 / 2 = 2, and row
  // 3 takes source row 3 * 2 / 4 = 1, where the 13 was set.
  tall->drawImageStretch(src.get(), 0, 0, 2, 4, 0, 0, 5, 2);
  EXPECT_EQ(tall->getPixelRgb(0, 0), 10u);
  EXPECT_EQ(tall->getPixelRgb(1, 0), 20u);
  EXPECT_EQ(tall->getPixelRgb(0, 3), 13u);
}

TEST(StretchTest, EqualSizesHandOverToTheUnstretchedOperations) {
  Random rnd(5521);
  auto indexed = randomImage(rnd, kFormatBI, 3, 2);
  auto argb = randomImage(rnd, kFormatBARGB, 3, 2);
  auto rgb = randomImage(rnd, kFormatBRGB, 3, 2);
  auto argbDst = randomImage(rnd, kFormatBARGB, 4, 3);
  auto rgbDst = randomImage(rnd, kFormatBRGB, 4, 3);
  struct Pair {
    const Image* src;
    const Image* dst;
  } pairs[] = {{indexed.get(), rgbDst.get()}, {argb.get(), argbDst.get()}, {rgb.get(), argbDst.get()},
               {argb.get(), rgbDst.get()}};
  for (const Pair& p : pairs) {
    for (int opacity : {255, 100}) {
      auto expected = copyOf(*p.dst), actual = copyOf(*p.dst);
      // The unstretched call takes the source position before the size, the stretched one after
      // it. Source row 1 with height 2 reaches past the 2-row image, so clipping is compared as
      // well.
      expected->drawImageOpacity(p.src, 1, 0, 0, 1, 3, 2, opacity);
      if (opacity == 255) {
        actual->drawImageStretch(p.src, 1, 0, 3, 2, 0, 1, 3, 2);
      } else {
        actual->drawImageStretchOpacity(p.src, 1, 0, 3, 2, 0, 1, 3, 2, opacity);
      }
      EXPECT_TRUE(testsupport::imagesEqual(*expected, *actual, "equal-sizes"));
      // Fresh copies, because the first drawing has already changed both images.
      expected = copyOf(*p.dst), actual = copyOf(*p.dst);
      expected->drawImageAddOpacity(p.src, 1, 0, 0, 1, 3, 2, opacity);
      actual->drawImageStretchAddOpacity(p.src, 1, 0, 3, 2, 0, 1, 3, 2, opacity);
      EXPECT_TRUE(testsupport::imagesEqual(*expected, *actual, "equal-sizes-add"));
    }
  }
  // With different sizes those pairs draw nothing through the opaque stretch.
  for (const Pair& p : pairs) {
    // None of these pairs is 3-byte onto 3-byte, the one combination the opaque stretch draws at
    // unequal sizes.
    auto actual = copyOf(*p.dst);
    actual->drawImageStretch(p.src, 0, 0, 4, 3, 0, 0, 3, 2);
    EXPECT_TRUE(testsupport::imagesEqual(*p.dst, *actual, "different-sizes"));
  }
}

std::shared_ptr<ImageBARGB> argbPixel(std::uint32_t color) {
  auto img = ImageBARGB::create(1, 1);
  img->setPixel(0, 0, color);
  return img;
}

// Two pixels of one colour, to be shrunk onto one.
std::shared_ptr<ImageBARGB> argbPixels(std::uint32_t color) {
  // A single pixel onto a single pixel would be handed to the unstretched operation. Two equal
  // pixels keep the call a stretch, and the result does not depend on which one is sampled.
  auto img = ImageBARGB::create(2, 1);
  img->setRect(0, 0, 2, 1, color);
  return img;
}

TEST(StretchTest, MmxRulesDifferWhereStated) {
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff}) {
    ScopedKernelMode scoped(mode);
    const bool mmx = testsupport::mmxRulesActive();
    // Colour 200, alpha 128 over colour 100, alpha 128.
    auto d = argbPixel(0x80646464);
    d->drawImageStretchOpacity(argbPixels(0x80C8C8C8).get(), 0, 0, 1, 1, 0, 0, 2, 1, 255);
    // The two rules differ by one step in opposite directions: alpha 192 and colour 166 with MMX,
    // alpha 191 and colour 167 without.
    EXPECT_EQ(d->getPixel(0, 0), mmx ? 0xC0A6A6A6u : 0xBFA7A7A7u) << testsupport::kernelModeName(mode);
    // An opaque 255 over 0: copied by the plain loop, moved toward by the MMX rule.
    auto rgb = ImageBRGB::create(1, 1);
    rgb->drawImageStretchOpacity(argbPixels(0xFFFFFFFF).get(), 0, 0, 1, 1, 0, 0, 2, 1, 255);
    EXPECT_EQ(rgb->getPixelRgb(0, 0), mmx ? 0xFEFEFEu : 0xFFFFFFu) << testsupport::kernelModeName(mode);
    // The additive 3-byte kernel shifts by 8 with and without the MMX rule.
    auto add = ImageBRGB::create(1, 1);
    auto white = ImageBRGB::create(2, 1);
    white->setRect(0, 0, 2, 1, 0xFFFFFF);
    add->drawImageStretchAddOpacity(white.get(), 0, 0, 1, 1, 0, 0, 2, 1, 255);
    // 255 * 255 >> 8 is 254, so white added to black is 0xFE in both modes.
    EXPECT_EQ(add->getPixelRgb(0, 0), 0xFEFEFEu);
    // Grey added onto 4-byte pixels leaves them opaque.
    auto grey = ImageBS::create(2, 1);
    auto clear = ImageBARGB::create(1, 1);
    clear->drawImageStretchAddOpacity(grey.get(), 0, 0, 1, 1, 0, 0, 2, 1, 255);
    // The grey source is still black, so the colour stays 0 and just the alpha rises to 255.
    EXPECT_EQ(clear->getPixel(0, 0), 0xFF000000u);
  }
}

}  // namespace
}  // namespace vell::image
