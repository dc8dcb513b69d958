#pragma once
// The SSE2 forms of the tinted drawing's row kernels (internal; the MMX rule).
#include <cstdint>

#include "framework/image/pixel_rows_simd.h"

namespace vell::image::tintsimd {

// 3-byte pixels: every channel s + floor((c - s) * a / 256).
void tintRgb(std::uint8_t* d, const std::uint8_t* s, int n, std::uint32_t color, unsigned a);
// 4-byte sources tinted, then laid over 3-byte pixels by their alpha; an opaque source pixel
// stores its tinted colour exactly.
void tintOverRgb(std::uint8_t* d, const std::uint8_t* s, int n, std::uint32_t color, unsigned a);

}  // namespace vell::image::tintsimd
