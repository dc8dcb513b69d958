#pragma once
// The SSE2 and AVX-512 forms of the transition kernels (internal).
#include <cstddef>
#include <cstdint>

#include "framework/image/pixel_rows_simd.h"

namespace vell::image::transitionsimd {

// Every byte b + floor((a - b) * w / 256), w 0..255.
void mixBytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes,
              unsigned w);
// The same for two rows of 3-byte pixels into 4-byte pixels with alpha 255.
void mixRgbToArgb(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n,
                  unsigned w);
// 3-byte pixels mixed by a weight byte per pixel: b + floor((a - b) * m / 256).
void maskedMixRgb(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                  const std::uint8_t* m, int n);

// The AVX-512 byte-permute forms (the caller checks haveAvx512Vbmi): the whole groups of 64
// pixels of the mix (the count done is returned, the rest is the caller's), and a row of bytes
// through a 256-entry table.
int maskedMixRgbVbmi(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                     const std::uint8_t* m, int n);
void rampRowVbmi(std::uint8_t* d, const std::uint8_t* s, int n, const std::uint8_t table[256]);

}  // namespace vell::image::transitionsimd
