// The calculation commands and their natives, in scenarios played through the runner, and the
// number conversions on their own.
#include "engine/script/calc_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/runner_harness.h"

namespace interptest {
namespace {

namespace gv = vell::testsupport::gv;
namespace interp = vell::testsupport::interp;
// The ends of the int32 range, which overflowing conversions are expected to give.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Mode 0 cuts toward zero, 1 rounds down, 2 rounds to nearest, and an unknown mode gives 0 without
// an overflow. The argument 7 is what a NaN turns into.
TEST(DoubleToInt, ModesBoundsAndNaN) {
  struct Case {
    double v;
    std::int32_t mode;
    std::int32_t expected;
    bool overflow;
  };
  // For -2.7, mode 0 gives -2 and mode 1 gives -3. The value 2147483647.5 would fit once its
  // fraction is cut, yet it counts as overflow, so the range is judged on the value before
  // rounding.
  const Case cases[] = {
      {2.7, 1, 2, false},    {2.7, 2, 3, false},     {2.7, 0, 2, false},         {-2.7, 0, -2, false},
      {-2.7, 1, -3, false},  {2.7, 9, 0, false},     {3e9, 0, kMax, true},       {-3e9, 0, kMin, true},
      {2147483647.0, 2, kMax, false}, {-2147483648.0, 0, kMin, false}, {2147483647.5, 0, kMax, true},
      {std::numeric_limits<double>::infinity(), 0, kMax, true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so a conversion that forgets to write it fails
    // the case.
    bool overflow = !c.overflow;
    EXPECT_EQ(kiv::doubleToInt(c.v, c.mode, 7, overflow), c.expected) << c.v << " mode " << c.mode;
    EXPECT_EQ(overflow, c.overflow) << c.v;
  }
  bool overflow = false;
  // NaN returns the substitute 7 and still sets the flag, so a caller can tell it from a real 7.
  EXPECT_EQ(kiv::doubleToInt(std::nan(""), 0, 7, overflow), 7);
  EXPECT_TRUE(overflow);
}

// The arguments are value, width, precision, letter and pad character, where a pad of 0 means
// spaces.
TEST(FormatNumber, PrintfFormsWithoutTheLocale) {
  EXPECT_EQ(kiv::formatNumber(3.14159, 0, 2, 'f', 0), u"3.14");
  EXPECT_EQ(kiv::formatNumber(3.14159, 8, 3, 'f', '0'), u"0003.142");
  // The sign counts toward the width and stands before the zeros: one sign, two zeros and the five
  // characters of 3.142 make 8.
  EXPECT_EQ(kiv::formatNumber(-3.14159, 8, 3, 'f', '0'), u"-003.142");
  EXPECT_EQ(kiv::formatNumber(3.14159, 8, 3, 'f', 0), u"   3.142");
  // For g the precision counts significant digits, not decimals, so 6 gives 3.14159.
  EXPECT_EQ(kiv::formatNumber(3.14159, 0, 6, 'g', 0), u"3.14159");
  EXPECT_EQ(kiv::formatNumber(31415.9, 0, 2, 'x', 0), u"3.1e+04") << "an unknown letter is g";
  EXPECT_EQ(kiv::formatNumber(31415.9, 0, 2, 'E', 0), u"3.14E+04");
  // printf treats a precision of 0 as 1 for g, so the digit 5 is kept.
  EXPECT_EQ(kiv::formatNumber(0.5, 0, 0, 'g', 0), u"0.5");
  // NaN is padded with spaces even when zeros are asked for: two spaces and three letters fill the
  // width 5.
  EXPECT_EQ(kiv::formatNumber(std::nan(""), 5, 1, 'f', '0'), u"  nan");
  // Negative widths count as 65535; output beyond 255 characters is empty.
  EXPECT_EQ(kiv::formatNumber(1.0, -1, 2, 'f', 0), u"");
  // In f form this number has 301 digits before the point; with ".00" that makes 304 characters,
  // beyond the limit of 255.
  EXPECT_EQ(kiv::formatNumber(1e300, 0, 2, 'f', 0), u"");
  // printf would treat a negative precision as omitted and print six decimals; here the result is
  // empty.
  EXPECT_EQ(kiv::formatNumber(1.0, 0, -1, 'f', 0), u"");
  // The limit is inclusive: exactly 255 characters still come out.
  EXPECT_EQ(kiv::formatNumber(1.0, 255, 0, 'f', 0).size(), 255u);
}

class CalcTest : public RunnerTest {
 protected:
  // Game variable k set from a native call (import index, arguments) with a store of `kind`.
  static Command storeNative(std::uint32_t k, std::uint32_t import, std::vector<Expr> args, std::uint8_t storeKind) {
    // Scope 0 is the game variables. The store kind has to suit both the result of the native and
    // the variable: i32 or f64 for numbers, object for strings.
    return cmd::statement(Expr().assign(0, {k}, Expr().nativeCall(import, args), storeKind).halt());
  }
  std::string reportText() const {
    std::string all;
    for (const auto& l : reports->lines) all += std::string(l.begin(), l.end()) + "\n";
    return all;
  }
  // Left without a halt, so it can be nested as an argument of a native call.
  static Expr str(std::u16string_view t) { return Expr().str(interp::kI8, t, 65001); }
};

// Runs the simple commands once each, with some options left out to show the defaults, and reads
// all the results after the scenario has ended.
TEST_F(CalcTest, RandomDateTextAndConversions) {
  StreamBuilder s;
  s.command(Command(0x15).option(0, ref(0)))
      .command(Command(0x15).option(0, ref(1)).option(1, value::integer(5)).option(2, value::integer(5)))
      .command(Command(0x16).option(0, ref(2)).option(1, value::integer(1)))
      .command(Command(0x16).option(0, ref(3)).option(1, value::integer(3)))
      .command(Command(0x16).option(0, ref(4)).option(1, value::integer(4)))
      .command(Command(0x16).option(0, ref(5)).option(1, value::integer(7)))
      .command(Command(0x17)
                   .option(1, value::string(interp::kI8, u"a", 65001))
                   .option(2, value::integer(-12))
                   .option(0, ref(gv::kS))
                   .option(1, value::string(interp::kI8, u"b", 65001)))
      .command(Command(0x18).option(0, ref(6)).option(1, value::string(interp::kI8, u"h\u00e9llo", 65001)))
      .command(Command(0x18).option(0, ref(7)))
      .command(Command(0x1A).option(0, ref(gv::kD)).option(1, value::integer(9)))
      .command(Command(0x1B).option(0, ref(8)).option(1, value::real(3e9)).option(3, ref(gv::kB)))
      .command(Command(0x1B).option(0, ref(9)).option(2, value::integer(1)))  // no value: nothing
      .command(0x01);
  play(s);
  // Set before start, because the date commands ask the clock when they run. At noon UTC the day
  // is still 7 for zone offsets from -12 to just under +12 hours, while the hour differs by zone
  // and is only checked for its range.
  run->calcCommands->setClock([] { return std::int64_t{1704628800}; });  // 2024-01-07 12:00 UTC
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_TRUE(reports->lines.empty());
  EXPECT_GE(run->intVar(0), 0);
  // Without bounds the random number lies in 0..100. The second command gives 5 for both bounds,
  // which leaves only 5.
  EXPECT_LE(run->intVar(0), 100);
  EXPECT_EQ(run->intVar(1), 5);
  EXPECT_EQ(run->intVar(2), 1);
  EXPECT_EQ(run->intVar(3), 7);
  const std::int32_t hour = run->intVar(4);
  EXPECT_TRUE(hour >= 0 && hour < 24);
  EXPECT_EQ(run->intVar(5), 0) << "field 7 stores nothing";
  // The parts are joined in the order they stand in the stream, and the target option between them
  // does not break the chain.
  EXPECT_EQ(run->stringVar(gv::kS), u"a-12b");
  // The five letters take six bytes because the accented one needs two.
  EXPECT_EQ(run->intVar(6), 6) << "bytes in UTF-8";
  EXPECT_EQ(run->intVar(7), 0);
  EXPECT_EQ(run->doubleVar(gv::kD), 9.0);
  // 3e9 is above the int32 range, so the result sticks at the upper bound and option 3 receives
  // the flag 1.
  EXPECT_EQ(run->intVar(8), kMax);
  EXPECT_EQ(run->byteVar(gv::kB), 1) << "overflow flag";
  EXPECT_EQ(run->intVar(9), 0);
}

TEST_F(CalcTest, RepeatedCharactersAndTrigonometry) {
  StreamBuilder s;
  s.command(Command(0x1C).option(0, ref(gv::kS)).option(1, value::integer(3)).option(2, value::integer(0x10041)))
      .command(Command(0x1D).option(1, value::real(90)).option(18, ref(gv::kD)).option(17, ref(0)))
      .command(0x01);
  play(s);
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  // 0x10041 without its upper bits is 0x41, the letter A, repeated three times.
  EXPECT_EQ(run->stringVar(gv::kS), u"AAA") << "the low 16 bits of the code";
  // The angle is in degrees: the sine of 90 degrees is 1, while that of 90 radians would be about
  // 0.894.
  EXPECT_DOUBLE_EQ(run->doubleVar(gv::kD), 1.0);
  EXPECT_EQ(run->intVar(0), 0) << "a double into an int32 slot is not stored";

  StreamBuilder t;
  t.command(Command(0x1C).option(0, ref(gv::kS)).option(1, value::integer(-1)))
      .command(Command(0x1D).option(0, value::real(16)).option(16, ref(gv::kD)))
      .command(0x01);
  play(t);
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  // A negative count gives an empty string, and leaving out the character code does no harm.
  EXPECT_EQ(run->stringVar(gv::kS), u"");
  // The square root of 16, which is exact and needs no tolerance.
  EXPECT_EQ(run->doubleVar(gv::kD), 4.0);
}

TEST_F(CalcTest, FramesAndTheirFailures) {
  const auto frameType = static_cast<std::int32_t>(interp::kFrameType);
  // Leaving on an empty stack is reported and the scenario goes on; a frame entered with a
  // call runs the routine with the new frame current.
  StreamBuilder s;
  // The first leave meets an empty stack. The enter then pushes a frame and calls the routine,
  // which stores 5 in frame variable 1 and returns; the next statement copies that into game
  // variable 1 before the second leave removes the frame.
  s.command(Command(0x13).option(0, value::integer(frameType)))
      .command(Command(0x12).option(0, value::integer(frameType)).option(2, value::address("routine")))
      .command(cmd::statement(Expr().assign(0, {1}, Expr().var(2, {1}).load(kind::i32), kind::i32).halt()))
      .command(Command(0x13).option(0, value::integer(frameType)))
      .command(0x01)
      .label("routine")
      .command(cmd::statement(Expr().assign(2, {1}, Expr().i32(5), kind::i32).halt()))
      .command(cmd::ret());
  play(s);
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  // Reason 1 is the regular end by command 0x01; the failures in the next test stop with 0.
  EXPECT_EQ(run->stopReasons, (std::vector<std::int32_t>{1}));
  ASSERT_EQ(reports->lines.size(), 1u);
  EXPECT_NE(reports->lines[0].find(u"Auto variable stack is empty."), std::u16string::npos);
  // The 5 can still be read after the routine has returned, so returning does not remove the
  // frame. Only the leave command does.
  EXPECT_EQ(run->intVar(1), 5);
  EXPECT_TRUE(run->variables->frames().empty());
}

// Unlike a leave on an empty stack, a bad type index ends the scenario: one report, stop reason 0,
// and the text after the command is never shown.
TEST_F(CalcTest, LeavingAFrameWithoutItsTypeStopsTheScenarioInsteadOfTheProcess) {
  const auto frameType = static_cast<std::int32_t>(interp::kFrameType);
  StreamBuilder s;
  s.command(Command(0x12).option(0, value::integer(frameType)))
      .command(0x13)  // no type index while a frame exists: "Invalid type index."
      .text(u"never")
      .command(0x01);
  play(s);
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->stopReasons, (std::vector<std::int32_t>{0}));
  ASSERT_EQ(reports->lines.size(), 1u);
  EXPECT_NE(reports->lines[0].find(u"Invalid type index."), std::u16string::npos);
  EXPECT_TRUE(run->text.texts.empty());

  // A type index outside the table when entering: the same.
  reports->lines.clear();
  // The reports were cleared first, so the count of one below belongs to this scenario alone.
  play(StreamBuilder().command(Command(0x12).option(0, value::integer(999))).text(u"never").command(0x01));
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->stopReasons, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(reports->lines.size(), 1u);
}

TEST_F(CalcTest, NativeFunctions) {
  InterpScenarioPlan plan;
  // The order matters: the import numbers passed to storeNative below are positions in this list.
  plan.imports = {"{2CA78A24-78E5-46E8-B62E-E9DBC952558C}", "{2E81EE6A-CB78-4BBB-BF9E-5F7FEFB23A4E}",
                  "{E91B3867-17B0-4379-A658-8BF86C81EB9D}", "{C209175F-8666-4348-9C2A-22175F8B42E6}",
                  "{286A6CFE-3CB0-4952-9816-DC278F60EEDF}", "{27BEFB37-5E18-4A7F-8B7F-229525648F6C}",
                  "{F57112C1-9E74-4C5D-9B8F-B6F2945693D9}", "{1194086E-644D-435F-89EB-819BFD5D8419}",
                  "{E021453F-BC13-4119-8CE8-998FFC66C757}", "{E4244749-689E-46EC-8EF6-B87B096EA3D0}"};
  plan.gameMembers = {};
  // A stopping place between statements that reuse the same string and double variables, so the
  // test can read each value before it is overwritten.
  const Command untilFinished = Command(0x3C).option(0, value::integer(-1));
  StreamBuilder s;
  s.command(storeNative(0, 0, {Expr().f64(-2.9)}, kind::i32))
      .command(storeNative(1, 0, {Expr().f64(std::nan(""))}, kind::i32))
      .command(storeNative(2, 0, {Expr().f64(3e9)}, kind::i32))
      .command(storeNative(3, 4, {str(u"12a"), Expr().i32(-1)}, kind::i32))
      .command(storeNative(4, 4, {str(u"42"), Expr().i32(-1)}, kind::i32))
      .command(storeNative(5, 4, {str(u""), Expr().i32(-1)}, kind::i32))
      .command(storeNative(6, 4, {str(u"99999999999"), Expr().i32(-1)}, kind::i32))
      .command(storeNative(7, 6, {Expr().f64(1.0 / 0.0)}, kind::i32))
      .command(storeNative(8, 7, {Expr().f64(std::nan(""))}, kind::i32))
      .command(storeNative(gv::kD, 5, {str(u"-1.5e2"), Expr().f64(0)}, kind::f64))
      .command(storeNative(gv::kS, 3, {Expr().f64(3.14159), Expr().i32(0), Expr().i32(2), Expr().i32('f'), Expr().i32(0)},
                           kind::object))
      .command(untilFinished)
      .command(storeNative(gv::kS, 3, {Expr().f64(2.5), Expr().i32(0), Expr().i32(3), Expr().i32('x'), Expr().i32(0)},
                           kind::object))
      .command(untilFinished)
      .command(storeNative(gv::kS, 2, {Expr().i32(-5)}, kind::object))
      .command(untilFinished)
      .command(storeNative(gv::kD, 8, {Expr().f64(-1)}, kind::f64))
      .command(untilFinished)
      // A type mismatch inside a native fails the expression only.
      .command(storeNative(9, 9, {Expr().i32(1)}, kind::i32))
      .label("rand")
      .command(storeNative(10, 1, {Expr().i32(1), Expr().i32(6)}, kind::i32))
      .command(cmd::statement(Expr()
                                  .assign(0, {11}, Expr().append(intOf(11)).i32(1).op(op::add32), kind::i32)
                                  .halt()))
      .command(Command(0x11)
                   .option(0, Expr().append(intOf(10)).i32(1).op(op::lt32).halt())
                   .option(1, setInt(12, 1))
                   .option(0, Expr().append(intOf(10)).i32(6).op(op::gt32).halt())
                   .option(1, setInt(12, 1)))
      .command(cmd::jumpIf(Expr().append(intOf(11)).i32(200).op(op::lt32).halt(), "rand"))
      .command(0x01);
  play(s, plan);
  std::vector<std::u16string> strings;
  std::vector<double> doubles;
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(0x3C)) << reportText();
  strings.push_back(run->stringVar(gv::kS));
  doubles.push_back(run->doubleVar(gv::kD));
  // Together with the read above this makes four waits. strings[i] and doubles[i] are taken at the
  // same wait, and the finish after the loop releases the last one.
  for (int i = 0; i < 3; ++i) {
    run->wait.finish();
    ASSERT_TRUE(run->runUntilExecuting(0x3C));
    strings.push_back(run->stringVar(gv::kS));
    doubles.push_back(run->doubleVar(gv::kD));
  }
  run->wait.finish();
  ASSERT_TRUE(run->runUntilStopped());
  // -2.9 is cut toward zero.
  EXPECT_EQ(run->intVar(0), -2);
  EXPECT_EQ(run->intVar(1), kMin);
  // This native gives the lower bound for NaN and also for a value that is too large, unlike
  // command 0x1B, which gives the upper bound for 3e9.
  EXPECT_EQ(run->intVar(2), kMin);
  EXPECT_EQ(run->intVar(3), -1) << "StrToInt of 12a gives the fallback";
  EXPECT_EQ(run->intVar(4), 42);
  // An empty text is no number either and gives the fallback passed as the second argument.
  EXPECT_EQ(run->intVar(5), -1);
  EXPECT_EQ(run->intVar(6), -1) << "out of the int32 range";
  // Infinity counts as not finite here, and the next native answers 1 for a NaN.
  EXPECT_EQ(run->intVar(7), 0);
  EXPECT_EQ(run->intVar(8), 1);
  EXPECT_EQ(doubles[0], -150.0);
  EXPECT_EQ(strings[0], u"3.14");
  EXPECT_EQ(strings[1], u"2.5") << "letter x formats as g";
  EXPECT_EQ(strings[2], u"-5");
  // The native gives NaN for -1. It shares its variable with the earlier -150, which the first
  // three waits still saw.
  EXPECT_TRUE(std::isnan(doubles[3]));
  // The failed expression stored nothing, and the scenario went on to the loop after it.
  EXPECT_EQ(run->intVar(9), 0);
  ASSERT_EQ(reports->lines.size(), 1u);
  EXPECT_NE(reports->lines[0].find(u"Type mismatch."), std::u16string::npos);
  // The counter rises by one per pass and the jump repeats while it is below 200. Reaching 200
  // shows that every draw was made and checked; one draw outside the bounds would have set
  // variable 12 for good.
  EXPECT_EQ(run->intVar(11), 200);
  EXPECT_EQ(run->intVar(12), 0) << "Rand(1, 6) stayed within 1..6";
}

}  // namespace
}  // namespace interptest
