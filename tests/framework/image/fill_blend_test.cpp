// The blend-mode rectangle fill: which modes, formats and colours draw, and that each pixel is
// the mode's operator with the colour as source.
#include <gtest/gtest.h>

#include "framework/image/image.h"
#include "framework/image/pixel_blend.h"
#include "tests/support/image_dump.h"
#include "tests/support/pixel_reference.h"

namespace vell::image {
namespace {

using namespace testsupport::ref;

const int kDrawnModes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20};

// The colour through the selector of the pixel's pairing (3-byte colour when opaque, 4-byte
// when translucent); mode 20 on 3-byte pixels adds the colour premultiplied by its alpha.
void referenceFill(Image& img, int x0, int y0, int x1, int y1, std::uint32_t color, int mode) {
  std::uint8_t c[4];
  for (int k = 0; k < 4; ++k) c[k] = static_cast<std::uint8_t>(color >> (8 * k));
  const unsigned a = color >> 24;
  const bool rgb = img.pixelFormat() == kFormatBRGB;
  PixelBlendFunction op;
  if (rgb && mode == kBlendAddWeighted) {
    for (int k = 0; k < 3; ++k) c[k] = static_cast<std::uint8_t>(c[k] * a / 255);
    op = PixelBlendRgbRgb::functionFor(kBlendAdd);
  } else if (rgb) {
    op = a == 255 ? PixelBlendRgbRgb::functionFor(mode) : PixelBlendRgbArgb::functionFor(mode);
  } else {
    op = a == 255 ? PixelBlendArgbRgb::functionFor(mode) : PixelBlendArgbArgb::functionFor(mode);
  }
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) op(img.pixelAddress(x, y), c);
  }
}

TEST(FillBlendTest, EveryDrawnModeOnBothFormats) {
  Random rnd(2114);
  for (int format : {kFormatBRGB, kFormatBARGB}) {
    for (int mode : kDrawnModes) {
      for (std::uint32_t alpha : {255u, 128u, 1u, 254u}) {
        const std::uint32_t color = alpha << 24 | (static_cast<std::uint32_t>(rnd.engine()()) & 0xFFFFFF);
        auto base = randomImage(rnd, format, 9, 5);
        base->setOrigin(-2, 1);
        base->setClipRect(Rect(1, 0, 7, 4));
        auto expected = copyOf(*base), actual = copyOf(*base);
        // Position (0, -1) is memory (-2, 0); the rectangle runs off the clip on both sides.
        referenceFill(*expected, 1, 0, 8, 4, color, mode);
        actual->fillRectBlend(0, -1, 10, 4, color, mode);
        ASSERT_TRUE(testsupport::imagesEqual(*expected, *actual, "fill-blend"))
            << "format " << format << " mode " << mode << " colour " << std::hex << color;
      }
    }
  }
}

TEST(FillBlendTest, WhatDrawsNothing) {
  Random rnd(5);
  for (int format : {kFormatBRGB, kFormatBARGB, kFormatBS, kFormatBI}) {
    auto base = randomImage(rnd, format, 6, 4);
    auto check = [&](std::uint32_t color, int mode) {
      auto img = copyOf(*base);
      img->fillRectBlend(0, 0, 6, 4, color, mode);
      EXPECT_TRUE(testsupport::imagesEqual(*base, *img, "unchanged")) << format << " mode " << mode;
    };
    for (int mode : {0, 1, 2, 5, 12, 20}) check(0x00FFFFFF, mode);  // alpha 0
    for (int mode : {13, 14, 15, 16, 17, 18, 19, 21, -1, 255}) check(0xFF808080, mode);
    if (format == kFormatBS || format == kFormatBI) {
      for (int mode : kDrawnModes) check(0x80FF00FF, mode);
    }
    // A negative width that reaches only left of the image: nothing.
    auto img = copyOf(*base);
    img->fillRectBlend(-1, 0, -5, 4, 0xFFFFFFFF, 1);
    EXPECT_TRUE(testsupport::imagesEqual(*base, *img, "outside"));
  }
}

TEST(FillBlendTest, ListedResults) {
  auto rgb = ImageBRGB::create(3, 1);
  rgb->setRect(0, 0, 3, 1, 0x00C86432);
  // Mode 20 with alpha 128 and pure red adds 128 to red only.
  rgb->fillRectBlend(0, 0, 3, 1, 0x80FF0000, kBlendAddWeighted);
  EXPECT_EQ(rgb->getPixelRgb(0, 0), 0x00FF6432u);
  rgb->setRect(0, 0, 3, 1, 0x00106432);
  rgb->fillRectBlend(0, 0, 3, 1, 0x80FF0000, kBlendAddWeighted);
  EXPECT_EQ(rgb->getPixelRgb(0, 0), 0x00906432u);
  // Multiply: white keeps, black blackens.
  rgb->fillRectBlend(0, 0, 3, 1, 0xFFFFFFFF, kBlendMultiply);
  EXPECT_EQ(rgb->getPixelRgb(1, 0), 0x00906432u);
  rgb->fillRectBlend(0, 0, 3, 1, 0xFF000000, kBlendMultiply);
  EXPECT_EQ(rgb->getPixelRgb(1, 0), 0u);
  // A negative width fills to the left of x.
  auto wide = ImageBRGB::create(12, 1);
  wide->fillRectBlend(10, 0, -5, 1, 0xFF0000FF, kBlendAdd);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(wide->getPixelRgb(x, 0), x >= 5 && x < 10 ? 0xFFu : 0u) << x;
  // 4-byte pixels: opaque colours leave alpha 255; translucent over transparent write the colour.
  auto argb = ImageBARGB::create(2, 1);
  argb->fillRectBlend(0, 0, 2, 1, 0x80123456, kBlendScreen);
  EXPECT_EQ(argb->getPixel(0, 0), 0x80123456u);
  argb->fillRectBlend(0, 0, 2, 1, 0xFF000000, kBlendLighten);
  EXPECT_EQ(argb->getPixel(1, 0) >> 24, 255u);
  // Mode 0 is the ordinary alpha fill.
  auto a = ImageBARGB::create(2, 1), b = ImageBARGB::create(2, 1);
  a->setRect(0, 0, 2, 1, 0x80405060);
  b->setRect(0, 0, 2, 1, 0x80405060);
  a->fillRectBlend(0, 0, 2, 1, 0x90FF0000, kBlendNormal);
  b->fillRect(0, 0, 2, 1, 0x90FF0000);
  EXPECT_TRUE(testsupport::imagesEqual(*b, *a, "mode-0"));
}

}  // namespace
}  // namespace vell::image
