#include "engine/script/code_pointer.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/script/sec_reader.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/rebuilt_scenario.h"
#include "tests/support/script_test_util.h"
#include "tests/support/sec_writer.h"

namespace kiv {
namespace {

using vell::testsupport::ByteVector;
using vell::testsupport::Bytes;
using vell::testsupport::CodeBuilder;
using vell::testsupport::Opt;
using vell::testsupport::SecWriter;
using vell::testsupport::ZonePlan;

using scripttest::Build;
using scripttest::kEnd;
using scripttest::kIntro;
using scripttest::kIntroMark;
using scripttest::kMain;
using scripttest::kMark0;
using scripttest::kMark1;
using scripttest::noise;
using scripttest::put;

std::unique_ptr<SecReader> open(const Build& b) {
  auto r = scripttest::openRebuilt(b);
  EXPECT_TRUE(r);
  return r;
}

ByteVector save(const SecReader& r, std::uint32_t offset) {
  vell::io::ByteArrayOutputStream out;
  writeCodePointer(out, r, offset);
  return ByteVector(out.buffer(), out.buffer() + out.length());
}

std::uint32_t load(const ByteVector& bytes, const SecReader& r) {
  vell::io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
  const std::uint32_t v = readCodePointer(in, r);
  EXPECT_EQ(in.remaining(), 0u) << "a pointer is read to its end";
  return v;
}

bool loadFails(const ByteVector& bytes, const SecReader& r) {
  try {
    load(bytes, r);
  } catch (const vell::io::IOFormatException&) {
    return true;
  }
  return false;
}

class CodePointerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetCodePointerSettings(); }
  void TearDown() override { testing::resetCodePointerSettings(); }
};

TEST_F(CodePointerTest, ZoneAndMarkLookups) {
  auto r = open(Build());
  ASSERT_EQ(r->codeZones().size(), 2u);
  EXPECT_EQ(r->findCodeZoneAt(0), 2u);  // before the first zone
  EXPECT_EQ(r->findCodeZoneAt(kIntro), 0u);
  EXPECT_EQ(r->findCodeZoneAt(kMain - 1), 0u);
  EXPECT_EQ(r->findCodeZoneAt(kMain), 1u);
  EXPECT_EQ(r->findCodeZoneAt(kEnd - 1), 1u);
  EXPECT_EQ(r->findCodeZoneAt(kEnd), 2u);  // the last zone ends with the code
  EXPECT_EQ(r->findCodeZoneAt(kNoCodePosition), 2u);
  EXPECT_EQ(r->findCodeZoneAt(0x80000000u), 2u);

  const CodeZone& main = r->codeZones()[1];
  EXPECT_FALSE(main.findMarkAtOrBefore(kMark0 - kMain - 1).found);
  const CodeZone::Lookup at = main.findMarkAtOrBefore(kMark0 - kMain);
  EXPECT_TRUE(at.found);
  EXPECT_EQ(at.index, 5u);
  EXPECT_EQ(at.offset, kMark0 - kMain);
  const CodeZone::Lookup between = main.findMarkAtOrBefore(kMark1 - kMain - 1);
  EXPECT_EQ(between.index, 5u);
  EXPECT_EQ(main.findMarkAtOrBefore(kEnd - kMain + 100).index, 6u);
  EXPECT_EQ(main.markOffset(6).offset, kMark1 - kMain);
  EXPECT_FALSE(main.markOffset(4).found);
  EXPECT_FALSE(main.markOffset(7).found);
}

TEST_F(CodePointerTest, FormsChosenByWhereThePositionLies) {
  auto r = open(Build());
  struct Case {
    std::uint32_t offset;
    std::uint8_t kind;
  } cases[] = {
      {3, 0},                // before the first zone
      {kNoCodePosition, 0},  // no position
      {kIntroMark, 2},       // at a mark
      {kIntroMark + 7, 2},   // after a mark in the same zone
      {kIntro + 5, 1},       // inside a zone, before its first mark
      {kMain + 60, 1},
      {kMark1 + 3, 2},
  };
  for (const Case& c : cases) {
    const ByteVector bytes = save(*r, c.offset);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], c.kind) << c.offset;
    EXPECT_EQ(load(bytes, *r), c.offset) << "unchanged scenario gives the same offset";
  }
  // A mark pointer: kind, zone name, mark index, distance.
  EXPECT_EQ(save(*r, kMark1 + 3), Bytes().u8(2).sized("main").u32(6).u32(3).take());
}

TEST_F(CodePointerTest, WithoutZonesEveryPositionIsABareOffset) {
  auto r = open(Build().noZones());
  EXPECT_EQ(save(*r, kMain + 60), Bytes().u8(0).u32(kMain + 60).take());
  EXPECT_EQ(load(Bytes().u8(0).u32(kEnd).take(), *r), kEnd);
  EXPECT_EQ(load(Bytes().u8(0).u32(0xFFFFFFFFu).take(), *r), kNoCodePosition);
  EXPECT_TRUE(loadFails(Bytes().u8(0).u32(kEnd + 1).take(), *r));
}

TEST_F(CodePointerTest, RelocatedIntoARebuiltScenario) {
  const auto v1 = open(Build());
  struct Case {
    const char* what;
    Build v2;
    std::uint32_t saved;
    std::uint32_t expected;
  } cases[] = {
      {"mark, zone moved by 100", Build().before(100), kMark0, kMark0 + 100},
      {"mark, code inserted before the mark inside its zone", Build().inside(30), kMark1 + 9, kMark1 + 39},
      {"context, code inserted before the zone: quick test", Build().before(100), kMain + 60, kMain + 160},
      {"context, code inserted before the position in its zone", Build().inside(30), kMain + 60, kMain + 90},
      {"context, code inserted after the position in its zone", Build().inside(30), kMain + 20, kMain + 20},
      {"context, both", Build().before(7).inside(30), kMain + 60, kMain + 97},
      {"context in the first zone", Build().before(5).inside(30), kIntro + 30, kIntro + 35},
      {"bare offset stays", Build().before(100), 3, 3},
  };
  for (const Case& c : cases) {
    const ByteVector bytes = save(*v1, c.saved);
    const auto v2 = open(c.v2);
    EXPECT_EQ(load(bytes, *v2), c.expected) << c.what;
  }
}

TEST_F(CodePointerTest, ContextThatCannotBeLocatedFails) {
  const auto v1 = open(Build());
  // The 3 bytes right before the position changed: the common run found starts exactly at the
  // position, which does not say where the position went.
  EXPECT_TRUE(loadFails(save(*v1, kMain + 60), *open(Build().edited())));
  // The same position in a scenario whose zone lost its code entirely.
  SecWriter w;
  CodeBuilder c;
  put(c, noise(1, 16)).label("intro");
  put(c, noise(3, 10)).label("main");
  put(c, noise(20, 300));
  w.charset(65001, 65001, 65001).code(c).zones({ZonePlan{"intro", "intro", {}}, ZonePlan{"main", "main", {}}});
  SecReader other;
  ASSERT_TRUE(scripttest::openBytes(other, w.bytes()));
  EXPECT_TRUE(loadFails(save(*v1, kMain + 60), other));
}

TEST_F(CodePointerTest, MalformedPointersFail) {
  auto r = open(Build());
  const ByteVector cases[] = {
      Bytes().u8(3).u32(0).take(),                                         // unknown kind
      Bytes().u8(0).u32(kEnd + 1).take(),                                  // beyond the code
      Bytes().u8(2).sized("nowhere").u32(5).u32(0).take(),                 // unknown zone
      Bytes().u8(2).sized("main").u32(9).u32(0).take(),                    // unknown mark
      Bytes().u8(2).sized("main").u32(6).u32(1000).take(),                 // lands beyond the code
      Bytes().u8(1).sized("nowhere").u32(0).u32(0).u32(0).take(),          // unknown zone
      Bytes().u8(1).sized("main").u32(0).u32(65537).u32(0).take(),         // L out of range
      Bytes().u8(1).sized("main").u32(0).u32(0).u32(0xFFFFFFFFu).take(),  // R out of range
      Bytes().u8(1).sized("main").u32(5).u32(4).u32(4).raw("abc").take(),  // short window
      Bytes().u8(1).sized("main").u32(1000).u32(0).u32(0).take(),          // beyond the code
      Bytes().u8(2).u32(kMaxCodeZoneNameBytes + 1).take(),                 // name too long
      Bytes().u8(2).sized("main").u32(6).take(),                           // short
      Bytes().take(),                                                      // nothing
  };
  for (const ByteVector& c : cases) EXPECT_TRUE(loadFails(c, *r)) << ::testing::PrintToString(c);
}

TEST_F(CodePointerTest, SettingsAreClampedSoEverySaveCanBeRead) {
  // A zone of 70,000 bytes without marks and a scenario asking for a window beyond the format.
  CodeBuilder c;
  c.label("big");
  put(c, noise(30, 70000));
  SecWriter w;
  w.charset(65001, 65001, 65001)
      .options(Opt::map({{"CodePointer", Opt::map({{"ContextLenBack", Opt::integer(100000)},
                                                   {"ContextLenFore", Opt::integer(-5)}})}}))
      .code(c)
      .zones({ZonePlan{"big", "big", {}}});
  SecReader r;
  ASSERT_TRUE(scripttest::openBytes(r, w.bytes()));
  EXPECT_EQ(codePointerSettings(r).contextLenBack, 65536);
  EXPECT_EQ(codePointerSettings(r).contextLenFore, 0);
  const ByteVector bytes = save(r, 69000);
  // kind, "big", relative offset, L, R, then the window
  const ByteVector head = Bytes().u8(1).sized("big").u32(69000).u32(65536).u32(0).take();
  ASSERT_EQ(bytes.size(), head.size() + 65536);
  EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + head.size()), head);
  EXPECT_EQ(load(bytes, r), 69000u);
}

TEST_F(CodePointerTest, SettingsAreReadOncePerProcess) {
  auto first = open(Build().pointerOptions(Opt::map({{"ContextLenBack", Opt::integer(8)}})));
  EXPECT_EQ(codePointerSettings(*first).contextLenBack, 8);
  auto second = open(Build().pointerOptions(Opt::map({{"ContextLenBack", Opt::integer(99)}})));
  EXPECT_EQ(codePointerSettings(*second).contextLenBack, 8);
  // A window of 8 bytes back: kind, "main", relative 60, L 8, R 212.
  const ByteVector bytes = save(*first, kMain + 60);
  const ByteVector head = Bytes().u8(1).sized("main").u32(60).u32(8).u32(212).take();
  ASSERT_EQ(bytes.size(), head.size() + 8 + 212);
  EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + head.size()), head);
}

TEST_F(CodePointerTest, QuickTestOffReturnsTheProvisionalPosition) {
  const Opt off = Opt::map({{"CompletelyMatchingLenBack", Opt::integer(0)}, {"CompletelyMatchingLenFore", Opt::integer(0)}});
  auto v1 = open(Build().pointerOptions(off));
  auto v2 = open(Build().inside(30).pointerOptions(off));
  EXPECT_EQ(load(save(*v1, kMain + 60), *v2), kMain + 60);
}

// ---- the comparison

std::vector<CommonRun> compare(const std::string& a, const std::string& b, std::uint32_t minRun = 4) {
  return compareByteSequences(reinterpret_cast<const std::uint8_t*>(a.data()), static_cast<std::uint32_t>(a.size()),
                              reinterpret_cast<const std::uint8_t*>(b.data()), static_cast<std::uint32_t>(b.size()),
                              minRun);
}

TEST(CompareByteSequences, CommonRunsInOrder) {
  struct Case {
    std::string a, b;
    std::vector<CommonRun> runs;
  } cases[] = {
      {"abcdefgh", "abcdefgh", {{0, 8, 0}}},
      {"abcdefgh", "XXabcdefghYY", {{0, 8, 2}}},
      {"abcdWXYZefgh", "abcdefgh", {{0, 4, 0}, {8, 12, 4}}},          // A longer than B: ranges stay in A, B order
      {"abcdefgh", "abcdQRSTUVefgh", {{0, 4, 0}, {4, 8, 10}}},
      {"abcdefgh", "abXdefgh", {{3, 8, 3}}},                         // "ab" is shorter than 4
      {"abcdefgh", "zzzzzzzz", {}},
      {"", "abcd", {}},
      {"abcd", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(compare(c.a, c.b), c.runs) << c.a << " / " << c.b;
  EXPECT_EQ(compare("abXdefgh", "abcdefgh", 2), (std::vector<CommonRun>{{0, 2, 0}, {3, 8, 3}}));
}

TEST(CompareByteSequences, TheWorkIsBounded) {
  // Sequences that share nothing need about m * n steps; past the bound the comparison gives
  // up with no runs, so a crafted save cannot stall a load.
  const ByteVector a = scripttest::noise(50, 3000), b = scripttest::noise(51, 9000);
  ByteVector joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_TRUE(compareByteSequences(a.data(), 3000, b.data(), 9000, 4, 100000).empty());
  // The same bound still finds a window inside a large zone when little differs.
  const auto runs = compareByteSequences(a.data(), 3000, joined.data(), 12000, 4, 100000);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (CommonRun{0, 3000, 0}));
}

}  // namespace
}  // namespace kiv
