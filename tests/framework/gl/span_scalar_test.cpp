// The frame that all scalar span functions share: call checks, shapes, texel addressing,
// clamping, nearest and bilinear sampling, and the combinations without a blend operator.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/gl/rasterize.h"
#include "framework/gl/span_scalar.h"
#include "tests/framework/gl/span_test_support.h"

namespace vell::gl {
namespace {

using namespace vell::gl::testing;

// Each case breaks one bound of the 8 x 6 target: a row above or below it, xEnd 9, xBegin -1, a
// reversed span and an empty one. The rule is all or nothing: {2, 0, 9} holds eight valid pixels
// and still must write none of them, so a caller has to pass spans already cut to the target.
TEST(ScalarSpanTest, SpansOutsideTheTargetAreRefusedWhole) {
  struct Case {
    int y, xBegin, xEnd;
  } cases[] = {{-1, 0, 4}, {6, 0, 4}, {2, 0, 9}, {2, -1, 4}, {2, 5, 4}, {2, 3, 3}};
  // Bit 0 of a key means an ARGB texture and bit 1 an ARGB target; keys from 32 up are the
  // depth-tested ones, and only they get a depth buffer here.
  for (int key = 0; key < 64; ++key) {
    const bool argbTex = key & 1, argbDst = key & 2;
    const Pixels texture = codedTexture(8, 8, argbTex ? 4 : 3, 200);
    for (Shape shape : {Shape::kEntry, Shape::kPerspective, Shape::kAffine, Shape::kSingleRow}) {
      if (spanFunction(key, shape) == nullptr) continue;
      for (const auto& c : cases) {
        Pixels target(8, 6, argbDst ? 4 : 3, 0x33);
        const Pixels before = target;
        std::vector<std::int32_t> depth(8 * 6, 0x7FFFFFFF);
        const SpanTarget t = makeTarget(target, texture, 100, 1, key >= 32 ? depth.data() : nullptr, 32);
        // The edges run from x -1 to 9, past both sides of the target, so it is the check on
        // xBegin and xEnd, not the edge geometry, that must keep pixels from being written.
        const Edges e = affineEdges(c.y, -1, 9, 0, 7, 1, 6);
        drawSpan(key, shape, t, c.y, c.xBegin, c.xEnd, e);
        EXPECT_TRUE(target.bytes == before.bytes) << "key " << key << " " << shapeName(shape) << " y " << c.y;
        for (std::int32_t d : depth) ASSERT_EQ(d, 0x7FFFFFFF) << "key " << key << " " << shapeName(shape);
      }
    }
  }
}

// Draws a single pixel with one coordinate under test and the other held at 2.5, which is texel 2,
// first as u and then as v. 9.9999 must give texel 9 and 10.0 texel 10, so positions are cut, not
// rounded to the nearest whole number.
TEST(ScalarSpanTest, NearestCoordinatesTruncateAndClamp) {
  const int W = 16, H = 12;
  const Pixels texture = codedTexture(W, H, 3);
  struct Case {
    float coord;
    int want;
  } cases[] = {{-0.7f, 0}, {W + 3.2f, W - 1}, {9.9999f, 9}, {10.0f, 10}, {3.5f, 3}};
  for (Shape shape : kShapes) {
    for (const auto& c : cases) {
      for (bool row : {false, true}) {
        Pixels target(4, 2, 3);
        const SpanTarget t = makeTarget(target, texture);
        const float u = row ? 2.5f : c.coord, v = row ? c.coord : 2.5f;
        drawSpan(0, shape, t, 1, 2, 3, pixelEdges(shape, 2, 1, u, v));
        const int wantCol = row ? 2 : std::min(c.want, W - 1);
        // The table is written for the width, and rows clamp sooner: W + 3.2 = 19.2 wants column
        // 15 but row 11, which the coded texture shows as 120 and 88.
        const int wantRow = row ? std::min(c.want, H - 1) : 2;
        EXPECT_EQ(target.at(2, 1)[0], 8 * wantCol) << shapeName(shape) << " coordinate " << c.coord;
        EXPECT_EQ(target.at(2, 1)[1], 8 * wantRow) << shapeName(shape) << " coordinate " << c.coord;
        // The span covers pixel 2 alone, so both neighbours must keep the target's initial fill.
        EXPECT_EQ(target.at(1, 1)[0], 0xEE);
        EXPECT_EQ(target.at(3, 1)[0], 0xEE);
      }
    }
  }
}

TEST(ScalarSpanTest, BilinearSamplesBetweenTexelCentres) {
  const int W = 16, H = 16;
  const Pixels texture = codedTexture(W, H, 3);
  struct Case {
    float coord;
    int want;  // 8 x the sampled position
  } cases[] = {{10.5f, 80}, {10.75f, 82}, {0.2f, 0}, {W - 0.5f, 8 * (W - 1)}, {W + 7.0f, 8 * (W - 1)}, {-3, 0}};
  for (Shape shape : kShapes) {
    for (const auto& c : cases) {
      Pixels target(3, 1, 3);
      const SpanTarget t = makeTarget(target, texture);
      drawSpan(4, shape, t, 0, 1, 2, pixelEdges(shape, 1, 0, c.coord, c.coord));
      EXPECT_EQ(target.at(1, 0)[0], c.want) << shapeName(shape) << " u " << c.coord;
      EXPECT_EQ(target.at(1, 0)[1], c.want) << shapeName(shape) << " v " << c.coord;
      // This channel is the same in every texel, so mixing neighbours must give it back unchanged
      // whatever the fractions are.
      EXPECT_EQ(target.at(1, 0)[2], 0x5A);
    }
  }
}

// The fraction f counts in 65536ths, and the product is floored before it is added to a. From 1 to
// 0 with f = 1 the change is -1/65536, which floors to -1 and gives 0; cutting toward zero would
// leave 1. Likewise 200 to 100 with f = 65535 already reaches 100.
TEST(ScalarSpanTest, LerpRoundsTowardMinusInfinity) {
  struct Case {
    int a, b, f, want;
  } cases[] = {{0, 1, 65535, 0}, {1, 0, 1, 0}, {10, 0, 32768, 5}, {0, 10, 32768, 5}, {200, 100, 65535, 100},
               {100, 200, 1, 100}};
  for (const auto& c : cases) EXPECT_EQ(scalar::lerp16(c.a, c.b, c.f), c.want) << c.a << " " << c.b << " " << c.f;
}

// With one texel there is no neighbour to mix with, and both coordinates run from negative to
// beyond the texture, so every pixel depends on the clamp at both ends.
TEST(ScalarSpanTest, OneTexelTextureIsSampledEverywhere) {
  for (int key : {0, 4, 2, 6}) {
    Pixels texture(1, 1, 3);
    texture.set(0, 0, 1, 2, 3);
    for (Shape shape : kShapes) {
      Pixels target(8, 1, key & 2 ? 4 : 3);
      const SpanTarget t = makeTarget(target, texture);
      Edges e = affineEdges(0, 0, 8, -3, 5, -2, 4);
      // Unequal w values make this a real perspective span. They also change the sampled
      // coordinates, which does no harm because every position clamps to the same texel.
      if (shape == Shape::kPerspective) {
        e.left.w = 0.5f;
        e.right.w = 2;
      }
      drawSpan(key, shape, t, 0, 0, 8, e);
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(target.at(x, 0)[0], 1) << key << " " << shapeName(shape) << " x " << x;
        EXPECT_EQ(target.at(x, 0)[2], 3);
      }
    }
  }
}

// The opacity cases fit d + floor((s - d) * o / 256). For 255, 0, 1 the change is -255/256,
// floored to -1, giving 254; for 0, 255, 254 it is 64770/256, floored to 253. Because the divisor
// is 256, an opacity of 254 stays two units short of the source here.
TEST(ScalarSpanTest, OpacityMixAndOpaqueCopy) {
  struct Case {
    int d, s, o, want;
  } cases[] = {{255, 0, 1, 254}, {1, 0, 128, 0}, {0, 255, 254, 253}};
  for (int key : {8, 12}) {
    for (const auto& c : cases) {
      Pixels texture(1, 1, 3, static_cast<std::uint8_t>(c.s));
      Pixels target(1, 1, 3, static_cast<std::uint8_t>(c.d));
      const SpanTarget t = makeTarget(target, texture, c.o);
      drawSpan(key, Shape::kEntry, t, 0, 0, 1, affineEdges(0, 0, 1, 0, 0, 0, 0));
      EXPECT_EQ(target.at(0, 0)[0], c.want) << key << ": " << c.d << " " << c.s << " " << c.o;
      EXPECT_EQ(target.at(0, 0)[2], c.want);
    }
  }
  // An opaque RGB texture on an ARGB target must also write alpha 255 over the old 0x12. Pixel
  // centres fall on u = x + 0.5 and v = 1.5, which are texel centres, so nearest and bilinear
  // sampling expect the same values.
  for (int key : {2, 6}) {
    const Pixels texture = codedTexture(4, 4, 3);
    for (Shape shape : kShapes) {
      Pixels target(4, 1, 4, 0x12);
      const SpanTarget t = makeTarget(target, texture);
      drawSpan(key, shape, t, 0, 0, 4, affineEdges(0, 0, 4, 0, 4, 1.5f, 1.5f));
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(target.at(x, 0)[0], 8 * x) << key << " " << shapeName(shape);
        EXPECT_EQ(target.at(x, 0)[1], 8);
        EXPECT_EQ(target.at(x, 0)[3], 255);
      }
    }
  }
}

// Pixels are sampled at their centres: from -3 to 13 over 8 pixels the step is 2 and the first
// centre lies at -2, so the positions are -2, 0, 2, 4, 6, 8, 10, 12 and clamp to the listed
// columns. Every position is a whole number or, for nearest sampling, within one texel, so one
// table serves both filters.
TEST(ScalarSpanTest, SingleRowRunsClampLikeThePerPixelRule) {
  const int W = 8;
  const Pixels texture = codedTexture(W, 2, 3);
  struct Case {
    float u0, u1;  // texel u at the left and right edge of an 8-pixel span
    int want[8];
  } cases[] = {
      {3.5f, -4.5f, {3, 2, 1, 0, 0, 0, 0, 0}},  // mirrored: position exactly 0, then below
      {-5, -13, {0, 0, 0, 0, 0, 0, 0, 0}},       // left of the texture, stepping away
      {-5, -5, {0, 0, 0, 0, 0, 0, 0, 0}},        // left, step 0
      {W + 1.0f, W + 9.0f, {7, 7, 7, 7, 7, 7, 7, 7}},
      {W + 1.0f, W + 1.0f, {7, 7, 7, 7, 7, 7, 7, 7}},
      {-3, 13, {0, 0, 2, 4, 6, 7, 7, 7}},  // enters and leaves, step 2
      {13, -3, {7, 7, 7, 6, 4, 2, 0, 0}},
  };
  for (int key : {0, 4}) {
    for (const auto& c : cases) {
      Pixels target(8, 1, 3);
      const SpanTarget t = makeTarget(target, texture);
      // Bilinear positions are half a texel lower, so shift its coordinates by +0.5.
      const float shift = key == 4 ? 0.5f : 0.0f;
      drawSpan(key, Shape::kSingleRow, t, 0, 0, 8, affineEdges(0, 0, 8, c.u0 + shift, c.u1 + shift, 0.5f, 0.5f));
      for (int x = 0; x < 8; ++x) EXPECT_EQ(target.at(x, 0)[0], 8 * c.want[x]) << key << " u0 " << c.u0 << " x " << x;
    }
  }
}

TEST(ScalarSpanTest, BilinearOnTexelCentresReadsNoNeighbour) {
  // The texture claims 5 x 2 texels but has memory for 4 x 1: samples exactly on texel centres
  // of row 0 must read neither row 1 nor column 4.
  Pixels memory = codedTexture(4, 1, 3);
  for (Shape shape : kShapes) {
    Pixels target(4, 1, 4);
    SpanTarget t = makeTarget(target, memory);
    // Claiming one column and one row more than exist keeps the clamp from hiding a stray read:
    // with the true width of 4, column 3 would already be the last and have no right neighbour.
    t.textureWidth = 5;
    t.textureHeight = 2;
    t.textureStride = memory.stride();
    drawSpan(6, shape, t, 0, 0, 4, shape == Shape::kPerspective ? pixelEdges(shape, 0, 0, 0.5f, 0.5f)
                                                                 : affineEdges(0, 0, 4, 0, 4, 0.5f, 0.5f));
    EXPECT_EQ(target.at(0, 0)[0], 0) << shapeName(shape);
    // The perspective edges place only pixel 0 on a texel centre, so the value at pixel 3 is known
    // for the other shapes alone.
    if (shape != Shape::kPerspective) {
      EXPECT_EQ(target.at(3, 0)[0], 24) << shapeName(shape);
    }
  }
}

// The w values are compared first: if they differ by more than the tolerance the span is
// perspective, even with equal v. Otherwise nearest sampling needs both ends in the same texel row
// (3.2 and 3.9, but not 3.9 and 4.1), while bilinear sampling needs v itself to be practically
// constant, since the row fraction affects the mix.
TEST(ScalarSpanTest, ShapeChoice) {
  using scalar::SpanShape;
  struct Case {
    float leftW, rightW, v0, v1;
    bool bilinear;
    SpanShape want;
  } cases[] = {
      {1, 1, 3.2f, 3.9f, false, SpanShape::kSingleRow},
      {1, 1, 3.9f, 4.1f, false, SpanShape::kAffine},
      {1, 1.00001f, 3.2f, 3.9f, false, SpanShape::kSingleRow},  // relative 1e-5 is below 2^-16
      {1, 1.00001f, 3.9f, 4.1f, false, SpanShape::kAffine},
      {1, 1.0001f, 3.2f, 3.9f, false, SpanShape::kPerspective},
      {2, 1, 3.2f, 3.2f, true, SpanShape::kPerspective},
      {1, 1, 3.25f, 3.25f, true, SpanShape::kSingleRow},
      {1, 1, 3.25f, 3.2500100f, true, SpanShape::kSingleRow},
      {1, 1, 3.25f, 3.26f, true, SpanShape::kAffine},
  };
  for (const auto& c : cases) {
    // Vertices carry v already multiplied by w. With w = 2 and v = 3.2 the left vertex holds 6.4,
    // and dividing by w gives the texel row back.
    const ClipVertex left{0, 0.5f, 0, c.leftW, 0, c.v0 * c.leftW}, right{8, 0.5f, 0, c.rightW, 0, c.v1 * c.rightW};
    const SpanShape got = c.bilinear ? scalar::chooseShape<true>(left, right) : scalar::chooseShape<false>(left, right);
    EXPECT_EQ(got, c.want) << c.leftW << "/" << c.rightW << " v " << c.v0 << ".." << c.v1;
  }
}

// Two triangles sharing a diagonal must cover the whole target. A pixel missed at the seam, or a
// span refused for reaching past the target, would leave the 0x11 fill in the picture. The
// magnified case uses nearest sampling only, because bilinear sampling would mix texels between
// their centres.
TEST(ScalarSpanTest, TexturedTrianglesFillRgbAndArgbTargets) {
  struct Case {
    int key;
    bool transpose;  // u from y and v from x: V changes along a row (affine spans)
    int scale;       // texture magnification
  } cases[] = {{0, false, 1}, {2, false, 1}, {0, true, 1}, {2, true, 1}, {0, false, 2}, {6, false, 1}, {4, true, 1}};
  for (const auto& c : cases) {
    const int N = 8, T = N / c.scale;
    const Pixels texture = codedTexture(T, T, 3);
    const int bpp = c.key & 2 ? 4 : 3;
    Pixels target(N, N, bpp, 0x11), want(N, N, bpp, 0x11);
    for (int y = 0; y < N; ++y) {
      for (int x = 0; x < N; ++x) {
        const int col = (c.transpose ? y : x) / c.scale, row = (c.transpose ? x : y) / c.scale;
        want.set(x, y, static_cast<std::uint8_t>(8 * col), static_cast<std::uint8_t>(8 * row), 0x5A);
      }
    }
    const SpanTarget t = makeTarget(target, texture);
    auto corner = [&](float x, float y) {
      const float s = static_cast<float>(c.scale);
      // Bilinear texel centres lie at +0.5, so sample through the centres of the magnified texels.
      const float u = (c.transpose ? y : x) / s, v = (c.transpose ? x : y) / s;
      return ClipVertex{x, y, 0.5f, 1, u, v};
    };
    const ClipVertex p0 = corner(0, 0), p1 = corner(N, 0), p2 = corner(N, N), p3 = corner(0, N);
    SpanFunction f = spanFunction(c.key, Shape::kEntry);
    ASSERT_NE(f, nullptr);
    rasterizeTriangle(p0, p1, p2, f, &t);
    rasterizeTriangle(p0, p2, p3, f, &t);
    expectPicture(want, target, "key " + std::to_string(c.key) + (c.transpose ? " transposed" : ""));
  }
}

}  // namespace
}  // namespace vell::gl
