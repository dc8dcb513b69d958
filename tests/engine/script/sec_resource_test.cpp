/*
 * Checks the resource table of a scenario from its smallest parts upwards. First come packed
 * values, which are integers or references into a string pool, then the table built from them,
 * with lookups by name and index and the marking of resources as read. After that, references
 * written to a save are resolved against a different table, and image loads that must fail are run
 * through the shared image cache. Malformed input has to end in IOFormatException when a value is
 * read directly and in a failed open when it sits in a file.
 */
#include "engine/script/sec_resource.h"

#include <gtest/gtest.h>

#include "engine/script/sec_body_reader.h"
#include "engine/script/sec_image_resource.h"
#include "engine/script/sec_reader.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/script_test_util.h"
#include "tests/support/sec_writer.h"

namespace kiv {
namespace {

using vell::testsupport::ByteVector;
using vell::testsupport::Bytes;
using vell::testsupport::ResEntry;
using vell::testsupport::SecWriter;

bool openResourceBytes(SecReader& r, const ByteVector& file) { return scripttest::openBytes(r, file, u"/tmp/res/game.sec5"); }

// Reads one value and checks that it used up the bytes exactly, so a form that consumes too few or
// too many is noticed even if its value is right.
SecPackedValue packed(const ByteVector& bytes, std::string_view pool = {}) {
  SecBodyReader in(bytes.data(), bytes.size());
  SecPackedValue v = readPackedValue(in, pool);
  EXPECT_EQ(in.remaining(), 0u);
  return v;
}

TEST(SecPackedValue, IntegerForms) {
  // A first byte below 0x20 holds the value itself in five signed bits: 0x1F is -1 and 0x10 is
  // -16. 0x80 to 0x83 announce one to four little-endian bytes whose top bit is the sign, so 0x81
  // 00 80 is 0x8000 and reads as -32768.
  struct Case {
    ByteVector bytes;
    std::int32_t value;
  } cases[] = {
      {{0x1F}, -1},
      {{0x0F}, 15},
      {{0x10}, -16},
      {{0x00}, 0},
      {{0x80, 0x7F}, 127},
      {{0x80, 0x80}, -128},
      {{0x81, 0x00, 0x80}, -32768},
      {{0x82, 0xFF, 0xFF, 0x7F}, 0x7FFFFF},
      {{0x83, 0x00, 0x00, 0x00, 0x80}, std::int32_t(0x80000000u)},
      {{0x83, 0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SecPackedValue v = packed(c.bytes);
    EXPECT_FALSE(v.isString);
    EXPECT_EQ(v.integer, c.value) << int(c.bytes[0]);
  }
  // The writer's shortest forms read back.
  for (std::int32_t v : {0, -16, 15, 16, -17, 127, 128, -129, 32767, 32768, -8388608, 8388608, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(packed(vell::testsupport::packInteger(v)).integer, v) << v;
  }
}

TEST(SecPackedValue, MalformedForms) {
  // 0x84 would announce five bytes, more than an integer holds. 0x81 00 lacks its second byte, and
  // the last case has no first byte to read.
  for (ByteVector bad : {ByteVector{0x84, 1, 2, 3, 4, 5}, ByteVector{0x20}, ByteVector{0xA0}, ByteVector{0x98, 0},
                         ByteVector{0x81, 0x00}, ByteVector{}}) {
    SecBodyReader in(bad.data(), bad.size());
    EXPECT_THROW(readPackedValue(in, {}), vell::io::IOFormatException);
  }
}

TEST(SecPackedValue, StringReferencesStayInsideThePool) {
  // A pool record is a 32-bit length followed by its text, and a reference holds the record's byte
  // offset. The records begin at 0, 7 and 11, and the pool is 17 bytes long. Offset 14 is refused
  // because only three bytes remain there, too few for a length.
  const ByteVector poolBytes = Bytes().sized("abc").sized("").raw(std::string_view("\x03\0\0\0ab", 6)).take();
  const std::string pool(poolBytes.begin(), poolBytes.end());
  SecPackedValue v = packed({0x90, 0x00}, pool);
  EXPECT_TRUE(v.isString);
  EXPECT_EQ(v.string, "abc");
  EXPECT_EQ(packed({0x90, 0x07}, pool).string, "");
  // The last record says 3 bytes but only 2 remain: one byte past the pool.
  for (ByteVector bad : {ByteVector{0x90, 11}, ByteVector{0x90, 0x7F}, ByteVector{0x93, 0xFF, 0xFF, 0xFF, 0xFF},
                         ByteVector{0x90, 14}}) {
    SecBodyReader in(bad.data(), bad.size());
    EXPECT_THROW(readPackedValue(in, pool), vell::io::IOFormatException) << int(bad[1]);
  }
}

// markRead does not check its index, so whoever marks has to compare it with markCount first. The
// list may be shorter than the resource table.
struct CheckList : ResourceReadMarks {
  std::vector<bool> bits;
  explicit CheckList(std::size_t n) : bits(n) {}
  std::size_t markCount() const override { return bits.size(); }
  void markRead(std::size_t i) override { bits[i] = true; }
};

TEST(SecResources, TableLookupsAndProperties) {
  SecWriter w;
  w.charset(65001, 65001, 65001)
      .resources({{"bg", "image", "file-iar", {{"path", "画像\\bg.iar"}, {"arc-index", 3}}},
                  {"", "image", "file-qtf", {}},
                  {"bgm", "audio", "file-war", {{"path", 5}, {"arc-index", "x"}, {"arc-path", "inner/a.ogg"}}},
                  {"bg", "video", "file-avi", {}}});
  SecReader r;
  ASSERT_TRUE(openResourceBytes(r, w.bytes()));
  ASSERT_EQ(r.resourceCount(), 4u);
  EXPECT_EQ(r.findResource("bg"), 0);  // the first of a repeated name
  EXPECT_EQ(r.findResource("bgm"), 2);
  // Entry 1 has an empty name, yet it is not found by it: unnamed resources are reached by index.
  EXPECT_EQ(r.findResource(""), -1);
  EXPECT_EQ(r.findResource("none"), -1);
  EXPECT_EQ(r.getResourceName(2), "bgm");
  // Indexes outside the table, 4 and -1 here, give an empty name and no error.
  EXPECT_EQ(r.getResourceName(4), "");
  EXPECT_EQ(r.getResourceName(-1), "");

  const SecResourceEntry* bg = r.getResource(0);
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->kind, "image");
  EXPECT_EQ(bg->storage, "file-iar");
  EXPECT_EQ(bg->getPath(r), std::u16string(u"画像\\bg.iar"));
  // The stored path is put after the scenario's folder with its "\\" unchanged; the default is
  // returned when there is no path.
  EXPECT_EQ(bg->getFilePath(u"d", r), u"/tmp/res/画像\\bg.iar");
  EXPECT_EQ(bg->getArcIndex(), 3);
  EXPECT_FALSE(bg->getArcPathOption());

  const SecResourceEntry* bgm = r.getResource(2);
  EXPECT_FALSE(bgm->getPath(r));  // an integer "path" is no path
  EXPECT_EQ(bgm->getFilePath(u"d", r), u"d");
  EXPECT_EQ(bgm->getArcIndex(), -1);  // a string "arc-index" is none
  EXPECT_EQ(bgm->getArchivePath("z"), "inner/a.ogg");
  // Option names must match whole: "arc-pat" is merely the beginning of "arc-path".
  EXPECT_EQ(bgm->findOption("arc-pat"), nullptr);
  EXPECT_EQ(r.getResource(1)->getArchivePath("z"), "z");
}

TEST(SecResources, LookupByIndexMarksTheReadList) {
  SecReader r;
  ASSERT_TRUE(openResourceBytes(r, SecWriter().resources({{"a", "image", "file-iar", {}}, {"b", "image", "file-iar", {}},
                                                   {"c", "image", "file-iar", {}}})
                               .bytes()));
  CheckList marks(2);  // shorter than the table
  r.setReadCheckList(&marks);
  // A failed lookup marks nothing, as the untouched list below shows.
  EXPECT_EQ(r.getResource(3), nullptr);
  EXPECT_EQ(r.getResource(-1), nullptr);
  EXPECT_EQ(marks.bits, (std::vector<bool>{false, false}));
  EXPECT_TRUE(r.getResource(1));
  EXPECT_TRUE(r.getResource(2));  // beyond the list: found, not marked
  EXPECT_EQ(marks.bits, (std::vector<bool>{false, true}));
}

TEST(SecResources, MalformedTables) {
  auto opensWith = [](ByteVector body) {
    SecReader r;
    return openResourceBytes(r, SecWriter().chunk("RES2", std::move(body)).bytes());
  };
  const ByteVector pool = Bytes().sized("n").take();
  // Lays out a RES2 body: the pool's size, the pool, the number of entries and the entries. The
  // pool holds the single string "n" at offset 0, so the bytes 0x90 0 mean "n" throughout.
  auto withEntries = [&](ByteVector entries, std::uint32_t count = 1) {
    return Bytes().u32(static_cast<std::uint32_t>(pool.size())).raw(pool).u32(count).raw(entries).take();
  };
  // The smallest valid entry: three string references for name, kind and storage, then a property
  // count of 0.
  EXPECT_TRUE(opensWith(withEntries({0x90, 0, 0x90, 0, 0x90, 0, 0x00})));
  EXPECT_FALSE(opensWith(withEntries({0x01, 0x90, 0, 0x90, 0, 0x00})));        // a name that is an integer
  EXPECT_FALSE(opensWith(withEntries({0x90, 0, 0x90, 0, 0x90, 0, 0x90, 0})));  // a count that is a string
  EXPECT_FALSE(opensWith(withEntries({0x90, 0, 0x90, 0, 0x90, 0, 0x1F})));     // a negative count
  EXPECT_FALSE(opensWith(withEntries({0x90, 0, 0x90, 0, 0x90, 0, 0x01, 0x05, 0x01})));  // property name integer
  // A property count of 0x7FFFFFFF with nothing behind it, and on the next line the same for the
  // number of entries: both are well-formed integers that the body cannot satisfy.
  EXPECT_FALSE(opensWith(withEntries({0x90, 0, 0x90, 0, 0x90, 0, 0x83, 0xFF, 0xFF, 0xFF, 0x7F})));
  EXPECT_FALSE(opensWith(withEntries({0x90, 0, 0x90, 0, 0x90, 0, 0x00}, 0x7FFFFFFF)));
  EXPECT_FALSE(opensWith(Bytes().u32(0xFFFFFFF0).take()));
}

// A save names the resource, so it finds the resource again after the table was renumbered.
TEST(SecResources, ReferencesSurviveARenumberedTable) {
  SecReader v1, v2;
  ASSERT_TRUE(openResourceBytes(v1, SecWriter().resources({{"a", "image", "file-iar", {}}, {"b", "image", "file-iar", {}}}).bytes()));
  ASSERT_TRUE(openResourceBytes(v2, SecWriter().resources({{"new", "image", "file-iar", {}}, {"c", "audio", "file-wav", {}},
                                                    {"b", "image", "file-iar", {}}})
                                .bytes()));
  vell::io::ByteArrayOutputStream out;
  // Index 1 is "b", which v2 holds at 2. Index 7 is outside v1 and is saved as an empty reference,
  // and index 0 is "a", which v2 lacks. They are read back in this same order.
  writeResourceRef(out, 1, v1);
  writeResourceRef(out, 7, v1);
  writeResourceRef(out, 0, v1);
  const std::vector<std::uint8_t> saved(out.buffer(), out.buffer() + out.length());
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(saved.data(), saved.size()));
  EXPECT_EQ(readResourceRef(in, v2), 2);
  EXPECT_EQ(readResourceRef(in, v2), -1);                            // saved empty
  EXPECT_THROW(readResourceRef(in, v2), vell::io::IOFormatException);  // "a" is gone
  // Three bytes are not enough for a whole reference, which is an error and not an empty one.
  vell::io::MemoryInputStream shortIn(std::span<const std::uint8_t>(saved.data(), 3));
  EXPECT_THROW(readResourceRef(shortIn, v2), vell::io::IOFormatException);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Loads that cannot succeed: each gives null, marks the entry as seen, and leaves an empty
// cache entry (index -1 leaves none).
TEST(SecImageResources, FailedLoadsGiveNothing) {
  SecReader r;
  // Each entry fails for its own reason: no entry index, no path, a kind that is not an image, a
  // storage that is no archive, and an archive that does not exist.
  ASSERT_TRUE(openResourceBytes(r, SecWriter().resources({{"noindex", "image", "file-iar", {{"path", "a.iar"}}},
                                                   {"nopath", "image", "file-qtf", {{"arc-index", 0}}},
                                                   {"sound", "audio", "file-wav", {{"path", "a.wav"}}},
                                                   {"odd", "image", "file-png", {{"path", "a.png"}, {"arc-index", 0}}},
                                                   {"missing", "image", "file-iar", {{"path", "none.iar"}, {"arc-index", 0}}}})
                               .bytes()));
  CheckList marks(5);
  r.setReadCheckList(&marks);
  ImageResourceCache& cache = ImageResourceCache::instance();
  // The cache is one instance for the whole program and may hold entries from earlier tests, so
  // the size is compared with its value before the load and not with 0.
  const std::size_t before = cache.size();
  EXPECT_EQ(loadImageResource(-1, r), nullptr);
  EXPECT_EQ(cache.size(), before);
  for (std::int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(loadImageResource(i, r), nullptr) << i;
    EXPECT_TRUE(cache.contains(static_cast<std::uint32_t>(i)));
  }
  // The marks are set although each load failed: looking an entry up counts as reading it.
  EXPECT_EQ(marks.bits, std::vector<bool>(5, true));
  // An index past the table gives null as well, even though it lies beyond the mark list.
  EXPECT_EQ(loadImageResource(99, r), nullptr);
}

}  // namespace
}  // namespace kiv
