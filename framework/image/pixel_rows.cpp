/*
 * Runs the blend, fill and copy loops over one row of pixels. Each function first hands the row to
 * a processor-specific form when the build has one and the caller's flag asks for it, and
 * otherwise falls through to a plain loop built on the per-pixel operators. No state is kept
 * between calls, and row lengths and pointers are taken from the caller unchecked.
 */
#include "framework/image/pixel_rows.h"

#include "framework/image/pixel_blend.h"
#include "framework/image/pixel_rows_simd.h"

namespace vell::image::rows {

using pixelblend::lerp;

// Tells what was compiled in, not what the processor offers; the AVX checks below are made
// separately.
bool haveSimd() { return VELL_IMAGE_SSE2 != 0; }

void lerpBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes, unsigned w, bool simd) {
#if VELL_IMAGE_SSE2
  if (simd) return simd::lerpBytes(d, s, bytes, w);
#endif
  (void)simd;
  for (std::size_t i = 0; i < bytes; ++i) d[i] = lerp(d[i], s[i], w);
}

void lerpRgbFromArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity,
                     bool exactOpaque, bool simd) {
#if VELL_IMAGE_SSE2
  if (simd) {
#if defined(__x86_64__)
    // The AVX2 form is compiled by function attribute into a build for plainer processors, so it
    // must not run before this check.
    if (haveAvx2()) return simd::lerpRgbFromArgbAvx2(d, s, n, opacity, exactOpaque);
#endif
    return simd::lerpRgbFromArgb(d, s, n, opacity, exactOpaque);
  }
#endif
  (void)simd;
  const bool opaque = opacity >= 255;
  for (int i = 0; i < n; ++i, d += 3, s += 4) {
    const unsigned sa = s[3];
    // Without this copy, lerp at weight 255 would stop one short: d = 0 and s = 255 give 254.
    if (opaque && exactOpaque && sa == 255) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      continue;
    }
    // Shifting instead of dividing by 255 rounds low: alpha 255 at opacity 128 gives 127.
    const unsigned w = opaque ? sa : (sa * static_cast<unsigned>(opacity)) >> 8;
    if (w == 0) continue;
    d[0] = lerp(d[0], s[0], w);
    d[1] = lerp(d[1], s[1], w);
    d[2] = lerp(d[2], s[2], w);
  }
}

void fillBlendRgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a, bool simd) {
#if VELL_IMAGE_SSE2
  if (simd) return simd::fillBlendRgb(d, n, color, a);
#endif
  (void)simd;
  const unsigned b = color & 0xFF, g = (color >> 8) & 0xFF, r = (color >> 16) & 0xFF;
  for (int i = 0; i < n; ++i, d += 3) {
    d[0] = lerp(d[0], b, a);
    d[1] = lerp(d[1], g, a);
    d[2] = lerp(d[2], r, a);
  }
}

void storeColorRgb(std::uint8_t* d, int n, std::uint32_t color, bool simd) {
#if VELL_IMAGE_SSE2
  if (simd) return simd::storeColorRgb(d, n, color);
#endif
  (void)simd;
  for (int i = 0; i < n; ++i, d += 3) {
    d[0] = static_cast<std::uint8_t>(color);
    d[1] = static_cast<std::uint8_t>(color >> 8);
    d[2] = static_cast<std::uint8_t>(color >> 16);
  }
}

void maskColorRgb(std::uint8_t* d, const std::uint8_t* m, int n, std::uint32_t color,
                  bool mmxRule) {
#if VELL_IMAGE_SSE2
  if (mmxRule) return simd::maskColorRgb(d, m, n, color);
#endif
  (void)mmxRule;
  const unsigned b = color & 0xFF, g = (color >> 8) & 0xFF, r = (color >> 16) & 0xFF;
  for (int i = 0; i < n; ++i, d += 3) {
    // Even a full mask byte goes through lerp here, so d = 0 and b = 200 give 199 at w = 255.
    const unsigned w = m[i];
    d[0] = lerp(d[0], b, w);
    d[1] = lerp(d[1], g, w);
    d[2] = lerp(d[2], r, w);
  }
}

void alphaOverArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity, bool mmxRule) {
#if VELL_IMAGE_SSE2
  if (mmxRule) {
#if defined(__x86_64__)
    // Tested before AVX2, or a processor with both would never get the wider form.
    if (haveAvx512()) return simd::alphaOverArgbAvx512(d, s, n, opacity);
    if (haveAvx2()) return simd::alphaOverArgbAvx2(d, s, n, opacity);
#endif
    return simd::alphaOverArgb(d, s, n, opacity);
  }
#endif
  (void)mmxRule;
  // Full opacity needs its own branch for values above 255 too: the opacity operator keeps only
  // the low 8 bits, so 256 would count as 0.
  if (opacity >= 255) {
    for (int i = 0; i < n; ++i) pixelblend::alphaOverArgb(d + 4 * i, s + 4 * i);
  } else {
    for (int i = 0; i < n; ++i) pixelblend::alphaOverArgbOpacity(d + 4 * i, s + 4 * i, opacity);
  }
}

void alphaOverArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity,
                          bool mmxRule) {
#if VELL_IMAGE_SSE2
  if (mmxRule) return simd::alphaOverArgbFromRgb(d, s, n, opacity);
#endif
  (void)mmxRule;
  for (int i = 0; i < n; ++i) pixelblend::alphaOverArgbFromRgb(d + 4 * i, s + 3 * i, opacity);
}

void expandRgbToArgb(std::uint32_t* d, const std::uint8_t* s, int n, bool simd) {
#if VELL_IMAGE_SSE2
  if (simd) return simd::expandRgbToArgb(d, s, n);
#endif
  (void)simd;
  for (int i = 0; i < n; ++i, s += 3)
    d[i] = 0xFF000000u | static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[1]) << 8 | s[0];
}

void fillBlendArgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a, bool simd) {
#if VELL_IMAGE_SSE2
  if (simd) {
#if defined(__x86_64__)
    if (haveAvx2()) return simd::fillBlendArgbAvx2(d, n, color, a);
#endif
    return simd::fillBlendArgb(d, n, color, a);
  }
#endif
  (void)simd;
  // The colour becomes one ARGB source pixel whose alpha is a; the top byte of color is ignored.
  const std::uint8_t c[4] = {static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                             static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(a)};
  for (int i = 0; i < n; ++i) pixelblend::alphaOverArgb(d + 4 * i, c);
}

void storeColorArgb(std::uint8_t* d, int n, std::uint32_t color, bool simd) {
#if VELL_IMAGE_SSE2
  if (simd) return simd::storeColorArgb(d, n, color);
#endif
  (void)simd;
  for (int i = 0; i < n; ++i, d += 4) {
    // Storing byte by byte gives B, G, R, A on any byte order and needs no alignment: 0x80112233
    // is stored as 33, 22, 11, 80 in hexadecimal.
    for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(color >> (8 * k));
  }
}

}  // namespace vell::image::rows
