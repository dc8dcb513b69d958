// The handler table: every opcode byte to its handler. The arithmetic, comparison and
// conversion instructions are written here once, as the templates of instruction_numeric.h
// instantiate them; the loop runs the most common of them inline through the same templates.
#include <array>
#include <cmath>

#include "engine/script/instruction_numeric.h"
#include "engine/script/instructions.h"
#include "engine/script/vm_exception.h"

namespace tolvex {

namespace numeric {
// The three failure exits of the numeric templates. Each one throws and never returns, so code
// after a call to them may rely on the tested condition.
void fail(const char* message) { throw VMException(message); }
void throwShortStack() { throw VMException(msg::kShortStackSize); }
void throwTypeMismatch() { throw VMException(msg::kTypeMismatch); }
}  // namespace numeric

namespace {

using namespace numeric;

// Short names for the stack tags, used as template arguments below: unary<L, I> takes an int64 and
// leaves an int32.
constexpr int I = kTagInt32, L = kTagInt64, F = kTagFloat, D = kTagDouble, O = kTagObject, R = kTagReference;

using A32 = Arith<I>;
using A64 = Arith<L>;
using AF = Arith<F>;
using AD = Arith<D>;

// Each wrapper binds an operation to its operand types, which gives it the plain StackTop
// signature that onCells needs as a template argument.
void shl32Op(StackTop& t) { binary<I>(t, shl32); }
void sar32Op(StackTop& t) { binary<I>(t, sar32); }
void shr32Op(StackTop& t) { binary<I>(t, shr32); }
void shl64Op(StackTop& t) { shift64(t, shl64); }
void sar64Op(StackTop& t) { shift64(t, sar64); }
void shr64Op(StackTop& t) { shift64(t, shr64); }

// Objects compare by identity.
void objEq(StackTop& t) { compare<O>(t, [](const StackValue& a, const StackValue& b) { return a.object() == b.object(); }); }
void objNe(StackTop& t) { compare<O>(t, [](const StackValue& a, const StackValue& b) { return a.object() != b.object(); }); }
// References are equal when they share the object and, for a real object, the offset and an
// equal type; two references without an object are equal whatever else they hold.
bool sameReference(const StackValue& a, const StackValue& b) {
  if (a.object() != b.object()) return false;
  // The objects are already known to be the same, so one null means both are, and offset and type
  // no longer matter.
  if (!a.object()) return true;
  // Two references into one object at offsets 4 and 8 differ. Types are compared by content, so
  // separately built but equal types match; both are tested for null before equals is called
  // through them.
  return a.referenceOffset() == b.referenceOffset() && a.referenceType() && b.referenceType() &&
         a.referenceType()->equals(b.referenceType());
}
void refEq(StackTop& t) { compare<R>(t, sameReference); }
// Written as the negation of sameReference so that the two instructions can never disagree.
void refNe(StackTop& t) { compare<R>(t, [](const StackValue& a, const StackValue& b) { return !sameReference(a, b); }); }
void objNot(StackTop& t) { test<O>(t, [](const StackValue& v) { return v.object() == nullptr; }); }
// A reference counts as null by its object alone; its offset and type are not looked at.
void refNot(StackTop& t) { test<R>(t, [](const StackValue& v) { return v.object() == nullptr; }); }
void objTruth(StackTop& t) { test<O>(t, [](const StackValue& v) { return v.object() != nullptr; }); }
void refTruth(StackTop& t) { test<R>(t, [](const StackValue& v) { return v.object() != nullptr; }); }

// Conversions.
void i64ToI32(StackTop& t) { unary<L, I>(t, [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }); }
// Goes through a helper because a plain C++ cast of a NaN or an out-of-range value to an integer
// is undefined. The other conversions from floating point to integer do the same.
void fToI32(StackTop& t) { unary<F, I>(t, [](float v) { return toInt32(v); }); }
void dToI32(StackTop& t) { unary<D, I>(t, [](double v) { return toInt32(v); }); }
void i32ToI64(StackTop& t) { unary<I, L>(t, [](std::int32_t v) { return std::int64_t{v}; }); }
void fToI64(StackTop& t) { unary<F, L>(t, [](float v) { return toInt64(v); }); }
void dToI64(StackTop& t) { unary<D, L>(t, [](double v) { return toInt64(v); }); }
// May round, as a float has 24 significant bits: 16777217 becomes 16777216.
void i32ToF(StackTop& t) { unary<I, F>(t, [](std::int32_t v) { return static_cast<float>(v); }); }
void i64ToF(StackTop& t) { unary<L, F>(t, [](std::int64_t v) { return static_cast<float>(v); }); }
// Uses a helper as well, since a plain cast of a double beyond the float range is undefined.
void dToF(StackTop& t) { unary<D, F>(t, [](double v) { return toFloat(v); }); }
void i32ToD(StackTop& t) { unary<I, D>(t, [](std::int32_t v) { return static_cast<double>(v); }); }
// Exact up to 2^53 in magnitude; beyond that it may round, so 9007199254740993 becomes
// 9007199254740992. The int32 and float conversions to double are always exact.
void i64ToD(StackTop& t) { unary<L, D>(t, [](std::int64_t v) { return static_cast<double>(v); }); }
void fToD(StackTop& t) { unary<F, D>(t, [](float v) { return static_cast<double>(v); }); }

// Runs at compile time. The order matters: the default goes in first and the real handlers
// overwrite it.
constexpr std::array<InstructionHandler, 256> buildTable() {
  std::array<InstructionHandler, 256> t{};
  using numeric::onCells;
  // Leaves no entry null, so a lookup by any byte value finds something that can be called.
  for (auto& h : t) h = invalidOpcode;
  using namespace instr;
  t[0x1D] = pushConstant;
  t[0x1E] = pushArrayConstant;
  t[0x7A] = pushShortArray;
  t[0x20] = newObject;
  t[0x21] = copyObject;
  t[0x23] = objectToRef;
  t[0x24] = recordMember;
  t[0x25] = tupleMember;
  t[0x26] = arrayElement;
  t[0x28] = pushNull;
  t[0x29] = pushPreset;
  t[0x2A] = pushPresetRef;
  t[0x30] = loadI8;
  t[0x31] = loadI16;
  // Two opcodes share one handler here and on the next line.
  t[0x32] = t[0x36] = loadI32;
  t[0x33] = t[0x37] = loadI64;
  t[0x34] = loadU8;
  t[0x35] = loadU16;
  t[0x38] = loadFloat;
  t[0x39] = loadDouble;
  t[0x3A] = loadObject;
  t[0x3B] = loadRef;
  t[0x3C] = storeI8;
  t[0x3D] = storeI16;
  t[0x3E] = storeI32;
  t[0x3F] = storeI64;
  t[0x40] = storeFloat;
  t[0x41] = storeDouble;
  t[0x42] = storeObject;
  t[0x43] = storeRef;
  t[0x44] = copyValue;
  t[0x5A] = newArray;
  t[0x5B] = concat;
  t[0x5C] = resize;
  t[0x5D] = compareArrays;
  t[0x5E] = arrayCount;
  t[0x71] = loadAddress;
  t[0x72] = storeAddress;
  t[0x73] = addressAdd;
  t[0x74] = addressEqual;
  t[0x75] = addressNotEqual;
  t[0x78] = newObjectRef;
  t[0x79] = memberRef;
  t[0x7B] = setFlag;

  // Arithmetic by column: int32, int64, float, double.
  const InstructionHandler add[4] = {onCells<A32::add>, onCells<A64::add>, onCells<AF::add>, onCells<AD::add>};
  const InstructionHandler sub[4] = {onCells<A32::sub>, onCells<A64::sub>, onCells<AF::sub>, onCells<AD::sub>};
  const InstructionHandler mul[4] = {onCells<A32::mul>, onCells<A64::mul>, onCells<AF::mul>, onCells<AD::mul>};
  const InstructionHandler div[4] = {onCells<A32::div>, onCells<A64::div>, onCells<AF::div>, onCells<AD::div>};
  // Each operation has four consecutive opcodes, one per column. Float subtraction is row 0x84
  // plus column 2, so 0x86. The arrays above must keep the column order int32, int64, float,
  // double.
  for (int k = 0; k < 4; ++k) {
    t[0x80 + k] = add[k];
    t[0x84 + k] = sub[k];
    t[0x88 + k] = mul[k];
    t[0x8C + k] = div[k];
  }
  // Integer-only pairs (int32, int64). The forms without a zero test behave as the tested ones:
  // a zero divisor gives 0 rather than a trap.
  t[0x90] = t[0x98] = onCells<A32::divU>;
  t[0x91] = t[0x99] = onCells<A64::divU>;
  t[0x92] = t[0x9A] = onCells<A32::rem>;
  t[0x93] = t[0x9B] = onCells<A64::rem>;
  t[0x94] = t[0x9C] = onCells<A32::remU>;
  t[0x95] = t[0x9D] = onCells<A64::remU>;
  // The same handlers as 0x8C and 0x8D, the integer columns of the division row.
  t[0x96] = onCells<A32::div>;
  t[0x97] = onCells<A64::div>;
  t[0x9E] = onCells<A32::band>;
  t[0x9F] = onCells<A64::band>;
  t[0xA0] = onCells<A32::bor>;
  t[0xA1] = onCells<A64::bor>;
  t[0xA2] = onCells<A32::bxor>;
  t[0xA3] = onCells<A64::bxor>;
  t[0xA4] = onCells<shl32Op>;
  t[0xA5] = onCells<shl64Op>;
  t[0xA6] = onCells<sar32Op>;
  t[0xA7] = onCells<sar64Op>;
  t[0xA8] = onCells<shr32Op>;
  t[0xA9] = onCells<shr64Op>;
  // Comparisons: int32, int64, float, double, then object and reference for (in)equality.
  const InstructionHandler eq[6] = {onCells<A32::eq>, onCells<A64::eq>, onCells<AF::eq>, onCells<AD::eq>, onCells<objEq>, onCells<refEq>};
  const InstructionHandler ne[6] = {onCells<A32::ne>, onCells<A64::ne>, onCells<AF::ne>, onCells<AD::ne>, onCells<objNe>, onCells<refNe>};
  const InstructionHandler lt[4] = {onCells<A32::lt>, onCells<A64::lt>, onCells<AF::lt>, onCells<AD::lt>};
  const InstructionHandler gt[4] = {onCells<A32::gt>, onCells<A64::gt>, onCells<AF::gt>, onCells<AD::gt>};
  const InstructionHandler le[4] = {onCells<A32::le>, onCells<A64::le>, onCells<AF::le>, onCells<AD::le>};
  const InstructionHandler ge[4] = {onCells<A32::ge>, onCells<A64::ge>, onCells<AF::ge>, onCells<AD::ge>};
  // Equality has six columns, so its rows are six apart: 0xAA to 0xAF and 0xB0 to 0xB5. Reference
  // equality is 0xAA + 5, so 0xAF.
  for (int k = 0; k < 6; ++k) {
    t[0xAA + k] = eq[k];
    t[0xB0 + k] = ne[k];
  }
  // Ordering is defined for numbers only, hence four columns. The rows run lt, gt, le, ge, so
  // float less-or-equal is 0xBE + 2, which is 0xC0.
  for (int k = 0; k < 4; ++k) {
    t[0xB6 + k] = lt[k];
    t[0xBA + k] = gt[k];
    t[0xBE + k] = le[k];
    t[0xC2 + k] = ge[k];
  }
  // Unary.
  const InstructionHandler neg[4] = {onCells<A32::neg>, onCells<A64::neg>, onCells<AF::neg>, onCells<AD::neg>};
  const InstructionHandler lnot[6] = {onCells<A32::lnot>, onCells<A64::lnot>, onCells<AF::lnot>, onCells<AD::lnot>, onCells<objNot>, onCells<refNot>};
  const InstructionHandler truth[6] = {onCells<A32::truth>, onCells<A64::truth>, onCells<AF::truth>, onCells<AD::truth>, onCells<objTruth>, onCells<refTruth>};
  for (int k = 0; k < 4; ++k) t[0xC8 + k] = neg[k];
  t[0xCC] = onCells<A32::bnot>;
  t[0xCD] = onCells<A64::bnot>;
  // These rows cover objects and references too, where the test is for null: the truth test of an
  // object is 0xD4 + 4, so 0xD8.
  for (int k = 0; k < 6; ++k) {
    t[0xCE + k] = lnot[k];
    t[0xD4 + k] = truth[k];
  }
  // Conversions.
  t[0xDA] = onCells<i64ToI32>;
  // The conversions are grouped by result: int32 up to 0xDC, int64 up to 0xDF, float up to 0xE2
  // and double up to 0xE5.
  t[0xDB] = onCells<fToI32>;
  t[0xDC] = onCells<dToI32>;
  t[0xDD] = onCells<i32ToI64>;
  t[0xDE] = onCells<fToI64>;
  t[0xDF] = onCells<dToI64>;
  t[0xE0] = onCells<i32ToF>;
  t[0xE1] = onCells<i64ToF>;
  t[0xE2] = onCells<dToF>;
  t[0xE3] = onCells<i32ToD>;
  t[0xE4] = onCells<i64ToD>;
  t[0xE5] = onCells<fToD>;
  return t;
}

}  // namespace

// With constinit the build fails if the table cannot be computed at compile time, so it is
// complete before any dynamic initializer runs. Its 256 entries cover each value of an opcode
// byte.
constinit const std::array<InstructionHandler, 256> kInstructionTable = buildTable();

}  // namespace tolvex
