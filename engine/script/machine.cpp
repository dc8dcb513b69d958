// The instruction loop. It keeps the instruction pointer and the stack top in locals (so in
// registers) and writes them back to the context only around the work done elsewhere: handlers
// that read their operands through the context, native calls, growing the stack, halting, and
// failures. Every instruction tests its operands before it changes a cell, so the state written
// back on a failure is consistent.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/script/instruction_numeric.h"
#include "engine/script/instructions.h"
#include "engine/script/opcode.h"
#include "engine/script/vm_exception.h"

namespace tolvex {

namespace {

using Cells = ExecutionContext::CellStack;
using numeric::Arith;
using numeric::StackTop;

using numeric::fail;

template <class T>
T readLE(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));  // cells and operands are little-endian (see execution_context.h)
  return v;
}

// The cell at index i, or "Out of stack index range.".
inline StackValue& cellAt(const StackTop& t, std::int64_t i) {
  if (i < 0 || i >= static_cast<std::int64_t>(t.depth())) fail(msg::kOutOfStackIndexRange);
  return t.base[i];
}

inline std::int32_t popInt32(StackTop& t) {
  const std::int32_t x = numeric::top(t, kTagInt32).int32();
  t.pop();
  return x;
}

inline std::uint32_t popAddress(StackTop& t) {
  const std::uint32_t x = numeric::top(t, kTagCodeAddress).codeAddress();
  t.pop();
  return x;
}

// The longest pair of instructions the loop runs as one after an instruction that yields an
// int32 (see VM_FUSED_INT32), a u32 constant (5 bytes), a comparison (1) and a conditional jump
// with its address (5), and the opcode after them. Pairs are only looked for with that many
// bytes left before the end, so they read their bytes and dispatch the next without a test.
constexpr std::ptrdiff_t kFusedSpan = 12;

// The storage doubles from its inline cells, so it reaches the depth limit exactly: pushes fail
// only beyond kMaxDepth cells, whatever the storage held before.
static_assert(std::has_single_bit(Cells::kInlineCells) && Cells::kInlineCells <= Cells::kMaxDepth);

// The size of the int32 constant instruction at p (0x13, 0x14, 0x15 or 0x19) with its value in
// v, or 0 for anything else. At least 5 bytes at p are readable. Branches rather than a table:
// the sizes are then constants on each path, and the instruction pointer moved by them does not
// wait for a load.
inline std::ptrdiff_t int32Constant(const std::uint8_t* p, std::int32_t& v) {
  const std::uint8_t o = *p;
  if (o == kOpPushI8) {
    v = static_cast<std::int8_t>(p[1]);
    return 2;
  }
  if (o == kOpPushU32 || o == kOpPushU32b) {
    v = static_cast<std::int32_t>(readLE<std::uint32_t>(p + 1));
    return 5;
  }
  if (o == kOpPushI16) {
    v = readLE<std::int16_t>(p + 1);
    return 3;
  }
  return 0;
}

// The int32 constant instructions by form: 1 for 0x13 (i8), 2 for 0x14 (i16), 3 for 0x15 and
// 0x19 (u32), 0 for every other byte.
constexpr std::array<std::uint8_t, 256> buildInt32ConstantForms() {
  std::array<std::uint8_t, 256> f{};
  f[kOpPushI8] = 1;
  f[kOpPushI16] = 2;
  f[kOpPushU32] = f[kOpPushU32b] = 3;
  return f;
}
constexpr std::array<std::uint8_t, 256> kInt32ConstantForms = buildInt32ConstantForms();

// The int32 comparisons as the outcomes they accept: 4 for less, 2 for equal, 1 for greater
// (0 for every other byte), so a comparison is one mask test.
constexpr std::array<std::uint8_t, 256> buildInt32Relations() {
  std::array<std::uint8_t, 256> r{};
  r[0xAA] = 2;      // ==
  r[0xB0] = 4 | 1;  // !=
  r[0xB6] = 4;      // <
  r[0xBA] = 1;      // >
  r[0xBE] = 4 | 2;  // <=
  r[0xC2] = 2 | 1;  // >=
  return r;
}
constexpr std::array<std::uint8_t, 256> kInt32Relations = buildInt32Relations();

// One branch, on the result: the jump taken on it is predicted, so the outcome does not hold up
// the next instruction's position.
inline bool holds(std::uint8_t relation, std::int32_t a, std::int32_t b) {
  const unsigned outcome = a < b ? 4u : (a == b ? 2u : 1u);
  return (relation & outcome) != 0;
}

}  // namespace

void execute(ExecutionContext& c, NativeInvoker* natives) {
  if (c.halted()) return;
  if (!c.reader()) fail(msg::kInstructionBufferOverrun);
  InstructionReader& r = *c.reader();
  Cells& s = c.cells();
  const std::uint8_t* const begin = r.begin;
  const std::uint32_t size = r.size;
  const std::uint8_t* const end = begin + size;
  const std::uint8_t* pc = r.current;
  StackTop t = numeric::topOf(s);
  StackValue* limit = s.data() + s.capacity();
  std::int32_t frameBase = c.frameBase();
  bool owned = true;  // false while the context's own fields are the current ones

// The loop's state lives in locals so that it stays in registers; these macros are the only
// places that move it between the locals and the context.
#define VM_SAVE()                                                                            \
  (r.current = pc, r.remaining = static_cast<std::uint32_t>(end - pc), s.adoptSize(t.depth()), \
   c.setFrameBase(frameBase))
#define VM_LOAD() \
  (pc = r.current, t = numeric::topOf(s), limit = s.data() + s.capacity(), frameBase = c.frameBase())
// Work through the context: operands, cells and the position are its own meanwhile.
#define VM_ELSEWHERE(work) \
  do {                     \
    VM_SAVE();             \
    owned = false;         \
    work;                  \
    owned = true;          \
    VM_LOAD();             \
  } while (0)
#define VM_PUSH(value)                                  \
  do {                                                  \
    if (t.sp == limit) [[unlikely]]                     \
      VM_ELSEWHERE(s.reserveMore(1));                   \
    ::new (static_cast<void*>(t.sp)) StackValue(value); \
    ++t.sp;                                             \
  } while (0)
#define VM_NEED(n)                                                                    \
  do {                                                                                \
    if (static_cast<std::size_t>(end - pc) < (n)) fail(msg::kInstructionBufferOverrun); \
  } while (0)
// Declares `var` with the next operand (so it is written as a statement of its own).
#define VM_OPERAND(type, var)          \
  VM_NEED(sizeof(type));               \
  const type var = readLE<type>(pc);   \
  pc += sizeof(type)
// An int32 comparison; when a conditional jump on its result follows, the jump is taken here,
// as the two instructions one after the other would.
#define VM_COMPARE_INT32(relation)                                  \
  do {                                                             \
    StackValue* left = numeric::operands<kTagInt32, kTagInt32>(t); \
    const bool holds = left[0].int32() relation left[1].int32();   \
    if (end - pc >= 5 && *pc == kOpJumpIf) {                       \
      const auto target = readLE<std::uint32_t>(pc + 1);           \
      pc += 5;                                                     \
      t.pop();                                                     \
      t.pop();                                                     \
      if (holds) VM_JUMP(target);                                  \
    } else {                                                       \
      left->setInt32(holds ? 1 : 0);                               \
      t.pop();                                                     \
    }                                                              \
    VM_DISPATCH();                                                 \
  } while (0)
// Targets beyond the span are clamped to its end, which leaves nothing to execute.
#define VM_JUMP(target) (pc = begin + std::min<std::uint32_t>((target), size))
// Instructions the loop runs as one: an int32 `x` that the current instruction would push,
// followed by an int32 constant and either a comparison with a conditional jump (a loop test
// such as i < n: compared and the jump taken without a cell pushed), or an addition or
// subtraction (the result pushed as one cell, or when a store to a local follows and `toLocal`
// is true, stored there: i = i + 1). The caller has made sure that kFusedSpan bytes are left at q
// and that the two pushes saved would not have grown the stack (growing can fail at the depth
// limit); anything else is left to the instructions one by one.
#define VM_FUSED_INT32_AFTER(q, x, k, n, toLocal)                                                          \
  do {                                                                                         \
    const std::uint8_t o = (q)[n];                                                             \
    if (const std::uint8_t relation = kInt32Relations[o]; relation != 0) {                     \
      if ((q)[n + 1] != kOpJumpIf) break;                                                      \
      const auto target = readLE<std::uint32_t>((q) + n + 2);                                  \
      if (holds(relation, (x), (k))) {                                                           \
        /* A target at or beyond the end is clamped to it, where there is no instruction. */   \
        if (target >= size) {                                                                  \
          pc = end;                                                                            \
          fail(msg::kInstructionBufferOverrun);                                                \
        }                                                                                      \
        pc = begin + target;                                                                   \
      } else {                                                                                 \
        pc = (q) + n + 6;                                                                      \
      }                                                                                        \
      VM_DISPATCH_AHEAD();                                                                     \
    }                                                                                          \
    if (o != 0x80 && o != 0x84) break;                                                         \
    const std::int32_t sum = o == 0x80 ? numeric::wrapAdd<std::int32_t>((x), (k)) : numeric::wrapSub<std::int32_t>((x), (k));  \
    if ((toLocal) && (q)[n + 1] == kOpStoreLocal) {                                            \
      /* Below the depth before the load: the cell the sum would be stored from is no target. */ \
      const std::int64_t j = std::int64_t{frameBase} + static_cast<std::int8_t>((q)[n + 2]);   \
      if (static_cast<std::uint64_t>(j) < t.depth()) {                                         \
        pc = (q) + n + 3;                                                                      \
        t.base[j].setInt32(sum);                                                               \
        VM_DISPATCH_AHEAD();                                                                   \
      }                                                                                        \
    }                                                                                          \
    pc = (q) + n + 1;                                                                          \
    ::new (static_cast<void*>(t.sp)) StackValue(StackValue::ofInt32(sum));                     \
    ++t.sp;                                                                                    \
    VM_DISPATCH_AHEAD();                                                                       \
  } while (0)
// The same with the constant k, of n bytes, read.
#define VM_FUSED_INT32(q, x, toLocal)                     \
  do {                                                    \
    std::int32_t k;                                       \
    const std::ptrdiff_t n = int32Constant((q), k);       \
    if (n == 0) break;                                    \
    VM_FUSED_INT32_AFTER((q), (x), k, n, (toLocal));      \
  } while (0)
#define VM_NEXT_OFFSET() static_cast<std::uint32_t>(pc - begin)
// At q, the operand of a local load whose int32 value is x and w the eight bytes there: a
// constant of the i8 or u32 form or another int32 local (the bound of a loop kept in a
// variable), a comparison and a conditional jump (d 13 k relation 0B target, d 15 k32 relation
// 0B target, d 58 b relation 0B target) taken as one, the next instruction dispatched. The other
// local is found below the depth before the loads, where the instructions one by one find it
// too. Anything else is left to the caller. kFusedSpan bytes are left after q.
#define VM_LOCAL_TEST(q, w, x)                                                                  \
  do {                                                                                          \
    const auto form = static_cast<std::uint8_t>((w) >> 8);                                      \
    if (form == kOpLoadLocal) {                                                                 \
      const std::int64_t other = std::int64_t{frameBase} + static_cast<std::int8_t>((w) >> 16); \
      const std::uint8_t relation = kInt32Relations[static_cast<std::uint8_t>((w) >> 24)];     \
      if (relation == 0 || static_cast<std::uint8_t>((w) >> 32) != kOpJumpIf ||               \
          static_cast<std::uint64_t>(other) >= t.depth() || t.base[other].tag() != kTagInt32)  \
        break;                                                                                  \
      const auto target = readLE<std::uint32_t>((q) + 5);                                      \
      pc = (q) + 9;                                                                             \
      if (holds(relation, (x), t.base[other].int32())) VM_JUMP_AHEAD(target);                  \
      VM_DISPATCH_AHEAD();                                                                      \
    }                                                                                           \
    if (form == kOpPushI8) {                                                                    \
      const std::uint8_t relation = kInt32Relations[static_cast<std::uint8_t>((w) >> 24)];     \
      if (relation == 0 || static_cast<std::uint8_t>((w) >> 32) != kOpJumpIf) break;           \
      const auto target = readLE<std::uint32_t>((q) + 5);                                      \
      pc = (q) + 9;                                                                             \
      if (holds(relation, (x), static_cast<std::int8_t>((w) >> 16))) VM_JUMP_AHEAD(target);    \
      VM_DISPATCH_AHEAD();                                                                      \
    }                                                                                           \
    if (form == kOpPushU32 || form == kOpPushU32b) {                                            \
      const std::uint8_t relation = kInt32Relations[static_cast<std::uint8_t>((w) >> 48)];     \
      if (relation == 0 || static_cast<std::uint8_t>((w) >> 56) != kOpJumpIf) break;           \
      const auto target = readLE<std::uint32_t>((q) + 8);                                      \
      pc = (q) + 12;                                                                            \
      if (holds(relation, (x), static_cast<std::int32_t>(static_cast<std::uint32_t>((w) >> 16)))) \
        VM_JUMP_AHEAD(target);                                                                  \
      VM_DISPATCH_AHEAD();                                                                      \
    }                                                                                           \
  } while (0)
// A jump taken by instructions run as one: a target at or beyond the end is clamped to it,
// where there is no instruction, and fails as the dispatch there would.
#define VM_JUMP_AHEAD(target)                \
  do {                                       \
    if ((target) >= size) [[unlikely]] {     \
      pc = end;                              \
      fail(msg::kInstructionBufferOverrun);  \
    }                                        \
    pc = begin + (target);                   \
  } while (0)

  // The handler of every opcode byte: the instructions run here, or the table's handler.
  static const void* const kLabels[256] = {
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_kOpJump, &&L_kOpJumpRel, &&L_kOpJumpPop, &&L_kOpJumpIf, &&L_kOpJumpIfRel, &&L_kOpJumpIfPop, &&L_kOpCall, &&L_kOpCallRel,
      &&L_kOpCallPop, &&L_kOpReturn, &&L_kOpPushAddressRel, &&L_kOpPushI8, &&L_kOpPushI16, &&L_kOpPushU32, &&L_kOpPushI64, &&L_kOpPushU8,
      &&L_kOpPushU16, &&L_kOpPushU32b, &&L_kOpPushI64b, &&L_kOpPushFloat, &&L_kOpPushDouble, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_kOpDup, &&L_kOpSwap, &&L_kOpPop, &&L_kOpPopMany, &&L_kOpPushZero, &&L_kOpPushZeros, &&L_kOpEnterFrame, &&L_kOpLeaveFrame,
      &&L_kOpLoadLocal, &&L_kOpStoreLocal, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_kOpPick, &&L_kOpPut, &&L_kOpPickAt, &&L_kOpPutAt, &&L_kOpPushFrameBase, &&L_kOpPushDepth, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_kOpPushAddress, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_x80, &&L_table, &&L_table, &&L_table, &&L_x84, &&L_table, &&L_table, &&L_table,
      &&L_x88, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_x9E, &&L_table,
      &&L_xA0, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_xAA, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_xB0, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_xB6, &&L_table,
      &&L_table, &&L_table, &&L_xBA, &&L_table, &&L_table, &&L_table, &&L_xBE, &&L_table,
      &&L_table, &&L_table, &&L_xC2, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_xCE, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_xD4, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table,
      &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_table, &&L_kOpNativeCall, &&L_kOpHalt,
  };
// Each instruction ends by dispatching the next one itself, so the processor predicts every
// instruction's successor from its own branch.
#define VM_DISPATCH()                                    \
  do {                                                   \
    if (pc == end) fail(msg::kInstructionBufferOverrun); \
    goto* kLabels[*pc++];                                \
  } while (0)
// The same where the instruction just run made sure that bytes are left.
#define VM_DISPATCH_AHEAD() goto* kLabels[*pc++]

  try {
    VM_DISPATCH();

    // ---- control flow
  L_kOpJump: {
    VM_OPERAND(std::uint32_t, a);
    VM_JUMP(a);
    VM_DISPATCH();
  }
  L_kOpJumpRel: {
    VM_OPERAND(std::uint32_t, d);
    VM_JUMP(VM_NEXT_OFFSET() + d);
    VM_DISPATCH();
  }
  L_kOpJumpPop:
  L_kOpReturn:
    VM_JUMP(popAddress(t));
    VM_DISPATCH();
  L_kOpJumpIf: {
    VM_OPERAND(std::uint32_t, a);
    if (popInt32(t) != 0) VM_JUMP(a);
    VM_DISPATCH();
  }
  L_kOpJumpIfRel: {
    VM_OPERAND(std::uint32_t, d);
    if (popInt32(t) != 0) VM_JUMP(VM_NEXT_OFFSET() + d);
    VM_DISPATCH();
  }
  L_kOpJumpIfPop: {
    const std::uint32_t a = popAddress(t);
    if (popInt32(t) != 0) VM_JUMP(a);
    VM_DISPATCH();
  }
  L_kOpCall: {
    VM_OPERAND(std::uint32_t, a);
    VM_PUSH(StackValue::ofCodeAddress(VM_NEXT_OFFSET()));
    VM_JUMP(a);
    VM_DISPATCH();
  }
  L_kOpCallRel: {
    VM_OPERAND(std::uint32_t, d);
    const std::uint32_t back = VM_NEXT_OFFSET();
    VM_PUSH(StackValue::ofCodeAddress(back));
    VM_JUMP(back + d);
    VM_DISPATCH();
  }
  L_kOpCallPop: {
    const std::uint32_t a = popAddress(t);
    VM_PUSH(StackValue::ofCodeAddress(VM_NEXT_OFFSET()));
    VM_JUMP(a);
    VM_DISPATCH();
  }
  L_kOpPushAddressRel: {
    VM_OPERAND(std::uint32_t, d);
    VM_PUSH(StackValue::ofCodeAddress(VM_NEXT_OFFSET() + d));
    VM_DISPATCH();
  }
  L_kOpPushAddress: {
    VM_OPERAND(std::uint32_t, a);
    VM_PUSH(StackValue::ofCodeAddress(a));
    VM_DISPATCH();
  }
  L_kOpNativeCall:
    VM_ELSEWHERE(nativeCall(c, natives));
    VM_DISPATCH();
  L_kOpHalt:
    c.setHalt();
    VM_SAVE();
    return;

    // ---- constants
  L_kOpPushI8: {
    VM_OPERAND(std::int8_t, v);
    // A small constant added to an int32 (i = i + 1): the sum is made in place, as the push
    // and the add would leave it.
    // The push saved must have had room (growing can fail at the depth limit).
    if (pc != end && (*pc == 0x80 || *pc == 0x84) && t.depth() != 0 && t.sp[-1].tag() == kTagInt32 && t.sp != limit) {
      StackValue& left = t.sp[-1];
      left.setInt32(*pc++ == 0x80 ? numeric::wrapAdd<std::int32_t>(left.int32(), v)
                                  : numeric::wrapSub<std::int32_t>(left.int32(), v));
      VM_DISPATCH();
    }
    VM_PUSH(StackValue::ofInt32(v));
    VM_DISPATCH();
  }
  L_kOpPushI16: {
    VM_OPERAND(std::int16_t, v);
    VM_PUSH(StackValue::ofInt32(v));
    VM_DISPATCH();
  }
  L_kOpPushU32:
  L_kOpPushU32b: {
    VM_OPERAND(std::uint32_t, v);
    VM_PUSH(StackValue::ofInt32(static_cast<std::int32_t>(v)));
    VM_DISPATCH();
  }
  L_kOpPushI64:
  L_kOpPushI64b: {
    VM_OPERAND(std::int64_t, v);
    VM_PUSH(StackValue::ofInt64(v));
    VM_DISPATCH();
  }
  L_kOpPushU8: {
    VM_OPERAND(std::uint8_t, v);
    VM_PUSH(StackValue::ofInt32(v));
    VM_DISPATCH();
  }
  L_kOpPushU16: {
    VM_OPERAND(std::uint16_t, v);
    VM_PUSH(StackValue::ofInt32(v));
    VM_DISPATCH();
  }
  L_kOpPushFloat: {
    VM_OPERAND(std::uint32_t, v);
    VM_PUSH(StackValue::ofFloat(std::bit_cast<float>(v)));
    VM_DISPATCH();
  }
  L_kOpPushDouble: {
    VM_OPERAND(std::uint64_t, v);
    VM_PUSH(StackValue::ofDouble(std::bit_cast<double>(v)));
    VM_DISPATCH();
  }

    // ---- stack and frames
  L_kOpDup: {
    if (t.depth() == 0) fail(msg::kShortStackSize);
    if (t.sp[-1].tag() == kTagInt32 && end - pc >= kFusedSpan && limit - t.sp >= 2) VM_FUSED_INT32(pc, t.sp[-1].int32(), false);
    const std::size_t i = t.depth() - 1;
    VM_PUSH(t.base[i]);  // indexed after the push made room: growing moves the cells
    VM_DISPATCH();
  }
  L_kOpSwap:
    VM_ELSEWHERE(c.swapTop());
    VM_DISPATCH();
  L_kOpPop:
    if (t.depth() == 0) fail(msg::kStackEmpty);
    t.pop();
    VM_DISPATCH();
  L_kOpPopMany: {
    VM_OPERAND(std::uint8_t, n);
    if (n > t.depth()) fail(msg::kShortStackSize);
    for (std::uint32_t i = 0; i < n; ++i) t.pop();
    VM_DISPATCH();
  }
  L_kOpPushZero:
    VM_PUSH(StackValue::ofInt32(0));
    VM_DISPATCH();
  L_kOpPushZeros: {
    VM_OPERAND(std::uint8_t, n);
    for (std::uint32_t i = 0; i < n; ++i) VM_PUSH(StackValue::ofInt32(0));
    VM_DISPATCH();
  }
  L_kOpEnterFrame: {
    const auto at = static_cast<std::int32_t>(t.depth());
    VM_PUSH(StackValue::ofInt32(frameBase));
    frameBase = at;
    VM_DISPATCH();
  }
  L_kOpLeaveFrame:
    VM_ELSEWHERE(c.leaveLocalFrame());
    VM_DISPATCH();
  L_kOpLoadLocal: {
    // The two shapes of a counting loop, i = i +/- k8 and i <relation> k (or n) jump, are
    // recognised from the operand and the seven bytes after it in one load, with their sizes
    // constants on each path; when the test of the local just stored follows the sum, it is taken too, so a
    // loop dispatches once per iteration. They leave the depth as it was; the two cells the
    // instructions one by one would push must fit under the depth limit (growing the storage is
    // not seen). (A block without labels: its locals are bypassed by no jump.)
    if (end - pc > kFusedSpan && t.depth() <= Cells::kMaxDepth - 2) [[likely]] {
      const std::uint64_t w = readLE<std::uint64_t>(pc);
      const std::size_t depth = t.depth();
      const std::int64_t i = std::int64_t{frameBase} + static_cast<std::int8_t>(w);
      if (static_cast<std::uint64_t>(i) < depth && t.base[i].tag() == kTagInt32) [[likely]] {
        const std::int32_t x = t.base[i].int32();
        // d 13 k (80|84) 59 d': the sum stored into a local below the depth before the load,
        // one that holds no object (dropping a count calls out of the loop; the instructions
        // one by one do that).
        constexpr std::uint64_t kStoreMask = 0xFFull << 8 | 0xFBull << 24 | 0xFFull << 32;
        constexpr std::uint64_t kStoreBits = std::uint64_t{kOpPushI8} << 8 | 0x80ull << 24 |
                                             std::uint64_t{kOpStoreLocal} << 32;
        const std::int64_t j = std::int64_t{frameBase} + static_cast<std::int8_t>(w >> 40);
        if ((w & kStoreMask) == kStoreBits && static_cast<std::uint64_t>(j) < depth &&
            t.base[j].tag() != kTagObject && t.base[j].tag() != kTagReference) [[likely]] {
          // The sign is taken from the code, off the path from the local's value to the sum
          // (x - k wraps as x + -k does).
          const std::int32_t k = static_cast<std::int8_t>(w >> 16);
          const std::int32_t addend = static_cast<std::uint8_t>(w >> 24) == 0x80 ? k : -k;
          const std::int32_t sum = numeric::wrapAdd<std::int32_t>(x, addend);
          t.base[j].setInt32(sum);
          pc += 6;
          // 58 d' and a test: the local is the int32 just stored, in a register.
          if (end - pc > 1 + kFusedSpan && *pc == kOpLoadLocal) {
            const std::uint64_t test = readLE<std::uint64_t>(pc + 1);
            if (static_cast<std::int8_t>(test) == static_cast<std::int8_t>(w >> 40)) VM_LOCAL_TEST(pc + 1, test, sum);
          }
          VM_DISPATCH_AHEAD();
        }
        VM_LOCAL_TEST(pc, w, x);
      }
    }
    // Otherwise an int32 local and a pair run as one (see VM_FUSED_INT32): its tests, made
    // first, are those of the load and of the pair's own. The constant's form is dispatched on,
    // so that each form goes on with its size known.
    // (No named local here: the forms' labels are targets of indirect jumps, which may not
    // bypass an initialised variable.)
#define VM_LOCAL_INDEX() (std::int64_t{frameBase} + static_cast<std::int8_t>(*pc))
    if (end - pc > kFusedSpan && limit - t.sp >= 2) [[likely]] {
      if (static_cast<std::uint64_t>(VM_LOCAL_INDEX()) < t.depth() && t.base[VM_LOCAL_INDEX()].tag() == kTagInt32)
          [[likely]] {
        // The forms find the local again from the operand (pc stays on it until they move it):
        // state kept across the jump would live in memory.
        static const void* const kForms[4] = {&&L_localPlain, &&L_localI8, &&L_localI16, &&L_localU32};
        goto* kForms[kInt32ConstantForms[pc[1]]];
#define VM_LOCAL_INT32() t.base[VM_LOCAL_INDEX()].int32()
      L_localI8:
        VM_FUSED_INT32_AFTER(pc + 1, VM_LOCAL_INT32(), static_cast<std::int8_t>(pc[2]), 2, true);
        goto L_localPlain;
      L_localI16:
        VM_FUSED_INT32_AFTER(pc + 1, VM_LOCAL_INT32(), readLE<std::int16_t>(pc + 2), 3, true);
        goto L_localPlain;
      L_localU32:
        VM_FUSED_INT32_AFTER(pc + 1, VM_LOCAL_INT32(), static_cast<std::int32_t>(readLE<std::uint32_t>(pc + 2)), 5, true);
        goto L_localPlain;
#undef VM_LOCAL_INT32
      }
    }
#undef VM_LOCAL_INDEX
  L_localPlain:
    VM_OPERAND(std::int8_t, d);
    const std::int64_t i = std::int64_t{frameBase} + d;
    cellAt(t, i);
    VM_PUSH(t.base[i]);
    VM_DISPATCH();
  }
  L_kOpStoreLocal: {
    VM_OPERAND(std::int8_t, d);
    if (t.depth() == 0) fail(msg::kShortStackSize);
    cellAt(t, std::int64_t{frameBase} + d).assign(t.sp[-1]);
    t.pop();
    VM_DISPATCH();
  }
  L_kOpPick: {
    VM_OPERAND(std::uint8_t, n);
    const std::int64_t i = static_cast<std::int64_t>(t.depth()) - 1 - n;
    cellAt(t, i);
    VM_PUSH(t.base[i]);
    VM_DISPATCH();
  }
  L_kOpPut: {
    VM_OPERAND(std::uint8_t, n);
    if (t.depth() == 0) fail(msg::kShortStackSize);
    cellAt(t, static_cast<std::int64_t>(t.depth()) - 2 - n).assign(t.sp[-1]);
    t.pop();
    VM_DISPATCH();
  }
  L_kOpPickAt: {
    StackValue& top = numeric::top(t, kTagInt32);
    top.assign(cellAt(t, static_cast<std::uint32_t>(top.int32())));
    VM_DISPATCH();
  }
  L_kOpPutAt: {
    if (t.depth() < 2) fail(msg::kShortStackSize);
    const StackValue& index = t.sp[-2];
    if (index.tag() != kTagInt32) fail(msg::kTypeMismatch);
    cellAt(t, static_cast<std::uint32_t>(index.int32())).assign(t.sp[-1]);
    t.pop();
    t.pop();
    VM_DISPATCH();
  }
  L_kOpPushFrameBase:
    VM_PUSH(StackValue::ofInt32(frameBase));
    VM_DISPATCH();
  L_kOpPushDepth:
    VM_PUSH(StackValue::ofInt32(static_cast<std::int32_t>(t.depth())));
    VM_DISPATCH();

    // ---- the common int32 arithmetic, inline
  L_x80: Arith<kTagInt32>::add(t); VM_DISPATCH();
  L_x84: Arith<kTagInt32>::sub(t); VM_DISPATCH();
  L_x88: Arith<kTagInt32>::mul(t); VM_DISPATCH();
  L_x9E: Arith<kTagInt32>::band(t); VM_DISPATCH();
  L_xA0: Arith<kTagInt32>::bor(t); VM_DISPATCH();
  L_xAA: VM_COMPARE_INT32(==);
  L_xB0: VM_COMPARE_INT32(!=);
  L_xB6: VM_COMPARE_INT32(<);
  L_xBA: VM_COMPARE_INT32(>);
  L_xBE: VM_COMPARE_INT32(<=);
  L_xC2: VM_COMPARE_INT32(>=);
  L_xCE: Arith<kTagInt32>::lnot(t); VM_DISPATCH();
  L_xD4: Arith<kTagInt32>::truth(t); VM_DISPATCH();

    // ---- everything else: the table's handler
  L_table: {
    const InstructionHandler h = kInstructionTable[pc[-1]];
    VM_ELSEWHERE(h(c));
    VM_DISPATCH();
  }
  } catch (...) {
    if (owned) VM_SAVE();
    throw;
  }
#undef VM_DISPATCH_AHEAD
#undef VM_DISPATCH
#undef VM_FUSED_INT32
#undef VM_FUSED_INT32_AFTER
#undef VM_COMPARE_INT32
#undef VM_NEXT_OFFSET
#undef VM_LOCAL_TEST
#undef VM_JUMP_AHEAD
#undef VM_JUMP
#undef VM_OPERAND
#undef VM_NEED
#undef VM_PUSH
#undef VM_ELSEWHERE
#undef VM_LOAD
#undef VM_SAVE
}

}  // namespace tolvex
