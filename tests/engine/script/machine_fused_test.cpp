// Instructions the loop takes together: an int32 local (or a copied int32 top) with a constant
// and an addition, a subtraction, or a comparison and a conditional jump. Every case runs with
// code behind it, where the loop takes the instructions together, and ending right behind them,
// where it runs them one by one; both must leave the cells, and give the failures, of the
// instructions one after the other.
#include <climits>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "engine/script/vm_exception.h"
#include "tests/engine/script/machine_harness.h"

namespace scripttest {
namespace {

using namespace tolvex;
namespace op = vell::testsupport::op;

// Builds small byte code programs, runs them through MachineTest, and compares the stack or
// failure message they leave with the expected one. A test queues its cases with add and
// addCutOff, and nothing is evaluated until runCases at its end, so a test without that call
// checks nothing. The queued programs put their operands in locals of a frame or copy the top with
// dup, and a 7 pushed behind a jump shows whether the jump was taken. The last test works without
// the queue: it fills the stack to just under its depth limit and looks only at the failure.
struct FusedCase {
  std::string name;
  Expr code;
  // Includes the cells below the locals: a program begun with frameWith(5) has 0, 0 in front of
  // its 5.
  std::vector<std::int32_t> stack;  // bottom first, every cell an int32
  // Must equal the reported message exactly; empty means the run has to succeed. When it is set,
  // stack is not compared.
  std::string error;
  bool cutOff = false;  // the code ends inside the instructions: run only as it is
};

// googletest makes a new fixture object for each test, so the queue starts empty and no case
// carries over from one test to the next.
class FusedInstructionTest : public MachineTest {
 protected:
  void add(std::string name, Expr e, std::vector<std::int32_t> stack, std::string error = "") {
    cases.push_back({std::move(name), std::move(e), std::move(stack), std::move(error)});
  }
  // Expects the overrun failure, so there is no stack to give. The code must lack operand bytes of
  // its last instruction, or the failure would not come from the cut.
  void addCutOff(std::string name, Expr e) {
    cases.push_back({std::move(name), std::move(e), {}, msg::kInstructionBufferOverrun, true});
  }
  // failure() runs the code and also catches a run whose result and report disagree. The evaluator
  // stays alive afterwards, which is why the cells can still be read through ctx(). A failed
  // ASSERT_EQ leaves only this function, so the remaining cases still run.
  void check(const FusedCase& c, const Expr& code) {
    EXPECT_EQ(failure(code), c.error);
    if (!c.error.empty()) return;
    // Compared before the loop, so that no cell beyond the real stack is read when the program
    // left too few.
    ASSERT_EQ(depth(), c.stack.size());
    for (std::size_t i = 0; i < c.stack.size(); ++i) {
      const StackValue& v = ctx().cellAt(static_cast<std::uint32_t>(i));
      // The tag is checked apart from the value: a store over an object or an int64 must replace
      // the tag as well.
      EXPECT_EQ(v.tag(), kTagInt32) << "cell " << i;
      EXPECT_EQ(v.int32(), c.stack[i]) << "cell " << i;
    }
  }
  void runCases() {
    for (const FusedCase& c : cases) {
      SCOPED_TRACE(c.name);
      {
        SCOPED_TRACE("at the end of the code");
        check(c, c.code);
      }
      // The halts would supply the missing operand bytes, and the expected overrun would not
      // occur.
      if (c.cutOff) continue;  // code behind would be read as its operands
      // A copy, since the halts must not end up in the queued case.
      Expr padded = c.code;
      // More bytes than the instructions under test need, so that room behind the code is not what
      // decides how they are run.
      for (int i = 0; i < 16; ++i) padded.halt();
      SCOPED_TRACE("with code behind");
      check(c, padded);
    }
  }
  std::vector<FusedCase> cases;
};

// [0, saved base 0, v]: a frame at 1 whose local 1 is v.
Expr frameWith(std::int32_t v) { return Expr().op(op::zero).enterFrame().i32(v); }

// Local n is cell n + 1 in these programs: local 1 is the 5 in cell 2, local 0 the saved base in
// cell 1 and local -1 the zero in cell 0. The loaded copy goes to cell 3 and the constant to cell
// 4, and the sum replaces both in cell 3. The cases vary the constant, the target of the store and
// the instruction that follows.
TEST_F(FusedInstructionTest, LocalPlusConstant) {
  add("i = i + 1", frameWith(5).local(1).i32(1).op(op::add32).setLocal(1).halt(), {0, 0, 6});
  add("i = i - 300", frameWith(5).local(1).i32(300).op(op::sub32).setLocal(1).halt(), {0, 0, -295});
  add("i = i + 100000", frameWith(5).local(1).i32(100000).op(op::add32).setLocal(1).halt(), {0, 0, 100005});
  add("u32 constant, second form", frameWith(5).local(1).op(0x19).u32(7).op(op::add32).setLocal(1).halt(),
      {0, 0, 12});
  add("wraps", frameWith(INT_MAX).local(1).i32(1).op(op::add32).setLocal(1).halt(), {0, 0, INT_MIN});
  add("wraps below", frameWith(INT_MIN).local(1).i32(1).op(op::sub32).setLocal(1).halt(), {0, 0, INT_MAX});
  // The 9 is local 2 and is overwritten with 5 + 1 = 6, while the loaded local 1 keeps its 5.
  add("into another local", frameWith(5).i32(9).local(1).i32(1).op(op::add32).setLocal(2).halt(), {0, 0, 5, 6});
  add("into the argument below the frame", frameWith(5).local(1).i32(1).op(op::add32).setLocal(-1).halt(),
      {6, 0, 5});
  add("into the frame cell", frameWith(5).local(1).i32(1).op(op::add32).setLocal(0).halt(), {0, 6, 5});
  // Local 2 is the sum's own cell: stored into itself, then popped.
  add("into the cell it is stored from", frameWith(5).local(1).i32(1).op(op::add32).setLocal(2).halt(), {0, 0, 5});
  // At the store the stack ends with the sum in cell 3, and local 3 would be cell 4.
  add("into a cell beyond the stack", frameWith(5).local(1).i32(1).op(op::add32).setLocal(3).halt(), {},
      msg::kOutOfStackIndexRange);
  add("over an object local", frameWith(5).op(op::pushNull).local(1).i32(1).op(op::add32).setLocal(2).halt(),
      {0, 0, 5, 6});
  // Without a store behind it the sum stays on the stack, on top of the unchanged local.
  add("sum kept", frameWith(5).local(1).i32(2).op(op::add32).halt(), {0, 0, 5, 7});
  add("sum then another instruction", frameWith(5).local(1).i32(2).op(op::add32).dup().halt(), {0, 0, 5, 7, 7});
  add("constant then another instruction", frameWith(5).local(1).i32(2).op(op::mul32).halt(), {0, 0, 5, 10});
  add("local then no constant", frameWith(5).local(1).local(1).op(op::add32).halt(), {0, 0, 5, 10});
  // The load itself accepts an int64; it is the int32 addition that must refuse it.
  add("an int64 local", Expr().op(op::zero).enterFrame().i64(5).local(1).i32(1).op(op::add32).setLocal(1).halt(),
      {}, msg::kTypeMismatch);
  // Only cells 0 to 2 exist at the load, and local 2 would be cell 3.
  add("a local beyond the stack", frameWith(5).local(2).i32(1).op(op::add32).setLocal(1).halt(), {},
      msg::kOutOfStackIndexRange);
  // Local -2 would be cell -1, one below the bottom of the stack.
  add("a local below the stack", frameWith(5).local(-2).i32(1).op(op::add32).setLocal(1).halt(), {},
      msg::kOutOfStackIndexRange);
  addCutOff("the store cut off", frameWith(5).local(1).i32(1).op(op::add32).op(op::storeLocal));
  addCutOff("the constant cut off", frameWith(5).local(1).op(0x15).u8(1));
  // dup leaves the original 5 in place, so only the copy takes part in the sum.
  add("copied top plus constant", Expr().i32(5).dup().i32(1).op(op::add32).halt(), {5, 6});
  runCases();
}

// Tries each relation on both sides of equality and at equality, with a jump behind it and
// without. The expected outcome comes from the table's flags and not from the instruction.
TEST_F(FusedInstructionTest, LocalComparedWithAConstantAndAJump) {
  struct Relation {
    const char* name;
    std::uint8_t opcode;
    bool lt, eq, gt;  // the outcomes it accepts
  };
  const Relation relations[] = {{"==", op::eq32, false, true, false}, {"!=", op::ne32, true, false, true},
                                {"<", op::lt32, true, false, false},  {">", op::gt32, false, false, true},
                                {"<=", op::le32, true, true, false},  {">=", op::ge32, false, true, true}};
  for (const Relation& r : relations) {
    // 4, 5 and 6 surround the 5 being compared. The larger ones vary the size of the constant, and
    // INT_MIN catches a comparison done by subtraction, as 5 - INT_MIN wraps to a negative number.
    for (const std::int32_t k : {4, 5, 6, 300, 70000, INT_MIN}) {
      const std::int32_t v = 5;
      // Picks the flag for how v lies to k. For "<=" and k = 6, 5 < 6 selects lt, which is true,
      // so the jump is taken; for k = 4 it selects gt, which is false, so the 7 is pushed.
      const bool holds = v < k ? r.lt : (v == k ? r.eq : r.gt);
      const std::string name = std::string("5 ") + r.name + " " + std::to_string(k);
      // Jumps over the 7 when the relation holds.
      std::vector<std::int32_t> after = {0, 0, v};
      if (!holds) after.push_back(7);
      add("local " + name, frameWith(v).local(1).i32(k).op(r.opcode).jumpIf("x").i32(7).label("x").halt(), after);
      std::vector<std::int32_t> copied = {v};
      if (!holds) copied.push_back(7);
      add("copied top " + name, Expr().i32(v).dup().i32(k).op(r.opcode).jumpIf("x").i32(7).label("x").halt(), copied);
      // With no jump to consume it, the outcome must remain on the stack as an int32 1 or 0.
      add("no jump " + name, frameWith(v).local(1).i32(k).op(r.opcode).halt(), {0, 0, v, holds ? 1 : 0});
    }
  }
  // The local goes 0, 1, 2, 3, and the test 3 < 3 ends the loop. The backward target is the load
  // at the start of the addition.
  add("jump backwards, a loop to 3", frameWith(0).label("l").local(1).i32(1).op(op::add32).setLocal(1)
                                         .local(1).i32(3).op(op::lt32).jumpIf("l").halt(),
      {0, 0, 3});
  // 5 < 9 holds, so the jump is taken. The target lies far beyond the code even with the halts
  // added, so both runs fail alike.
  add("jump beyond the end, clamped to it", frameWith(5).local(1).i32(9).op(op::lt32).op(0x0B).u32(0xFFFFFF00).i32(7)
                                                .halt(),
      {}, msg::kInstructionBufferOverrun);
  add("relative jump is not taken together", frameWith(5).local(1).i32(9).op(op::lt32).jumpIfRel("x").i32(7)
                                                 .label("x").halt(),
      {0, 0, 5});
  // One byte follows the jump where its target takes four, as the u32 in the case above shows.
  addCutOff("the jump cut off", frameWith(5).local(1).i32(9).op(op::lt32).op(0x0B).u8(0));
  addCutOff("the copied top's jump cut off", Expr().i32(5).dup().i32(9).op(op::lt32).op(0x0B).u8(0).u8(0));
  add("a double local", Expr().op(op::zero).enterFrame().f64(5).local(1).i32(9).op(op::lt32).jumpIf("x").label("x")
                            .halt(),
      {}, msg::kTypeMismatch);
  runCases();
}

// A loop bound kept in a second local: i <relation> n and a jump taken as one.
TEST_F(FusedInstructionTest, LocalComparedWithALocalAndAJump) {
  const std::pair<const char*, std::uint8_t> relations[] = {{"==", op::eq32}, {"!=", op::ne32}, {"<", op::lt32},
                                                            {">", op::gt32},  {"<=", op::le32}, {">=", op::ge32}};
  for (const auto& [name, opcode] : relations) {
    for (const std::int32_t n : {4, 5, 6, INT_MIN, INT_MAX}) {
      const std::int32_t i = 5;
      // The last arm stands for >= and takes whatever opcode is left, so a relation added to the
      // list needs an arm of its own here.
      const bool holds = opcode == op::eq32   ? i == n
                         : opcode == op::ne32 ? i != n
                         : opcode == op::lt32 ? i < n
                         : opcode == op::gt32 ? i > n
                         : opcode == op::le32 ? i <= n
                                              : i >= n;
      std::vector<std::int32_t> after = {0, 0, i, n};
      if (!holds) after.push_back(7);
      const std::string test = std::string("5 ") + name + " " + std::to_string(n);
      add(test, frameWith(i).i32(n).local(1).local(2).op(opcode).jumpIf("x").i32(7).label("x").halt(), after);
      add("no jump " + test, frameWith(i).i32(n).local(1).local(2).op(opcode).halt(), {0, 0, i, n, holds ? 1 : 0});
    }
  }
  // Local 2 is the cell the first load pushes (a 9 popped from it before): the local compared
  // with its own copy.
  add("the bound is the loaded copy",
      frameWith(5).i32(9).pop().local(1).local(2).op(op::eq32).jumpIf("x").i32(7).label("x").halt(), {0, 0, 5});
  // The loaded copy of local 1 is cell 3, so local 2 would exist at this point but local 3, cell
  // 4, does not.
  add("the bound beyond the stack", frameWith(5).local(1).local(3).op(op::lt32).jumpIf("x").label("x").halt(), {},
      msg::kOutOfStackIndexRange);
  add("the bound below the stack", frameWith(5).local(1).local(-2).op(op::lt32).jumpIf("x").label("x").halt(), {},
      msg::kOutOfStackIndexRange);
  add("an int64 bound", frameWith(5).i64(9).local(1).local(2).op(op::lt32).jumpIf("x").label("x").halt(), {},
      msg::kTypeMismatch);
  add("an object bound", frameWith(5).op(op::pushNull).local(1).local(2).op(op::lt32).jumpIf("x").label("x").halt(),
      {}, msg::kTypeMismatch);
  add("the same local twice", frameWith(5).local(1).local(1).op(op::le32).jumpIf("x").i32(7).label("x").halt(),
      {0, 0, 5});
  add("a relative jump is not taken together",
      frameWith(5).i32(9).local(1).local(2).op(op::lt32).jumpIfRel("x").i32(7).label("x").halt(), {0, 0, 5, 9});
  // Shares the two loads with the comparisons but ends in an addition, 5 + 9 = 14, so two loaded
  // locals alone must not lead to a comparison.
  add("an addition of the two", frameWith(5).i32(9).local(1).local(2).op(op::add32).halt(), {0, 0, 5, 9, 14});
  add("jump beyond the end, clamped to it",
      frameWith(5).i32(9).local(1).local(2).op(op::lt32).op(0x0B).u32(0xFFFFFF00).halt(), {},
      msg::kInstructionBufferOverrun);
  addCutOff("the jump cut off", frameWith(5).i32(9).local(1).local(2).op(op::lt32).op(0x0B).u8(0).u8(0));
  // The jump to t puts the test before the first addition. The body runs 1000 times, and 1000 <
  // 1000 then ends the loop with both locals equal.
  add("a counting loop to a bound in a local",
      frameWith(0).i32(1000).jump("t").label("l").local(1).i32(1).op(op::add32).setLocal(1).label("t").local(1)
          .local(2).op(op::lt32).jumpIf("l").halt(),
      {0, 0, 1000, 1000});
  runCases();
}

// A sum stored into a local, followed by a test of a local: taken as one only when the test reads
// the local just stored; otherwise the test must read its own local.
TEST_F(FusedInstructionTest, SumStoredThenTested) {
  // Adds 1 to local 1, stores the 6 into one local and tests another or the same one against k. A
  // 7 on top of the result means the test failed.
  const auto sumThenTest = [](std::int8_t into, std::int8_t tested, std::uint8_t relation, std::int32_t k) {
    return frameWith(5).i32(0).local(1).i32(1).op(op::add32).setLocal(into).local(tested).i32(k).op(relation)
        .jumpIf("x").i32(7).label("x").halt();
  };
  // Locals: 1 = 5, 2 = 0; the sum 6.
  add("stored and tested, u32, holds", sumThenTest(1, 1, op::lt32, 100000), {0, 0, 6, 0});
  add("stored and tested, u32, fails", sumThenTest(1, 1, op::gt32, 100000), {0, 0, 6, 0, 7});
  add("stored and tested, i8, holds", sumThenTest(1, 1, op::eq32, 6), {0, 0, 6, 0});
  add("stored and tested, i8, fails", sumThenTest(1, 1, op::ne32, 6), {0, 0, 6, 0, 7});
  add("stored into another local and tested there", sumThenTest(2, 2, op::eq32, 6), {0, 0, 5, 6});
  // Local 1 still holds 5, so 5 == 6 fails and the 7 is pushed. Testing the fresh sum by mistake
  // would take the jump.
  add("the other local tested", sumThenTest(2, 1, op::eq32, 6), {0, 0, 5, 6, 7});
  add("stored into the loaded local, another tested", sumThenTest(1, 2, op::eq32, 0), {0, 0, 6, 0});
  add("i16 constant in the test", sumThenTest(1, 1, op::lt32, 300), {0, 0, 6, 0});
  // The 9 pushed and popped has used the cell of local 3, the one into which the tested local is
  // loaded later. A bound of local 3 must therefore be read after that load.
  const auto sumThenBound = [](std::int8_t tested, std::int8_t bound, std::uint8_t relation) {
    return frameWith(5).i32(6).i32(9).pop().local(1).i32(1).op(op::add32).setLocal(1).local(tested).local(bound).op(relation)
        .jumpIf("x").i32(7).label("x").halt();
  };
  // Locals: 1 = 5, 2 = 6; the sum 6 into local 1.
  add("stored and tested against a local, holds", sumThenBound(1, 2, op::eq32), {0, 0, 6, 6});
  add("stored and tested against a local, fails", sumThenBound(1, 2, op::lt32), {0, 0, 6, 6, 7});
  add("stored and tested against itself", sumThenBound(1, 1, op::ge32), {0, 0, 6, 6});
  // The bound has to be the new 6: with the 5 from before the store, 6 == 5 would fail and leave a
  // 7.
  add("the bound is the stored local", sumThenBound(2, 1, op::eq32), {0, 0, 6, 6});
  add("the bound is the loaded copy", sumThenBound(1, 3, op::eq32), {0, 0, 6, 6});
  // With the tested local loaded the stack ends at cell 4, local 3, so local 4 is the first index
  // out of range.
  add("the bound beyond the stack", sumThenBound(1, 4, op::eq32), {}, msg::kOutOfStackIndexRange);
  add("a double bound",
      Expr().op(op::zero).enterFrame().i32(5).f64(6).local(1).i32(1).op(op::add32).setLocal(1).local(1).local(2)
          .op(op::lt32).jumpIf("x").label("x").halt(),
      {}, msg::kTypeMismatch);
  addCutOff("the test against a local cut off",
            frameWith(5).i32(6).local(1).i32(1).op(op::add32).setLocal(1).local(1).local(2).op(op::lt32).op(0x0B));
  add("subtraction then test",
      frameWith(5).local(1).i32(1).op(op::sub32).setLocal(1).local(1).i32(4).op(op::eq32).jumpIf("x").i32(7)
          .label("x").halt(),
      {0, 0, 4});
  add("the test jumps beyond the end",
      frameWith(5).local(1).i32(1).op(op::add32).setLocal(1).local(1).i32(9).op(op::lt32).op(0x0B).u32(0xFFFFFF00)
          .halt(),
      {}, msg::kInstructionBufferOverrun);
  // Local 2 is the cell the sum occupied until the store popped it. It is no longer on the stack,
  // and the test must fail instead of finding the old 6 there.
  add("the test's local beyond the stack",
      frameWith(5).local(1).i32(1).op(op::add32).setLocal(1).local(2).i32(9).op(op::lt32).jumpIf("x").label("x")
          .halt(),
      {}, msg::kOutOfStackIndexRange);
  add("stored over an object, then tested",
      frameWith(5).op(op::pushNull).local(1).i32(1).op(op::add32).setLocal(2).local(2).i32(6).op(op::eq32)
          .jumpIf("x").i32(7).label("x").halt(),
      {0, 0, 5, 6});
  addCutOff("the test's jump cut off",
            frameWith(5).local(1).i32(1).op(op::add32).setLocal(1).local(1).i32(9).op(op::lt32).op(0x0B).u8(0));
  add("a counting loop to 1000, tested at the bottom",
      frameWith(0).label("l").local(1).i32(1).op(op::add32).setLocal(1).local(1).i32(1000).op(op::lt32).jumpIf("l")
          .halt(),
      {0, 0, 1000});
  // Five subtractions give -5, and -5 > -5 ends the loop.
  add("a counting loop down to -5",
      frameWith(0).label("l").local(1).i32(1).op(op::sub32).setLocal(1).local(1).i32(-5).op(op::gt32).jumpIf("l")
          .halt(),
      {0, 0, -5});
  runCases();
}

// At the depth limit the cells the instructions push one by one would not fit: the stack
// overflows as it does for the instructions one after the other, and one cell further down it
// does not.
TEST_F(MachineTest, InstructionsTakenTogetherOverflowTheStackAsTheyWouldOneByOne) {
  using Cells = ExecutionContext::CellStack;
  enum class Pair { addAndStore, compareWithConstant, compareWithLocal };
  // Builds a stack of depthBefore cells and then runs one group of instructions on it. depthBefore
  // must be at least 4 for compareWithLocal, whose local 2 is the first filler cell.
  const auto program = [](std::uint32_t depthBefore, Pair pair) {
    Expr e = frameWith(0);
    std::uint32_t d = 3;
    while (d < depthBefore) {
      // The count is a single byte, so larger gaps take several instructions: from 3 to 600 it
      // pushes 255, 255 and 87 cells.
      const std::uint32_t n = std::min<std::uint32_t>(255, depthBefore - d);
      e.op(op::zeros).u8(static_cast<std::uint8_t>(n));
      d += n;
    }
    switch (pair) {
      case Pair::addAndStore: e.local(1).i32(1).op(op::add32).setLocal(1); break;
      case Pair::compareWithConstant: e.local(1).i32(100000).op(op::lt32).jumpIf("x").label("x"); break;
      case Pair::compareWithLocal: e.local(1).local(2).op(op::lt32).jumpIf("x").label("x"); break;
    }
    for (int i = 0; i < 16; ++i) e.halt();
    return e;
  };
  for (const Pair pair : {Pair::addAndStore, Pair::compareWithConstant, Pair::compareWithLocal}) {
    SCOPED_TRACE(static_cast<int>(pair));
    // One by one, two cells are pushed.
    const std::uint32_t fits = Cells::kMaxDepth - 2;
    // The two pushes bring the stack to exactly kMaxDepth, which is still allowed.
    EXPECT_EQ(failure(program(fits, pair)), "");
    // One cell deeper, the first push fits and the second does not, although the finished
    // instructions would leave the stack no deeper than before.
    EXPECT_EQ(failure(program(fits + 1, pair)), "Stack overflow.");
  }
}

}  // namespace
}  // namespace scripttest
