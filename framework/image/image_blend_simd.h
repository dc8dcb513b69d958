#pragma once
// The processor-specific forms of the alpha-weighted mix of two ARGB rows (internal).
#include <cstdint>

#include "framework/image/pixel_rows_simd.h"

namespace vell::image::blendsimd {

// The MMX rule: exact weights, one reciprocal floor((2^32 - 1) / f) per pixel.
void mixArgbMmx(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, int n, int rate);
// The SSE rule: single precision with the processor's approximate reciprocal.
void mixArgbSse(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, int n, int rate);

}  // namespace vell::image::blendsimd
