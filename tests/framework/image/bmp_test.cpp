// The BMP writer: exact bytes of the file for 24-bit images, and no file for anything else.
#include "framework/image/bmp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/io/io_exception.h"
#include "framework/io/stream_file.h"
#include "tests/support/image_dump.h"
#include "tests/support/packed_image_writer.h"

namespace vell::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Binary mode keeps line-end bytes unchanged. A file that cannot be opened reads as empty, so the
// tests assert the save first.
Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends the low byte first whatever the machine's byte order: 54 becomes 36 00 00 00 in hex.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The header written from the format's table.
Bytes header(std::uint32_t width, std::uint32_t height, std::uint32_t dataSize) {
  Bytes b = {'B', 'M'};
  // The total size counts the 54 header bytes as well, so one padded pixel gives 58.
  put32(b, 54 + dataSize);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  // Two 16-bit values, low byte first: one plane and 24 bits per pixel.
  b.insert(b.end(), {1, 0, 24, 0});
  put32(b, 0);
  put32(b, dataSize);
  // These last 16 zero bytes bring the header to exactly 54, the data offset written above.
  for (int i = 0; i < 4; ++i) put32(b, 0);
  return b;
}

// Puts x and y into separate colour bytes, so swapped rows, columns or channels show up in a
// comparison. The factors keep each byte below 256 for the sizes used here, at most 6 x 6.
void paint(Image& img) {
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, 0xFF000000u | (x * 40) << 16 | (y * 50) << 8 | (x + y));
  }
}

TEST(BmpWriter, OnePixelIs58Bytes) {
  auto img = ImageBRGB::create(1, 1);
  img->setPixel(0, 0, 0xFF112233);
  const auto path = testsupport::testOutputDir() / "one.bmp";
  ASSERT_TRUE(saveBmp(path.u16string(), *img));
  Bytes expected = header(1, 1, 4);
  // Blue comes first, and the fourth byte is padding to a multiple of 4, not alpha.
  expected.insert(expected.end(), {0x33, 0x22, 0x11, 0x00});
  EXPECT_EQ(readFile(path), expected);
}

// Rows bottom-up, each padded with zeros to 4 bytes; a width of 4 needs no padding.
TEST(BmpWriter, RowsBottomUpWithPadding) {
  for (int width : {2, 3, 4, 5}) {
    auto img = ImageBRGB::create(width, 3);
    paint(*img);
    // Rounds the row up to a multiple of 4: width 2 gives 6 to 8, width 4 stays at 12 and width 5
    // gives 15 to 16.
    const std::uint32_t padded = (3 * width + 3) / 4 * 4;
    Bytes expected = header(width, 3, padded * 3);
    for (int y = 2; y >= 0; --y) {
      const std::size_t start = expected.size();
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c = img->getPixel(x, y);
        expected.insert(expected.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
      }
      // Measured from the start of this row, so only the missing padding bytes are added, as
      // zeros.
      expected.resize(start + padded, 0);
    }
    const auto path = testsupport::testOutputDir() / ("w" + std::to_string(width) + ".bmp");
    ASSERT_TRUE(saveBmp(path.u16string(), *img));
    EXPECT_EQ(readFile(path), expected) << width;
    if (width == 4) {
      EXPECT_EQ(expected.size(), 54u + 36u);
    }
  }
}

// Orientation, row stride, origin and clip rectangle do not change the file; a cropped view
// writes its own pixels.
TEST(BmpWriter, OrientationStrideOriginAndClipDoNotMatter) {
  auto topDown = ImageBRGB::create(5, 4, 1, false);
  auto bottomUp = ImageBRGB::create(5, 4, 4, true);
  paint(*topDown);
  paint(*bottomUp);
  // Origin and clip are set after painting, so both images receive their pixels under the same
  // conditions and differ only when saved.
  bottomUp->setOrigin(3, -2);
  bottomUp->setClipRect(Rect(1, 1, 2, 2));
  const auto dir = testsupport::testOutputDir();
  ASSERT_TRUE(saveBmp((dir / "a.bmp").u16string(), *topDown));
  ASSERT_TRUE(saveBmp((dir / "b.bmp").u16string(), *bottomUp));
  EXPECT_EQ(readFile(dir / "a.bmp"), readFile(dir / "b.bmp"));

  auto whole = ImageBRGB::create(6, 6);
  paint(*whole);
  whole->crop(Rect(1, 2, 3, 2));
  auto same = ImageBRGB::create(3, 2);
  // Copied after the crop, so position 0, 0 is the corner of the cropped view and the copy holds
  // just the pixels the view shows.
  same->copyImage(whole.get(), 0, 0, 0, 0, 3, 2);
  ASSERT_TRUE(saveBmp((dir / "c.bmp").u16string(), *whole));
  ASSERT_TRUE(saveBmp((dir / "d.bmp").u16string(), *same));
  EXPECT_EQ(readFile(dir / "c.bmp"), readFile(dir / "d.bmp"));
}

TEST(BmpWriter, OtherImagesAndUnopenableFilesAnswerFalse) {
  const auto dir = testsupport::testOutputDir();
  auto argb = ImageBARGB::create(2, 2);
  auto gray = ImageBS::create(2, 2);
  testsupport::PackedPicture pic{2, 1, {{}, {}}};
  auto packed = testsupport::makeImageCRGB(pic);
  const Image* others[] = {argb.get(), gray.get(), packed.get()};
  // A refused format must be reported by the return value and must not leave even an empty file
  // behind.
  for (const Image* img : others) {
    const auto path = dir / ("f" + std::to_string(img->pixelFormat()) + ".bmp");
    EXPECT_FALSE(saveBmp(path.u16string(), *img));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  auto rgb = ImageBRGB::create(1, 1);
  // The folder "missing" is not created here, so the file cannot be opened; that answers false,
  // while a failure during writing throws, as the next test shows.
  EXPECT_FALSE(saveBmp((dir / "missing" / "x.bmp").u16string(), *rgb));
}

TEST(BmpWriter, AWriteThatFailsLeavesThePreviousFile) {
  auto dir = testsupport::testOutputDir();
  // The folder is emptied first because the final check lists everything in it.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto path = dir / "picture.bmp";
  auto img = ImageBRGB::create(3, 2);
  paint(*img);
  ASSERT_TRUE(saveBmp(path.u16string(), *img));
  const Bytes previous = readFile(path);

  // Every byte is written, then the write fails before the file is whole on the disk.
  io::detail::setAtomicWriteHook([](io::detail::AtomicWriteStage stage) {
    // Throwing at this stage stands in for a disk error after the data went out but before the new
    // file takes the old one's place.
    if (stage == io::detail::AtomicWriteStage::Written) throw io::IOException();
  });
  // A different size makes any mixture visible: this file would have 134 bytes, the previous one
  // has 78.
  auto other = ImageBRGB::create(5, 5);
  EXPECT_THROW(saveBmp(path.u16string(), *other), io::IOException);
  // The hook outlives this test, so leaving it set would make later saves throw too. EXPECT_THROW
  // does not end the test on failure, so this line is still reached.
  io::detail::setAtomicWriteHook(nullptr);

  EXPECT_EQ(readFile(path), previous);
  std::vector<std::filesystem::path> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename());
  // The exact listing also catches a temporary file left over from the failed write.
  EXPECT_EQ(left, std::vector<std::filesystem::path>{"picture.bmp"});
}

}  // namespace
}  // namespace vell::image
