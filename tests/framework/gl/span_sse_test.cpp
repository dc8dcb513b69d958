// The SIMD span fillers: call checks, shapes, clamping, the fast paths, the pixel operations
// against their formulas, agreement with the scalar spans, wide textures, and the depth test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "framework/gl/clip_span.h"
#include "framework/gl/span_select.h"
#include "framework/gl/span_sse.h"
#include "framework/image/cpu_features.h"
#include "tests/framework/gl/span_sse_slow_paths.h"
#include "tests/framework/gl/span_test_support.h"

namespace vell::gl {
namespace {

using namespace vell::gl::testing;

SpanFunction sseFunction(int key, Shape shape, bool fast = true) {
  // key 0..31: 16 and up are the depth-tested table.
  const bool depth = key >= 16;
  if (!fast) return shapeOf(sseSlowSpan(key & 15, depth), shape);
  return shapeOf(depth ? kSseDepthSpans[key - 16] : kSseSpans[key], shape);
}

void drawSse(int key, Shape shape, const SpanTarget& t, int y, int xBegin, int xEnd, const Edges& e, bool fast = true) {
  sseFunction(key, shape, fast)(&t, y, xBegin, xEnd, &e.left, &e.right);
}

int texBytes(int key) { return (key & 1) ? 4 : 3; }
int dstBytes(int key) { return (key & 2) ? 4 : 3; }

TEST(SseSpanTest, TheSelectionHandsOutTheFillersOnThisMachine) {
  ASSERT_TRUE(image::useSseKernels());
  for (int key = 0; key < 16; ++key) {
    const int target = (key & 2) ? 3 : 1, texture = (key & 1) ? 3 : 1;
    const bool bilinear = key & 4, translucent = key & 8;
    ASSERT_NE(kSseSpans[key].entry, nullptr);
    ASSERT_NE(kSseDepthSpans[key].entry, nullptr);
    EXPECT_EQ(selectSpanFunction(target, texture, false, translucent, bilinear), kSseSpans[key].entry) << key;
    EXPECT_EQ(selectSpanFunctionDepth(target, texture, false, translucent, bilinear), kSseDepthSpans[key].entry)
        << key;
  }
}

TEST(SseSpanTest, ColumnChecksAreUnsigned) {
  struct Case {
    int xBegin, xEnd;
    bool draws;
  } cases[] = {{0, 8, true}, {5, 8, true}, {0, 9, false}, {5, 4, false}, {-1, 4, false}, {-3, -1, false}};
  for (int key = 0; key < 32; ++key) {
    const Pixels texture = codedTexture(8, 8, texBytes(key), 200);
    for (Shape shape : {Shape::kEntry, Shape::kPerspective, Shape::kAffine, Shape::kSingleRow}) {
      for (const auto& c : cases) {
        Pixels target(8, 3, dstBytes(key), 0x33);
        std::vector<std::int32_t> depth(8 * 3, 0x7FFFFFFF);
        const SpanTarget t = makeTarget(target, texture, 100, 0, depth.data(), 32);
        drawSse(key, shape, t, 1, c.xBegin, c.xEnd, affineEdges(1, 0, 8, 0.5f, 7.5f, 2.5f, 2.5f));
        bool changed = false;
        for (int x = 0; x < 8; ++x) changed |= std::memcmp(target.at(x, 1), Pixels(1, 1, target.bpp, 0x33).at(0, 0), target.bpp) != 0;
        EXPECT_EQ(changed, c.draws) << "key " << key << " " << shapeName(shape) << " " << c.xBegin << ".." << c.xEnd;
        if (!c.draws && key >= 16) {
          for (std::int32_t d : depth) ASSERT_EQ(d, 0x7FFFFFFF);
        }
        if (c.draws) {
          // Pixels before xBegin and other rows stay.
          for (int x = 0; x < c.xBegin; ++x) EXPECT_EQ(target.at(x, 1)[0], 0x33);
          EXPECT_EQ(target.at(0, 0)[0], 0x33);
          EXPECT_EQ(target.at(7, 2)[0], 0x33);
        }
      }
    }
  }
}

// Nearest copy keys: the pixel's blue and green give back the texel's column and row.
TEST(SseSpanTest, OnePixelSpansAndEdgeClampingInEveryShape) {
  const int W = 16, H = 12;
  const float big = 16383.5f, nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float u, v;
    int col, row;
  } cases[] = {{3.5f, 4.5f, 3, 4}, {-big, 2.5f, 0, 2}, {big, 2.5f, W - 1, 2}, {5.5f, -big, 5, 0},
               {5.5f, big, 5, H - 1}, {-0.7f, 0.5f, 0, 0}, {W + 3.2f, 0.5f, W - 1, 0}};
  for (int key : {0, 2, 16, 18}) {
    const Pixels texture = codedTexture(W, H, 3);
    for (Shape shape : kShapes) {
      for (const auto& c : cases) {
        Pixels target(4, 2, dstBytes(key));
        std::vector<std::int32_t> depth(8, 0x7FFFFFFF);
        const SpanTarget t = makeTarget(target, texture, 255, 0, depth.data(), 16);
        drawSse(key, shape, t, 1, 2, 3, pixelEdges(shape, 2, 1, c.u, c.v));
        EXPECT_EQ(target.at(2, 1)[0], 8 * c.col) << key << " " << shapeName(shape) << " u " << c.u << " v " << c.v;
        EXPECT_EQ(target.at(2, 1)[1], 8 * c.row) << key << " " << shapeName(shape) << " u " << c.u << " v " << c.v;
        EXPECT_EQ(target.at(1, 1)[0], 0xEE);
        EXPECT_EQ(target.at(3, 1)[0], 0xEE);
      }
    }
  }
  // Not a number lands on the far edge in the perspective and affine shapes.
  for (Shape shape : {Shape::kPerspective, Shape::kAffine}) {
    const Pixels texture = codedTexture(W, H, 3);
    Pixels target(4, 2, 3);
    const SpanTarget t = makeTarget(target, texture);
    drawSse(0, shape, t, 1, 2, 3, pixelEdges(shape, 2, 1, nan, nan));
    EXPECT_EQ(target.at(2, 1)[0], 8 * (W - 1)) << shapeName(shape);
    EXPECT_EQ(target.at(2, 1)[1], 8 * (H - 1)) << shapeName(shape);
  }
}

TEST(SseSpanTest, OneTexelTextureEverywhere) {
  for (int key = 0; key < 32; ++key) {
    // Exact-size buffers: any neighbour read shows in the sanitizer build.
    Pixels texture(1, 1, texBytes(key));
    texture.set(0, 0, 10, 20, 30, 255);
    for (Shape shape : kShapes) {
      for (const Edges& e : {affineEdges(0, 0, 6, -3.3f, 9.1f, -2.2f, 5.7f), affineEdges(0, 0, 6, 0.2f, 0.9f, 0.6f, 0.6f),
                             Edges{ClipVertex{0, 0.5f, 0.5f, 0.5f, 0.1f, 0.2f}, ClipVertex{6, 0.5f, 0.5f, 2, 3, 1}}}) {
        Pixels target(6, 1, dstBytes(key), 0);
        std::vector<std::int32_t> depth(6, 0x7FFFFFFF);
        const SpanTarget t = makeTarget(target, texture, 255, 0, depth.data(), 24);
        drawSse(key, shape, t, 0, 0, 6, e);
        // Onto an RGB target the texel is mixed in (weight 254 or 255 of 256), else copied.
        const bool mixed = !(key & 2) && (key & 9);
        for (int x = 0; x < 6; ++x) {
          EXPECT_EQ(target.at(x, 0)[0], mixed ? 9 : 10) << key << " " << shapeName(shape) << " x " << x;
          EXPECT_EQ(target.at(x, 0)[2], mixed ? 29 : 30) << key << " " << shapeName(shape) << " x " << x;
        }
      }
    }
  }
}

TEST(SseSpanTest, ClipSpanExamples) {
  const int T = 1 << 17;
  struct Case {
    int position, step;
    unsigned count;
    unsigned lead;
    int leadAt;
    unsigned inside;
    int insideAt;
    unsigned trail;
    int trailAt;
  } cases[] = {{-3 * T, T, 10, 3, 0, 5, 0, 2, 4 * T},
               {6 * T, -T, 10, 2, 4 * T, 5, 4 * T, 3, 0},
               {-T, 10 * T, 3, 1, 0, 0, 9 * T, 2, 4 * T}};
  for (const auto& c : cases) {
    unsigned lead, inside, trail;
    int leadAt, insideAt, trailAt;
    clipSpan(c.position, c.step, c.count, 4 * T, lead, leadAt, inside, insideAt, trail, trailAt);
    EXPECT_EQ(lead, c.lead) << c.position;
    EXPECT_EQ(leadAt, c.leadAt) << c.position;
    EXPECT_EQ(inside, c.inside) << c.position;
    if (c.inside > 0) {
      EXPECT_EQ(insideAt, c.insideAt) << c.position;
    }
    EXPECT_EQ(trail, c.trail) << c.position;
    EXPECT_EQ(trailAt, c.trailAt) << c.position;
  }
}

// Unit-step single-row runs: the block forms (copy, 8-byte blend) and pointer stepping against
// the same span drawn pixel by pixel, for every destination alignment and length 1..40.
TEST(SseSpanTest, UnitStepFastPathsEqualThePerPixelPath) {
  const int W = 64;
  for (int key = 0; key < 16; ++key) {
    Pixels texture = codedTexture(W, 4, texBytes(key), 140);
    for (std::size_t i = 0; i < texture.bytes.size(); ++i) texture.bytes[i] ^= static_cast<std::uint8_t>(i * 37);
    for (float frac : {0.0f, 0.25f}) {
      for (int align = 0; align < 16; ++align) {
        for (int len = 1; len <= 40; ++len) {
          // The buffer starts on a 16-byte boundary; the row is shifted by align bytes.
          alignas(16) std::uint8_t fastBuf[16 + 48 * 4 + 16], slowBuf[sizeof fastBuf];
          for (std::size_t i = 0; i < sizeof fastBuf; ++i) fastBuf[i] = slowBuf[i] = static_cast<std::uint8_t>(i * 11);
          auto target = [&](std::uint8_t* buf) {
            return SpanTarget(buf + align, 0, 48, 1, texture.bytes.data(), texture.stride(), W, 4, nullptr, 0, 0, 0,
                              (key & 8) ? 77 : 255, 0);
          };
          // Texel coordinate 3 + frac (bilinear: centre at +0.5) at pixel 0, one texel per pixel.
          const float u0 = 3.0f + frac + ((key & 4) ? 0.5f : 0.0f);
          const Edges e = affineEdges(0, 0, 48, u0 - 0.5f, u0 + 47.5f, 1.5f, 1.5f);
          const SpanTarget tf = target(fastBuf), ts = target(slowBuf);
          drawSse(key, Shape::kSingleRow, tf, 0, 0, len, e, true);
          drawSse(key, Shape::kSingleRow, ts, 0, 0, len, e, false);
          ASSERT_EQ(0, std::memcmp(fastBuf, slowBuf, sizeof fastBuf))
              << "key " << key << " align " << align << " length " << len << " fraction " << frac;
        }
      }
    }
  }
}

// The nearest fast path is taken only when the whole span steps one texel per pixel in exact
// arithmetic. Here three steps of 10923.75 texels wrap a 32-bit sum to 3.25 texels, which a
// 32-bit test would take for unit steps (drawing column 1 at pixel 1).
TEST(SseSpanTest, NearestFastPathTestDoesNotWrap) {
  const int W = 16384;
  Pixels texture(W, 1, 3);
  for (int c = 0; c < W; ++c) texture.set(c, 0, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), 1);
  Pixels target(4, 1, 3);
  const SpanTarget t = makeTarget(target, texture);
  const Edges e = affineEdges(0, 0, 4, -5461.875f, 38233.125f, 0.5f, 0.5f);
  drawSse(0, Shape::kSingleRow, t, 0, 0, 4, e);
  const int want[4] = {0, 10923, W - 1, W - 1};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(target.at(x, 0)[0] | (target.at(x, 0)[1] << 8), want[x]) << x;
}

std::uint32_t word(const std::uint8_t* p, int n) {
  std::uint32_t w = 0;
  std::memcpy(&w, p, static_cast<std::size_t>(n));
  return w;
}

// The pixel operations through one-pixel nearest spans.
TEST(SseSpanTest, PixelOperationCases) {
  struct Case {
    int key;
    std::uint32_t texel, pixel;
    int opacity;
    std::uint32_t want;  // RGB targets: low three bytes
  } cases[] = {
      {1, 0xFFFFFFFF, 0x000000, 255, 0xFEFEFE},         // alpha 255 over black: 254
      {1, 0x00FFFFFF, 0x123456, 255, 0x123456},         // alpha 0 leaves the pixel
      {8, 0xC8C8C8, 0x646464, 128, 0x969696},           // 200 over 100 at 128: 150
      {3, 0x80FFFFFF, 0x80000000, 255, 0xC0A9A9A9},     // 128/128: alpha 192, colour 169
      {3, 0x00FFFFFF, 0x40102030, 255, 0x40102030},     // texel alpha 0 leaves it, alpha included
      {3, 0x00FFFFFF, 0x00102030, 255, 0x00102030},     // ... also over alpha 0
      {3, 0x50A0B0C0, 0x00102030, 255, 0x50A0B0C0},     // target alpha 0 takes the texel
      {3, 0xFF0A0B0C, 0x80102030, 255, 0xFF0A0B0C},     // texel alpha 255 replaces
      {3, 0x80FF0000, 0xFF0000FF, 255, 0xFF7F007F},     // target alpha 255: mix, alpha 255
      {2, 0x0A0B0C, 0x12345678, 255, 0xFF0A0B0C},       // copy, alpha 255
      {10, 0x0A0B0C, 0x00345678, 100, 0x640A0B0C},      // target alpha 0: colour s, alpha op
      {11, 0x00FFFFFF, 0x80102030, 200, 0x80102030},    // texel alpha 0 leaves it
      {11, 0x80FFFFFF, 0x00102030, 200, 0x64FFFFFF},    // alpha (128 * 200) >> 8 = 100
      {9, 0x80FFFFFF, 0x000000, 200, 0x636363},         // a = 100: 255 * 100 / 256 = 99
      {11, 0x01FFFFFF, 0x01000000, 1, 0x01000000},      // scaled alpha 0 over alpha 1: oa = 1
      {10, 0xFFFFFF, 0x01000000, 0, 0x01000000},        // opacity 0 over alpha 1
  };
  for (const auto& c : cases) {
    Pixels texture(1, 1, texBytes(c.key));
    std::memcpy(texture.bytes.data(), &c.texel, static_cast<std::size_t>(texBytes(c.key)));
    Pixels target(1, 1, dstBytes(c.key));
    std::memcpy(target.bytes.data(), &c.pixel, static_cast<std::size_t>(dstBytes(c.key)));
    const SpanTarget t = makeTarget(target, texture, c.opacity);
    drawSse(c.key, Shape::kAffine, t, 0, 0, 1, pixelEdges(Shape::kAffine, 0, 0, 0.5f, 0.5f));
    EXPECT_EQ(word(target.bytes.data(), dstBytes(c.key)), c.want)
        << std::hex << "key " << std::dec << c.key << std::hex << " texel " << c.texel << " pixel " << c.pixel;
  }
}

TEST(SseSpanTest, BilinearWeightHalfBetweenZeroAnd255Gives127) {
  Pixels texture(2, 1, 3, 0);
  texture.set(1, 0, 255, 255, 255);
  Pixels target(1, 1, 3);
  const SpanTarget t = makeTarget(target, texture);
  // Coordinate 1.0 in texels: weight 256 of 512 between the centres of texels 0 and 1.
  drawSse(4, Shape::kAffine, t, 0, 0, 1, pixelEdges(Shape::kAffine, 0, 0, 1.0f, 0.5f));
  EXPECT_EQ(target.at(0, 0)[0], 127);
}

// Every (d, s, a) of the 256-step mix, and the over and the 8-byte blend on as many cases.
TEST(SseSpanTest, PixelArithmeticMatchesItsFormulas) {
  for (int a = 0; a < 256; ++a) {
    for (int s = 0; s < 256; ++s) {
      std::uint32_t sw = static_cast<std::uint32_t>(s) * 0x01010101u;
      for (int d = 0; d < 256; d += 4) {
        const std::uint32_t dw = static_cast<std::uint32_t>(d) | (static_cast<std::uint32_t>(d + 1) << 8) |
                                 (static_cast<std::uint32_t>(d + 2) << 16) | (static_cast<std::uint32_t>(d + 3) << 24);
        const std::uint32_t got = sse::mix(dw, sw, a);
        for (int i = 0; i < 4; ++i) {
          const int dd = d + i;
          const int want = dd + static_cast<int>(std::floor((s - dd) * a / 256.0));
          if (static_cast<int>((got >> (8 * i)) & 0xFF) != want) {
            FAIL() << "mix d " << dd << " s " << s << " a " << a << " gave " << ((got >> (8 * i)) & 0xFF);
          }
        }
      }
    }
  }
  for (int a = 0; a < 256; ++a) {
    for (int b = 1; b < 255; ++b) {
      for (int s = 0; s < 256; ++s) {
        const int d = (s * 7 + a * 3 + b) & 255;
        const std::uint32_t got = sse::over(static_cast<std::uint32_t>(d) * 0x010101u | (static_cast<std::uint32_t>(b) << 24),
                                            static_cast<std::uint32_t>(s) * 0x010101u | 0x12000000u, a, b);
        const int g = ((255 - a) * b + 255) >> 8;
        const int oa = a + g;
        const int want = oa == 1 ? s * a + d * g : ((s * a + d * g) * (65536 / oa)) >> 16;
        if (static_cast<int>(got & 0xFF) != want || static_cast<int>(got >> 24) != oa ||
            static_cast<int>((got >> 16) & 0xFF) != want) {
          FAIL() << "over d " << d << " s " << s << " a " << a << " b " << b << std::hex << " gave " << got;
        }
      }
    }
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::uint8_t d[8], s[8], want[8];
    const int a = static_cast<int>(rng() & 255);
    for (int k = 0; k < 8; ++k) {
      d[k] = static_cast<std::uint8_t>(rng());
      s[k] = static_cast<std::uint8_t>(rng());
      want[k] = static_cast<std::uint8_t>(d[k] + static_cast<int>(std::floor((s[k] - d[k]) * a / 256.0)));
    }
    sse::mix8(d, s, a);
    ASSERT_EQ(0, std::memcmp(d, want, 8)) << "a " << a;
  }
}

// Where the stated rounding differences cannot bite the SIMD and scalar spans agree exactly:
// texel-centre coordinates with copy keys, alpha 0 and opacity-free keys per their rules.
TEST(SseSpanTest, AgreesWithTheScalarSpansAtTexelCentres) {
  const int W = 16, H = 8;
  for (int key = 0; key < 16; ++key) {
    for (int alpha : {0, 255}) {
      Pixels texture = codedTexture(W, H, texBytes(key), static_cast<std::uint8_t>(alpha));
      for (Shape shape : kShapes) {
        // Magnification by 1: pixel x samples texel centre (x + 2.5 or, nearest, x + 2.5).
        const Edges e = shape == Shape::kSingleRow ? affineEdges(0, 0, 10, 2.0f, 12.0f, 3.5f, 3.5f)
                        : shape == Shape::kAffine  ? affineEdges(0, 0, 10, 2.0f, 12.0f, 1.0f, 6.0f)
                                                   : affineEdges(0, 0, 10, 2.0f, 12.0f, 3.5f, 3.5f, 0.5f, 1.0f);
        Edges pe = e;
        if (shape == Shape::kPerspective) {
          // Constant texel coordinates over a varying w keep the centres exact.
          pe.left = ClipVertex{0, 0.5f, 0.5f, 0.5f, 0.5f * 5.5f, 0.5f * 3.5f};
          pe.right = ClipVertex{10, 0.5f, 0.5f, 1.0f, 5.5f, 3.5f};
        }
        Pixels a(10, 1, dstBytes(key), 0x60), b(10, 1, dstBytes(key), 0x60);
        if (dstBytes(key) == 4) {
          for (int x = 0; x < 10; ++x) a.at(x, 0)[3] = b.at(x, 0)[3] = 255;
        }
        const int opacity = (key & 8) ? 0 : 255;
        const SpanTarget ta = makeTarget(a, texture, opacity), tb = makeTarget(b, texture, opacity);
        drawSse(key, shape, ta, 0, 0, 10, pe);
        drawSpan(key, shape, tb, 0, 0, 10, pe);
        // Alpha 255 onto an RGB target mixes to within one unit (the SIMD mix has no shortcut);
        // the reciprocal estimate can put a bilinear centre a hair below its texel.
        const int tolerance = (((key & 1) && !(key & 2) && alpha == 255) ? 1 : 0) +
                              (((key & 4) && shape != Shape::kSingleRow) ? 1 : 0);
        for (std::size_t i = 0; i < a.bytes.size(); ++i) {
          ASSERT_LE(std::abs(a.bytes[i] - b.bytes[i]), tolerance)
              << "key " << key << " " << shapeName(shape) << " alpha " << alpha << " byte " << i;
        }
      }
    }
  }
}

// Elsewhere they differ by at most one texel step (nearest) or a few channel units (bilinear).
TEST(SseSpanTest, AgreesWithTheScalarSpansWithinAStep) {
  const int W = 32, H = 32;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-4.0f, 36.0f), qd(0.4f, 2.0f);
  for (int key : {0, 2, 4, 6}) {
    const Pixels texture = codedTexture(W, H, 3);
    for (int i = 0; i < 400; ++i) {
      const int shape = i % 3;
      const float q0 = qd(rng), q1 = shape == 0 ? qd(rng) : q0;
      const float v0 = coord(rng), v1 = shape == 2 ? v0 : coord(rng);
      const Edges e{ClipVertex{0.3f, 0.5f, 0.5f, q0, coord(rng) * q0, v0 * q0},
                    ClipVertex{19.7f, 0.5f, 0.5f, q1, coord(rng) * q1, v1 * q1}};
      Pixels a(20, 1, dstBytes(key), 0), b(20, 1, dstBytes(key), 0);
      const SpanTarget ta = makeTarget(a, texture), tb = makeTarget(b, texture);
      drawSse(key, Shape::kEntry, ta, 0, 0, 20, e);
      drawSpan(key, Shape::kEntry, tb, 0, 0, 20, e);
      for (int x = 0; x < 20; ++x) {
        for (int ch = 0; ch < 2; ++ch) {
          // Channels 0 and 1 are 8 x column and 8 x row.
          const int limit = (key & 4) ? 3 : 8;
          ASSERT_LE(std::abs(a.at(x, 0)[ch] - b.at(x, 0)[ch]), limit) << "key " << key << " case " << i << " x " << x;
        }
      }
    }
  }
}

// A texture whose rows exceed the 16-bit stride (ARGB, 9000 wide) and one wider than the
// single-row format (20000): texel (c, r) holds c in blue and green (low, high) and r in red.
TEST(SseSpanTest, WideTexturesDrawTheRightTexels) {
  for (auto [w, bpp] : {std::pair{9000, 4}, std::pair{20000, 3}}) {
    Pixels texture(w, 3, bpp);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < w; ++c) texture.set(c, r, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(r));
    }
    const int key = bpp == 4 ? 3 : 0;
    for (Shape shape : kShapes) {
      for (int col : {5, 8191, 8500, w - 2}) {
        Pixels target(4, 1, dstBytes(key), 0);
        const SpanTarget t = makeTarget(target, texture);
        const float u = static_cast<float>(col) + 0.5f;
        drawSse(key, shape, t, 0, 0, 2, affineEdges(0, 0, 2, u - 0.5f, u + 1.5f, 2.5f, 2.5f, 0.5f, 1.0f));
        for (int x = 0; x < 2; ++x) {
          const int got = target.at(x, 0)[0] | (target.at(x, 0)[1] << 8);
          EXPECT_EQ(got, col + x) << "width " << w << " " << shapeName(shape);
          EXPECT_EQ(target.at(x, 0)[2], 2) << "width " << w << " " << shapeName(shape);
        }
      }
    }
  }
}

// Beyond the size whose 1/512-texel coordinates fit 32 bits nothing is drawn (rather than a
// wrapped coordinate reading outside the texture).
TEST(SseSpanTest, TexturesBeyondTheSizeLimitDrawNothing) {
  Pixels texture(sse::kMaxTextureSize + 1, 1, 3, 0x11);
  for (int key : {0, 4, 16, 20}) {
    for (Shape shape : kShapes) {
      Pixels target(4, 1, 3, 0x22);
      std::vector<std::int32_t> depth(4, 0x7FFFFFFF);
      const SpanTarget t = makeTarget(target, texture, 255, 0, depth.data(), 16);
      drawSse(key, shape, t, 0, 0, 4, affineEdges(0, 0, 4, 4194300.0f, 4194310.0f, 0.5f, 0.5f, 0.5f, 1.0f));
      for (int x = 0; x < 4; ++x) EXPECT_EQ(target.at(x, 0)[0], 0x22) << key << " " << shapeName(shape);
    }
  }
}

// Random, huge, infinite and non-number edge values over small textures of every layout
// (padded and bottom-up rows): whatever the coordinates, a filler writes only pixels xBegin to
// xEnd - 1 of its row and cells of those pixels, and reads only inside the texture (the
// sanitizer build checks the reads: every buffer has its exact size).
TEST(SseSpanTest, HostileCoordinatesStayInsideTheirBuffers) {
  std::mt19937 rng(99);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e10f, -1e10f, 0.0f, -0.0f, 1e-30f, 16384.0f,
                            -16384.0f, 3e9f};
  std::uniform_real_distribution<float> any(-50.0f, 50.0f);
  auto value = [&] {
    const unsigned r = rng() % 8;
    if (r == 0) return specials[rng() % std::size(specials)];
    return any(rng);
  };
  for (int key = 0; key < 32; ++key) {
    for (int i = 0; i < 150; ++i) {
      const int tw = 1 + static_cast<int>(rng() % 9), th = 1 + static_cast<int>(rng() % 9);
      const int bpp = texBytes(key);
      const int pad = static_cast<int>(rng() % 3) * 5;
      const bool bottomUp = rng() % 2 == 0;
      const int rowBytes = tw * bpp + pad;
      std::vector<std::uint8_t> texels(static_cast<std::size_t>(rowBytes * (th - 1) + tw * bpp), 0x77);
      const std::uint8_t* first = bottomUp ? texels.data() + rowBytes * (th - 1) : texels.data();
      Pixels target(7, 3, dstBytes(key), 0x31);
      const Pixels before = target;
      std::vector<std::int32_t> depth(7 * 3, 0x7FFFFFFF);
      SpanTarget t = makeTarget(target, Pixels(1, 1, bpp), 100, 0, depth.data(), 28);
      t.texturePixels = first;
      t.textureStride = bottomUp ? -rowBytes : rowBytes;
      t.textureWidth = tw;
      t.textureHeight = th;
      const int xBegin = static_cast<int>(rng() % 7);
      const int xEnd = xBegin + 1 + static_cast<int>(rng() % static_cast<unsigned>(7 - xBegin));
      const Edges e{ClipVertex{value(), 1.5f, value(), value(), value(), value()},
                    ClipVertex{value(), 1.5f, value(), value(), value(), value()}};
      const Shape shape = i % 4 == 0 ? Shape::kEntry : kShapes[i % 3];
      drawSse(key, shape, t, 1, xBegin, xEnd, e);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 7; ++x) {
          if (y == 1 && x >= xBegin && x < xEnd) continue;
          ASSERT_EQ(0, std::memcmp(target.at(x, y), before.at(x, y), static_cast<std::size_t>(target.bpp)))
              << "key " << key << " case " << i << " pixel " << x << "," << y;
          ASSERT_EQ(depth[static_cast<std::size_t>(y * 7 + x)], 0x7FFFFFFF) << "key " << key << " case " << i;
        }
      }
    }
  }
}

// ---- Depth ----

struct DepthRow {
  std::vector<std::int32_t> cells;
  int stride;
  explicit DepthRow(int width, int rows = 1, int strideCells = 0)
      : cells(static_cast<std::size_t>((strideCells ? strideCells : width) * rows), 0x7FFFFFFF),
        stride((strideCells ? strideCells : width) * 4) {}
};

// z from z0 at the centre of pixel 0 in steps of dz; the left vertex sits on pixel 0's centre.
Edges depthEdges(Shape shape, int n, float z0, float dz, float u0 = 0.5f) {
  const float q1 = shape == Shape::kPerspective ? 2.0f : 1.0f;
  const float fn = static_cast<float>(n);
  return {ClipVertex{0.5f, 0.5f, z0, 1.0f, u0, 2.5f}, ClipVertex{0.5f + fn, 0.5f, z0 + fn * dz, q1, (u0 + fn) * q1, 2.5f * q1}};
}

TEST(SseDepthSpanTest, DepthValuesStepInPerspectiveAndAffineAndHoldInSingleRow) {
  const Pixels texture = codedTexture(16, 4, 3);
  for (Shape shape : kShapes) {
    Pixels target(8, 1, 3);
    DepthRow depth(8);
    const SpanTarget t = makeTarget(target, texture, 255, 0, depth.cells.data(), depth.stride);
    drawSse(16, shape, t, 0, 0, 8, depthEdges(shape, 8, 0.5f, 0x1p-20f));
    const std::int32_t base = 1 << 29;
    if (shape == Shape::kSingleRow) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(depth.cells[x], base) << x;
    } else {
      EXPECT_EQ(depth.cells[0], base) << shapeName(shape);
      EXPECT_EQ(depth.cells[3], base + 3072) << shapeName(shape);
    }
  }
}

TEST(SseDepthSpanTest, ConversionTowardZeroAndOutOfRange) {
  const Pixels texture = codedTexture(16, 4, 3);
  struct Case {
    float z0, dz;
    std::int32_t first, second;
  } cases[] = {{0.0f, -1.5f * 0x1p-30f, 0, -1},
               {-0x1p-31f, 0, 0, 0},
               {-0.75f, 0, -805306368, -805306368},
               {2.0f, 0, INT32_MIN, INT32_MIN},
               {-2.0f, 0, INT32_MIN, INT32_MIN},
               // The step is not a number too: -2^31 twice wraps to 0.
               {std::numeric_limits<float>::quiet_NaN(), 0, INT32_MIN, 0}};
  for (const auto& c : cases) {
    Pixels target(4, 1, 3);
    DepthRow depth(4);
    std::fill(depth.cells.begin(), depth.cells.end(), INT32_MIN);  // only the most negative passes
    depth.cells[0] = depth.cells[1] = 0x7FFFFFFF;
    const SpanTarget t = makeTarget(target, texture, 255, 0, depth.cells.data(), depth.stride);
    drawSse(16, Shape::kAffine, t, 0, 0, 2, depthEdges(Shape::kAffine, 2, c.z0, c.dz));
    EXPECT_EQ(depth.cells[0], c.first) << c.z0;
    EXPECT_EQ(depth.cells[1], c.second) << c.z0;
  }
}

// On a cleared buffer every depth filler draws what its sibling draws, fast paths included;
// with some cells in front, the passing pixels still get the sibling's pixels exactly.
TEST(SseDepthSpanTest, PassingPixelsGetTheSiblingsPixels) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-3.0f, 19.0f), qd(0.5f, 2.0f);
  for (int key = 0; key < 16; ++key) {
    Pixels texture = codedTexture(16, 16, texBytes(key), 130);
    for (std::size_t i = 0; i < texture.bytes.size(); ++i) texture.bytes[i] ^= static_cast<std::uint8_t>(i * 29);
    for (int i = 0; i < 60; ++i) {
      const int shape = i % 4;
      const float q0 = qd(rng), q1 = shape == 1 ? qd(rng) : q0;
      const float v0 = coord(rng), v1 = shape == 3 ? v0 : coord(rng);
      float u0 = coord(rng), u1 = coord(rng);
      if (i % 8 == 3) u1 = u0 + 24.0f;  // one texel per pixel: the unit-step paths
      const Edges e{ClipVertex{0, 0.5f, 0.3f, q0, u0 * q0, v0 * q0}, ClipVertex{24, 0.5f, 0.6f, q1, u1 * q1, v1 * q1}};
      for (bool blocked : {false, true}) {
        Pixels a(24, 1, dstBytes(key), 0x50), b(24, 1, dstBytes(key), 0x50);
        for (int x = 0; x < 24; ++x) a.at(x, 0)[dstBytes(key) - 1] = b.at(x, 0)[dstBytes(key) - 1] = static_cast<std::uint8_t>(x * 11);
        DepthRow depth(24);
        std::vector<bool> front(24, false);
        if (blocked) {
          for (int x = 0; x < 24; ++x) {
            front[static_cast<std::size_t>(x)] = (rng() % 3) == 0;
            if (front[static_cast<std::size_t>(x)]) depth.cells[static_cast<std::size_t>(x)] = -5;
          }
        }
        const int opacity = (key & 8) ? 90 : 255;
        const SpanTarget ta = makeTarget(a, texture, opacity, 0, depth.cells.data(), depth.stride);
        const SpanTarget tb = makeTarget(b, texture, opacity);
        const Shape sh = shape == 0 ? Shape::kEntry : kShapes[shape - 1];
        drawSse(16 + key, sh, ta, 0, 2, 23, e);
        drawSse(key, sh, tb, 0, 2, 23, e);
        for (int x = 0; x < 24; ++x) {
          const bool drawn = x >= 2 && x < 23 && !front[static_cast<std::size_t>(x)];
          const std::uint8_t* w = drawn ? b.at(x, 0) : nullptr;
          for (int k = 0; k < dstBytes(key); ++k) {
            const int expect = w ? w[k] : (k == dstBytes(key) - 1 ? (x * 11) & 0xFF : 0x50);
            ASSERT_EQ(a.at(x, 0)[k], expect) << "key " << key << " case " << i << " blocked " << blocked << " x " << x;
          }
          if (!drawn) {
            ASSERT_EQ(depth.cells[static_cast<std::size_t>(x)], front[static_cast<std::size_t>(x)] ? -5 : 0x7FFFFFFF);
          }
        }
      }
    }
  }
}

// A depth buffer that does not cover the span is never written outside: the span draws nothing.
TEST(SseDepthSpanTest, BufferSmallerThanTheSpanIsRefused) {
  const Pixels texture = codedTexture(8, 4, 3);
  for (int key = 16; key < 32; ++key) {
    Pixels target(8, 2, dstBytes(key), 0x22);
    const Pixels before = target;
    std::vector<std::int32_t> cells(4 * 2, 0x7FFFFFFF);
    SpanTarget t = makeTarget(target, texture, 200, 0, cells.data(), 16);
    t.depthWidth = 4;
    t.depthHeight = 2;
    drawSse(key, Shape::kEntry, t, 1, 2, 6, depthEdges(Shape::kAffine, 4, 0.5f, 0));
    t.depthWidth = 8;
    t.depthHeight = 1;
    drawSse(key, Shape::kEntry, t, 1, 0, 2, depthEdges(Shape::kAffine, 2, 0.5f, 0));
    EXPECT_TRUE(target.bytes == before.bytes) << key;
    for (std::int32_t c : cells) EXPECT_EQ(c, 0x7FFFFFFF) << key;
  }
}

TEST(SseDepthSpanTest, TransparentPixelsStillClaimTheirCells) {
  for (int key : {1, 3, 8, 11}) {
    const Pixels texture = codedTexture(8, 4, texBytes(key), 0);
    Pixels target(4, 3, dstBytes(key), 0x21);
    const Pixels before = target;
    // Padded rows: the cells around the span must stay.
    DepthRow depth(4, 3, 7);
    const SpanTarget t = makeTarget(target, texture, (key & 8) ? 0 : 255, 0, depth.cells.data(), depth.stride);
    for (Shape shape : kShapes) {
      std::fill(depth.cells.begin(), depth.cells.end(), 0x7FFFFFFF);
      drawSse(16 + key, shape, t, 1, 1, 3, depthEdges(shape, 2, 0.25f, 0));
      for (int i = 0; i < 21; ++i) {
        const bool inSpan = i == 8 || i == 9;
        EXPECT_EQ(depth.cells[static_cast<std::size_t>(i)], inSpan ? 268435456 : 0x7FFFFFFF)
            << "key " << key << " " << shapeName(shape) << " cell " << i;
      }
      EXPECT_TRUE(target.bytes == before.bytes) << "key " << key << " " << shapeName(shape);
    }
  }
}

}  // namespace
}  // namespace vell::gl
