// IAR archives from files and program resources: every entry kind and version, difference and
// composite entries with their references, and the malformed archives that must give no image.
#include "framework/image/iar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "framework/platform/resources.h"
#include "tests/framework/image/archive_test_support.h"
#include "tests/support/iar_writer.h"
#include "tests/support/image_dump.h"
#include "tests/support/lz_writer.h"

namespace vell::image {
namespace {

using testsupport::IarCommands;
using testsupport::IarDiffRow;
using testsupport::IarEntry;
using testsupport::IarOptions;
using testsupport::PackedKind;
using testsupport::PackedPicture;
using testsupport::writeIar;
using Bytes = std::vector<std::uint8_t>;

using archivetest::writeFile;

// The lambda keeps the low 8 bits of the 32-bit value it is handed, so 0x12345678 becomes 0x78.
// Each caller passes its own seed, which keeps the pictures of one test different from each other.
std::shared_ptr<Image> randomImage(int format, int w, int h, unsigned seed) {
  return archivetest::randomImage(format, w, h, seed, [](std::uint32_t r) { return static_cast<std::uint8_t>(r); });
}

// Any format other than kFormatBRGB gives a 4-byte image here, so pass only the two colour
// formats. The fill runs before the caller can set an origin, so coordinates and memory positions
// still agree and the rectangle covers the whole picture.
std::shared_ptr<Image> solid(int format, int w, int h, std::uint32_t color) {
  std::shared_ptr<Image> img = format == kFormatBRGB ? std::shared_ptr<Image>(ImageBRGB::create(w, h))
                                                     : std::shared_ptr<Image>(ImageBARGB::create(w, h));
  img->setRect(0, 0, w, h, color);
  return img;
}

// Lays each colour out low byte first, the order of pixels in memory, and drops the bytes above
// bpp. 0xFFAA0000 gives 00 00 AA with bpp 3 and 00 00 AA FF with bpp 4, so one list of colours
// serves both pixel sizes.
Bytes pixelBytes(std::initializer_list<std::uint32_t> colors, int bpp) {
  Bytes b;
  for (std::uint32_t c : colors) {
    for (int k = 0; k < bpp; ++k) b.push_back(static_cast<std::uint8_t>(c >> (8 * k)));
  }
  return b;
}

// Options that differ from the defaults in the version alone, so a test that compares versions
// changes nothing else.
IarOptions version(std::uint16_t major, std::uint16_t minor = 0) {
  IarOptions o;
  o.major = major;
  o.minor = minor;
  return o;
}

// Writes one archive of four plain entries per version and loads it through both routes, a file
// and a program resource. The pictures must come back identical, while the number of auxiliary
// rectangles that survive depends on the version.
TEST(IarArchive, PlainKindsInEveryVersionFromFileAndResource) {
  const auto rgb = randomImage(kFormatBRGB, 3, 4, 1);  // stride 9 rounded up to 12
  rgb->setOrigin(5, -6);
  const auto argb = randomImage(kFormatBARGB, 5, 2, 2);
  const auto gray = randomImage(kFormatBS, 7, 3, 3);
  const auto indexed = std::static_pointer_cast<ImageBI>(randomImage(kFormatBI, 2, 2, 4));
  // The low byte is i * 5 modulo 256, and since 5 is odd it differs for each of the 256 entries. A
  // palette that is shifted or has entries swapped therefore cannot pass the comparison below. For
  // large i the product carries into bit 24, which the 0xFF top byte absorbs.
  for (int i = 0; i < 256; ++i) indexed->palette()[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010305);
  IarEntry withAux = testsupport::iarPlain(*rgb, true);
  // 300000 and -400000 do not fit in 16 bits, so a reader that narrows the first rectangle is
  // caught. The second rectangle stays inside the signed 16-bit range and touches both of its
  // ends, which catches a missing sign extension.
  withAux.aux1[0] = -1, withAux.aux1[1] = 2, withAux.aux1[2] = 300000, withAux.aux1[3] = -400000;
  withAux.aux2[0] = -5, withAux.aux2[1] = 6, withAux.aux2[2] = 32767, withAux.aux2[3] = -32768;
  const std::vector<IarEntry> entries = {withAux, testsupport::iarPlain(*argb), testsupport::iarPlain(*gray, true),
                                         testsupport::iarPlain(*indexed, true)};
  struct V {
    std::uint16_t major, minor;
    int auxRects;  // how many rectangles the header holds
  } versions[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {4, 0, 2}, {4, 1, 2}, {4, 2, 2}, {4, 3, 2}, {4, 7, 2}};
  for (const V& v : versions) {
    IarOptions o = version(v.major, v.minor);
    // Padding after the header and the info record moves what follows, so a reader that assumed
    // fixed sizes instead of the stored ones would look in the wrong place.
    o.headerPadding = 5;
    o.infoPadding = 3;
    const Bytes file = writeIar(entries, o);
    const std::u16string path = writeFile(file, "plain.iar");
    // Registered in upper case and looked up below as id_images, so the lookup has to ignore case.
    // The object must outlive the loop over the two forms, because the second pass loads from it.
    platform::ScopedResource resource(u"IAR", u"ID_IMAGES", file);
    EXPECT_EQ(getIarEntryCount(path), 4);
    for (int form = 0; form < 2; ++form) {
      SCOPED_TRACE("version " + std::to_string(v.major) + "." + std::to_string(v.minor) + (form ? " resource" : " file"));
      auto load = [&](int i, bool aux) {
        return form ? loadIarFromResource(u"id_images", i, aux) : loadIar(path, i, aux);
      };
      const auto a = load(0, true);
      ASSERT_TRUE(a);
      EXPECT_TRUE(testsupport::imagesEqual(*rgb, *a, "rgb"));
      EXPECT_EQ(a->rowStride(), 12);
      EXPECT_EQ(a->originX(), 5);
      EXPECT_EQ(a->originY(), -6);
      ASSERT_TRUE(a->auxRects());
      // A rectangle the version has no room for reads as an empty Rect, although the pair itself
      // is still present: version 1.0 gives two empty ones, 2.0 and 3.0 give the first only, and
      // the 4.x versions give both.
      const Rect first = v.auxRects >= 1 ? Rect(-1, 2, 300000, -400000) : Rect();
      const Rect second = v.auxRects >= 2 ? Rect(-5, 6, 32767, -32768) : Rect();
      EXPECT_EQ(a->auxRects()->first, first);
      EXPECT_EQ(a->auxRects()->second, second);
      // The same entry loaded without the request must carry no rectangles, even though the
      // archive stores them.
      EXPECT_FALSE(load(0, false)->auxRects());
      const auto b = load(1, false);
      ASSERT_TRUE(b);
      EXPECT_TRUE(testsupport::imagesEqual(*argb, *b, "argb"));
      const auto c = load(2, false);
      ASSERT_TRUE(c);
      EXPECT_TRUE(testsupport::imagesEqual(*gray, *c, "gray"));
      const auto d = load(3, false);
      ASSERT_TRUE(d);
      ASSERT_EQ(d->pixelFormat(), kFormatBI);
      // The indexed picture is 2 x 2, so this compares both bytes of the second row. The palette
      // is compared separately, as 256 entries of 4 bytes, which makes 1024.
      EXPECT_EQ(std::memcmp(d->pixelAddress(0, 1), indexed->pixelAddress(0, 1), 2), 0);
      EXPECT_EQ(std::memcmp(static_cast<const ImageBI&>(*d).palette(), indexed->palette(), 1024), 0);
      // Valid indices run from 0 to 3. The first one past the end and a negative one must both
      // give null.
      EXPECT_FALSE(load(4, false));
      EXPECT_FALSE(load(-1, false));
    }
  }
  EXPECT_EQ(getIarEntryCount(u"/nonexistent.iar"), -1);
  EXPECT_FALSE(loadIar(u"/nonexistent.iar", 0, false));
}

// Offsets are 4 bytes below version 3 and 8 bytes from it on: a table written in the other
// width sends the reader elsewhere.
TEST(IarArchive, OffsetWidthFollowsTheVersion) {
  const auto rgb = randomImage(kFormatBRGB, 2, 2, 5);
  const Bytes v2 = writeIar({testsupport::iarPlain(*rgb), testsupport::iarPlain(*rgb)}, version(2));
  const Bytes v3 = writeIar({testsupport::iarPlain(*rgb), testsupport::iarPlain(*rgb)}, version(3));
  ASSERT_TRUE(loadIarMemory(v2, 1, false));
  ASSERT_TRUE(loadIarMemory(v3, 1, false));
  Bytes v2as3 = v2, v3as2 = v3;
  // Byte 4 is the low byte of the major version, so the patch changes the version and leaves the
  // offset table in its old width.
  v2as3[4] = 3;
  v3as2[4] = 2;
  // Read as version 3, the two 4-byte offsets merge into one 8-byte value whose high half is the
  // second offset, far past the end of the data.
  EXPECT_FALSE(loadIarMemory(v2as3, 0, false));
  // Entry 1 is the one to test here. Read as 4-byte values, slot 0 is the low half of the first
  // offset and still correct, while slot 1 is its high half, which is zero.
  EXPECT_FALSE(loadIarMemory(v3as2, 1, false));
  // An 8-byte offset beyond 4 GiB is read whole (and lies outside the archive).
  IarOptions far = version(3);
  // The value is 0x100000020. Cut to 32 bits it would become 32, a small offset near the start of
  // the archive, so a reader that narrows offsets would not notice that this one is out of range.
  far.offsets = {std::uint64_t{1} << 32 | 32};
  EXPECT_FALSE(loadIarMemory(writeIar({testsupport::iarPlain(*rgb)}, far), 0, false));
}

// An indexed entry may store more than 256 colours, and the surplus is dropped without refusing
// the entry. The stored palette is tried both raw and LZ-compressed.
TEST(IarArchive, PaletteOf300EntriesKeeps256) {
  IarEntry e;
  e.flags = 0x0201;
  e.width = 4;
  e.height = 1;
  e.stride = 4;
  e.pixels = {0, 1, 255, 7};
  e.paletteCount = 300;
  // Entry i is stored as the bytes i, i >> 8, 9, 0xAB. Number 256 starts 0, 1, so if the surplus
  // wrapped round to slot 0, the second byte would show up there and the check of palette[0] would
  // fail.
  for (int i = 0; i < 300; ++i) e.palette.insert(e.palette.end(), {std::uint8_t(i), std::uint8_t(i >> 8), 9, 0xAB});
  for (bool lz : {false, true}) {
    e.lzPalette = lz;
    const auto img = loadIarMemory(writeIar({e}), 0, false);
    ASSERT_TRUE(img);
    const auto* palette = static_cast<const ImageBI&>(*img).palette();
    // Shows the conversion: the first stored byte lands in bits 16 to 23, the third in bits 0 to
    // 7, and the fourth, 0xAB, is replaced by 0xFF. Entry 255 is FF 00 09 AB in the archive and
    // 0xFFFF0009 once loaded.
    EXPECT_EQ(palette[0], 0xFF000009u);
    EXPECT_EQ(palette[255], 0xFFFF0009u);
    EXPECT_EQ(img->pixelAddress(0, 0)[2], 255);
  }
  // An index entry without the palette flag gets an all-zero palette.
  IarEntry bare = e;
  // Clears 0x0200, the palette flag, and keeps the kind bit. The colours and the count go too, so
  // the entry has no leftover palette data.
  bare.flags = 0x0001;
  bare.palette.clear();
  bare.paletteCount = 0;
  const auto img = loadIarMemory(writeIar({bare}), 0, false);
  ASSERT_TRUE(img);
  EXPECT_EQ(static_cast<const ImageBI&>(*img).palette()[0], 0u);
}

// Packed pictures are compared by drawing them: the loaded image and a reference built directly
// from the same pixels go onto two fresh canvases, which must match.
TEST(IarArchive, PackedKinds) {
  std::mt19937 rng(6);
  PackedPicture pic{7, 3, {}};
  for (int i = 0; i < 21; ++i) {
    // The alpha is 1 to 254, never fully transparent or opaque, because those cases belong to the
    // kinds. Braces evaluate left to right, so the fixed seed gives the same picture with any
    // compiler.
    pic.pixels.push_back({static_cast<PackedKind>(rng() % 3), std::uint8_t(rng()), std::uint8_t(rng()),
                          std::uint8_t(rng()), std::uint8_t(rng() % 254 + 1)});
  }
  for (bool argb : {false, true}) {
    IarEntry e = testsupport::iarPacked(pic, argb, true);
    e.originX = 2;
    const auto img = loadIarMemory(writeIar({e}), 0, false);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelFormat(), argb ? kFormatCARGB : kFormatCRGB);
    EXPECT_EQ(img->originX(), 2);
    auto expected = ImageBRGB::create(7, 3), actual = ImageBRGB::create(7, 3);
    std::shared_ptr<Image> ref = argb ? std::shared_ptr<Image>(testsupport::makeImageCARGB(pic))
                                      : std::shared_ptr<Image>(testsupport::makeImageCRGB(pic));
    expected->drawImage(ref.get(), 0, 0, 0, 0, 7, 3);
    // With origin 2 the first column of the loaded image has the coordinate -2, so the source
    // starts there. The reference has no origin set and starts at 0.
    actual->drawImage(img.get(), 0, 0, -2, 0, 7, 3);
    EXPECT_TRUE(testsupport::imagesEqual(*expected, *actual));
    IarEntry cut = e;
    cut.height = 9;  // the row table runs past the data
    EXPECT_FALSE(loadIarMemory(writeIar({cut}), 0, false));
    IarEntry shortRuns = testsupport::iarPacked(pic, argb, false);
    shortRuns.pixels.pop_back();
    // The size field is lowered together with the data, so the two agree and the missing byte can
    // be noticed only while the runs are checked.
    shortRuns.pixelSize = static_cast<std::uint32_t>(shortRuns.pixels.size());
    EXPECT_FALSE(loadIarMemory(writeIar({shortRuns}), 0, false));
  }
}

// A negative stride means rows stored bottom-up.
TEST(IarArchive, NegativeStrideReadsBottomUp) {
  const auto rgb = randomImage(kFormatBRGB, 2, 3, 7);
  IarEntry e = testsupport::iarPlain(*rgb);
  // Store the rows in reverse order.
  Bytes reversed;
  // A row is 2 x 3 = 6 bytes rounded up to 8, hence the steps of 8.
  for (int y = 2; y >= 0; --y) reversed.insert(reversed.end(), e.pixels.begin() + 8 * y, e.pixels.begin() + 8 * y + 8);
  e.pixels = reversed;
  e.stride = -8;
  const auto img = loadIarMemory(writeIar({e}), 0, false);
  ASSERT_TRUE(img);
  // The stride keeps its sign in memory. The comparison that follows goes by coordinates, so the
  // picture equals the top-down original although its rows lie in the opposite order.
  EXPECT_EQ(img->rowStride(), -8);
  EXPECT_TRUE(testsupport::imagesEqual(*rgb, *img));
}

TEST(IarArchive, HeaderLimitsAndRefusedKinds) {
  const auto rgb = randomImage(kFormatBRGB, 3, 2, 8);
  const IarEntry good = testsupport::iarPlain(*rgb);
  // The unbroken entry must load first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(loadIarMemory(writeIar({good}), 0, false));
  // Each case edits a copy of a 3 x 2 entry with stride 12 and 24 pixel bytes. Where a size is
  // wrong on purpose, related fields are often adjusted to fit: stride 9 comes with 18 bytes,
  // stride 16 with 32. For the area limit, 0x1FFFF x 0x80 is still below 0xFFFFFF, and 0x81 is the
  // first height above it.
  struct Case {
    const char* name;
    std::function<void(IarEntry&)> breakIt;
    IarOptions options = {};
  } cases[] = {
      {"stride 9 for 3 pixels", [](IarEntry& e) { e.stride = 9; e.pixels.resize(18); }},
      {"stride 16 for 3 pixels", [](IarEntry& e) { e.stride = 16; e.pixels.resize(32); }},
      {"pixel size not stride x height", [](IarEntry& e) { e.pixels.resize(28); }},
      {"width 0x20000", [](IarEntry& e) { e.width = 0x20000; }},
      {"width x height above 0xFFFFFF", [](IarEntry& e) { e.width = 0x1FFFF; e.height = 0x81; }},
      {"negative width", [](IarEntry& e) { e.width = -3; e.stride = -12; }},
      {"negative height", [](IarEntry& e) { e.height = -2; }},
      {"origin x above 0x40000", [](IarEntry& e) { e.originX = 0x40001; }},
      {"origin y below -0x20000", [](IarEntry& e) { e.originY = -0x20001; }},
      {"pixel compression 2", [](IarEntry& e) { e.pixelCompression = 2; }},
      {"no channel bits", [](IarEntry& e) { e.flags = 0x0100; }},
      {"unlisted kind", [](IarEntry& e) { e.flags = 0x000C; }},
      {"stored size above decoded", [](IarEntry& e) { e.pixelStoredSize = 25; e.storedPixels = Bytes(25, 1); }},
      {"stored size below decoded", [](IarEntry& e) { e.pixelStoredSize = 23; e.storedPixels = Bytes(23, 1); }},
      {"pixel size above the limit", [](IarEntry& e) { e.pixelSize = 0x4000000; }},
      {"palette count above 1024", [](IarEntry& e) { e.flags |= 0x0200; e.paletteCount = 1025; e.palette = Bytes(4100); }},
      {"palette size not 4 x count", [](IarEntry& e) { e.flags |= 0x0200; e.paletteCount = 2; e.palette = Bytes(12); }},
      {"palette compression 2", [](IarEntry& e) { e.flags |= 0x0200; e.paletteCount = 1; e.palette = Bytes(4); e.paletteCompression = 2; }},
      {"difference in version 1", [](IarEntry& e) { e.flags = 0x081C; }, version(1)},
      {"composite in version 4.0", [](IarEntry& e) { e.flags = 0x101C; e.pixels.clear(); }, version(4, 0)},
      {"LZ pixels that do not fill the block",
       [](IarEntry& e) { e.pixelCompression = 1; e.storedPixels = testsupport::lzLiteralsOnly(Bytes(20, 3)); }},
  };
  for (Case& c : cases) {
    IarEntry e = good;
    c.breakIt(e);
    EXPECT_FALSE(loadIarMemory(writeIar({e}, c.options), 0, false)) << c.name;
  }
  // Archive headers.
  IarOptions magic;
  magic.magic = "IAR ";
  IarOptions major5 = version(5);
  IarOptions headerSize;
  headerSize.headerSize = 11;
  IarOptions infoSize;
  infoSize.infoSize = 19;
  IarOptions table;
  table.tableSize = 0;  // below the count
  IarOptions huge;
  // Times 4 this is 0x100000004, which wraps to 4 in 32-bit arithmetic and would look like a table
  // for exactly one entry.
  huge.tableSize = 0x40000001;
  IarOptions offset;
  // This lies 16 bytes below 4 GiB, so adding a record size above 16 in 32 bits would wrap to a
  // small position inside the archive.
  offset.offsets = {0xFFFFFFF0u};
  for (const IarOptions* o : {&magic, &major5, &headerSize, &infoSize, &table, &huge, &offset}) {
    EXPECT_FALSE(loadIarMemory(writeIar({good}, *o), 0, false));
  }
  EXPECT_EQ(getIarEntryCount(writeFile(writeIar({good}, magic), "bad.iar")), -1);
  // Every truncation of a valid archive fails cleanly.
  const Bytes file = writeIar({good, testsupport::iarPlain(*rgb, true)});
  // Index 1 is the last entry and its data reach the end of the file, so even a cut of one byte
  // hits it. Entry 0 could survive such a cut.
  for (std::size_t n = 0; n < file.size(); ++n) EXPECT_FALSE(loadIarMemory(std::span(file.data(), n), 1, false)) << n;
}

// Flags 0x2000 and 0x4000 name kinds this reader refuses, even when every other field passes.
TEST(IarArchive, RefusedKinds) {
  IarEntry empty;  // a 0 x 0 single-channel entry without pixel data
  empty.flags = 0x0002;
  // The empty entry loads by itself, so the refusals in the loop come from the added flag.
  ASSERT_TRUE(loadIarMemory(writeIar({empty}), 0, false));
  for (std::uint16_t flag : {0x2000, 0x4000}) {
    IarEntry e = empty;
    e.flags |= flag;
    EXPECT_FALSE(loadIarMemory(writeIar({e}), 0, false)) << flag;
    EXPECT_FALSE(loadIarMemory(writeIar({e}, version(4, 1)), 0, false)) << flag;
  }
  // With pixel data, 0x2000 needs a size of 4, and version 4.2 refuses any.
  IarEntry four = empty;
  four.flags = 0x2000 | 0x0002;
  four.width = 4;
  four.height = 1;
  four.stride = 4;
  four.pixels = Bytes(4, 9);
  EXPECT_FALSE(loadIarMemory(writeIar({four}), 0, false));
  EXPECT_FALSE(loadIarMemory(writeIar({four}, version(4, 2)), 0, false));
  // Without 0x2000 the same four pixels load, which pins the two refusals above on the flag.
  four.flags = 0x0002;
  EXPECT_TRUE(loadIarMemory(writeIar({four}), 0, false));
}

TEST(IarArchive, DifferenceImages) {
  for (bool argb : {false, true}) {
    SCOPED_TRACE(argb ? "argb" : "rgb");
    const int format = argb ? kFormatBARGB : kFormatBRGB;
    const int bpp = argb ? 4 : 3;
    auto base = solid(format, 4, 3, 0xFF102030);
    // With origin x = 1, memory column m has the coordinate m - 1. Runs in a difference count
    // memory columns, while setPixel below takes coordinates.
    base->setOrigin(1, 0);
    IarEntry baseEntry = testsupport::iarPlain(*base);
    // Row 1: skip 1, two pixels; row 2: one pixel, skip 2, one pixel.
    const std::vector<IarDiffRow> rows = {{{1, pixelBytes({0xFFAA0000, 0xFF00BB00}, bpp)}},
                                          {{0, pixelBytes({0xFF0000CC}, bpp)}, {2, pixelBytes({0xFF111111}, bpp)}}};
    IarEntry diff = testsupport::iarDifference(4, 3, argb, 0, 1, rows, true);
    diff.originX = 1;
    const Bytes file = writeIar({baseEntry, diff});
    const auto img = loadIarMemory(file, 1, false);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->pixelFormat(), format);
    EXPECT_EQ(img->originX(), 1);
    auto expected = solid(format, 4, 3, 0xFF102030);
    expected->setOrigin(1, 0);
    // Row 1 skips one column and writes columns 1 and 2, which are the coordinates 0 and 1. Row 2
    // writes column 0, skips two and writes column 3, which are -1 and 2. Pixels outside the runs
    // keep the base colour.
    expected->setPixel(0, 1, 0xFFAA0000);
    expected->setPixel(1, 1, 0xFF00BB00);
    expected->setPixel(-1, 2, 0xFF0000CC);
    expected->setPixel(2, 2, 0xFF111111);
    EXPECT_TRUE(testsupport::imagesEqual(*expected, *img));

    // A missing base, rows past the height, a run past its row or past the data: null.
    const Bytes missing = writeIar({baseEntry, testsupport::iarDifference(4, 3, argb, 5, 1, rows)});
    EXPECT_FALSE(loadIarMemory(missing, 1, false));
    // Two rows starting at row 2 would need row 3, but the height is 3.
    EXPECT_FALSE(loadIarMemory(writeIar({baseEntry, testsupport::iarDifference(4, 3, argb, 0, 2, rows)}), 1, false));
    // Skipping 3 and writing 2 ends at column 5 in a row of 4.
    const std::vector<IarDiffRow> wide = {{{3, pixelBytes({1, 2}, bpp)}}};
    EXPECT_FALSE(loadIarMemory(writeIar({baseEntry, testsupport::iarDifference(4, 3, argb, 0, 0, wide)}), 1, false));
    IarEntry cut = testsupport::iarDifference(4, 3, argb, 0, 1, rows);
    cut.pixels.resize(cut.pixels.size() - 1);
    EXPECT_FALSE(loadIarMemory(writeIar({baseEntry, cut}), 1, false));
    IarEntry header = cut;
    header.pixels.resize(11);
    EXPECT_FALSE(loadIarMemory(writeIar({baseEntry, header}), 1, false));
  }
}

TEST(IarArchive, CompositeDrawsMovesAndMasks) {
  const auto red = solid(kFormatBARGB, 2, 2, 0xFFFF0000);
  const auto blue = solid(kFormatBRGB, 2, 1, 0xFF0000FF);
  auto mask = ImageBS::create(2, 1);
  mask->pixelAddress(0, 0)[0] = 0x40;
  mask->pixelAddress(0, 0)[1] = 0xFF;
  IarEntry blueEntry = testsupport::iarPlain(*blue);
  blueEntry.originX = 1;  // the part's memory position (0, 0) has the coordinate (-1, 0)
  const std::vector<IarEntry> parts = {testsupport::iarPlain(*red), blueEntry, testsupport::iarPlain(*mask)};
  // The composite follows the three parts, so it is entry 3, and its commands name the parts by
  // their indices 0 to 2.
  auto archive = [&](bool argb, const IarCommands& commands, IarOptions o = {}) {
    std::vector<IarEntry> entries = parts;
    entries.push_back(testsupport::iarComposite(14, 3, argb, commands, true));
    return writeIar(entries, o);
  };
  const IarCommands twoDraws = IarCommands().draw(0).move(10, 0).draw(1);
  for (bool argb : {false, true}) {
    SCOPED_TRACE(argb ? "argb" : "rgb");
    for (const IarOptions& o : {version(4, 1), version(4, 7)}) {
      const auto img = loadIarMemory(archive(argb, twoDraws, o), 3, false);
      ASSERT_TRUE(img);
      EXPECT_EQ(img->getPixel(0, 0), 0xFFFF0000u);
      EXPECT_EQ(img->getPixel(1, 1), 0xFFFF0000u);
      EXPECT_EQ(img->getPixel(9, 0), 0xFF0000FFu);  // part memory (0, 0) at 10 - 1
      EXPECT_EQ(img->getPixel(10, 0), 0xFF0000FFu);
      // Ground that no part covers is transparent black in a 4-byte composite. A 3-byte one has no
      // alpha to store and reports 0xFF.
      EXPECT_EQ(img->getPixel(11, 0) >> 24, argb ? 0u : 0xFFu);
      EXPECT_EQ(img->getPixelRgb(11, 0), 0u);
      EXPECT_EQ(img->getPixelRgb(10, 1), 0u);
    }
    // The mask at (0, 0): the part's two bytes scale the alpha of the pixels under them.
    const auto masked = loadIarMemory(archive(argb, IarCommands().draw(0).mask(2)), 3, false);
    ASSERT_TRUE(masked);
    if (argb) {
      // The mask byte 0x40 scales alpha 255 to 0x40, and 0xFF leaves it unchanged. The mask is one
      // row high, so (0, 1) lies outside it and keeps its alpha.
      EXPECT_EQ(masked->getPixel(0, 0), 0x40FF0000u);
      EXPECT_EQ(masked->getPixel(1, 0), 0xFFFF0000u);
      EXPECT_EQ(masked->getPixel(0, 1), 0xFFFF0000u);
    } else {
      // Masks act only on 4-byte composites.
      const auto plain = loadIarMemory(archive(argb, IarCommands().draw(0)), 3, false);
      ASSERT_TRUE(plain);
      EXPECT_TRUE(testsupport::imagesEqual(*plain, *masked));
    }
    // A missing part, an unknown command, a command cut short: null.
    EXPECT_FALSE(loadIarMemory(archive(argb, IarCommands().draw(0).draw(7)), 3, false));
    EXPECT_FALSE(loadIarMemory(archive(argb, IarCommands().draw(0).mask(9)), 3, false));
    EXPECT_FALSE(loadIarMemory(archive(argb, IarCommands().draw(0).raw(0x22).raw(0).raw(0).raw(0).raw(0)), 3, false));
    EXPECT_FALSE(loadIarMemory(archive(argb, IarCommands().draw(0).raw(0x21).raw(1).raw(0)), 3, false));
    // Moves far outside the 32-bit range draw nothing and fail nothing.
    IarCommands away;
    // Moves add up: 70000 x 32767 is 2293690000, above the largest signed 32-bit value,
    // 2147483647, and y passes the lower end in the same way. A 32-bit position would overflow.
    for (int i = 0; i < 70000; ++i) away.move(32767, -32768);
    const auto far = loadIarMemory(archive(argb, away.draw(0)), 3, false);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->getPixelRgb(0, 0), 0u);
  }
}

// References that lead back to the entry fail without recursing forever; legitimate nesting
// several levels deep loads.
TEST(IarArchive, CyclesFailAndNestingLoads) {
  const auto px = solid(kFormatBARGB, 2, 2, 0xFF445566);
  const IarEntry plain = testsupport::iarPlain(*px);
  // The differences in the cycle cases change no rows, so the reference is what makes them fail.
  const std::vector<IarDiffRow> none;
  struct Case {
    const char* name;
    std::vector<IarEntry> entries;
    // The entry the load starts from. In the last case it starts at 1 and goes on to 2, then 0,
    // then back to 1, so the loop must be found from any point on it.
    int index;
  } cycles[] = {
      {"difference over itself", {plain, testsupport::iarDifference(2, 2, true, 1, 0, none)}, 1},
      {"composite drawing itself", {plain, testsupport::iarComposite(2, 2, true, IarCommands().draw(0).draw(1))}, 1},
      {"composite masking with itself", {testsupport::iarComposite(2, 2, true, IarCommands().mask(0))}, 0},
      {"mutual", {testsupport::iarDifference(2, 2, true, 1, 0, none), testsupport::iarComposite(2, 2, true, IarCommands().draw(0))}, 0},
      {"through three", {testsupport::iarDifference(2, 2, true, 1, 0, none), testsupport::iarDifference(2, 2, true, 2, 0, none),
                         testsupport::iarComposite(2, 2, true, IarCommands().draw(0))}, 1},
  };
  for (const Case& c : cycles) {
    const Bytes file = writeIar(c.entries);
    EXPECT_FALSE(loadIarMemory(file, c.index, false)) << c.name;
    platform::ScopedResource resource(u"IAR", u"CYCLE", file);
    EXPECT_FALSE(loadIarFromResource(u"CYCLE", c.index, false)) << c.name;
    EXPECT_FALSE(loadIar(writeFile(file, "cycle.iar"), c.index, false)) << c.name;
  }

  // A chain: entry k is a difference over entry k - 1 (or a composite drawing it), down to the
  // plain entry 0; each level changes pixel (k % 2, k / 2 % 2).
  auto chain = [&](int levels) {
    std::vector<IarEntry> entries = {plain};
    for (int k = 1; k <= levels; ++k) {
      if (k % 3 == 0) {
        entries.push_back(testsupport::iarComposite(2, 2, true, IarCommands().draw(k - 1)));
      } else {
        // The skip is k % 2 and the row k / 2 % 2. Level 1 writes (1, 0), level 2 (0, 1), level 4
        // (0, 0) and level 5 (1, 0) again. The cast is needed because narrowing an int inside
        // braces is an error.
        const std::vector<IarDiffRow> rows = {{{static_cast<std::uint16_t>(k % 2), pixelBytes({0xFF000000u + k}, 4)}}};
        entries.push_back(testsupport::iarDifference(2, 2, true, k - 1, k / 2 % 2, rows));
      }
    }
    return writeIar(entries);
  };
  const Bytes six = chain(6);
  const std::u16string path = writeFile(six, "chain.iar");
  platform::ScopedResource resource(u"IAR", u"CHAIN", six);
  for (const auto& img : {loadIarMemory(six, 6, false), loadIar(path, 6, false), loadIarFromResource(u"chain", 6, false)}) {
    ASSERT_TRUE(img);
    // Levels 3 and 6 are composites that pass the picture on, so each pixel shows the last
    // difference that wrote it: 5 replaces 1 at (1, 0). Only a level with k % 4 == 3 would write
    // (1, 1), and level 3 is a composite, so the plain colour remains there.
    EXPECT_EQ(img->getPixel(0, 0), 0xFF000004u);
    EXPECT_EQ(img->getPixel(1, 0), 0xFF000005u);
    EXPECT_EQ(img->getPixel(1, 1), 0xFF445566u);
    EXPECT_EQ(img->getPixel(0, 1), 0xFF000002u);
  }
  // Nesting deeper than the guard fails.
  EXPECT_TRUE(loadIarMemory(chain(kIarMaxNesting - 1), kIarMaxNesting - 1, false));
  EXPECT_FALSE(loadIarMemory(chain(kIarMaxNesting), kIarMaxNesting, false));
}

// Fan-out without a cycle: each level draws the next twice, so the references multiply; the
// load budget stops it.
TEST(IarArchive, FanOutIsBounded) {
  std::vector<IarEntry> entries;
  constexpr int kLevels = 20;
  for (int k = 0; k < kLevels; ++k) {
    // An entry with d levels below it costs 2^(d+1) - 1 loads. Entry 0 has 20 below it, which
    // makes 2097151; entry 12 has 8, which makes 511.
    entries.push_back(testsupport::iarComposite(2, 2, true, IarCommands().draw(k + 1).draw(k + 1)));
  }
  entries.push_back(testsupport::iarPlain(*solid(kFormatBARGB, 2, 2, 0xFF010203)));
  const Bytes file = writeIar(entries);
  EXPECT_FALSE(loadIarMemory(file, 0, false));
  EXPECT_TRUE(loadIarMemory(file, kLevels - 8, false));  // 511 loads fit
}

TEST(IarArchive, ResourceBounds) {
  const auto rgb = randomImage(kFormatBRGB, 3, 1, 9);
  const Bytes file = writeIar({testsupport::iarPlain(*rgb)});
  {
    platform::ScopedResource small(u"IAR", u"SMALL", Bytes(file.begin(), file.begin() + 31));
    EXPECT_FALSE(loadIarFromResource(u"SMALL", 0, false));
  }
  // The entry's pixels run past the resource's end.
  Bytes cut(file.begin(), file.end() - 1);
  platform::ScopedResource resource(u"IAR", u"CUT", cut);
  EXPECT_FALSE(loadIarFromResource(u"CUT", 0, false));
  EXPECT_FALSE(loadIarFromResource(u"NONE", 0, false));
}

}  // namespace
}  // namespace vell::image
