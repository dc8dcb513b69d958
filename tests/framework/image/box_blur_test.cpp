// Box blur against direct box sums written from the rules, over random radii, scales,
// rectangles, origins, clip rectangles and formats, plus the cases where the rules turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "framework/image/image.h"
#include "tests/framework/image/filter_test_support.h"
#include "tests/support/image_dump.h"

namespace vell::image {
namespace {

using namespace filtertest;
using i64 = std::int64_t;

// The field order matters: the zeroing test fills this struct with positional braces, so a field
// moved or inserted here would silently shift its numbers. The rectangles and the sample point are
// in coordinates relative to each image's origin, and the origin is added later.
struct BlurArgs {
  int dx, dy, dw, dh, sx, sy, sw, sh, ux, uy, rx, ry, scale;
};

std::string describe(const Image& d, const Image& s, const BlurArgs& a) {
  std::ostringstream o;
  o << "dst fmt " << d.pixelFormat() << " " << d.width() << "x" << d.height() << " origin ("
    << d.originX() << "," << d.originY() << ") clip (" << d.clipRect().x << "," << d.clipRect().y
    << "," << d.clipRect().width << "," << d.clipRect().height << ") src fmt " << s.pixelFormat()
    << " " << s.width() << "x" << s.height() << " origin (" << s.originX() << "," << s.originY()
    << ") dest (" << a.dx << "," << a.dy << "," << a.dw << "," << a.dh << ") source (" << a.sx
    << "," << a.sy << "," << a.sw << "," << a.sh << ") sample (" << a.ux << "," << a.uy
    << ") radii " << a.rx << "," << a.ry << " scale " << a.scale;
  return o.str();
}

// The rules, one destination pixel at a time, with the box summed directly in 64 bits.
void referenceBlur(Image& d, const Image& s, const BlurArgs& a) {
  // At least 1 from here on, so the divisions by scale below cannot meet zero.
  const i64 scale = std::max(a.scale, 1);
  // Widened to 64 bits before the origin is added, so that large coordinates cannot overflow on
  // the way to memory coordinates.
  i64 x = i64(a.dx) + d.originX(), y = i64(a.dy) + d.originY(), w = a.dw, h = a.dh;
  i64 ux = i64(a.ux) + s.originX(), uy = i64(a.uy) + s.originY();
  const Rect& c = d.clipRect();
  // Cutting the left edge moves the sample point by the same amount, so the remaining pixels keep
  // their source positions: with x = -2, c.x = 0 and ux = 5, two columns go and ux becomes 7. x
  // must change last, because the two steps before it need its old value.
  if (x < c.x) ux += c.x - x, w -= c.x - x, x = c.x;
  if (x + w > c.right()) w = c.right() - x;
  if (y < c.y) uy += c.y - y, h -= c.y - y, y = c.y;
  if (y + h > c.bottom()) h = c.bottom() - y;
  // An empty destination ends here, before the source is looked at, so it can never reach the
  // zeroing step for empty sources.
  if (w <= 0 || h <= 0) return;
  i64 sx = i64(a.sx) + s.originX(), sy = i64(a.sy) + s.originY(), sw = a.sw, sh = a.sh;
  // Trimming the source rectangle leaves ux alone, because the sample point is absolute and is
  // made relative to the trimmed sx later. With sx = -3 and sw = 8, the rectangle becomes 0 and 5.
  if (sx < 0) sw += sx, sx = 0;
  sw = std::max<i64>(0, std::min<i64>(sw, s.width() - sx));
  if (sy < 0) sh += sy, sy = 0;
  sh = std::max<i64>(0, std::min<i64>(sh, s.height() - sy));
  const int df = d.pixelFormat(), sf = s.pixelFormat();
  // An empty source zeroes the destination before the formats are compared, so even a pair that
  // otherwise draws nothing is cleared, as long as the destination is one of these three formats.
  if (sw == 0 || sh == 0) {
    if (df == kFormatBRGB || df == kFormatBARGB || df == kFormatBS) {
      for (i64 j = 0; j < h; ++j) for (i64 i = 0; i < w; ++i) writePx(d, int(x + i), int(y + j), Px{});
    }
    return;
  }
  // A 3-byte source counts as opaque when the destination stores alpha, so its edges fade out in
  // alpha and not toward black.
  const bool weighted = df == kFormatBARGB && (sf == kFormatBRGB || sf == kFormatBARGB);
  const bool weightedRgb = df == kFormatBRGB && sf == kFormatBARGB;
  const bool channels = (df == kFormatBRGB && sf == kFormatBRGB) || (df == kFormatBS && sf == kFormatBS);
  if (!weighted && !weightedRgb && !channels) return;
  // The area is that of the full box, not of the part inside the source, so the same path holds
  // for edge and middle pixels. The signs are tested first because two negative factors would give
  // a positive product: radii -2 and -2 make 9.
  const bool reciprocal = a.rx >= 0 && a.ry >= 0 && i64(2 * a.rx + 1) * (2 * a.ry + 1) < 256 && scale < 256;
  for (i64 j = 0; j < h; ++j) {
    for (i64 i = 0; i < w; ++i) {
      // The position relative to the trimmed source rectangle; it may be negative or past the end,
      // and the window bounds below take care of that.
      const i64 u = ux - sx + i, v = uy - sy + j;
      i64 sum[4] = {0, 0, 0, 0};  // weighted: A, B*A, G*A, R*A; channels: B, G, R
      // Pixels outside the source rectangle add nothing, yet the scale stays the same, so results
      // fall off toward the edges. With a negative radius the lower bound lies above the upper
      // one, the loop does not run and the sums stay zero.
      for (i64 vv = std::max<i64>(0, v - a.ry); vv <= std::min<i64>(sh - 1, v + a.ry); ++vv) {
        for (i64 uu = std::max<i64>(0, u - a.rx); uu <= std::min<i64>(sw - 1, u + a.rx); ++uu) {
          const Px p = readPx(s, int(sx + uu), int(sy + vv));
          if (weighted || weightedRgb) {
            const i64 al = sf == kFormatBARGB ? p.a : 255;
            sum[0] += al, sum[1] += p.b * al, sum[2] += p.g * al, sum[3] += p.r * al;
          } else {
            sum[0] += p.b, sum[1] += p.g, sum[2] += p.r;
          }
        }
      }
      Px out;
      if (weighted || weightedRgb) {
        // Alpha is divided by the scale but colour by the alpha sum, so a fading edge keeps its
        // colour. One pixel of alpha 128 and blue 200 at scale 2 gives alpha 64 and blue 25600 /
        // 128 = 200.
        const i64 al = std::min<i64>(255, sum[0] / scale);
        // A positive alpha means sum[0] is at least the scale, hence at least 1, so these
        // divisions are defined. With alpha 0 the pixel stays Px{} and its colour is dropped.
        if (al > 0) out = {int(std::min<i64>(255, sum[1] / sum[0])), int(std::min<i64>(255, sum[2] / sum[0])),
                           int(std::min<i64>(255, sum[3] / sum[0])), int(al)};
      } else {
        auto ch = [&](i64 v) {
          // The reciprocal 65536 / scale is itself rounded down, so exact multiples can come out
          // one too low: 9 at scale 3 gives (9 * 21845) >> 16 = 2, where the division gives 3.
          return int(reciprocal ? std::min<i64>(255, (v * (65536 / scale)) >> 16) : std::min<i64>(255, v / scale));
        };
        out = {ch(sum[0]), ch(sum[1]), ch(sum[2]), 0};
        if (df == kFormatBS) out = {ch(sum[0]), 0, 0, 0};
      }
      writePx(d, int(x + i), int(y + j), out);
    }
  }
}

// Both images must hold the same pixels, origin and clip rectangle on entry, since the comparison
// afterwards also covers the pixels that neither side may touch.
void blurBoth(Image& actual, Image& expected, const Image& s, const BlurArgs& a) {
  actual.boxBlur(&s, a.dx, a.dy, a.dw, a.dh, a.sx, a.sy, a.sw, a.sh, a.ux, a.uy, a.rx, a.ry, a.scale);
  referenceBlur(expected, s, a);
}

TEST(BoxBlurTest, EqualsDirectBoxSumsOverRandomCases) {
  Random rnd(52119);
  static const int formats[] = {kFormatBRGB, kFormatBARGB, kFormatBS, kFormatBI};
  for (int iteration = 0; iteration < 1500; ++iteration) {
    // Index 3 is the indexed format, which the blur does not handle; it is drawn on its own so
    // that it turns up now and then without crowding out the handled pairs.
    const int df = formats[rnd(0, 9) == 0 ? 3 : rnd(0, 2)];
    const int sf = formats[rnd(0, 9) == 0 ? 3 : rnd(0, 2)];
    const int sw = rnd(1, 24), sh = rnd(1, 16);
    const int dw = rnd(1, 40), dh = rnd(1, 24);
    auto src = randomImage(rnd, sf, sw, sh);
    auto dst = randomImage(rnd, df, dw, dh);
    // Sparse alpha, so that zero alpha sums and the fringe occur inside the picture too.
    if (sf == kFormatBARGB && rnd(0, 1)) {
      for (int y = 0; y < sh; ++y) for (int x = 0; x < sw; ++x) if (rnd(0, 2)) src->pixelAddress(x, y)[3] = 0;
    }
    src->setOrigin(rnd(-3, 3), rnd(-3, 3));
    dst->setOrigin(rnd(-3, 3), rnd(-3, 3));
    dst->setClipRect(randomClip(rnd, dw, dh));
    BlurArgs a{};
    // Mixes negative radii, radii of 10 to 40, which can exceed the whole source of at most 24 x
    // 16, and small ordinary ones.
    a.rx = rnd(0, 5) == 0 ? rnd(-2, -1) : (rnd(0, 6) == 0 ? rnd(10, 40) : rnd(0, 6));
    a.ry = rnd(0, 5) == 0 ? rnd(-2, -1) : (rnd(0, 6) == 0 ? rnd(10, 40) : rnd(0, 6));
    static const int scales[] = {-4, 0, 1, 2, 3, 9, 100, 255, 256, 1000};
    // Otherwise the scale lies between half and one and a half times the box area, so that sums
    // both saturate and stay below 255. Radii 1 and 2 at 150 percent give 15 * 150 / 100 = 22; an
    // area of 1 at 50 percent would give 0, hence the lower limit.
    a.scale = rnd(0, 1) ? scales[rnd(0, 9)] : std::max(1, (2 * std::max(a.rx, 0) + 1) * (2 * std::max(a.ry, 0) + 1) * rnd(50, 150) / 100);
    // The origin is subtracted here because the blur adds it back, which keeps the rectangle near
    // the picture in memory whatever the origin is.
    a.sx = rnd(-6, sw) - src->originX(), a.sy = rnd(-6, sh) - src->originY();
    a.sw = rnd(-2, sw + 6), a.sh = rnd(-2, sh + 6);
    a.dx = rnd(-8, dw) - dst->originX(), a.dy = rnd(-8, dh) - dst->originY();
    a.dw = rnd(-2, dw + 8), a.dh = rnd(-2, dh + 8);
    // Up to 12 pixels off the source corner, so that small windows can also miss the source
    // completely.
    a.ux = a.sx + rnd(-12, 12), a.uy = a.sy + rnd(-12, 12);
    // Copied before the blur runs: the reference draws into this copy and takes the origin and
    // clip rectangle from it.
    auto expected = copyOf(*dst);
    blurBoth(*dst, *expected, *src, a);
    ASSERT_TRUE(testsupport::imagesEqual(*expected, *dst, "blur")) << describe(*dst, *src, a);
  }
}

// With a single pixel in the box, colour * alpha / alpha returns the colour exactly, so only
// pixels with alpha 0 can change: they lose their colour as well.
TEST(BoxBlurTest, RadiiZeroAndScaleOneGiveTheSourceBackWithTransparentPixelsZeroed) {
  Random rnd(7);
  auto src = randomImage(rnd, kFormatBARGB, 9, 5);
  auto dst = ImageBARGB::create(9, 5);
  dst->boxBlur(src.get(), 0, 0, 9, 5, 0, 0, 9, 5, 0, 0, 0, 0, 1);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 9; ++x) {
      const std::uint32_t s = src->getPixel(x, y);
      EXPECT_EQ(dst->getPixel(x, y), (s >> 24) == 0 ? 0u : s) << x << "," << y;
    }
  }
}

TEST(BoxBlurTest, FringeAlphaOfAnOpaqueSourceWithScaleEqualToTheBoxArea) {
  // A 6 x 4 opaque source grown by radii (2, 1) on every side, as the blur filter does.
  const int rx = 2, ry = 1, w = 6, h = 4, area = (2 * rx + 1) * (2 * ry + 1);
  auto src = ImageBRGB::create(w, h);
  src->setRect(0, 0, w, h, 0x00406080);
  auto dst = ImageBARGB::create(w + 2 * rx + 2, h + 2 * ry + 2);  // one more ring beyond the fringe
  // Filled with opaque white so that a zero in the outer ring proves the blur wrote it.
  dst->setRect(0, 0, dst->width(), dst->height(), 0xFFFFFFFF);
  // The sample point (-rx - 1, -ry - 1) puts source pixel (0, 0) at destination (rx + 1, ry + 1).
  dst->boxBlur(src.get(), 0, 0, dst->width(), dst->height(), 0, 0, w, h, -rx - 1, -ry - 1, rx, ry, area);
  for (int y = 0; y < dst->height(); ++y) {
    for (int x = 0; x < dst->width(); ++x) {
      const int u = x - rx - 1, v = y - ry - 1;  // source position of the pixel's centre
      // Counts the box columns that fall inside the source. At u = -2 the window -4..0 keeps one
      // column; at u = -3 the formula gives 0.
      const int inX = std::max(0, std::min(w - 1, u + rx) - std::max(0, u - rx) + 1);
      const int inY = std::max(0, std::min(h - 1, v + ry) - std::max(0, v - ry) + 1);
      // In the fringe corner at (1, 1) one source pixel lies in the box of 15, so alpha is 255 /
      // 15 = 17, while the colour stays 0x406080.
      const std::uint32_t alpha = 255u * inX * inY / area;
      const std::uint32_t want = alpha == 0 ? 0u : (alpha << 24 | 0x406080u);
      EXPECT_EQ(dst->getPixel(x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(dst->getPixel(rx + 1 + 2, ry + 1 + 1) >> 24, 255u);  // the whole box inside
  EXPECT_EQ(dst->getPixel(0, 0), 0u);                             // beyond the radius
}

TEST(BoxBlurTest, ReciprocalPathRoundsBelowTheDivision) {
  // One pixel of value 3 in a black single-channel picture, scale 3.
  auto src = ImageBS::create(20, 20);
  src->pixelAddress(10, 10)[0] = 3;
  struct Case {
    int radius, scale, want;
  };
  const Case cases[] = {
      {0, 3, 0},    // area 1: (3 * 21845) >> 16 = 0
      {7, 3, 0},    // area 225
      {8, 3, 1},    // area 289: division, 3 / 3
      {0, 256, 0},  // division by 256
      {0, 2, 1},    // reciprocal 32768: exact
  };
  // The pixels around the sampled one are black, so a larger radius changes no sum. It only moves
  // the area past 255 and so selects the division.
  for (const Case& c : cases) {
    auto dst = ImageBS::create(1, 1);
    dst->boxBlur(src.get(), 0, 0, 1, 1, 0, 0, 20, 20, 10, 10, c.radius, c.radius, c.scale);
    EXPECT_EQ(dst->pixelAddress(0, 0)[0], c.want) << "radius " << c.radius << " scale " << c.scale;
  }
  // The same for 3-byte pictures.
  auto rgb = ImageBRGB::create(1, 1);
  rgb->setRect(0, 0, 1, 1, 0x030303);
  auto out = ImageBRGB::create(1, 1);
  out->boxBlur(rgb.get(), 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 3);
  EXPECT_EQ(out->getPixelRgb(0, 0), 0u);
  // Only one source pixel exists, but the full box area of 17 * 17 = 289 decides the path, so 3 /
  // 3 gives 1.
  out->boxBlur(rgb.get(), 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 8, 8, 3);
  EXPECT_EQ(out->getPixelRgb(0, 0), 0x010101u);
}

// Alpha 2 / 3 rounds to 0, and that zeroes the whole pixel although the colour sums are not zero.
TEST(BoxBlurTest, AlphaSumBelowTheScaleGivesZeroEvenWithColour) {
  auto src = ImageBARGB::create(1, 1);
  src->setPixel(0, 0, 0x02FFFFFF);
  auto dst = ImageBARGB::create(1, 1);
  dst->boxBlur(src.get(), 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 3);
  EXPECT_EQ(dst->getPixel(0, 0), 0u);
  auto rgb = ImageBRGB::create(1, 1);
  // A colour other than black, so that the zero expected below must have been written by the blur.
  // A 3-byte destination follows the same rule although it stores no alpha.
  rgb->setRect(0, 0, 1, 1, 0x123456);
  rgb->boxBlur(src.get(), 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 3);
  EXPECT_EQ(rgb->getPixelRgb(0, 0), 0u);
}

TEST(BoxBlurTest, NegativeRadiusOrASourceOutsideZeroesTheRectangle) {
  Random rnd(3);
  auto src = randomImage(rnd, kFormatBARGB, 8, 8);
  // The first two rows have one negative radius each, which is enough to empty the box. The last
  // two have a source rectangle that is empty after trimming: it starts at column 9 of 8, or ends
  // above row 0.
  for (const BlurArgs a : {BlurArgs{1, 1, 5, 5, 0, 0, 8, 8, 0, 0, -1, 2, 1},
                           BlurArgs{1, 1, 5, 5, 0, 0, 8, 8, 0, 0, 2, -1, 1},
                           BlurArgs{1, 1, 5, 5, 9, 0, 8, 8, 9, 0, 1, 1, 1},
                           BlurArgs{1, 1, 5, 5, 0, -10, 8, 8, 0, -10, 1, 1, 1}}) {
    for (int fmt : {kFormatBARGB, kFormatBRGB}) {
      auto dst = randomImage(rnd, fmt, 8, 8);
      auto expected = copyOf(*dst);
      // The random pixels around the 5 x 5 rectangle stay in the expected picture, so a write
      // outside it fails too.
      expected->setRect(1, 1, 5, 5, 0);
      dst->boxBlur(src.get(), a.dx, a.dy, a.dw, a.dh, a.sx, a.sy, a.sw, a.sh, a.ux, a.uy, a.rx, a.ry, a.scale);
      EXPECT_TRUE(testsupport::imagesEqual(*expected, *dst, "zeroed")) << a.rx << " " << a.ry << " " << a.sx;
    }
  }
}

TEST(BoxBlurTest, ScaleOfZeroOrLessBehavesAsOne) {
  Random rnd(11);
  auto src = randomImage(rnd, kFormatBRGB, 6, 6);
  auto one = ImageBRGB::create(6, 6);
  one->boxBlur(src.get(), 0, 0, 6, 6, 0, 0, 6, 6, 0, 0, 1, 1, 1);
  for (int scale : {0, -1, -1000}) {
    auto dst = ImageBRGB::create(6, 6);
    dst->boxBlur(src.get(), 0, 0, 6, 6, 0, 0, 6, 6, 0, 0, 1, 1, scale);
    EXPECT_TRUE(testsupport::imagesEqual(*one, *dst, "scale")) << scale;
  }
}

TEST(BoxBlurTest, UnhandledPairsDrawNothing) {
  Random rnd(5);
  auto grey = randomImage(rnd, kFormatBS, 5, 5);
  auto rgb = randomImage(rnd, kFormatBRGB, 5, 5);
  auto argb = randomImage(rnd, kFormatBARGB, 5, 5);
  // The source rectangles are not empty here, so the rule that zeroes the destination for an empty
  // source does not apply and the pictures must keep their pixels.
  const std::pair<std::shared_ptr<Image>, std::shared_ptr<Image>> pairs[] = {
      {argb, grey}, {rgb, grey}, {grey, rgb}, {grey, argb}, {randomImage(rnd, kFormatBI, 5, 5), rgb}};
  for (const auto& [d, s] : pairs) {
    auto before = copyOf(*d);
    d->boxBlur(s.get(), 0, 0, 5, 5, 0, 0, 5, 5, 0, 0, 1, 1, 9);
    EXPECT_TRUE(testsupport::imagesEqual(*before, *d, "unchanged")) << d->pixelFormat() << " " << s->pixelFormat();
  }
  argb->boxBlur(nullptr, 0, 0, 5, 5, 0, 0, 5, 5, 0, 0, 1, 1, 9);
}

TEST(BoxBlurTest, RadiiBeyondThe32BitSumsStayExact) {
  // 300 x 300 opaque white pixels: radius 150 gives alpha-weighted sums of 90000 * 65025,
  // past 2^32.
  auto src = ImageBARGB::create(300, 300);
  src->setRect(0, 0, 300, 300, 0xFFFFFFFF);
  auto dst = ImageBARGB::create(3, 3);
  auto expected = copyOf(*dst);
  // Destination pixel (1, 1) samples (150, 150), whose window 0..300 holds all 300 columns and
  // rows. Pixel (2, 2) already loses the first column and row.
  const BlurArgs a{0, 0, 3, 3, 0, 0, 300, 300, 149, 149, 150, 150, 301 * 301};
  blurBoth(*dst, *expected, *src, a);
  EXPECT_TRUE(testsupport::imagesEqual(*expected, *dst, "wide"));
  EXPECT_EQ(dst->getPixel(1, 1), 0xFDFFFFFFu);  // 90000 * 255 / 90601 = 253, colour exact
  // The largest radii: every window covers the whole source.
  auto bigRadius = ImageBS::create(2, 1);
  auto greySrc = ImageBS::create(3, 1);
  greySrc->setRect(0, 0, 3, 1, 0xFFFFFF);
  // Adding this radius to a position of 1 passes the 32-bit range, so the window bounds must not
  // be formed in plain int. The sum is 3 * 255, and scale 3 brings it back to 255.
  bigRadius->boxBlur(greySrc.get(), 0, 0, 2, 1, 0, 0, 3, 1, 0, 0, 2147483647, 2147483647, 3);
  EXPECT_EQ(bigRadius->pixelAddress(0, 0)[0], 255);
  EXPECT_EQ(bigRadius->pixelAddress(1, 0)[0], 255);
}

TEST(BoxBlurTest, GlyphOutlineDilatesAMask) {
  // A scale below the box area saturates: a one-pixel mask grows into a solid 3 x 3 block.
  auto glyph = ImageBS::create(1, 1);
  glyph->pixelAddress(0, 0)[0] = 255;
  auto outline = ImageBS::create(5, 5);
  // The sample point (-2, -2) centres the mask pixel on destination (2, 2). At scale 1 one covered
  // pixel already gives 255, so each box that touches the mask is solid.
  outline->boxBlur(glyph.get(), 0, 0, 5, 5, 0, 0, 1, 1, -2, -2, 1, 1, 1);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 3;
      EXPECT_EQ(outline->pixelAddress(x, y)[0], inside ? 255 : 0) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace vell::image
