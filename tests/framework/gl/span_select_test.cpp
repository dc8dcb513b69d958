// Key computation and span-function selection, and whole draws from images through them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/gl/rasterize.h"
#include "framework/gl/span_select.h"
#include "framework/gl/span_tables.h"
#include "framework/image/cpu_features.h"
#include "framework/image/image.h"
#include "framework/image/pixel_blend.h"

namespace vell::gl {
namespace {

// The arguments are target channels, texture channels, blend operator, translucency and bilinear
// filtering. An ARGB texture adds 1, an ARGB target 2, bilinear 4, translucency 8 and a blend
// operator 16, so an ARGB texture on an RGB target with all three flags is 1 + 4 + 8 + 16 = 29.
// The key is also the index into the span tables.
TEST(SpanSelectTest, KeysFromChannelsAndFlags) {
  EXPECT_EQ(spanKey(1, 3, false, false, false), 1);
  EXPECT_EQ(spanKey(1, 3, false, true, true), 13);
  EXPECT_EQ(spanKey(1, 3, true, true, true), 29);
  EXPECT_EQ(spanKey(3, 1, false, false, false), 2);
  EXPECT_EQ(spanKey(3, 3, true, true, true), 31);
  EXPECT_EQ(spanKey(1, 1, false, false, false), 0);
  EXPECT_EQ(findSpanFunction(1, 3, false, false, false), kScalarSpans[1].entry);
  EXPECT_EQ(findSpanFunction(1, 3, false, true, true), kScalarSpans[13].entry);
  EXPECT_EQ(findSpanFunction(1, 3, true, true, true), kScalarSpans[29].entry);
}

// The scalar functions are what selection falls back on, so a hole in either table would leave
// some combination of formats and flags with nothing to draw it.
TEST(SpanSelectTest, EveryScalarEntryIsFilled) {
  for (int key = 0; key < 32; ++key) {
    for (const auto* table : {&kScalarSpans, &kScalarDepthSpans}) {
      const SpanEntry& e = (*table)[key];
      EXPECT_NE(e.entry, nullptr) << key;
      EXPECT_NE(e.perspective, nullptr) << key;
      EXPECT_NE(e.affine, nullptr) << key;
      EXPECT_NE(e.singleRow, nullptr) << key;
    }
  }
}

// Only the channel values 1 and 3 have fillers. A bad value on either side gives null from every
// lookup instead of an index into a table, so callers must check the result before drawing.
TEST(SpanSelectTest, UnusableChannelsGiveNothing) {
  for (int bad : {0, 2, 4, -1}) {
    for (bool blend : {false, true}) {
      EXPECT_EQ(findSpanFunction(1, bad, blend, false, false), nullptr);
      EXPECT_EQ(findSpanFunction(bad, 3, blend, true, true), nullptr);
      EXPECT_EQ(findSpanFunctionDepth(3, bad, blend, false, true), nullptr);
      EXPECT_EQ(findSpanFunctionSse(bad, 1, blend, false, false), nullptr);
      EXPECT_EQ(findSpanFunctionDepthSse(1, bad, blend, false, false), nullptr);
      EXPECT_EQ(selectSpanFunction(bad, 1, blend, false, false), nullptr);
      EXPECT_EQ(selectSpanFunctionDepth(1, bad, blend, false, false), nullptr);
    }
  }
}

// Depth testing is not part of the key: the same key indexes a second table, and the two must not
// share an entry or the depth test would be skipped.
TEST(SpanSelectTest, DepthUsesItsOwnTable) {
  EXPECT_EQ(findSpanFunctionDepth(1, 1, false, false, false), kScalarDepthSpans[0].entry);
  EXPECT_NE(findSpanFunctionDepth(1, 1, false, false, false), kScalarSpans[0].entry);
  EXPECT_EQ(findSpanFunctionDepth(3, 3, true, true, true), kScalarDepthSpans[31].entry);
}

TEST(SpanSelectTest, SimdFormsOnlyWithoutBlendOperatorAndFallBack) {
  // No SIMD form exists for a blend operator: the scalar function serves, switch on or off.
  EXPECT_EQ(findSpanFunctionSse(1, 3, true, true, true), nullptr);
  EXPECT_EQ(findSpanFunctionDepthSse(1, 3, true, true, true), nullptr);
  EXPECT_EQ(selectSpanFunction(1, 3, true, true, true), kScalarSpans[29].entry);
  EXPECT_EQ(selectSpanFunctionDepth(1, 3, true, true, true), kScalarDepthSpans[29].entry);
  for (int key = 0; key < 16; ++key) {
    const int target = key & 2 ? 3 : 1, texture = key & 1 ? 3 : 1;
    const bool bilinear = key & 4, translucent = key & 8;
    const SpanFunction sse = findSpanFunctionSse(target, texture, false, translucent, bilinear);
    EXPECT_EQ(sse, kSseSpans[key].entry);
    // The expectation follows the machine: the SIMD entry is wanted only if the table has one and
    // the kernels are usable at run time, so the test holds with or without them.
    const bool prefer = sse != nullptr && image::useSseKernels();
    EXPECT_EQ(selectSpanFunction(target, texture, false, translucent, bilinear), prefer ? sse : kScalarSpans[key].entry);
    // The switch is global, so it is put back after each key; otherwise later keys and tests would
    // run with SIMD off.
    const bool saved = image::enableSseKernels;
    image::enableSseKernels = false;
    EXPECT_EQ(selectSpanFunction(target, texture, false, translucent, bilinear), kScalarSpans[key].entry);
    EXPECT_EQ(selectSpanFunctionDepth(target, texture, false, translucent, bilinear), kScalarDepthSpans[key].entry);
    image::enableSseKernels = saved;
  }
}

// The wanted values fit d + (s - d) * a / 256 cut toward zero: 255, 0, 1 changes by -255/256,
// which becomes 0 and leaves 255, and 1, 0, 128 stays 1. This differs from the opacity mix, which
// floors and would give 0 for the latter. Alpha 255 has to copy the texel: the formula alone would
// give 199 for 40 and 200.
TEST(SpanSelectTest, AlphaOverRgbCasesThroughKeyOne) {
  struct Case {
    int d, s, a, want;
  } cases[] = {{40, 200, 0, 40}, {40, 200, 255, 200}, {255, 0, 1, 255}, {1, 0, 128, 1}, {255, 0, 128, 128},
               {0, 255, 128, 127}};
  for (const auto& c : cases) {
    auto texture = image::ImageBARGB::create(1, 1);
    auto target = image::ImageBRGB::create(1, 1);
    // Multiplying by 0x010101 puts the same value in all three colour channels, so one comparison
    // below covers them all; alpha goes in the top byte.
    texture->setPixel(0, 0, static_cast<std::uint32_t>(c.a) << 24 | static_cast<std::uint32_t>(c.s) * 0x010101u);
    target->setPixel(0, 0, static_cast<std::uint32_t>(c.d) * 0x010101u);
    const SpanTarget t(target->pixelAddress(0, 0), target->rowStride(), 1, 1, texture->pixelAddress(0, 0),
                       texture->rowStride(), 1, 1, nullptr, 0, 0, 0, 255, 0);
    const SpanFunction f = findSpanFunction(target->channelFlags(), texture->channelFlags(), false, false, false);
    ASSERT_EQ(f, kScalarSpans[1].entry);
    const ClipVertex l{0, 0.5f, 0, 1, 0, 0}, r{1, 0.5f, 0, 1, 0, 0};
    f(&t, 0, 0, 1, &l, &r);
    // The RGB target has no alpha of its own, so the top byte is left out of the comparison.
    EXPECT_EQ(target->getPixel(0, 0) & 0xFFFFFFu, static_cast<std::uint32_t>(c.want) * 0x010101u)
        << c.d << " " << c.s << " " << c.a;
  }
}

// A textured quad drawn from an ARGB image into a bottom-up RGB image and an ARGB image: every
// pixel is the image operator of its own texel over what was there.
TEST(SpanSelectTest, TexturedQuadFromImages) {
  const int N = 6;
  auto texture = image::ImageBARGB::create(N, N);
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      // Alpha runs from 5 to 205 across the columns, so no texel is fully clear or opaque and
      // every pixel has to go through the mixing arithmetic.
      texture->setPixel(x, y, static_cast<std::uint32_t>(40 * x + 5) << 24 | static_cast<std::uint32_t>(x * 40) << 16 |
                                  static_cast<std::uint32_t>(y * 40) << 8 | 0x5Au);
    }
  }
  // With the SIMD fillers switched off the scalar operators give exactly the alpha-over of the
  // image code; the SIMD fillers floor their mix and may differ by one unit.
  const bool saved = image::enableSseKernels;
  for (bool sse : {false, true}) {
    image::enableSseKernels = sse;
    std::shared_ptr<image::Image> targets[] = {image::ImageBRGB::create(N, N, 4, true), image::ImageBARGB::create(N, N)};
    for (auto& target : targets) {
      for (int y = 0; y < N; ++y) {
        // The added number is at most 40 and never carries out of the lowest byte, so each pixel
        // starts with its own value and one mixed with the wrong background can be noticed.
        for (int x = 0; x < N; ++x) target->setPixel(x, y, 0x80336699u + static_cast<std::uint32_t>(x + 7 * y));
      }
      // Drawing overwrites the target, so the old pixels are kept as the background for working
      // out the expected result.
      const std::shared_ptr<image::Image> before = target->clone();
      const SpanTarget t(target->pixelAddress(0, 0), target->rowStride(), N, N, texture->pixelAddress(0, 0),
                         texture->rowStride(), N, N, nullptr, 0, 0, 0, 255, 0);
      const SpanFunction f = selectSpanFunction(target->channelFlags(), texture->channelFlags(), false, false, false);
      ASSERT_NE(f, nullptr);
      // Texel coordinates equal pixel coordinates, so the centre of pixel (x, y) falls inside
      // texel (x, y). The texels are translucent, so a pixel on the shared diagonal that is drawn
      // by both triangles is mixed twice and differs from the single mix expected below.
      const ClipVertex p0{0, 0, 0.5f, 1, 0, 0}, p1{N, 0, 0.5f, 1, N, 0}, p2{N, N, 0.5f, 1, N, N}, p3{0, N, 0.5f, 1, 0, N};
      rasterizeTriangle(p0, p1, p2, f, &t);
      rasterizeTriangle(p0, p2, p3, f, &t);
      for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
          std::uint8_t want[4];
          std::memcpy(want, before->pixelAddress(x, y), static_cast<std::size_t>(target->bytesPerPixel()));
          // Flags of 3 mean the target stores alpha, which has to be combined too; the RGB
          // operator works on three bytes only.
          if (target->channelFlags() == 3) {
            image::pixelblend::alphaOverArgb(want, texture->pixelAddress(x, y));
          } else {
            image::pixelblend::alphaOverRgb(want, texture->pixelAddress(x, y));
          }
          const std::uint8_t* got = target->pixelAddress(x, y);
          for (int i = 0; i < target->bytesPerPixel(); ++i) {
            EXPECT_LE(std::abs(want[i] - got[i]), sse ? 1 : 0)
                << "flags " << target->channelFlags() << " sse " << sse << " at " << x << "," << y << " byte " << i;
          }
        }
      }
    }
  }
  image::enableSseKernels = saved;
}

}  // namespace
}  // namespace vell::gl
