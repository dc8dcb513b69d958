#pragma once
// What a grown glyph mask holds, worked out pixel by pixel from the plain glyph: the sum of the
// plain coverage in the (2x + 1) x (2y + 1) box around the pixel, over the growth's scale,
// saturated at 255. Boxes under 256 pixels with scales under 256 divide through the reciprocal
// floor(65536 / scale), as the box blur does; others divide plainly.
#include <algorithm>
#include <cstdint>

#include "framework/screen/glyph_cache.h"

namespace vell::testsupport {

// plain(u, v): the plain coverage at (u, v), 0 outside the glyph.
template <class Plain>
int grownCoverage(const Plain& plain, int u, int v, const image::GlyphGrowth& g) {
  std::uint32_t sum = 0;
  for (int dv = -g.y; dv <= g.y; ++dv)
    for (int du = -g.x; du <= g.x; ++du) sum += static_cast<std::uint32_t>(plain(u + du, v + dv));
  const std::uint32_t scale = static_cast<std::uint32_t>(g.scale);
  const bool reciprocal = (2 * g.x + 1) * (2 * g.y + 1) < 256 && scale < 256;
  const std::uint32_t q = reciprocal ? (sum * (65536u / scale)) >> 16 : sum / scale;
  return static_cast<int>(std::min<std::uint32_t>(q, 255));
}

}  // namespace vell::testsupport
