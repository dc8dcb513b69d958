// The transition operations and the ramp table against naive references written from their
// rules, with the kernels on and off, sources of unequal sizes included.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "framework/image/image.h"
#include "framework/image/ramp_table.h"
#include "framework/image/transition.h"
#include "tests/support/image_dump.h"
#include "tests/support/image_kernels.h"
#include "tests/support/pixel_reference.h"

namespace vell::image {
namespace {

using testsupport::KernelMode;
using testsupport::ScopedKernelMode;
using namespace testsupport::ref;

constexpr KernelMode kModes[] = {KernelMode::kSimd, KernelMode::kSwitchesOff,
                                 KernelMode::kNoFeatureBits};

// ---------------------------------------------------------------- ramp tables

std::vector<int> ramp(int low, int high, int start, int end, int length = 256) {
  // Eight guard bytes of 0xAB follow the table, so a write past its length shows up in each test
  // that uses this helper. The entries return as ints, which lets callers compare them with plain
  // numbers.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(length) + 8, 0xAB);
  imagefilter::makeRampTable(table.data(), length, low, high, start, end);
  for (std::size_t i = static_cast<std::size_t>(length); i < table.size(); ++i) {
    EXPECT_EQ(table[i], 0xAB) << "written past the end at " << i;
  }
  return std::vector<int>(table.begin(), table.begin() + length);
}

TEST(RampTableTest, LowRampHigh) {
  // Entries up to start hold low, entries from end hold high, and between them entry i is low + (i
  // - start)(high - low) / (end - start) in whole numbers: entry 105 is 5 * 255 / 10 = 127 and
  // entry 109 is 9 * 255 / 10 = 229.
  const auto t = ramp(0, 255, 100, 110);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[100], 0);
  EXPECT_EQ(t[101], 25);
  EXPECT_EQ(t[105], 127);
  EXPECT_EQ(t[109], 229);
  EXPECT_EQ(t[110], 255);
  EXPECT_EQ(t[255], 255);
  EXPECT_EQ(ramp(0, 255, -10, 10)[0], 127);  // no entry at low, measured from -10
  // Falling ramps truncate toward zero; values are stored as bytes.
  EXPECT_EQ(ramp(200, 100, 0, 3)[1], 200 + (1 * -100) / 3);
  EXPECT_EQ(ramp(300, -1, 5, 5)[2], 300 & 0xFF);
  // An end at or below start + 1 leaves no ramp entries.
  const auto steep = ramp(10, 20, 50, 51);
  EXPECT_EQ(steep[50], 10);
  EXPECT_EQ(steep[51], 20);
  // With end below start, start decides: entry 50 is low and entry 51 already high, just as for
  // end = 51.
  const auto backwards = ramp(10, 20, 50, 20);
  EXPECT_EQ(backwards[50], 10);
  EXPECT_EQ(backwards[51], 20);
}

TEST(RampTableTest, NeverWritesPastTheLengthWhateverTheValues) {
  const int values[] = {INT_MIN, -1000, -1, 0, 1, 7, 255, 1000, INT_MAX};
  for (int low : {0, INT_MIN}) {
    for (int high : {255, INT_MAX}) {
      for (int start : values) {
        for (int end : values) {
          // The guard check inside ramp does the real work here. Pairs such as start = INT_MIN and
          // end = INT_MAX have a difference that exceeds a 32-bit int.
          const auto t = ramp(low, high, start, end, 9);
          // Each entry is low, a ramp value between low and high, or high (as bytes).
          ASSERT_EQ(t.size(), 9u);
        }
      }
    }
  }
  ramp(0, 255, 0, 10, 0);  // length 0 writes nothing
}

// ---------------------------------------------------------------- listed cases

std::shared_ptr<Image> filled(int format, int w, int h, std::uint32_t color) {
  std::shared_ptr<Image> img;
  if (format == kFormatBARGB) {
    img = ImageBARGB::create(w, h);
  } else {
    img = ImageBRGB::create(w, h);
  }
  img->setRect(0, 0, w, h, color);
  return img;
}

TEST(TransitionTest, PatternIsAnchoredToMemoryPositions) {
  auto src = filled(kFormatBRGB, 20, 9, 0xFFFFFF);
  auto dst = ImageBRGB::create(20, 9);
  dst->setOrigin(3, 1);  // position (-2, 0) is memory (1, 1): an odd start
  dst->copyImagePattern(src.get(), -2, 0, 0, 0, 17, 8, 0x80000000u);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 1 && x < 18 && y >= 1 && y < 9;
      // The 32 bits tile the plane in blocks of 8 x 4, with the top bit at the block's first
      // position. It therefore sets columns 8 and 16 in rows 4 and 8; a pattern counted from the
      // rectangle's own corner would set columns 1, 9 and 17 instead.
      const bool set = inside && x % 8 == 0 && y % 4 == 0;
      EXPECT_EQ(dst->pixelAddress(x, y)[0], set ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(TransitionTest, DisjointPatternsAccumulate) {
  Random rnd(8);
  auto src = randomImage(rnd, kFormatBRGB, 13, 7);
  auto dst = ImageBRGB::create(13, 7);
  // The four words share no bit and together have all 32 set, so after the last call each pixel
  // has been copied once. The size 13 x 7 leaves partial blocks at the right and bottom.
  const std::uint32_t steps[] = {0x80000000u, 0x00010000u, 0x7F00FF00u, 0x00FE00FFu};
  for (std::uint32_t p : steps) dst->copyImagePattern(src.get(), 0, 0, 0, 0, 13, 7, p);
  EXPECT_TRUE(testsupport::imagesEqual(*src, *dst, "accumulated"));
  auto once = ImageBRGB::create(13, 7);
  once->copyImagePattern(src.get(), 0, 0, 0, 0, 13, 7, 0xFFFFFFFFu);
  EXPECT_TRUE(testsupport::imagesEqual(*src, *once, "full-pattern"));
}

TEST(TransitionTest, CrossFadeEndsAndMiddle) {
  Random rnd(9);
  auto a = randomImage(rnd, kFormatBRGB, 16, 8);
  auto b = randomImage(rnd, kFormatBRGB, 16, 8);
  for (int df : {kFormatBRGB, kFormatBARGB}) {
    auto base = randomImage(rnd, df, 16, 8);
    for (KernelMode mode : kModes) {
      ScopedKernelMode scoped(mode);
      // Rates at or beyond the ends must equal a plain drawImage of the first or second image,
      // values outside 0 to 255 included.
      for (int rate : {0, -5, 255, 300}) {
        auto expected = copyOf(*base), actual = copyOf(*base);
        expected->drawImage(rate <= 0 ? a.get() : b.get(), 0, 0, 0, 0, 16, 8);
        actual->drawCrossFade(a.get(), b.get(), 0, 0, 0, 0, 0, 0, 16, 8, rate);
        EXPECT_TRUE(testsupport::imagesEqual(*expected, *actual, "cross-fade-end")) << rate;
      }
      auto mid = copyOf(*base);
      // At rate 128 the first image weighs 255 - 128 = 127. Without the MMX rule the fade is a
      // dither: (127 + 15) / 16 = 8 picks the pattern with 16 of its 32 bits set, which the check
      // below expects to be 0xaa55aa55.
      mid->drawCrossFade(a.get(), b.get(), 0, 0, 0, 0, 0, 0, 16, 8, 128);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
          const Px pa = readPx(*a, x, y), pb = readPx(*b, x, y), got = readPx(*mid, x, y);
          if (testsupport::mmxRulesActive()) {
            EXPECT_EQ(withAlpha(got, 0), withAlpha(lerpPx(pb, pa, 127), 0)) << x << "," << y;
          } else {
            const bool takesA = withAlpha(got, 0) == withAlpha(pa, 0);
            EXPECT_TRUE(takesA || withAlpha(got, 0) == withAlpha(pb, 0));
            // Where both images have the same colour, the pixel cannot show which one it came
            // from, so such pixels pass either way.
            EXPECT_EQ(takesA || pa == pb, patternBit(0xaa55aa55u, x, y) || pa == pb);
          }
          if (df == kFormatBARGB) {
            EXPECT_EQ(got.a, 255);
          }
        }
      }
    }
  }
}

TEST(TransitionTest, DitherPatternsGrowByTwoBits) {
  for (int k = 1; k <= 16; ++k) {
    const std::uint32_t p = crossFadeDitherPatterns[k], q = crossFadeDitherPatterns[k - 1];
    EXPECT_EQ(__builtin_popcount(p), 2 * k);
    // Each pattern contains the one before it, so as the rate grows and k falls, a pixel that has
    // switched to the second image does not switch back.
    EXPECT_EQ(p & q, q) << k;
  }
}

TEST(TransitionTest, MaskedBlendCases) {
  Random rnd(10);
  auto a = randomImage(rnd, kFormatBRGB, 12, 5);
  auto b = randomImage(rnd, kFormatBRGB, 12, 5);
  auto argb = randomImage(rnd, kFormatBARGB, 12, 5);
  for (KernelMode mode : kModes) {
    ScopedKernelMode scoped(mode);
    auto zero = ImageBS::create(12, 5);
    auto dst = ImageBRGB::create(12, 5);
    // The fresh mask holds zeros, and weight 0 for the first image leaves the second one alone.
    dst->drawMaskedBlend(a.get(), b.get(), 0, 0, 0, 0, 0, 0, 12, 5, zero.get());
    EXPECT_TRUE(testsupport::imagesEqual(*b, *dst, "zero-mask"));
    // Any 4-byte source: nothing.
    auto untouched = ImageBRGB::create(12, 5);
    untouched->drawMaskedBlend(argb.get(), b.get(), 0, 0, 0, 0, 0, 0, 12, 5, zero.get());
    untouched->drawMaskedBlend(a.get(), argb.get(), 0, 0, 0, 0, 0, 0, 12, 5, zero.get());
    EXPECT_TRUE(testsupport::imagesEqual(*ImageBRGB::create(12, 5), *untouched, "argb-source"));
    // A narrow mask limits the width; one that ends left of the rectangle draws nothing.
    auto narrow = ImageBS::create(7, 5);
    auto limited = ImageBRGB::create(12, 5);
    // The mask is read at the destination's memory position, not from the rectangle's corner: with
    // a 7-pixel mask and a rectangle from x = 2, columns 2 to 6 are drawn.
    limited->drawMaskedBlend(a.get(), b.get(), 2, 0, 0, 0, 0, 0, 10, 5, narrow.get());
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(limited->getPixel(x, 2), x >= 2 && x < 7 ? b->getPixel(x - 2, 2) : 0xFF000000u) << x;
    }
    auto none = ImageBRGB::create(12, 5);
    none->drawMaskedBlend(a.get(), b.get(), 8, 0, 0, 0, 0, 0, 4, 5, narrow.get());
    EXPECT_TRUE(testsupport::imagesEqual(*ImageBRGB::create(12, 5), *none, "mask-left"));
  }
}

TEST(TransitionTest, ExtremePositionsReadNothingOutside) {
  Random rnd(11);
  auto a = randomImage(rnd, kFormatBRGB, 6, 4), b = randomImage(rnd, kFormatBRGB, 5, 3);
  auto grey = randomImage(rnd, kFormatBS, 6, 4), mask = randomImage(rnd, kFormatBS, 7, 4);
  auto argbA = randomImage(rnd, kFormatBARGB, 6, 4), argbB = randomImage(rnd, kFormatBARGB, 5, 3);
  auto rgb = ImageBRGB::create(8, 4);
  auto argb = ImageBARGB::create(8, 4);
  auto bs = ImageBS::create(8, 4);
  const int values[] = {INT_MIN, -70000, -3, 0, 2, 70000, INT_MAX};
  std::uint8_t ramp[256] = {};
  for (int p : values) {
    // No pixels are compared here; the test can fail only through a bad access or a crash. Mixing
    // p and q among the arguments makes positions and sizes extreme together, so their sums can
    // leave the int range, and the images differ in size so that a limit taken from the wrong one
    // can lead outside another.
    for (int q : values) {
      rgb->copyImagePattern(a.get(), p, q, q, p, p, q, 0xFFFFFFFFu);
      bs->applyRampMask(grey.get(), q, p, p, q, q, p, 0, 255, p, q);
      rgb->drawCrossFade(a.get(), b.get(), p, 0, q, 0, p, q, q, 4, 100);
      argb->drawMaskedBlend(a.get(), b.get(), 0, p, q, p, 0, q, p, q, mask.get());
      argb->blendImages(argbA.get(), argbB.get(), p, q, q, p, p, 0, q, p, 77);
      argb->blendRect(argbA.get(), b.get(), q, 0, p, q, 0, p, q, p, 77);
      argb->applyMask(argbA.get(), p, q, q, p, p, q, mask.get(), 100, p, q, ramp, 256);
      argb->fillRectBlend(p, q, q, p, 0x80FFFFFF, 3);
    }
  }
}

// ---------------------------------------------------------------- against the references

enum class Op { kPattern, kRamp, kCrossFade, kMasked };

// One random call. The struct serves all four operations, and each reads its own part: rate for
// the cross-fade, low to end for the ramp, pattern for the pattern copy, maskFmt, mw and mh for
// the mask.
struct Case {
  Op op;
  int df, f1, f2, maskFmt;
  int dw, dh, w1, h1, w2, h2, mw, mh;
  int x, y, ax, ay, bx, by, w, h;
  int rate, low, high, start, end;
  std::uint32_t pattern;

  // Takes the images as well, because origins and the clip rectangle are kept in them and not in
  // the case.
  std::string describe(const Image& dst, const Image& a, const Image& b) const {
    std::ostringstream o;
    o << "op " << static_cast<int>(op) << " dst fmt " << df << " " << dw << "x" << dh
      << " origin (" << dst.originX() << "," << dst.originY() << ") clip (" << dst.clipRect().x
      << "," << dst.clipRect().y << "," << dst.clipRect().width << "," << dst.clipRect().height
      << ") first fmt " << f1 << " " << w1 << "x" << h1 << " origin (" << a.originX() << ","
      << a.originY() << ") second fmt " << f2 << " " << w2 << "x" << h2 << " origin ("
      << b.originX() << "," << b.originY() << ") mask fmt " << maskFmt << " " << mw << "x" << mh
      << " rect (" << x << "," << y << ") from (" << ax << "," << ay << ") and (" << bx << ","
      << by << ") " << w << "x" << h << " rate " << rate << " ramp " << low << "," << high
      << "," << start << "," << end << " pattern " << std::hex << pattern;
    return o.str();
  }
};

bool inside(const Image& img, long long x, long long y) {
  return x >= 0 && y >= 0 && x < img.width() && y < img.height();
}

// Each pixel of the rectangle is handled when its destination lies in the clip rectangle and
// every image it reads has it inside.
void reference(const Case& c, Image& dst, const Image& a, const Image& b, const Image& mask,
               bool mmx) {
  const bool twoSources = c.op == Op::kCrossFade || c.op == Op::kMasked;
  // The end rates go to drawImage before the format test below, so they draw for whatever formats
  // drawImage accepts, also where a real mix would be refused.
  if (c.op == Op::kCrossFade && (c.rate <= 0 || c.rate >= 255)) {
    if (c.rate <= 0) {
      dst.drawImage(&a, c.x, c.y, c.ax, c.ay, c.w, c.h);
    } else {
      dst.drawImage(&b, c.x, c.y, c.bx, c.by, c.w, c.h);
    }
    return;
  }
  if (twoSources) {
    if (!(c.df == kFormatBRGB || c.df == kFormatBARGB) || c.f1 != kFormatBRGB || c.f2 != kFormatBRGB) return;
    if (c.op == Op::kMasked && c.maskFmt != kFormatBS) return;
  } else if (c.op == Op::kPattern) {
    if (c.df != kFormatBRGB || c.f1 != kFormatBRGB) return;
  } else if (c.df != kFormatBS || c.f1 != kFormatBS) {
    return;
  }
  std::uint8_t table[256];
  imagefilter::makeRampTable(table, 256, c.low, c.high, c.start, c.end);
  // Rounds (255 - rate) / 16 up: rate 1 gives 16, 128 gives 8 and 254 gives 1, so a rate strictly
  // between 0 and 255 keeps the index within 1 to 16. The other operations do not use k.
  const int k = (255 - c.rate + 15) / 16;
  for (int j = 0; j < c.h; ++j) {
    for (int i = 0; i < c.w; ++i) {
      // Positions are summed in long long, so adding the offset and the origin cannot overflow.
      const long long px = static_cast<long long>(c.x) + i + dst.originX();
      const long long py = static_cast<long long>(c.y) + j + dst.originY();
      const long long ux = static_cast<long long>(c.ax) + i + a.originX();
      const long long uy = static_cast<long long>(c.ay) + j + a.originY();
      const long long vx = static_cast<long long>(c.bx) + i + b.originX();
      const long long vy = static_cast<long long>(c.by) + j + b.originY();
      if (!dst.clipRect().contains(static_cast<int>(px), static_cast<int>(py)) || !inside(a, ux, uy)) continue;
      if (twoSources && !inside(b, vx, vy)) continue;
      if (c.op == Op::kMasked && !inside(mask, px, py)) continue;
      const int X = static_cast<int>(px), Y = static_cast<int>(py);
      const Px pa = readPx(a, static_cast<int>(ux), static_cast<int>(uy));
      // Starting from the destination's pixel means a cleared pattern bit writes back what was
      // there, and the ramp replaces one channel only.
      Px out = readPx(dst, X, Y);
      switch (c.op) {
        case Op::kPattern:
          if (patternBit(c.pattern, X, Y)) out = pa;
          break;
        case Op::kRamp:
          out.b = table[pa.b];
          break;
        case Op::kCrossFade: {
          const Px pb = readPx(b, static_cast<int>(vx), static_cast<int>(vy));
          if (mmx) {
            out = lerpPx(pb, pa, 255 - c.rate);
          } else {
            out = patternBit(crossFadeDitherPatterns[k], X, Y) ? pa : pb;
          }
          // Both mixing operations end with alpha 255, so a 4-byte destination becomes opaque
          // wherever it is drawn, whatever alpha it had.
          out.a = 255;
          break;
        }
        case Op::kMasked: {
          const Px pb = readPx(b, static_cast<int>(vx), static_cast<int>(vy));
          // The mask byte is the first image's weight: 0 leaves the second image, higher values
          // move towards the first. The same rule is expected in each mode, unlike the cross-fade.
          out = lerpPx(pb, pa, mask.pixelAddress(X, Y)[0]);
          out.a = 255;
          break;
        }
      }
      writePx(dst, X, Y, out);
    }
  }
}

// Issues the real call for a case, the counterpart of reference with the same arguments, so that
// the random test can treat all four operations alike.
void run(const Case& c, Image& dst, const Image& a, const Image& b, const Image& mask) {
  switch (c.op) {
    case Op::kPattern: return dst.copyImagePattern(&a, c.x, c.y, c.ax, c.ay, c.w, c.h, c.pattern);
    case Op::kRamp: return dst.applyRampMask(&a, c.x, c.y, c.ax, c.ay, c.w, c.h, c.low, c.high, c.start, c.end);
    case Op::kCrossFade:
      return dst.drawCrossFade(&a, &b, c.x, c.y, c.ax, c.ay, c.bx, c.by, c.w, c.h, c.rate);
    case Op::kMasked:
      return dst.drawMaskedBlend(&a, &b, c.x, c.y, c.ax, c.ay, c.bx, c.by, c.w, c.h, &mask);
  }
}

// Rows long enough for the widest forms (64 pixels a step) and their remainders, from odd
// positions: the rule wipe's ramp and masked blend give the plain loops' bytes in every mode.
TEST(TransitionTest, WideRowsOfTheRuleWipeAgreeWithTheRulesInEveryMode) {
  Random rnd(54);
  const KernelMode modes[] = {KernelMode::kSimd, KernelMode::kNoAvx512, KernelMode::kNoAvx, KernelMode::kSwitchesOff};
  // The widths sit around multiples of 64: 63 has no full step, 65 has one and a remainder of 1,
  // 127 is 64 + 63 and 641 is ten steps and 1.
  for (const int w : {63, 64, 65, 127, 130, 199, 641}) {
    const int x = rnd(0, 2), h = 3;
    auto a = randomImage(rnd, kFormatBRGB, w + 3, h), b = randomImage(rnd, kFormatBRGB, w + 3, h);
    auto grey = randomImage(rnd, kFormatBS, w + 3, h), base = randomImage(rnd, kFormatBRGB, w + 3, h);
    const int start = rnd(-20, 200), end = start + rnd(0, 80);
    std::uint8_t table[256];
    imagefilter::makeRampTable(table, 256, 0, 255, start, end);
    for (KernelMode mode : modes) {
      ScopedKernelMode scoped(mode);
      auto mask = ImageBS::create(w + 3, h);
      // The mask is filled with 0x5A first so that bytes beside the ramp rectangle can be checked
      // as untouched; the three spare columns leave room for them.
      std::memset(mask->pixelAddress(0, 0), 0x5A, static_cast<std::size_t>(mask->rowStride()) * h);
      mask->applyRampMask(grey.get(), x, 0, x, 0, w, h, 0, 255, start, end);
      // The mask just made by the ramp is the input here, so a wrong ramp byte would spoil the
      // blend too; the loop below therefore checks the mask byte before the mixed pixel.
      auto mixed = copyOf(*base);
      mixed->drawMaskedBlend(a.get(), b.get(), x, 0, x, 0, x, 0, w, h, mask.get());
      for (int y = 0; y < h; ++y) {
        for (int X = 0; X < w + 3; ++X) {
          const bool inside = X >= x && X < x + w;
          const std::uint8_t m = inside ? table[grey->pixelAddress(X, y)[0]] : 0x5A;
          ASSERT_EQ(mask->pixelAddress(X, y)[0], m) << testsupport::kernelModeName(mode) << " w " << w << " at " << X;
          const Px want = inside ? lerpPx(readPx(*b, X, y), readPx(*a, X, y), m) : readPx(*base, X, y);
          ASSERT_EQ(readPx(*mixed, X, y), want) << testsupport::kernelModeName(mode) << " w " << w << " at " << X;
        }
      }
    }
  }
}

TEST(TransitionTest, AgreesWithTheNaiveReferenceWithKernelsOnAndOff) {
  Random rnd(2110);
  static const int formats[] = {kFormatBRGB, kFormatBRGB, kFormatBRGB, kFormatBARGB, kFormatBS};
  // Several listed rates sit where the rule changes: 14 gives k = 16 and 15 gives 15, 239 is the
  // lowest rate with k = 1, and 0 and 255 hand over to drawImage.
  static const int rates[] = {-1, 0, 1, 14, 15, 127, 128, 200, 239, 254, 255, 256};
  for (int iteration = 0; iteration < 2500; ++iteration) {
    Case c{};
    c.op = static_cast<Op>(rnd(0, 3));
    // Mostly the drawn formats of each operation, sometimes another.
    const int usual = c.op == Op::kRamp ? kFormatBS : kFormatBRGB;
    const bool twoSources = c.op == Op::kCrossFade || c.op == Op::kMasked;
    c.df = rnd(0, 7) == 0 ? formats[rnd(0, 4)] : twoSources && rnd(0, 1) ? kFormatBARGB : usual;
    c.f1 = rnd(0, 7) == 0 ? formats[rnd(0, 4)] : usual;
    c.f2 = rnd(0, 7) == 0 ? formats[rnd(0, 4)] : usual;
    c.maskFmt = rnd(0, 6) ? kFormatBS : kFormatBRGB;
    c.dw = rnd(1, 40), c.dh = rnd(1, 7), c.w1 = rnd(1, 40), c.h1 = rnd(1, 7);
    c.w2 = rnd(1, 40), c.h2 = rnd(1, 7), c.mw = rnd(1, 44), c.mh = rnd(1, 8);
    auto dst = randomImage(rnd, c.df, c.dw, c.dh);
    auto a = randomImage(rnd, c.f1, c.w1, c.h1);
    auto b = randomImage(rnd, c.f2, c.w2, c.h2);
    auto mask = randomImage(rnd, c.maskFmt, c.mw, c.mh);
    dst->setOrigin(rnd(-3, 3), rnd(-2, 2));
    a->setOrigin(rnd(-3, 3), rnd(-2, 2));
    b->setOrigin(rnd(-3, 3), rnd(-2, 2));
    mask->setOrigin(rnd(-3, 3), rnd(-2, 2));  // not applied: the mask follows memory positions
    const int cx = rnd(0, c.dw), cy = rnd(0, c.dh);
    dst->setClipRect(rnd(0, 2) ? Rect(0, 0, c.dw, c.dh) : Rect(cx, cy, rnd(0, c.dw - cx), rnd(0, c.dh - cy)));
    // Start positions are chosen in memory coordinates, from slightly before the image to its
    // middle, and then made relative to the origin; this makes an overlap likely while still
    // reaching outside.
    c.x = rnd(-4, c.dw / 2) - dst->originX(), c.y = rnd(-2, c.dh / 2) - dst->originY();
    c.ax = rnd(-4, c.w1 / 2) - a->originX(), c.ay = rnd(-2, c.h1 / 2) - a->originY();
    c.bx = rnd(-4, c.w2 / 2) - b->originX(), c.by = rnd(-2, c.h2 / 2) - b->originY();
    // Widths reach past the largest image of 40 pixels and may be zero or negative, for which the
    // reference loops do not run.
    c.w = rnd(-2, 44), c.h = rnd(-1, 8);
    c.rate = rnd(0, 1) ? rnd(1, 254) : rates[rnd(0, 11)];
    c.low = rnd(0, 4) ? 0 : rnd(-10, 300), c.high = rnd(0, 4) ? 255 : rnd(-10, 300);
    // end may fall below start, which gives the table its step form without ramp entries.
    c.start = rnd(-20, 260), c.end = c.start + rnd(-3, 80);
    c.pattern = rnd(0, 5) == 0 ? 0u : static_cast<std::uint32_t>(rnd.engine()());
    for (KernelMode mode : kModes) {
      ScopedKernelMode scoped(mode);
      auto expected = copyOf(*dst), actual = copyOf(*dst);
      // The MMX rule is asked for inside the scope, since the mode decides whether the cross-fade
      // mixes or dithers.
      reference(c, *expected, *a, *b, *mask, testsupport::mmxRulesActive());
      run(c, *actual, *a, *b, *mask);
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "transition"))
          << "iteration " << iteration << " kernels " << testsupport::kernelModeName(mode) << ": "
          << c.describe(*dst, *a, *b);
    }
  }
}

}  // namespace
}  // namespace vell::image
