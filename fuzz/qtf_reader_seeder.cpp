// Writes the seed corpus of the QTF reader's fuzz target: small archives of every kind, stored
// and LZ-compressed, made by the test-support writer.
#include <string>
#include <vector>

#include "framework/image/image.h"
#include "fuzz/seed_files.h"
#include "tests/support/qtf_writer.h"

using namespace vell;
using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles put(argv[1], ".qtf");
  auto rgb = image::ImageBRGB::create(5, 3);
  auto argb = image::ImageBARGB::create(4, 2);
  auto gray = image::ImageBS::create(3, 3);
  auto indexed = image::ImageBI::create(3, 2);
  // The unsigned product wraps modulo 2^32: for i = 1 it gives 0xFE204060, so the top byte changes
  // too. i % 3 keeps the row below the height of 3.
  for (int i = 0; i < 5; ++i) rgb->setPixel(i, i % 3, 0xFF102030u * (i + 1));
  argb->setPixel(1, 1, 0x80FF0000);
  gray->setPixel(2, 2, 0xFFFFFFFF);
  PackedPicture pic{4, 2, {}};
  // Eight pixels fill the 4 by 2 picture while the kind cycles through 0, 1 and 2; i * 30 peaks at
  // 210, within a byte.
  for (int i = 0; i < 8; ++i) {
    pic.pixels.push_back({static_cast<PackedKind>(i % 3), std::uint8_t(i * 30), 0x55, 0xAA, std::uint8_t(40 + i)});
  }
  for (bool lz : {false, true}) {
    // Three entries per archive match the indexes 0 to 2 that the fuzz target loads.
    put(writeQtf({qtfEntryFromImage(*rgb, lz), qtfEntryFromImage(*argb, lz), qtfEntryFromImage(*gray, lz)}));
    put(writeQtf({qtfEntryFromImage(*indexed, lz), qtfPackedEntry(pic, false, lz), qtfPackedEntry(pic, true, lz)}));
  }
  // Only this seed carries a skip block.
  QtfEntry skipped = qtfEntryFromImage(*rgb, true);
  skipped.skipBlock = std::vector<std::uint8_t>(10, 0x11);
  put(writeQtf({skipped}));
  return 0;
}
