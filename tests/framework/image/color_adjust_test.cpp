// Hue, saturation and lightness adjustment, colorize and monotone against a reference written
// from their rules, with the kernels on and off, and the examples the rules single out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "framework/image/image.h"
#include "tests/framework/image/filter_test_support.h"
#include "tests/support/image_dump.h"
#include "tests/support/image_kernels.h"

namespace vell::image {
namespace {

using namespace filtertest;
using testsupport::KernelMode;
using testsupport::ScopedKernelMode;

// ---------------------------------------------------------------- the model, from its rules

int wrapHue(int h) { return h < 0 ? h + 1536 : h >= 1536 ? h - 1536 : h; }

// One channel's curve around a hue circle of 1536 steps: up from lo to hi over the first 256,
// level until 768, down again until 1024, then lo. With lo 0 and hi 200, h = 128 gives 100. The
// pieces join without a jump, since h = 768 still gives hi.
int f(int h, int lo, int hi) {
  if (h < 256) return lo + (((hi - lo) * h) >> 8);
  if (h < 768) return hi;
  if (h < 1024) return lo + (((hi - lo) * (1024 - h)) >> 8);
  return lo;
}

// Blue, green and red read the same curve a third of a circle apart. H must lie in 0..1535,
// because wrapHue corrects by one circle at most. At H = 0, S = 256 and L = 127, K is 127, so red
// is 254 and the others are 0.
Px build(int H, int S, int L, int alpha) {
  const int K = L < 128 ? (S * L) >> 8 : S - ((S * L) >> 8);
  const int hi = L + K, lo = L - K;
  // Needed because L may be 256 and L + K may pass 255.
  auto c = [](int v) { return std::clamp(v, 0, 255); };
  return {c(f(wrapHue(H - 512), lo, hi)), c(f(H, lo, hi)), c(f(wrapHue(H + 512), lo, hi)), alpha};
}

// Brings an arbitrary int into 0..1535. It works in 64 bits because the smallest int cannot be
// negated in 32. A negative multiple of the circle first becomes 1536, which is why the upper test
// follows as a second step: -1536 gives 0 and -1 gives 1535.
int reduceHue(int h) {
  long long v = h;
  if (v < 0) v = 1536 - ((-v) % 1536);
  if (v >= 1536) v %= 1536;
  return static_cast<int>(v);
}

Px adjustRule(const Px& p, int hue, int sat, int light) {
  const int mx = std::max({p.r, p.g, p.b}), mn = std::min({p.r, p.g, p.b}), d = mx - mn;
  const int L = (mx + mn) / 2;
  int S = 0;
  // A spread of 2 or less counts as grey. The limit also protects the division: with d of at least
  // 3, t is at least 3 before folding and at least 5 after it.
  if (d > 2) {
    int t = mx + mn;
    // Above the middle the divisor is measured down from white, so that S is the spread relative
    // to what this lightness allows. Pure red has t = 255 and S = 256.
    if (t > 256) t = 512 - t;
    S = d * 256 / t;
  }
  int H = 0;
  if (d != 0) {
    // On a tie red wins over green and green over blue. When red is largest and blue exceeds
    // green, H is negative, and the wrap in the last line puts it back on the circle. Red 200,
    // green 100, blue 0 gives H = 128.
    if (mx == p.r) H = (p.g - p.b) * 256 / d;
    else if (mx == p.g) H = (p.b - p.r) * 256 / d + 512;
    else H = (p.r - p.g) * 256 / d + 1024;
  }
  const int T = light >= 0 ? 255 : 0;
  // The shift rounds down, so the two directions are not mirror images: from L = 127, light 1
  // changes nothing (128 >> 8 = 0), while light -1 gives 126.
  const int L2 = std::clamp(L + (((T - L) * std::abs(light)) >> 8), 0, 256);
  // 256 is the neutral factor. The product is capped at 256, so strong factors saturate instead of
  // growing further.
  const int S2 = std::clamp(sat * S / 256, 0, 256);
  // H lies in -256..1280 and hue must already be reduced to 0..1535, so a single wrap is enough.
  return build(wrapHue(H + hue), S2, L2, p.a);
}

// Hue and saturation replace those of the pixel; only its lightness and alpha survive.
Px colorizeRule(const Px& p, int hue, int sat, int light, bool mmx) {
  const int mx = std::max({p.r, p.g, p.b}), mn = std::min({p.r, p.g, p.b});
  const int L = (mx + mn) >> 1;
  int L2 = L;
  // The two versions aim at different ends: at light 256 an L of 100 becomes 255 under the MMX
  // rule and 256 under the plain one. Darkening is the same in both.
  if (light > 0) L2 = mmx ? L + (((255 - L) * light) >> 8) : L + (((256 - L) * light) >> 8);
  if (light < 0) L2 = L + ((light * L) >> 8);
  return build(hue, sat, std::clamp(L2, 0, 256), p.a);
}

Px monotoneRule(const Px& p, std::uint32_t color) {
  const int y = (p.b + 4 * p.g + 2 * p.r) / 7;
  // Stretches a channel from 0..255 to 0..256, so that 255 leaves the grey level exactly as it is
  // after the shift by 8. The top byte of the colour is not read.
  auto k = [&](int shift) { return static_cast<int>((color >> shift) & 0xFF) * 256 / 255; };
  return {(y * k(0)) >> 8, (y * k(8)) >> 8, (y * k(16)) >> 8, p.a};
}

// ---------------------------------------------------------------- random cases

enum class Op { kAdjust, kColorize, kMonotone };

// One set of parameters for the three operations: monotone reads color and ignores hue, sat and
// light, and the other two do the opposite.
struct Args {
  Op op;
  int dx, dy, sx, sy, w, h, hue, sat, light;
  std::uint32_t color;
};

void run(Image& d, const Image* s, const Args& a) {
  switch (a.op) {
    case Op::kAdjust: return d.adjustHsl(s, a.dx, a.dy, a.sx, a.sy, a.w, a.h, a.hue, a.sat, a.light);
    case Op::kColorize: return d.colorize(s, a.dx, a.dy, a.sx, a.sy, a.w, a.h, a.hue, a.sat, a.light);
    default: return d.drawImageMonotone(s, a.dx, a.dy, a.sx, a.sy, a.w, a.h, a.color);
  }
}

// The reference: the two-image clip, then each pixel of the handled pairs by its rule. The
// identity adjustment is left to the caller (it is a copy).
void reference(Image& d, const Image& s, const Args& a, bool mmx) {
  const Rect& c = d.clipRect();
  for (int j = 0; j < a.h; ++j) {
    for (int i = 0; i < a.w; ++i) {
      // The leading 0LL makes the sums 64-bit before the origins are added.
      const long long x = 0LL + a.dx + d.originX() + i, y = 0LL + a.dy + d.originY() + j;
      const long long u = 0LL + a.sx + s.originX() + i, v = 0LL + a.sy + s.originY() + j;
      // Each pixel is tested on its own against the clip rectangle and the source bounds, so the
      // reference shares no clipping arithmetic that could go wrong in the same way.
      if (!c.contains(int(x), int(y)) || u < 0 || v < 0 || u >= s.width() || v >= s.height()) continue;
      // Only two 3-byte or two 4-byte images are handled; other pairs leave the destination as it
      // was.
      if (d.pixelFormat() != s.pixelFormat() || (d.pixelFormat() != kFormatBRGB && d.pixelFormat() != kFormatBARGB)) continue;
      const Px p = readPx(s, int(u), int(v));
      const int hue = reduceHue(a.hue);
      Px out;
      switch (a.op) {
        // Saturation may go up to 2560 here, as it multiplies the pixel's own. For colorize it is
        // the final value and stops at 256.
        case Op::kAdjust: out = adjustRule(p, hue, std::clamp(a.sat, 0, 2560), std::clamp(a.light, -256, 256)); break;
        case Op::kColorize:
          // The MMX lightness formula applies to 3-byte images alone, so a 4-byte image follows
          // the plain rule in each kernel mode.
          out = colorizeRule(p, hue, std::clamp(a.sat, 0, 256), std::clamp(a.light, -256, 256),
                             mmx && d.pixelFormat() == kFormatBRGB);
          break;
        default: out = monotoneRule(p, a.color); break;
      }
      writePx(d, int(x), int(y), out);
    }
  }
}

TEST(ColorAdjustTest, AgreesWithTheRulesWithKernelsOnAndOff) {
  Random rnd(6203);
  static const int formats[] = {kFormatBRGB, kFormatBARGB, kFormatBRGB, kFormatBARGB, kFormatBS};
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff, KernelMode::kNoFeatureBits}) {
    ScopedKernelMode scoped(mode);
    // Asked after the mode is set, because the reference has to follow the rules that are active
    // within this scope.
    const bool mmx = testsupport::mmxRulesActive();
    for (int iteration = 0; iteration < 600; ++iteration) {
      const int dw = rnd(1, 30), dh = rnd(1, 8), sw = rnd(1, 30), sh = rnd(1, 8);
      auto dst = randomImage(rnd, formats[rnd(0, 4)], dw, dh);
      // The source mostly takes the destination's format, since mismatched pairs draw nothing and
      // would test little.
      auto src = rnd(0, 9) == 0 ? randomImage(rnd, formats[rnd(0, 4)], sw, sh) : randomImage(rnd, dst->pixelFormat(), sw, sh);
      dst->setOrigin(rnd(-3, 3), rnd(-3, 3));
      src->setOrigin(rnd(-3, 3), rnd(-3, 3));
      dst->setClipRect(randomClip(rnd, dw, dh));
      Args a{};
      a.op = static_cast<Op>(rnd(0, 2));
      a.dx = rnd(-5, dw), a.dy = rnd(-3, dh), a.sx = rnd(-5, sw), a.sy = rnd(-3, sh);
      a.w = rnd(-1, 34), a.h = rnd(-1, 10);
      // The hues sit on and beside the points where the channel curve changes, together with
      // negative values and values beyond one circle.
      static const int hues[] = {0, 1, -1, 255, 256, 511, 512, 767, 768, 1023, 1024, 1535, 1536, -1536, 3000, -4000};
      a.hue = rnd(0, 1) ? hues[rnd(0, 15)] : rnd(-5000, 5000);
      static const int sats[] = {-5, 0, 1, 128, 255, 256, 257, 1000, 2560, 3000};
      a.sat = rnd(0, 1) ? sats[rnd(0, 9)] : rnd(0, 2600);
      static const int lights[] = {-300, -256, -255, -128, -1, 0, 1, 127, 128, 255, 256, 300};
      a.light = rnd(0, 1) ? lights[rnd(0, 11)] : rnd(-256, 256);
      // The generator is asked for 31 bits; doubling and adding one more random bit fills all 32.
      a.color = static_cast<std::uint32_t>(rnd(0, 0x7FFFFFFF)) * 2u + static_cast<std::uint32_t>(rnd(0, 1));
      // Sets one channel to 255, the value whose factor becomes 256.
      if (rnd(0, 3) == 0) a.color |= 0xFF << (8 * rnd(0, 2));
      // Tests the reduced and clamped values, because hue 1536 is as much an identity as hue 0.
      if (a.op == Op::kAdjust && reduceHue(a.hue) == 0 && std::clamp(a.sat, 0, 2560) == 256 && std::clamp(a.light, -256, 256) == 0) {
        a.light = 1;  // the identity is a copy, tested on its own
      }
      auto expected = copyOf(*dst);
      reference(*expected, *src, a, mmx);
      run(*dst, src.get(), a);
      ASSERT_TRUE(testsupport::imagesEqual(*expected, *dst, "adjust"))
          << testsupport::kernelModeName(mode) << " op " << int(a.op) << " fmt " << dst->pixelFormat() << "/"
          << src->pixelFormat() << " hue " << a.hue << " sat " << a.sat << " light " << a.light << " color "
          << a.color << " rect d(" << a.dx << "," << a.dy << ") s(" << a.sx << "," << a.sy << ") " << a.w << "x" << a.h;
    }
  }
}

TEST(ColorAdjustTest, InPlaceEqualsACopy) {
  Random rnd(17);
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff}) {
    ScopedKernelMode scoped(mode);
    for (int fmt : {kFormatBRGB, kFormatBARGB}) {
      for (Op op : {Op::kAdjust, Op::kColorize, Op::kMonotone}) {
        auto img = randomImage(rnd, fmt, 23, 5);
        auto copy = copyOf(*img);
        auto viaCopy = copyOf(*img);
        // Source and destination start at the same position, so in place each pixel is read from
        // exactly where it is written.
        const Args a{op, 1, 1, 1, 1, 21, 3, 700, 200, 40, 0x80C040};
        run(*viaCopy, copy.get(), a);
        run(*img, img.get(), a);
        EXPECT_TRUE(testsupport::imagesEqual(*viaCopy, *img, "in-place")) << int(op) << " " << fmt;
      }
    }
  }
}

// Adjusts one pixel in place and returns its colour without alpha, so that the same expected
// values fit both formats.
std::uint32_t adjusted(std::uint32_t rgb, int hue, int sat, int light, int fmt = kFormatBRGB) {
  std::shared_ptr<Image> img = fmt == kFormatBRGB ? std::shared_ptr<Image>(ImageBRGB::create(1, 1))
                                                  : std::shared_ptr<Image>(ImageBARGB::create(1, 1));
  img->setPixel(0, 0, rgb);
  img->adjustHsl(img.get(), 0, 0, 0, 0, 1, 1, hue, sat, light);
  return img->getPixel(0, 0) & 0x00FFFFFFu;
}

TEST(ColorAdjustTest, PureRedThroughTheModel) {
  // Lightness 1 keeps these parameters from being the identity, which would copy. It adds 128 >> 8
  // = 0, so L stays 127, K is 127 and red ends at 254.
  EXPECT_EQ(adjusted(0xFF0000, 0, 256, 1), 0xFE0000u);
  // Here K is (255 * 127) >> 8 = 126, giving 127 + 126 = 253 and 127 - 126 = 1.
  EXPECT_EQ(adjusted(0xFF0000, 0, 255, 0), 0xFD0101u);
  EXPECT_EQ(adjusted(0xFF0000, 512, 256, 0), 0x00FE00u);
  EXPECT_EQ(adjusted(0xFF0000, 1024, 256, 0), 0x0000FEu);
  EXPECT_EQ(adjusted(0xFF0000, 512 - 1536, 256, 0), 0x00FE00u);  // reduced into the circle
  // Lightness 256 aims at 255: a grey becomes 255, a saturated colour lies between 254 and 255.
  EXPECT_EQ(adjusted(0x404040, 0, 256, 256), 0xFFFFFFu);
  // L becomes 255 and K = 256 - 255 = 1, so red is 256 clamped to 255 and the others are 254.
  EXPECT_EQ(adjusted(0xFF0000, 0, 256, 256), 0xFFFEFEu);
  // Saturation 2560 multiplies by 10 and stops at 256.
  EXPECT_EQ(adjusted(0x806060, 0, 2560, 0), adjusted(0x806060, 0, 2560 * 4, 0));
}

TEST(ColorAdjustTest, GreyAndNearGreyPixelsKeepTheirLevel) {
  for (int v : {0, 1, 77, 128, 200, 255}) {
    const std::uint32_t grey = 0x010101u * static_cast<std::uint32_t>(v);
    // None of these hues reduces to 0, so no combination falls into the identity copy. With S = 0
    // the curve is flat and the hue has no effect.
    for (int hue : {1, 300, 1024, -700}) {
      for (int sat : {0, 100, 256, 2560}) EXPECT_EQ(adjusted(grey, hue, sat, 0), grey) << v << " " << hue << " " << sat;
    }
  }
  // A spread of 2 has saturation 0: the pixel becomes grey at its lightness (61 + 63) / 2 = 62.
  EXPECT_EQ(adjusted(0x3F3E3D, 300, 2560, 0), 0x3E3E3Eu);
}

TEST(ColorAdjustTest, IdentityParametersCopyAsTheOpacityCopyDoes) {
  Random rnd(23);
  auto src = randomImage(rnd, kFormatBARGB, 6, 4);
  for (int hue : {0, 1536, -1536, 3072}) {
    auto dst = randomImage(rnd, kFormatBRGB, 6, 4);  // a pair the adjustment itself leaves alone
    auto expected = copyOf(*dst);
    expected->copyImageOpacity(src.get(), 1, 0, 0, 1, 4, 3, 255);
    dst->adjustHsl(src.get(), 1, 0, 0, 1, 4, 3, hue, 256, 0);
    EXPECT_TRUE(testsupport::imagesEqual(*expected, *dst, "identity")) << hue;
  }
}

TEST(ColorAdjustTest, ColorizeAtFullLightnessPlainWhiteMmxTowardTwoFiftyFive) {
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff}) {
    ScopedKernelMode scoped(mode);
    auto img = ImageBRGB::create(5, 1);
    for (int x = 0; x < 5; ++x) img->setPixel(x, 0, 0x203040u * static_cast<std::uint32_t>(x));
    // Full lightness lifts each pixel to the same target, so the five different inputs must give
    // one result.
    img->colorize(img.get(), 0, 0, 0, 0, 5, 1, 0, 128, 256);
    // Plain: L' = 256, K = 0, all channels clamp to 255. MMX: L' = 255, K = 1: red 255, the
    // others 254.
    const std::uint32_t want = testsupport::mmxRulesActive() ? 0xFFFEFEu : 0xFFFFFFu;
    for (int x = 0; x < 5; ++x) EXPECT_EQ(img->getPixelRgb(x, 0), want) << testsupport::kernelModeName(mode);
    // A 4-byte image always follows the plain loop.
    auto argb = ImageBARGB::create(1, 1);
    argb->setPixel(0, 0, 0x7F102030);
    argb->colorize(argb.get(), 0, 0, 0, 0, 1, 1, 0, 128, 256);
    EXPECT_EQ(argb->getPixel(0, 0), 0x7FFFFFFFu);
  }
}

TEST(ColorAdjustTest, ColorizeWithSaturationZeroGivesTheGreyLevel) {
  auto img = ImageBARGB::create(1, 1);
  img->setPixel(0, 0, 0x40C08020);  // L = (192 + 32) / 2 = 112
  // With saturation 0, K is 0 and the channels all equal L, so hue 700 leaves no trace; 112 is
  // 0x70.
  img->colorize(img.get(), 0, 0, 0, 0, 1, 1, 700, 0, 0);
  EXPECT_EQ(img->getPixel(0, 0), 0x40707070u);
}

TEST(ColorAdjustTest, MonotoneWithWhiteGivesTheGreyAndKeepsAlpha) {
  for (KernelMode mode : {KernelMode::kSimd, KernelMode::kSwitchesOff}) {
    ScopedKernelMode scoped(mode);
    auto rgb = ImageBRGB::create(7, 1);
    auto argb = ImageBARGB::create(7, 1);
    for (int x = 0; x < 7; ++x) {
      const std::uint32_t c = 0x9F000000u | (0x3B71A5u * static_cast<std::uint32_t>(x + 1) & 0xFFFFFFu);
      rgb->setPixel(x, 0, c);
      argb->setPixel(x, 0, c);
    }
    // These copies are taken before drawing and serve as destinations, while rgb and argb stay
    // unchanged as sources.
    auto greyRgb = copyOf(*rgb), greyArgb = copyOf(*argb), redRgb = copyOf(*rgb);
    greyRgb->drawImageMonotone(rgb.get(), 0, 0, 0, 0, 7, 1, 0x00FFFFFF);
    greyArgb->drawImageMonotone(argb.get(), 0, 0, 0, 0, 7, 1, 0x12FFFFFF);  // colour alpha ignored
    redRgb->drawImageMonotone(rgb.get(), 0, 0, 0, 0, 7, 1, 0xFFFF0000);
    for (int x = 0; x < 7; ++x) {
      // getPixelGray has to use the same weights as the monotone rule, (b + 4g + 2r) / 7, for
      // these comparisons to hold.
      const std::uint32_t y = rgb->getPixelGray(x, 0);
      EXPECT_EQ(greyRgb->getPixelRgb(x, 0), y * 0x010101u);
      EXPECT_EQ(greyArgb->getPixel(x, 0), 0x9F000000u | y * 0x010101u);
      // The red factor is 256 and the other two are 0, which leaves the grey level in the red byte
      // alone.
      EXPECT_EQ(redRgb->getPixelRgb(x, 0), y << 16);
    }
  }
}

TEST(ColorAdjustTest, MismatchedOrSingleChannelPairsAreLeftAlone) {
  Random rnd(29);
  auto rgb = randomImage(rnd, kFormatBRGB, 4, 4);
  auto argb = randomImage(rnd, kFormatBARGB, 4, 4);
  auto grey = randomImage(rnd, kFormatBS, 4, 4);
  // The last pair draws a single-channel image onto itself: the formats match, but this format is
  // not handled.
  const std::pair<Image*, Image*> pairs[] = {{rgb.get(), argb.get()}, {argb.get(), rgb.get()}, {grey.get(), grey.get()}};
  for (const auto& [d, s] : pairs) {
    auto before = copyOf(*d);
    d->adjustHsl(s, 0, 0, 0, 0, 4, 4, 100, 300, 20);
    d->colorize(s, 0, 0, 0, 0, 4, 4, 100, 200, 20);
    d->drawImageMonotone(s, 0, 0, 0, 0, 4, 4, 0xFF8040);
    // A null source must return without touching the destination, which the comparison below also
    // covers.
    d->colorize(nullptr, 0, 0, 0, 0, 4, 4, 100, 200, 20);
    EXPECT_TRUE(testsupport::imagesEqual(*before, *d, "unchanged"));
  }
}

}  // namespace
}  // namespace vell::image
