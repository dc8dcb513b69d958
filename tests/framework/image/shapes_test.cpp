/*
 * Checks line, circle, rounded rectangle, fill, single-pixel and mask drawing against slow models
 * or values worked out by hand. The random tests draw a base image and arguments from one shared
 * generator, copy the base into an expected and an actual image, apply a per-pixel rule to one and
 * the image method to the other, and compare them. Line and circle tests instead collect the lit
 * pixels of a black image, or read its bytes directly. Where kernels matter, the kernel mode is
 * set before either side is computed, since some rules depend on it.
 */
#include "framework/image/shapes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

#include "framework/image/image.h"
#include "framework/image/pixel_rows.h"
#include "tests/support/image_dump.h"
#include "tests/support/image_kernels.h"

namespace vell::image {
namespace {

using testsupport::KernelMode;
using testsupport::ScopedKernelMode;

// Shared by the tests below and advanced by each draw, so what a test receives depends on which
// tests ran before it. An iteration number from a full run need not show the same case when its
// test runs alone.
std::mt19937 gen(99173);
// Both ends are included, so upper bounds that index an array are its size less one. lo must not
// exceed hi, which is why callers pick a corner first and then a size up to what remains.
int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
int randomByte() {
  // One byte in three comes from the values where blending rules switch or round differently; 255
  // is listed twice to make full coverage more common.
  static const int special[] = {0, 1, 127, 128, 254, 255, 255};
  return rnd(0, 2) == 0 ? special[rnd(0, 6)] : rnd(0, 255);
}
std::uint32_t randomColor() {
  // Just the alpha uses the edge-heavy distribution, because the rules branch on alpha and not on
  // the colour bytes.
  return static_cast<std::uint32_t>(randomByte()) << 24 | static_cast<std::uint32_t>(rnd(0, 0xFFFFFF));
}

// Rounds down for negative values too: -32640 / 256 = -127.5 becomes -128, where integer division
// would give -127. The division is exact in a double.
int floorShift(int v) { return static_cast<int>(std::floor(v / 256.0)); }
// A weight of 255 does not quite reach s: from 0 to 255 it gives 65025 / 256, rounded down to 254.
// Rules that need the exact colour at full alpha handle that case before calling this.
int lerp(int d, int s, int w) { return d + floorShift((s - d) * w); }

std::shared_ptr<Image> randomImage(int format, int w, int h) {
  std::shared_ptr<Image> img;
  switch (format) {
    case kFormatBRGB: img = ImageBRGB::create(w, h, 4, rnd(0, 1) == 1); break;
    case kFormatBARGB: img = ImageBARGB::create(w, h); break;
    case kFormatBS: img = ImageBS::create(w, h); break;
    default: img = ImageBI::create(w, h); break;
  }
  for (int y = 0; y < h; ++y) {
    // Addresses each row on its own, so padding between rows is neither assumed absent nor
    // written. On BARGB the alpha bytes are random too, with 0 and 255 well represented.
    for (int i = 0; i < w * img->bytesPerPixel(); ++i) img->pixelAddress(0, y)[i] = static_cast<std::uint8_t>(randomByte());
  }
  return img;
}

// A copy must keep origin and clip rectangle as well as pixels, or the same call would land
// elsewhere than on the base. The branch for a null clone therefore sets both by hand, after
// copying one byte per pixel.
std::shared_ptr<Image> copyOf(const Image& img) {
  std::shared_ptr<Image> c = img.clone();
  if (!c) {  // indexed: by hand
    c = ImageBI::create(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) std::memcpy(c->pixelAddress(0, y), img.pixelAddress(0, y), img.width());
    c->setOrigin(img.originX(), img.originY());
    c->setClipRect(img.clipRect());
  }
  return c;
}

// ---------------------------------------------------------------- lines

// The pixels of the line from its formula: index i on the major axis, offset m(i) rounded to
// nearest with the tie toward the end point of smaller major coordinate.
std::set<std::pair<long long, long long>> linePixels(long long x0, long long y0, long long x1, long long y1) {
  std::set<std::pair<long long, long long>> out;
  const long long dx = x1 - x0, dy = y1 - y0;
  // A perfect diagonal counts as x-major. The major span A is thus at least the minor span B, and
  // the minor coordinate moves by at most one per step.
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const long long A = std::llabs(xMajor ? dx : dy), B = std::llabs(xMajor ? dy : dx);
  // A line whose ends coincide has no pixels at all, not one.
  if (A == 0) return out;
  const bool positive = (xMajor ? dx : dy) > 0;
  const long long su = positive ? 1 : -1, sv = (xMajor ? dy : dx) >= 0 ? 1 : -1;
  for (long long i = 0; i <= A; ++i) {
    // The two roundings make a line and its reverse agree on ties. For (0,0)-(2,1) at i = 1,
    // forward gives (2 + 1) / 4 = 0, so row 0; from (2,1) backward it gives (2 + 2) / 4 = 1 step
    // up from row 1, again row 0.
    const long long m = positive ? (2 * i * B + A - 1) / (2 * A) : (2 * i * B + A) / (2 * A);
    const long long major = (xMajor ? x0 : y0) + su * i, minor = (xMajor ? y0 : x0) + sv * m;
    // Pairs are stored as (x, y) whichever axis is major, so the sets compare directly with
    // litPixels.
    out.insert(xMajor ? std::make_pair(major, minor) : std::make_pair(minor, major));
  }
  return out;
}

// Looks at the first byte of a pixel alone, so it suits a black background and colours whose blue
// byte stays above zero after blending. Coordinates are memory positions, without the origin.
std::set<std::pair<long long, long long>> litPixels(const Image& img) {
  std::set<std::pair<long long, long long>> out;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixelAddress(x, y)[0] != 0) out.insert({x, y});
    }
  }
  return out;
}

TEST(LineTest, EndPointsAndDirection) {
  auto img = ImageBRGB::create(6, 6);
  // Equal end points draw nothing, which is why the set must still be empty here.
  img->drawLine(5, 5, 5, 5, 0xFFFFFFFF);
  EXPECT_TRUE(litPixels(*img).empty());
  img->drawLine(0, 0, 1, 0, 0xFFFFFFFF);
  EXPECT_EQ(litPixels(*img), (std::set<std::pair<long long, long long>>{{0, 0}, {1, 0}}));
  // The middle pixel is an exact tie between rows 0 and 1, and both directions must settle it
  // toward the end with the smaller x.
  const std::set<std::pair<long long, long long>> want{{0, 0}, {1, 0}, {2, 1}};
  for (bool reversed : {false, true}) {
    auto i2 = ImageBRGB::create(6, 6);
    if (reversed) i2->drawLine(2, 1, 0, 0, 0xFFFFFFFF);
    else i2->drawLine(0, 0, 2, 1, 0xFFFFFFFF);
    EXPECT_EQ(litPixels(*i2), want) << reversed;
  }
  img->drawLine(0, 3, 5, 3, 0x00FFFFFF);  // alpha 0 draws nothing
  EXPECT_EQ(img->getPixel(2, 3), 0xFF000000u);
}

TEST(LineTest, ClippedLinesAreTheUnclippedLineInsideTheClip) {
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const int w = rnd(1, 40), h = rnd(1, 30);
    auto img = ImageBRGB::create(w, h);
    const int ox = rnd(-5, 5), oy = rnd(-5, 5);
    img->setOrigin(ox, oy);
    const int cx = rnd(0, w - 1), cy = rnd(0, h - 1);
    // The clip may have zero width or height; the wanted set is then empty and nothing may be
    // drawn.
    img->setClipRect(Rect(cx, cy, rnd(0, w - cx), rnd(0, h - cy)));
    const int x0 = rnd(-60, 100), y0 = rnd(-60, 90), x1 = rnd(-60, 100), y1 = rnd(-60, 90);
    std::set<std::pair<long long, long long>> want;
    // The model walks the whole line and then filters it. An implementation that rounded the
    // clipped end points and restarted from them could shift pixels and fail here. The origin is
    // added because the clip and the lit pixels are in memory coordinates.
    for (const auto& p : linePixels(x0 + ox, y0 + oy, x1 + ox, y1 + oy)) {
      if (img->clipRect().contains(static_cast<int>(p.first), static_cast<int>(p.second))) want.insert(p);
    }
    img->drawLine(x0, y0, x1, y1, 0xFFFFFFFF);
    ASSERT_EQ(litPixels(*img), want) << "iteration " << iteration << " line (" << x0 << "," << y0 << ")-("
                                     << x1 << "," << y1 << ")";
    auto back = ImageBRGB::create(w, h);
    back->setOrigin(ox, oy);
    back->setClipRect(img->clipRect());
    // Swapping the ends must light the same pixels, clipped or not.
    back->drawLine(x1, y1, x0, y0, 0xFFFFFFFF);
    ASSERT_EQ(litPixels(*back), want) << "reversed, iteration " << iteration;
  }
}

TEST(LineTest, ExtremeEndPointsStayExact) {
  auto img = ImageBRGB::create(16, 16);
  // The span is 4294967295, more than an int holds. Both coordinates start at the same value and
  // advance together, so inside the image the line is the plain diagonal.
  img->drawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0xFFFFFFFF);
  std::set<std::pair<long long, long long>> diagonal;
  for (int i = 0; i < 16; ++i) diagonal.insert({i, i});
  EXPECT_EQ(litPixels(*img), diagonal);

  auto flat = ImageBRGB::create(16, 16);
  flat->drawLine(INT_MIN, 0, INT_MAX, 7, 0xFFFFFFFF);
  // Wide integers keep the model exact at a span of 2^32 - 1, with room to spare for the doubled
  // products.
  const __int128 A = static_cast<__int128>(INT_MAX) - INT_MIN, B = 7;
  std::set<std::pair<long long, long long>> want;
  for (long long x = 0; x < 16; ++x) {
    const __int128 i = x - static_cast<__int128>(INT_MIN);
    // At x = 0 the ideal offset is 7 * 2^31 / (2^32 - 1), a hair above 3.5, so the row is 4.
    // Arithmetic that lost the tiny excess would see a tie and give 3.
    const long long m = static_cast<long long>((2 * i * B + A - 1) / (2 * A));
    if (m < 16) want.insert({x, m});
  }
  EXPECT_EQ(litPixels(*flat), want);
}

TEST(LineTest, PixelKernels) {
  // Worked blends: white at alpha 128 over black is floor(255 * 128 / 256) = 127. On BARGB, 200 at
  // alpha 64 over 100 at alpha 128 keeps 191 * 128 / 255 = 95 of the old alpha, so alpha is 159
  // and colour (200 * 64 + 100 * 95) / 159 = 140, or 0x8C.
  struct Case {
    bool add;
    int format;
    std::uint32_t before, color, after;
  } cases[] = {
      {false, kFormatBRGB, 0xFF000000, 0x80FFFFFF, 0xFF7F7F7F},
      {false, kFormatBRGB, 0xFF102030, 0xFFFFFF00, 0xFFFFFF00},
      {false, kFormatBARGB, 0x80646464, 0x40C8C8C8, 0x9F8C8C8C},
      {false, kFormatBARGB, 0x10646464, 0xFF0000FF, 0xFF0000FF},
      {true, kFormatBRGB, 0xFF102030, 0x80FFFF10, 0xFF90A038},
      {true, kFormatBRGB, 0xFF102030, 0xFFFFFF10, 0xFFFFFF40},
      {true, kFormatBARGB, 0x80646464, 0x40C8C8C8, 0xFF646464},
      {true, kFormatBARGB, 0x80646464, 0xFFC8C8C8, 0xFFFAFAFA},
  };
  for (const auto& c : cases) {
    std::shared_ptr<Image> img = c.format == kFormatBRGB ? std::shared_ptr<Image>(ImageBRGB::create(4, 1))
                                                         : std::shared_ptr<Image>(ImageBARGB::create(4, 1));
    img->setRect(0, 0, 4, 1, c.before);
    // Adding to BRGB: blue 0x30 gains 16 * 128 / 255 = 8 and becomes 0x38, and sums past 255 stop
    // there. The BARGB results match scaling both colours by their own alpha first: 200 * 64 / 255
    // + 100 * 128 / 255 = 50 + 50 = 100, with the alpha becoming 255.
    if (c.add) img->drawLineAdd(0, 0, 3, 0, c.color);
    else img->drawLine(0, 0, 3, 0, c.color);
    // Covers both end points, which must be blended exactly once like the pixels between them.
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(img->getPixel(x, 0), c.after) << std::hex << (c.add ? "add " : "blend ") << c.format << " "
                                              << c.before << " " << c.color;
    }
  }
}

// ---------------------------------------------------------------- circles

TEST(CircleTest, OutlinePlotsEachPixelOnce) {
  auto one = ImageBRGB::create(5, 5);
  one->drawCircle(2, 2, 1, 0xFFFFFFFF);
  // Radius 1 is the four direct neighbours; the centre stays dark, as this is an outline.
  EXPECT_EQ(litPixels(*one), (std::set<std::pair<long long, long long>>{{1, 2}, {3, 2}, {2, 1}, {2, 3}}));
  auto none = ImageBRGB::create(5, 5);
  none->drawCircle(2, 2, 0, 0xFFFFFFFF);
  EXPECT_TRUE(litPixels(*none).empty());
  for (int r = 1; r <= 20; ++r) {
    auto img = ImageBRGB::create(45, 45);
    // Half-transparent white exposes repeated plotting: one blend over black gives 127, a second
    // would give 191.
    img->drawCircle(22, 22, r, 0x80FFFFFF);
    for (int y = 0; y < 45; ++y) {
      for (int x = 0; x < 45; ++x) {
        const int v = img->pixelAddress(x, y)[0];
        ASSERT_TRUE(v == 0 || v == 127) << "r " << r << " at " << x << "," << y << " plotted twice";
        // The centre is 22, so 44 - x mirrors left and right. Together with the exchange of x and
        // y checked next, this ties all eight octants to each other.
        ASSERT_EQ(v, img->pixelAddress(44 - x, y)[0]);
        ASSERT_EQ(v, img->pixelAddress(y, x)[0]);
      }
    }
  }
}

TEST(CircleTest, FilledDiscBlendsEachPixelOnceInOneSpanPerRow) {
  for (int r = 1; r <= 25; ++r) {
    auto img = ImageBRGB::create(55, 55);
    img->fillCircle(27, 27, r, 0x80FFFFFF);
    for (int y = 0; y < 55; ++y) {
      int runs = 0;
      for (int x = 0; x < 55; ++x) {
        const int v = img->pixelAddress(x, y)[0];
        ASSERT_TRUE(v == 0 || v == 127) << "r " << r << " at " << x << "," << y << " blended twice";
        // Counts a run where a lit pixel follows a dark one or the image edge. A gap inside a row
        // would make two runs.
        if (v && (x == 0 || img->pixelAddress(x - 1, y)[0] == 0)) ++runs;
        ASSERT_EQ(v, img->pixelAddress(54 - x, y)[0]);
        ASSERT_EQ(v, img->pixelAddress(x, 54 - y)[0]);
      }
      // Rows within r of the centre need exactly one run and the others none, so the disc is solid
      // and spans 2r + 1 rows.
      ASSERT_EQ(runs, std::abs(y - 27) <= r ? 1 : 0) << "r " << r << " row " << y;
    }
    // The disc must reach the full radius to the left and downward; the mirror checks above carry
    // that over to the other two sides.
    EXPECT_EQ(img->pixelAddress(27 - r, 27)[0], 127);
    EXPECT_EQ(img->pixelAddress(27, 27 + r)[0], 127);
  }
  auto none = ImageBRGB::create(5, 5);
  none->fillCircle(2, 2, 0, 0xFFFFFFFF);
  EXPECT_TRUE(litPixels(*none).empty());
}

// ---------------------------------------------------------------- rounded rectangles

TEST(RoundRectTest, CornerCoverage) {
  // The list describes one corner, with x and y counted outward from the corner's inner end.
  // Radius 1 has a single pixel, half covered.
  const auto one = roundCornerCoverage(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 0);
  EXPECT_EQ(one[0].y, 0);
  EXPECT_FLOAT_EQ(one[0].coverage, 0.5f);
  const auto two = roundCornerCoverage(2);
  ASSERT_EQ(two.size(), 3u);
  // Order matters: rows go outward, and inside a row x runs from the outside in. The outermost
  // pixel (1, 1) has the least coverage.
  const int xy[3][2] = {{1, 0}, {1, 1}, {0, 1}};
  const float c[3] = {0.866f, 0.268f, 0.866f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(two[i].x, xy[i][0]);
    EXPECT_EQ(two[i].y, xy[i][1]);
    EXPECT_NEAR(two[i].coverage, c[i], 5e-4);
  }
  for (int r = 1; r <= 60; ++r) {
    const auto cov = roundCornerCoverage(r);
    for (std::size_t i = 0; i < cov.size(); ++i) {
      // Coverage lies strictly between 0 and 1, so the list holds edge pixels alone; fully covered
      // and fully empty ones are left out.
      ASSERT_GT(cov[i].coverage, 0.0f) << r;
      ASSERT_LT(cov[i].coverage, 1.0f) << r;
      if (i == 0) continue;
      // Within a row x falls by exactly one per entry, and a new row is exactly one further. Code
      // walking the list can rely on there being no gaps or skipped rows.
      if (cov[i].y == cov[i - 1].y) {
        ASSERT_EQ(cov[i].x, cov[i - 1].x - 1) << r;
      } else {
        ASSERT_EQ(cov[i].y, cov[i - 1].y + 1) << r;
      }
    }
    // The last entry lies in the outermost row, so no row at the end lacks an edge pixel.
    EXPECT_EQ(cov.back().y, r - 1);
  }
}

TEST(RoundRectTest, RadiusOneCornersTakeHalfTheAlpha) {
  auto img = ImageBRGB::create(6, 5);
  img->fillRoundRect(1, 1, 4, 3, 1, 0xC8FFFFFF);  // alpha 200
  // A coverage of 0.5 becomes 127 of 255. The corner weight is 200 * 127 / 255 = 99, giving 255 *
  // 99 >> 8 = 98, while the body at alpha 200 gives 199.
  const int corner = (255 * (200 * 127 / 255)) >> 8, body = lerp(0, 255, 200);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 3;
      const bool isCorner = (x == 1 || x == 4) && (y == 1 || y == 3);
      EXPECT_EQ(img->pixelAddress(x, y)[1], inside ? (isCorner ? corner : body) : 0) << x << "," << y;
    }
  }
  // Radius 0 fills the plain rectangle; a radius beyond half the shorter side is cut to it.
  auto plain = ImageBRGB::create(6, 5), rect = ImageBRGB::create(6, 5);
  plain->fillRoundRect(1, 1, 4, 3, 0, 0xFF00FF00);
  rect->fillRect(1, 1, 4, 3, 0xFF00FF00);
  EXPECT_TRUE(testsupport::imagesEqual(*rect, *plain, "radius-0"));
  auto big = ImageBRGB::create(20, 12), half = ImageBRGB::create(20, 12);
  // Half the shorter side is 10 / 2 = 5, so a radius of 99 must give the same picture as 5.
  big->fillRoundRect(1, 1, 18, 10, 99, 0xFF00FF00);
  half->fillRoundRect(1, 1, 18, 10, 5, 0xFF00FF00);
  EXPECT_TRUE(testsupport::imagesEqual(*half, *big, "radius-cut"));
}

// One colour in each slot hides which piece of the border is drawn with which entry, so a border
// can be compared with a single-colour fill.
RoundRectBorderColors sameColors(std::uint32_t c) {
  RoundRectBorderColors colors;
  for (auto& v : colors.colors) v = c;
  return colors;
}

TEST(RoundRectTest, BorderOfTheFullRadiusAndItsInsideMakeTheFilledShape) {
  for (int r = 1; r <= 12; ++r) {
    // Both sides are at least 2r, so the radius is not cut. When the random part is 0, the inside
    // filled below has no width or height.
    const int w = 2 * r + rnd(0, 9), h = 2 * r + rnd(0, 9);
    auto border = ImageBRGB::create(w + 4, h + 4), filled = ImageBRGB::create(w + 4, h + 4);
    border->drawRoundRectBorder(2, 2, w, h, r, r, sameColors(0xFFFFFFFF));
    // The border is r thick, so what remains is the rectangle r pixels in from each side. The two
    // parts must reproduce the soft corners of the filled shape; a partly covered pixel blended
    // twice would come out too bright.
    border->fillRect(2 + r, 2 + r, w - 2 * r, h - 2 * r, 0xFFFFFFFF);
    filled->fillRoundRect(2, 2, w, h, r, 0xFFFFFFFF);
    ASSERT_TRUE(testsupport::imagesEqual(*filled, *border, "border-full")) << "r " << r;
    // A border wider than the radius is cut to the radius.
    auto wide = ImageBRGB::create(w + 4, h + 4), cut = ImageBRGB::create(w + 4, h + 4);
    wide->drawRoundRectBorder(2, 2, w, h, r, r + 7, sameColors(0xFF3060C0));
    cut->drawRoundRectBorder(2, 2, w, h, r, r, sameColors(0xFF3060C0));
    ASSERT_TRUE(testsupport::imagesEqual(*cut, *wide, "border-wide")) << "r " << r;
  }
  auto nothing = ImageBRGB::create(8, 8);
  // A radius of 0 draws nothing, rather than a square frame, and so does a border width of 0 in
  // the next call.
  nothing->drawRoundRectBorder(0, 0, 8, 8, 0, 2, sameColors(0xFFFFFFFF));
  nothing->drawRoundRectBorder(0, 0, 8, 8, 3, 0, sameColors(0xFFFFFFFF));
  EXPECT_TRUE(litPixels(*nothing).empty());
}

TEST(RoundRectTest, ThinBorderPixelsAndColourHalves) {
  // Radius 2, border 1, 6 x 6 at (1, 1): every colour is a distinct opaque grey.
  RoundRectBorderColors colors;
  // Slot i holds the grey 20 * (i + 1), from 20 to 240, so the value of a pixel tells which slot
  // painted it.
  for (int i = 0; i < 12; ++i) colors.colors[i] = 0xFF000000u | static_cast<std::uint32_t>(20 * (i + 1)) * 0x010101u;
  auto img = ImageBRGB::create(8, 8);
  img->drawRoundRectBorder(1, 1, 6, 6, 2, 1, colors);
  // Expects the blend over black, (c * alpha) >> 8, or the colour itself at 255. The alphas below
  // are coverage times 255, rounded down: 0.866 gives 220 and 0.268 gives 68.
  auto expect = [&](int x, int y, int index, int alpha) {
    const int c = 20 * (index + 1);
    EXPECT_EQ(img->pixelAddress(x, y)[0], alpha == 255 ? c : (c * alpha) >> 8)
        << x << "," << y << " colour " << index << " alpha " << alpha;
  };
  // Top-left corner (colours 10 on the left half, 11 on the top half).
  expect(1, 2, 10, 220);  // outer (1, 0)
  // The inside edge has radius 2 - 1 = 1, whose single corner pixel is half covered. The border
  // takes the other half, 0.5 * 255 = 127.
  expect(2, 2, 10, 127);  // inner boundary pixel (0, 0): 1 - 0.5 of the inner disc
  expect(1, 1, 10, 68);   // outer (1, 1)
  expect(2, 1, 11, 220);  // outer (0, 1)
  // Bottom-right corner mirrors it with colours 4 and 5.
  expect(6, 5, 4, 220);
  // The shape spans 1 to 6, so (x, y) mirrors to (7 - x, 7 - y): (2, 2) becomes (5, 5).
  expect(5, 5, 4, 127);
  expect(5, 6, 5, 220);
  // Straight edges.
  expect(3, 1, 0, 255);
  // The four straight edges use slots 0, 3, 6 and 9 for top, right, bottom and left.
  expect(4, 6, 6, 255);
  expect(1, 3, 9, 255);
  expect(6, 4, 3, 255);
  // The inside is untouched.
  for (int y = 3; y <= 4; ++y) {
    // Checks the middle 2 x 2 alone, because the corners of the area inside the border, such as
    // (2, 2), are partly painted.
    for (int x = 3; x <= 4; ++x) EXPECT_EQ(img->pixelAddress(x, y)[0], 0) << x << "," << y;
  }
}

// ---------------------------------------------------------------- fills

enum class Fill { kFill, kSet, kOverlay, kInvert, kDrawRect };

// Channels are ints so that differences may go negative and products do not wrap before the final
// store.
struct Px {
  int b, g, r, a;
};

// Takes memory coordinates, origin already added. One-byte pixels are repeated into the three
// colours, and the alpha reads as 0 where a pixel has no fourth byte.
Px read(const Image& img, int mx, int my) {
  const std::uint8_t* p = img.pixelAddress(mx, my);
  if (img.bytesPerPixel() == 1) return {p[0], p[0], p[0], 0};
  return {p[0], p[1], p[2], img.bytesPerPixel() == 4 ? p[3] : 0};
}

void write(Image& img, int mx, int my, const Px& v) {
  std::uint8_t* p = img.pixelAddress(mx, my);
  p[0] = static_cast<std::uint8_t>(v.b);
  // One-byte formats keep v.b alone, so a rule for them must return the same value in the three
  // colours, as read does.
  if (img.bytesPerPixel() == 1) return;
  p[1] = static_cast<std::uint8_t>(v.g);
  p[2] = static_cast<std::uint8_t>(v.r);
  if (img.bytesPerPixel() == 4) p[3] = static_cast<std::uint8_t>(v.a);
}

// w is the weight that counts; the alpha in s is ignored, so callers can scale it first.
Px plainOver(Px d, Px s, int w) {
  // This test comes before the one for w == 0, and the order shows: over a fully transparent pixel
  // even weight 0 replaces the colour bytes, leaving alpha 0.
  if (d.a == 0 || w == 255) return {s.b, s.g, s.r, w};
  if (w == 0) return d;
  if (d.a == 255) return {lerp(d.b, s.b, w), lerp(d.g, s.g, w), lerp(d.r, s.r, w), 255};
  // w is at least 1 here, so a is never zero in the divisions. Each division drops its fraction
  // separately, which the compared bytes depend on.
  const int k = (255 - w) * d.a / 255, a = w + k;
  return {(s.b * w + d.b * k) / a, (s.g * w + d.g * k) / a, (s.r * w + d.r * k) / a, a};
}

// Gives the pixel that fill f should leave where d was. Operations a format does not support
// return d unchanged; grey, for example, supports set alone.
Px fillRule(Fill f, int fmt, Px d, std::uint32_t color) {
  const Px c{int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF), int(color >> 24)};
  const int a = c.a;
  const bool rgb = fmt == kFormatBRGB, argb = fmt == kFormatBARGB;
  switch (f) {
    case Fill::kFill:
    case Fill::kDrawRect:
      if (a == 0) return d;
      if (rgb) return a == 255 ? c : Px{lerp(d.b, c.b, a), lerp(d.g, c.g, a), lerp(d.r, c.r, a), 0};
      if (argb) return a == 255 ? c : plainOver(d, c, a);
      return d;
    case Fill::kSet:
      // Setting stores the colour with its alpha and never blends, so an alpha of 0 writes too.
      if (rgb || argb) return c;
      if (fmt == kFormatBS) {
        // The weights 1, 4 and 2 sum to 7, so white stays 255; other results are rounded down.
        const int g = (c.b + 4 * c.g + 2 * c.r) / 7;
        return {g, g, g, 0};
      }
      return d;
    case Fill::kOverlay:
      if (a == 0 || !(rgb || argb)) return d;
      // Unlike a normal fill, the overlay keeps the pixel's own alpha, even under an opaque
      // colour.
      if (a == 255) return {c.b, c.g, c.r, d.a};
      return {lerp(d.b, c.b, a), lerp(d.g, c.g, a), lerp(d.r, c.r, a), d.a};
    case Fill::kInvert:
      if (!(rgb || argb)) return d;
      return {255 - d.b, 255 - d.g, 255 - d.r, d.a};
  }
  return d;
}

TEST(FillTest, RectangleFillsAgreeWithTheirRulesWithKernelsOnAndOff) {
  for (int iteration = 0; iteration < 1500; ++iteration) {
    static const int formats[] = {kFormatBRGB, kFormatBARGB, kFormatBS, kFormatBI};
    const int fmt = formats[rnd(0, 3)];
    const int w = rnd(1, 50), h = rnd(1, 6);
    auto base = randomImage(fmt, w, h);
    base->setOrigin(rnd(-3, 3), rnd(-3, 3));
    const int cx = rnd(0, w), cy = rnd(0, h);
    base->setClipRect(rnd(0, 1) ? Rect(0, 0, w, h) : Rect(cx, cy, rnd(0, w - cx), rnd(0, h - cy)));
    // The cast relies on Fill having five enumerators numbered from 0; a new one needs this range
    // and both switches extended.
    const Fill f = static_cast<Fill>(rnd(0, 4));
    const int x = rnd(-10, 55), y = rnd(-4, 8), rw = rnd(-30, 60), rh = rnd(-6, 8);
    const std::uint32_t color = randomColor();
    for (KernelMode mode : {KernelMode::kSimd, KernelMode::kNoAvx, KernelMode::kSwitchesOff}) {
      ScopedKernelMode scoped(mode);
      auto expected = copyOf(*base), actual = copyOf(*base);
      // Reference: the rectangle, a negative size reaching left or up, pixel by pixel.
      long long x0 = x, y0 = y, ww = rw, hh = rh;
      // The start must move before the sign is flipped: x = 10 with width -5 becomes columns 5 to
      // 9.
      if (ww < 0) x0 += ww, ww = -ww;
      if (hh < 0) y0 += hh, hh = -hh;
      for (long long j = 0; j < hh; ++j) {
        for (long long i = 0; i < ww; ++i) {
          // The frame is decided on the rectangle before clipping, so a clipped side vanishes
          // rather than moving to the clip edge. A rectangle one row high is visited once per
          // pixel.
          if (f == Fill::kDrawRect && !(i == 0 || j == 0 || i == ww - 1 || j == hh - 1)) continue;
          const long long mx = x0 + i + base->originX(), my = y0 + j + base->originY();
          if (!base->clipRect().contains(static_cast<int>(mx), static_cast<int>(my))) continue;
          write(*expected, int(mx), int(my), fillRule(f, fmt, read(*expected, int(mx), int(my)), color));
        }
      }
      switch (f) {
        case Fill::kFill: actual->fillRect(x, y, rw, rh, color); break;
        case Fill::kSet: actual->setRect(x, y, rw, rh, color); break;
        case Fill::kOverlay: actual->overlayColorRect(x, y, rw, rh, color); break;
        case Fill::kInvert: actual->invertRect(x, y, rw, rh); break;
        case Fill::kDrawRect: actual->drawRect(x, y, rw, rh, color); break;
      }
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "fill"))
          << "iteration " << iteration << " fill " << int(f) << " format " << fmt << " rect " << x << "," << y
          << "," << rw << "," << rh << " colour " << std::hex << color << " kernels "
          << testsupport::kernelModeName(mode);
    }
  }
}

TEST(FillTest, TranslucentColourOverArgbPixels) {
  // A transparent, an opaque and a half-covered pixel three times over (nine pixels: the wide
  // kernels' groups and their tails), under 0x80FF8040.
  const std::uint8_t before[3][4] = {{0, 0, 0, 0}, {0x10, 0x20, 0x30, 0xFF}, {200, 100, 0, 128}};
  // Transparent: the colour. Opaque: d + floor((c - d) * 128 / 256). Half: t = 127 * 128 div 255
  // = 63, alpha 191, (d * 63 + c * 128) div 191.
  const std::uint8_t after[3][4] = {{0x40, 0x80, 0xFF, 0x80}, {40, 80, 151, 0xFF}, {108, 118, 170, 191}};
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kNoAvx, KernelMode::kSwitchesOff}) {
    ScopedKernelMode scoped(mode);
    auto img = ImageBARGB::create(9, 1);
    for (int x = 0; x < 9; ++x) std::memcpy(img->pixelAddress(x, 0), before[x % 3], 4);
    img->fillRect(0, 0, 9, 1, 0x80FF8040);
    for (int x = 0; x < 9; ++x) {
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(img->pixelAddress(x, 0)[k], after[x % 3][k])
            << testsupport::kernelModeName(mode) << " pixel " << x << " byte " << k;
      }
    }
  }
}

// Every alpha of the colour over every pair of a pixel's alpha and colour byte, in runs of one
// alpha and with the alpha changing from pixel to pixel (the kernels take each apart), at every
// start in a group and lengths around the groups' sizes: the kernels give the plain loop's
// bytes, and touch nothing beyond the row.
TEST(FillTest, TranslucentArgbRowKernelsGiveThePlainLoopsBytes) {
  if (!rows::haveSimd()) GTEST_SKIP() << "no kernels in this build";
  for (bool runs : {true, false}) {
    std::vector<std::uint8_t> all(4 * 65536);
    for (int i = 0; i < 65536; ++i) {
      // In runs mode the pixel alpha holds for 256 pixels while the colour byte counts up;
      // otherwise the alpha changes with each pixel. Either way the 65536 entries cover each pair
      // once.
      const int d = runs ? i & 0xFF : i >> 8;
      all[4 * i] = static_cast<std::uint8_t>(d);
      // This channel and the next are also one-to-one functions of d, so they meet every byte
      // value too, and mixing up channels would change the result.
      all[4 * i + 1] = static_cast<std::uint8_t>(255 - d);
      all[4 * i + 2] = static_cast<std::uint8_t>(d ^ 0x5A);
      all[4 * i + 3] = static_cast<std::uint8_t>(runs ? i >> 8 : i & 0xFF);
    }
    // 0 and 255 are left out: fillRule treats them as no drawing and a plain copy, not as a blend.
    for (unsigned a = 1; a <= 254; ++a) {
      const std::uint32_t color = static_cast<std::uint32_t>(rnd(0, 0xFFFFFF));
      std::vector<std::uint8_t> expected = all;
      // The last argument selects the path: false runs the plain loop, whose bytes become the
      // expected result, and true lets the kernels of the current mode run.
      rows::fillBlendArgb(expected.data(), 65536, color, a, false);
      for (KernelMode mode : {KernelMode::kSimd, KernelMode::kNoAvx}) {
        ScopedKernelMode scoped(mode);
        std::vector<std::uint8_t> actual = all;
        rows::fillBlendArgb(actual.data(), 65536, color, a, true);
        ASSERT_TRUE(actual == expected) << (runs ? "runs" : "mixed") << " alpha " << a << " colour " << std::hex
                                        << color << " " << testsupport::kernelModeName(mode);
      }
    }
  }
  for (int start = 0; start < 8; ++start) {
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31}) {
      // The farthest write ends at pixel 7 + 31 = 38 of 48. The whole buffer is compared, so stray
      // writes before the start or after the end are caught.
      std::vector<std::uint8_t> row(4 * 48);
      for (auto& b : row) b = static_cast<std::uint8_t>(randomByte());
      const unsigned a = static_cast<unsigned>(rnd(1, 254));
      const std::uint32_t color = static_cast<std::uint32_t>(rnd(0, 0xFFFFFF));
      std::vector<std::uint8_t> expected = row;
      rows::fillBlendArgb(expected.data() + 4 * start, n, color, a, false);
      for (KernelMode mode : {KernelMode::kSimd, KernelMode::kNoAvx}) {
        ScopedKernelMode scoped(mode);
        std::vector<std::uint8_t> actual = row;
        rows::fillBlendArgb(actual.data() + 4 * start, n, color, a, true);
        EXPECT_TRUE(actual == expected) << "start " << start << " length " << n << " "
                                        << testsupport::kernelModeName(mode);
      }
    }
  }
}

TEST(FillTest, ListedFillCases) {
  auto argb = ImageBARGB::create(3, 2);
  argb->setRect(0, 0, 3, 2, 0x80FF8040);
  // An opaque overlay replaces the three colours completely.
  argb->overlayColorRect(0, 0, 3, 2, 0xFF000000);
  EXPECT_EQ(argb->getPixel(1, 1), 0x80000000u);  // the alpha stays
  argb->setRect(0, 0, 3, 2, 0);
  EXPECT_EQ(argb->getPixel(2, 1), 0u);
  auto gray = ImageBS::create(2, 2);
  gray->setRect(0, 0, 2, 2, 0xFFFFFFFF);
  // The colour has alpha 0 and must still be written, since setting does not blend.
  gray->setRect(0, 0, 2, 2, 0);
  EXPECT_EQ(gray->pixelAddress(1, 1)[0], 0);
  auto rgb = randomImage(kFormatBRGB, 5, 3);
  auto original = copyOf(*rgb);
  rgb->invertRect(0, 0, 5, 3);
  rgb->invertRect(0, 0, 5, 3);
  EXPECT_TRUE(testsupport::imagesEqual(*original, *rgb, "invert-twice"));
  auto line = ImageBRGB::create(5, 1);
  // Drawing the top and bottom sides separately would blend this row twice and give 191 instead of
  // 127.
  line->drawRect(0, 0, 5, 1, 0x80FFFFFF);  // one row: blended once
  EXPECT_EQ(line->pixelAddress(2, 0)[0], 127);
  line->fillRect(10, 0, -5, 1, 0xFF000000);  // columns 5 to 9: nothing of this 5-pixel image
  EXPECT_EQ(line->pixelAddress(4, 0)[0], 127);
  line->fillRect(5, 0, -2, 1, 0xFF000000);  // columns 3 and 4
  EXPECT_EQ(line->pixelAddress(3, 0)[0], 0);
  EXPECT_EQ(line->pixelAddress(2, 0)[0], 127);
}

// ---------------------------------------------------------------- single pixels

TEST(PixelTest, BlendPixelAndPixelAlpha) {
  auto rgb = ImageBRGB::create(1, 1);
  rgb->setRect(0, 0, 1, 1, 0xFFFF00FF);
  // Green goes from 0 to 127, the half cut off. The fills round down instead and would take the
  // falling channels from 255 to 127, so this path has a rounding of its own.
  rgb->blendPixel(0, 0, 0x8000FF00);  // rounds toward zero: 255 -> 128
  EXPECT_EQ(rgb->getPixel(0, 0), 0xFF807F80u);
  auto argb = ImageBARGB::create(1, 1);
  argb->setPixel(0, 0, 0x80646464);
  argb->blendPixel(0, 0, 0x40C8C8C8);
  EXPECT_EQ(argb->getPixel(0, 0), 0x9F8C8C8Cu);
  argb->blendPixel(0, 0, 0x00FFFFFF);
  EXPECT_EQ(argb->getPixel(0, 0), 0x9F8C8C8Cu);
  auto gray = ImageBS::create(1, 1);
  gray->pixelAddress(0, 0)[0] = 100;
  gray->blendPixel(0, 0, 0x80FF0000);  // red toward 255, the others toward 0
  // Grey is spread to three channels, blended with the floor rule and weighted back: 50, 50 and
  // 177 give (50 + 200 + 354) / 7 = 86.
  const int tb = lerp(100, 0, 128), tg = lerp(100, 0, 128), tr = lerp(100, 255, 128);
  EXPECT_EQ(gray->pixelAddress(0, 0)[0], (tb + 4 * tg + 2 * tr) / 7);
  gray->blendPixel(0, 0, 0xFF00FF00);
  EXPECT_EQ(gray->pixelAddress(0, 0)[0], 4 * 255 / 7);
  // Values outside 0 to 255 are clamped rather than wrapped; 300 taken as a byte would have given
  // 44.
  argb->setPixelAlpha(0, 0, 300);
  EXPECT_EQ(argb->getPixelAlpha(0, 0), 255u);
  argb->setPixelAlpha(0, 0, -5);
  EXPECT_EQ(argb->getPixelAlpha(0, 0), 0u);
}

// ---------------------------------------------------------------- glyph masks

TEST(MaskColorTest, AgreesWithItsRulesWithKernelsOnAndOff) {
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const int fmt = rnd(0, 1) ? kFormatBRGB : kFormatBARGB;
    const int w = rnd(1, 40), h = rnd(1, 5), mw = rnd(1, 40), mh = rnd(1, 5);
    auto base = randomImage(fmt, w, h);
    base->setOrigin(rnd(-3, 3), rnd(-2, 2));
    auto mask = randomImage(kFormatBS, mw, mh);
    mask->setOrigin(rnd(-3, 3), rnd(-2, 2));
    const int dx = rnd(-10, 40), dy = rnd(-3, 6), mx = rnd(-10, 40), my = rnd(-3, 6);
    const int rw = rnd(-2, 45), rh = rnd(-1, 6);
    const std::uint32_t color = randomColor();
    const Px c{int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF), int(color >> 24)};
    for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff, KernelMode::kNoFeatureBits}) {
      ScopedKernelMode scoped(mode);
      const bool mmx = testsupport::mmxRulesActive();
      auto expected = copyOf(*base), actual = copyOf(*base);
      // Negative sizes make the loops empty. Unlike the rectangle fills, a mask draw does not
      // reach left or up.
      for (int j = 0; j < rh && c.a != 0; ++j) {
        for (int i = 0; i < rw; ++i) {
          const int px = dx + i + base->originX(), py = dy + j + base->originY();
          const int qx = mx + i + mask->originX(), qy = my + j + mask->originY();
          // The destination is limited by its clip rectangle, the mask by its memory bounds.
          if (!base->clipRect().contains(px, py) || qx < 0 || qy < 0 || qx >= mw || qy >= mh) continue;
          const int m = mask->pixelAddress(qx, qy)[0];
          Px d = read(*expected, px, py);
          if (fmt == kFormatBRGB) {
            // With an opaque colour the mask byte is the weight itself; otherwise the two are
            // multiplied, so mask 128 at alpha 200 gives 25600 / 255 = 100.
            const int wgt = c.a == 255 ? m : m * c.a / 255;
            // Under the mmx rules a full mask with an opaque colour copies the colour. Elsewhere
            // weight 255 goes through lerp and can stop one short.
            if (c.a == 255 && mmx && m == 255) d = c;
            else d = {lerp(d.b, c.b, wgt), lerp(d.g, c.g, wgt), lerp(d.r, c.r, wgt), 0};
          } else {
            // A mask byte of 0 is not skipped: over a fully transparent pixel plainOver still
            // stores the colour with alpha 0, and the comparison expects that.
            d = plainOver(d, c, c.a == 255 ? m : c.a * m / 255);
          }
          write(*expected, px, py, d);
        }
      }
      actual->drawMaskColor(dx, dy, mx, my, rw, rh, color, mask.get());
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "mask"))
          << "iteration " << iteration << " format " << fmt << " colour " << std::hex << color << std::dec
          << " kernels " << testsupport::kernelModeName(mode);
    }
  }
}

TEST(MaskColorTest, FullMaskIsExactWithTheKernelAndOneShortWithout) {
  auto mask = ImageBS::create(1, 1);
  mask->pixelAddress(0, 0)[0] = 255;
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff}) {
    ScopedKernelMode scoped(mode);
    auto img = ImageBRGB::create(1, 1);
    img->drawMaskColor(0, 0, 0, 0, 1, 1, 0xFFFFFFFF, mask.get());
    // Without the kernel the blend from 0 is 255 * 255 / 256, rounded down to 254.
    EXPECT_EQ(img->pixelAddress(0, 0)[0], mode == KernelMode::kSimd ? 255 : 254);
  }
  auto img = ImageBRGB::create(1, 1);
  img->drawMaskColor(0, 0, 0, 0, 1, 1, 0xFFFFFFFF, ImageBRGB::create(1, 1).get());  // not a mask
  // A zero mask must leave the pixel alone, so the final check covers this call and the
  // wrong-format one above together.
  mask->pixelAddress(0, 0)[0] = 0;
  img->drawMaskColor(0, 0, 0, 0, 1, 1, 0xFFFFFFFF, mask.get());
  EXPECT_EQ(img->getPixel(0, 0), 0xFF000000u);
}

TEST(MaskColorTest, FillThroughMaskPlacesTheMaskOrigin) {
  auto mask = ImageBS::create(2, 2);
  // Filled before the origin moves; afterwards the same coordinates would address memory from (1,
  // 1) on and miss the first row and column.
  mask->setRect(0, 0, 2, 2, 0xFFFFFFFF);
  mask->setOrigin(1, 1);  // mask coordinate (0, 0) is its memory (1, 1)
  auto img = ImageBARGB::create(5, 5);
  // Mask memory (1, 1) lands on (3, 3), so the 2 x 2 mask covers columns and rows 2 to 3. The
  // pixels checked at (1, 1) and (4, 4) lie just outside it.
  img->fillThroughMask(3, 3, 0xFF00FF00, mask.get());
  EXPECT_EQ(img->getPixel(2, 2), 0xFF00FF00u);
  EXPECT_EQ(img->getPixel(3, 3), 0xFF00FF00u);
  EXPECT_EQ(img->getPixel(4, 4), 0u);
  EXPECT_EQ(img->getPixel(1, 1), 0u);
}

}  // namespace
}  // namespace vell::image
