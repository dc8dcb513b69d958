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
void fillBlendRgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a);
void maskColorRgb(std::uint8_t* d, const std::uint8_t* m, int n, std::uint32_t color);
void alphaOverArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
// The same rule eight pixels a step, where the processor has AVX2 and the usable bits hold
// AVX (tests clear the bit to run the SSE2 form).
inline bool haveAvx2() { return featuresUsable(CpuFeatures::kAvx | CpuFeatures::kAvx2); }
void alphaOverArgbAvx2(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
// Sixteen pixels a step, where the usable bits hold AVX and AVX-512 (tests clear the AVX-512
// bit to run the AVX2 form).
inline bool haveAvx512() { return featuresUsable(CpuFeatures::kAvx | CpuFeatures::kAvx512); }
void alphaOverArgbAvx512(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);
void alphaOverArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity);

}  // namespace vell::image::rows::simd
