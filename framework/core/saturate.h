#pragma once
// The 32-bit value nearest to a 64-bit one: sums and products of 32-bit coordinates, sizes and
// times, cut at the ends of int32 instead of wrapping.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace vell {

constexpr std::int32_t saturateToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace vell
