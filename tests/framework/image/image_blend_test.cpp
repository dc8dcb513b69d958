// Masks and image blends against naive references of their rules, with the plain loop, the
// MMX rule and the SSE rule; the SSE reciprocal is checked against its error bound.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "framework/image/cpu_features.h"
#include "framework/image/image.h"
#include "framework/image/transition.h"
#include "tests/support/image_dump.h"
#include "tests/support/image_kernels.h"
#include "tests/support/pixel_reference.h"

namespace vell::image {
namespace {

using testsupport::KernelMode;
using testsupport::ScopedKernelMode;
using namespace testsupport::ref;

// Which rule the alpha-weighted mix follows in a kernel mode.
enum class MixRule { kPlain, kMmx, kSse };

// The kernel modes plus one with SSE taken away, which leaves the MMX rule.
class ScopedMixRule {
 public:
  // The member sets the kernel mode before the body runs; the MMX case then narrows the feature
  // mask on top of it. Setting the mask first would leave it open to being overwritten by the
  // mode.
  explicit ScopedMixRule(MixRule rule)
      : scoped_(rule == MixRule::kPlain ? KernelMode::kSwitchesOff : KernelMode::kSimd) {
    if (rule == MixRule::kMmx) setUsableFeatureMask(~CpuFeatures::kSse);
  }
  // What actually runs on this build and machine.
  static MixRule active() {
    // A machine or build without SSE or MMX falls to the next rule, so expectations have to be
    // computed from this answer and not from the rule that was asked for.
    return useSseKernels() ? MixRule::kSse : useMmxKernels() ? MixRule::kMmx : MixRule::kPlain;
  }

 private:
  ScopedKernelMode scoped_;
};

constexpr MixRule kRules[] = {MixRule::kPlain, MixRule::kMmx, MixRule::kSse};
const char* ruleName(MixRule r) { return r == MixRule::kPlain ? "plain" : r == MixRule::kMmx ? "mmx" : "sse"; }

// ---------------------------------------------------------------- the mix of one pixel

// Allowed bytes of one destination pixel: lo[k] <= actual[k] <= hi[k].
struct Bounds {
  Px lo, hi;
};
// For rules with one right answer: with lo equal to hi, the range test becomes an equality test.
Bounds exact(const Px& p) { return {p, p}; }

// Weights the first colour by its alpha times 255 - r and the second by its alpha times r, then
// divides by the sum of the weights. The previous destination d matters only when that sum is
// zero, because its colour bytes then stay.
Bounds argbMix(const Px& d, const Px& a, const Px& b, int r, MixRule rule) {
  // The two SIMD rules treat a pair of opaque pixels as a straight lerp. The plain rule has no
  // such shortcut and sends the pair through the division, which may round differently.
  if (rule != MixRule::kPlain) {
    if (a.a == 255 && b.a == 255) {
      return exact({lerp(a.b, b.b, r), lerp(a.g, b.g, r), lerp(a.r, b.r, r), 255});
    }
    if (a.a == 0 && b.a == 0) return exact(withAlpha(d, 0));
  }
  // f is at most 255 * 255 = 65025, reached with two opaque pixels at any rate. The 64-bit type
  // matters further down, where a channel sum is multiplied by a 32-bit reciprocal.
  const long long u = a.a * (255 - r), v = b.a * r, f = u + v;
  // This can happen with one visible source too: at r = 0 the second has no weight, so a first
  // alpha of 0 is enough. It must come before the divisions by f.
  if (f == 0) return exact(withAlpha(d, 0));
  auto channel = [&](int c1, int c2) { return u * c1 + v * c2; };
  const long long n[3] = {channel(a.b, b.b), channel(a.g, b.g), channel(a.r, b.r)};
  switch (rule) {
    case MixRule::kPlain:
      return exact({int(n[0] / f), int(n[1] / f), int(n[2] / f), int(f / 255)});
    case MixRule::kMmx: {
      // The reciprocal is rounded down, so even an exact quotient can land one below. Equal greys
      // of 100 with alphas 128 at rate 100 give f = 32640, a channel sum of 3264000 and q =
      // 131586; the product is just short of 100 * 2^32, so the shift yields 99.
      const unsigned long long q = 0xFFFFFFFFull / static_cast<unsigned long long>(f);
      auto c = [&](long long x) { return int((static_cast<unsigned long long>(x) * q) >> 32); };
      // Multiplying by 257 / 65536 stands in for dividing by 255, and the added 256 makes up for
      // its being slightly too small. For f = 32640 the sum is 8388736, which shifts to 128;
      // without the 256 it would be 127.
      return exact({c(n[0]), c(n[1]), c(n[2]), int((257 * f + 256) >> 16)});
    }
    default: {
      // The approximate reciprocal's relative error, plus the rounding of the product.
      const double e = 1.5 * std::ldexp(1.0, -12) + std::ldexp(1.0, -23);
      // The result is rounded to nearest, so it may lie half a step from the quotient, widened by
      // the relative error. A quotient of exactly 100 allows just 100, while 100.49 allows 100 and
      // 101, since the error can carry it over the halfway point.
      auto lo = [&](long long x) { return std::clamp(int(std::ceil(x / double(f) * (1 - e) - 0.5)), 0, 255); };
      auto hi = [&](long long x) { return std::clamp(int(std::floor(x / double(f) * (1 + e) + 0.5)), 0, 255); };
      // The alpha gets no tolerance, as it comes from a plain multiplication and not from the
      // approximate reciprocal. It rounds to nearest where the other rules round down: alphas 128
      // and 129 at rate 200 give f = 32840, about 128.8, so 129 here and 128 there.
      const int alpha = int(std::nearbyint(static_cast<float>(f) * 0.003921568859368563f));
      return {{lo(n[0]), lo(n[1]), lo(n[2]), alpha}, {hi(n[0]), hi(n[1]), hi(n[2]), alpha}};
    }
  }
}

::testing::AssertionResult within(const Bounds& b, const Px& p) {
  // Both ends count as inside, which the exact rules rely on.
  auto in = [](int lo, int v, int hi) { return lo <= v && v <= hi; };
  if (in(b.lo.b, p.b, b.hi.b) && in(b.lo.g, p.g, b.hi.g) && in(b.lo.r, p.r, b.hi.r) && in(b.lo.a, p.a, b.hi.a)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << p.b << "," << p.g << "," << p.r << "," << p.a << " outside "
                                       << b.lo.b << ".." << b.hi.b << ", " << b.lo.g << ".." << b.hi.g << ", "
                                       << b.lo.r << ".." << b.hi.r << ", " << b.lo.a << ".." << b.hi.a;
}

std::shared_ptr<ImageBARGB> argb1(std::uint32_t color) {
  auto img = ImageBARGB::create(1, 1);
  img->setPixel(0, 0, color);
  return img;
}

// Runs one pixel through blendRect. The default destination has four different non-zero bytes, so
// a byte the blend fails to write is noticed.
Px mixed(std::uint32_t first, std::uint32_t second, int rate, std::uint32_t before = 0x11223344) {
  auto d = argb1(before);
  d->blendRect(argb1(first).get(), argb1(second).get(), 0, 0, 0, 0, 0, 0, 1, 1, rate);
  return readPx(*d, 0, 0);
}

TEST(ImageBlendTest, AlphaWeightedMixRules) {
  for (MixRule rule : kRules) {
    ScopedMixRule scoped(rule);
    const MixRule active = ScopedMixRule::active();
    const std::string name = ruleName(active);
    // Two opaque pixels at rate 128.
    const Px opaque = mixed(0xFF6432C8, 0xFFC8FA0A, 128);
    if (active == MixRule::kPlain) {
      EXPECT_EQ(opaque, (Px{(127 * 200 + 128 * 10) / 255, (127 * 50 + 128 * 250) / 255, (127 * 100 + 128 * 200) / 255, 255})) << name;
    } else {
      EXPECT_EQ(opaque, (Px{lerp(200, 10, 128), lerp(50, 250, 128), lerp(100, 200, 128), 255})) << name;
    }
    // Alphas 0 and 255 at rate 128: the second colour, alpha 128.
    const Px halfVisible = mixed(0x00FFFFFF, 0xFF102030, 128);
    EXPECT_TRUE(within(argbMix({}, {255, 255, 255, 0}, {0x30, 0x20, 0x10, 255}, 128, active), halfVisible)) << name;
    if (active == MixRule::kPlain) {
      EXPECT_EQ(halfVisible, (Px{0x30, 0x20, 0x10, 128})) << name;
    }
    // Equal colours, equal alphas 128, rate 100: the MMX rule lands one below.
    for (int c : {1, 100, 255}) {
      // Multiplying by 0x010101 puts c in all three colour bytes, so the mix has nothing to change
      // and any difference comes from rounding.
      const std::uint32_t px = 0x80000000u | static_cast<std::uint32_t>(c) * 0x010101u;
      const Px got = mixed(px, px, 100);
      if (active == MixRule::kPlain) {
        EXPECT_EQ(got, (Px{c, c, c, 128})) << name;
      } else if (active == MixRule::kMmx) {
        EXPECT_EQ(got, (Px{c - 1, c - 1, c - 1, 128})) << name;
      } else {
        // The approximate reciprocal may differ between processors, so a step either way is
        // accepted here.
        EXPECT_LE(std::abs(got.b - c), 1) << name;
      }
    }
    // No weight at all: only the alpha byte is written.
    EXPECT_EQ(mixed(0x00FFFFFF, 0x00ABCDEF, 77, 0x80123456), (Px{0x56, 0x34, 0x12, 0})) << name;
    // A 4-byte source with a 3-byte one: opaque, the alpha not read.
    auto d = argb1(0);
    auto rgb = ImageBRGB::create(1, 1);
    rgb->setPixel(0, 0, 0x0000FF);
    // Rate 51 is a fifth of 255, so blue goes from 0 to 51 exactly. The first source's alpha of
    // 0x40 would show in the colour or the alpha if it were used as a weight.
    d->blendRect(argb1(0x40000000).get(), rgb.get(), 0, 0, 0, 0, 0, 0, 1, 1, 51);
    EXPECT_EQ(readPx(*d, 0, 0), (Px{51, 0, 0, 255})) << name;
  }
}

// Every pair of alphas at several rates, each kernel against its rule.
TEST(ImageBlendTest, EveryPairOfAlphasFollowsTheKernelsRule) {
  Random rnd(113);
  auto a = ImageBARGB::create(256, 256), b = ImageBARGB::create(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // The first alpha is the column and the second the row, so one 256 x 256 blend meets all
      // 65536 pairs. The colours are random.
      writePx(*a, x, y, {rnd(0, 255), rnd(0, 255), rnd.byte(), x});
      writePx(*b, x, y, {rnd(0, 255), rnd.byte(), rnd(0, 255), y});
    }
  }
  for (MixRule rule : kRules) {
    ScopedMixRule scoped(rule);
    const MixRule active = ScopedMixRule::active();
    for (int rate : {1, 77, 128, 254}) {
      // Random contents are needed because a pixel without any weight keeps its old colour bytes.
      // The copy is taken before the blend, since the reference needs the pixel as it was.
      auto d = randomImage(rnd, kFormatBARGB, 256, 256);
      auto before = copyOf(*d);
      d->blendRect(a.get(), b.get(), 0, 0, 0, 0, 0, 0, 256, 256, rate);
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
          ASSERT_TRUE(within(argbMix(readPx(*before, x, y), readPx(*a, x, y), readPx(*b, x, y), rate, active), readPx(*d, x, y)))
              << ruleName(active) << " rate " << rate << " alphas " << x << " and " << y;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- image blends

// The expected bounds of every destination pixel: one pixel of the clipped rectangle is the
// mix where both sources have it (and both count), one source's copy at its share where only
// that one has it, and cleared where neither has.
struct Expectation {
  // Filled row by row for the whole destination; at() needs w to be set to the destination width
  // first, and checks no bounds.
  std::vector<Bounds> px;
  int w = 0;
  Bounds& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
};

// What a destination pixel becomes when a single source is copied onto it at opacity op. It covers
// the pixels of a blend that one source reaches alone. Pairs of formats that cannot be copied
// leave d as it is.
Px copyOpacityRule(int dstFmt, const Px& d, int srcFmt, const Px& s, int op) {
  if (dstFmt == kFormatBRGB) {
    // A 3-byte destination takes a colour source whole, whatever the opacity, even 0. The alpha is
    // expected as 0 because there is no byte to hold one.
    if (srcFmt == kFormatBRGB || srcFmt == kFormatBARGB) return withAlpha(s, 0);
    if (srcFmt == kFormatBS) return op > 0 ? withAlpha(s, 0) : d;
    return d;
  }
  if (dstFmt == kFormatBARGB) {
    // Opacity 0 or less clears a 4-byte pixel, colour included, whereas a grey destination is left
    // alone in the same case.
    if (op <= 0) return {};
    if (srcFmt == kFormatBRGB || srcFmt == kFormatBS) return withAlpha(s, std::min(op, 255));
    // The source alpha is scaled and rounded down: alpha 128 at opacity 204 becomes 102. From 255
    // upwards it is taken over unscaled, so an opacity of 300 cannot raise it.
    if (srcFmt == kFormatBARGB) return withAlpha(s, op >= 255 ? s.a : s.a * op / 255);
    return d;
  }
  if (dstFmt == kFormatBS && srcFmt == kFormatBS) return op > 0 ? s : d;
  return d;
}

// One random call of blendImages: destination format, the two source formats, whether each source
// is passed as null, then the positions in destination, first and second source, the size and the
// rate. Positions do not yet include the origins, and the rate may lie outside 0..255.
struct BlendCase {
  int df, f1, f2;
  bool null1, null2;
  int x, y, ax, ay, bx, by, w, h, rate;
};

// Works out the blend one pixel at a time, with no clipping of rectangles up front, so that
// mistakes in the real clipping do not repeat here. A first pass finds out which sources take part
// at all and a second one sets the bounds.
Expectation blendReference(const BlendCase& c, const Image& dst, const Image* a, const Image* b, MixRule rule,
                           bool mmx) {
  Expectation e;
  e.w = dst.width();
  for (int y = 0; y < dst.height(); ++y) {
    // Starts from the unchanged destination, so pixels outside the clip rectangle or the blended
    // area are required to stay as they were.
    for (int x = 0; x < dst.width(); ++x) e.px.push_back(exact(readPx(dst, x, y)));
  }
  const int rate = std::clamp(c.rate, 0, 255);
  // A null source covers nothing. That makes the origin used in its place below irrelevant, and
  // keeps the second pass from dereferencing it.
  auto covers = [](const Image* s, long long sx, long long sy) {
    return s && sx >= 0 && sy >= 0 && sx < s->width() && sy < s->height();
  };
  // Whether each source covers any pixel of the clipped rectangle at all.
  bool any1 = false, any2 = false;
  // Calls fn for the pixels of the rectangle that lie inside the clip rectangle, with memory
  // coordinates, that is, position plus origin, for all three images. A negative width or height
  // runs no iterations, so the destination stays untouched.
  auto eachPixel = [&](auto fn) {
    for (int j = 0; j < c.h; ++j) {
      for (int i = 0; i < c.w; ++i) {
        const long long px = static_cast<long long>(c.x) + i + dst.originX(), py = static_cast<long long>(c.y) + j + dst.originY();
        if (!dst.clipRect().contains(static_cast<int>(px), static_cast<int>(py))) continue;
        const long long ux = static_cast<long long>(c.ax) + i + (a ? a->originX() : dst.originX());
        const long long uy = static_cast<long long>(c.ay) + j + (a ? a->originY() : dst.originY());
        const long long vx = static_cast<long long>(c.bx) + i + (b ? b->originX() : dst.originX());
        const long long vy = static_cast<long long>(c.by) + j + (b ? b->originY() : dst.originY());
        fn(static_cast<int>(px), static_cast<int>(py), covers(a, ux, uy), covers(b, vx, vy), ux, uy, vx, vy);
      }
    }
  };
  eachPixel([&](int, int, bool in1, bool in2, long long, long long, long long, long long) {
    any1 |= in1;
    any2 |= in2;
  });
  // At the end rates one source drops out completely: at 0 the second, at 255 the first. Pixels
  // which the dropped source alone covers are then cleared, not copied at opacity 0.
  const bool has1 = any1 && rate != 255, has2 = any2 && rate != 0;
  const int df = dst.pixelFormat();
  eachPixel([&](int px, int py, bool in1, bool in2, long long ux, long long uy, long long vx, long long vy) {
    const Px d = readPx(dst, px, py);
    in1 = in1 && has1;
    in2 = in2 && has2;
    Bounds& out = e.at(px, py);
    if (in1 && in2) {
      // Two sources are mixed in a 4-byte destination alone; in other formats a pixel covered by
      // both keeps its value. The same goes for a grey source below, as no branch matches it.
      if (df != kFormatBARGB) return;
      const Px p1 = readPx(*a, int(ux), int(uy)), p2 = readPx(*b, int(vx), int(vy));
      const int f1 = a->pixelFormat(), f2 = b->pixelFormat();
      if (f1 == kFormatBRGB && f2 == kFormatBRGB) {
        // The pattern number is the first source's share rounded up to sixteenths. Both sources
        // count here, so the rate is 1..254 and k runs from 16 down to 1; rate 128 gives (127 +
        // 15) / 16 = 8. A set bit shows the first source, and MMX replaces the dither with a true
        // mix.
        const int k = (255 - rate + 15) / 16;
        out = exact(withAlpha(mmx ? lerpPx(p2, p1, 255 - rate) : patternBit(crossFadeDitherPatterns[k], px, py) ? p1 : p2, 255));
      } else if (f1 == kFormatBARGB && f2 == kFormatBARGB) {
        out = argbMix(d, p1, p2, rate, rule);
      } else if ((f1 == kFormatBARGB && f2 == kFormatBRGB) || (f1 == kFormatBRGB && f2 == kFormatBARGB)) {
        // With one opaque 3-byte source no alpha weighting takes place, under any rule. The
        // division truncates towards zero, so a falling channel rounds up: from 10 to 0 at rate
        // 128 it is 10 - 5 = 5.
        out = exact(withAlpha(each(p1, p2, [&](int x1, int x2) { return x1 + (x2 - x1) * rate / 255; }), 255));
      }
    } else if (in1) {
      out = exact(copyOpacityRule(df, d, a->pixelFormat(), readPx(*a, int(ux), int(uy)), 255 - rate));
    } else if (in2) {
      out = exact(copyOpacityRule(df, d, b->pixelFormat(), readPx(*b, int(vx), int(vy)), rate));
    } else if (df == kFormatBRGB || df == kFormatBARGB || df == kFormatBS) {
      // Neither source has the pixel, yet it lies in the clipped rectangle: it is erased to zero,
      // alpha included, instead of keeping the old picture.
      out = exact(Px{});
    }
  });
  return e;
}

TEST(ImageBlendTest, BlendImagesAgreesWithTheNaiveReference) {
  Random rnd(2113);
  // kFormatBARGB is listed twice to be drawn more often, since it has rules of its own for both
  // mixing and copying.
  static const int formats[] = {kFormatBRGB, kFormatBARGB, kFormatBARGB, kFormatBS};
  static const int rates[] = {-4, 0, 1, 128, 254, 255, 300};
  for (int iteration = 0; iteration < 2500; ++iteration) {
    BlendCase c{};
    // A non-zero draw settles on kFormatBARGB, the one destination where overlapping sources are
    // mixed; the remaining draws keep the other destinations covered.
    c.df = rnd(0, 5) ? kFormatBARGB : formats[rnd(0, 3)];
    c.f1 = formats[rnd(0, 3)], c.f2 = formats[rnd(0, 3)];
    c.null1 = rnd(0, 15) == 0, c.null2 = rnd(0, 15) == 0;
    const int dw = rnd(1, 30), dh = rnd(1, 8);
    auto dst = randomImage(rnd, c.df, dw, dh);
    auto a = randomImage(rnd, c.f1, rnd(1, 30), rnd(1, 8));
    auto b = randomImage(rnd, c.f2, rnd(1, 30), rnd(1, 8));
    dst->setOrigin(rnd(-3, 3), rnd(-2, 2));
    a->setOrigin(rnd(-3, 3), rnd(-2, 2));
    b->setOrigin(rnd(-3, 3), rnd(-2, 2));
    const int cx = rnd(0, dw), cy = rnd(0, dh);
    // The corner may fall on the right or bottom edge and the size may be 0, so empty clip
    // rectangles occur as well.
    dst->setClipRect(rnd(0, 2) ? Rect(0, 0, dw, dh) : Rect(cx, cy, rnd(0, dw - cx), rnd(0, dh - cy)));
    // Subtracting the origin cancels the one the blend adds, so the rectangles land on or near the
    // pixels whatever the origin is. The negative starts push some of them over the left and top
    // edges.
    c.x = rnd(-4, dw / 2) - dst->originX(), c.y = rnd(-2, dh / 2) - dst->originY();
    c.ax = rnd(-6, a->width() / 2) - a->originX(), c.ay = rnd(-3, a->height() / 2) - a->originY();
    c.bx = rnd(-6, b->width() / 2) - b->originX(), c.by = rnd(-3, b->height() / 2) - b->originY();
    // The range includes -1 and 0, which must draw nothing, and sizes running past the
    // destination.
    c.w = rnd(-1, dw + 4), c.h = rnd(-1, dh + 2);
    // Rates inside the range are drawn directly; the table adds the ends and the values beyond
    // them, which must act like 0 and 255.
    c.rate = rnd(0, 2) ? rnd(1, 254) : rates[rnd(0, 6)];
    const Image* first = c.null1 ? nullptr : a.get();
    const Image* second = c.null2 ? nullptr : b.get();
    for (MixRule rule : kRules) {
      ScopedMixRule scoped(rule);
      // Blending goes into a copy, because dst has to serve unchanged as the input of the
      // reference and of the next rule.
      auto actual = copyOf(*dst);
      // Whether MMX runs is passed apart from the rule, as the fade between two 3-byte sources
      // depends on it and is the same with the SSE rule.
      Expectation e = blendReference(c, *dst, first, second, ScopedMixRule::active(), useMmxKernels());
      actual->blendImages(first, second, c.x, c.y, c.ax, c.ay, c.bx, c.by, c.w, c.h, c.rate);
      for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
          ASSERT_TRUE(within(e.at(x, y), readPx(*actual, x, y)))
              << "iteration " << iteration << " " << ruleName(ScopedMixRule::active()) << " at " << x << "," << y
              << " dst fmt " << c.df << " " << dw << "x" << dh << " sources " << (c.null1 ? -1 : c.f1) << " "
              << a->width() << "x" << a->height() << ", " << (c.null2 ? -1 : c.f2) << " " << b->width() << "x"
              << b->height() << " rect (" << c.x << "," << c.y << ") (" << c.ax << "," << c.ay << ") (" << c.bx
              << "," << c.by << ") " << c.w << "x" << c.h << " rate " << c.rate;
        }
      }
    }
  }
}

TEST(ImageBlendTest, BlendImagesAtTheEndsAndApart) {
  auto a = ImageBARGB::create(3, 2), b = ImageBARGB::create(3, 2);
  a->setRect(0, 0, 3, 2, 0x80102030);
  b->setRect(0, 0, 3, 2, 0xFF405060);
  auto run = [&](int rate, int bx) {
    // The destination starts opaque light grey, so a cell that should be cleared but is skipped
    // cannot pass for zero. It is one row taller than the sources, which leaves row 2 without any
    // source.
    auto d = ImageBARGB::create(10, 3);
    d->setRect(0, 0, 10, 3, 0xFFEEEEEE);
    // First source at destination x 0..2, the second at bx..bx + 2 (source position -bx).
    d->blendImages(a.get(), b.get(), 0, 0, 0, 0, -bx, 0, 10, 3, rate);
    return d;
  };
  // Rate 0: the first source alone at opacity 255, everything else cleared, the second too.
  auto zero = run(0, 2);
  // The sources overlap at x = 2. With rate 0 that cell shows the first one with its own alpha of
  // 0x80, and cells 3 and 4, covered by the second alone, are cleared.
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(zero->getPixel(x, 0), x < 3 ? 0x80102030u : 0u) << x;
    EXPECT_EQ(zero->getPixel(x, 2), 0u) << x;
  }
  auto full = run(255, 2);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(full->getPixel(x, 1), x >= 2 && x < 5 ? 0xFF405060u : 0u) << x;
  // Apart: each at its share, the cells between and around them cleared.
  auto apart = run(51, 6);
  for (int x = 0; x < 10; ++x) {
    // At rate 51 the first source has a share of 204 and the second one of 51. The alphas become
    // 128 * 204 / 255 = 102 and 255 * 51 / 255 = 51, with the colours unchanged.
    const std::uint32_t want = x < 3 ? (128u * 204 / 255) << 24 | 0x102030 : x >= 6 && x < 9 ? 51u << 24 | 0x405060 : 0u;
    EXPECT_EQ(apart->getPixel(x, 0), want) << x;
    EXPECT_EQ(apart->getPixel(x, 2), 0u) << x;
  }
}

// ---------------------------------------------------------------- masks

TEST(ImageBlendTest, ApplyMaskCases) {
  auto src = ImageBARGB::create(4, 3);
  src->setRect(0, 0, 4, 3, 0x64102030);  // alpha 100
  auto opaque = ImageBARGB::create(4, 3);
  opaque->setRect(0, 0, 4, 3, 0xFF102030);
  auto mask = ImageBS::create(2, 1);
  mask->setRect(0, 0, 2, 1, 0x808080);  // grey 128
  std::uint8_t identity[256], zeros[256] = {};
  for (int i = 0; i < 256; ++i) identity[i] = static_cast<std::uint8_t>(i);

  auto apply = [&](const Image* s, int outside, const std::uint8_t* ramp, int length, const Image* m = nullptr) {
    auto d = ImageBARGB::create(4, 3);
    d->setRect(0, 0, 4, 3, 0xFFFFFFFF);
    // Mask position (-1, -1) belongs to destination (0, 0), which puts the two mask pixels at (1,
    // 1) and (2, 1).
    d->applyMask(s, 0, 0, 0, 0, 4, 3, m ? m : mask.get(), outside, -1, -1, ramp, length);
    return d;
  };
  // The mask covers (1, 1) and (2, 1); around it the outside opacity through copyImageOpacity.
  auto zeroRamp = apply(opaque.get(), 200, zeros, 256);
  // A mask value of 0 makes the pixel transparent but still writes the source colour.
  EXPECT_EQ(zeroRamp->getPixel(1, 1), 0x00102030u);
  EXPECT_EQ(zeroRamp->getPixel(0, 0), 200u << 24 | 0x102030);
  EXPECT_EQ(apply(opaque.get(), 200, identity, 256)->getPixel(2, 1), 0x80102030u);
  // Mask and source alpha are multiplied: 128 * 100 / 255 rounds down to 50.
  EXPECT_EQ(apply(src.get(), 200, identity, 256)->getPixel(2, 1), (128u * 100 / 255) << 24 | 0x102030);
  EXPECT_EQ(apply(src.get(), 0, identity, 256)->getPixel(3, 2), 0u);  // opacity 0 clears
  // A short ramp: values past its end take its last entry.
  const std::uint8_t two[2] = {10, 20};
  // The mask byte 128 lies past both entries, so the last one, 20, becomes the alpha.
  EXPECT_EQ(apply(opaque.get(), 255, two, 2)->getPixel(1, 1), 20u << 24 | 0x102030);
  // No ramp: the masked copy with the mask byte itself.
  EXPECT_EQ(apply(opaque.get(), 255, nullptr, 256)->getPixel(1, 1), 0x80102030u);
  // A ramp of length 0 counts as no ramp, even with a valid pointer.
  EXPECT_EQ(apply(opaque.get(), 255, identity, 0)->getPixel(1, 1), 0x80102030u);
  // A mask that is not an ImageBS: everything at the outside opacity.
  auto rgbMask = ImageBRGB::create(2, 1);
  // Outside opacity 300 acts as full opacity, so the source alpha of 0x64 arrives unscaled, also
  // in the two cells a proper mask would have covered.
  auto all = apply(src.get(), 300, zeros, 256, rgbMask.get());
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(all->getPixel(x, y), 0x64102030u);
  }
  // A 3-byte destination is written only outside the mask.
  auto rgb = ImageBRGB::create(4, 3);
  // Pixel (1, 1) lies under the mask and stays at zero, while (0, 1) beside it takes the source
  // colour.
  rgb->applyMask(src.get(), 0, 0, 0, 0, 4, 3, mask.get(), 255, -1, -1, zeros, 256);
  EXPECT_EQ(rgb->getPixelRgb(1, 1), 0u);
  EXPECT_EQ(rgb->getPixelRgb(0, 1), 0x102030u);
}

// applyMask is the masked copy with the ramp in front of the mask: random cases against the
// masked copy of a mask already mapped through the ramp.
TEST(ImageBlendTest, ApplyMaskEqualsTheMaskedCopyOfTheMappedMask) {
  Random rnd(2117);
  static const int formats[] = {kFormatBRGB, kFormatBARGB, kFormatBARGB, kFormatBS};
  for (int iteration = 0; iteration < 800; ++iteration) {
    auto dst = randomImage(rnd, formats[rnd(0, 3)], rnd(1, 20), rnd(1, 6));
    auto src = randomImage(rnd, formats[rnd(0, 3)], rnd(1, 20), rnd(1, 6));
    auto mask = randomImage(rnd, kFormatBS, rnd(1, 12), rnd(1, 5));
    dst->setOrigin(rnd(-2, 2), rnd(-2, 2));
    src->setOrigin(rnd(-2, 2), rnd(-2, 2));
    mask->setOrigin(rnd(-2, 2), rnd(-2, 2));
    // All 256 entries are passed, so no mask byte falls past the end; the short ramp is left to
    // the fixed cases above.
    std::uint8_t ramp[256];
    for (auto& v : ramp) v = static_cast<std::uint8_t>(rnd.byte());
    auto mapped = copyOf(*mask);
    for (int y = 0; y < mask->height(); ++y) {
      // Writes the mapped grey straight into memory. pixelAddress ignores the origin, so the loops
      // reach every mask pixel wherever the mask has been shifted.
      for (int x = 0; x < mask->width(); ++x) mapped->pixelAddress(x, y)[0] = ramp[mask->pixelAddress(x, y)[0]];
    }
    const int dx = rnd(-5, 15), dy = rnd(-3, 5), sx = rnd(-5, 15), sy = rnd(-3, 5), w = rnd(-1, 22), h = rnd(-1, 7);
    // A non-zero draw gives an opacity of 1..255; otherwise the range goes beyond both ends, to
    // reach the clearing and the full-opacity cases.
    const int mx = rnd(-8, 12), my = rnd(-4, 5), outside = rnd(0, 4) ? rnd(1, 255) : rnd(-5, 300);
    // Both copies start from the same random destination, so comparing the whole images also shows
    // pixels that one of the two calls should not have touched.
    auto expected = copyOf(*dst), actual = copyOf(*dst);
    expected->copyImageMasked(src.get(), dx, dy, sx, sy, w, h, mapped.get(), outside, mx, my);
    actual->applyMask(src.get(), dx, dy, sx, sy, w, h, mask.get(), outside, mx, my, ramp, 256);
    ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "apply-mask")) << "iteration " << iteration;
  }
}

}  // namespace
}  // namespace vell::image
