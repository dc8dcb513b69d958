/*
 * Mixes two rows of four-byte ARGB pixels into a third, weighting each pixel by its alpha and by a
 * rate from 0 to 255. Both entry points run the same row walker, which settles opaque and fully
 * transparent pairs itself and hands the remaining pairs to the caller's lambda. The two lambdas
 * round differently, so the same pair can come out slightly different.
 */
#include "framework/image/image_blend_simd.h"

#if VELL_IMAGE_SSE2

#include <cstring>

#include "framework/image/pixel_blend.h"
#include "framework/image/simd_sse2.h"

namespace vell::image::blendsimd {

using namespace sse2;

namespace {

// Both rules share two shortcuts, taken four pixels at a time where all four qualify: two
// opaque pixels mix every byte (alpha staying 255) as c1 + floor((c2 - c1) * r / 256), and two
// transparent ones only write alpha 0. `general` handles one pixel otherwise.
template <class General>
void mixRows(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, int n, int rate,
             General general) {
  const __m128i z = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(-16777216);
  const __m128i wv = _mm_set1_epi16(static_cast<short>(rate));
  auto pixel = [&](std::uint8_t* dp, const std::uint8_t* ap, const std::uint8_t* bp) {
    // Both alphas are read before any byte is written, so d may be the same row as a or b.
    const unsigned a1 = ap[3], a2 = bp[3];
    if (a1 == 255 && a2 == 255) {
      for (int k = 0; k < 4; ++k) dp[k] = pixelblend::lerp(ap[k], bp[k], static_cast<unsigned>(rate));
    } else if (a1 == 0 && a2 == 0) {
      dp[3] = 0;
    } else {
      general(dp, ap, bp, a1, a2);
    }
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i av = load16(a + 4 * i), bv = load16(b + 4 * i);
    const __m128i both = _mm_and_si128(av, bv);
    // The AND keeps an alpha of 255 only where both inputs have it; one failing pixel sends its
    // whole group through the single-pixel path.
    if (laneBits(_mm_cmpeq_epi32(_mm_and_si128(both, opaque), opaque)) == 0xF) {
      const __m128i lo = lerp16(_mm_unpacklo_epi8(av, z), _mm_unpacklo_epi8(bv, z), wv);
      const __m128i hi = lerp16(_mm_unpackhi_epi8(av, z), _mm_unpackhi_epi8(bv, z), wv);
      store16(d + 4 * i, _mm_packus_epi16(lo, hi));
      continue;
    }
    for (int k = i; k < i + 4; ++k) pixel(d + 4 * k, a + 4 * k, b + 4 * k);
  }
  for (; i < n; ++i) pixel(d + 4 * i, a + 4 * i, b + 4 * i);
}

}  // namespace

void mixArgbMmx(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, int n, int rate) {
  const unsigned r = static_cast<unsigned>(rate);
  mixRows(d, a, b, n, rate,
          [r](std::uint8_t* dp, const std::uint8_t* ap, const std::uint8_t* bp, unsigned a1,
              unsigned a2) {
            // f is at most 255 * 255 = 65025, and can be 0 beside a visible pixel: a1 = 0, a2 =
            // 200, r = 0.
            const unsigned wa = a1 * (255 - r), wb = a2 * r, f = wa + wb;
            if (f == 0) {
              dp[3] = 0;
              return;
            }
            const std::uint64_t q = 0xFFFFFFFFu / f;
            for (int k = 0; k < 3; ++k) {
              // q is rounded down, so f * q stays below 2^32 and two equal colours of 200 give
              // 199.
              dp[k] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(wa * ap[k] + wb * bp[k]) * q) >> 32);
            }
            // Adding 256 preserves equal alphas: f = 65025 gives 255, where 257 * f alone would
            // give 254.
            dp[3] = static_cast<std::uint8_t>((257 * f + 256) >> 16);
          });
}

void mixArgbSse(std::uint8_t* d, const std::uint8_t* a, const std::uint8_t* b, int n, int rate) {
  const unsigned r = static_cast<unsigned>(rate);
  const __m128i z = _mm_setzero_si128();
  auto channels = [z](const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), z), z));
  };
  mixRows(d, a, b, n, rate,
          [&](std::uint8_t* dp, const std::uint8_t* ap, const std::uint8_t* bp, unsigned a1,
              unsigned a2) {
            // Every product and the sum are whole numbers below 2^24, exact in single precision.
            const __m128 u = _mm_set1_ps(static_cast<float>(a1 * (255 - r)));
            const __m128 v = _mm_set1_ps(static_cast<float>(a2 * r));
            const __m128 f = _mm_add_ps(u, v);
            const __m128 num = _mm_add_ps(_mm_mul_ps(u, channels(ap)), _mm_mul_ps(v, channels(bp)));
            // Where f is 0 this is 0 times infinity, a NaN, which converts to the lowest integer
            // and is clamped to colour 0 by the packs.
            const __m128i c = _mm_cvtps_epi32(_mm_mul_ps(num, _mm_rcp_ps(f)));
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c, z), z);
            // Rounds to nearest by default: f = 155 gives 1 here but 0 in mixArgbMmx.
            const int alpha = _mm_cvtss_si32(_mm_mul_ss(f, _mm_set_ss(0.003921568859368563f)));
            const std::int32_t px = _mm_cvtsi128_si32(bytes);
            std::memcpy(dp, &px, 3);
            dp[3] = static_cast<std::uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
          });
}

}  // namespace vell::image::blendsimd

#endif  // VELL_IMAGE_SSE2
