#pragma once
// The SSE2 forms of the stretched and scaled drawing's row kernels (internal). Each gives the
// same bytes as its plain loop.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/image/pixel_rows_simd.h"

namespace vell::image::stretchsimd {

// Every byte d becomes min(d + ((s * p) >> 8), 255); p is 0..255.
void addScaledBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes, unsigned p);

// Every byte a + (((b - a) * f) >> 16), f 1..65535 (the vertical step of the bilinear filter).
void lerpVertical(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                  std::size_t bytes, unsigned f);

// What the horizontal pass needs per written column, found once per call: the byte offset of
// its first pixel, the fraction spread over the four 16-bit lanes of a pixel, and how many
// leading columns may load eight bytes at their offset (both pixels at once) without reaching
// past the source row. Later columns read the second pixel only where the fraction is not 0.
struct ColumnGather {
  std::vector<std::int64_t> offset;
  std::vector<std::uint16_t> lanes;  // 4 per column
  int wide = 0;
};

// The horizontal pass for 3-byte and 4-byte source rows (bilinear, as lerpRowRgb and
// lerpRowArgb).
void lerpRowRgb(std::uint8_t* out, int count, const std::uint8_t* row, const ColumnGather& g);
void lerpRowArgb(std::uint8_t* out, int count, const std::uint8_t* row, const ColumnGather& g);

}  // namespace vell::image::stretchsimd
