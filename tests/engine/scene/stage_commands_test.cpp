#include "engine/scene/stage_commands.h"

#include <gtest/gtest.h>

#include "engine/layers/layer_attributes.h"
#include "engine/text/text_area_layer.h"
#include "framework/io/stream_memory.h"
#include "tests/engine/scene/stage_scene.h"

namespace stagetest {
namespace {

using kiv::textarealayer::TextAreaLayer;
using vell::testsupport::attrTag;
using vell::Point;
using vell::Rect;
namespace attr = kiv::attr;

// Game variables: v0-v7 int32, an array of four strings, a flag, a string.
constexpr std::uint32_t kNames = 8, kFlag = 9, kStr = 10;

Command imageLayer(std::int32_t id, std::int32_t resource, std::int32_t x, std::int32_t y) {
  return Command(0x180)
      .option(0, value::integer(id))
      .option(attrTag(attr::kImage), value::real(resource))
      .option(attrTag(attr::kX), value::real(x))
      .option(attrTag(attr::kY), value::real(y));
}

Command textArea(std::int32_t id, std::int32_t background) {
  return Command(0x1F0).option(0, value::integer(id)).option(10, value::integer(background));
}

Command setName(std::uint32_t i, std::u16string_view name) {
  return vell::testsupport::cmd::statement(
      Expr().var(0, {kNames}).element(i).str(vell::testsupport::interp::kI8, name, 65001).store(kind::object).halt());
}

Command setInt(std::uint32_t member, std::int32_t v) {
  return vell::testsupport::cmd::statement(Expr().assign(0, {member}, Expr().i32(v), kind::i32).halt());
}

Command place(std::int32_t window, std::int32_t speakers) {
  return Command(0x289)
      .option(0, value::integer(window))
      .option(1, value::variable(0, {kNames}))
      .option(3, value::integer(speakers));
}

// Two actors as the scenario describes them: Alice (resource 0) in layer 30 at (20, 100), Bob
// (resource 1) in layer 31 at (200, 100), both 40 x 100 with their reference point at the top
// centre; the names Alice and Bob in the array; message windows 10 (100 x 30) and 11 (80 x 20).
StreamBuilder twoActors() {
  StreamBuilder s;
  s.command(Command(0x286).option(0, text(u"chara_alice_.*")).option(1, text(u"Alice")))
      .command(Command(0x286).option(0, text(u"chara_bob_.*")).option(1, text(u"Bob")))
      .command(Command(0x288)
                   .option(0, text(u"chara_.*"))
                   .option(1, value::integer(20))
                   .option(2, value::integer(0))
                   .option(3, value::real(1.0))
                   .option(4, value::integer(0))
                   .option(5, value::integer(0))
                   .option(6, value::integer(40))
                   .option(7, value::integer(100))
                   .option(3, value::real(2.0))
                   .option(4, value::integer(5))
                   .option(5, value::integer(0))
                   .option(6, value::integer(35))
                   .option(7, value::integer(100)))
      .command(imageLayer(30, 0, 20, 100))
      .command(imageLayer(31, 1, 200, 100))
      .command(Command(0x283).option(0, text(u"Alice")).option(1, value::integer(30)))
      .command(Command(0x283).option(0, text(u"Bob")).option(1, value::integer(31)))
      .command(textArea(10, 2))
      .command(textArea(11, 3))
      .command(setName(0, u"Alice"))
      .command(setName(1, u"Bob"));
  return s;
}

class StageCommands : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE));
    // Errors and warnings; the text area's notes on its layout are not the stage's.
    reports = std::make_unique<kiv::testing::LogCapture>(3);
  }
  void TearDown() override {
    scene.reset();
    HeadlessTest::TearDown();
  }
  static InterpScenarioPlan plan() {
    InterpScenarioPlan p;
    for (int i = 0; i < 8; ++i) p.gameMembers.emplace_back("v" + std::to_string(i), TypeDesc::prim(kind::i32));
    p.gameMembers.emplace_back("names", TypeDesc::array(4, TypeDesc::prim(kind::object)));
    p.gameMembers.emplace_back("flag", TypeDesc::prim(kind::i8));
    p.gameMembers.emplace_back("str", TypeDesc::prim(kind::object));
    return p;
  }
  void play(StreamBuilder& s) {
    s.command(0x01);
    scene = std::make_unique<StageScene>(
        folder.path, s, plan(),
        std::vector<NamedPicture>{{"chara_alice_01", filled<vell::image::ImageBRGB>(40, 100, 0xFF0000)},
                                  {"chara_bob_01", filled<vell::image::ImageBRGB>(40, 100, 0x0000FF)},
                                  {"msgwin", filled<vell::image::ImageBRGB>(100, 30, 0x202020)},
                                  {"msgwin_small", filled<vell::image::ImageBRGB>(80, 20, 0x404040)}});
    ASSERT_TRUE(scene->play());
  }
  std::shared_ptr<TextAreaLayer> window(std::int32_t id) const {
    return std::dynamic_pointer_cast<TextAreaLayer>(scene->layers.getLayer(id));
  }

  TempFolder folder;
  std::unique_ptr<kiv::testing::LogCapture> reports;
  std::unique_ptr<StageScene> scene;
};

// Alice speaks: her window goes beside her, off her body (weight 4000), nearest to her point;
// then Bob speaks and his window leaves both Bob and the first window.
TEST_F(StageCommands, WindowsGoNearTheirSpeakersAwayFromActorsAndWindows) {
  StreamBuilder s = twoActors();
  s.command(place(10, 1))
      .command(Command(0x289)
                   .option(0, value::integer(11))
                   .option(1, value::variable(0, {kNames}))
                   .option(2, value::integer(1))
                   .option(3, value::integer(1))
                   .option(6, value::integer(10))
                   .option(7, value::integer(1)));
  play(s);
  ASSERT_TRUE(window(10) && window(11));
  EXPECT_EQ(window(10)->getRect(), Rect(0, 0, 100, 30));
  EXPECT_EQ(window(11)->getRect(), Rect(0, 0, 80, 20));
  // Alice's point is (40, 100), inside her body: 20 to the right the window is clear of it.
  EXPECT_EQ(scene->positionOf(10), (Point{60, 100}));
  // Bob's point (220, 100): above him (20 away) comes before beside him (also 20) row by row.
  EXPECT_EQ(scene->positionOf(11), (Point{220, 80}));
  EXPECT_TRUE(reports->lines().empty());
}

// The windows listed as obstacles count only when they are message windows; without the list
// the second window would sit on the first.
TEST_F(StageCommands, ObstacleLayersAreMessageWindowsInTheirRanges) {
  StreamBuilder s = twoActors();
  s.command(Command(0x289).option(0, value::integer(10)).option(8, value::integer(100)).option(9, value::integer(10)))
      .command(Command(0x289)
                   .option(0, value::integer(11))
                   .option(8, value::integer(100))
                   .option(9, value::integer(10))
                   .option(6, value::integer(30))  // image layers: ignored
                   .option(7, value::integer(2))
                   .option(6, value::integer(9))
                   .option(7, value::integer(0))   // an empty range
                   .option(6, value::integer(5))
                   .option(7, value::integer(6)))  // 5-10: the first window
      .command(Command(0x289).option(0, value::integer(30)).option(8, value::integer(7)).option(9, value::integer(7)));
  play(s);
  EXPECT_EQ(scene->positionOf(10), (Point{100, 10}));
  // Below the first window, its top at the first window's bottom edge.
  EXPECT_EQ(scene->positionOf(11), (Point{100, 40}));
  // An image layer is no message window: nothing moved.
  EXPECT_NE(scene->positionOf(30), (Point{7, 7}));
}

// Points and rectangles follow the actors' layers as they move and scale.
TEST_F(StageCommands, ActorsFollowTheirLayersTransforms) {
  StreamBuilder s = twoActors();
  const auto rect = [](const char16_t* name, std::uint32_t first) {
    return Command(0x28C)
        .option(0, text(name))
        .option(1, value::variable(0, {first}))
        .option(2, value::variable(0, {first + 1}))
        .option(3, value::variable(0, {first + 2}))
        .option(4, value::variable(0, {first + 3}));
  };
  s.command(rect(u"Alice", 0))
      .command(Command(0x181)
                   .option(0, value::integer(30))
                   .option(attrTag(attr::kX), value::real(100))
                   .option(attrTag(attr::kSX), value::real(2))
                   .option(attrTag(attr::kSY), value::real(2)))
      .command(rect(u"Alice", 4));
  play(s);
  EXPECT_EQ((Rect(scene->run->intVar(0), scene->run->intVar(1), scene->run->intVar(2), scene->run->intVar(3))),
            Rect(20, 100, 40, 100));
  // At scale 2 the entry of key 2 (x 5-35) applies, doubled.
  const Rect scaled(scene->run->intVar(4), scene->run->intVar(5), scene->run->intVar(6), scene->run->intVar(7));
  EXPECT_EQ(scaled.width, 60);
  EXPECT_EQ(scaled.height, 200);
  kiv5stage::Stage& stage = *scene->stage;
  const Point anchor = stage.referencePointForName(u"Alice");
  // The anchor (image x 20) lies 15 image pixels right of the body's left edge (x 5).
  EXPECT_EQ(anchor.x - scaled.x, 30);
  EXPECT_EQ(anchor.y, scaled.y);
  auto layer = std::dynamic_pointer_cast<kiv::ImageLayer>(scene->layers.getLayer(30));
  layer->setValue(attr::kVisible, 0);
  layer->applyValues();
  // A hidden actor is no obstacle, but still has its point.
  EXPECT_EQ(stage.rectangleForName(u"Alice"), Rect());
  EXPECT_EQ(stage.referencePointForName(u"Alice"), anchor);
  EXPECT_EQ(stage.referencePointForName(u"Bob"), (Point{220, 100}));
}

// A pattern that does not compile is reported and stores nothing; the scenario goes on.
TEST_F(StageCommands, AnInvalidPatternEndsItsCommandOnly) {
  StreamBuilder s;
  s.command(Command(0x286).option(0, text(u"chara_(")).option(1, text(u"Alice")))
      .command(setInt(0, 1))
      .command(Command(0x288).option(0, text(u"[z-a]")).option(3, value::real(1)))
      .command(setInt(1, 2))
      .command(Command(0x286).option(0, text(u"ok")).option(1, text(u"Alice")));
  play(s);
  EXPECT_EQ(scene->run->intVar(0), 1);
  EXPECT_EQ(scene->run->intVar(1), 2);
  const auto& info = scene->stage->staticInfo();
  ASSERT_EQ(info.nameRules().size(), 1u);
  EXPECT_EQ(info.nameRules().front().pattern.text(), "ok");
  EXPECT_TRUE(info.imageInfos().empty());
  EXPECT_TRUE(reports->contains(u"regular expression"));
  EXPECT_TRUE(scene->run->stopReasons == std::vector<std::int32_t>{1});
}

// Actor names read out of a variable that holds no array, or beyond its end, are script errors:
// reported, the window stays, the scenario goes on.
TEST_F(StageCommands, ScriptErrorsInTheNameListEndThePlacementOnly) {
  StreamBuilder s = twoActors();
  s.command(Command(0x289).option(0, value::integer(10)).option(1, value::variable(0, {0})).option(3, value::integer(1)))
      .command(Command(0x289)
                   .option(0, value::integer(10))
                   .option(1, value::variable(0, {kNames}))
                   .option(2, value::integer(3))
                   .option(3, value::integer(2)))
      .command(setInt(7, 7));
  play(s);
  EXPECT_EQ(scene->positionOf(10), (Point{0, 0}));
  EXPECT_EQ(scene->run->intVar(7), 7);
  EXPECT_TRUE(reports->contains(u"Not composition type."));
  EXPECT_TRUE(reports->contains(u"Array index out of range."));
}

TEST_F(StageCommands, ActorCommandsSetQueryAndRemove) {
  StreamBuilder s = twoActors();
  s.command(Command(0x282)
                .option(0, text(u"Alice"))
                .option(1, value::integer(5))
                .option(2, value::integer(6))
                .option(3, value::boolean(false))
                .option(5, value::integer(7)))
      .command(Command(0x282).option(0, text(u"Bob")).option(1, value::integer(5)).option(4, value::boolean(true)))
      // By image: resource 1 is Bob's by the rules, even with the name search off.
      .command(Command(0x285)
                   .option(0, text(u"Alice"))
                   .option(1, value::boolean(false))
                   .option(2, value::integer(1))
                   .option(4, value::variable(0, {kFlag}))
                   .option(6, value::variable(0, {0})))
      .command(Command(0x287).option(0, value::integer(0)).option(1, value::variable(0, {kStr})))
      .command(Command(0x285).option(0, text(u"Nobody")).option(6, value::variable(0, {1})))
      .command(Command(0x281).option(0, text(u"Carol")))
      .command(Command(0x284)
                   .option(0, text(u"Carol"))
                   .option(0, text(u"Nobody"))
                   .option(0, text(u"Alice")));
  play(s);
  EXPECT_EQ(scene->run->byteVar(kFlag), 1);
  EXPECT_EQ(scene->run->intVar(0), 31);
  EXPECT_EQ(scene->run->intVar(1), -1);
  EXPECT_EQ(scene->run->stringVar(kStr), u"Alice");
  kiv5stage::Stage& stage = *scene->stage;
  EXPECT_FALSE(stage.findActor(u"Alice"));
  EXPECT_FALSE(stage.findActor(u"Carol"));
  const auto bob = stage.findActor(u"Bob");
  ASSERT_TRUE(bob);
  // Only option 1 of the position: unset; what it does not mention is reset; the binding stays.
  EXPECT_FALSE(bob->position);
  EXPECT_EQ(bob->avoidOthers, 1);
  EXPECT_EQ(bob->keepInArea, -1);
  EXPECT_EQ(bob->layerId, 31);
}

TEST_F(StageCommands, LayerIdsForNamesSkipBoundAndUsedIds) {
  StreamBuilder s = twoActors();
  // Layers 30 and 31 exist; an actor bound to 32; a fixed id for Dan.
  s.command(Command(0x283).option(0, text(u"Carol")).option(1, value::integer(32)))
      .command(Command(0x280).option(0, text(u"Dan")).option(1, value::integer(7)))
      .command(Command(0x283).option(0, text(u"Eve")).option(2, value::boolean(true)))
      .command(Command(0x283).option(0, text(u"Dan")).option(2, value::boolean(true)))
      .command(Command(0x283).option(0, text(u"Bob")));
  play(s);
  kiv5stage::Stage& stage = *scene->stage;
  EXPECT_EQ(stage.findActor(u"Eve")->layerId, 33);
  EXPECT_EQ(stage.findActor(u"Dan")->layerId, 7);
  EXPECT_FALSE(stage.findActor(u"Bob")->layerId);
  // All twenty ids taken: no id, the actor stays unbound.
  for (std::int32_t id = 34; id <= 49; ++id) stage.getOrCreateActor(u"x" + std::u16string(1, char16_t(id)))->layerId = id;
  EXPECT_EQ(stage.layerIdForName(u"Fay"), std::nullopt);
  EXPECT_EQ(stage.bindActorLayer(u"Fay", true, std::nullopt), std::nullopt);
  EXPECT_FALSE(stage.findActor(u"Fay")->layerId);
}

// Without speakers the window goes near the centre; after a reset, near the initial one.
TEST_F(StageCommands, ResetStageInfoBringsBackTheInitialCentre) {
  StreamBuilder s;
  s.command(textArea(10, 2))
      .command(Command(0x28A).option(1, value::integer(50)).option(2, value::integer(60)))
      .command(Command(0x289).option(0, value::integer(10)))
      .command(Command(0x28B).option(0, text(u"Nobody")).option(1, value::variable(0, {0})).option(2, value::variable(0, {1})))
      .command(Command(0x28D).option(0, value::integer(1)))
      .command(Command(0x289).option(0, value::integer(11)))
      .command(textArea(11, 3))
      .command(Command(0x289).option(0, value::integer(11)));
  play(s);
  EXPECT_EQ(scene->positionOf(10), (Point{50, 60}));
  EXPECT_EQ(scene->run->intVar(0), 50);
  EXPECT_EQ(scene->run->intVar(1), 60);
  EXPECT_EQ(scene->positionOf(11), (Point{160, 120}));
}

// The actors are part of every save point; the static info survives a restart through the
// system context.
TEST_F(StageCommands, TheStageSurvivesSaveLoadAndARestart) {
  StreamBuilder s = twoActors();
  s.command(Command(0x282).option(0, text(u"Alice")).option(3, value::boolean(true)).option(7, value::integer(2)));
  play(s);
  vell::testsupport::ByteVector saved;
  ASSERT_TRUE(scene->run->save(saved));
  vell::io::ByteArrayOutputStream persisted;
  scene->stage->staticInfo().write(persisted);
  scene->stage->clearActors();
  scene->stage->staticInfo().reset();
  ASSERT_TRUE(scene->run->load(saved));
  const auto alice = scene->stage->findActor(u"Alice");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->keepInArea, 1);
  EXPECT_EQ(alice->alignX, 2);
  EXPECT_EQ(alice->layerId, 30);
  // Loading a save leaves the static info alone.
  EXPECT_TRUE(scene->stage->staticInfo().nameRules().empty());

  // The next start reads what the last one kept.
  StreamBuilder next;
  next.command(Command(0x287).option(0, value::integer(1)).option(1, value::variable(0, {kStr})));
  next.command(0x01);
  std::filesystem::create_directories(folder.path / "next");
  StageScene again(folder.path / "next", next, plan(), {{"chara_alice_01", filled<vell::image::ImageBRGB>(4, 4, 0)},
                                               {"chara_bob_01", filled<vell::image::ImageBRGB>(4, 4, 0)}});
  vell::io::MemoryInputStream in(persisted.buffer(), persisted.buffer() + persisted.length());
  ASSERT_TRUE(again.stage->staticInfo().read(in));
  ASSERT_TRUE(again.play());
  EXPECT_EQ(again.run->stringVar(kStr), u"Bob");
  ASSERT_EQ(again.stage->staticInfo().imageInfos().size(), 1u);
  EXPECT_EQ(again.stage->staticInfo().imageInfos().front().entries.size(), 2u);
}

}  // namespace
}  // namespace stagetest
