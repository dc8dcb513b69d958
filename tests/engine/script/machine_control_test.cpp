// The evaluator, control flow, constants, stack and frame instructions and native calls.
#include <algorithm>
#include <cmath>
#include <set>

#include "engine/script/native_call.h"
#include "engine/script/vm_string.h"
#include "tests/engine/script/machine_harness.h"
#include "tests/support/script_test_util.h"

namespace scripttest {
namespace {

using namespace tolvex;
namespace op = vell::testsupport::op;
namespace kind = vell::testsupport::kind;

// The 70 bytes without an instruction.
std::set<int> invalidBytes() {
  std::set<int> s;
  // Both ends are included, so a single byte is given as the same number twice.
  auto range = [&](int a, int b) {
    for (int i = a; i <= b; ++i) s.insert(i);
  };
  range(0x00, 0x07);
  range(0x1F, 0x1F);
  range(0x22, 0x22);
  range(0x27, 0x27);
  range(0x2B, 0x2F);
  range(0x45, 0x4F);
  range(0x5F, 0x5F);
  range(0x66, 0x6F);
  range(0x76, 0x77);
  range(0x7C, 0x7F);
  range(0xC6, 0xC7);
  range(0xE6, 0xFD);
  return s;
}

// ---- the evaluator

TEST_F(MachineTest, OptionOfThreeBytesGivesItsValueAndMovesPastIt) {
  // The first two bytes are the length 3, low byte first, followed by a one-byte constant 5 and
  // the halt. The 0xEE behind them must stay untouched, so the position ends at 2 + 3 = 5.
  code = {0x03, 0x00, 0x13, 0x05, 0xFF, 0xEE};
  kiv::ExpressionEvaluator ev(&vars, code.data(), static_cast<std::uint32_t>(code.size()), 0, types, &natives);
  ev.evaluate();
  EXPECT_EQ(ev.resultInt32(), 5);
  EXPECT_EQ(ev.resultAsDouble(), 5.0);
  // Asking an int32 result for a code address or an object gives zero or null and reports nothing,
  // as the empty recorder shows below.
  EXPECT_EQ(ev.resultCodeAddress(), 0u);
  EXPECT_EQ(ev.resultObjectPointer(), nullptr);
  EXPECT_EQ(ev.position(), 5u);
  EXPECT_TRUE(recorder->lines.empty());
}

// With nothing on the stack each accessor falls back to zero, null or an empty reference instead
// of failing, so callers need not check the depth first.
TEST_F(MachineTest, LoneHaltLeavesAnEmptyStack) {
  ASSERT_TRUE(run(Expr().halt()));
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(evaluator->resultInt32(), 0);
  EXPECT_EQ(evaluator->resultAsDouble(), 0.0);
  EXPECT_EQ(evaluator->resultObject(), nullptr);
  EXPECT_TRUE(evaluator->resultVariableRef().empty());
}

TEST_F(MachineTest, RunningOffTheCodeIsAnOverrunReportedToThePlayer) {
  EXPECT_EQ(failure(Expr().i32(5)), msg::kInstructionBufferOverrun);
  EXPECT_EQ(depth(), 0u) << "a failed run empties the stack";
  EXPECT_EQ(evaluator->resultInt32(), 0);
  // The jump itself succeeds; the overrun comes from fetching the next opcode at the end of the
  // code.
  EXPECT_EQ(failure(Expr().op(0x08).u32(0x00FFFFFF)), msg::kInstructionBufferOverrun) << "jump past the end";
  // A displacement that makes the target negative wraps and is clamped to the end.
  EXPECT_EQ(failure(Expr().op(0x09).u32(static_cast<std::uint32_t>(-100))), msg::kInstructionBufferOverrun);
  EXPECT_EQ(failure(Expr().op(0x13)), msg::kInstructionBufferOverrun) << "operand cut off";
  // Four runs failed with the same text, yet one line was recorded: repeated identical reports
  // reach the player once.
  ASSERT_EQ(recorder->lines.size(), 1u);
  EXPECT_EQ(recorder->lines[0],
            u"Failed to evaluate expression in this scenario program.\nBecause: Instruction buffer overrun.");
}

TEST_F(MachineTest, EveryInvalidByteIsRefusedAfterItIsConsumed) {
  for (int b : invalidBytes()) {
    SCOPED_TRACE(b);
    EXPECT_EQ(failure(Expr().op(static_cast<std::uint8_t>(b)).halt()), msg::kInvalidOpecode);
    // Position 1 means the opcode byte was read and the halt behind it was not.
    EXPECT_EQ(ctx().reader()->position(), 1u);
  }
  EXPECT_EQ(recorder->lines.back(), u"Failed to evaluate expression in this scenario program.\nBecause: Invalid opecode.");
}

TEST_F(MachineTest, EveryOtherByteHasAnInstruction) {
  // With an empty stack each fails in its own way (or succeeds), never as an invalid opcode.
  const std::set<int> invalid = invalidBytes();
  for (int b = 0; b < 256; ++b) {
    if (invalid.count(b)) continue;
    SCOPED_TRACE(b);
    // All-ones operands: far jumps are clamped to the end, near ones land on a halt.
    Expr e;
    // Sixteen 0xFF bytes cover the operands an instruction may read here, and 0xFF is also the
    // halt, so whatever is left over ends the run.
    e.op(static_cast<std::uint8_t>(b)).u64(~0ull).u64(~0ull).halt();
    // The result is ignored on purpose: success and failure are both fine, as long as the message
    // is not the one for an invalid opcode.
    run(e);
    EXPECT_NE(error(), msg::kInvalidOpecode);
  }
}

// Options follow each other in the stream, so a broken one must not shift the start of the next.
// The position comes from the length field, not from where the run stopped.
TEST_F(MachineTest, AFailedOptionStillMovesPastItsLength) {
  // Two options: the first fails inside, the second is read normally.
  code = {0x03, 0x00, 0x00, 0x13, 0x07, 0x03, 0x00, 0x13, 0x09, 0xFF};
  // This option occupies bytes 0 to 4 and fails on its first byte, 0x00. The next one begins at 5
  // and yields 9.
  kiv::ExpressionEvaluator first(&vars, code.data(), static_cast<std::uint32_t>(code.size()), 0, types, &natives);
  first.evaluate();
  EXPECT_EQ(first.resultInt32(), 0);
  EXPECT_EQ(first.position(), 5u);
  EXPECT_EQ(error(), msg::kInvalidOpecode);
  kiv::ExpressionEvaluator second(&vars, code.data(), static_cast<std::uint32_t>(code.size()), first.position(), types,
                                  &natives);
  second.evaluate();
  EXPECT_EQ(second.resultInt32(), 9);
  // A length field cut off by the end reaches the caller.
  kiv::ExpressionEvaluator cut(&vars, code.data(), static_cast<std::uint32_t>(code.size()), 9, types, &natives);
  // From offset 9 only one of the two length bytes exists. Without a length there is no option to
  // step past, so this error is thrown to the caller rather than reported and swallowed.
  EXPECT_EQ(vmError([&] { cut.evaluate(); }), msg::kInstructionBufferOverrun);
  // A length beyond the end is clamped to it.
  code = {0xFF, 0x00, 0xFF};
  // The length field says 255 but one byte follows it, the halt. Clamping lets the run finish
  // normally and leaves the position at 3.
  kiv::ExpressionEvaluator longer(&vars, code.data(), 3, 0, types, &natives);
  longer.evaluate();
  EXPECT_EQ(longer.position(), 3u);
}

// A second run that executed the constant again would leave two cells; the depth of 1 shows that
// nothing ran.
TEST_F(MachineTest, HaltStaysSetSoASecondRunReturnsAtOnce) {
  ASSERT_TRUE(run(Expr().i32(1).halt()));
  EXPECT_TRUE(evaluator->run());
  EXPECT_EQ(depth(), 1u);
}

// Native functions can throw anything. What derives from std::exception is reported with its
// what() text, anything else with a fixed message, and in both cases the stack is emptied as for a
// script error.
TEST_F(MachineTest, ExceptionsOtherThanScriptErrorsAreReportedToo) {
  std::uint32_t which = 0;
  // The lambda reads which by reference, so one registered function and one piece of byte code
  // serve all three cases.
  natives.addFunction({1, 0, 0, {}}, [&](ExecutionContext&) {
    if (which == 0) throw std::out_of_range("index out of range.");
    if (which == 1) throw std::bad_alloc();
    throw 42;
  });
  // Byte code calls natives through entries of an import table. Binding a list with the function's
  // key makes it entry 0, the index used in the call below.
  auto imports = std::make_shared<kiv::SecOptionTuple>();
  imports->items.push_back(std::make_shared<kiv::SecOptionBinary>(kiv::NativeFunctionId{1, 0, 0, {}}.key()));
  ASSERT_TRUE(natives.bindImports(imports));
  const Expr call = Expr().nativeCall(0, {}).halt();
  EXPECT_EQ(failure(call), "index out of range.");
  which = 1;
  EXPECT_EQ(failure(call), "std::bad_alloc");
  which = 2;
  EXPECT_EQ(failure(call), "Unknown error.");
  EXPECT_EQ(depth(), 0u);
}

// Each accessor converts only where the top cell allows it and otherwise returns an empty value.
// The runs below put an object, an int64, floats, a code address and a reference on top in turn.
TEST_F(MachineTest, ResultAccessorsTakeTheTopCellInTheFormAsked) {
  const std::uint32_t unit = addPrim(kind::i8);
  ASSERT_TRUE(run(Expr().byteStr(unit, "abc").halt()));
  EXPECT_EQ(evaluator->resultAsString(932), "abc");
  // Code page 1200 means UTF-16, whose two-byte units do not match an array of one-byte units, so
  // the string comes back empty. Page 65001 is UTF-8 and decodes the same bytes to wide
  // characters.
  EXPECT_EQ(evaluator->resultAsString(1200), "") << "units of another kind";
  EXPECT_EQ(evaluator->resultAsWString(65001), u"abc");
  // The returned ObjectRef owns a count of its own, so the caller may keep the object after the
  // stack lets go of it.
  ObjectRef held = evaluator->resultObject();
  EXPECT_EQ(held->count(), 2) << "the stack's count and the caller's";
  EXPECT_EQ(evaluator->resultObjectPointer(), held.get());

  // Two to the power of 40 does not fit an int32 but is exact as a double, so the two accessors
  // must answer differently.
  ASSERT_TRUE(run(Expr().i64(1LL << 40).halt()));
  EXPECT_EQ(evaluator->resultAsDouble(), 1099511627776.0);
  EXPECT_EQ(evaluator->resultInt32(), 0) << "an int64 is not an int32";
  ASSERT_TRUE(run(Expr().f32(2.5f).halt()));
  EXPECT_EQ(evaluator->resultAsDouble(), 2.5);
  ASSERT_TRUE(run(Expr().addressAt(1234).halt()));
  EXPECT_EQ(evaluator->resultCodeAddress(), 1234u);

  // The record has one int32 member, so the path {0} below preset 0 ends at that member, and the
  // reference must carry the member's type rather than the record's.
  vars.game = Object::create(std::make_shared<RecordType>(
      std::vector<RecordType::Member>{{"a", std::make_shared<PrimitiveType>(kind::i32)}}));
  ASSERT_TRUE(run(Expr().var(0, {0}).halt()));
  VariableRef r = evaluator->resultVariableRef();
  EXPECT_EQ(vars.refsMade, 1) << "references come from the variable manager";
  EXPECT_EQ(r.object.get(), vars.game.get());
  EXPECT_EQ(r.type, static_cast<const RecordType*>(vars.game->type())->memberType(0).get());
}

// Preset 0 is the game object, 1 the system object, 2 the current frame and 3 the import table.
// The different values 11 and 22 would reveal swapped slots.
TEST_F(MachineTest, PresetsAreLoadedForEveryRun) {
  vars.game = Object::create(std::make_shared<PrimitiveType>(kind::i32));
  vars.system = Object::create(std::make_shared<PrimitiveType>(kind::i32));
  storeRaw<std::int32_t>(vars.game->data(), 11);
  storeRaw<std::int32_t>(vars.system->data(), 22);
  ASSERT_TRUE(run(Expr().presetRef(0).load(kind::i32).presetRef(1).load(kind::i32).op(op::preset).u8(2).halt()));
  // The cell helper counts from the top, so the value pushed first is cell 2 of three.
  EXPECT_EQ(cell(2).int32(), 11);
  EXPECT_EQ(cell(1).int32(), 22);
  EXPECT_EQ(cell(0).tag(), kTagObject);
  EXPECT_EQ(cell(0).object(), nullptr) << "no current frame";
  // Pushing a null preset as an object is allowed, as the run above shows, but a reference needs
  // an object to point into.
  EXPECT_EQ(failure(Expr().presetRef(2).halt()), msg::kNullObjectReference);
  EXPECT_EQ(failure(Expr().presetRef(4).halt()), msg::kInvalidPresetObjectIndex);
}

// ---- control flow

// Byte code and the cells it leaves (int32 values, or code addresses), or its failure.
struct StackCase {
  const char* name;
  Expr code;
  std::vector<std::int64_t> stack;  // bottom first
  // An empty text means the run must succeed and leave exactly the cells listed in stack.
  std::string error;
};

// Tests queue their cases with add and then call runCases once, which runs them in the order
// added. Without that final call nothing is checked.
class StackCaseTest : public MachineTest {
 protected:
  void add(const char* name, Expr e, std::vector<std::int64_t> stack, std::string error = "") {
    cases.push_back({name, std::move(e), std::move(stack), std::move(error)});
  }
  void runCases() {
    for (const StackCase& c : cases) {
      SCOPED_TRACE(c.name);
      // failure gives back an empty text for a run that succeeded, so one comparison covers good
      // and bad cases alike.
      EXPECT_EQ(failure(c.code), c.error);
      // A failed run empties the stack, so there are no cells left to compare.
      if (!c.error.empty()) continue;
      // A wrong depth leaves the function here, because the loop below would otherwise read cells
      // that do not exist.
      ASSERT_EQ(depth(), c.stack.size());
      for (std::size_t i = 0; i < c.stack.size(); ++i) {
        // cellAt counts from the bottom, matching the order of the expected list, while the cell
        // helper used elsewhere counts from the top.
        const StackValue& v = ctx().cellAt(static_cast<std::uint32_t>(i));
        // Addresses are widened as unsigned values, so 0xFFFFFFF0 stays a large positive number;
        // int32 cells keep their sign.
        const std::int64_t got = v.tag() == kTagCodeAddress ? std::int64_t{v.codeAddress()} : v.int32();
        EXPECT_EQ(got, c.stack[i]) << "cell " << i;
      }
    }
  }
  std::vector<StackCase> cases;
};

// Most cases place a marker constant between a jump and its label: the marker on the final stack
// tells whether the jump was taken. Absolute, relative and popped targets must behave alike.
TEST_F(StackCaseTest, ControlFlowInstructions) {
  add("jump", Expr().jump("x").i32(1).label("x").i32(2).halt(), {2});
  add("jump relative", Expr().jumpRel("x").i32(1).label("x").i32(2).halt(), {2});
  add("jump to popped address", Expr().address("x").op(0x0A).i32(1).label("x").i32(2).halt(), {2});
  // Any nonzero int32 counts as true; 3 and -1 are used here as well as 1.
  add("jump if true", Expr().i32(3).jumpIf("x").i32(1).label("x").halt(), {});
  add("jump if false", Expr().i32(0).jumpIf("x").i32(1).label("x").halt(), {1});
  add("jump if relative", Expr().i32(-1).jumpIfRel("x").i32(1).label("x").halt(), {});
  add("jump if popped", Expr().i32(1).address("x").op(0x0D).i32(1).label("x").halt(), {});
  add("jump if popped, false", Expr().i32(0).address("x").op(0x0D).i32(1).label("x").halt(), {1});
  // The call leaves the return address on the stack and the routine pushes 7 above it. 0x51 swaps
  // the two so that ret finds the address on top; 7 stays, and the caller adds 9.
  add("call and return", Expr().call("sub").i32(9).halt().label("sub").i32(7).op(0x51).ret(), {7, 9});
  add("call relative", Expr().callRel("sub").i32(9).halt().label("sub").i32(7).op(0x51).ret(), {7, 9});
  add("call popped", Expr().address("sub").op(0x10).i32(9).halt().label("sub").ret(), {9});
  // The instruction is one opcode byte and a four-byte displacement, so a label directly behind it
  // has the absolute address 5.
  add("address relative", Expr().addressRel("x").label("x").halt(), {5});
  // Only jumping clamps a target to the end of the code. An address that is merely pushed keeps
  // its value, even far outside.
  add("address constant unclamped", Expr().addressAt(0xFFFFFFF0).halt(), {0xFFFFFFF0});
  add("address plus int", Expr().addressAt(100).i32(-1).op(0x73).halt(), {99});
  add("addresses equal", Expr().addressAt(5).addressAt(5).op(0x74).addressAt(5).addressAt(6).op(0x74).halt(),
      {1, 0});
  add("addresses differ", Expr().addressAt(5).addressAt(6).op(0x75).halt(), {1});
  add("condition must be int32", Expr().f64(1).jumpIf("x").label("x").halt(), {}, msg::kTypeMismatch);
  add("condition missing", Expr().jumpIf("x").label("x").halt(), {}, msg::kShortStackSize);
  add("return needs an address", Expr().i32(1).ret(), {}, msg::kTypeMismatch);
  add("return on empty stack", Expr().ret(), {}, msg::kShortStackSize);
  // The working order is address below and int on top, as in 100 + -1 = 99. Here the cells are the
  // other way round and the types no longer fit.
  add("address plus: int on top", Expr().i32(1).addressAt(1).op(0x73).halt(), {}, msg::kTypeMismatch);
  add("address compare: one cell", Expr().addressAt(1).op(0x74).halt(), {}, msg::kShortStackSize);
  add("address compare: ints", Expr().i32(1).i32(1).op(0x75).halt(), {}, msg::kTypeMismatch);
  add("jump operand cut off", Expr().op(0x08).u8(0), {}, msg::kInstructionBufferOverrun);
  // A comparison and the conditional jump on it, and a small constant added: taken together
  // by the loop, with the same effect as one after the other.
  add("compare then jump, taken", Expr().i32(1).i32(2).op(op::lt32).jumpIf("x").i32(7).label("x").halt(), {});
  // 2 < 2 is false, so the jump falls through and 7 is pushed; in the case above, 1 < 2 skips it.
  add("compare then jump, not taken", Expr().i32(2).i32(2).op(op::lt32).jumpIf("x").i32(7).label("x").halt(), {7});
  // The comparison itself is complete, but its jump has one of four operand bytes. Combining the
  // two must still end in the overrun that separate steps would give.
  add("compare then a cut-off jump", Expr().i32(1).i32(2).op(op::ge32).op(0x0B).u8(0), {}, msg::kInstructionBufferOverrun);
  add("compare then jump on floats", Expr().f64(1).i32(2).op(op::lt32).jumpIf("x").label("x").halt(), {},
      msg::kTypeMismatch);
  // 5 + 3 - 1 = 7, with both small constants folded into the arithmetic that follows them.
  add("small constant added", Expr().i32(5).i32(3).op(op::add32).i32(1).op(op::sub32).halt(), {7});
  add("small constant added to a double", Expr().f64(5).i32(3).op(op::add32).halt(), {}, msg::kTypeMismatch);
  // The constant is the only operand. Adding it directly must not hide that the other one is
  // missing.
  add("small constant added to nothing", Expr().i32(3).op(op::add32).halt(), {}, msg::kShortStackSize);

  runCases();
}

TEST_F(MachineTest, CallPushesTheAddressBehindItsOperand) {
  ASSERT_TRUE(run(Expr().call("sub").label("back").halt().label("sub").halt()));
  ASSERT_EQ(cell(0).tag(), kTagCodeAddress);
  // The call is one opcode byte and four operand bytes, so execution resumes at 5.
  EXPECT_EQ(cell(0).codeAddress(), 5u);
  // Pushing the address takes bytes 0 to 4 and 0x10 is byte 5, which makes the return address 6.
  ASSERT_TRUE(run(Expr().address("sub").op(0x10).halt().label("sub").halt()));
  EXPECT_EQ(cell(0).codeAddress(), 6u) << "0x10 returns behind its opcode";
}

// ---- constants

TEST_F(MachineTest, ConstantInstructions) {
  struct C {
    ByteVector bytes;
    std::int32_t tag;
    std::int64_t bits;  // int payloads, or the float's or double's bits
  };
  // Operands are stored low byte first. Two opcodes can read the same bytes with and without sign:
  // 0xFB gives -5 under 0x13 but 251 under 0x17, and 0x8000 gives -32768 under 0x14 but 32768
  // under 0x18.
  const std::vector<C> cases = {
      {{0x13, 0xFB}, kTagInt32, -5},
      {{0x14, 0x00, 0x80}, kTagInt32, -32768},
      {{0x15, 0xFF, 0xFF, 0xFF, 0xFF}, kTagInt32, -1},
      {{0x19, 0x01, 0x00, 0x00, 0x80}, kTagInt32, static_cast<std::int32_t>(0x80000001u)},
      {{0x16, 1, 2, 3, 4, 5, 6, 7, 0x88}, kTagInt64, static_cast<std::int64_t>(0x8807060504030201ull)},
      {{0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kTagInt64, -1},
      {{0x17, 0xFB}, kTagInt32, 251},
      {{0x18, 0x00, 0x80}, kTagInt32, 32768},
      {{0x1B, 0x00, 0x00, 0xC0, 0x3F}, kTagFloat, 0x3FC00000},
      {{0x1C, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, kTagDouble, 0x7FF8000000000000},
  };
  for (const C& c : cases) {
    Expr e;
    for (auto b : c.bytes) e.u8(b);
    ASSERT_TRUE(run(e.halt())) << error();
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(cell(0).tag(), c.tag) << int(c.bytes[0]);
    std::int64_t bits = 0;
    switch (c.tag) {
      case kTagInt32: bits = cell(0).int32(); break;
      case kTagInt64: bits = cell(0).int64(); break;
      // Floating values are compared by their bits, since the double in the last case is a NaN and
      // would compare unequal even to itself.
      case kTagFloat: bits = std::bit_cast<std::uint32_t>(cell(0).float32()); break;
      default: bits = std::bit_cast<std::int64_t>(cell(0).float64()); break;
    }
    EXPECT_EQ(bits, c.bits) << int(c.bytes[0]);
  }
}

TEST_F(MachineTest, RecordAndArrayConstantsReadTheirMembersInOrder) {
  // The three primitive types and the record below are the only registered types; the size check
  // of 4 further down depends on that.
  const std::uint32_t i8 = addPrim(kind::i8), f32 = addPrim(kind::f32), i32 = addPrim(kind::i32);
  const std::uint32_t rec = addType(std::make_shared<RecordType>(
      std::vector<RecordType::Member>{{"a", types->typeAt(i8)}, {"b", types->typeAt(f32)}}));
  // A record {kind 0, kind 4} takes exactly 5 bytes: the next instruction follows at once.
  ASSERT_TRUE(run(Expr().constant(rec, ConstData().i8(-2).f32(1.5f)).i32(3).halt())) << error();
  ASSERT_EQ(depth(), 2u);
  const Object* o = cell(1).object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->type(), types->typeAt(rec).get());
  EXPECT_EQ(loadRaw<std::int8_t>(o->data()), -2);
  EXPECT_EQ(loadRaw<float>(o->data() + 1), 1.5f);
  // The stack cell is the sole owner. A higher count would mean the instruction kept one for
  // itself.
  EXPECT_EQ(o->count(), 1);

  // 0x1E with four-byte operands and 0x7A with one-byte operands.
  ASSERT_TRUE(run(Expr().op(0x1E).u32(i32).u32(2).u32(7).u32(0xFFFFFFFF).halt()));
  const auto* a = static_cast<const ArrayType*>(cell(0).object()->type());
  EXPECT_EQ(a->elementCount(), 2u);
  EXPECT_EQ(a->elementType().get(), types->typeAt(i32).get());
  // The second int32 begins at byte 4, and 0xFFFFFFFF read as signed is -1.
  EXPECT_EQ(loadRaw<std::int32_t>(cell(0).object()->data() + 4), -1);
  EXPECT_EQ(types->size(), 4u) << "array types of constants are not registered";
  ASSERT_TRUE(run(Expr().str(i8, u"hi", 65001).halt()));
  EXPECT_EQ(evaluator->resultAsString(65001), "hi");
  // The type index and the length both fit one byte, so the builder must have chosen the short
  // form; otherwise this run would not have tested 0x7A at all.
  EXPECT_EQ(code[0], 0x7A);

  EXPECT_EQ(failure(Expr().constant(99, ConstData()).halt()), msg::kInvalidTypeIndex);
  EXPECT_EQ(failure(Expr().op(0x7A).u8(99).u8(0).halt()), msg::kInvalidTypeIndex);
  // The record needs 5 bytes but only its first member and the halt remain, so the float cannot be
  // read.
  EXPECT_EQ(failure(Expr().constant(rec, ConstData().i8(1)).halt()), msg::kInstructionBufferOverrun);
}

TEST_F(MachineTest, ConstantsCannotHoldObjectsAndNeverAllocateBeyondTheCode) {
  const std::uint32_t obj = addPrim(kind::object), i8 = addPrim(kind::i8);
  // Eight bytes follow the count, so the refusal is due to the element kind and not to missing
  // data.
  EXPECT_EQ(failure(Expr().op(0x7A).u8(obj).u8(1).u64(0).halt()), msg::kCannotReadObjectReference);
  EXPECT_EQ(failure(Expr().constant(obj, ConstData()).halt()), msg::kCannotReadObjectReference);
  ASSERT_TRUE(run(Expr().op(0x7A).u8(obj).u8(0).halt())) << "an empty array of objects is fine";
  EXPECT_EQ(static_cast<const ArrayType*>(cell(0).object()->type())->elementCount(), 0u);
  // A count far beyond the remaining bytes fails before any object is made.
  EXPECT_EQ(failure(Expr().op(0x1E).u32(i8).u32(0x7FFFFFF0).u32(0).halt()), msg::kInstructionBufferOverrun);
  // At this count the array's size is already too large for a type, which is reported instead of
  // the missing bytes.
  EXPECT_EQ(failure(Expr().op(0x1E).u32(i8).u32(0xFFFFFFFF).halt()), msg::kTypeSizeTooLarge);
}

// ---- stack and frames

TEST_F(StackCaseTest, StackInstructions) {
  add("dup", Expr().i32(4).op(0x50).halt(), {4, 4});
  add("dup empty", Expr().op(0x50).halt(), {}, msg::kShortStackSize);
  add("swap", Expr().i32(1).i32(2).op(0x51).halt(), {2, 1});
  add("swap one", Expr().i32(1).op(0x51).halt(), {}, msg::kShortStackSize);
  add("pop", Expr().i32(1).i32(2).op(0x52).halt(), {1});
  add("pop empty", Expr().op(0x52).halt(), {}, msg::kStackEmpty);
  add("pop many", Expr().i32(1).i32(2).i32(3).popMany(2).halt(), {1});
  add("pop too many", Expr().i32(1).popMany(2).halt(), {}, msg::kShortStackSize);
  add("push zero", Expr().op(0x54).halt(), {0});
  add("push zeros", Expr().op(0x55).u8(3).halt(), {0, 0, 0});
  add("push no zeros", Expr().op(0x55).u8(0).halt(), {});
  add("pick 0 copies the top", Expr().i32(1).i32(2).op(0x60).u8(0).halt(), {1, 2, 2});
  add("pick 1", Expr().i32(1).i32(2).op(0x60).u8(1).halt(), {1, 2, 1});
  add("pick beyond", Expr().i32(1).op(0x60).u8(1).halt(), {}, msg::kOutOfStackIndexRange);
  // The value is popped first and the distance counts from the new top. From [1, 2, 3] the 3
  // replaces the 2 at distance 0, or the 1 at distance 1.
  add("put 0", Expr().i32(1).i32(2).i32(3).op(0x61).u8(0).halt(), {1, 3});
  add("put 1", Expr().i32(1).i32(2).i32(3).op(0x61).u8(1).halt(), {3, 2});
  // Two cells are there before the value is popped and one afterwards, so distance 1 is already
  // outside.
  add("put beyond", Expr().i32(1).i32(2).op(0x61).u8(1).halt(), {}, msg::kOutOfStackIndexRange);
  add("pick at", Expr().i32(7).i32(8).i32(0).op(0x62).halt(), {7, 8, 7});
  // Index 1 names the very cell that holds the index. It is still readable at that moment, so the
  // copy is the index itself; index 2 in the next case is the first one outside.
  add("pick at itself", Expr().i32(7).i32(1).op(0x62).halt(), {7, 1});
  add("pick at beyond", Expr().i32(7).i32(2).op(0x62).halt(), {}, msg::kOutOfStackIndexRange);
  add("pick at negative", Expr().i32(7).i32(-1).op(0x62).halt(), {}, msg::kOutOfStackIndexRange);
  add("pick at needs int", Expr().f64(0).op(0x62).halt(), {}, msg::kTypeMismatch);
  add("pick at empty", Expr().op(0x62).halt(), {}, msg::kShortStackSize);
  // The index 0 lies below the value 9. Both are popped and cell 0, the former 7, becomes 9.
  add("put at", Expr().i32(7).i32(8).i32(0).i32(9).op(0x63).halt(), {9, 8});
  add("put at needs int below", Expr().f64(0).i32(9).op(0x63).halt(), {}, msg::kTypeMismatch);
  add("put at one cell", Expr().i32(0).op(0x63).halt(), {}, msg::kShortStackSize);
  add("put at beyond", Expr().i32(5).i32(9).op(0x63).halt(), {}, msg::kOutOfStackIndexRange);
  // The depth is taken before the result is pushed: two cells give 2, not 3.
  add("depth", Expr().i32(1).i32(1).op(0x65).halt(), {1, 1, 2});
  add("frame base", Expr().i32(1).op(0x64).halt(), {1, 0});
  runCases();
}

TEST_F(MachineTest, FramesKeepLocalsAboveTheBaseAndArgumentsBelowIt) {
  // An argument, a frame, two locals; copy the first local, reach the argument with d = -1.
  ASSERT_TRUE(run(Expr().i32(10).enterFrame().i32(20).i32(21).local(1).local(-1).halt()));
  // The base is the index of the frame cell itself. Local 1 is thus the first cell above it and -1
  // the last argument below it.
  EXPECT_EQ(ctx().frameBase(), 1);
  ASSERT_EQ(depth(), 6u);
  EXPECT_EQ(cell(1).int32(), 20);
  EXPECT_EQ(cell(0).int32(), 10);
  EXPECT_EQ(ctx().cellAt(1).int32(), 0) << "the frame cell holds the old base";
  // Store into a local, leave: the locals and the frame cell go, the old base comes back.
  ASSERT_TRUE(run(Expr().i32(10).enterFrame().i32(20).i32(30).setLocal(1).local(1).op(op::frameBase)
                      .enterFrame().op(op::frameBase).leaveFrame().op(op::frameBase).leaveFrame().op(op::frameBase)
                      .halt()));
  // Before the first leave: [10, 0, 30, 30, 1, 1, 5]; after it [10, 0, 30, 30, 1, 1]; after the
  // second [10, 0].
  ASSERT_EQ(depth(), 2u);
  // The second leave cuts the stack at cell 1, so the frame cell, the local and everything pushed
  // since go together and only the argument remains below the final base.
  EXPECT_EQ(cell(1).int32(), 10);
  EXPECT_EQ(cell(0).int32(), 0) << "the outermost base again";
  // The base starts at 0, so local 0 would be cell 0, which an empty stack does not have.
  EXPECT_EQ(failure(Expr().local(0).halt()), msg::kOutOfStackIndexRange) << "no frame cell yet";
  EXPECT_EQ(failure(Expr().enterFrame().local(-2).halt()), msg::kOutOfStackIndexRange);
  // Only the frame cell exists, so there is no cell at distance 1 above the base to store into.
  EXPECT_EQ(failure(Expr().enterFrame().setLocal(1).halt()), msg::kOutOfStackIndexRange);
  EXPECT_EQ(failure(Expr().setLocal(0).halt()), msg::kShortStackSize);
  // Without a frame there is no saved base to return to, and the base is left underflowing rather
  // than read from nowhere.
  EXPECT_EQ(failure(Expr().leaveFrame().halt()), msg::kLocalFrameUnderflow);
  // A frame cell overwritten by something else than an int32.
  EXPECT_EQ(failure(Expr().enterFrame().f64(1).setLocal(0).leaveFrame().halt()), msg::kTypeMismatch);
}

// The loop has no exit of its own, so the depth limit is what ends the run, as an ordinary error
// that also empties the stack.
TEST_F(MachineTest, AnEndlessPushEndsAtTheDepthLimit) {
  EXPECT_EQ(failure(Expr().label("l").op(op::zero).jump("l")), "Stack overflow.");
  EXPECT_EQ(depth(), 0u);
}

TEST_F(MachineTest, CopiesOfObjectCellsCountTheObject) {
  vars.game = Object::create(std::make_shared<PrimitiveType>(kind::i32));
  // The preset push, the dup and the pick give three object cells. The frame cell is then cell 3,
  // so local -1 copies cell 2, the fourth one holding the object.
  ASSERT_TRUE(run(Expr().op(op::preset).u8(0).dup().op(0x60).u8(1).enterFrame().local(-1).halt()));
  EXPECT_EQ(vars.game->count(), 1 + 1 + 4) << "ours, the preset's, four cells";
  // Destroying the evaluator gives up both the cells and the preset's count, leaving the test's
  // own.
  evaluator.reset();
  EXPECT_EQ(vars.game->count(), 1);
}

// ---- native calls

class NativeCallTest : public MachineTest {
 protected:
  // The position of a key in the list becomes the entry index that a native call names in its
  // four-byte operand.
  void bind(std::vector<std::string> keys) {
    auto imports = std::make_shared<kiv::SecOptionTuple>();
    for (auto& k : keys) imports->items.push_back(std::make_shared<kiv::SecOptionBinary>(k));
    ASSERT_TRUE(natives.bindImports(imports));
  }
  // The tests tell functions apart by the first number of the id alone; the remaining parts stay
  // the same as in the addFunction calls.
  static std::string key(std::uint32_t d1) { return kiv::NativeFunctionId{d1, 0, 0, {}}.key(); }
};

// At the call the stack is [99, 0, 10.5, 3, 0]: a placeholder, two arguments and an extra top
// cell. The function writes 10.5 - 3 = 7.5 into the placeholder, and the three pops after the call
// leave [99, 7.5].
TEST_F(NativeCallTest, ArgumentsSitBelowTheTopCellAndTheResultBelowThem) {
  natives.addFunction({1, 0, 0, {}}, [](ExecutionContext& c) {
    NativeCall call(c, 2);
    call.returnDouble(call.doubleArg(0) - call.int32Arg(1));
  });
  bind({key(1)});
  ASSERT_TRUE(run(Expr().i32(99).nativeCall(0, {Expr().f64(10.5), Expr().i32(3)}).halt())) << error();
  ASSERT_EQ(depth(), 2u);
  EXPECT_EQ(cell(0).float64(), 7.5);
  EXPECT_EQ(cell(1).int32(), 99);
  // Too few cells, and arguments of the wrong tag.
  EXPECT_EQ(failure(Expr().i32(1).i32(2).i32(3).op(0xFE).u8(3).u32(0).halt()), msg::kShortStackSize);
  // The function asks for a double as argument 0 and finds an int32. Arguments are not converted.
  EXPECT_EQ(failure(Expr().nativeCall(0, {Expr().i32(10), Expr().i32(3)}).halt()), msg::kTypeMismatch);
}

TEST_F(NativeCallTest, EntriesAreCheckedBeforeTheCall) {
  int calls = 0;
  natives.addFunction({1, 0, 0, {}}, [&](ExecutionContext&) { ++calls; });
  // Entries 0 and 2 name the same function, so calling through entry 2 also shows that the
  // function need not sit at its own position in the table.
  bind({key(1), std::string(), key(1)});
  ASSERT_TRUE(run(Expr().op(0xFE).u8(3).u32(2).halt()));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(failure(Expr().op(0xFE).u8(3).u32(1).halt()), msg::kInvalidNativeFunctionCall) << "unbound entry";
  // The table has three entries, 0 to 2, so 3 is just past its end.
  EXPECT_EQ(failure(Expr().op(0xFE).u8(3).u32(3).halt()), msg::kArrayIndexOutOfRange);
  EXPECT_EQ(failure(Expr().op(0xFE).u8(4).u32(0).halt()), msg::kInvalidPresetObjectIndex);
  // Preset 4 does not exist either, but the entry operand is cut off, and that is what gets
  // reported: nothing is looked up until both operands are read.
  EXPECT_EQ(failure(Expr().op(0xFE).u8(4).u8(0)), msg::kInstructionBufferOverrun) << "both operands first";
  EXPECT_EQ(failure(Expr().op(0xFE).u8(2).u32(0).halt()), msg::kNullObjectReference);
  // The object now exists but is a plain int64, and a table has to be an object with members to be
  // indexed.
  vars.game = Object::create(std::make_shared<PrimitiveType>(kind::i64));
  EXPECT_EQ(failure(Expr().op(0xFE).u8(0).u32(0).halt()), msg::kNotCompositionType);
  EXPECT_EQ(calls, 1);
}

// The import table is an ordinary object that scripts can reach through preset 3, so a call has to
// check the entry it finds there before using it.
TEST_F(NativeCallTest, ForgedHandlesInTheImportTableAreRefused) {
  int calls = 0;
  natives.addFunction({1, 0, 0, {}}, [&](ExecutionContext&) { ++calls; });
  bind({key(1)});
  // Byte code can write the table's members; what it writes must never reach code.
  auto forge = [&](std::uint32_t member, std::int64_t value) {
    // Writes the given value into one member of entry 0 and then calls through that same entry, so
    // the call meets the changed member at once.
    return Expr().var(3, {}).element(0).member(member).i64(value).store(kind::i64).op(0xFE).u8(3).u32(0).halt();
  };
  EXPECT_EQ(failure(forge(0, 0x401000)), msg::kInvalidNativeFunctionCall) << "an address as entry";
  // One function was added, and 2 exceeds that number. Zero and -1 below test the other side of
  // the range.
  EXPECT_EQ(failure(forge(1, 2)), msg::kInvalidNativeFunctionCall) << "an index beyond the functions";
  EXPECT_EQ(failure(forge(1, 0)), msg::kInvalidNativeFunctionCall);
  EXPECT_EQ(failure(forge(1, -1)), msg::kInvalidNativeFunctionCall);
  EXPECT_EQ(calls, 0);
  // A table bound by another manager is refused by this one.
  kiv::NativeFunctionManager other;
  other.addFunction({1, 0, 0, {}}, [&](ExecutionContext&) { ++calls; });
  auto imports = std::make_shared<kiv::SecOptionTuple>();
  imports->items.push_back(std::make_shared<kiv::SecOptionBinary>(key(1)));
  ASSERT_TRUE(other.bindImports(imports));
  // Preset 0 is the game object, which lets byte code name the foreign table in a call without
  // writing to it.
  vars.game = other.importTable();
  EXPECT_EQ(failure(Expr().op(0xFE).u8(0).u32(0).halt()), msg::kInvalidNativeFunctionCall);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace scripttest
