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

void lerpBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes, unsigned w);
void lerpRgbFromArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity,
                     bool exactOpaque);
// The same rule eight pixels a step where haveAvx2().
void lerpRgbFromArgbAvx2(std::uint8_t* d, const std::uint8_t* s, int n, int opacity, bool exactOpaque);
void fillBlendRgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a);
void maskColorRgb(std::uint8_t* d, const std::uint8_t* m, int n, std::uint32_t color);
void alphaOverArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
// The same rule eight pixels a step where haveAvx2(), sixteen where haveAvx512().
void alphaOverArgbAvx2(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
void alphaOverArgbAvx512(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
void alphaOverArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
void expandRgbToArgb(std::uint32_t* d, const std::uint8_t* s, int n);

}  // namespace vell::image::rows::simd
