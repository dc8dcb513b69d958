/*
 * Tints rows four pixels at a time by pulling each source channel toward one colour, then either
 * stores the result or blends it over the destination by source alpha.
 */
#include "framework/image/tint_simd.h"

#if VELL_IMAGE_SSE2

#include "framework/image/simd_sse2.h"

namespace vell::image::tintsimd {

using namespace sse2;

void tintRgb(std::uint8_t* d, const std::uint8_t* s, int n, std::uint32_t color, unsigned a) {
  const __m128i colors = _mm_set1_epi32(static_cast<int>(color));
  const __m128i w = _mm_set1_epi32(static_cast<int>(a));
  groupsOfFour<3, 3>(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) {
    // With a = 128, a channel of 100 tinted toward 200 becomes 100 + floor(100 * 128 / 256) = 150.
    store12(dp, compactRgb(lerpPixels(expandRgb(load12(sp)), colors, w)));
  });
}

void tintOverRgb(std::uint8_t* d, const std::uint8_t* s, int n, std::uint32_t color, unsigned a) {
  const __m128i colors = _mm_set1_epi32(static_cast<int>(color));
  const __m128i w = _mm_set1_epi32(static_cast<int>(a));
  const __m128i z = _mm_setzero_si128();
  // A lane equal to 255 compares as -1, so the subtraction below turns 255 into 256 and leaves 254
  // alone.
  const __m128i c255 = _mm_set1_epi32(255);
  groupsOfFour<3, 4>(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const __m128i sv = load16(sp);
    const __m128i sa = _mm_srli_epi32(sv, 24);
    // Four fully transparent pixels need no store; in a mixed group, weight 0 keeps that pixel's
    // destination colour.
    if (laneBits(_mm_cmpeq_epi32(sa, z)) == 0xF) return;
    const __m128i tinted = lerpPixels(sv, colors, w);
    // An opaque source pixel is a weight of 256: its tinted colour is stored exactly.
    const __m128i weight = _mm_sub_epi32(sa, _mm_cmpeq_epi32(sa, c255));
    store12(dp, compactRgb(lerpPixels(expandRgb(load12(dp)), tinted, weight)));
  });
}

}  // namespace vell::image::tintsimd

#endif  // VELL_IMAGE_SSE2
