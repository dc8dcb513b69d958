#pragma once
// Float to integer conversions with the processor's semantics made explicit. The rasterizer
// relies on "out of range or not a number gives the most negative integer" (what the x86
// truncating conversion does), so these never invoke the undefined C++ cast for such values.
#include <cstdint>

#if defined(__SSE2__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vell::gl {

// Rounds toward zero; NaN and values outside the 32-bit range give INT32_MIN.
inline std::int32_t truncToInt(float f) {
#if defined(__SSE2__) || defined(__x86_64__)
  return _mm_cvttss_si32(_mm_set_ss(f));
#else
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(f);
#endif
}

// Rounds toward minus infinity: the truncation, minus one when that integer converted back
// is greater than the value. The subtraction wraps as the processor's would.
inline std::int32_t floorToInt(float f) {
  const std::int32_t t = truncToInt(f);
  if (static_cast<float>(t) > f) return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) - 1u);
  return t;
}

// Rounds toward plus infinity: the truncation, plus one when the value exceeds it.
inline std::int32_t ceilToInt(float f) {
  const std::int32_t t = truncToInt(f);
  if (f > static_cast<float>(t)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 1u);
  return t;
}

}  // namespace vell::gl
