// Horizontal and vertical waves against a per-pixel reference of their rules, and the cases the
// rules single out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>

#include "framework/image/image.h"
#include "tests/framework/image/filter_test_support.h"
#include "tests/support/image_dump.h"

namespace vell::image {
namespace {

using namespace filtertest;
using i64 = std::int64_t;

struct WaveArgs {
  bool vertical;
  int dx, dy, sx, sy, w, h, amplitude, period, phase, areaStart, areaLength;
};

i64 shiftOf(i64 n, const WaveArgs& a) {
  const double angle = (6.283185307179586 / a.period) * static_cast<double>(n) + a.phase * 3.141592653589793 / 180.0;
  const double amp = std::abs(static_cast<double>(a.amplitude));
  const double s = std::sin(angle) * amp;
  if (!std::isfinite(s)) return 0;
  return static_cast<i64>(s);
}

// Every pixel of the clipped area over the clipped band, found from its own position: the line
// it belongs to, that line's shift, and the source pixel that lands there (if any).
void referenceWave(Image& d, const Image& s, const WaveArgs& a) {
  const Rect& c = d.clipRect();
  // Work in the frame (along, across) = (x, y) for the horizontal wave, (y, x) for the vertical.
  auto along = [&](i64 x, i64 y) { return a.vertical ? y : x; };
  const i64 clipAlong0 = a.vertical ? c.y : c.x, clipAlong1 = a.vertical ? c.bottom() : c.right();
  const i64 clipAcross0 = a.vertical ? c.x : c.y, clipAcross1 = a.vertical ? c.right() : c.bottom();
  const i64 originAlong = a.vertical ? d.originY() : d.originX();
  const i64 originAcross = a.vertical ? d.originX() : d.originY();
  const i64 srcOriginAlong = a.vertical ? s.originY() : s.originX();
  const i64 srcOriginAcross = a.vertical ? s.originX() : s.originY();
  const i64 srcAlongExtent = a.vertical ? s.height() : s.width();
  const i64 srcAcrossExtent = a.vertical ? s.width() : s.height();
  const i64 destAlong = (a.vertical ? a.dy : a.dx) + originAlong;
  const i64 destAcross = (a.vertical ? a.dx : a.dy) + originAcross;
  const i64 srcAlong = (a.vertical ? a.sy : a.sx) + srcOriginAlong;
  const i64 srcAcross = (a.vertical ? a.sx : a.sy) + srcOriginAcross;
  const i64 length = a.vertical ? a.h : a.w, count = a.vertical ? a.w : a.h;
  const i64 area0 = std::max<i64>(a.areaStart + originAlong, clipAlong0);
  const i64 area1 = std::min<i64>(i64(a.areaStart) + originAlong + a.areaLength, clipAlong1);
  const i64 band0 = std::max<i64>(destAcross, clipAcross0), band1 = std::min<i64>(destAcross + count, clipAcross1);
  if (area0 >= area1 || band0 >= band1) return;
  (void)along;
  const bool draws = d.pixelFormat() == kFormatBARGB && (s.pixelFormat() == kFormatBRGB || s.pixelFormat() == kFormatBARGB);
  const bool clears = d.pixelFormat() == kFormatBRGB || d.pixelFormat() == kFormatBARGB || d.pixelFormat() == kFormatBS;
  // Nothing is drawn (and the whole band is cleared) when no column of the source is left or
  // no shift can bring the lines into the area.
  const i64 firstAlong = std::max<i64>(0, -srcAlong);
  const i64 usable = std::min<i64>(length, srcAlongExtent - srcAlong) - firstAlong;
  const i64 amp = std::abs(i64(a.amplitude));
  const bool none = usable <= 0 || area0 >= destAlong + firstAlong + usable + amp || destAlong + firstAlong - amp >= area1;
  for (i64 q = band0; q < band1; ++q) {
    const i64 k = q - destAcross;  // the line of the request, and its number
    const i64 sq = srcAcross + k;
    // Lines with a source line keep their pixels when the pair draws nothing.
    if (!draws && !none && sq >= 0 && sq < srcAcrossExtent) continue;
    const i64 shift = shiftOf(k, a);
    for (i64 p = area0; p < area1; ++p) {
      const i64 i = p - (destAlong + shift);
      const i64 sp = srcAlong + i;
      Px out;
      bool found = draws && sq >= 0 && sq < srcAcrossExtent && i >= 0 && i < length && sp >= 0 && sp < srcAlongExtent;
      if (found) {
        out = readPx(s, int(a.vertical ? sq : sp), int(a.vertical ? sp : sq));
        if (s.pixelFormat() == kFormatBRGB) out.a = 255;
      }
      if (found || clears) writePx(d, int(a.vertical ? q : p), int(a.vertical ? p : q), out);
    }
  }
}

void wave(Image& d, const Image& s, const WaveArgs& a) {
  if (a.vertical) {
    d.drawImageWaveVertical(&s, a.dx, a.dy, a.sx, a.sy, a.w, a.h, a.amplitude, a.period, a.phase, a.areaStart, a.areaLength);
  } else {
    d.drawImageWaveHorizontal(&s, a.dx, a.dy, a.sx, a.sy, a.w, a.h, a.amplitude, a.period, a.phase, a.areaStart, a.areaLength);
  }
}

std::string describe(const Image& d, const Image& s, const WaveArgs& a) {
  std::ostringstream o;
  o << (a.vertical ? "vertical" : "horizontal") << " dst fmt " << d.pixelFormat() << " " << d.width() << "x"
    << d.height() << " origin (" << d.originX() << "," << d.originY() << ") clip (" << d.clipRect().x << ","
    << d.clipRect().y << "," << d.clipRect().width << "," << d.clipRect().height << ") src fmt " << s.pixelFormat()
    << " " << s.width() << "x" << s.height() << " origin (" << s.originX() << "," << s.originY() << ") d(" << a.dx
    << "," << a.dy << ") s(" << a.sx << "," << a.sy << ") " << a.w << "x" << a.h << " amp " << a.amplitude
    << " period " << a.period << " phase " << a.phase << " area " << a.areaStart << "+" << a.areaLength;
  return o.str();
}

TEST(WaveTest, AgreesWithThePerPixelReference) {
  Random rnd(4411);
  static const int dstFormats[] = {kFormatBARGB, kFormatBARGB, kFormatBARGB, kFormatBRGB, kFormatBS, kFormatBI};
  static const int srcFormats[] = {kFormatBARGB, kFormatBRGB, kFormatBRGB, kFormatBARGB, kFormatBS};
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const int dw = rnd(1, 30), dh = rnd(1, 30), sw = rnd(1, 20), sh = rnd(1, 20);
    auto dst = randomImage(rnd, dstFormats[rnd(0, 5)], dw, dh);
    auto src = randomImage(rnd, srcFormats[rnd(0, 4)], sw, sh);
    dst->setOrigin(rnd(-3, 3), rnd(-3, 3));
    src->setOrigin(rnd(-3, 3), rnd(-3, 3));
    dst->setClipRect(randomClip(rnd, dw, dh));
    WaveArgs a{};
    a.vertical = rnd(0, 1) == 1;
    a.amplitude = rnd(0, 4) == 0 ? rnd(-3, 0) : rnd(0, 12);
    a.period = rnd(0, 9) == 0 ? 1 : rnd(1, 40) * (rnd(0, 9) == 0 ? -1 : 1);
    a.phase = rnd(-400, 400);
    a.sx = rnd(-5, sw) - src->originX(), a.sy = rnd(-5, sh) - src->originY();
    a.w = rnd(-1, sw + 5), a.h = rnd(-1, sh + 5);
    a.dx = rnd(-6, dw) - dst->originX(), a.dy = rnd(-6, dh) - dst->originY();
    const int alongExtent = a.vertical ? dh : dw;
    a.areaStart = (a.vertical ? a.dy : a.dx) - a.amplitude + rnd(-4, 4);
    a.areaLength = rnd(0, 3) == 0 ? rnd(-1, alongExtent + 4) : (a.vertical ? a.h : a.w) + 2 * std::abs(a.amplitude);
    auto expected = copyOf(*dst);
    referenceWave(*expected, *src, a);
    wave(*dst, *src, a);
    ASSERT_TRUE(testsupport::imagesEqual(*expected, *dst, "wave")) << describe(*dst, *src, a);
  }
}

// A 4 x 3 opaque source with distinct pixels, drawn into an area 4 pixels wider on each side.
struct Fixture {
  std::shared_ptr<ImageBARGB> src = ImageBARGB::create(4, 3);
  std::shared_ptr<ImageBARGB> dst = ImageBARGB::create(12, 3);
  Fixture() {
    for (int y = 0; y < 3; ++y) for (int x = 0; x < 4; ++x) src->setPixel(x, y, 0xFF000000u | (y * 16 + x + 1));
    dst->setRect(0, 0, 12, 3, 0xFFEEEEEE);
  }
  std::uint32_t shiftedPixel(int x, int y, int shift) const {
    const int i = x - 4 - shift;
    return i >= 0 && i < 4 ? src->getPixel(i, y) : 0u;
  }
};

TEST(WaveTest, AmplitudeZeroCopiesUnshiftedAndClearsTheRestOfTheArea) {
  Fixture f;
  f.dst->drawImageWaveHorizontal(f.src.get(), 4, 0, 0, 0, 4, 3, 0, 10, 37, 0, 12);
  for (int y = 0; y < 3; ++y) for (int x = 0; x < 12; ++x) EXPECT_EQ(f.dst->getPixel(x, y), f.shiftedPixel(x, y, 0));
}

TEST(WaveTest, PeriodOneGivesEveryRowTheShiftOfThePhase) {
  Fixture f;
  f.dst->drawImageWaveHorizontal(f.src.get(), 4, 0, 0, 0, 4, 3, 3, 1, 90, 0, 12);
  for (int y = 0; y < 3; ++y) for (int x = 0; x < 12; ++x) EXPECT_EQ(f.dst->getPixel(x, y), f.shiftedPixel(x, y, 3)) << x << "," << y;
}

TEST(WaveTest, ARowShiftedOutOfTheAreaIsCleared) {
  Fixture f;
  // Amplitude 8 at phase 90: every row moves 8 to the right, past the area [0, 8).
  f.dst->drawImageWaveHorizontal(f.src.get(), 4, 0, 0, 0, 4, 3, 8, 1, 90, 0, 8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(f.dst->getPixel(x, y), 0u);
    for (int x = 8; x < 12; ++x) EXPECT_EQ(f.dst->getPixel(x, y), 0xFFEEEEEEu);  // outside the area
  }
}

TEST(WaveTest, ATopClippedSourceKeepsItsRowNumbers) {
  // Period 4 at phase 0 with amplitude 2: row numbers 0 to 4 shift by 0, 2, 0, -2, 0.
  auto src = ImageBARGB::create(4, 4);
  for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) src->setPixel(x, y, 0xFF000000u | (y * 16 + x + 1));
  auto dst = ImageBARGB::create(12, 5);
  dst->setRect(0, 0, 12, 5, 0xFFEEEEEE);
  // The request starts one row above the source: that band row is cleared, and source row 0
  // (request row 1) keeps number 1.
  dst->drawImageWaveHorizontal(src.get(), 4, 0, 0, -1, 4, 5, 2, 4, 0, 0, 12);
  const int shifts[] = {0, 2, 0, -2, 0};  // by request row
  for (int x = 0; x < 12; ++x) EXPECT_EQ(dst->getPixel(x, 0), 0u);
  for (int k = 1; k < 5; ++k) {
    for (int x = 0; x < 12; ++x) {
      const int i = x - 4 - shifts[k];
      EXPECT_EQ(dst->getPixel(x, k), i >= 0 && i < 4 ? src->getPixel(i, k - 1) : 0u) << x << "," << k;
    }
  }
  // The same through the clip rectangle: the first two band rows cut off keep the numbering.
  auto clipped = ImageBARGB::create(12, 5);
  clipped->setClipRect(Rect(0, 2, 12, 3));
  clipped->drawImageWaveHorizontal(src.get(), 4, 0, 0, -1, 4, 5, 2, 4, 0, 0, 12);
  for (int y = 2; y < 5; ++y) for (int x = 0; x < 12; ++x) EXPECT_EQ(clipped->getPixel(x, y), dst->getPixel(x, y));
}

TEST(WaveTest, VerticalWaveShiftsColumns) {
  auto src = ImageBRGB::create(3, 2);
  for (int y = 0; y < 2; ++y) for (int x = 0; x < 3; ++x) src->setPixel(x, y, y * 16 + x + 1);
  auto dst = ImageBARGB::create(3, 6);
  // Period 4, amplitude 2, phase 0: columns 0, 1, 2 shift by 0, 2, 0.
  dst->drawImageWaveVertical(src.get(), 0, 2, 0, 0, 3, 2, 2, 4, 0, 0, 6);
  const int shifts[] = {0, 2, 0};
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 6; ++y) {
      const int k = y - 2 - shifts[x];
      EXPECT_EQ(dst->getPixel(x, y), k >= 0 && k < 2 ? (0xFF000000u | src->getPixel(x, k)) : 0u) << x << "," << y;
    }
  }
}

TEST(WaveTest, AThreeByteDestinationIsOnlyCleared) {
  Random rnd(9);
  auto src = randomImage(rnd, kFormatBARGB, 4, 3);
  auto dst = randomImage(rnd, kFormatBRGB, 12, 6);
  auto expected = copyOf(*dst);
  // Band rows 0 to 4; the source gives rows 1 to 3, which are left as they are.
  expected->setRect(0, 0, 12, 1, 0);
  expected->setRect(0, 4, 12, 1, 0);
  dst->drawImageWaveHorizontal(src.get(), 4, 0, 0, -1, 4, 5, 4, 16, 0, 0, 12);
  EXPECT_TRUE(testsupport::imagesEqual(*expected, *dst, "cleared"));
}

TEST(WaveTest, PeriodZeroDoesNotShift) {
  Fixture f;
  f.dst->drawImageWaveHorizontal(f.src.get(), 4, 0, 0, 0, 4, 3, 3, 0, 45, 0, 12);
  for (int y = 0; y < 3; ++y) for (int x = 0; x < 12; ++x) EXPECT_EQ(f.dst->getPixel(x, y), f.shiftedPixel(x, y, 0)) << x << "," << y;
}

}  // namespace
}  // namespace vell::image
