// Written scenarios played from start to end through the Decoder on the headless platform,
// saved in the middle of a blocking command and loaded again, also into a rebuilt scenario.
#include <gtest/gtest.h>

#include "engine/script/random_generator.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/headless/headless.h"
#include "tests/support/runner_harness.h"

namespace interptest {
namespace {

using kiv::Decoder;

TEST_F(RunnerTest, TheSmallestScenarioShowsTextWaitsAndEnds) {
  play(StreamBuilder().text(u"Hello").command(0x60).command(0x01));
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->text.texts, (std::vector<std::u16string>{u"Hello"}));
  EXPECT_EQ(run->click.completed, 1);
  EXPECT_EQ(run->stopReasons, (std::vector<std::int32_t>{1}));
  EXPECT_TRUE(reports->lines.empty());
}

TEST_F(RunnerTest, AScenarioRunsFromStartToEnd) {
  constexpr std::int64_t kSunday = 1704628800;  // 2024-01-07 12:00 UTC
  namespace gv = vell::testsupport::gv;
  StreamBuilder s;
  s.command(set(0, 1))
      // 0x10: S1, condition false, S2, condition true, S3.
      .command(Command(0x10)
                   .option(1, setInt(1, 1))
                   .option(0, value::boolean(false))
                   .option(1, setInt(2, 1))
                   .option(0, value::boolean(true))
                   .option(1, setInt(3, 1)))
      // 0x11: S1, false, S2, true, S3, a third condition with a side effect, S4.
      .command(Command(0x11)
                   .option(1, setInt(4, 1))
                   .option(0, value::boolean(false))
                   .option(1, setInt(5, 1))
                   .option(0, value::boolean(true))
                   .option(1, setInt(5, 2))
                   .option(0, Expr().assign(0, {6}, Expr().i32(99), kind::i32).i32(1).halt())
                   .option(1, setInt(5, 3)))
      .text(u"Hi")
      .command(0x60)
      .command(cmd::call("sub"))
      .command(cmd::call("sub"))
      // A frame: its first member set and copied out, then left.
      .command(Command(0x12).option(0, value::integer(vell::testsupport::interp::kFrameType)))
      .command(cmd::statement(Expr().assign(2, {0}, Expr().i32(42), kind::i32).halt()))
      .command(cmd::statement(Expr().assign(0, {8}, Expr().var(2, {0}).load(kind::i32), kind::i32).halt()))
      .command(Command(0x13).option(0, value::integer(vell::testsupport::interp::kFrameType)))
      .command(Command(0x14).option(0, value::integer(1234)))
      .command(Command(0x15).option(0, ref(9)).option(1, value::integer(1)).option(2, value::integer(6)))
      .command(Command(0x16).option(0, ref(10)).option(1, value::integer(0)))
      .command(Command(0x16).option(0, ref(11)).option(1, value::integer(2)))
      .command(Command(0x32).option(0, value::integer(1)))
      .command(Command(0x30)
                   .option(0, ref(12))
                   .option(1, value::integer(0))
                   .option(2, value::integer(1))
                   .option(3, value::integer(1)))
      .command(Command(0x31).option(0, value::address("seen")).option(1, value::address("unseen")).option(2, value::integer(0)))
      .label("seen")
      .command(set(13, 1))
      .label("unseen")
      .label("loop")
      .command(cmd::statement(addInt(14, 1)))
      .command(cmd::jumpIf(Expr().append(intOf(14)).i32(3).op(op::lt32).halt(), "loop"))
      .text(u"Bye")
      .command(0x01)
      .label("sub")
      .command(cmd::statement(addInt(7, 10)))
      .command(cmd::ret());
  InterpScenarioPlan plan;
  plan.resources = {{"bg0", "image", "file-qtf", {{"path", "bg0.qtf"}}}, {"bg1", "image", "file-qtf", {{"path", "bg1.qtf"}}}};
  play(s, plan);
  run->calcCommands->setClock([] { return kSunday; });
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->stopReasons, (std::vector<std::int32_t>{1}));
  EXPECT_TRUE(reports->lines.empty()) << (reports->lines.empty() ? "" : std::string(reports->lines[0].begin(), reports->lines[0].end()));

  EXPECT_EQ(run->text.joined(), u"HiBye");
  const std::vector<std::int32_t> expected012345 = {1, 1, 0, 1, 0, 2};
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(run->intVar(k), expected012345[k]) << "v" << k;
  EXPECT_EQ(run->intVar(6), 0) << "the third condition of 0x11 is not evaluated";
  EXPECT_EQ(run->intVar(7), 20);
  EXPECT_EQ(run->intVar(8), 42);
  EXPECT_TRUE(run->variables->frames().empty());
  kiv::RandomGenerator g;
  g.seed(1234);
  EXPECT_EQ(run->intVar(9), g.uniform(1, 6));
  EXPECT_EQ(run->intVar(10), 2024);
  EXPECT_EQ(run->intVar(11), 0) << "Sunday";
  EXPECT_EQ(run->intVar(12), 2) << "resource 1 counted twice, resource 0 unseen";
  EXPECT_EQ(run->intVar(13), 0) << "resource 0 unseen: the branch takes B";
  EXPECT_EQ(run->intVar(14), 3);
  EXPECT_TRUE(run->readMarks->isRead(1));
  EXPECT_FALSE(run->readMarks->isRead(0));
  (void)gv::kD;
}

TEST_F(RunnerTest, ASaveInsideABlockingCommandLoadsAndResumesIt) {
  StreamBuilder s;
  s.command(set(0, 7))
      .command(cmd::call("sub"))
      .text(u"back")
      .command(0x01)
      .label("sub")
      .text(u"in")
      .command(Command(0x3C).option(0, value::integer(500)))
      .command(cmd::statement(addInt(1, 1)))
      .text(u"after")
      .command(cmd::ret());
  play(s);
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(0x3C));
  run->runForMs(200);
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->text.joined(), u"inafterback");

  // A second engine over the same scenario loads the save and plays on from the wait.
  auto second = std::make_unique<ScenarioRunner>(interpScenario(s).bytes());
  second->start();
  ASSERT_TRUE(second->load(saved));
  EXPECT_EQ(second->decoder->currentCode(), 0x3C);
  EXPECT_EQ(second->intVar(0), 7);
  EXPECT_EQ(second->intVar(1), 0);
  const std::uint64_t at = vell::platform::headless::nowMs();
  ASSERT_TRUE(second->runUntilStopped());
  EXPECT_EQ(second->wait.completed, 1);
  EXPECT_EQ(vell::platform::headless::nowMs() - at, 300u);
  EXPECT_EQ(second->text.joined(), u"afterback");
  EXPECT_EQ(second->intVar(1), 1);
  second.reset();
}

// The kinds of the code pointers in a code reader block: the position, then the return
// addresses oldest first.
std::vector<int> pointerKinds(const ByteVector& block) {
  std::vector<int> kinds;
  std::size_t at = 4;
  auto u32 = [&](std::size_t p) {
    return std::uint32_t{block.at(p)} | std::uint32_t{block.at(p + 1)} << 8 | std::uint32_t{block.at(p + 2)} << 16 |
           std::uint32_t{block.at(p + 3)} << 24;
  };
  auto pointer = [&] {
    const int kind = block.at(at++);
    kinds.push_back(kind);
    if (kind == 0) {
      at += 4;
    } else if (kind == 2) {
      at += 4 + u32(at) + 8;
    } else {
      at += 4 + u32(at);
      const std::uint32_t l = u32(at + 4), r = u32(at + 8);
      at += 12 + l + r;
    }
  };
  pointer();
  const std::uint32_t count = u32(at);
  at += 4;
  for (std::uint32_t i = 0; i < count; ++i) pointer();
  EXPECT_EQ(at, block.size());
  return kinds;
}

// Element i of the int32 array in game-variable member k.
std::int32_t arrayElement(const ScenarioRunner& r, std::uint32_t k, std::uint32_t i) {
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(r.variables->gameVariablesRef());
  p.selectMember(k);
  p.moveToMember(i);
  return tolvex::loadRaw<std::int32_t>(p.primitiveDataKind2());
}

// A save taken in one build of the scenario, loaded into the next, where code was inserted
// before a zone and inside the zones and the game variables changed shape. The saved positions:
// a return address before every zone (kind 0), the wait's start and the position after it
// behind a mark (kind 2), a pushed return address in a zone without marks (kind 1).
TEST_F(RunnerTest, AV1SaveLoadsIntoARebuiltV2Scenario) {
  auto build = [](int version) {
    StreamBuilder s(65001, version);
    s.command(set(0, 11)).command(set(1, 22));
    s.command(cmd::statement(Expr().presetRef(0).member(2).element(2).i32(33).store(kind::i32).halt()));
    s.command(cmd::call("sub")).text(u"<back>").command(0x01);
    s.onlyIn(2, [](StreamBuilder& b) { b.text(u"<inserted before the zones>").command(0x06); });
    s.label("zoneA");
    s.onlyIn(2, [](StreamBuilder& b) { b.text(u"<inside A>"); });
    s.label("markA").label("sub")
        .command(Command(0x05).option(0, value::address("inB")))
        .command(Command(0x3C).option(0, value::integer(100)))
        .text(u"<after wait>")
        .command(cmd::ret());
    s.label("zoneB").text(u"<B head, long enough to give the context window room>");
    s.onlyIn(2, [](StreamBuilder& b) { b.text(u"<inside B>"); });
    s.command(0x06).label("inB").text(u"<in B>").command(cmd::ret());
    InterpScenarioPlan plan;
    ZonePlan::Run marks;
    marks.marks = {"markA"};
    plan.zones = {{"A", "zoneA", {marks}}, {"B", "zoneB", {}}};
    // v2 reorders the members, adds one in front and grows the array.
    if (version == 1) {
      plan.gameMembers = {{"first", TypeDesc::prim(2)}, {"second", TypeDesc::prim(2)},
                          {"list", TypeDesc::array(3, TypeDesc::prim(2))}};
    } else {
      plan.gameMembers = {{"added", TypeDesc::prim(2)}, {"list", TypeDesc::array(5, TypeDesc::prim(2))},
                          {"second", TypeDesc::prim(2)}, {"first", TypeDesc::prim(2)}};
    }
    return interpScenario(s, plan).bytes();
  };
  run = std::make_unique<ScenarioRunner>(build(1));
  ASSERT_TRUE(run->ok());
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(0x3C));
  EXPECT_EQ(arrayElement(*run, 2, 2), 33);
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  vell::io::ByteArrayOutputStream block;
  run->decoder->reader().write(block);
  EXPECT_EQ(pointerKinds(ByteVector(block.buffer(), block.buffer() + block.length())),
            (std::vector<int>{2, 0, 1}));
  run.reset();

  run = std::make_unique<ScenarioRunner>(build(2));
  ASSERT_TRUE(run->ok());
  run->start();
  ASSERT_TRUE(run->load(saved));
  ASSERT_EQ(run->decoder->currentCode(), 0x3C);
  EXPECT_EQ(run->intVar(0), 0) << "the added member starts at zero";
  EXPECT_EQ(run->intVar(2), 22);
  EXPECT_EQ(run->intVar(3), 11);
  EXPECT_EQ(arrayElement(*run, 1, 2), 33);
  EXPECT_EQ(arrayElement(*run, 1, 4), 0);
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->text.joined(), u"<after wait><in B><back>");
  EXPECT_EQ(run->stopReasons, (std::vector<std::int32_t>{1}));
  EXPECT_TRUE(reports->lines.empty());
}

}  // namespace
}  // namespace interptest
