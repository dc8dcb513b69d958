// Arithmetic, bitwise, shift, comparison and conversion instructions, with their edges.
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/engine/script/machine_harness.h"

namespace scripttest {
namespace {

using namespace tolvex;
namespace op = vell::testsupport::op;

// Runs single instructions on constant operands and compares the one cell they leave, tag
// included, with a table of expected results. A table row goes through check, which pushes its
// operands with push, evaluates the opcode on a new evaluator and hands the remaining cell to
// sameCell. Wrong tags and missing operands are tested outside the tables by their failure
// message. Object and reference comparisons have a loop of their own, as their operands come from
// presets and not from constants.
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A cell value for the tables.
struct V {
  std::int32_t tag = -1;  // -1: none
  // Holds the value for both integer tags; d does the same for both floating tags.
  std::int64_t i = 0;
  double d = 0;
};
V I32(std::int32_t v) { return {kTagInt32, v, 0}; }
V I64(std::int64_t v) { return {kTagInt64, v, 0}; }
// Keeps the double as given, while push narrows it to float. As an expected result it must
// therefore be a value a float can hold exactly: the tables write static_cast<double>(0.1f),
// because plain 0.1 would never equal the widened cell.
V F32(double v) { return {kTagFloat, 0, v}; }
V F64(double v) { return {kTagDouble, 0, v}; }
// Comparisons leave an int32 1 or 0; there is no separate tag for a truth value in these tables.
V B(bool b) { return I32(b ? 1 : 0); }

void push(Expr& e, const V& v) {
  switch (v.tag) {
    case kTagInt32: e.i32(static_cast<std::int32_t>(v.i)); break;
    case kTagInt64: e.i64(v.i); break;
    case kTagFloat: e.f32(static_cast<float>(v.d)); break;
    case kTagDouble: e.f64(v.d); break;
    // Tag -1 pushes nothing, which is how a unary row with {} as its right operand puts only one
    // cell on the stack.
    default: break;
  }
}

// Same tag and bits; NaNs match by class, -0.0 and 0.0 do not match each other.
::testing::AssertionResult sameCell(const StackValue& c, const V& v) {
  if (c.tag() != v.tag) return ::testing::AssertionFailure() << "tag " << c.tag() << " instead of " << v.tag;
  switch (v.tag) {
    case kTagInt32:
      if (c.int32() == v.i) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << c.int32() << " instead of " << v.i;
    case kTagInt64:
      if (c.int64() == v.i) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << c.int64() << " instead of " << v.i;
    default: {
      // Widening a float to double is exact, so one comparison serves both tags.
      const double got = v.tag == kTagFloat ? double{c.float32()} : c.float64();
      // The sign bit is compared as well because -0.0 == 0.0 is true, and NaN needs its own branch
      // because it equals nothing, itself included.
      const bool same = std::isnan(v.d) ? std::isnan(got) : (got == v.d && std::signbit(got) == std::signbit(v.d));
      if (same) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << got << " instead of " << v.d;
    }
  }
}

struct Case {
  std::uint8_t opcode;
  V left;
  V right;  // none for unary instructions
  V result;
};

class NumericTest : public MachineTest {
 protected:
  // The left operand is pushed first, so the right one is on top. A run that fails or leaves the
  // wrong depth ends the whole table, while a wrong value is reported and the next row still runs.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // The cast to int is needed because a std::uint8_t would be printed as a character.
      SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << int(c.opcode));
      Expr e;
      push(e, c.left);
      push(e, c.right);
      ASSERT_TRUE(run(e.op(c.opcode).halt())) << error();
      // One cell left means the instruction consumed its operands and pushed a single result.
      ASSERT_EQ(depth(), 1u);
      EXPECT_TRUE(sameCell(cell(0), c.result));
    }
  }
};

// Fixes results for inputs that are undefined in C++: overflow wraps, a zero divisor gives 0 for
// quotient and remainder, and the smallest value divided by -1 gives itself with remainder 0.
// Evaluating these with plain signed operators could stop the process on some processors.
TEST_F(NumericTest, IntegerArithmeticWrapsAndNeverTraps) {
  // Some rows read their operands as unsigned: -2 is then 4294967294, and dividing it by 2 gives
  // 2147483647, where a signed division would give -1. In the same way -1 is 4294967295, whose
  // remainder by 16 is 15. Signed quotients round toward zero, so -7 by 2 is -3 with remainder -1.
  check({
      {0x80, I32(kMax32), I32(1), I32(kMin32)},
      {0x81, I64(kMax64), I64(1), I64(kMin64)},
      {0x84, I32(kMin32), I32(1), I32(kMax32)},
      {0x85, I64(5), I64(7), I64(-2)},
      {0x88, I32(65536), I32(65536), I32(0)},
      {0x88, I32(-3), I32(7), I32(-21)},
      {0x89, I64(kMin64), I64(-1), I64(kMin64)},
      {0x8C, I32(-7), I32(2), I32(-3)},
      {0x8C, I32(kMin32), I32(-1), I32(kMin32)},
      {0x8C, I32(7), I32(0), I32(0)},
      {0x8D, I64(kMin64), I64(-1), I64(kMin64)},
      {0x8D, I64(-9), I64(4), I64(-2)},
      {0x90, I32(-2), I32(2), I32(kMax32)},
      {0x90, I32(5), I32(0), I32(0)},
      {0x91, I64(-2), I64(2), I64(kMax64)},
      {0x92, I32(-7), I32(2), I32(-1)},
      {0x92, I32(kMin32), I32(-1), I32(0)},
      {0x92, I32(7), I32(0), I32(0)},
      {0x93, I64(kMin64), I64(-1), I64(0)},
      {0x93, I64(7), I64(-3), I64(1)},
      {0x94, I32(-1), I32(16), I32(15)},
      {0x95, I64(-1), I64(16), I64(15)},
      {0x96, I32(7), I32(0), I32(0)},
      {0x96, I32(kMin32), I32(-1), I32(kMin32)},
      {0x96, I32(9), I32(-2), I32(-4)},
      {0x97, I64(7), I64(0), I64(0)},
      {0x97, I64(kMin64), I64(-1), I64(kMin64)},
      {0x98, I32(7), I32(0), I32(0)},
      {0x98, I32(-1), I32(2), I32(kMax32)},
      {0x99, I64(7), I64(0), I64(0)},
      {0x9A, I32(-7), I32(2), I32(-1)},
      {0x9A, I32(7), I32(0), I32(0)},
      {0x9A, I32(kMin32), I32(-1), I32(0)},
      {0x9B, I64(-7), I64(0), I64(0)},
      {0x9B, I64(kMin64), I64(-1), I64(0)},
      {0x9C, I32(-1), I32(16), I32(15)},
      {0x9C, I32(5), I32(0), I32(0)},
      {0x9D, I64(-1), I64(16), I64(15)},
      {0x9E, I32(0x0FF0), I32(0x00FF), I32(0x00F0)},
      {0x9F, I64(-1), I64(0x1234567890), I64(0x1234567890)},
      {0xA0, I32(0x0F00), I32(0x00F0), I32(0x0FF0)},
      {0xA1, I64(1LL << 40), I64(1), I64((1LL << 40) | 1)},
      {0xA2, I32(-1), I32(0x0F), I32(-16)},
      {0xA3, I64(0x55), I64(0xFF), I64(0xAA)},
  });
}

// The two widths treat a large count differently: an int32 shift by 33 is a shift by 1, but an
// int64 shift by 64 moves all bits out and leaves 0, or -1 for a negative value shifted right with
// its sign.
TEST_F(NumericTest, ShiftsMaskOrSaturateTheirCount) {
  check({
      {0xA4, I32(1), I32(33), I32(2)},  // only the low 5 bits count
      {0xA4, I32(-1), I32(31), I32(kMin32)},
      {0xA6, I32(-8), I32(1), I32(-4)},
      {0xA6, I32(-8), I32(33), I32(-4)},
      {0xA8, I32(-8), I32(28), I32(15)},
      {0xA8, I32(-8), I32(-4), I32(15)},  // a count of -4 is 28
      {0xA5, I64(1), I32(64), I64(0)},    // 64 to 255 shift everything out
      {0xA5, I64(1), I32(63), I64(kMin64)},
      {0xA5, I64(1), I32(257), I64(2)},  // only the low 8 bits count
      {0xA7, I64(-8), I32(200), I64(-1)},
      {0xA7, I64(8), I32(200), I64(0)},
      {0xA7, I64(-8), I32(1), I64(-4)},
      {0xA9, I64(-1), I32(64), I64(0)},
      {0xA9, I64(-1), I32(60), I64(15)},
  });
  EXPECT_EQ(failure(Expr().i64(1).i64(1).op(0xA5).halt()), msg::kTypeMismatch) << "the count is an int32";
  // Here the count is right, but the value to be shifted is an int32 where an int64 is required.
  EXPECT_EQ(failure(Expr().i32(1).i32(1).op(0xA5).halt()), msg::kTypeMismatch);
}

// Division by zero gives an infinity with the sign of the dividend, or NaN for 0 / 0, and is not a
// failure. The float operands and results are exactly representable, so no rounding blurs the
// comparison.
TEST_F(NumericTest, FloatingArithmeticFollowsIeee) {
  check({
      {0x82, F32(1.5), F32(2.25), F32(3.75)},
      {0x83, F64(0.1), F64(0.2), F64(0.30000000000000004)},
      {0x86, F32(1), F32(0.5), F32(0.5)},
      {0x87, F64(0), F64(0), F64(0)},
      {0x8A, F32(3), F32(-0.5), F32(-1.5)},
      {0x8B, F64(1e308), F64(10), F64(kInf)},
      {0x8E, F32(1), F32(0), F32(kInf)},
      {0x8E, F32(-1), F32(0), F32(-kInf)},
      {0x8F, F64(0), F64(0), F64(kNaN)},
      {0x8F, F64(1), F64(3), F64(1.0 / 3.0)},
  });
}

// With a NaN on either side equality and the four orderings are false and only inequality is true,
// so no relation may be computed as the negation of its opposite ordering. The row with kMin64 and
// kMax64 would go wrong if the operands were subtracted, since the difference wraps to 1.
TEST_F(NumericTest, ComparisonsAndNaN) {
  check({
      {0xAA, I32(3), I32(3), B(true)},
      {0xAB, I64(1LL << 33), I64(1), B(false)},
      {0xAC, F32(kNaN), F32(kNaN), B(false)},
      {0xAD, F64(-0.0), F64(0.0), B(true)},
      {0xB0, I32(3), I32(4), B(true)},
      {0xB1, I64(5), I64(5), B(false)},
      {0xB2, F32(kNaN), F32(kNaN), B(true)},
      {0xB3, F64(kNaN), F64(1), B(true)},
      {0xB6, I32(-1), I32(0), B(true)},
      {0xB7, I64(-1), I64(0), B(true)},  // signed
      {0xB8, F32(kNaN), F32(1), B(false)},
      {0xB9, F64(1), F64(2), B(true)},
      {0xBA, I32(2), I32(1), B(true)},
      {0xBB, I64(kMin64), I64(kMax64), B(false)},
      {0xBC, F32(kNaN), F32(1), B(false)},
      {0xBD, F64(2), F64(1), B(true)},
      {0xBE, I32(2), I32(2), B(true)},
      {0xBF, I64(3), I64(2), B(false)},
      {0xC0, F32(kNaN), F32(kNaN), B(false)},
      {0xC1, F64(-0.0), F64(0.0), B(true)},
      {0xC2, I32(1), I32(2), B(false)},
      {0xC3, I64(2), I64(2), B(true)},
      {0xC4, F32(kNaN), F32(1), B(false)},
      {0xC5, F64(3), F64(kNaN), B(false)},
  });
}

// The smallest integer has no positive counterpart and negates to itself. In the tests against
// zero -0.0 counts as zero and NaN does not.
TEST_F(NumericTest, UnaryOperations) {
  check({
      {0xC8, I32(kMin32), {}, I32(kMin32)},
      {0xC8, I32(5), {}, I32(-5)},
      {0xC9, I64(kMin64), {}, I64(kMin64)},
      {0xCA, F32(0.0), {}, F32(-0.0)},  // the sign bit flips, nothing else
      {0xCB, F64(-0.0), {}, F64(0.0)},
      {0xCB, F64(kNaN), {}, F64(kNaN)},
      {0xCC, I32(0), {}, I32(-1)},
      {0xCD, I64(0x0F), {}, I64(~0x0FLL)},
      {0xCE, I32(0), {}, B(true)},
      {0xCF, I64(5), {}, B(false)},
      {0xD0, F32(-0.0), {}, B(true)},
      {0xD1, F64(kNaN), {}, B(false)},
      {0xD4, I32(7), {}, B(true)},
      {0xD5, I64(0), {}, B(false)},
      {0xD6, F32(kNaN), {}, B(true)},
      {0xD7, F64(-0.0), {}, B(false)},
  });
  // Negating a NaN keeps it a NaN and flips its sign bit only.
  ASSERT_TRUE(run(Expr().op(0x1C).u64(0x7FF8000000000123ull).op(0xCB).halt()));
  // Compares the raw bits because sameCell accepts any NaN for another. 0x7FF8 becoming 0xFFF8 is
  // the sign bit alone, and the low 0x123 must survive.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(cell(0).float64()), 0xFFF8000000000123ull);
}

// Floating values lose their fraction before the range counts: 2147483647.9 becomes 2147483647 and
// still fits, while 2147483648.0 does not and gives the smallest int32. That result is therefore
// ambiguous, as -2147483648.0 converts to it properly. Narrowing an int64 has no such check and
// keeps the low 32 bits, so 2^32 + 5 gives 5.
TEST_F(NumericTest, ConversionsGiveTheSmallestValueForNaNAndOutOfRange) {
  // Conversions to a floating type round to nearest, ties to even: 16777217 lies halfway between
  // two floats and becomes 16777216, and 2^53 + 1 becomes 2^53 as a double. A double too large for
  // a float becomes an infinity.
  check({
      {0xDA, I64((1LL << 32) + 5), {}, I32(5)},
      {0xDA, I64(-1), {}, I32(-1)},
      {0xDB, F32(-2.7), {}, I32(-2)},
      {0xDB, F32(kNaN), {}, I32(kMin32)},
      {0xDB, F32(3e9), {}, I32(kMin32)},
      {0xDB, F32(-2147483648.0), {}, I32(kMin32)},
      {0xDC, F64(2147483647.9), {}, I32(kMax32)},
      {0xDC, F64(2147483648.0), {}, I32(kMin32)},
      {0xDC, F64(-2147483648.9), {}, I32(kMin32)},
      {0xDC, F64(-2147483649.0), {}, I32(kMin32)},
      {0xDC, F64(-kInf), {}, I32(kMin32)},
      {0xDC, F64(kNaN), {}, I32(kMin32)},
      {0xDC, F64(-0.5), {}, I32(0)},
      {0xDD, I32(-1), {}, I64(-1)},
      {0xDE, F32(-2.5), {}, I64(-2)},
      {0xDE, F32(1e19), {}, I64(kMin64)},
      {0xDF, F64(1e18), {}, I64(1000000000000000000LL)},
      {0xDF, F64(9.3e18), {}, I64(kMin64)},
      {0xDF, F64(-9223372036854775808.0), {}, I64(kMin64)},
      {0xDF, F64(kNaN), {}, I64(kMin64)},
      {0xE0, I32(16777217), {}, F32(16777216.0)},
      {0xE1, I64((1LL << 62) + 1), {}, F32(4611686018427387904.0)},
      {0xE2, F64(0.1), {}, F32(static_cast<double>(0.1f))},
      {0xE2, F64(1e300), {}, F32(kInf)},
      {0xE2, F64(-1e300), {}, F32(-kInf)},
      {0xE2, F64(3.4028235e38), {}, F32(static_cast<double>(FLT_MAX))},  // below the halfway point
      {0xE2, F64(340282356779733661637539395458142568448.0), {}, F32(kInf)},  // halfway: to even
      {0xE2, F64(kNaN), {}, F32(kNaN)},
      {0xE3, I32(kMin32), {}, F64(-2147483648.0)},
      {0xE4, I64((1LL << 53) + 1), {}, F64(9007199254740992.0)},
      {0xE5, F32(0.1), {}, F64(static_cast<double>(0.1f))},
  });
}

TEST_F(NumericTest, OperandsMustCarryTheInstructionsTag) {
  // The wrong tag is tried on either side, below the top here and on top in the next line, so both
  // operands have to be checked.
  EXPECT_EQ(failure(Expr().i32(1).f32(1).op(0x82).halt()), msg::kTypeMismatch);
  EXPECT_EQ(failure(Expr().f32(1).i32(1).op(0x82).halt()), msg::kTypeMismatch);
  // A missing operand is reported as a short stack, not as a wrong type.
  EXPECT_EQ(failure(Expr().i32(1).op(0x80).halt()), msg::kShortStackSize);
  EXPECT_EQ(failure(Expr().op(0xC8).halt()), msg::kShortStackSize);
  EXPECT_EQ(failure(Expr().i64(1).op(0xC8).halt()), msg::kTypeMismatch);
  EXPECT_EQ(failure(Expr().f64(1).op(0xE5).halt()), msg::kTypeMismatch);
  // 0xAE compares objects, as the next test shows, and must refuse two equal integers.
  EXPECT_EQ(failure(Expr().i32(1).i32(1).op(0xAE).halt()), msg::kTypeMismatch);
}

TEST_F(NumericTest, ObjectsCompareByIdentityAndReferencesByPosition) {
  const std::uint32_t i32 = addPrim(2), f64 = addPrim(5);
  // Members b and c have the same type, so references to them can differ only in their position.
  const std::uint32_t pair = addType(std::make_shared<RecordType>(
      std::vector<RecordType::Member>{{"a", types->typeAt(i32)}, {"b", types->typeAt(f64)}, {"c", types->typeAt(f64)}}));
  // Two objects of one type with nothing stored in either: they must still compare as different,
  // because identity counts and not content.
  vars.game = Object::create(types->typeAt(pair));
  vars.system = Object::create(types->typeAt(pair));
  struct R {
    Expr code;
    std::int32_t result;
  };
  // Returns a new expression on each call, so append can join two of them without sharing.
  auto obj = [](int p) { return Expr().op(op::preset).u8(static_cast<std::uint8_t>(p)); };
  std::vector<R> cases;
  cases.push_back({obj(0).append(obj(0)).op(0xAE), 1});
  cases.push_back({obj(0).append(obj(1)).op(0xAE), 0});
  cases.push_back({Expr().null().null().op(0xAE), 1});
  cases.push_back({obj(0).null().op(0xB4), 1});
  cases.push_back({Expr().var(0, {1}).var(0, {2}).op(0xAF), 0});  // same object, other member
  cases.push_back({Expr().var(0, {1}).var(0, {1}).op(0xAF), 1});
  cases.push_back({Expr().var(0, {1}).var(1, {1}).op(0xAF), 0});
  // References made from null have no object behind them, and two of these are equal.
  cases.push_back({Expr().null().op(op::objectToRef).null().op(op::objectToRef).op(0xAF), 1});
  cases.push_back({Expr().var(0, {1}).var(0, {2}).op(0xB5), 1});
  cases.push_back({obj(0).op(0xD2), 0});
  cases.push_back({Expr().null().op(0xD2), 1});
  cases.push_back({Expr().null().op(op::objectToRef).op(0xD3), 1});
  cases.push_back({Expr().var(0, {0}).op(0xD3), 0});
  cases.push_back({obj(0).op(0xD8), 1});
  cases.push_back({Expr().null().op(0xD8), 0});
  cases.push_back({Expr().var(0, {0}).op(0xD9), 1});
  cases.push_back({Expr().null().op(op::objectToRef).op(0xD9), 0});
  for (const R& r : cases) {
    ASSERT_TRUE(run(Expr().append(r.code).halt())) << error();
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(cell(0).tag(), kTagInt32);
    EXPECT_EQ(cell(0).int32(), r.result);
  }
  // Read while the evaluator of the last run still exists, since the harness drops it only when
  // the next run starts. An operand kept by one of the comparisons would leave a higher count.
  EXPECT_EQ(vars.game->count(), 2) << "the comparisons released their operands";
}

}  // namespace
}  // namespace scripttest
