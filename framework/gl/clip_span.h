#pragma once
// Splitting a row of fixed-point texel positions into the three runs that clamping to the
// texture makes of it, so the inner loops hold no clamp.
#include <algorithm>
#include <cstdint>

#include "framework/core/saturate.h"

namespace vell::gl {

// The span's positions are position + k * step for k = 0 .. count - 1; every pixel is to
// sample clamp(P_k, 0, limit), limit >= 0. The lead run holds the pixels before the range
// (all at leadPosition), the inside run the pixels within it (starting at insideStart), the
// trail run the rest (all at trailPosition). With a negative step a position of exactly 0
// belongs to the inside run. The arithmetic is 64-bit, so no position can overflow.
inline void clipSpan(int position, int step, unsigned count, int limit, unsigned& leadCount, int& leadPosition,
                     unsigned& insideCount, int& insideStart, unsigned& trailCount, int& trailPosition) {
  const std::int64_t p0 = position;
  const std::int64_t d = step;
  const std::int64_t n = count;
  const std::int64_t lim = limit;
  std::int64_t lead = 0;
  leadPosition = 0;
  if (p0 > lim) {
    leadPosition = limit;
    lead = d >= 0 ? n : std::min(n, (p0 - lim + (-d) - 1) / (-d));
  } else if (p0 < 0) {
    lead = d <= 0 ? n : std::min(n, (-p0 + d - 1) / d);
  }
  const std::int64_t p = p0 + lead * d;
  const std::int64_t m = n - lead;
  std::int64_t inside = 0;
  if (m > 0 && p >= 0 && p <= lim) {
    if (d < 0) {
      inside = std::min(m, p / (-d) + 1);
    } else if (d > 0) {
      inside = std::min(m, (lim - p) / d + 1);
    } else {
      inside = m;
    }
  }
  leadCount = static_cast<unsigned>(lead);
  insideCount = static_cast<unsigned>(inside);
  // Inside a run the position lies in [0, limit]; otherwise it is not used.
  insideStart = saturateToInt32(p);
  trailCount = static_cast<unsigned>(m - inside);
  trailPosition = (m - inside > 0 && p + inside * d >= 0) ? limit : 0;
}

}  // namespace vell::gl
