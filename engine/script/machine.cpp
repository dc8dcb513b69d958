// The instruction loop. It keeps the instruction pointer and the stack top in locals (so in
// registers) and writes them back to the context only around the work done elsewhere: handlers
// that read their operands through the context, native calls, growing the stack, halting, and
// failures. Every instruction tests its operands before it changes a cell, so the state written
// back on a failure is consistent.
#include <algorithm>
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
#define VM_NEXT_OFFSET() static_cast<std::uint32_t>(pc - begin)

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
    if (pc != end && (*pc == 0x80 || *pc == 0x84) && t.depth() != 0 && t.sp[-1].tag() == kTagInt32) {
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
#undef VM_DISPATCH
#undef VM_COMPARE_INT32
#undef VM_NEXT_OFFSET
#undef VM_JUMP
#undef VM_OPERAND
#undef VM_NEED
#undef VM_PUSH
#undef VM_ELSEWHERE
#undef VM_LOAD
#undef VM_SAVE
}

}  // namespace tolvex
