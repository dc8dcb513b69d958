// Transformed drawing: the inverse matrix, the scan state, and the drawn pixels against a
// reference that tests every destination pixel's fixed-point position on its own.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

#include "framework/image/image.h"
#include "framework/image/transform.h"
#include "tests/support/image_dump.h"
#include "tests/support/image_kernels.h"
#include "tests/support/pixel_reference.h"

namespace vell::image {
namespace {

using testsupport::KernelMode;
using testsupport::ScopedKernelMode;
using namespace testsupport::ref;

constexpr KernelMode kModes[] = {KernelMode::kSimd, KernelMode::kSwitchesOff,
                                 KernelMode::kNoFeatureBits, KernelMode::kNoAvx,
                                 KernelMode::kNoAvx512};

// Matrices act on row vectors: x' = x m[0] + y m[3] + m[6] and y' = x m[1] + y m[4] + m[7], over W
// = x m[2] + y m[5] + m[8]. The shift therefore sits in the last row, not in the last column.
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// ---------------------------------------------------------------- the inverse

TEST(Invert3x3Test, InvertsAndRefusesSingularMatrices) {
  const float m[9] = {2, 0, 0, 0, 4, 0, 3, 5, 1};  // (2x + 3, 4y + 5)
  const imagecompo::Inverse3x3 r = imagecompo::invert3x3(m);
  ASSERT_TRUE(r.valid);
  const float want[9] = {0.5f, 0, 0, 0, 0.25f, 0, -1.5f, -1.25f, 1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(r.m[i], want[i]) << i;

  const float general[9] = {0.7f, -0.3f, 0.01f, 0.4f, 1.3f, -0.02f, 5, -7, 1.1f};
  const imagecompo::Inverse3x3 g = imagecompo::invert3x3(general);
  ASSERT_TRUE(g.valid);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += double(general[3 * i + k]) * g.m[3 * k + j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
    }
  }

  // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0. The NaN case
  // matters because a NaN determinant compares unequal to zero and would pass a plain zero test.
  const float singular[9] = {1, 2, 0, 2, 4, 0, 3, 3, 1};
  const float nan = std::nanf("");
  const float withNan[9] = {1, 0, 0, 0, nan, 0, 0, 0, 1};
  const float zero[9] = {};
  for (const float* s : {singular, withNan, zero}) EXPECT_FALSE(imagecompo::invert3x3(s).valid);
}

// ---------------------------------------------------------------- the scan state

TransformSpans spansFor(const Image& dst, const Image& src, const float* m, Rect r) {
  TransformSpans s;
  s.prepare(dst, src, m, r.x, r.y, r.width, r.height);
  return s;
}

TEST(TransformSpansTest, IdentityStartsInsideTheFirstColumnAndRunsTheWidth) {
  auto dst = ImageBRGB::create(9, 6), src = ImageBRGB::create(5, 3);
  const TransformSpans s = spansFor(*dst, *src, kIdentity, Rect(0, 0, 5, 3));
  ASSERT_TRUE(s.valid);
  // Positions carry 13 fraction bits, so one source pixel is 8192 units and 4096 is the centre of
  // pixel 0. Starting from the centre, not the corner, keeps the identity's positions half a pixel
  // away from the pixel edges.
  EXPECT_EQ(s.startU, 4096);
  EXPECT_EQ(s.startV, 4096);
  EXPECT_EQ(Rect(s.destinationX, s.destinationY, s.destinationWidth, s.destinationHeight), Rect(0, 0, 5, 3));
  std::int64_t u = s.startU, v = s.startV;
  const TransformRun run = transformRun(s, u, v);
  EXPECT_EQ(run.skip, 0);
  EXPECT_EQ(run.count, 5);
}

TEST(TransformSpansTest, ScaleTwoSamplesEachColumnTwice) {
  auto dst = ImageBRGB::create(8, 8), src = ImageBRGB::create(2, 2);
  const float m[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
  const TransformSpans s = spansFor(*dst, *src, m, Rect(0, 0, 2, 2));
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.destinationWidth, 4);
  EXPECT_EQ(s.destinationHeight, 4);
  // At scale two a destination column is half a source pixel: the centre of column 0 maps to 0.25
  // * 8192 = 2048 and each further column adds 4096. Shifting by 13 drops the fraction, so 6144
  // still reads column 0 and 10240 reads column 1.
  const std::int64_t us[] = {2048, 6144, 10240, 14336};
  const int columns[] = {0, 0, 1, 1};
  for (int j = 0; j < 4; ++j) {
    const std::int64_t u = s.startU + j * s.columnStepU;
    EXPECT_EQ(u, us[j]);
    EXPECT_EQ(u >> 13, columns[j]);
  }
}

TEST(TransformSpansTest, OriginsAndTheSourceCut) {
  // The source rectangle is cut to the image before anything is mapped.
  auto dst = ImageBRGB::create(20, 20), src = ImageBRGB::create(4, 3);
  dst->setOrigin(5, 2);
  src->setOrigin(1, 0);
  const TransformSpans s = spansFor(*dst, *src, kIdentity, Rect(-3, -1, 10, 10));
  ASSERT_TRUE(s.valid);
  // Memory source rectangle (0, 0, 4, 3) maps to destination memory (4, 2, 4, 3).
  EXPECT_EQ(s.sourceX, 0);
  // The rectangle (-3, -1, 10, 10) moves by the source origin to (-2, -1) and is cut to the 4 x 3
  // image. Its memory corner (0, 0) is position (-1, 0), which the destination origin (5, 2) turns
  // into (4, 2). The source bounds are held in fixed point, the destination's in pixels.
  EXPECT_EQ(s.sourceWidth, 4 * 8192);
  EXPECT_EQ(s.sourceHeight, 3 * 8192);
  EXPECT_EQ(Rect(s.destinationX, s.destinationY, s.destinationWidth, s.destinationHeight), Rect(4, 2, 4, 3));
  EXPECT_FALSE(spansFor(*dst, *src, kIdentity, Rect(3, 0, 2, 2)).valid);  // memory x 4: outside
  EXPECT_FALSE(spansFor(*dst, *src, kIdentity, Rect(0, 0, 0, 2)).valid);
  // Here x + width exceeds a 32-bit int; the rectangle must be refused, since a wrapped right edge
  // could no longer be compared with the image.
  EXPECT_FALSE(spansFor(*dst, *src, kIdentity, Rect(0x7FFFFFF0, 0, 0x7FFFFFFF, 2)).valid);
}

// ---------------------------------------------------------------- the reference

bool drawable(int d, int s) {
  return (d == kFormatBRGB || d == kFormatBARGB) &&
         (s == kFormatBRGB || s == kFormatBARGB || s == kFormatBS);
}

// A rounded toward zero, as the plain 3-byte alpha-over does.
Px towardZero(const Px& d, const Px& s, int w) {
  // Shifting the magnitude and putting the sign back avoids the downward rounding of a plain
  // shift. For d = 255, s = 0, w = 128 the product is -32640: this gives 255 - 127 = 128, a plain
  // arithmetic shift 255 - 128 = 127.
  return each(d, s, [&](int dc, int sc) {
    const int t = (sc - dc) * w;
    return dc + (t < 0 ? -((-t) >> 8) : t >> 8);
  });
}

// Expected alpha-over result for one sample s on d at opacity p, which the caller keeps above 0.
// The order of the cases matters: a transparent sample keeps a 3-byte destination before any
// weight is formed, and an opacity of 255 or more has its own branches, where an opaque sample is
// copied to a 3-byte destination instead of mixed.
Px overRule(int df, int sf, const Px& d, const Px& s, int p, bool mmx) {
  const bool full = p >= 255;
  if (df == kFormatBRGB) {
    if (sf == kFormatBARGB) {
      if (s.a == 0) return d;
      if (full) {
        if (s.a == 255) return withAlpha(s, 0);
        return mmx ? lerpPx(d, s, s.a) : towardZero(d, s, s.a);
      }
      return lerpPx(d, s, mmx ? (s.a * p) >> 8 : s.a * p / 255);
    }
    return full ? withAlpha(s, 0) : lerpPx(d, s, p);
  }
  if (sf == kFormatBARGB) {
    if (full) return mmx ? mmxOver(d, s, s.a, s.a == 0) : plainOver(d, s, s.a);
    // The transparent flag comes from the sample's own alpha, not from the scaled weight: with s.a
    // = 1 and p = 100 the weight is 100 >> 8 = 0, yet the flag stays false.
    return mmx ? mmxOver(d, s, (s.a * p) >> 8, s.a == 0) : plainOver(d, s, s.a * p / 255);
  }
  if (full) return withAlpha(s, 255);
  return mmx && sf == kFormatBRGB ? mmxOver(d, s, p, false) : plainOver(d, s, p);
}

// The additive rule takes no mmx flag, so the same bytes are expected in each mode. For a 3-byte
// destination e joins sample alpha and opacity into one weight: s.a = 128 at p = 100 gives 12800 /
// 255 = 50, and a channel of 200 then adds 200 * 50 / 255 = 39.
Px addRule(int df, int sf, const Px& d, const Px& s, int p) {
  const bool full = p >= 255;
  if (df == kFormatBRGB) {
    const int e = sf == kFormatBARGB ? (full ? s.a : s.a * p / 255) : (full ? 255 : p);
    return each(d, s, [&](int dc, int sc) { return sat(dc + sc * e / 255); });
  }
  if (sf == kFormatBARGB) return addWeighted(d, s, full ? s.a : s.a * p / 255);
  return addWeighted(d, s, full ? 255 : p);
}

// One random drawing. clip is in memory coordinates of the destination, while source is relative
// to the source's origin, as the drawing calls take it; adding sox and soy gives the memory
// position.
struct Case {
  bool add;
  int df, sf, dw, dh, sw, sh, dox, doy, sox, soy;
  Rect clip, source;
  float m[9];
  int opacity;

  std::string describe() const {
    std::ostringstream o;
    o << (add ? "add" : "over") << " dst " << df << " " << dw << "x" << dh << " origin (" << dox << ","
      << doy << ") clip (" << clip.x << "," << clip.y << "," << clip.width << "," << clip.height
      << ") src " << sf << " " << sw << "x" << sh << " origin (" << sox << "," << soy << ") rect ("
      << source.x << "," << source.y << "," << source.width << "," << source.height << ") opacity "
      << opacity << " matrix";
    for (float f : m) o << " " << f;
    return o.str();
  }
};

// Every pixel of the state's destination rectangle is tested on its own: drawn exactly when its
// fixed-point position start + column * step + row * step lies inside the fixed-point source.
void reference(const Case& c, const TransformSpans& s, Image& dst, const Image& src, bool mmx) {
  // The rectangle, start and steps come from the state that prepare filled, so this reference
  // checks which pixels are drawn and how they are mixed, not the state itself. The geometry check
  // at the end of the random test covers that with doubles.
  for (int i = 0; i < s.destinationHeight; ++i) {
    for (int j = 0; j < s.destinationWidth; ++j) {
      const std::int64_t u = s.startU + j * s.columnStepU + i * s.rowStepU;
      const std::int64_t v = s.startV + j * s.columnStepV + i * s.rowStepV;
      // Both ranges are half-open: a position exactly on the source's start is drawn and one on
      // its end is not. They also keep the shift by 13 below inside the image, as the source
      // rectangle has been cut to it.
      if (u < s.sourceX || u >= s.sourceX + s.sourceWidth) continue;
      if (v < s.sourceY || v >= s.sourceY + s.sourceHeight) continue;
      const int px = s.destinationX + j, py = s.destinationY + i;
      const Px d = readPx(dst, px, py);
      const Px sp = readPx(src, static_cast<int>(u >> 13), static_cast<int>(v >> 13));
      const Px out = c.add ? addRule(c.df, c.sf, d, sp, c.opacity) : overRule(c.df, c.sf, d, sp, c.opacity, mmx);
      writePx(dst, px, py, out);
    }
  }
}

// The double-precision source position of a destination pixel's centre under an affine matrix.
bool centreSource(const Case& c, int px, int py, double& x, double& y) {
  // Solves the affine part by Cramer's rule in doubles, separately from invert3x3 and the
  // fixed-point steps, so that an error in those cannot hide here as well. A determinant near zero
  // returns false and leaves x and y unset.
  const double a = c.m[0], b = c.m[1], d = c.m[3], e = c.m[4];
  const double det = a * e - b * d;
  if (std::fabs(det) < 1e-3) return false;
  // The centre is made relative to the destination origin and freed of the shift before solving;
  // the source origin added afterwards makes the result a memory position. With the identity and
  // zero origins, px = 3 gives x = 3.5.
  const double X = px + 0.5 - c.dox - c.m[6], Y = py + 0.5 - c.doy - c.m[7];
  x = (X * e - Y * d) / det + c.sox;
  y = (Y * a - X * b) / det + c.soy;
  return true;
}

// Builds scale, shear and rotation into one matrix and then overwrites parts of it. The order
// counts: the whole-number branch comes last and replaces a singular pair of rows, but leaves a
// perspective part in place.
void randomMatrix(Random& rnd, float* m) {
  const double angle = rnd.real(-3.2, 3.2);
  const double sx = rnd(0, 3) ? rnd.real(0.3, 3.0) : 1.0, sy = rnd(0, 3) ? rnd.real(0.3, 3.0) : sx;
  const double shear = rnd(0, 2) ? 0.0 : rnd.real(-0.8, 0.8);
  const double ca = rnd(0, 3) ? std::cos(angle) : 1.0, sa = ca == 1.0 ? 0.0 : std::sin(angle);
  m[0] = static_cast<float>(sx * ca);
  m[1] = static_cast<float>(sx * sa);
  m[2] = 0;
  m[3] = static_cast<float>(sy * (shear * ca - sa));
  m[4] = static_cast<float>(sy * (shear * sa + ca));
  m[5] = 0;
  m[6] = static_cast<float>(rnd.real(-8, 24));
  m[7] = static_cast<float>(rnd.real(-6, 16));
  m[8] = 1;
  if (rnd(0, 7) == 0) {  // a perspective part
    m[2] = static_cast<float>(rnd.real(-0.02, 0.02));
    m[5] = static_cast<float>(rnd.real(-0.02, 0.02));
  }
  if (rnd(0, 15) == 0) {  // singular
    m[3] = m[0] * 2;
    m[4] = m[1] * 2;
  }
  if (rnd(0, 7) == 0) {  // whole-number scales and shifts
    for (int i : {0, 4}) m[i] = static_cast<float>(rnd(1, 3));
    m[1] = m[3] = 0;
    m[6] = static_cast<float>(rnd(-4, 8));
    m[7] = static_cast<float>(rnd(-4, 8));
  }
}

TEST(TransformTest, AgreesWithThePerPixelReferenceWithKernelsOnAndOff) {
  Random rnd(27182);
  static const int dstFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBS};
  static const int srcFormats[] = {kFormatBRGB, kFormatBARGB, kFormatBS, kFormatBI};
  // 255 is listed three times so that full opacity, which has branches of its own, is drawn more
  // often; -1 and 0 must draw nothing and 400 must act like 255.
  static const int opacities[] = {-1, 0, 1, 100, 128, 254, 255, 255, 255, 400};
  int drawnCases = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    Case c{};
    c.add = rnd(0, 2) == 0;
    c.df = dstFormats[rnd(0, 8) == 0 ? 2 : rnd(0, 1)];
    c.sf = srcFormats[rnd(0, 9) == 0 ? 3 : rnd(0, 2)];
    c.dw = rnd(1, 32), c.dh = rnd(1, 24), c.sw = rnd(1, 12), c.sh = rnd(1, 10);
    c.dox = rnd(-3, 3), c.doy = rnd(-3, 3), c.sox = rnd(-2, 2), c.soy = rnd(-2, 2);
    const int cx = rnd(0, c.dw), cy = rnd(0, c.dh);
    c.clip = rnd(0, 2) ? Rect(0, 0, c.dw, c.dh) : Rect(cx, cy, rnd(0, c.dw - cx), rnd(0, c.dh - cy));
    // Mostly overlapping the image (memory positions less the origin), some reaching past it.
    auto extent = [&](int size) { return rnd(0, 15) == 0 ? rnd(-1, 0) : rnd(1, size); };
    c.source = Rect(rnd(-3, c.sw / 2) - c.sox, rnd(-3, c.sh / 2) - c.soy, extent(c.sw + 3), extent(c.sh + 3));
    randomMatrix(rnd, c.m);
    if (rnd(0, 3)) {  // mostly the source's centre onto a point of the destination
      const double x = c.sw / 2.0 - c.sox, y = c.sh / 2.0 - c.soy;
      // Solves for the shift that puts the source's centre on a chosen destination point, because
      // a purely random shift could often miss the clip rectangle. With the identity and zero
      // origins, a centre of x = 2 and a target of 10 give m[6] = 8. A perspective part is ignored
      // here, so such cases may land elsewhere.
      c.m[6] = static_cast<float>(rnd(0, c.dw) - c.dox - (x * c.m[0] + y * c.m[3]));
      c.m[7] = static_cast<float>(rnd(0, c.dh) - c.doy - (x * c.m[1] + y * c.m[4]));
    }
    c.opacity = rnd(0, 2) ? rnd(1, 254) : opacities[rnd(0, 9)];
    const auto base = randomImage(rnd, c.df, c.dw, c.dh);
    base->setOrigin(c.dox, c.doy);
    base->setClipRect(c.clip);
    const auto src = randomImage(rnd, c.sf, c.sw, c.sh);
    src->setOrigin(c.sox, c.soy);
    TransformSpans spans;
    spans.prepare(*base, *src, c.m, c.source.x, c.source.y, c.source.width, c.source.height);
    // When this is false the reference is not run and expected stays equal to base, so refused
    // cases are held to changing no pixel. The state is computed once and serves the reference in
    // each mode as well as the geometry check.
    const bool draws = spans.valid && c.opacity > 0 && drawable(c.df, c.sf);
    drawnCases += draws;
    for (KernelMode mode : kModes) {
      ScopedKernelMode scoped(mode);
      auto expected = copyOf(*base), actual = copyOf(*base);
      const bool mmx = testsupport::mmxRulesActive() && c.sf != kFormatBS;
      if (draws) reference(c, spans, *expected, *src, mmx);
      if (c.add) {
        actual->drawImageTransformedAdd(src.get(), c.m, c.source.x, c.source.y, c.source.width, c.source.height, c.opacity);
      } else {
        actual->drawImageTransformed(src.get(), c.m, c.source.x, c.source.y, c.source.width, c.source.height, c.opacity);
      }
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "transformed"))
          << "iteration " << iteration << " kernels " << testsupport::kernelModeName(mode) << ": " << c.describe();
    }
    // The geometry: for an affine matrix a pixel in the clip whose centre maps clearly inside the
    // cut source rectangle is within the state's run, one clearly outside is not.
    if (!draws || c.m[2] != 0 || c.m[5] != 0) continue;
    const Rect cut = Rect::intersection(
        Rect(c.source.x + c.sox, c.source.y + c.soy, c.source.width, c.source.height), Rect(0, 0, c.sw, c.sh));
    for (int py = 0; py < c.dh; ++py) {
      for (int px = 0; px < c.dw; ++px) {
        double x, y;
        if (!c.clip.contains(px, py) || !centreSource(c, px, py, x, y)) continue;
        // A hundredth of a source pixel is about 82 of the 8192 units. Float matrix entries and
        // rounded fixed-point steps may move a position slightly, so pixels this close to an edge
        // count as neither inside nor outside.
        const double margin = 0.01;
        const bool inside = x > cut.x + margin && x < cut.right() - margin && y > cut.y + margin &&
                            y < cut.bottom() - margin;
        const bool outside = x < cut.x - margin || x > cut.right() + margin || y < cut.y - margin ||
                             y > cut.bottom() + margin;
        const int j = px - spans.destinationX, i = py - spans.destinationY;
        bool inRun = false;
        if (j >= 0 && i >= 0 && j < spans.destinationWidth && i < spans.destinationHeight) {
          const std::int64_t u = spans.startU + j * spans.columnStepU + i * spans.rowStepU;
          const std::int64_t v = spans.startV + j * spans.columnStepV + i * spans.rowStepV;
          inRun = u >= spans.sourceX && u < spans.sourceX + spans.sourceWidth && v >= spans.sourceY &&
                  v < spans.sourceY + spans.sourceHeight;
        }
        if (inside) {
          ASSERT_TRUE(inRun) << "pixel " << px << "," << py << " iteration " << iteration << ": " << c.describe();
        }
        if (outside) {
          ASSERT_FALSE(inRun) << "pixel " << px << "," << py << " iteration " << iteration << ": " << c.describe();
        }
      }
    }
  }
  EXPECT_GT(drawnCases, 500);  // the generator must keep reaching the drawing code
}

// ---------------------------------------------------------------- the listed cases

std::shared_ptr<ImageBRGB> numbered(int w, int h) {
  // Green holds x + 1 and blue y + 1, so each pixel tells its own position and none equals the
  // zero background.
  auto img = ImageBRGB::create(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img->setPixel(x, y, 0xFF000000u | static_cast<std::uint32_t>(x + 1) << 8 | static_cast<std::uint32_t>(y + 1));
  }
  return img;
}

TEST(TransformTest, IdentityAndScaleTwoDrawTheirPixels) {
  const auto src = numbered(3, 2);
  auto dst = ImageBRGB::create(8, 6);
  dst->drawImageTransformed(src.get(), kIdentity, 0, 0, 3, 2, 255);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst->getPixelRgb(x, y), x < 3 && y < 2 ? src->getPixelRgb(x, y) : 0u);
  }
  auto big = ImageBRGB::create(8, 6);
  const float two[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
  big->drawImageTransformed(src.get(), two, 0, 0, 3, 2, 255);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(big->getPixelRgb(x, y), x < 6 && y < 4 ? src->getPixelRgb(x / 2, y / 2) : 0u) << x << "," << y;
    }
  }
}

TEST(TransformTest, WhatDrawsNothing) {
  const auto src = numbered(4, 4);
  auto dst = ImageBRGB::create(8, 8);
  const float singular[9] = {1, 2, 0, 2, 4, 0, 1, 1, 1};
  dst->drawImageTransformed(src.get(), singular, 0, 0, 4, 4, 255);
  dst->drawImageTransformedAdd(src.get(), singular, 0, 0, 4, 4, 255);
  dst->drawImageTransformed(src.get(), kIdentity, 0, 0, 4, 4, 0);
  dst->drawImageTransformedAdd(src.get(), kIdentity, 0, 0, 4, 4, -5);
  dst->drawImageTransformed(nullptr, kIdentity, 0, 0, 4, 4, 255);
  dst->drawImageTransformed(src.get(), kIdentity, 4, 0, 4, 4, 255);  // the source rectangle misses the image
  const float away[9] = {1, 0, 0, 0, 1, 0, 100, 0, 1};
  dst->drawImageTransformed(src.get(), away, 0, 0, 4, 4, 255);  // misses the clip rectangle
  // A mapping finer than 13 fraction bits can step: refused rather than wrapped.
  const float tiny[9] = {1e-6f, 0, 0, 0, 1e-6f, 0, 2, 2, 1};
  // One destination column would step 1e6 source pixels, or 8.192e9 units of 1/8192, which does
  // not fit a 32-bit int.
  dst->drawImageTransformed(src.get(), tiny, 0, 0, 4, 4, 255);
  auto bs = ImageBS::create(8, 8);
  bs->drawImageTransformed(src.get(), kIdentity, 0, 0, 4, 4, 255);
  EXPECT_TRUE(testsupport::imagesEqual(*ImageBRGB::create(8, 8), *dst));
  EXPECT_TRUE(testsupport::imagesEqual(*ImageBS::create(8, 8), *bs));
}

TEST(TransformTest, ACutSourceRectangleLeavesTheCutPartAlone) {
  // The identity with source rectangle (-2, 0, 6, 2) on a 3 x 2 image: only memory columns 0 to
  // 2 are drawn, at destination columns 0 to 2; what would map to the cut part stays.
  const auto src = numbered(3, 2);
  auto dst = ImageBRGB::create(8, 3);
  dst->setRect(0, 0, 8, 3, 0xFF777777u);
  dst->drawImageTransformed(src.get(), kIdentity, -2, 0, 6, 2, 255);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(dst->getPixelRgb(x, 0), x < 3 ? src->getPixelRgb(x, 0) : 0x777777u) << x;
  }
}

TEST(TransformTest, AnEighthTurnLeavesTheCornersOfItsBox) {
  auto src = ImageBRGB::create(8, 8);
  src->setRect(0, 0, 8, 8, 0xFFFFFFFFu);
  auto dst = ImageBRGB::create(16, 16);
  const float c = std::cos(0.785398163f), s = std::sin(0.785398163f);
  const float m[9] = {c, s, 0, -s, c, 0, 8, 2, 1};  // the diamond spans x 2.3 .. 13.7, y 2 .. 13.3
  dst->drawImageTransformed(src.get(), m, 0, 0, 8, 8, 255);
  EXPECT_EQ(dst->getPixelRgb(8, 7), 0xFFFFFFu);  // the centre
  // These lie inside the bounding box but outside the diamond: the centre of (3, 3) is 4.5 + 4.16
  // = 8.66 from (8, 7.66) in summed distance, and the diamond reaches 5.66. A drawing that filled
  // the whole box would colour them.
  for (auto [x, y] : {std::pair{3, 3}, {12, 3}, {3, 12}, {12, 12}}) EXPECT_EQ(dst->getPixelRgb(x, y), 0u) << x << "," << y;
  EXPECT_EQ(dst->getPixelRgb(8, 3), 0xFFFFFFu);  // the top tip's column
  EXPECT_EQ(dst->getPixelRgb(8, 1), 0u);
}

TEST(TransformTest, APerspectiveMatrixBoundsByTheProjectedCornersAndSamplesAffinely) {
  // W = 1 + 0.25 x: the corner (4, 0) lands at (2, 0), so the box is 2 pixels wide; inside it
  // the affine part (the identity) samples columns 0 and 1 unchanged.
  const auto src = numbered(4, 2);
  auto dst = ImageBRGB::create(6, 3);
  const float m[9] = {1, 0, 0.25f, 0, 1, 0, 0, 0, 1};
  dst->drawImageTransformed(src.get(), m, 0, 0, 4, 2, 255);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(dst->getPixelRgb(x, 0), x < 2 ? src->getPixelRgb(x, 0) : 0u) << x;
  }
  // The corner (0, 2) has W = 1 and stays where it is, so the box is two rows high although the
  // corner (4, 2) lands at (2, 1).
  EXPECT_EQ(dst->getPixelRgb(0, 1), src->getPixelRgb(0, 1));
}

TEST(TransformTest, ThreeBytesUnderFourBytesRoundByTheirRule) {
  struct Row {
    int d, s, sa, opacity, plain, mmx;
  };
  // At opacity 255 the plain loop rounds toward zero, the MMX rule down; below it the weights
  // are (sA * p) div 255 and (sA * p) >> 8. Opaque samples are copied by both.
  const Row rows[] = {{255, 0, 128, 255, 128, 127}, {0, 255, 255, 128, 127, 126},
                      {0, 255, 255, 255, 255, 255}, {7, 99, 0, 255, 7, 7}};
  // In the first row the product is -255 * 128 = -32640, which the plain loop rounds to -127 and
  // the MMX rule to -128. In the second the plain weight is 128 and 255 * 128 >> 8 = 127, while
  // the MMX weight is 127 and 255 * 127 >> 8 = 126.
  for (const Row& r : rows) {
    for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff}) {
      ScopedKernelMode scoped(mode);
      auto src = ImageBARGB::create(1, 1);
      src->setPixel(0, 0, static_cast<std::uint32_t>(r.sa) << 24 | 0x010101u * static_cast<std::uint32_t>(r.s));
      auto dst = ImageBRGB::create(1, 1);
      dst->setPixel(0, 0, 0xFF000000u | 0x010101u * static_cast<std::uint32_t>(r.d));
      dst->drawImageTransformed(src.get(), kIdentity, 0, 0, 1, 1, r.opacity);
      const int want = testsupport::mmxRulesActive() ? r.mmx : r.plain;
      EXPECT_EQ(dst->pixelAddress(0, 0)[1], want) << "d " << r.d << " s " << r.s << " sA " << r.sa << " p " << r.opacity
                                                  << " " << testsupport::kernelModeName(mode);
    }
  }
}

TEST(TransformTest, AddWeighsThreeByteSourcesByDivision) {
  auto src = ImageBRGB::create(1, 1);
  src->setPixel(0, 0, 0xFFFFFFFFu);
  auto dst = ImageBRGB::create(1, 1);
  dst->drawImageTransformedAdd(src.get(), kIdentity, 0, 0, 1, 1, 255);
  EXPECT_EQ(dst->getPixelRgb(0, 0), 0xFFFFFFu);  // d + s, not 254 as in the additive stretch
  auto half = ImageBRGB::create(1, 1);
  half->drawImageTransformedAdd(src.get(), kIdentity, 0, 0, 1, 1, 128);
  EXPECT_EQ(half->getPixelRgb(0, 0), 0x808080u);  // 255 * 128 div 255
}

}  // namespace
}  // namespace vell::image

namespace vell::image {
namespace {

TEST(TransformTest, ExtremeMatricesAndRectanglesStayInsideTheImages) {
  // Nothing here may read or write outside the pictures (the sanitizer build checks); what is
  // drawn must come from the source.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  // Besides infinity and NaN the table has a matrix whose W is 0 everywhere and one with W = 1 - x
  // - y, which reaches 0 inside the source. Some scales and shifts are so large that mapped
  // corners leave the range of an int.
  const float matrices[][9] = {
      {1e30f, 0, 0, 0, 1e30f, 0, 0, 0, 1},       {1e-30f, 0, 0, 0, 1e-30f, 0, 3, 3, 1},
      {-1e6f, 1e6f, 0, 1e6f, 1e6f, 0, 5, 5, 1},  {1, 0, 0, 0, 1, 0, 1e20f, -1e20f, 1},
      {inf, 0, 0, 0, 1, 0, 0, 0, 1},             {1, 0, nan, 0, 1, 0, 0, 0, 1},
      {1, 0, 0, 0, 1, 0, 0, 0, 0},               {1, 0, -1, 0, 1, -1, 0, 0, 1},
      {0.001f, 0, 0, 0, 1000, 0, 2, -4000, 1},   {-1, 0, 0, 0, -1, 0, 7, 5, 1},
  };
  const Rect rects[] = {Rect(0, 0, 6, 4), Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
                        Rect(INT_MAX, 0, INT_MAX, 4), Rect(-5, -5, INT_MAX, INT_MAX),
                        Rect(2, 1, 1, 1)};
  auto src = ImageBARGB::create(6, 4);
  src->setRect(0, 0, 6, 4, 0xFF204060u);
  for (const auto& m : matrices) {
    for (const Rect& r : rects) {
      // Half the int range is used so that -origin can be formed: negating INT_MIN itself would
      // overflow. The two images get opposite origins.
      for (int origin : {0, INT_MIN / 2, INT_MAX / 2}) {
        auto dst = ImageBRGB::create(9, 7);
        dst->setOrigin(origin, -origin);
        src->setOrigin(-origin, origin);
        dst->drawImageTransformed(src.get(), m, r.x, r.y, r.width, r.height, INT_MAX);
        dst->drawImageTransformedAdd(src.get(), m, r.x, r.y, r.width, r.height, 100);
        for (int y = 0; y < 7; ++y) {
          for (int x = 0; x < 9; ++x) {
            const std::uint32_t p = dst->pixelAddress(x, y)[0];
            // A pixel may be missed by both calls (0), drawn by the first (0x60 = 96), by the
            // second (96 * 100 / 255 = 37) or by both (96 + 37 = 133); any other blue value cannot
            // come from the source colour.
            EXPECT_TRUE(p == 0 || p == 0x60 || p == 0x60 * 100 / 255 || p == 0x60 + 0x60 * 100 / 255) << p;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vell::image
