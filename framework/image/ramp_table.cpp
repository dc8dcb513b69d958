#include "framework/image/ramp_table.h"

#include <algorithm>

namespace vell::image::imagefilter {

void makeRampTable(std::uint8_t* table, int length, int low, int high, int start, int end) {
  if (!table || length <= 0) return;
  // 64-bit arithmetic: the callers' values may span the whole int range.
  using i64 = std::int64_t;
  const i64 n = length, s = start, e = end, lo = low, hi = high;
  const i64 lowEnd = std::min(s + 1, n);  // indexes [0, lowEnd) hold low
  for (i64 i = 0; i < lowEnd; ++i) table[i] = static_cast<std::uint8_t>(lo);
  const i64 rampBegin = std::max<i64>(s + 1, 0), rampEnd = std::min(e, n);
  for (i64 i = rampBegin; i < rampEnd; ++i) {
    // (i - s) and (high - low) each reach 2^32, so their product needs more than 64 bits.
    __extension__ using i128 = __int128;
    const i128 q = static_cast<i128>(i - s) * (hi - lo) / (e - s);
    table[i] = static_cast<std::uint8_t>(lo + static_cast<i64>(q));
  }
  for (i64 i = std::max({e, s + 1, i64{0}}); i < n; ++i) table[i] = static_cast<std::uint8_t>(hi);
}

}  // namespace vell::image::imagefilter
