// The depth test of the scalar span functions: one value per span, the signed comparison in
// which an equal value passes, the cell written before the colour, failing pixels untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "framework/gl/span_scalar.h"
#include "tests/framework/gl/span_test_support.h"

namespace vell::gl {
namespace {

using namespace vell::gl::testing;

constexpr std::int32_t kFar = 0x7FFFFFFF;

struct DepthCells {
  int width, height, strideCells;
  std::vector<std::int32_t> cells;
  DepthCells(int w, int h, int stride, std::int32_t fill = kFar)
      : width(w), height(h), strideCells(stride), cells(static_cast<std::size_t>(stride * h), fill) {}
  std::int32_t& at(int x, int y) { return cells[static_cast<std::size_t>(y * strideCells + x)]; }
  SpanTarget attach(SpanTarget t) {
    t.depthPixels = cells.data();
    t.depthStride = strideCells * 4;
    t.depthWidth = width;
    t.depthHeight = height;
    return t;
  }
};

TEST(DepthSpanTest, DepthValueConversion) {
  struct Case {
    float z;
    std::int32_t want;
  } cases[] = {{0, 0},
               {0.25f, 268435456},
               {1, 1073741824},
               {0.5f, 536870912},
               {-0x1p-31f, 0},
               {-0.75f, -805306368},
               {2, INT32_MIN},
               {5, INT32_MIN},
               {-2, INT32_MIN},
               {-3, INT32_MIN},
               {std::nextafter(2.0f, 0.0f), 2147483520},
               {std::numeric_limits<float>::quiet_NaN(), INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(scalar::DepthTest::depthValue(c.z), c.want) << c.z;
}

TEST(DepthSpanTest, OneValuePerSpanInEveryShapeAndRun) {
  const Pixels texture = codedTexture(8, 8, 3);
  for (int key : {32, 36, 40, 44}) {
    for (Shape shape : kShapes) {
      Pixels target(16, 2, 3);
      DepthCells depth(16, 2, 20);
      const SpanTarget t = depth.attach(makeTarget(target, texture, 128));
      // u runs from left of the texture to right of it, so the single-row span has all three runs.
      Edges e = affineEdges(1, 0, 16, -4, 12, 2.5f, 2.5f);
      if (shape == Shape::kPerspective) {
        e.left.w = 0.5f;
        e.left.u *= 0.5f;
        e.left.v *= 0.5f;
      }
      // z at the centre of pixel 0 is 0.5, stepping 2^-20 per pixel.
      e.left.z = 0.5f - 0x1p-21f;
      e.right.z = e.left.z + 16 * 0x1p-20f;
      drawSpan(key, shape, t, 1, 0, 16, e);
      for (int x = 0; x < 16; ++x) EXPECT_EQ(depth.at(x, 1), 536870912) << key << " " << shapeName(shape) << " x " << x;
      for (int x = 0; x < 20; ++x) EXPECT_EQ(depth.cells[x], kFar);  // row 0 and the padding
      for (int x = 16; x < 20; ++x) EXPECT_EQ(depth.at(x, 1), kFar);
    }
  }
}

TEST(DepthSpanTest, EqualPassesLargerFails) {
  const Pixels texture = codedTexture(8, 1, 3);
  for (Shape shape : kShapes) {
    Pixels target(8, 1, 3, 100);
    DepthCells depth(8, 1, 8);
    // Key 40: opacity mix, so a second pass over an equal depth blends again.
    const SpanTarget t = depth.attach(makeTarget(target, texture, 128));
    const Edges e = affineEdges(0, 0, 8, 0, 8, 0.5f, 0.5f, 0.25f);
    drawSpan(40, shape, t, 0, 0, 8, e);
    const Pixels once = target;
    for (int x = 0; x < 8; ++x) ASSERT_EQ(depth.at(x, 0), 268435456);
    drawSpan(40, shape, t, 0, 0, 8, e);
    for (int x = 0; x < 8; ++x) {
      const int want = once.at(x, 0)[0] + (((8 * x - once.at(x, 0)[0]) * 128) >> 8);
      EXPECT_EQ(target.at(x, 0)[0], want) << shapeName(shape) << " x " << x;
    }
    // A nearer cell in the middle: that pixel keeps colour and cell, the others draw as before.
    Pixels fresh(8, 1, 3, 100);
    DepthCells d2(8, 1, 8);
    d2.at(3, 0) = 268435455;
    const SpanTarget t2 = d2.attach(makeTarget(fresh, texture, 128));
    drawSpan(40, shape, t2, 0, 0, 8, e);
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(fresh.at(x, 0)[0], x == 3 ? 100 : once.at(x, 0)[0]) << shapeName(shape) << " x " << x;
      EXPECT_EQ(d2.at(x, 0), x == 3 ? 268435455 : 268435456);
    }
  }
}

TEST(DepthSpanTest, OutOfRangeDepthPassesEverywhere) {
  const Pixels texture = codedTexture(4, 1, 3);
  for (float z : {2.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Pixels target(4, 1, 3);
    DepthCells depth(4, 1, 4, -5);
    const SpanTarget t = depth.attach(makeTarget(target, texture));
    drawSpan(32, Shape::kEntry, t, 0, 0, 4, affineEdges(0, 0, 4, 0, 4, 0.5f, 0.5f, z));
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(depth.at(x, 0), INT32_MIN) << z;
      EXPECT_EQ(target.at(x, 0)[0], 8 * x) << z;
    }
  }
}

TEST(DepthSpanTest, InvisibleDrawsStillClaimTheCell) {
  const Pixels texture = codedTexture(4, 1, 3);
  Pixels target(4, 1, 3, 77);
  DepthCells depth(4, 1, 4);
  const SpanTarget t = depth.attach(makeTarget(target, texture, 0));  // opacity 0: colour unchanged
  drawSpan(40, Shape::kEntry, t, 0, 0, 4, affineEdges(0, 0, 4, 0, 4, 0.5f, 0.5f, 0.125f));
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(target.at(x, 0)[0], 77);
    EXPECT_EQ(depth.at(x, 0), 134217728);
  }
  // A later draw behind it fails there.
  const SpanTarget behind = depth.attach(makeTarget(target, texture, 255));
  drawSpan(32, Shape::kEntry, behind, 0, 0, 4, affineEdges(0, 0, 4, 0, 4, 0.5f, 0.5f, 0.5f));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(target.at(x, 0)[0], 77);
}

TEST(DepthSpanTest, MismatchedBufferIsRefused) {
  const Pixels texture = codedTexture(4, 1, 3);
  Pixels target(4, 2, 3, 9);
  DepthCells depth(3, 1, 3);  // narrower and lower than the target
  const SpanTarget t = depth.attach(makeTarget(target, texture));
  drawSpan(32, Shape::kEntry, t, 0, 0, 4, affineEdges(0, 0, 4, 0, 4, 0.5f, 0.5f));
  drawSpan(32, Shape::kEntry, t, 1, 0, 3, affineEdges(1, 0, 3, 0, 3, 0.5f, 0.5f));
  SpanTarget none = makeTarget(target, texture);
  drawSpan(32, Shape::kEntry, none, 0, 0, 4, affineEdges(0, 0, 4, 0, 4, 0.5f, 0.5f));
  for (std::uint8_t b : target.bytes) EXPECT_EQ(b, 9);
  // Within the buffer the span draws.
  drawSpan(32, Shape::kEntry, t, 0, 0, 3, affineEdges(0, 0, 3, 0, 3, 0.5f, 0.5f));
  EXPECT_EQ(target.at(2, 0)[0], 16);
}

// Every depth-tested key against its plain twin on random spans over random depth cells: the
// passing pixels equal the twin's, the failing ones keep their colour, and (for the blend
// keys) the cells equal those of the depth-tested key without blend operator.
TEST(DepthSpanTest, DepthKeysEqualTheirTwinsWithFailingPixelsRemoved) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-6, 22);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int key = 32; key < 64; ++key) {
    const int twin = key - 32;
    if (spanFunction(key, Shape::kEntry) == nullptr || spanFunction(twin, Shape::kEntry) == nullptr) continue;
    const bool argbTex = key & 1, argbDst = key & 2;
    Pixels texture(16, 16, argbTex ? 4 : 3);
    for (auto& b : texture.bytes) b = static_cast<std::uint8_t>(byte(rng));
    for (int round = 0; round < 30; ++round) {
      for (Shape shape : kShapes) {
        Pixels base(24, 1, argbDst ? 4 : 3);
        for (auto& b : base.bytes) b = static_cast<std::uint8_t>(byte(rng));
        Edges e = affineEdges(0, 0, 24, coord(rng), coord(rng), coord(rng), coord(rng), 0.3f);
        if (shape == Shape::kSingleRow) e.right.v = e.left.v;
        if (shape == Shape::kPerspective) {
          e.right.w = 0.5f;
          e.right.u *= 0.5f;
          e.right.v *= 0.5f;
        }
        const std::int32_t v = scalar::DepthTest::depthValue(0.3f);
        DepthCells depth(24, 1, 26);
        for (int x = 0; x < 24; ++x) depth.at(x, 0) = v + (byte(rng) % 3 - 1);
        const DepthCells depthBefore = depth;
        const int opacity = (key & 8) ? byte(rng) % 255 : 255;
        const int mode = (key & 16) ? byte(rng) % 14 : 0;
        Pixels plain = base, tested = base;
        const SpanTarget tp = makeTarget(plain, texture, opacity, mode);
        const SpanTarget tt = depth.attach(makeTarget(tested, texture, opacity, mode));
        drawSpan(twin, shape, tp, 0, 2, 23, e);
        drawSpan(key, shape, tt, 0, 2, 23, e);
        Pixels want = base;
        for (int x = 2; x < 23; ++x) {
          if (v <= depthBefore.cells[x]) std::memcpy(want.at(x, 0), plain.at(x, 0), want.bpp);
        }
        expectPicture(want, tested, "key " + std::to_string(key) + " " + shapeName(shape) + " mode " + std::to_string(mode));
        for (int x = 0; x < 26; ++x) {
          const bool inSpan = x >= 2 && x < 23;
          const std::int32_t wantCell = inSpan && v <= depthBefore.cells[x] ? v : depthBefore.cells[x];
          ASSERT_EQ(depth.cells[x], wantCell) << "key " << key << " x " << x;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vell::gl
