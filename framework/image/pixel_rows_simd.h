#pragma once
// The SSE2 forms of the row kernels (internal; see pixel_rows.h for what each computes).
#include <cstddef>
#include <cstdint>

#include "framework/image/cpu_features.h"

#if defined(__SSE2__)
#define VELL_IMAGE_SSE2 1
#else
#define VELL_IMAGE_SSE2 0
#endif

namespace vell::image::rows::simd {

// fillBlendArgb over pixels that share one alpha dA: every colour byte d goes to
// (d * weight + c * a) div divisor, the alpha to `alpha` (the rule is explained in the SSE2
// form). x = d * weight + c * a stays below 65536, and with magic = floor(65536 / divisor)
// (65535 for 1) the high half of x * magic falls short of the quotient by at most one, which
// the remainder then tells.
struct FillLevel {
  unsigned weight, divisor, magic, alpha;
  FillLevel(unsigned a, unsigned da) {
    const unsigned t = (255 - a) * da / 255;
    const unsigned opaque = da == 255 ? 1 : 0;
    weight = t + opaque;
    divisor = a + t + opaque;
    magic = divisor == 1 ? 65535 : 65536 / divisor;
    alpha = a + t;
  }
};

void lerpBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes, unsigned w);
void lerpRgbFromArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity,
                     bool exactOpaque);
// The same rule eight pixels a step where haveAvx2().
void lerpRgbFromArgbAvx2(std::uint8_t* d, const std::uint8_t* s, int n, int opacity, bool exactOpaque);
void fillBlendRgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a);
void storeColorRgb(std::uint8_t* d, int n, std::uint32_t color);
void storeColorArgb(std::uint8_t* d, int n, std::uint32_t color);
void fillBlendArgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a);
// The same rule eight pixels a step where haveAvx2().
void fillBlendArgbAvx2(std::uint8_t* d, int n, std::uint32_t color, unsigned a);
void maskColorRgb(std::uint8_t* d, const std::uint8_t* m, int n, std::uint32_t color);
void alphaOverArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
// The same rule eight pixels a step where haveAvx2(), sixteen where haveAvx512().
void alphaOverArgbAvx2(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
void alphaOverArgbAvx512(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
void alphaOverArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
void expandRgbToArgb(std::uint32_t* d, const std::uint8_t* s, int n);

}  // namespace vell::image::rows::simd
