/*
 * Checks how images lay out their memory and how positions reach it. pixelAddress takes memory
 * coordinates counted from the top-left pixel, while getPixel and setPixel add the origin first,
 * and setPixel is also held to the clip rectangle. Several tests write through one way and read
 * through the other, to see where a pixel really landed. The tests build their own images and
 * share no state, so their order does not matter.
 */
#include "framework/image/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/image/pixel_rows.h"
#include "tests/support/image_dump.h"

namespace vell::image {
namespace {

TEST(ImageCreateTest, StridesAlignmentAndBottomUp) {
  auto top = ImageBRGB::create(5, 2, 1, false);
  EXPECT_EQ(top->rowStride(), 15);
  auto up = ImageBRGB::create(5, 2, 4, true);
  // Five 3-byte pixels take 15 bytes, rounded up to 16 by the alignment of 4. The sign is negative
  // because the next row down lies earlier in memory.
  EXPECT_EQ(up->rowStride(), -16);
  // The pixel pointer is the top row, which is the last row of the block.
  EXPECT_EQ(up->pixelAddress(0, 1) + 16, up->pixelAddress(0, 0));
  for (int y = 0; y < 2; ++y) {
    // All 16 bytes are read, so the padding byte after the 15 pixel bytes has to be zero too.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(up->pixelAddress(0, y)[i], 0) << y << "," << i;
  }
  EXPECT_EQ(ImageBARGB::create(7, 3)->rowStride(), 28);
  // One byte per pixel, with rows padded to a multiple of 4: 5 becomes 8, and 9 becomes 12 below.
  EXPECT_EQ(ImageBS::create(5, 2)->rowStride(), 8);
  EXPECT_EQ(ImageBI::create(9, 2)->rowStride(), 12);

  auto cleared = ImageBARGB::create(3, 3, true);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(cleared->getPixel(x, y), 0u);
  }
  EXPECT_EQ(ImageBRGB::create(-4, 3)->width(), 0);
}

TEST(ImageCreateTest, ClassTableAnswers) {
  struct Case {
    std::shared_ptr<Image> img;
    int format, flags, bpp;
    bool addressable;
  } cases[] = {
      {ImageBRGB::create(2, 2), kFormatBRGB, 1, 3, true},
      {ImageBARGB::create(2, 2), kFormatBARGB, 3, 4, true},
      {ImageBI::create(2, 2), kFormatBI, 0, 1, true},
      {ImageBS::create(2, 2), kFormatBS, 0, 1, true},
      {std::make_shared<ImageCRGB>(nullptr, nullptr, 0, 2, 2, 0, 0), kFormatCRGB, 0, 0, false},
      {std::make_shared<ImageCARGB>(nullptr, nullptr, 0, 2, 2, 0, 0), kFormatCARGB, 0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.img->pixelFormat(), c.format);
    EXPECT_EQ(c.img->channelFlags(), c.flags);
    EXPECT_EQ(c.img->bytesPerPixel(), c.bpp);
    EXPECT_EQ(c.img->isAddressable(), c.addressable);
    // Without addressable pixels there is a null address and a stride of 0, so code that walks
    // rows has to ask isAddressable first.
    if (!c.addressable) {
      EXPECT_EQ(c.img->pixelAddress(0, 0), nullptr);
      EXPECT_EQ(c.img->rowStride(), 0);
    }
  }
}

TEST(ImageCreateTest, PaletteTakesAtMost256EntriesAndFillsTheRestWithZero) {
  // More entries than a palette holds. The values wrap as bytes, so entry 255 has red 255, green 0
  // and blue 1, which makes 0xFFFF0001.
  std::vector<std::uint8_t> src(300 * 4);
  for (int i = 0; i < 300; ++i) {
    src[4 * i] = static_cast<std::uint8_t>(i);          // R
    src[4 * i + 1] = static_cast<std::uint8_t>(i + 1);  // G
    src[4 * i + 2] = static_cast<std::uint8_t>(i + 2);  // B
    src[4 * i + 3] = 0x55;                              // ignored
  }
  auto mem = makeImageMemory(4);
  // The pointer is fetched before the move in the next statement, since mem no longer holds the
  // block afterwards.
  std::uint8_t* px = mem.get();
  ImageBI many(std::move(mem), px, 2, 2, 0, 0, 2, 1, src.data(), 300);
  EXPECT_EQ(many.palette()[0], 0xFF000102u);
  EXPECT_EQ(many.palette()[255], 0xFFFF0001u);

  // The fourth source byte, 0x55, must not turn up: copied entries get alpha 0xFF. Entries that
  // were not supplied stay 0 and so are transparent, not opaque black.
  ImageBI few(nullptr, nullptr, 0, 0, 0, 0, 0, 1, src.data(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(few.palette()[i] >> 24, 0xFFu) << i;
  EXPECT_EQ(few.palette()[9], 0xFF090A0Bu);
  for (int i = 10; i < 256; ++i) EXPECT_EQ(few.palette()[i], 0u) << i;

  // A null source with a count of 10 must not be read.
  ImageBI none(nullptr, nullptr, 0, 0, 0, 0, 0, 1, nullptr, 10);
  EXPECT_EQ(none.palette()[0], 0u);
}

TEST(ImageCropTest, NarrowsInPlaceAndKeepsTheClipInside) {
  auto img = ImageBRGB::create(10, 8);
  img->setPixel(3, 2, 0x123456);
  std::uint8_t* before = img->pixels();
  img->crop(Rect(-5, -5, 100, 100));  // covering more than the image: nothing changes
  EXPECT_EQ(img->pixels(), before);
  EXPECT_EQ(img->width(), 10);

  // The height of 100 is cut to the 6 rows left below row 2. Cropping moves the pixel pointer and
  // not the pixels: the old (3, 2) becomes (0, 0), and the stride stays at 30 for 10 pixels
  // although 4 remain.
  img->crop(Rect(3, 2, 4, 100));
  EXPECT_EQ(img->width(), 4);
  EXPECT_EQ(img->height(), 6);
  EXPECT_EQ(img->getPixelRgb(0, 0), 0x123456u);
  EXPECT_EQ(img->rowStride(), 30);
  // The clip rectangle keeps its place but can no longer reach beyond the pixels.
  EXPECT_EQ(img->clipRect(), Rect(0, 0, 4, 6));

  auto out = ImageBARGB::create(4, 4);
  // A rectangle wholly outside leaves a 0 x 0 image, which must still accept writes and ignore
  // them.
  out->crop(Rect(10, 10, 3, 3));
  EXPECT_EQ(out->width(), 0);
  EXPECT_EQ(out->height(), 0);
  out->setPixel(0, 0, 0xFFFFFFFF);  // nothing left to write
  out->fillRect(0, 0, 4, 4, 0xFFFFFFFF);
}

TEST(ImageCloneTest, KeepsOriginAndClipDropsAuxAndOwnsNewMemory) {
  // A view of foreign pixels: the clone still owns a copy of them.
  std::vector<std::uint8_t> foreign(4 * 3 * 2);
  for (std::size_t i = 0; i < foreign.size(); ++i) foreign[i] = static_cast<std::uint8_t>(i * 7);
  // With a null owner the image merely points into the vector, which therefore has to outlive it.
  // Two rows with a stride of 12 use exactly its 24 bytes.
  ImageBARGB view(nullptr, foreign.data(), 3, 2, 0, 0, 12);
  view.setOrigin(-4, 5);
  view.setClipRect(Rect(1, 0, 2, 1));
  view.setAuxRects(std::make_unique<ImageAuxRects>());

  auto copy = view.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pixelFormat(), kFormatBARGB);
  EXPECT_NE(copy->pixels(), foreign.data());
  EXPECT_EQ(copy->originX(), -4);
  EXPECT_EQ(copy->originY(), 5);
  EXPECT_EQ(copy->clipRect(), Rect(1, 0, 2, 1));
  EXPECT_EQ(copy->auxRects(), nullptr);
  EXPECT_TRUE(testsupport::imagesEqual(view, *copy));
  // Changing the foreign pixels must not show in the clone, which proves that the bytes were
  // copied and not just a pointer.
  foreign[0] ^= 0xFF;
  EXPECT_FALSE(std::memcmp(copy->pixels(), foreign.data(), 4) == 0);

  auto bs = ImageBS::create(3, 3);
  bs->setPixel(2, 2, 0xFFFFFFFF);
  auto bsCopy = bs->clone();
  EXPECT_TRUE(testsupport::imagesEqual(*bs, *bsCopy));
  // Formats that cannot be cloned answer with null, so callers have to check the result.
  EXPECT_EQ(ImageBI::create(2, 2)->clone(), nullptr);
  EXPECT_EQ(std::make_shared<ImageCARGB>(nullptr, nullptr, 0, 1, 1, 0, 0)->clone(), nullptr);
}

TEST(ImagePixelTest, GetAndSetPerFormat) {
  auto rgb = ImageBRGB::create(2, 2);
  rgb->setPixel(1, 0, 0x12345678);
  EXPECT_EQ(rgb->getPixel(1, 0), 0xFF345678u);
  EXPECT_EQ(rgb->getPixelAlpha(1, 0), 255u);
  // Blue 120, green 86 and red 52 give (120 + 344 + 104) / 7 = 81.
  EXPECT_EQ(rgb->getPixelGray(1, 0), (0x78u + 4 * 0x56 + 2 * 0x34) / 7);

  auto argb = ImageBARGB::create(2, 2);
  argb->setPixel(0, 1, 0x80102030);
  EXPECT_EQ(argb->getPixel(0, 1), 0x80102030u);
  argb->setPixelRgb(0, 1, 0x11AABBCC);  // the alpha stays
  EXPECT_EQ(argb->getPixel(0, 1), 0x80AABBCCu);
  EXPECT_EQ(argb->getPixelRgb(0, 1), 0x00AABBCCu);

  auto gray = ImageBS::create(2, 2);
  gray->pixelAddress(0, 0)[0] = 0x80;
  EXPECT_EQ(gray->getPixel(0, 0), 0xFF808080u);
  EXPECT_EQ(gray->getPixel(-1, 0), 0u);
  EXPECT_EQ(gray->getPixelGray(0, 0), 0x80u);
  gray->setPixel(1, 1, 0xFF0000FF);  // blue only: (255 + 0 + 0) / 7
  EXPECT_EQ(gray->pixelAddress(1, 1)[0], 36);

  auto indexed = ImageBI::create(2, 2);
  // Entry 0 is made white so that a lookup through the palette would show. The pixel reads as 0
  // all the same, and writing to it leaves its index alone.
  indexed->palette()[0] = 0xFFFFFFFF;
  EXPECT_EQ(indexed->getPixel(0, 0), 0u);
  EXPECT_EQ(indexed->getPixelAlpha(0, 0), 0u);
  indexed->setPixel(0, 0, 0xFFFFFFFF);
  EXPECT_EQ(indexed->pixelAddress(0, 0)[0], 0);
}

TEST(ImagePixelTest, OriginShiftsPositionsAndTheClipLimitsWrites) {
  auto img = ImageBARGB::create(4, 4);
  img->setOrigin(10, 20);
  // Adding the origin (10, 20) gives memory (0, 0). Its first byte is 3 because blue is stored
  // first.
  img->setPixel(-10, -20, 0xFF010203);  // memory (0, 0)
  EXPECT_EQ(img->pixelAddress(0, 0)[0], 3);
  EXPECT_EQ(img->getPixel(-10, -20), 0xFF010203u);
  EXPECT_EQ(img->getPixel(0, 0), 0u);  // memory (10, 20): outside

  img->setClipRect(Rect(1, 1, 2, 2));
  img->setPixel(-10, -20, 0xFFFFFFFF);  // inside the image, outside the clip rectangle
  EXPECT_EQ(img->getPixel(-10, -20), 0xFF010203u);
  // This is memory (1, 1), the first pixel inside the clip rectangle, which is itself given in
  // memory coordinates and does not move with the origin.
  img->setPixel(-9, -19, 0xFFFFFFFF);
  EXPECT_EQ(img->getPixel(-9, -19), 0xFFFFFFFFu);

  // A clip rectangle reaching beyond the image is kept to the image.
  img->setClipRect(Rect(-5, 2, 100, 100));
  EXPECT_EQ(img->clipRect(), Rect(0, 2, 4, 2));
}

TEST(ImageAuxTest, SetAuxRectsReplacesAndKeepsTheSameRecord) {
  auto img = ImageBS::create(1, 1);
  auto first = std::make_unique<ImageAuxRects>();
  first->first = Rect(1, 2, 3, 4);
  ImageAuxRects* raw = first.get();
  img->setAuxRects(std::move(first));
  EXPECT_EQ(img->auxRects(), raw);
  // The image already owns this record. Freeing the old one before noticing that it is the new one
  // would leave a dangling pointer, which the next lines would read.
  img->setAuxRects(std::unique_ptr<ImageAuxRects>(raw));  // the same record again
  EXPECT_EQ(img->auxRects(), raw);
  EXPECT_EQ(img->auxRects()->first, Rect(1, 2, 3, 4));
  img->setAuxRects(nullptr);
  EXPECT_EQ(img->auxRects(), nullptr);
}

// The row conversion a 32-bit framebuffer takes: every length (the SIMD form's groups of four,
// its shorter last reads, the tail), from any byte offset, in both forms; never a word beyond n.
TEST(RowExpansionTest, ThreeBytePixelsBecomeOpaqueArgbWordsInBothForms) {
  // Room for 40 pixels from the largest offset, 2, which ends at byte 122 of 123.
  std::vector<std::uint8_t> bgr(3 * 40 + 3);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (const bool simd : {false, true}) {
    for (int offset = 0; offset < 3; ++offset) {
      for (int n = 0; n <= 40; ++n) {
        // One word more than the row needs; its marker value must survive, which shows that the
        // conversion stops after n pixels.
        std::vector<std::uint32_t> words(static_cast<std::size_t>(n) + 1, 0x12345678u);
        rows::expandRgbToArgb(words.data(), bgr.data() + offset, n, simd);
        for (int i = 0; i < n; ++i) {
          const std::uint8_t* p = bgr.data() + offset + 3 * i;
          // At offset 0 the first three bytes are 11, 48 and 85, blue first, so the first word is
          // 0xFF55300B.
          ASSERT_EQ(words[static_cast<std::size_t>(i)], 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0])
              << (simd ? "simd" : "plain") << " offset " << offset << " n " << n << " at " << i;
        }
        ASSERT_EQ(words[static_cast<std::size_t>(n)], 0x12345678u) << "n " << n;
      }
    }
  }
}

}  // namespace
}  // namespace vell::image
