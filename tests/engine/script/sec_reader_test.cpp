/*
 * Builds scenario files in memory, opens them through SecReader and checks what the reader
 * reports, or that it refuses them. Well-formed files come from SecWriter, and malformed chunk
 * bodies are mostly assembled with Bytes and passed to the writer as raw chunks. The opens helpers
 * reduce a file to accepted or refused, while tests that inspect contents keep their own reader.
 * The cases follow the format: container and lengths, options, types and variables, exports and
 * code zones, then text conversion. Limits are usually tested in pairs, the largest accepted value
 * beside the smallest refused one.
 */
#include "engine/script/sec_reader.h"

#include <gtest/gtest.h>

#include "engine/script/sec_body_reader.h"
#include "engine/script/sec_scramble.h"
#include "engine/script/tolvex_type.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/script_test_util.h"
#include "tests/support/sec_writer.h"

namespace kiv {
namespace {

using vell::testsupport::basicScenario;
using vell::testsupport::ByteVector;
using vell::testsupport::Bytes;
using vell::testsupport::CodeBuilder;
using vell::testsupport::Opt;
using vell::testsupport::ResEntry;
using vell::testsupport::SecWriter;
using vell::testsupport::TypeDesc;
using vell::testsupport::ZonePlan;

// The reader derives its folder from this path, so FixedByteVector can expect "/tmp/scenario/" and
// paths resolved below it.
const std::u16string kPath = u"/tmp/scenario/game.sec5";

bool openBytes(SecReader& r, const ByteVector& file) { return scripttest::openBytes(r, file, kPath); }
// Each call uses a fresh reader, so nothing read from one file can affect the verdict on the next.
bool opens(const ByteVector& file) {
  SecReader r;
  return openBytes(r, file);
}
bool opens(const SecWriter& w) { return opens(w.bytes()); }

// ---- the container

// Written by hand from the format: header, CHAR, OPTN {"A": 7}, CODE of two bytes, ENDS. It
// keeps the writer and the reader from drifting the same way.
TEST(SecReader, FixedByteVector) {
  // The key starts at kInitialKey, and after each byte the stored (scrambled) byte and kKeyStep
  // are added to it, wrapping at 256. The second plain byte is 0, so s1 equals key1 itself and
  // shows directly how the key moved on.
  const std::uint8_t k0 = secscramble::kInitialKey, k = secscramble::kKeyStep;
  const std::uint8_t s0 = static_cast<std::uint8_t>(0x1A ^ k0);
  const std::uint8_t key1 = static_cast<std::uint8_t>(k0 + s0 + k);
  const std::uint8_t s1 = static_cast<std::uint8_t>(0x00 ^ key1);
  // Numbers are little-endian: 110000 is 0x1ADB0, stored as B0 AD 01 00, and 65001 is E9 FD 00 00.
  // The OPTN length 15 is 1 for the map kind, 4 for the count, 4 + 1 for the name "A", 1 for the
  // integer kind and 4 for the value.
  const ByteVector expected = {
      'S', 'E', 'C', '5', 0xB0, 0xAD, 0x01, 0x00,                    // magic, version 110000
      'C', 'H', 'A', 'R', 16, 0, 0, 0, 0xE9, 0xFD, 0, 0, 0xE9, 0xFD, 0, 0, 0xB0, 0x04, 0, 0, 0, 0, 0, 0,
      'O', 'P', 'T', 'N', 15, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'A', 2, 7, 0, 0, 0,
      'C', 'O', 'D', 'E', 2, 0, 0, 0, s0, s1,
      'E', 'N', 'D', 'S', 0, 0, 0, 0};
  SecWriter w;
  w.charset(65001, 65001, 1200).options(Opt::map({{"A", Opt::integer(7)}})).code(CodeBuilder().u8(0x1A).u8(0));
  EXPECT_EQ(w.bytes(), expected);

  SecReader r;
  ASSERT_TRUE(openBytes(r, expected));
  EXPECT_EQ(r.nameCodePage(), 65001u);
  EXPECT_EQ(r.stringCodePage(), 1200u);
  EXPECT_EQ(getSecOptionInt(&r, "A", -1), 7);
  EXPECT_EQ(r.code().toVector(), (ByteVector{0x1A, 0x00}));
  EXPECT_EQ(r.path(), kPath);
  // The folder keeps its closing slash, and a resolved path is the folder followed by the name.
  EXPECT_EQ(r.folder(), u"/tmp/scenario/");
  EXPECT_EQ(r.resolvePath(u"bg.iar"), u"/tmp/scenario/bg.iar");
}

TEST(SecReader, ScramblerRoundTrip) {
  ByteVector code(4096);
  // i * 7 alone would repeat after 256 bytes. The shifted term adds 32 per 256 bytes, so
  // neighbouring blocks differ and an error that depends on position shows.
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7 + (i >> 3));
  ByteVector stored = code;
  secscramble::scramble(stored.data(), stored.size());
  // Without this check, a pair of functions that both did nothing would pass the round trip.
  EXPECT_NE(stored, code);
  secscramble::unscramble(stored.data(), stored.size());
  EXPECT_EQ(stored, code);
}

TEST(SecReader, CodeLongerThanOneReadPieceUnscramblesWhole) {
  // The key runs on across the pieces the code is read and unscrambled in.
  CodeBuilder code;
  // Bytes 65536 apart differ by 128 because of the shifted term, so a piece of that size that was
  // repeated or swapped would not compare equal.
  for (std::uint32_t i = 0; i < 600000; ++i) code.u8(static_cast<std::uint8_t>(i * 7 + (i >> 9)));
  SecWriter w = basicScenario();
  w.code(code);
  SecReader r;
  ASSERT_TRUE(openBytes(r, w.bytes()));
  EXPECT_TRUE(r.code().toVector() == code.plain());
}

TEST(SecReader, BasicScenarioOpens) {
  SecReader r;
  ASSERT_TRUE(openBytes(r, basicScenario().bytes()));
  EXPECT_EQ(getSecOptionString(&r, "CODE_CMD_SYSTEM_NAME", u""), u"tessaro09sys");
  // The stored value is 0, so the default of -1 tells an option that was read from one that is
  // missing.
  EXPECT_EQ(getSecOptionInt(&r, "CODE_CMD_COMPATIBLE_VER", -1), 0);
  ASSERT_TRUE(r.types());
  EXPECT_EQ(r.types()->size(), 2u);
  EXPECT_EQ(r.types()->typeByName("SystemVariables")->form(), tolvex::kFormRecord);
  EXPECT_TRUE(r.variableTypesValid());
  EXPECT_EQ(r.code().toVector(), ByteVector{26});
}

TEST(SecReader, HeaderAndEndChunk) {
  const ByteVector good = basicScenario().bytes();
  EXPECT_TRUE(opens(good));
  EXPECT_FALSE(opens(basicScenario().withoutEnds()));
  // The version must match exactly: 110000 opens in FixedByteVector, and one more is refused.
  EXPECT_FALSE(opens(basicScenario().version(110001)));
  EXPECT_FALSE(opens(basicScenario().magic("SEC4")));
  EXPECT_FALSE(opens(ByteVector{}));
  // Bytes after the end chunk are never read.
  ByteVector trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_TRUE(opens(trailing));
  SecReader r;
  // A file that cannot be opened gives false, not an exception.
  EXPECT_FALSE(r.open(u"/nonexistent/folder/none.sec5"));
}

TEST(SecReader, UnknownChunksAreSkippedAnywhere) {
  SecWriter w;
  // Chunk tags are compared with their case: "code" is an unknown chunk, so its body is skipped
  // and hasCode stays false.
  w.chunk("ZZZZ", {1, 2, 3}).charset(65001, 65001, 65001).chunk("code", {9}).options(Opt::map({{"X", Opt::integer(1)}}));
  SecReader r;
  ASSERT_TRUE(openBytes(r, w.bytes()));
  EXPECT_EQ(getSecOptionInt(&r, "X", 0), 1);
  EXPECT_FALSE(r.hasCode());
}

TEST(SecReader, CharsetCodePages) {
  // These pages are tried in the second and third CHAR fields while the first stays 65001. Below,
  // 1252 is refused in each of the three.
  for (std::uint32_t cp : {0u, 932u, 950u, 1200u, 12000u, 65001u}) {
    EXPECT_TRUE(opens(SecWriter().charset(65001, cp, cp))) << cp;
  }
  EXPECT_FALSE(opens(SecWriter().charset(1252, 65001, 65001)));
  EXPECT_FALSE(opens(SecWriter().charset(65001, 1252, 65001)));
  EXPECT_FALSE(opens(SecWriter().charset(65001, 65001, 1252)));
  EXPECT_TRUE(opens(SecWriter().charset(65001, 65001, 65001, 1252)));  // the fourth is ignored
  // Three fields are too few: the fourth must be present even though its value is ignored.
  EXPECT_FALSE(opens(SecWriter().chunk("CHAR", Bytes().u32(0).u32(0).u32(0).take())));
}

// Every prefix of a file holding every chunk fails to open, and none crashes.
TEST(SecReader, TruncationAtAnyByteFails) {
  SecWriter w = basicScenario();
  w.requiredFiles({u"a.iar"})
      .resources({{"bg", "image", "file-iar", {{"path", "bg.iar"}, {"arc-index", 3}}}})
      .exports({{"main", "start"}})
      .zones({{"z", "start", {}}})
      .dspi(u"d", {{u"e", 1, 2, {1, 2}, {3, 4}}});
  const ByteVector file = w.bytes();
  // The whole file has to open first; otherwise the failing prefixes would prove nothing about
  // truncation.
  ASSERT_TRUE(opens(file));
  for (std::size_t n = 0; n < file.size(); ++n) EXPECT_FALSE(opens(vell::testsupport::truncated(file, n))) << n;
}

TEST(SecReader, OversizedChunkLengthsFail) {
  // lengthOverride changes the stated length and leaves the body as it is. With 0xFFFFFFF0, a
  // 32-bit sum of position and length could wrap round to a small number and pass a bounds check.
  EXPECT_FALSE(opens(basicScenario().chunk("OPTN", Bytes().u8(0).u32(0).take()).lengthOverride(0xFFFFFFF0u)));
  EXPECT_FALSE(opens(basicScenario().chunk("CODE", {1, 2}).lengthOverride(0x7FFFFFFFu)));
  // The length of an unknown chunk is checked too, although its body is only skipped.
  EXPECT_FALSE(opens(basicScenario().chunk("XXXX", {1, 2}).lengthOverride(1000)));
  // A shorter length than the reader needs is malformed too.
  EXPECT_FALSE(opens(basicScenario().chunk("VARI", Bytes().u32(0).u32(1).take()).lengthOverride(6)));
  // Bytes a chunk reader does not consume are ignored.
  EXPECT_TRUE(opens(basicScenario().chunk("VARI", Bytes().u32(0).u32(1).u32(99).take())));
}

TEST(SecReader, RepeatedChunksReplaceEarlierOnes) {
  SecWriter w;
  w.charset(65001, 65001, 65001)
      .options(Opt::map({{"A", Opt::integer(1)}, {"B", Opt::integer(2)}}))
      .options(Opt::map({{"A", Opt::integer(3)}}))
      .requiredFiles({u"x", u"y"})
      .requiredFiles({u"z"})
      .resources({{"one", "image", "file-iar", {}}, {"two", "image", "file-iar", {}}})
      .resources({{"two", "audio", "file-wav", {}}});
  SecReader r;
  ASSERT_TRUE(openBytes(r, w.bytes()));
  EXPECT_EQ(getSecOptionInt(&r, "A", 0), 3);
  // The second OPTN replaces the whole map and is not merged into the first, so "B" is gone and
  // the default comes back.
  EXPECT_EQ(getSecOptionInt(&r, "B", 0), 0);
  EXPECT_EQ(r.requiredFiles(), std::vector<std::u16string>{u"z"});
  EXPECT_EQ(r.resourceCount(), 1u);
  // The lookup by name has to follow the new table: "one" must not be found any more, and "two"
  // moves from index 1 to 0.
  EXPECT_EQ(r.findResource("one"), -1);
  EXPECT_EQ(r.findResource("two"), 0);
}

// ---- options

TEST(SecReader, OptionTreeRoundTrip) {
  SecWriter w;
  // "Entry" names a label of code that is added after the options, so the writer can settle its
  // offset only once the code is known.
  w.charset(65001, 65001, 65001)
      .options(Opt::map({{"Title", Opt::str(u"タイトル")},
                         {"MainWindow", Opt::map({{"ClientWidth", Opt::integer(1280)}, {"ClientHeight", Opt::integer(-720)}})},
                         {"IMPORT_FUNS", Opt::tuple({Opt::guid("{E4244749-689E-46EC-8EF6-B87B096EA3D0}"), Opt::binary("")})},
                         {"Icon", Opt::resource(5)},
                         {"Entry", Opt::label("here")},
                         {"Dup", Opt::integer(1)},
                         {"Dup", Opt::str(u"second")}}))
      .code(CodeBuilder().fill(10).label("here").u8(26));
  SecReader r;
  ASSERT_TRUE(openBytes(r, w.bytes()));
  EXPECT_EQ(getSecOptionString(&r, "Title", u""), u"タイトル");
  auto win = r.getOptionMap("MainWindow");
  EXPECT_EQ(getMapOptionInt(win, "ClientWidth", 0), 1280);
  EXPECT_EQ(getMapOptionInt(win, "ClientHeight", 0), -720);
  auto imports = r.getOptionTuple("IMPORT_FUNS");
  ASSERT_TRUE(imports);
  ASSERT_EQ(imports->items.size(), 2u);
  auto key = secOptionAs<SecOptionBinary>(imports->items[0]);
  ASSERT_TRUE(key);
  // A GUID is stored with its first three fields little-endian and the last eight bytes in written
  // order: E4244749 becomes 49 47 24 E4, and 689E becomes 9E 68.
  EXPECT_EQ(key->bytes, std::string("\x49\x47\x24\xE4\x9E\x68\xEC\x46\x8E\xF6\xB8\x7B\x09\x6E\xA3\xD0", 16));
  EXPECT_EQ(secOptionAs<SecOptionBinary>(imports->items[1])->bytes, "");
  // This file has no resource table, yet it opens: the index of a resource option is kept as read
  // and not checked against a table.
  EXPECT_EQ(r.options()->findAs<SecOptionResource>("Icon")->index, 5u);
  // Ten filler bytes precede the label, so its offset in the code is 10.
  EXPECT_EQ(r.options()->findAs<SecOptionLabel>("Entry")->offset, 10u);
  EXPECT_EQ(getSecOptionInt(&r, "Dup", 0), 1);  // the first of a repeated name stays
}

TEST(SecReader, OptionGettersFallBackToDefaults) {
  SecReader r;
  ASSERT_TRUE(openBytes(r, basicScenario().bytes()));
  EXPECT_EQ(getSecOptionInt(&r, "Title", 42), 42);  // a string, not an integer
  // The option exists but is an integer, so the string getter falls back just as it does for a
  // missing name.
  EXPECT_EQ(getSecOptionString(&r, "CODE_CMD_COMPATIBLE_VER", u"d"), u"d");
  EXPECT_EQ(getSecOptionInt(&r, "Missing", -1), -1);
  EXPECT_EQ(getSecOptionInt(nullptr, "Title", 3), 3);
  EXPECT_EQ(getMapOptionInt(nullptr, "x", 4), 4);
  EXPECT_EQ(getMapOptionString(nullptr, "x", u"e"), u"e");
  // An option of another kind gives null here, and getMapOptionInt and getMapOptionString above
  // accept a null map.
  EXPECT_FALSE(r.getOptionMap("Title"));
  // Without OPTN the root is an empty map.
  SecReader empty;
  ASSERT_TRUE(openBytes(empty, SecWriter().bytes()));
  EXPECT_FALSE(empty.hasOptions());
  EXPECT_EQ(getSecOptionInt(&empty, "x", 5), 5);
}

TEST(SecReader, OptionLimits) {
  auto withRoot = [](Opt root) { return opens(SecWriter().charset(65001, 65001, 65001).options(std::move(root))); };
  // Strings and names may be 1048576 bytes long and binaries 65536; each pair tries the limit and
  // then one byte more.
  EXPECT_TRUE(withRoot(Opt::map({{"s", Opt::rawStr(std::string(1048576, 'a'))}})));
  EXPECT_FALSE(withRoot(Opt::map({{"s", Opt::rawStr(std::string(1048577, 'a'))}})));
  EXPECT_TRUE(withRoot(Opt::map({{std::string(1048576, 'n'), Opt::integer(1)}})));
  EXPECT_FALSE(withRoot(Opt::map({{std::string(1048577, 'n'), Opt::integer(1)}})));
  EXPECT_TRUE(withRoot(Opt::map({{"b", Opt::binary(std::string(65536, 'b'))}})));
  EXPECT_FALSE(withRoot(Opt::map({{"b", Opt::binary(std::string(65537, 'b'))}})));
  EXPECT_FALSE(withRoot(Opt::map({{"k", Opt::badKind(7)}})));
  // The root has to be a map. A tuple or an integer is refused there, though both are valid as
  // values inside one.
  EXPECT_FALSE(withRoot(Opt::tuple({})));
  EXPECT_FALSE(withRoot(Opt::integer(1)));
  // Counts beyond what the body holds.
  EXPECT_FALSE(opens(SecWriter().chunk("OPTN", Bytes().u8(0).u32(0x10000000).take())));
  // By hand: a map with one entry named "a" whose value is a tuple (kind 1) claiming 0xFFFFFFFF
  // items, with no bytes left for them. Reserving room by the stated count would ask for a huge
  // allocation.
  EXPECT_FALSE(opens(SecWriter().chunk("OPTN", Bytes().u8(0).u32(1).u32(1).raw("a").u8(1).u32(0xFFFFFFFF).take())));
}

// Nesting fails cleanly at the limit instead of exhausting the stack.
TEST(SecReader, OptionNestingIsBounded) {
  // depth counts the integer as well: nested(1) holds the bare integer and nested(3) a tuple in a
  // tuple around it. The enclosing map is not counted.
  auto nested = [](std::uint32_t depth) {
    Opt o = Opt::integer(1);
    for (std::uint32_t d = 1; d < depth; ++d) o = Opt::tuple({std::move(o)});
    return Opt::map({{"deep", std::move(o)}});
  };
  // The root map takes one level itself, so the deepest accepted value below it has
  // kSecMaxOptionDepth - 1 levels.
  EXPECT_TRUE(opens(SecWriter().options(nested(kSecMaxOptionDepth - 1))));
  EXPECT_FALSE(opens(SecWriter().options(nested(kSecMaxOptionDepth))));
  // A million levels, written by hand.
  Bytes deep;
  deep.u8(0).u32(1).sized("d");
  // Each level is a tuple of one item, five bytes long. The counts are all true, so it is the
  // depth that must stop the reader.
  for (int i = 0; i < 1000000; ++i) deep.u8(1).u32(1);
  deep.u8(2).u32(0);
  EXPECT_FALSE(opens(SecWriter().chunk("OPTN", deep.take())));
}

// ---- text conversion follows the name code page known when the chunk is read

TEST(SecReader, RequiredFilesAndDspi) {
  SecWriter w;
  w.charset(65001, 65001, 65001)
      .requiredFiles({u"data\\bg.iar", u"音声.war"})
      .dspi(u"spi", {{u"one", 7, 8, {1, 2, 3}, {4, 5, 6}}, {u"two", 0, 0, {}, {}}});
  SecReader r;
  ASSERT_TRUE(openBytes(r, w.bytes()));
  EXPECT_EQ(r.requiredFiles(), (std::vector<std::u16string>{u"data\\bg.iar", u"音声.war"}));
  ASSERT_TRUE(r.hasDspi());
  EXPECT_EQ(r.dspiName(), u"spi");
  ASSERT_EQ(r.dspiEntries().size(), 2u);
  const SecDspiEntry& e = r.dspiEntries()[0];
  EXPECT_EQ(e.name, u"one");
  EXPECT_EQ(e.first, 7u);
  EXPECT_EQ(e.second, 8u);
  // One stored count serves both arrays of an entry, so they have the same length.
  EXPECT_EQ(e.count, 3u);
  EXPECT_EQ(*e.firstArray, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(*e.secondArray, (std::vector<std::uint16_t>{4, 5, 6}));
  // Counts and lengths above their limits.
  EXPECT_FALSE(opens(SecWriter().chunk("DSPI", Bytes().sized("n").u32(1048577).take())));
  // The same limit of 1048576 is exceeded in three places: the number of entries above, the array
  // length of one entry here, and the length of the name below.
  EXPECT_FALSE(opens(SecWriter().chunk("DSPI", Bytes().sized("n").u32(1).sized("e").u32(0).u32(0).u32(1048577).take())));
  EXPECT_FALSE(opens(SecWriter().chunk("DSPI", Bytes().u32(1048577).take())));
  // The list claims two names but holds one.
  EXPECT_FALSE(opens(SecWriter().chunk("RTFC", Bytes().u32(2).cstr("a").take())));
}

// ---- types and variables

TEST(SecReader, TypeTableRoundTrip) {
  SecWriter w;
  // A reference names an entry by its position in the table: "Vec" is three elements of the
  // unnamed entry 1, and "Rec" takes entry 2 as its last member.
  w.types({{"u8", TypeDesc::prim(0)},
           {"", TypeDesc::prim(2)},
           {"Vec", TypeDesc::array(3, TypeDesc::ref(1))},
           {"Rec", TypeDesc::record({{"a", TypeDesc::prim(0)}, {"b", TypeDesc::prim(5)}, {"v", TypeDesc::ref(2)}})}})
      .variables(3, 2);
  SecReader r;
  ASSERT_TRUE(openBytes(r, w.bytes()));
  auto& t = *r.types();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t.typeName(t.typeAt(1).get()), "");
  const auto* vec = static_cast<const tolvex::ArrayType*>(t.typeAt(2).get());
  EXPECT_EQ(vec->elementType(), t.typeAt(1));  // a reference shares the registered type
  EXPECT_EQ(vec->byteSize(), 12u);
  // Members are packed without padding: 1 byte for "a", 8 for "b" and 12 for "v" give 21.
  EXPECT_EQ(t.typeByName("Rec")->byteSize(), 1u + 8u + 12u);
  // The first number of VARI is the type of the game variables and the second that of the system
  // variables.
  EXPECT_EQ(r.gameVariableType(), 3);
  EXPECT_EQ(r.systemVariableType(), 2);
  EXPECT_TRUE(r.variableTypesValid());
}

TEST(SecReader, BadTypeTablesFail) {
  // Entries are numbered by position, and a reference may only point to an earlier one. This rules
  // out cycles and lets the reader resolve each reference as soon as it meets it.
  auto withTypes = [](std::vector<TypeDesc::Member> entries) { return opens(SecWriter().types(std::move(entries))); };
  EXPECT_FALSE(withTypes({{"a", TypeDesc::array(1, TypeDesc::ref(0))}}));                     // itself
  EXPECT_FALSE(withTypes({{"a", TypeDesc::array(1, TypeDesc::ref(1))}, {"b", TypeDesc::prim(0)}}));  // forward
  EXPECT_FALSE(withTypes({{"a", TypeDesc::prim(0)}, {"b", TypeDesc::ref(0)}}));               // top-level reference
  EXPECT_FALSE(withTypes({{"a", TypeDesc::prim(0)}, {"a", TypeDesc::prim(1)}}));              // duplicate name
  EXPECT_FALSE(withTypes({{"t", TypeDesc::tuple({TypeDesc::prim(0)})}}));
  EXPECT_FALSE(withTypes({{"p", TypeDesc::prim(9)}}));
  EXPECT_FALSE(withTypes({{"k", TypeDesc::rawKind(4)}}));
  EXPECT_FALSE(withTypes({{"r", TypeDesc::record({{"x", TypeDesc::rawKind(254)}})}}));
  EXPECT_TRUE(withTypes({{"", TypeDesc::prim(0)}, {"", TypeDesc::prim(0)}}));  // unnamed types may repeat
  // The count claims 0x40000000 entries and none follow.
  EXPECT_FALSE(opens(SecWriter().chunk("DTDE", Bytes().u32(0x40000000).take())));
}

// Sizes would wrap in 32 bits; the reader refuses them.
TEST(SecReader, OversizedTypesFail) {
  auto withTypes = [](std::vector<TypeDesc::Member> entries) { return opens(SecWriter().types(std::move(entries))); };
  EXPECT_FALSE(withTypes({{"big", TypeDesc::array(0x20000000, TypeDesc::prim(3))}}));
  // Each array is acceptable by its own count, but 0x10000 times 0x10000 elements make at least
  // 2^32 bytes, which would wrap to a small size in 32 bits.
  EXPECT_FALSE(withTypes({{"a", TypeDesc::array(0x10000, TypeDesc::prim(3))},
                          {"b", TypeDesc::array(0x10000, TypeDesc::ref(0))}}));
  // The primitive 0 takes one byte, so each member is 0x40000000 bytes. Their sum of 0x80000000 is
  // one more than the 0x7FFFFFFF bytes accepted below, so record sums are checked as well as array
  // products.
  EXPECT_FALSE(withTypes({{"a", TypeDesc::array(0x40000000, TypeDesc::prim(0))},
                          {"r", TypeDesc::record({{"x", TypeDesc::ref(0)}, {"y", TypeDesc::ref(0)}})}}));
  EXPECT_TRUE(withTypes({{"a", TypeDesc::array(0x7FFFFFFF, TypeDesc::prim(0))}}));
}

TEST(SecReader, TypeNestingIsBounded) {
  TypeDesc t = TypeDesc::prim(2);
  // The primitive is level 1 and the loop adds kMaxTypeDepth - 1 arrays, so t lies exactly at the
  // limit and one more array exceeds it.
  for (std::uint32_t d = 1; d < tolvex::kMaxTypeDepth; ++d) t = TypeDesc::array(1, std::move(t));
  EXPECT_TRUE(opens(SecWriter().types({{"deep", t}})));
  EXPECT_FALSE(opens(SecWriter().types({{"deeper", TypeDesc::array(1, t)}})));
  // Depth grown through references to earlier entries.
  std::vector<TypeDesc::Member> chain{{"t0", TypeDesc::prim(2)}};
  // Entry i is an array of entry i - 1 and so has depth i + 1, which makes the last one level too
  // deep. Each description is shallow by itself; the depth of the referenced type has to be
  // counted in.
  for (std::uint32_t i = 1; i <= tolvex::kMaxTypeDepth; ++i) {
    chain.push_back({"t" + std::to_string(i), TypeDesc::array(1, TypeDesc::ref(i - 1))});
  }
  EXPECT_FALSE(opens(SecWriter().types(chain)));
  // A million nested descriptions, written by hand.
  Bytes deep;
  deep.u32(1).cstr("d");
  // Each round is an array (kind 1) of length 1; the primitive after the loop ends the chain.
  for (int i = 0; i < 1000000; ++i) deep.u8(1).u32(1);
  deep.u8(0).u8(2);
  EXPECT_FALSE(opens(SecWriter().chunk("DTDE", deep.take())));
}

// A missing table or a VARI index outside it is detectable, never dereferenced.
TEST(SecReader, VariableTypesCheck) {
  // All four files open: bad variable types do not fail the open, so a caller has to ask
  // variableTypesValid before using the indexes.
  SecReader none;
  ASSERT_TRUE(openBytes(none, SecWriter().bytes()));
  EXPECT_EQ(none.gameVariableType(), -1);
  EXPECT_EQ(none.systemVariableType(), -1);
  EXPECT_FALSE(none.types());
  EXPECT_FALSE(none.variableTypesValid());
  SecReader noTypes;
  ASSERT_TRUE(openBytes(noTypes, SecWriter().variables(0, 0).bytes()));
  EXPECT_FALSE(noTypes.variableTypesValid());
  SecReader outside;
  // Index 0 is the one type there is and index 1 lies just past it; a single bad index is enough
  // to make the pair invalid.
  ASSERT_TRUE(openBytes(outside, SecWriter().types({{"a", TypeDesc::prim(2)}}).variables(0, 1).bytes()));
  EXPECT_FALSE(outside.variableTypesValid());
  SecReader negative;
  // 0xFFFFFFFF reads as -1, so a check against the upper end alone would let it through.
  ASSERT_TRUE(openBytes(negative, SecWriter().types({{"a", TypeDesc::prim(2)}}).variables(0xFFFFFFFF, 0).bytes()));
  EXPECT_FALSE(negative.variableTypesValid());
}

// ---- exports and code zones

TEST(SecReader, ExportsAndZonesRoundTrip) {
  CodeBuilder code;
  // Offsets that follow from the fills: z1 = 4, m0 = 7, m1 = 12, m2 = 14, m3 and z2 = 114, n0 =
  // 116.
  code.fill(4).label("z1").fill(3).label("m0").fill(5).label("m1").fill(2).label("m2").fill(100).label("m3").label("z2")
      .fill(2).label("n0").u8(26);
  SecWriter w;
  w.code(code)
      .exports({{"__std_stop_exec", "z2"}, {"main", "z1"}})
      .zones({{"first", "z1", {{0, {"m0", "m1"}, true, std::nullopt}, {5, {"m2", "m3"}, false, std::nullopt}}},
              {"second", "z2", {{0, {"n0"}, false, std::string("z2")}}}});
  SecReader r;
  ASSERT_TRUE(openBytes(r, w.bytes()));
  ASSERT_EQ(r.exports().size(), 2u);
  EXPECT_EQ(r.exports()[0].name, "__std_stop_exec");
  EXPECT_EQ(r.exports()[0].offset, code.offsetOf("z2"));
  ASSERT_EQ(r.codeZones().size(), 2u);
  const CodeZone& z = r.codeZones()[0];
  EXPECT_EQ(z.name, "first");
  EXPECT_EQ(z.start, 4u);
  ASSERT_EQ(z.runs.size(), 2u);
  EXPECT_TRUE(z.runs[0].values16);
  // Marks are stored relative to two things: the base counts from the zone's start and each value
  // from the base. m0 gives the base 7 - 4 = 3, and m1 gives the value 12 - 7 = 5.
  EXPECT_EQ(z.runs[0].base, 3u);
  EXPECT_EQ(z.runs[0].value(1), 5u);
  EXPECT_EQ(z.runs[1].firstIndex, 5u);
  EXPECT_TRUE(z.runs[1].values32);
  // Base 10 plus value 100 is 110, the distance from the zone's start at 4 to m3 at 114.
  EXPECT_EQ(z.runs[1].base + z.runs[1].value(1), code.offsetOf("m3") - 4);
  // This run names z2 as its base instead of taking its first mark, so the base is 0 and n0 keeps
  // the distance 2 as its value.
  EXPECT_EQ(r.codeZones()[1].runs[0].base, 0u);
  EXPECT_EQ(r.codeZones()[1].runs[0].value(0), 2u);
  EXPECT_EQ(r.findCodeZoneByName("second"), 1u);
  // A name that is not found gives the number of zones, here 2, so the result must be compared
  // with the size before it is used as an index.
  EXPECT_EQ(r.findCodeZoneByName("none"), 2u);

  SecReader plain;
  ASSERT_TRUE(openBytes(plain, SecWriter().code(code).zones({{"first", "z1", {}}, {"second", "z2", {}}}, false).bytes()));
  EXPECT_EQ(plain.codeZones().size(), 2u);
  EXPECT_TRUE(plain.codeZones()[0].runs.empty());
}

// Zones, runs and marks out of ascending order would relocate saved positions to the wrong
// place; the open refuses them.
TEST(SecReader, ZonesRunsAndMarksMustAscend) {
  auto zonesBody = [](std::uint32_t start0, std::uint32_t start1) {
    return Bytes().u32(2).cstr("a").u32(start0).cstr("b").u32(start1);
  };
  EXPECT_TRUE(opens(SecWriter().chunk("CZIT", zonesBody(0, 10).take())));
  // Equal starts are allowed; only a falling start is refused.
  EXPECT_TRUE(opens(SecWriter().chunk("CZIT", zonesBody(10, 10).take())));
  EXPECT_FALSE(opens(SecWriter().chunk("CZIT", zonesBody(10, 0).take())));
  // One zone starting at 0, followed by the "CZPT" section that holds the runs.
  auto withRuns = [](Bytes runs) {
    return opens(SecWriter().chunk("CZIT", Bytes().u32(1).cstr("z").u32(0).raw("CZPT").raw(runs.data()).take()));
  };
  // Appends one run: a zero word, the base, the index of the first mark, the number of marks and
  // the marks in 32 bits. The caller writes the number of runs beforehand.
  auto run = [](Bytes& b, std::uint32_t base, std::uint32_t first, std::vector<std::uint32_t> values) {
    b.u32(0).u32(base).u32(first).u32(static_cast<std::uint32_t>(values.size()));
    for (auto v : values) b.u32(v);
  };
  {
    Bytes b;
    b.u32(2);
    // This run covers the indexes 0 to 2, so the next may begin at 3.
    run(b, 0, 0, {0, 4, 9});
    run(b, 20, 3, {0, 1});
    EXPECT_TRUE(withRuns(b));
  }
  {
    Bytes b;  // marks descending
    b.u32(1);
    run(b, 0, 0, {0, 9, 4});
    EXPECT_FALSE(withRuns(b));
  }
  {
    Bytes b;  // bases descending
    b.u32(2);
    // The indexes ascend here, so the bases alone cause the refusal.
    run(b, 20, 0, {0});
    run(b, 10, 1, {0});
    EXPECT_FALSE(withRuns(b));
  }
  {
    Bytes b;  // overlapping index ranges
    b.u32(2);
    // Index 2 belongs to the first run already, and the second begins with it again.
    run(b, 0, 0, {0, 1, 2});
    run(b, 10, 2, {0});
    EXPECT_FALSE(withRuns(b));
  }
  {
    Bytes b;  // an empty run is dropped and orders nothing
    b.u32(3);
    run(b, 0, 0, {0});
    // If this run counted, its index 7 would make the following index 1 a step back.
    run(b, 0, 7, {});
    run(b, 5, 1, {0});
    EXPECT_TRUE(withRuns(b));
  }
  {
    Bytes b;  // indexes past 2^32
    b.u32(1);
    // The second mark would have the index 2^32, which wraps to 0 in 32 bits.
    run(b, 0, 0xFFFFFFFF, {0, 1});
    EXPECT_FALSE(withRuns(b));
  }
  // Another section tag ends the chunk.
  EXPECT_TRUE(opens(SecWriter().chunk("CZIT", Bytes().u32(1).cstr("z").u32(0).raw("XXXX").u32(99).take())));
  // Two bytes are too few for a section tag, and such a remainder is an error, not an end.
  EXPECT_FALSE(opens(SecWriter().chunk("CZIT", Bytes().u32(1).cstr("z").u32(0).raw("CZ").take())));
}

TEST(SecWriterAsserts, RefusesOutOfOrderZonesAndMarks) {
  CodeBuilder code;
  // The labels lie at 0, 4 and 8. In turn the writer must refuse falling zone starts, falling
  // marks, falling run bases, overlapping index ranges, and a mark before its zone's start.
  code.label("a").fill(4).label("b").fill(4).label("c");
  EXPECT_THROW(SecWriter().code(code).zones({{"x", "b", {}}, {"y", "a", {}}}).bytes(), std::logic_error);
  EXPECT_THROW(SecWriter().code(code).zones({{"x", "a", {{0, {"c", "b"}, false, std::nullopt}}}}).bytes(), std::logic_error);
  EXPECT_THROW(SecWriter().code(code).zones({{"x", "a", {{0, {"c"}, false, std::nullopt}, {1, {"b"}, false, std::nullopt}}}}).bytes(), std::logic_error);
  EXPECT_THROW(SecWriter().code(code).zones({{"x", "a", {{0, {"a", "b"}, false, std::nullopt}, {1, {"c"}, false, std::nullopt}}}}).bytes(), std::logic_error);
  EXPECT_THROW(SecWriter().code(code).zones({{"x", "b", {{0, {"a"}, false, std::nullopt}}}}).bytes(), std::logic_error);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Texts are converted with the name code page known when their chunk is read: before CHAR that
// is the system code page (932 here).
TEST(SecReader, TextsFollowTheNameCodePageOfTheirMoment) {
  // The bytes 82 A0 are "あ" in code page 932 and not valid UTF-8, so the result shows which page
  // was used.
  const Opt sjis = Opt::map({{"T", Opt::rawStr("\x82\xa0")}});
  SecReader before;
  ASSERT_TRUE(openBytes(before, SecWriter().options(sjis).charset(65001, 65001, 65001).bytes()));
  EXPECT_EQ(getSecOptionString(&before, "T", u""), u"あ");
  SecReader after;
  // The same chunks with CHAR first: the options are now read as UTF-8.
  ASSERT_TRUE(openBytes(after, SecWriter().charset(65001, 65001, 65001).options(sjis).bytes()));
  EXPECT_NE(getSecOptionString(&after, "T", u""), u"あ");
  // The writer encodes in the same code page the reader will use.
  SecReader cp932;
  ASSERT_TRUE(openBytes(cp932, SecWriter().charset(932, 932, 932).options(Opt::map({{"T", Opt::str(u"日本語")}}))
                                   .requiredFiles({u"画像.iar"}).bytes()));
  EXPECT_EQ(getSecOptionString(&cp932, "T", u""), u"日本語");
  EXPECT_EQ(cp932.requiredFiles().front(), u"画像.iar");
  SecReader utf16;
  ASSERT_TRUE(openBytes(utf16, SecWriter().charset(1200, 1200, 1200).options(Opt::map({{"T", Opt::str(u"日本語")}})).bytes()));
  EXPECT_EQ(getSecOptionString(&utf16, "T", u""), u"日本語");
}

}  // namespace
}  // namespace kiv
