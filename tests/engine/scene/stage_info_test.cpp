#include "engine/scene/stage_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "engine/scene/actor.h"
#include "engine/context/context_manager.h"
#include "engine/scene/stage.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/stage_block_writer.h"

namespace kiv5stage {
namespace {

using Bytes = std::vector<std::uint8_t>;
using vell::testsupport::StageBlockWriter;

Bytes written(kiv::ContextHolder& holder) {
  vell::io::ByteArrayOutputStream out;
  holder.write(out);
  return Bytes(out.buffer(), out.buffer() + out.length());
}

bool readInto(kiv::ContextHolder& holder, const Bytes& bytes) {
  vell::io::MemoryInputStream in{std::span<const std::uint8_t>(bytes)};
  return holder.read(in);
}

// What the scenario set up in one of each kind, and the same as the format describes it.
void fillInfo(StaticStageInfo& info) {
  info.setLayerIdForName(u"Bob", 41);
  info.setLayerIdForName(u"Alice", 40);
  info.addNameRule("chara_a.*", u"Alice");
  const double keys[] = {2.0, 1.0};
  const std::int32_t x0[] = {5, 0}, y0[] = {6, 0}, x1[] = {35, 40}, y1[] = {96, 100};
  info.addImageInfo("chara_.*", StagePoint{20, -3}, 2, keys, x0, y0, x1, y1);
  info.addImageInfo("prop", std::nullopt, 0, keys, x0, y0, x1, y1);
  info.setDefaultActorName(u"Narrator");
  info.setCentreX(-7);
  info.setCentreY(9);
}

StageBlockWriter::StaticInfo describedInfo() {
  StageBlockWriter::StaticInfo s;
  s.ids = {{u"Alice", 40}, {u"Bob", 41}};
  s.rules = {{"chara_a.*", u"Alice"}};
  s.infos = {{"chara_.*", std::pair{20, -3}, {{1.0, 0, 0, 40, 100}, {2.0, 5, 6, 35, 96}}}, {"prop", std::nullopt, {}}};
  s.defaultActorName = u"Narrator";
  s.centreX = -7;
  s.centreY = 9;
  return s;
}

TEST(StaticStageInfo, WritesTheDescribedBlockAndReadsItBack) {
  StaticStageInfo info(160, 120);
  fillInfo(info);
  const Bytes expected = StageBlockWriter().staticInfo(describedInfo()).bytes;
  EXPECT_EQ(written(info), expected);

  StaticStageInfo back(1, 2);
  ASSERT_TRUE(readInto(back, expected));
  EXPECT_EQ(written(back), expected);
  EXPECT_EQ(back.actorNameFor("chara_alice"), u"Alice");
  ASSERT_NE(back.imageInfoFor("chara_bob"), nullptr);
  EXPECT_EQ(back.imageInfoFor("chara_bob")->entries.front(), (ActorImageEntry{1.0, 0, 0, 40, 100}));
  EXPECT_EQ(back.centre(), (StagePoint{-7, 9}));
  // The initial centre is the holder's own, never read.
  EXPECT_EQ(back.initialCentre(), (StagePoint{1, 2}));
}

TEST(StaticStageInfo, ResetKeepsOnlyTheCentreOfConstruction) {
  StaticStageInfo info(160, 120);
  fillInfo(info);
  EXPECT_TRUE(info.clear());
  EXPECT_TRUE(info.layerIdsByName().empty());
  EXPECT_TRUE(info.nameRules().empty());
  EXPECT_TRUE(info.imageInfos().empty());
  EXPECT_EQ(info.defaultActorName(), u"名無し");
  EXPECT_EQ(info.centre(), (StagePoint{160, 120}));
}

// Full matches only, the first rule or record that matches wins.
TEST(StaticStageInfo, PatternsMatchWholeNamesInInsertionOrder) {
  StaticStageInfo info(0, 0);
  info.addNameRule("chara_.*", u"Anyone");
  info.addNameRule("chara_alice", u"Alice");
  info.addNameRule("alice", u"Searched");
  EXPECT_EQ(info.actorNameFor("chara_alice"), u"Anyone");
  EXPECT_EQ(info.actorNameFor("the_alice_pic"), u"");
  EXPECT_EQ(info.actorNameFor("alice"), u"Searched");
  EXPECT_EQ(info.actorNameFor("alice2"), u"");
}

TEST(StaticStageInfo, AnEntryOfAnEqualKeyReplacesItAndTheListStaysSorted) {
  StaticStageInfo info(0, 0);
  const double keys[] = {2.0, 0.5, std::nan(""), 1.0, 2.0};
  const std::int32_t x0[] = {1, 2, 5, 3, 4}, y0[] = {0, 0, 0, 0, 0}, x1[] = {9, 9, 9, 9, 9}, y1[] = {9, 9, 9, 9, 9};
  info.addImageInfo("p", std::nullopt, 5, keys, x0, y0, x1, y1);
  const auto& entries = info.imageInfos().front().entries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, 0.5);
  EXPECT_EQ(entries[1].key, 1.0);
  EXPECT_EQ(entries[2], (ActorImageEntry{2.0, 4, 0, 9, 9}));
}

// A pattern that does not compile is refused when it is added, so it can never reach the
// system context and fail every later start.
TEST(StaticStageInfo, APatternThatDoesNotCompileIsNeverStored) {
  StaticStageInfo info(0, 0);
  EXPECT_THROW(info.addNameRule("chara_(", u"Alice"), StageNamePatternError);
  const double key = 1;
  const std::int32_t v = 0;
  EXPECT_THROW(info.addImageInfo("[z-a]", StagePoint{1, 1}, 1, &key, &v, &v, &v, &v), StageNamePatternError);
  // Nesting the compiler would follow until the stack is gone is refused the same way.
  EXPECT_THROW(info.addNameRule(std::string(20000, '(') + "a" + std::string(20000, ')'), u"Deep"),
               StageNamePatternError);
  info.addNameRule(std::string(256, '(') + "a" + std::string(256, ')') + "[(]", u"Fine");
  EXPECT_EQ(info.actorNameFor("a("), u"Fine");
  // What the compiler mishandles is refused before it: counts past the limit or of at most zero,
  // an empty quote, a comment unterminated or holding a quantifier character, a class that does
  // not close, an empty class name, a back-reference to a group that is not there.
  EXPECT_TRUE(StageNamePattern("b{0,10000}c{2,}d{0010}").matches("bbcc" + std::string(10, 'd')));
  EXPECT_TRUE(StageNamePattern("(x)(?:y)(?P<z>z)\\2\\Q{1}\\E[{1}](?#(\\3)").matches("xyzz{1}}"));
  EXPECT_TRUE(StageNamePattern("[]a][[:alpha:]]x(?#b\\)c)d").matches("]bxd"));
  for (const char* refused : {"b{10001}", "b{1,99999999999}", "b{0}", "b{0,0}", "a\\Q\\Eb", "x\\Q", "\\2",
                              "(a)(?:b)\\2", "(a)[(]\\2", "a(?#b", "(?#b*)",
                              "(?#b\\)?)", "[[:^", "[a", "a{99999999999b", "[[:^:]]"})
    EXPECT_THROW(StageNamePattern{refused}, StageNamePatternError) << refused;
  info.reset();
  EXPECT_TRUE(info.nameRules().empty());
  EXPECT_TRUE(info.imageInfos().empty());
  StageBlockWriter::StaticInfo empty;
  empty.centreX = 0;
  EXPECT_EQ(written(info), StageBlockWriter().staticInfo(empty).bytes);
}

// Every malformed block fails the read and leaves the holder reset: nothing of it is taken.
TEST(StaticStageInfo, AMalformedBlockFailsAndLeavesTheResetState) {
  const auto withRule = [](std::string pattern) {
    StageBlockWriter::StaticInfo s = describedInfo();
    s.rules = {{std::move(pattern), u"Alice"}};
    return StageBlockWriter().staticInfo(s).bytes;
  };
  const auto withInfoPattern = [](std::string pattern) {
    StageBlockWriter::StaticInfo s = describedInfo();
    s.infos[1].pattern = std::move(pattern);
    return StageBlockWriter().staticInfo(s).bytes;
  };
  Bytes good = StageBlockWriter().staticInfo(describedInfo()).bytes;
  Bytes wrongTag = good;
  wrongTag[0] = 'X';
  Bytes short1 = good;
  short1.pop_back();
  Bytes wrongRecordTag = good;
  // The first "AcII" record follows the ids and the rule.
  for (std::size_t i = 0; i + 4 <= wrongRecordTag.size(); ++i)
    if (std::memcmp(&wrongRecordTag[i], "AcII", 4) == 0) {
      wrongRecordTag[i] = 'a';
      break;
    }
  Bytes longName = StageBlockWriter().tag("StSI").u32(1).u32(0x100001).bytes;
  longName.resize(longName.size() + 0x100001 * 2 + 4, 0);
  Bytes hugeCount = StageBlockWriter().tag("StSI").u32(0).u32(0).u32(0xFFFFFFFF).bytes;
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"wrong tag", wrongTag},
      {"short", short1},
      {"wrong record tag", wrongRecordTag},
      {"name over its limit", longName},
      {"more records than data", hugeCount},
      {"stored rule pattern that does not compile", withRule("(")},
      {"stored image pattern that does not compile", withInfoPattern("a{2,1}")},
      {"stored pattern nested too deeply", withRule(std::string(5000, '(') + std::string(5000, ')'))},
      // The compiler fails an internal check on these rather than reporting them.
      {"stored repetition of at most zero", withRule("a{0}")},
      {"stored repetition of zero to zero", withInfoPattern("(b|c)ob_]{00,0}")},
      {"stored repetition count too long to read", withRule("a{2222222222}")},
      {"stored repetition bound over the limit", withInfoPattern("a{1,10001}")},
      {"stored open repetition from over the limit", withRule("a{10001,}")},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    StaticStageInfo info(160, 120);
    fillInfo(info);
    EXPECT_THROW(readInto(info, bytes), vell::io::IOFormatException);
    EXPECT_TRUE(info.nameRules().empty());
    EXPECT_TRUE(info.imageInfos().empty());
    EXPECT_TRUE(info.layerIdsByName().empty());
    EXPECT_EQ(info.defaultActorName(), u"名無し");
    EXPECT_EQ(info.centre(), (StagePoint{160, 120}));
  }
}

// ---- The actors' block

TEST(StageActors, TheBlockKeepsFieldsTriStatesAndTheFirstOfTwoNames) {
  using Record = StageBlockWriter::ActorRecord;
  Record a{u"Alice", 30, std::pair{5, -6}, -1, 0, 3, -4, 0, 2};
  Record b{u"Bob", std::nullopt, std::nullopt, 1, -1, 0, 0, -1, -1};
  Record again{u"Alice", 99, std::nullopt, 1, 1, 0, 0, 0, 0};
  Stage stage(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(readInto(stage, StageBlockWriter().actors({a, b, again}).bytes));
  ASSERT_EQ(stage.actors().actors().size(), 2u);
  const ActorPtr alice = stage.findActor(u"Alice");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->layerId, 30);
  EXPECT_EQ(alice->position, (StagePoint{5, -6}));
  EXPECT_EQ(alice->keepInArea, -1);
  EXPECT_EQ(alice->avoidOthers, 0);
  EXPECT_EQ(stage.findActor(u"Bob")->keepInArea, 1);
  // Written back in name order, each tri-state one signed byte.
  EXPECT_EQ(written(stage), StageBlockWriter().actors({a, b}).bytes);
}

StageBlockWriter::ActorRecord named(const char16_t* name) {
  StageBlockWriter::ActorRecord r;
  r.name = name;
  return r;
}

TEST(StageActors, AShortBlockFailsAndKeepsTheActorsReadBeforeIt) {
  Bytes bytes = StageBlockWriter().actors({named(u"Alice"), named(u"Bob")}).bytes;
  bytes.resize(bytes.size() - 3);
  Stage stage(nullptr, nullptr, nullptr, nullptr);
  stage.getOrCreateActor(u"Old");
  EXPECT_THROW(readInto(stage, bytes), vell::io::IOFormatException);
  EXPECT_TRUE(stage.findActor(u"Alice"));
  EXPECT_FALSE(stage.findActor(u"Bob"));
  EXPECT_FALSE(stage.findActor(u"Old"));
}

TEST(StageActors, CreateReplacesGetOrCreateKeeps) {
  ActorMap map;
  map.getOrCreate(u"A")->offsetX = 5;
  EXPECT_EQ(map.getOrCreate(u"A")->offsetX, 5);
  EXPECT_EQ(map.create(u"A")->offsetX, 0);
  map.getOrCreate(u"B")->layerId = 7;
  map.getOrCreate(u"C")->layerId = 7;
  EXPECT_EQ(map.findByLayerId(7)->name, u"B");
  EXPECT_FALSE(map.findByLayerId(8));
}

// ---- The interpolation of image rectangles between scales

TEST(StageGeometry, ImageRectanglesInterpolateBetweenKeysAndHoldBeyondThem) {
  ActorImageInfo info{StageNamePattern("p")};
  info.addEntry({1.0, 0, 10, 40, 100});
  info.addEntry({2.0, 20, 0, 30, 80});
  struct Case {
    double sx, sy;
    vell::Rect expected;
  };
  const Case cases[] = {
      {1.5, 1.5, vell::Rect(10, 5, 25, 85)},  // halfway: x 10..35, y 5..90
      {0.5, 3.0, vell::Rect(0, 0, 40, 80)},   // below the first and above the last key
      {-2.0, 1.0, vell::Rect(20, 10, 10, 90)},  // a mirrored scale counts by its size
      {1.25, 1.0, vell::Rect(5, 10, 32, 90)},  // 5.0 .. 37.5, truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sx);
    EXPECT_EQ(Stage::interpolateImageRect(info, c.sx, c.sy), c.expected);
  }
  EXPECT_EQ(Stage::interpolateImageRect(ActorImageInfo{StageNamePattern("q")}, 1, 1), vell::Rect());
  // A key that is not a number (only a corrupt block holds one) gives coordinates, never
  // an undefined conversion.
  ActorImageInfo corrupt{StageNamePattern("r")};
  corrupt.entries = {{std::nan(""), 0, 0, 8, 8}, {1.0, 2, 2, 6, 6}, {2.0, 0, 0, 4, 4}};
  const vell::Rect r = Stage::interpolateImageRect(corrupt, 1.5, 1.5);
  EXPECT_GE(r.width, 0);
  EXPECT_GE(r.height, 0);
}

}  // namespace
}  // namespace kiv5stage

namespace kiv5stage {
namespace {

// A holder that writes the bytes it is given: a "persists.cfg" written by an older or broken
// build.
struct RawHolder final : kiv::ContextHolder {
  explicit RawHolder(Bytes b) : bytes(std::move(b)) {}
  bool clear() override { return true; }
  void write(vell::io::OutputStream& out) override { out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
  bool read(vell::io::InputStream&) override { return true; }
  Bytes bytes;
};

// A system context whose stored pattern no longer compiles fails to load instead of throwing
// out of the start-up; the stage's info is left reset.
TEST(StaticStageInfo, ASystemContextWithAStoredBadPatternFailsToLoadWithoutThrowing) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vell-stage-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::u16string source = (folder / "").u16string();
  StageBlockWriter::StaticInfo stored = describedInfo();
  stored.rules = {{"chara_(", u"Alice"}};
  {
    RawHolder raw(StageBlockWriter().staticInfo(stored).bytes);
    kiv::ContextManager writer;
    writer.setSystemFileName(u"persists.cfg");
    writer.addSystemContextSource(source, u"KIV5 SYSTEM CONTEXT FILE:");
    writer.addSystemHolder(&raw);
    ASSERT_TRUE(writer.saveSystemContext());
  }
  StaticStageInfo info(160, 120);
  info.setDefaultActorName(u"Moved");
  kiv::ContextManager manager;
  manager.setSystemFileName(u"persists.cfg");
  manager.addSystemContextSource(source, u"KIV5 SYSTEM CONTEXT FILE:");
  manager.addSystemHolder(&info);
  EXPECT_FALSE(manager.loadSystemContext());
  // The file is kept aside, not lost to the next save.
  EXPECT_TRUE(std::filesystem::exists(folder / "persists.cfg.unreadable"));
  EXPECT_TRUE(info.nameRules().empty());
  EXPECT_EQ(info.defaultActorName(), u"名無し");

  // The same file with a pattern that compiles loads.
  stored.rules = {{"chara_a.*", u"Alice"}};
  {
    RawHolder raw(StageBlockWriter().staticInfo(stored).bytes);
    kiv::ContextManager writer;
    writer.setSystemFileName(u"persists.cfg");
    writer.addSystemContextSource(source, u"KIV5 SYSTEM CONTEXT FILE:");
    writer.addSystemHolder(&raw);
    ASSERT_TRUE(writer.saveSystemContext());
  }
  EXPECT_TRUE(manager.loadSystemContext());
  EXPECT_EQ(info.actorNameFor("chara_alice"), u"Alice");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kiv5stage
