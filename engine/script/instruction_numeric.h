#pragma once
// Arithmetic, bitwise, shift, comparison and conversion instructions on stack cells. Every one
// checks the tags of its operands exactly; a binary instruction writes its result into the lower
// operand's cell and pops the top one, a unary one replaces the top cell.
//
// Integer arithmetic wraps (it is computed in unsigned types), division never traps (a zero
// divisor gives 0, the smallest value divided by -1 gives itself with remainder 0), shift counts
// are masked before shifting, and float-to-integer conversions test the range first (a NaN or a
// value out of range gives the smallest value of the target), so no operand leads to undefined
// behaviour.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "engine/script/execution_context.h"
#include "engine/script/vm_exception.h"

namespace tolvex::numeric {

using Cells = ExecutionContext::CellStack;

[[noreturn]] void fail(const char* message);  // VMException with the message
[[noreturn]] void throwShortStack();
[[noreturn]] void throwTypeMismatch();

// Payload access by tag.
template <int Tag>
struct Cell;
template <>
struct Cell<kTagInt32> {
  using T = std::int32_t;
  static T get(const StackValue& v) { return v.int32(); }
  static void set(StackValue& v, T x) { v.setInt32(x); }
};
template <>
struct Cell<kTagInt64> {
  using T = std::int64_t;
  static T get(const StackValue& v) { return v.int64(); }
  static void set(StackValue& v, T x) { v.setInt64(x); }
};
template <>
struct Cell<kTagFloat> {
  using T = float;
  static T get(const StackValue& v) { return v.float32(); }
  static void set(StackValue& v, T x) { v.setFloat(x); }
};
template <>
struct Cell<kTagDouble> {
  using T = double;
  static T get(const StackValue& v) { return v.float64(); }
  static void set(StackValue& v, T x) { v.setDouble(x); }
};

// The cells [base, sp) as the instruction loop keeps them, with the top in a register.
// Instructions test everything before they change a cell, so a failure leaves it consistent.
struct StackTop {
  StackValue* base;
  StackValue* sp;
  std::size_t depth() const { return static_cast<std::size_t>(sp - base); }
  void pop() {
    --sp;
    sp->~StackValue();
  }
};

inline StackTop topOf(Cells& s) { return {s.data(), s.data() + s.size()}; }

// The two top cells: left (below the top) of tag L, right (the top) of tag R.
template <int L, int R>
inline StackValue* operands(const StackTop& t) {
  if (t.depth() < 2) throwShortStack();
  StackValue* left = t.sp - 2;
  if (left->tag() != L || left[1].tag() != R) throwTypeMismatch();
  return left;
}
template <int L, int R>
inline StackValue* operands(Cells& s) {
  return operands<L, R>(topOf(s));
}

inline StackValue& top(const StackTop& t, int tag) {
  if (t.depth() == 0) throwShortStack();
  StackValue& v = t.sp[-1];
  if (v.tag() != tag) throwTypeMismatch();
  return v;
}
inline StackValue& top(Cells& s, int tag) { return top(topOf(s), tag); }

// left = f(left, right), both and the result of tag T.
template <int T, class F>
inline void binary(StackTop& t, F f) {
  StackValue* left = operands<T, T>(t);
  Cell<T>::set(*left, f(Cell<T>::get(left[0]), Cell<T>::get(left[1])));
  t.pop();
}

// left = int32 f(left, right).
template <int T, class F>
inline void compare(StackTop& t, F f) {
  StackValue* left = operands<T, T>(t);
  const std::int32_t r = f(left[0], left[1]) ? 1 : 0;
  left->setInt32(r);
  t.pop();
}

// Comparisons of payloads.
template <int T, class F>
inline void compareValues(StackTop& t, F f) {
  compare<T>(t, [&](const StackValue& a, const StackValue& b) { return f(Cell<T>::get(a), Cell<T>::get(b)); });
}

// Shifts of an int64 by an int32 count.
template <class F>
inline void shift64(StackTop& t, F f) {
  StackValue* left = operands<kTagInt64, kTagInt32>(t);
  left->setInt64(f(left[0].int64(), static_cast<std::uint32_t>(left[1].int32()) & 0xFFu));
  t.pop();
}

// top = f(top), result of tag To.
template <int From, int To, class F>
inline void unary(StackTop& t, F f) {
  StackValue& v = top(t, From);
  Cell<To>::set(v, f(Cell<From>::get(v)));
}

// top = int32 f(cell) for any tag (the logical tests of objects and references among them).
template <int Tag, class F>
inline void test(StackTop& t, F f) {
  StackValue& v = top(t, Tag);
  const std::int32_t r = f(v) ? 1 : 0;
  v.setInt32(r);
}

// A handler of the table over an operation on the stack top.
template <void (*Op)(StackTop&)>
void onCells(ExecutionContext& c) {
  Cells& s = c.cells();
  StackTop t = topOf(s);
  Op(t);
  s.adoptSize(t.depth());
}

// ---- integer rules

template <class I>
inline I wrapAdd(I a, I b) {
  using U = std::make_unsigned_t<I>;
  return static_cast<I>(static_cast<U>(a) + static_cast<U>(b));
}
template <class I>
inline I wrapSub(I a, I b) {
  using U = std::make_unsigned_t<I>;
  return static_cast<I>(static_cast<U>(a) - static_cast<U>(b));
}
template <class I>
inline I wrapMul(I a, I b) {
  using U = std::make_unsigned_t<I>;
  return static_cast<I>(static_cast<U>(a) * static_cast<U>(b));
}
template <class I>
inline I wrapNeg(I a) {
  using U = std::make_unsigned_t<I>;
  return static_cast<I>(U{0} - static_cast<U>(a));
}
// Signed quotient toward zero; 0 for a zero divisor; the smallest value over -1 gives itself.
template <class I>
inline I divSigned(I a, I b) {
  if (b == 0) return 0;
  if (b == -1) return wrapNeg(a);
  return a / b;
}
// Remainder with the sign of the left operand; 0 for a zero divisor and for -1.
template <class I>
inline I remSigned(I a, I b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}
template <class I>
inline I divUnsigned(I a, I b) {
  using U = std::make_unsigned_t<I>;
  return b == 0 ? 0 : static_cast<I>(static_cast<U>(a) / static_cast<U>(b));
}
template <class I>
inline I remUnsigned(I a, I b) {
  using U = std::make_unsigned_t<I>;
  return b == 0 ? 0 : static_cast<I>(static_cast<U>(a) % static_cast<U>(b));
}

// int32 shifts count the low 5 bits of the right operand.
inline std::int32_t shl32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b & 31));
}
inline std::int32_t sar32(std::int32_t a, std::int32_t b) { return a >> (b & 31); }
inline std::int32_t shr32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) >> (b & 31));
}
// int64 shifts take a count of 0 to 255; 64 and more shift everything out.
inline std::int64_t shl64(std::int64_t a, std::uint32_t c) {
  return c >= 64 ? 0 : static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << c);
}
inline std::int64_t sar64(std::int64_t a, std::uint32_t c) { return c >= 64 ? (a < 0 ? -1 : 0) : a >> c; }
inline std::int64_t shr64(std::int64_t a, std::uint32_t c) {
  return c >= 64 ? 0 : static_cast<std::int64_t>(static_cast<std::uint64_t>(a) >> c);
}

// ---- floating-point rules

// Negation flips the sign bit only (0.0 gives -0.0, a NaN stays a NaN).
inline float negate(float f) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) ^ 0x80000000u); }
inline double negate(double d) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(d) ^ 0x8000000000000000ull);
}

// Truncation toward zero; a NaN or a value outside the target range gives the smallest value.
inline std::int32_t toInt32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}
inline std::int64_t toInt64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}
// Rounded to the nearest float; magnitudes beyond the float range round to the largest float or
// to infinity as IEEE 754 does (the plain conversion of such a value is undefined in C++).
inline float toFloat(double d) {
  if (std::fabs(d) <= static_cast<double>(FLT_MAX)) return static_cast<float>(d);
  if (std::isnan(d)) return std::signbit(d) ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
  // Halfway between the largest float and 2^128 (ties go to the even neighbour, infinity).
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  const float big = std::fabs(d) < kOverflow ? FLT_MAX : std::numeric_limits<float>::infinity();
  return std::signbit(d) ? -big : big;
}

// ---- the instructions of one tag (integer-only members are instantiated for int32 and int64)

// Binary arithmetic of one tag.
template <int T>
struct Arith {
  using V = typename Cell<T>::T;
  static void add(StackTop& t) { binary<T>(t, [](V a, V b) { return plus(a, b); }); }
  static void sub(StackTop& t) { binary<T>(t, [](V a, V b) { return minus(a, b); }); }
  static void mul(StackTop& t) { binary<T>(t, [](V a, V b) { return times(a, b); }); }
  static V plus(V a, V b) {
    if constexpr (std::is_integral_v<V>) return wrapAdd(a, b); else return a + b;
  }
  static V minus(V a, V b) {
    if constexpr (std::is_integral_v<V>) return wrapSub(a, b); else return a - b;
  }
  static V times(V a, V b) {
    if constexpr (std::is_integral_v<V>) return wrapMul(a, b); else return a * b;
  }
  static void div(StackTop& t) {
    binary<T>(t, [](V a, V b) {
      if constexpr (std::is_integral_v<V>) return divSigned(a, b); else return a / b;
    });
  }
  // Integer tags only.
  static void divU(StackTop& t) { binary<T>(t, [](V a, V b) { return divUnsigned(a, b); }); }
  static void rem(StackTop& t) { binary<T>(t, [](V a, V b) { return remSigned(a, b); }); }
  static void remU(StackTop& t) { binary<T>(t, [](V a, V b) { return remUnsigned(a, b); }); }
  static void band(StackTop& t) { binary<T>(t, [](V a, V b) { return static_cast<V>(a & b); }); }
  static void bor(StackTop& t) { binary<T>(t, [](V a, V b) { return static_cast<V>(a | b); }); }
  static void bxor(StackTop& t) { binary<T>(t, [](V a, V b) { return static_cast<V>(a ^ b); }); }
  // Comparisons (IEEE rules for the floating tags: every relation with a NaN is false but !=).
  static void eq(StackTop& t) { compareValues<T>(t, [](V a, V b) { return a == b; }); }
  static void ne(StackTop& t) { compareValues<T>(t, [](V a, V b) { return a != b; }); }
  static void lt(StackTop& t) { compareValues<T>(t, [](V a, V b) { return a < b; }); }
  static void gt(StackTop& t) { compareValues<T>(t, [](V a, V b) { return a > b; }); }
  static void le(StackTop& t) { compareValues<T>(t, [](V a, V b) { return a <= b; }); }
  static void ge(StackTop& t) { compareValues<T>(t, [](V a, V b) { return a >= b; }); }
  // Unary.
  static void neg(StackTop& t) {
    unary<T, T>(t, [](V a) {
      if constexpr (std::is_integral_v<V>) return wrapNeg(a); else return negate(a);
    });
  }
  static void bnot(StackTop& t) { unary<T, T>(t, [](V a) { return static_cast<V>(~a); }); }
  static void lnot(StackTop& t) { test<T>(t, [](const StackValue& v) { return Cell<T>::get(v) == V{0}; }); }
  static void truth(StackTop& t) { test<T>(t, [](const StackValue& v) { return !(Cell<T>::get(v) == V{0}); }); }
};

}  // namespace tolvex::numeric
