#pragma once
// Internal pieces of the transition operations that the image blends share.
#include <cstdint>

#include "framework/image/draw_frame.h"

namespace vell::image {

// The 17 ordered-dither patterns of the cross fade without the MMX rule: entry k has 2k bits
// set and contains every bit of the entry before it. Bit 31 - 8 * (y mod 4) - (x mod 8) belongs
// to memory position (x, y).
extern const std::uint32_t crossFadeDitherPatterns[17];

// Whether memory position (x, y) (both 0 or more) has its bit set in an 8 x 4 pattern.
inline bool patternBit(std::uint32_t pattern, int x, int y) {
  return ((pattern >> (31 - 8 * (y & 3) - (x & 7))) & 1u) != 0;
}

// The cross fade of two 3-byte sources into a 3-byte or 4-byte destination at a rate 1..254,
// over a record in memory positions that lies inside all three images: with the MMX rule each
// byte b + floor((a - b) * (255 - rate) / 256), otherwise the ordered dither. 4-byte
// destinations get alpha 255.
void crossFadeRect(const Blit3Op& op, int rate);

}  // namespace vell::image
