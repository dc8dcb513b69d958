// Noise overlays against a reference written from the rules, and the listed pixels.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "framework/image/image.h"
#include "framework/image/noise.h"
#include "framework/image/pixel_blend.h"
#include "tests/support/image_dump.h"
#include "tests/support/pixel_reference.h"

namespace vell::image {
namespace {

using namespace testsupport::ref;

// The hash step by step, as the rule states it.
std::uint32_t hashByTheRule(std::uint32_t k) {
  k = (k ^ 61u) ^ (k >> 16);
  k = k * 9u;
  k = k ^ (k >> 4);
  k = k * 668265261u;
  k = k ^ (k >> 15);
  return k;
}

// Chains three hashes: the phase is hashed, the row is added and hashed again, then the column is
// added and hashed. Both additions wrap in 32 bits. The word therefore depends on the absolute
// memory position and the phase, not on where a rectangle starts.
std::uint32_t wordAt(std::uint32_t phase, int column, int row) {
  return hashByTheRule(hashByTheRule(hashByTheRule(phase) + static_cast<std::uint32_t>(row)) +
                       static_cast<std::uint32_t>(column));
}

// A phase whose word at memory position (0, 0) passes the test.
template <class Want>
std::uint32_t phaseWhere(Want want) {
  // There is no upper bound, so the condition must be one that some word meets. With evenly spread
  // words, a test of one byte takes about 256 tries and a test of two bytes about 65536.
  for (std::uint32_t phase = 0;; ++phase) {
    if (want(wordAt(phase, 0, 0))) return phase;
  }
}

TEST(NoiseTest, HashFollowsItsSteps) {
  // k = 0: 61, 549, 549 ^ 34 = 519, 519 * 0x27D4EB2D, then the last fold.
  const std::uint32_t k = 519u * 0x27D4EB2Du;
  EXPECT_EQ(noiseHash(0), k ^ (k >> 15));
  // The values with the top bit set would pull ones into the right shifts if those were done on a
  // signed type, so they pin the shifts as unsigned.
  for (std::uint32_t v : {1u, 61u, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
    EXPECT_EQ(noiseHash(v), hashByTheRule(v)) << v;
  }
}

// ---------------------------------------------------------------- the reference

bool drawnMode(int mode) { return (mode >= 0 && mode <= 12) || mode == 20; }

// Bit 5 of the selector chooses the source: clear takes noise, set takes the colour. The noise
// shift is arithmetic, which shows for selectors above 24: the word 0x80000000 with selector 29
// gives -4, so the byte is 252, where an unsigned shift would give 4. Negative selectors go by
// their bits as well: -8 has bit 5 set and reads the colour.
int channelOf(std::uint32_t word, std::uint32_t color, int selector, bool opaque) {
  if ((selector & 32) == 0) return (static_cast<std::int32_t>(word) >> (selector & 31)) & 0xFF;
  if (opaque && selector == 56) return 255;
  return pixelChannelByte(color, selector);
}

// One random case: the image's format, size, origin and clip, then the arguments of the fill. The
// clip is in memory coordinates, while x and y are relative to the origin.
struct Call {
  bool filter;
  int format, w, h, ox, oy;
  Rect clip;
  int x, y, rw, rh;
  std::uint32_t color;
  int rs, gs, bs, as;
  std::uint32_t phase;
  int mode;

  // Gives all that is needed to replay a failing case by hand. The colour is printed in hex, and
  // the stream must go back to decimal after it or the selectors and the phase would come out in
  // hex too.
  std::string describe() const {
    std::ostringstream o;
    o << (filter ? "fillNoiseFilter" : "fillNoise") << " format " << format << " " << w << "x" << h
      << " origin (" << ox << "," << oy << ") clip (" << clip.x << "," << clip.y << "," << clip.width
      << "," << clip.height << ") rect (" << x << "," << y << "," << rw << "," << rh << ") colour "
      << std::hex << color << std::dec << " selectors R " << rs << " G " << gs << " B " << bs
      << " A " << as << " phase " << phase << " mode " << mode;
    return o.str();
  }
  void run(Image& img) const {
    if (filter) {
      img.fillNoiseFilter(x, y, rw, rh, color, rs, gs, bs, as, phase, mode);
    } else {
      img.fillNoise(x, y, rw, rh, color, rs, gs, bs, as, phase, mode);
    }
  }
};

// Every pixel of the normalised rectangle inside the clip, with the word of its memory position.
void reference(const Call& c, Image& img) {
  if (c.format != kFormatBRGB && c.format != kFormatBARGB) return;
  if (!drawnMode(c.mode)) return;
  // Only an alpha taken from the colour is the same for the whole call, so only then can the call
  // be skipped at 0 or take the opaque path at 255. With noise alpha the variable stays 0 and
  // opaque stays false, even for pixels whose own noise alpha is 255.
  const bool constantAlpha = (c.as & 32) != 0;
  const int alpha = constantAlpha ? pixelChannelByte(c.color, c.as) : 0;
  if (constantAlpha && alpha == 0) return;
  const bool opaque = alpha == 255;
  // Memory position is drawing position plus origin. The wide type keeps the sums and the sign
  // changes below from overflowing.
  long long x0 = static_cast<long long>(c.x) + c.ox, y0 = static_cast<long long>(c.y) + c.oy;
  long long w = c.rw, h = c.rh;
  // A negative size extends the rectangle backwards from x or y, which itself is left out: x0 = 5
  // with w = -3 becomes x0 = 2 with w = 3, covering columns 2, 3 and 4.
  if (w < 0) x0 += w, w = -w;
  if (h < 0) y0 += h, h = -h;
  for (long long my = y0; my < y0 + h; ++my) {
    for (long long mx = x0; mx < x0 + w; ++mx) {
      // Clipping drops pixels but does not renumber them: the word below is still taken from the
      // absolute position, so a smaller clip shows a part of the same pattern.
      if (!img.clipRect().contains(static_cast<int>(mx), static_cast<int>(my))) continue;
      const std::uint32_t word = wordAt(c.phase, static_cast<int>(mx), static_cast<int>(my));
      // Source bytes in memory order: blue, green, red, alpha. The alpha entry passes false for
      // opaque because the opaque case is already settled to 255 in front of it.
      const std::uint8_t s[4] = {
          static_cast<std::uint8_t>(channelOf(word, c.color, c.bs, opaque)),
          static_cast<std::uint8_t>(channelOf(word, c.color, c.gs, opaque)),
          static_cast<std::uint8_t>(channelOf(word, c.color, c.rs, opaque)),
          static_cast<std::uint8_t>(opaque ? 255 : channelOf(word, c.color, c.as, false))};
      std::uint8_t* p = img.pixelAddress(static_cast<int>(mx), static_cast<int>(my));
      // Only fillNoise on a four-byte image blends into the destination's alpha. The filter takes
      // the colour-only branches below for both formats, which is why it leaves the fourth byte as
      // it was.
      if (c.format == kFormatBARGB && !c.filter) {
        if (opaque) {
          PixelBlendArgbRgb(c.mode)(p, s);
        } else {
          PixelBlendArgbArgb(c.mode)(p, s);
        }
      } else if (opaque) {
        // An opaque source on a colour-only target treats mode 20 as mode 1. The other three blend
        // calls get the mode unchanged.
        PixelBlendRgbRgb(c.mode == 20 ? 1 : c.mode)(p, s);
      } else if (c.mode == 0) {
        for (int k = 0; k < 3; ++k) {
          // Divides by 256 rounding down, not towards zero, as an arithmetic shift by 8 would.
          // Source 0 over 255 at alpha 128 gives diff -32640, a step of -128 and the result 127.
          // Source 255 over 0 at alpha 255 gives 65025 / 256 = 254, so full noise alpha does not
          // quite replace the pixel.
          const int diff = (s[k] - p[k]) * s[3];
          p[k] = static_cast<std::uint8_t>(p[k] + (diff >= 0 ? diff / 256 : -((-diff + 255) / 256)));
        }
      } else {
        PixelBlendRgbArgb(c.mode)(p, s);
      }
    }
  }
}

TEST(NoiseTest, AgreesWithTheReferenceOverRandomCalls) {
  Random rnd(4711);
  static const int formats[] = {kFormatBRGB, kFormatBARGB, kFormatBARGB, kFormatBRGB, kFormatBS, kFormatBI};
  // The first eight are whole-byte positions, four in the noise word and four in the colour. The
  // rest are unaligned, negative or above 63, and pick() below reaches them in a minority of
  // draws.
  static const int selectors[] = {0, 8, 16, 24, 32, 40, 48, 56, 3, 29, 31, 33, 63, -8, 100};
  // The last four modes draw nothing; 0 and 20 are repeated to be drawn more often.
  static const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 0, 20, 13, 19, 21, -1};
  static const std::uint32_t alphas[] = {0, 1, 128, 254, 255, 255};
  for (int iteration = 0; iteration < 3000; ++iteration) {
    Call c{};
    c.filter = rnd(0, 1) == 1;
    c.format = formats[rnd(0, 5)];
    c.w = rnd(1, 24), c.h = rnd(1, 6), c.ox = rnd(-3, 3), c.oy = rnd(-2, 2);
    const int cx = rnd(0, c.w), cy = rnd(0, c.h);
    // Two cases in three use the whole image. Otherwise the clip is a random part, which may be
    // empty because cx can equal the width and cy the height.
    c.clip = rnd(0, 2) ? Rect(0, 0, c.w, c.h) : Rect(cx, cy, rnd(0, c.w - cx), rnd(0, c.h - cy));
    // Taking the origin off places the start in memory between four columns left of the image and
    // the column just past its right edge, whatever the origin is.
    c.x = rnd(-4, c.w) - c.ox, c.y = rnd(-3, c.h) - c.oy;
    c.rw = rnd(-c.w, c.w + 3), c.rh = rnd(-c.h, c.h + 2);
    c.color = static_cast<std::uint32_t>(rnd.byte()) | static_cast<std::uint32_t>(rnd.byte()) << 8 |
              static_cast<std::uint32_t>(rnd.byte()) << 16 | alphas[rnd(0, 5)] << 24;
    auto pick = [&] { return rnd(0, 3) ? selectors[rnd(0, 7)] : selectors[rnd(0, 14)]; };
    c.rs = pick(), c.gs = pick(), c.bs = pick(), c.as = pick();
    // The multiplication is unsigned and reaches 3 * 2^30, so phases with the top bit set occur as
    // well.
    c.phase = static_cast<std::uint32_t>(rnd(0, 1 << 30)) * 3u;
    c.mode = modes[rnd(0, 19)];
    const auto base = randomImage(rnd, c.format, c.w, c.h);
    base->setOrigin(c.ox, c.oy);
    base->setClipRect(c.clip);
    auto expected = copyOf(*base), actual = copyOf(*base);
    reference(c, *expected);
    c.run(*actual);
    ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "noise"))
        << "iteration " << iteration << ": " << c.describe();
  }
}

// ---------------------------------------------------------------- the listed cases

TEST(NoiseTest, LeftColumnZeroGivesThePositionHash) {
  // Grey opaque noise: each byte is the low byte of the word of the pixel's memory position,
  // whatever the rectangle's other edges; an origin moves the counters with the pixels.
  for (const Rect r : {Rect(0, 0, 6, 4), Rect(0, 1, 3, 2), Rect(0, 2, 6, 1)}) {
    auto img = ImageBRGB::create(6, 4);
    img->setOrigin(0, 1);
    // The origin's row of 1 cancels the -1 here, so the rectangle lands on memory rows from r.y.
    // The expected word uses memory row y, which fails if the noise is counted from drawing
    // coordinates.
    img->fillNoise(r.x, r.y - 1, r.width, r.height, 0xFF000000u, 0, 0, 0, 56, 77, 0);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool inside = r.contains(x, y);
        const std::uint8_t want = inside ? static_cast<std::uint8_t>(wordAt(77, x, y)) : 0;
        const std::uint8_t* p = img->pixelAddress(x, y);
        EXPECT_EQ(p[0], want) << x << "," << y;
        EXPECT_EQ(p[1], want);
        EXPECT_EQ(p[2], want);
      }
    }
  }
}

TEST(NoiseTest, ARectangleAwayFromColumnZeroKeepsEveryRowOnItsColumns) {
  // Two overlapping calls with one phase lay the same noise where they meet.
  auto a = ImageBRGB::create(12, 5), b = ImageBRGB::create(12, 5);
  a->fillNoise(3, 1, 5, 3, 0xFF000000u, 16, 8, 0, 56, 9, 0);
  b->fillNoise(1, 0, 11, 5, 0xFF000000u, 16, 8, 0, 56, 9, 0);
  for (int y = 1; y < 4; ++y) {
    for (int x = 3; x < 8; ++x) {
      EXPECT_EQ(a->getPixel(x, y), b->getPixel(x, y)) << x << "," << y;
      const std::uint32_t w = wordAt(9, x, y);
      // Selectors 16, 8 and 0 put the word's bytes back in their own places, so the opaque pixel
      // equals the word's low 24 bits.
      EXPECT_EQ(a->getPixelRgb(x, y), w & 0xFFFFFFu);
    }
  }
}

TEST(NoiseTest, SelectorsAndTheAlphaGate) {
  // A selector 32 with blue 255 runs the opaque path: R from selector 56 reads 255 although the
  // colour's alpha is 64; G from selector 48 is the colour's red; B is noise bits 8 to 15.
  auto img = ImageBRGB::create(1, 1);
  img->fillNoise(0, 0, 1, 1, 0x401200FFu, 56, 48, 8, 32, 5, 0);
  const std::uint8_t* p = img->pixelAddress(0, 0);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[1], 0x12);
  EXPECT_EQ(p[0], static_cast<std::uint8_t>(wordAt(5, 0, 0) >> 8));

  // Selector 24 takes each pixel's alpha from the word's top byte (general path).
  const std::uint32_t phase = phaseWhere([](std::uint32_t w) { return (w >> 24) == 128; });
  img->setPixel(0, 0, 0xFFFFFFFFu);
  // Black over white: (0 - 255) * 128 / 256 is -127.5, rounded down to -128, which leaves 127, or
  // 0x7F.
  img->fillNoise(0, 0, 1, 1, 0x00000000u, 40, 40, 40, 24, phase, 0);  // colour 0 at alpha 128
  EXPECT_EQ(img->getPixelRgb(0, 0), 0x7F7F7Fu);

  // Selector 56 with a colour alpha of 0 changes nothing in any mode, nor do other modes.
  for (int mode : {0, 1, 2, 5, 11, 12, 20}) {
    for (auto format : {kFormatBRGB, kFormatBARGB}) {
      Random rnd(static_cast<std::uint32_t>(mode));
      const auto base = randomImage(rnd, format, 4, 2);
      auto out = copyOf(*base);
      // Selector 56 reads the alpha 0 of the colour, so both calls must return before blending.
      // They share one image, so a change by either one shows in the comparison.
      out->fillNoise(0, 0, 4, 2, 0x00FFFFFFu, 0, 8, 16, 56, 1, mode);
      out->fillNoiseFilter(0, 0, 4, 2, 0x00FFFFFFu, 0, 8, 16, 56, 1, mode);
      EXPECT_TRUE(testsupport::imagesEqual(*base, *out, "gate")) << mode;
    }
  }
}

TEST(NoiseTest, WhatDrawsNothing) {
  Random rnd(3);
  for (auto format : {kFormatBRGB, kFormatBARGB, kFormatBS, kFormatBI}) {
    const auto base = randomImage(rnd, format, 5, 3);
    auto out = copyOf(*base);
    for (int mode : {13, 19, 21, -1}) out->fillNoise(0, 0, 5, 3, 0xFF000000u, 0, 8, 16, 24, 2, mode);
    out->fillNoise(0, 0, 0, 3, 0xFF000000u, 0, 8, 16, 56, 2, 0);
    out->fillNoise(0, 0, 5, 0, 0xFF000000u, 0, 8, 16, 56, 2, 0);
    out->fillNoise(5, 0, 4, 3, 0xFF000000u, 0, 8, 16, 56, 2, 0);  // clipped away
    // Normalises to rows -5 to -2, entirely above the image.
    out->fillNoise(0, -1, 5, -4, 0xFF000000u, 0, 8, 16, 56, 2, 0);
    // These arguments would draw on a three- or four-byte image, so here the format alone must
    // stop them.
    if (format == kFormatBS || format == kFormatBI) {
      out->fillNoise(0, 0, 5, 3, 0xFF000000u, 0, 8, 16, 56, 2, 0);
      out->fillNoiseFilter(0, 0, 5, 3, 0xFF000000u, 0, 8, 16, 24, 2, 1);
    }
    EXPECT_TRUE(testsupport::imagesEqual(*base, *out, "nothing")) << format;
  }
}

TEST(NoiseTest, AlphaOfFourByteImages) {
  Random rnd(8);
  const auto base = randomImage(rnd, kFormatBARGB, 7, 3);
  for (int mode : {0, 1, 4, 20}) {
    // The three selectors cover noise alpha, a constant alpha of 128 from the colour's top byte,
    // and the opaque path, since 32 reads the colour's low byte 0xFF.
    for (int as : {24, 56, 32}) {
      auto filtered = copyOf(*base), filled = copyOf(*base);
      filtered->fillNoiseFilter(0, 0, 7, 3, 0x80FFFFFFu, 0, 8, 16, as, 12, mode);
      filled->fillNoise(0, 0, 7, 3, 0xFFFFFFFFu, 0, 8, 16, 56, 12, mode);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 7; ++x) {
          EXPECT_EQ(filtered->getPixelAlpha(x, y), base->getPixelAlpha(x, y)) << mode << " " << as;
          EXPECT_EQ(filled->getPixelAlpha(x, y), 255u) << mode;  // the opaque path
        }
      }
    }
  }
}

TEST(NoiseTest, ListedPixels) {
  // Own mix of mode 0 on 3-byte colour in the general path: no shortcut at 255.
  struct Mix {
    int top, noise, dst, want;
  };
  for (const Mix m : {Mix{255, 255, 0, 254}, Mix{128, 0, 255, 127}, Mix{0, 255, 3, 3}}) {
    const std::uint32_t phase = phaseWhere([&](std::uint32_t w) { return static_cast<int>(w >> 24) == m.top; });
    auto img = ImageBRGB::create(1, 1);
    std::fill_n(img->pixelAddress(0, 0), 3, static_cast<std::uint8_t>(m.dst));
    // Repeats the value in all three colour bytes, so selectors 48, 40 and 32 give the same source
    // for red, green and blue. The alpha comes from the noise through selector 24, which keeps
    // even 255 and 0 on the general path.
    const std::uint32_t color = 0x010101u * static_cast<std::uint32_t>(m.noise);
    img->fillNoiseFilter(0, 0, 1, 1, color, 48, 40, 32, 24, phase, 0);
    EXPECT_EQ(img->pixelAddress(0, 0)[0], m.want) << "alpha " << m.top;
  }

  // Grey noise 158 at alpha 45, mode 0, general path.
  const std::uint32_t general =
      phaseWhere([](std::uint32_t w) { return (w & 0xFF) == 158 && (w >> 24) == 45; });
  auto rgb = ImageBRGB::create(1, 1);
  rgb->setPixel(0, 0, 0xFF80FF00u);
  rgb->fillNoise(0, 0, 1, 1, 0, 0, 0, 0, 24, general, 0);
  // Blue: 158 * 45 / 256 = 27. Green: 255 plus (158 - 255) * 45 / 256, rounded down to -18, is
  // 237. Red: 128 + 30 * 45 / 256 = 133.
  EXPECT_EQ(rgb->getPixelRgb(0, 0), 0x85ED1Bu);  // (27, 237, 133)
  auto argb = ImageBARGB::create(1, 1);
  argb->setPixel(0, 0, 0x4080FF00u);
  argb->fillNoiseFilter(0, 0, 1, 1, 0, 0, 0, 0, 24, general, 0);
  EXPECT_EQ(argb->getPixel(0, 0), 0x4085ED1Bu);  // (27, 237, 133, 64)
  // The destination is set again because the filter has just written to it; the two calls must
  // start from the same pixel for their results to be compared.
  argb->setPixel(0, 0, 0x4080FF00u);
  argb->fillNoise(0, 0, 1, 1, 0, 0, 0, 0, 24, general, 0);
  EXPECT_EQ(argb->getPixel(0, 0), 0x618DD249u);  // (73, 210, 141, 97)

  // Grey noise 158, mode 1, opaque path.
  const std::uint32_t opaque = phaseWhere([](std::uint32_t w) { return (w & 0xFF) == 158; });
  argb->setPixel(0, 0, 0x4080FF00u);
  argb->fillNoiseFilter(0, 0, 1, 1, 0xFF000000u, 0, 0, 0, 56, opaque, 1);
  // The colour bytes are sums capped at 255: 0 + 158, 255 + 158 and 128 + 158. The alpha stays
  // 0x40, while fillNoise below turns it into 255.
  EXPECT_EQ(argb->getPixel(0, 0), 0x40FFFF9Eu);  // (158, 255, 255, 64)
  argb->setPixel(0, 0, 0x4080FF00u);
  argb->fillNoise(0, 0, 1, 1, 0xFF000000u, 0, 0, 0, 56, opaque, 1);
  EXPECT_EQ(argb->getPixel(0, 0), 0xFFB6B69Eu);  // (158, 182, 182, 255)
}

}  // namespace
}  // namespace vell::image
