// QTF archives from files and program resources: every kind, stored and LZ-compressed, and the
// malformed entries that must give no image.
#include "framework/image/qtf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "framework/platform/resources.h"
#include "tests/framework/image/archive_test_support.h"
#include "tests/support/image_dump.h"
#include "tests/support/lz_writer.h"
#include "tests/support/packed_image_writer.h"
#include "tests/support/qtf_writer.h"

namespace vell::image {
namespace {

using testsupport::PackedKind;
using testsupport::PackedPicture;
using testsupport::QtfEntry;
using testsupport::QtfOptions;
using testsupport::writeQtf;
using Bytes = std::vector<std::uint8_t>;

using archivetest::writeFile;

// Maps the random numbers to seven byte values, 0 to 222 in steps of 37, so that the LZ entries
// have repeats to find.
std::shared_ptr<Image> randomImage(int format, int w, int h, unsigned seed) {
  return archivetest::randomImage(format, w, h, seed, [](std::uint32_t r) { return static_cast<std::uint8_t>(r % 7 * 37); });
}

// The same seed gives the same picture: the generator's output is fixed by the standard and braces
// evaluate their values from left to right. The last byte of a pixel stays within 1 to 254,
// leaving out both extremes.
PackedPicture randomPicture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  PackedPicture p{w, h, {}};
  for (int i = 0; i < w * h; ++i) {
    const auto kind = static_cast<PackedKind>(rng() % 3);
    p.pixels.push_back({kind, static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                        static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng() % 254 + 1)});
  }
  return p;
}

// A packed image drawn over a grey background, for comparison with the writer's own image.
std::shared_ptr<Image> flatten(const Image& packed) {
  // The loaded image and the expected one go through the same drawing, so the comparison is of
  // visible pixels and does not depend on how the packed data is laid out in memory.
  auto canvas = ImageBRGB::create(packed.width(), packed.height());
  canvas->fillRect(0, 0, packed.width(), packed.height(), 0xFF808080);
  canvas->drawImage(&packed, 0, 0, 0, 0, packed.width(), packed.height());
  return canvas;
}

TEST(QtfArchive, EveryKindFromFileAndResource) {
  const auto rgb = randomImage(kFormatBRGB, 5, 3, 1);
  rgb->setOrigin(-4, 7);
  const auto argb = randomImage(kFormatBARGB, 4, 4, 2);
  const auto gray = randomImage(kFormatBS, 6, 2, 3);
  const auto indexed = randomImage(kFormatBI, 3, 5, 4);
  const PackedPicture pic = randomPicture(9, 4, 5);
  for (bool lz : {false, true}) {
    // The order here fixes the indices used below: 0 to 3 are the plain images, 4 and 5 the packed
    // picture without and with the alpha form.
    const Bytes file = writeQtf({testsupport::qtfEntryFromImage(*rgb, lz), testsupport::qtfEntryFromImage(*argb, lz),
                                 testsupport::qtfEntryFromImage(*gray, lz), testsupport::qtfEntryFromImage(*indexed, lz),
                                 testsupport::qtfPackedEntry(pic, false, lz), testsupport::qtfPackedEntry(pic, true, lz)});
    const std::u16string path = writeFile(file, lz ? "lz.qtf" : "stored.qtf");
    // Registered in capitals and loaded below in small letters, so the lookup has to ignore case.
    // The resource lives until the end of this pass of the loop.
    platform::ScopedResource resource(u"QTF", u"PICTURES", file);
    for (int form = 0; form < 2; ++form) {
      SCOPED_TRACE(std::string(lz ? "lz " : "stored ") + (form ? "resource" : "file"));
      auto load = [&](int i) { return form ? loadQtfResource(u"pictures", i) : loadQtfFile(path, i); };
      const auto a = load(0);
      ASSERT_TRUE(a);
      EXPECT_TRUE(testsupport::imagesEqual(*rgb, *a, "rgb"));
      EXPECT_EQ(a->originX(), -4);
      EXPECT_EQ(a->originY(), 7);
      // Five pixels of 3 bytes with no padding at the row's end.
      EXPECT_EQ(a->rowStride(), 15);
      const auto b = load(1);
      ASSERT_TRUE(b);
      EXPECT_TRUE(testsupport::imagesEqual(*argb, *b, "argb"));
      const auto c = load(2);
      ASSERT_TRUE(c);
      EXPECT_TRUE(testsupport::imagesEqual(*gray, *c, "gray"));
      // The indexed marker gives an ImageBI whose palette is all 0.
      const auto d = load(3);
      ASSERT_TRUE(d);
      ASSERT_EQ(d->pixelFormat(), kFormatBI);
      // Compares the three index bytes of the first row. The palettes differ, so a comparison of
      // colours would not do.
      EXPECT_EQ(std::memcmp(d->pixelAddress(0, 0), indexed->pixelAddress(0, 0), 3), 0);
      const auto* palette = static_cast<const ImageBI&>(*d).palette();
      EXPECT_TRUE(std::all_of(palette, palette + 256, [](std::uint32_t v) { return v == 0; }));
      for (int i : {4, 5}) {
        const auto p = load(i);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->pixelFormat(), i == 4 ? kFormatCRGB : kFormatCARGB);
        EXPECT_EQ(p->width(), 9);
        const std::shared_ptr<Image> expected = i == 4 ? std::shared_ptr<Image>(testsupport::makeImageCRGB(pic))
                                                       : std::shared_ptr<Image>(testsupport::makeImageCARGB(pic));
        EXPECT_TRUE(testsupport::imagesEqual(*flatten(*expected), *flatten(*p), "packed"));
      }
      // Index equal to the count, and a negative index.
      EXPECT_FALSE(load(6));
      EXPECT_FALSE(load(-1));
    }
  }
  EXPECT_FALSE(loadQtfResource(u"pictures", 0));  // the resource is gone
  EXPECT_FALSE(loadQtfFile(u"/nonexistent/x.qtf", 0));
}

// Offsets count from the end of the table: offset 0 is the first byte after it. The skipped
// block sits between the header and the pixels.
TEST(QtfArchive, OffsetsFromTheTableEndAndTheSkippedBlock) {
  const auto first = randomImage(kFormatBRGB, 2, 2, 8);
  const auto second = randomImage(kFormatBS, 4, 1, 9);
  QtfEntry e1 = testsupport::qtfEntryFromImage(*first, true);
  // A loader that ignored the skipped block would take these filler bytes for the start of the LZ
  // stream and could not return the first image.
  e1.skipBlock = Bytes(13, 0x77);
  QtfEntry e2 = testsupport::qtfEntryFromImage(*second, false);
  QtfOptions o;
  // An empty entry keeps the offset the writer works out; 0 replaces the second entry's own. Index
  // 1 must then give the 2x2 colour image and not the 4x1 grey one.
  o.offsets = {std::nullopt, 0u};  // both entries name the first
  const Bytes file = writeQtf({e1, e2}, o);
  for (int i : {0, 1}) {
    const auto img = loadQtfMemory(file, i);
    ASSERT_TRUE(img) << i;
    EXPECT_TRUE(testsupport::imagesEqual(*first, *img));
  }
  // With the writer's own offsets, index 1 reaches the second entry again, past the first one and
  // its skipped block.
  const auto back = loadQtfMemory(writeQtf({e1, e2}), 1);
  ASSERT_TRUE(back);
  EXPECT_TRUE(testsupport::imagesEqual(*second, *back));
}

TEST(QtfArchive, MalformedEntriesGiveNull) {
  const auto rgb = randomImage(kFormatBRGB, 3, 3, 10);
  const QtfEntry good = testsupport::qtfEntryFromImage(*rgb, false);
  const QtfEntry goodLz = testsupport::qtfEntryFromImage(*rgb, true);
  // Both unbroken entries must load first; otherwise the cases below could give null for a reason
  // other than the one they name.
  ASSERT_TRUE(loadQtfMemory(writeQtf({good}), 0));
  ASSERT_TRUE(loadQtfMemory(writeQtf({goodLz}), 0));
  // The image is 3x3 with 3 bytes a pixel, so 27 bytes decoded and 9 a row. The cases keep the
  // other checks satisfied where they can: height 4 needs 36 bytes of 27; decoded size 40 with
  // stride 12 fits its rows but has 27 stored bytes; size 20 with stride 6 needs 18, so the
  // stream's length is what fails. The hand-made streams claim one literal plus 26, exactly 27.
  struct Case {
    const char* name;
    QtfEntry entry;
    std::function<void(QtfEntry&)> breakIt;
  } cases[] = {
      {"decoded size 0", good, [](QtfEntry& e) { e.decodedSize = 0; }},
      {"kind 2 with 4 bytes", good, [](QtfEntry& e) { e.bytesPerPixel = 4; }},
      {"kind 3", good, [](QtfEntry& e) { e.kind = 3; }},
      {"kind 6 with 3 bytes", good, [](QtfEntry& e) { e.kind = 6; }},
      {"stride below width x 3", good, [](QtfEntry& e) { e.stride = 8; }},
      {"rows past the block", good, [](QtfEntry& e) { e.height = 4; }},
      {"negative width", good, [](QtfEntry& e) { e.width = -3; }},
      {"negative height", good, [](QtfEntry& e) { e.height = -1; }},
      {"stored smaller than decoded", good, [](QtfEntry& e) { e.decodedSize = 40; e.stride = 12; }},
      {"stored size past the file", good, [](QtfEntry& e) { e.storedSize = 1000; }},
      {"skipped block past the file", good, [](QtfEntry& e) { e.skipSize = 0xFFFFFFF0u; }},
      {"LZ stream shorter than decoded", goodLz, [](QtfEntry& e) { e.decodedSize = 30; }},
      {"LZ stream longer than decoded", goodLz, [](QtfEntry& e) { e.decodedSize = 20; e.stride = 6; e.width = 2; }},
      {"LZ offset before the output", goodLz,
       [](QtfEntry& e) { e.stored = testsupport::LzWriter().literal(1).match(9, 26).end().bytes(); }},
      {"LZ without end code", goodLz,
       [](QtfEntry& e) { e.stored = testsupport::LzWriter().literal(1).match(1, 26).bytes(); }},
      {"LZ claim beyond any stream", goodLz, [](QtfEntry& e) { e.decodedSize = 0xFFFFFFFFu; }},
  };
  for (Case& c : cases) {
    // Changes the case's own copy of the entry, so the good entries stay intact for the checks
    // after the loop.
    c.breakIt(c.entry);
    EXPECT_FALSE(loadQtfMemory(writeQtf({c.entry}), 0)) << c.name;
  }
  QtfOptions magic;
  magic.magic = "QTF1";
  EXPECT_FALSE(loadQtfMemory(writeQtf({good}, magic), 0));
  QtfOptions count;
  count.count = 0x40000000;  // the offset table would lie past the file
  // Index 5 is below the claimed count, so the index check alone does not turn it away; the
  // table's bounds have to.
  EXPECT_FALSE(loadQtfMemory(writeQtf({good}, count), 5));
  QtfOptions offset;
  // Lies 16 below 2^32, so adding a table end of 16 or more in 32 bits would wrap round to a small
  // position that looks valid.
  offset.offsets = {0xFFFFFFF0u};
  EXPECT_FALSE(loadQtfMemory(writeQtf({good}, offset), 0));
  // Every truncation of a valid two-entry file fails cleanly.
  const Bytes file = writeQtf({goodLz, good});
  for (std::size_t n = 0; n < file.size(); ++n) {
    EXPECT_FALSE(loadQtfMemory(std::span(file.data(), n), 1)) << n;
  }
}

TEST(QtfArchive, PackedRowsOutsideTheBlockGiveNull) {
  const PackedPicture pic = randomPicture(6, 3, 11);
  for (bool argb : {false, true}) {
    // Stored without LZ, so the edits below change the very bytes the loader reads as row table
    // and runs.
    const QtfEntry good = testsupport::qtfPackedEntry(pic, argb, false);
    ASSERT_TRUE(loadQtfMemory(writeQtf({good}), 0));
    QtfEntry tall = good;
    tall.height = 100;  // the row table runs past the block
    EXPECT_FALSE(loadQtfMemory(writeQtf({tall}), 0)) << argb;
    QtfEntry row = good;
    // Row offsets take four bytes each, so the third one starts at byte 8. This changes its lowest
    // byte.
    row.pixels[8] = 0xF0;  // the third row's offset far outside
    EXPECT_FALSE(loadQtfMemory(writeQtf({row}), 0)) << argb;
    QtfEntry run = good;
    // A single byte is missing while the row table stays intact, so the end of the last run must
    // be checked exactly.
    run.pixels.resize(run.pixels.size() - 1);  // the last run's pixels are cut
    EXPECT_FALSE(loadQtfMemory(writeQtf({run}), 0)) << argb;
  }
}

}  // namespace
}  // namespace vell::image
