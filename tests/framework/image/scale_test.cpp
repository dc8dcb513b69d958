// Scaled drawing with bilinear filtering against a naive per-pixel reference of its rules
// (no tables, no row buffers), with the kernels on and off, and the listed cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// The mode changes speed and also which rounding rules hold, because mmxRulesActive() is asked
// again under each one. The expected image is therefore rebuilt for every entry rather than shared
// between them.
constexpr KernelMode kModes[] = {KernelMode::kSimd, KernelMode::kSwitchesOff,
                                 KernelMode::kNoFeatureBits, KernelMode::kNoAvx,
                                 KernelMode::kNoAvx512};

// Destination rectangle first, then source, in the order drawImageScaled takes its arguments.
// Positions exclude the image origins, and fractions are legal throughout.
struct Rects {
  double dx, dy, dw, dh, sx, sy, sw, sh;
};

// The 16.16 source coordinate of destination index x, clamped to the image's pixels.
long long coordinate(int x, double p, double e, double q, double f, int n) {
  // Works from pixel centres: p and e are the destination position and extent, q and f the source
  // ones. Stretching 2 pixels to 4, x = 1 gives 1.5 * 0.5 - 0.5 = 0.25, stored as 16384.
  double v = std::floor(((x + 0.5 - p) * (f / e) + q - 0.5) * 65536.0);
  // The upper bound is the last pixel with a zero fraction, so sampling there needs no right or
  // lower neighbour. Clamping while still a double also keeps the integer conversion in range.
  v = std::clamp(v, 0.0, n * 65536.0 - 65536.0);
  return static_cast<long long>(v);
}

// The shift rounds toward minus infinity, so swapping a and b can change the result. With w =
// 16384, going from 0 to 255 gives 63, while 255 to 0 gives 255 - 64 = 191.
int lerp16(int a, int b, int w) { return a + (((b - a) * w) >> 16); }

Px lerpPx16(const Px& a, const Px& b, int w) {
  return {lerp16(a.b, b.b, w), lerp16(a.g, b.g, w), lerp16(a.r, b.r, w), lerp16(a.a, b.a, w)};
}

// Mixes along the row first and then between the two rows. Each mix drops its fraction, so doing
// the rows first could differ in the last bit.
Px bilinear(const Image& src, long long u, long long v) {
  const int c = static_cast<int>(u >> 16), g = static_cast<int>(u & 0xFFFF);
  const int r = static_cast<int>(v >> 16), f = static_cast<int>(v & 0xFFFF);
  auto across = [&](int row) {
    const Px p0 = readPx(src, c, row);
    // The zero test is needed for correctness: at the clamped last column, c + 1 would lie outside
    // the image.
    return g == 0 ? p0 : lerpPx16(p0, readPx(src, c + 1, row), g);
  };
  const Px top = across(r);
  // The same guard for the last row, where r + 1 does not exist.
  return f == 0 ? top : lerpPx16(top, across(r + 1), f);
}

// Combines the destination pixel d with the sample s at opacity p. Two choices cross here: full
// opacity has formulas of its own, and mmx selects the kernels' rounding. An opacity above 255,
// such as the 999 in the random test, counts as full.
Px pixelRule(int dstFmt, int srcFmt, const Px& d, const Px& s, int p, bool mmx) {
  const bool full = p >= 255;
  if (dstFmt == kFormatBRGB) {
    if (srcFmt == kFormatBARGB) {
      if (full) return mmx ? lerpPx(d, s, s.a) : alphaOverRgb(d, s);
      // The two ways of scaling alpha by opacity differ: alpha 255 at opacity 128 gives 32640,
      // which is 127 after the shift and 128 after the division.
      return lerpPx(d, s, mmx ? (s.a * p) >> 8 : s.a * p / 255);
    }
    // BRGB and grey samples bring no alpha to the blend, so the opacity alone is the weight.
    return full ? withAlpha(s, 0) : lerpPx(d, s, p);
  }
  if (srcFmt == kFormatBARGB) {
    if (full) return mmx ? mmxOver(d, s, s.a, s.a == 0) : plainOver(d, s, s.a);
    // The last mmxOver argument tests the sample's own alpha, not the scaled weight. Alpha 1 at
    // opacity 128 scales to weight 0, yet is not flagged as transparent.
    return mmx ? mmxOver(d, s, (s.a * p) >> 8, s.a == 0) : plainOver(d, s, s.a * p / 255);
  }
  if (full) return withAlpha(s, 255);
  // The kernels' rule applies here to BRGB sources alone; a grey source follows the plain rule in
  // each mode.
  return mmx && srcFmt == kFormatBRGB ? mmxOver(d, s, p, false) : plainOver(d, s, p);
}

// Every destination pixel whose centre lies in the destination rectangle, the clip rectangle
// and the part of the rectangle that maps into the source image takes the bilinear sample of
// its centre.
void reference(Image& dst, const Image& src, Rects q, int opacity, bool mmx) {
  const int df = dst.pixelFormat(), sf = src.pixelFormat();
  // Unsupported formats leave the destination untouched. The random test picks such formats on
  // purpose, to check that the real code ignores them too.
  if (opacity <= 0 || !(df == kFormatBRGB || df == kFormatBARGB)) return;
  if (!(sf == kFormatBRGB || sf == kFormatBARGB || sf == kFormatBS)) return;
  if (q.dw < 1 || q.dh < 1 || q.sw < 1 || q.sh < 1) return;
  // q is a by-value copy, so the caller's rectangle stays as it was. From here on everything is in
  // memory pixels, which is also how the clip rectangle is kept, so that one gets no shift.
  q.dx += dst.originX(), q.dy += dst.originY(), q.sx += src.originX(), q.sy += src.originY();
  const Rect& c = dst.clipRect();
  // The third bound is where the source coordinate reaches 0. For dx = -3, dw = 45, sx = -1, sw =
  // 7 it is -3 + 45 / 7 = 3.43, so column 3, with its centre at 3.5, is the first one drawn.
  const double l = std::max({double(c.x), q.dx, q.dx + (0 - q.sx) * q.dw / q.sw});
  const double r = std::min({q.dx + q.dw, double(c.x + c.width), q.dx + (src.width() - q.sx) * q.dw / q.sw});
  const double t = std::max({double(c.y), q.dy, q.dy + (0 - q.sy) * q.dh / q.sh});
  const double b = std::min({q.dy + q.dh, double(c.y + c.height), q.dy + (src.height() - q.sy) * q.dh / q.sh});
  const bool grey = sf == kFormatBS;
  for (int y = 0; y < dst.height(); ++y) {
    // The range is half open: a centre exactly on the near edge is drawn, one exactly on the far
    // edge is not.
    if (!(y + 0.5 >= t && y + 0.5 < b)) continue;
    const long long v = coordinate(y, q.dy, q.dh, q.sy, q.sh, src.height());
    for (int x = 0; x < dst.width(); ++x) {
      if (!(x + 0.5 >= l && x + 0.5 < r)) continue;
      const long long u = coordinate(x, q.dx, q.dw, q.sx, q.sw, src.width());
      const Px s = bilinear(src, u, v);
      // Grey sources are taken out of the mmx rules here, before pixelRule sees the flag. Each
      // destination pixel is read and written once, so the scan order does not matter.
      writePx(dst, x, y, pixelRule(df, sf, readPx(dst, x, y), s, opacity, mmx && !grey));
    }
  }
}

// Half the positions are arbitrary reals, a quarter whole numbers and a quarter multiples of 1/8.
// The eighths are exact in binary, so they can put an edge precisely on a pixel centre.
double randomPosition(Random& rnd, int lo, int hi) {
  switch (rnd(0, 3)) {
    case 0: return rnd(lo, hi);
    case 1: return rnd(lo * 8, hi * 8) / 8.0;
    default: return rnd.real(lo, hi);
  }
}

// About one extent in twelve falls between -1 and 1.2, around the limit of 1 below which nothing
// is drawn.
double randomExtent(Random& rnd, int hi) {
  switch (rnd(0, 11)) {
    case 0: return rnd.real(-1, 1.2);
    case 1: return rnd(1, hi);
    case 2: return rnd(8, hi * 8) / 8.0;
    default: return rnd.real(1, hi);
  }
}

TEST(ScaleTest, AgreesWithTheNaiveReferenceWithKernelsOnAndOff) {
  Random rnd(31337);
  // The repeated entries make the drawable formats more frequent; kFormatBS is there as a
  // destination that must stay unchanged.
  static const int dstFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBRGB, kFormatBARGB, kFormatBS};
  static const int srcFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBS, kFormatBRGB, kFormatBARGB, kFormatBI};
  static const int opacities[] = {-1, 0, 1, 128, 254, 255, 255, 255, 999};
  for (int iteration = 0; iteration < 2500; ++iteration) {
    const int df = dstFormats[rnd(0, 4)], sf = srcFormats[rnd(0, 5)];
    const int dw = rnd(1, 34), dh = rnd(1, 9), sw = rnd(1, 34), sh = rnd(1, 9);
    // The pixels are drawn once per iteration and copied for each mode, so a difference between
    // modes cannot come from different input.
    const auto base = randomImage(rnd, df, dw, dh);
    base->setOrigin(rnd(-3, 3), rnd(-2, 2));
    const int cx = rnd(0, dw), cy = rnd(0, dh);
    // One iteration in three gets a random clip, which may be empty: cx = dw leaves a width of 0.
    base->setClipRect(rnd(0, 2) ? Rect(0, 0, dw, dh) : Rect(cx, cy, rnd(0, dw - cx), rnd(0, dh - cy)));
    const auto src = randomImage(rnd, sf, sw, sh);
    src->setOrigin(rnd(-3, 3), rnd(-2, 2));
    // Mostly overlapping rectangles, some reaching past every edge (memory positions less the
    // origins, so the origins do not push them away).
    const Rects q{randomPosition(rnd, -2, dw / 2) - base->originX(),
                  randomPosition(rnd, -2, dh / 2) - base->originY(),
                  randomExtent(rnd, dw + 2),
                  randomExtent(rnd, dh + 2),
                  randomPosition(rnd, -2, sw / 2) - src->originX(),
                  randomPosition(rnd, -2, sh / 2) - src->originY(),
                  randomExtent(rnd, sw + 2),
                  randomExtent(rnd, sh + 2)};
    const int opacity = rnd(0, 3) ? rnd(1, 254) : opacities[rnd(0, 8)];
    for (KernelMode mode : kModes) {
      // Has to be in force before the reference runs, because mmxRulesActive() is read for it just
      // below.
      ScopedKernelMode scoped(mode);
      auto expected = copyOf(*base), actual = copyOf(*base);
      reference(*expected, *src, q, opacity, testsupport::mmxRulesActive());
      actual->drawImageScaled(src.get(), q.dx, q.dy, q.dw, q.dh, q.sx, q.sy, q.sw, q.sh, opacity);
      std::ostringstream what;
      // Seventeen significant digits reproduce a double exactly, so a failing rectangle can be
      // copied from the message into a test.
      what.precision(17);
      what << "iteration " << iteration << " kernels " << testsupport::kernelModeName(mode)
           << " dst fmt " << df << " " << dw << "x" << dh << " origin (" << base->originX() << ","
           << base->originY() << ") clip (" << base->clipRect().x << "," << base->clipRect().y
           << "," << base->clipRect().width << "," << base->clipRect().height << ") src fmt " << sf
           << " " << sw << "x" << sh << " origin (" << src->originX() << "," << src->originY()
           << ") dst (" << q.dx << "," << q.dy << "," << q.dw << "," << q.dh << ") src (" << q.sx
           << "," << q.sy << "," << q.sw << "," << q.sh << ") opacity " << opacity;
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "scaled")) << what.str();
    }
  }
}

// Wide rows exercise the four-column steps and their tails; the window stretch is this case.
TEST(ScaleTest, WideRowsAgreeWithTheReference) {
  Random rnd(4242);
  for (int sf : {kFormatBRGB, kFormatBARGB}) {
    for (int df : {kFormatBRGB, kFormatBARGB}) {
      // One stretch, one reduction, and one with fractional edges that starts left of the image.
      for (const Rects q : {Rects{0, 0, 97, 7, 0, 0, 64, 5}, Rects{0, 0, 50, 3, 0, 0, 64, 5},
                            Rects{-3.25, 0.5, 90, 6, 1.5, 0, 61.5, 4.75}}) {
        const auto src = randomImage(rnd, sf, 64, 5);
        const auto base = randomImage(rnd, df, 97, 7);
        // 255 takes the full-opacity formulas and 77 the partial ones.
        for (int opacity : {255, 77}) {
          for (KernelMode mode : kModes) {
            ScopedKernelMode scoped(mode);
            auto expected = copyOf(*base), actual = copyOf(*base);
            reference(*expected, *src, q, opacity, testsupport::mmxRulesActive());
            actual->drawImageScaled(src.get(), q.dx, q.dy, q.dw, q.dh, q.sx, q.sy, q.sw, q.sh, opacity);
            ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "wide"))
                << sf << " onto " << df << " opacity " << opacity << " " << testsupport::kernelModeName(mode);
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------- the listed cases

std::vector<unsigned> blues(const Image& img) {
  std::vector<unsigned> v;
  for (int x = 0; x < img.width(); ++x) v.push_back(img.getPixel(x, 0) & 0xFF);
  return v;
}

TEST(ScaleTest, TwoPixelsToFour) {
  auto src = ImageBRGB::create(2, 1);
  src->setPixel(1, 0, 0xFFFFFF);
  for (KernelMode mode : kModes) {
    ScopedKernelMode scoped(mode);
    auto dst = ImageBRGB::create(4, 1);
    dst->drawImageScaled(src.get(), 0, 0, 4, 1, 0, 0, 2, 1, 255);
    // The centres map to -0.25, 0.25, 0.75 and 1.25. The outer two clamp to the end pixels; the
    // inner ones give 255 * 16384 >> 16 = 63 and 255 * 49152 >> 16 = 191.
    EXPECT_EQ(blues(*dst), (std::vector<unsigned>{0, 63, 191, 255}));
  }
}

TEST(ScaleTest, EqualSizesCopyAndHalfPixelOffsetsMix) {
  Random rnd(77);
  auto src = randomImage(rnd, kFormatBRGB, 9, 3);
  for (KernelMode mode : kModes) {
    ScopedKernelMode scoped(mode);
    auto dst = ImageBRGB::create(9, 3);
    dst->drawImageScaled(src.get(), 0, 0, 9, 3, 0, 0, 9, 3, 255);
    // At equal sizes each centre maps to a whole source pixel with fraction 0, so nothing is mixed
    // and the bytes must match.
    EXPECT_TRUE(testsupport::imagesEqual(*src, *dst, "equal"));
    auto shifted = ImageBRGB::create(10, 3);
    shifted->drawImageScaled(src.get(), 0.5, 0, 9, 3, 0, 0, 9, 3, 255);
    // Column 0 has its centre exactly on the left edge at 0.5, so it is drawn. Its source
    // coordinate of -0.5 clamps to pixel 0, unmixed.
    EXPECT_EQ(shifted->getPixel(0, 1), src->getPixel(0, 1));
    for (int x = 1; x < 9; ++x) {
      const Px a = readPx(*src, x - 1, 1), b = readPx(*src, x, 1);
      // Column x maps to x - 0.5, halfway between source columns x - 1 and x. The left pixel must
      // come first, because the mix rounds down.
      EXPECT_EQ(readPx(*shifted, x, 1), withAlpha(lerpPx16(a, b, 32768), 0)) << x;
    }
    EXPECT_EQ(shifted->getPixel(9, 1), 0xFF000000u);  // its centre lies beyond the rectangle
  }
}

TEST(ScaleTest, TinyExtentsAndZeroOpacityDrawNothing) {
  Random rnd(78);
  auto src = randomImage(rnd, kFormatBRGB, 4, 4);
  auto blank = ImageBRGB::create(4, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each row spoils one thing: an extent under 1, zero opacity, a negative height, a NaN position,
  // an infinite width, and a far position with a vanishing source width whose ratios would
  // overflow.
  struct Row {
    Rects q;
    int opacity;
  } rows[] = {
      {{0, 0, 0.5, 4, 0, 0, 4, 4}, 255}, {{0, 0, 4, 4, 0, 0, 0.5, 4}, 255},
      {{0, 0, 4, 4, 0, 0, 4, 4}, 0},     {{0, 0, 4, 4, 0, 0, 4, -4}, 255},
      {{nan, 0, 4, 4, 0, 0, 4, 4}, 255}, {{0, 0, inf, 4, 0, 0, 4, 4}, 255},
      {{0, 0, 4, 4, -1e300, 0, 1e-300, 4}, 255},
  };
  for (const Row& r : rows) {
    auto dst = ImageBRGB::create(4, 4);
    dst->drawImageScaled(src.get(), r.q.dx, r.q.dy, r.q.dw, r.q.dh, r.q.sx, r.q.sy, r.q.sw, r.q.sh, r.opacity);
    EXPECT_TRUE(testsupport::imagesEqual(*blank, *dst, "nothing"));
  }
}

TEST(ScaleTest, TheFilterReadsPastTheRectangleButNeverPastTheImage) {
  // Left half black, right half white; the left half scaled up shows grey at its right edge.
  auto src = ImageBRGB::create(4, 1);
  src->setRect(2, 0, 2, 1, 0xFFFFFF);
  auto dst = ImageBRGB::create(8, 1);
  dst->drawImageScaled(src.get(), 0, 0, 8, 1, 0, 0, 2, 1, 255);
  // Column 7 maps to 7.5 * 0.25 - 0.5 = 1.375, between black column 1 and white column 2, although
  // the source rectangle ends at 2. The mix gives 255 * 0.375, about 95.
  const unsigned edge = dst->getPixel(7, 0) & 0xFF;
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 255u);

  // A view into a larger block whose surroundings are a colour that must never show.
  for (int bpp : {3, 4}) {
    // A border of two pixels surrounds the view on each side, and the stride spans the border as
    // well as the view.
    const int w = 5, h = 3, pad = 2, stride = (w + 2 * pad) * bpp;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(stride) * (h + 2 * pad), 0xEE);
    std::uint8_t* first = block.data() + pad * stride + pad * bpp;
    std::unique_ptr<Image> view;
    if (bpp == 3) {
      // The vector keeps ownership of the bytes, so it must outlive the view; declaring it first
      // ensures that.
      view = std::make_unique<ImageBRGB>(ImageMemoryHolder{}, first, w, h, 0, 0, stride);
    } else {
      view = std::make_unique<ImageBARGB>(ImageMemoryHolder{}, first, w, h, 0, 0, stride);
    }
    Random rnd(bpp);
    for (int y = 0; y < h; ++y) {
      // View bytes stay at 200 or below and the surroundings are 238. Mixing values up to 200 over
      // black cannot exceed 200, so a larger result must have come from outside the view.
      for (int i = 0; i < w * bpp; ++i) view->pixelAddress(0, y)[i] = static_cast<std::uint8_t>(rnd(0, 200));
    }
    for (KernelMode mode : kModes) {
      ScopedKernelMode scoped(mode);
      // The whole image, a fractional piece ending at its lower right corner, a source rectangle
      // reaching past all four edges, and a reduction.
      for (const Rects q : {Rects{0, 0, 40, 20, 0, 0, 5, 3}, Rects{0, 0, 40, 20, 3.5, 1.5, 1.5, 1.5},
                            Rects{-3, -2, 45, 25, -1, -1, 7, 5}, Rects{0, 0, 2, 1, 0, 0, 5, 3}}) {
        auto dst = ImageBRGB::create(40, 20);
        dst->drawImageScaled(view.get(), q.dx, q.dy, q.dw, q.dh, q.sx, q.sy, q.sw, q.sh, 255);
        for (int y = 0; y < 20; ++y) {
          for (int x = 0; x < 40; ++x) {
            const std::uint8_t* p = dst->pixelAddress(x, y);
            ASSERT_FALSE(p[0] > 200 || p[1] > 200 || p[2] > 200) << "bpp " << bpp << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ScaleTest, MmxRulesDifferWhereStated) {
  // Both sources are uniform, so the bilinear sample is the same everywhere and the results depend
  // on the blending rule alone.
  auto half = ImageBARGB::create(2, 2);
  half->setRect(0, 0, 2, 2, 0x80000000);  // colour 0, alpha 128
  auto argbSrc = ImageBARGB::create(2, 2);
  argbSrc->setRect(0, 0, 2, 2, 0x80C8C8C8);
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff}) {
    ScopedKernelMode scoped(mode);
    const bool mmx = testsupport::mmxRulesActive();
    auto rgb = ImageBRGB::create(3, 3);
    rgb->setRect(0, 0, 3, 3, 0xFFFFFF);
    rgb->drawImageScaled(half.get(), 0, 0, 3, 3, 0, 0, 2, 2, 255);
    // Black at alpha 128 over 255 changes it by -127.5: rounded down that leaves 0x7F, cut toward
    // zero it leaves 0x80.
    EXPECT_EQ(rgb->getPixelRgb(1, 1), mmx ? 0x7F7F7Fu : 0x808080u) << testsupport::kernelModeName(mode);
    auto argb = ImageBARGB::create(3, 3);
    argb->setRect(0, 0, 3, 3, 0x80646464);
    argb->drawImageScaled(argbSrc.get(), 0, 0, 3, 3, 0, 0, 2, 2, 255);
    // The plain result is alpha 128 + 127 * 128 / 255 = 191 (0xBF) and colour (200 * 128 + 100 *
    // 63) / 191 = 167 (0xA7).
    EXPECT_EQ(argb->getPixel(1, 1), mmx ? 0xC0A6A6A6u : 0xBFA7A7A7u) << testsupport::kernelModeName(mode);
  }
}

TEST(ScaleTest, CoordinateTables) {
  const ScaleCoordinateTable same(0, 6, 0, 6, 0, 6, 0, 6);
  // Entries are 16.16 values, so with equal extents entry i is exactly i with no fraction.
  for (int i = 0; i < same.size(); ++i) EXPECT_EQ(same[i], static_cast<std::int64_t>(i) << 16);
  // Magnified: clamped to the first and the last pixel at both ends.
  const ScaleCoordinateTable up(0, 4, 0, 2, 0, 4, 0, 2);
  ASSERT_EQ(up.size(), 4);
  EXPECT_EQ(up[0], 0);
  EXPECT_EQ(up[1], 16384);
  EXPECT_EQ(up[2], 49152);
  EXPECT_EQ(up[3], 65536);
  // An extent below 1 gives an empty table, and so does the empty index range 3 to 3 in the next
  // check.
  EXPECT_TRUE(ScaleCoordinateTable(0, 0.5, 0, 4, 0, 4, 0, 4).empty());
  EXPECT_TRUE(ScaleCoordinateTable(0, 4, 0, 4, 3, 3, 0, 4).empty());
  // Sources wider than 16 bits of whole pixels keep exact entries.
  const ScaleCoordinateTable wide(0, 2, 0, 100000, 0, 2, 0, 100000);
  // Entry 1 is 1.5 * 50000 - 0.5 = 74999.5. Times 65536 that is about 4.9 billion, more than 32
  // bits can hold.
  EXPECT_EQ(ScaleCoordinateTable::index(wide[1]), 74999);
  EXPECT_EQ(ScaleCoordinateTable::fraction(wide[1]), 32768u);
}

}  // namespace
}  // namespace vell::image
