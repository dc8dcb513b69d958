// The span functions with a blend operator (plain and depth-tested): one operator call per
// pixel with the span's texel, picked once per span from the blend mode.
#include <gtest/gtest.h>

#include <random>

#include "framework/gl/span_scalar.h"
#include "framework/image/pixel_blend.h"
#include "tests/framework/gl/span_test_support.h"

namespace vell::gl {
namespace {

using namespace vell::gl::testing;

Pixels randomPixels(std::mt19937& rng, int w, int h, int bpp) {
  Pixels p(w, h, bpp);
  for (auto& b : p.bytes) b = static_cast<std::uint8_t>(rng());
  return p;
}

Edges randomEdges(std::mt19937& rng, Shape shape, int width) {
  std::uniform_real_distribution<float> coord(-4, 20);
  Edges e = affineEdges(0, 0, static_cast<float>(width), coord(rng), coord(rng), coord(rng), coord(rng));
  if (shape == Shape::kSingleRow) e.right.v = e.left.v;
  if (shape == Shape::kPerspective) {
    e.right.w = 0.5f;
    e.right.u *= 0.5f;
    e.right.v *= 0.5f;
  }
  return e;
}

TEST(BlendSpanTest, UnknownModesDrawAsTheKeyWithoutOperator) {
  std::mt19937 rng(5);
  for (int key = 16; key < 32; ++key) {
    const Pixels texture = randomPixels(rng, 16, 16, key & 1 ? 4 : 3);
    for (int mode : {13, 19, 21, -1}) {
      for (Shape shape : kShapes) {
        const Pixels base = randomPixels(rng, 20, 1, key & 2 ? 4 : 3);
        const Edges e = randomEdges(rng, shape, 20);
        const int opacity = key & 8 ? 1 + static_cast<int>(rng() % 254) : 255;
        Pixels withMode = base, without = base;
        drawSpan(key, shape, makeTarget(withMode, texture, opacity, mode), 0, 1, 19, e);
        drawSpan(key - 16, shape, makeTarget(without, texture, opacity, 0), 0, 1, 19, e);
        expectPicture(without, withMode, "key " + std::to_string(key) + " mode " + std::to_string(mode) + " " + shapeName(shape));
      }
    }
  }
}

TEST(BlendSpanTest, AddWeightedOnRgbIsAdd) {
  std::mt19937 rng(9);
  for (int key : {16, 20}) {
    const Pixels texture = randomPixels(rng, 16, 16, 3);
    for (Shape shape : kShapes) {
      const Pixels base = randomPixels(rng, 20, 1, 3);
      const Edges e = randomEdges(rng, shape, 20);
      Pixels m20 = base, m1 = base;
      drawSpan(key, shape, makeTarget(m20, texture, 255, 20), 0, 0, 20, e);
      drawSpan(key, shape, makeTarget(m1, texture, 255, 1), 0, 0, 20, e);
      expectPicture(m1, m20, "key " + std::to_string(key));
    }
  }
}

// On texel centres every key hands each pixel's own texel to the mode's operator, the
// bilinear keys included (a sample exactly on a texel is the texel itself).
TEST(BlendSpanTest, EachPixelGetsTheOperatorOfItsTexel) {
  std::mt19937 rng(13);
  for (int key = 16; key < 32; ++key) {
    const int texBytes = key & 1 ? 4 : 3, dstBytes = key & 2 ? 4 : 3;
    const Pixels texture = randomPixels(rng, 8, 4, texBytes);
    const Pixels textureBefore = texture;
    for (int mode : {1, 2, 4, 5, 7, 8, 9, 11, 12, 20}) {
      for (Shape shape : kShapes) {
        const Pixels base = randomPixels(rng, 8, 1, dstBytes);
        const int opacity = key & 8 ? static_cast<int>(rng() % 255) : 255;
        Pixels got = base;
        // Row 2, columns 0..7 at their centres (the perspective form: one pixel at a time).
        if (shape == Shape::kPerspective) {
          for (int x = 0; x < 8; ++x) {
            drawSpan(key, shape, makeTarget(got, texture, opacity, mode), 0, x, x + 1,
                     pixelEdges(shape, x, 0, x + 0.5f, 2.5f));
          }
        } else {
          drawSpan(key, shape, makeTarget(got, texture, opacity, mode), 0, 0, 8, affineEdges(0, 0, 8, 0, 8, 2.5f, 2.5f));
        }
        Pixels want = base;
        for (int x = 0; x < 8; ++x) {
          std::uint8_t* d = want.at(x, 0);
          const std::uint8_t* s = texture.at(x, 2);
          switch (key & 11) {
            case 0: image::PixelBlendRgbRgb{mode}(d, s); break;
            case 1: image::PixelBlendRgbArgb{mode}(d, s); break;
            case 2: image::PixelBlendArgbRgb{mode}(d, s); break;
            case 3: image::PixelBlendArgbArgb{mode}(d, s); break;
            case 8: image::PixelBlendRgbRgbOpacity{mode, opacity}(d, s); break;
            case 9: image::PixelBlendRgbArgbOpacity{mode, opacity}(d, s); break;
            case 10: image::PixelBlendArgbRgbOpacity{mode, opacity}(d, s); break;
            case 11: image::PixelBlendArgbArgbOpacity{mode, opacity}(d, s); break;
          }
        }
        expectPicture(want, got, "key " + std::to_string(key) + " mode " + std::to_string(mode) + " " + shapeName(shape));
        ASSERT_TRUE(texture.bytes == textureBefore.bytes);
      }
    }
  }
}

TEST(BlendSpanTest, OpacityZeroStillCallsTheOperator) {
  // ARGB target of alpha 0 under a 3-byte texel at opacity 0: modes 1 to 12 composite to
  // alpha 0, which clears all four bytes; only a call of the operator can do that.
  const Pixels texture = codedTexture(4, 1, 3);
  for (int key : {26, 30}) {
    for (Shape shape : kShapes) {
      Pixels target(4, 1, 4, 0);
      for (int x = 0; x < 4; ++x) target.set(x, 0, 9, 9, 9, 0);
      const int drawn = shape == Shape::kPerspective ? 1 : 4;
      drawSpan(key, shape, makeTarget(target, texture, 0, 1), 0, 0, drawn,
               shape == Shape::kPerspective ? pixelEdges(shape, 0, 0, 0.5f, 0.5f) : affineEdges(0, 0, 4, 0, 4, 0.5f, 0.5f));
      for (int x = 0; x < 4; ++x) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(target.at(x, 0)[i], x < drawn ? 0 : (i == 3 ? 0 : 9)) << key << " " << shapeName(shape);
      }
    }
  }
}

TEST(BlendSpanTest, DepthTakesTheCellWhateverTheColourBecomes) {
  // Darken with a lighter texel keeps the colour but claims the cell; a later draw behind fails.
  Pixels texture(2, 1, 3, 200);
  Pixels target(2, 1, 3, 50);
  std::vector<std::int32_t> cells(2, 0x7FFFFFFF);
  SpanTarget t = makeTarget(target, texture, 255, 9, cells.data(), 8);
  drawSpan(48, Shape::kEntry, t, 0, 0, 2, affineEdges(0, 0, 2, 0, 2, 0.5f, 0.5f, 0.25f));
  EXPECT_EQ(target.at(0, 0)[0], 50);
  EXPECT_EQ(cells[0], 268435456);
  EXPECT_EQ(cells[1], 268435456);
  t.blendMode = 0;
  drawSpan(48 - 16, Shape::kEntry, t, 0, 0, 2, affineEdges(0, 0, 2, 0, 2, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(target.at(1, 0)[0], 50);

  // A transparent texel through alpha-over (a mode outside the list) keeps the colour too.
  for (int key : {49, 53}) {
    Pixels argb = codedTexture(2, 1, 4, 0);
    Pixels rgb(2, 1, 3, 50);
    std::vector<std::int32_t> c2(2, 0x7FFFFFFF);
    drawSpan(key, Shape::kEntry, makeTarget(rgb, argb, 255, 77, c2.data(), 8), 0, 0, 2,
             affineEdges(0, 0, 2, 0.5f, 2.5f, 0.5f, 0.5f, 0.75f));
    EXPECT_EQ(rgb.at(0, 0)[0], 50) << key;
    EXPECT_EQ(c2[1], 805306368) << key;
  }
}

}  // namespace
}  // namespace vell::gl
