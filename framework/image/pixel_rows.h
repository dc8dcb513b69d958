#pragma once
// Row kernels shared by the drawing operations: each works on one row of raw pixels. Where a
// processor-specific form exists the caller passes `simd` (chosen once per call from the MMX
// switch and the usable bits); on builds without SSE2 the plain form always runs. Where the
// two forms follow different rules, the parameter is named `mmxRule`.
#include <cstddef>
#include <cstdint>

namespace vell::image::rows {

// True when this build carries the SSE2 forms.
bool haveSimd();

// ---- 3-byte destinations

// Every byte d becomes d + floor((s - d) * w / 256); w is 0..256 (256 copies).
void lerpBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes, unsigned w, bool simd);

// 3-byte pixels under 4-byte ARGB pixels. With opacity 255 the weight is the source alpha,
// otherwise (sA * opacity) >> 8; with `exactOpaque` an opaque source pixel at opacity 255 is
// copied rather than moved toward by the weight. A weight of 0 leaves the pixel.
void lerpRgbFromArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity,
                     bool exactOpaque, bool simd);

// A 3-byte row blended toward one colour by alpha a (1..254): d + floor((c - d) * a / 256).
void fillBlendRgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a, bool simd);

// A row of n pixels set to one colour: its blue, green and red bytes.
void storeColorRgb(std::uint8_t* d, int n, std::uint32_t color, bool simd);

// A colour drawn through mask bytes m: d + floor((c - d) * m / 256). The MMX rule leaves m = 0
// and stores the colour exactly at m = 255.
void maskColorRgb(std::uint8_t* d, const std::uint8_t* m, int n, std::uint32_t color,
                  bool mmxRule);

// ---- 4-byte destinations

// ARGB over ARGB with an opacity (255: none). The plain rule is the blend-mode-0 operator;
// the MMX rule keeps transparent source pixels even over transparent destinations, weighs by
// (sA * opacity) >> 8 and uses k = ((255 - w) * dA + 255) >> 8 with a 16-bit reciprocal.
void alphaOverArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity, bool mmxRule);

// 3-byte source over ARGB at opacity 1..254 (the source counts as ARGB with alpha opacity).
void alphaOverArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity,
                          bool mmxRule);

// ---- 3-byte sources to 4-byte words

// 3-byte pixels (B, G, R) as opaque ARGB words 0xFFRRGGBB: what a 32-bit framebuffer takes.
void expandRgbToArgb(std::uint32_t* d, const std::uint8_t* s, int n, bool simd);

// One colour at alpha a (1..254) over an ARGB row by the blend-mode-0 operator, exactly: every
// form gives the plain rule's bytes (the divisions by 255 and by the new alpha included).
void fillBlendArgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a, bool simd);

// A row of n pixels set to one colour, all four bytes.
void storeColorArgb(std::uint8_t* d, int n, std::uint32_t color, bool simd);

}  // namespace vell::image::rows
