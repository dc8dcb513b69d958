// The MMX alpha-over rule for ARGB rows in 256-bit registers: eight pixels a step, each
// 128-bit half exactly as the SSE2 form computes four (every operation stays within its half).
// Compiled for AVX2 by function attributes only; the caller checks the processor first.
#include "framework/image/pixel_rows_simd.h"

#if VELL_IMAGE_SSE2 && defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "framework/image/cpu_features.h"

#define VELL_AVX2 __attribute__((target("avx2")))

namespace vell::image::rows::simd {

namespace {

// mask ? b : a for masks that are all ones or all zeros in each 32-bit lane.
VELL_AVX2 inline __m256i pick(__m256i a, __m256i b, __m256i mask) {
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
}

// See sse2::alphaOverMmx for the rule and the bounds of every product. Every case is one
// formula here, c = ((s * E + d * K) * R) >> 16 per colour byte, with weights chosen per pixel:
//   a transparent destination or weight 255: E = 256, K = 0, R = 256 (c = s);
//   an opaque destination: E = w, K = 256 - w, R = 256 (the lerp (d * (256 - w) + s * w) >> 8);
//   otherwise E = w, K = k, R = 65536 div A (the general step).
// The general step's own k and A already give these alphas and weights in most special cases:
// k = 0 where the destination is transparent or w = 255, and k = 255 - w, A = 255 (so R = 257)
// where it is opaque; only the remaining differences are patched in. Kept pixels are put back
// at the end.
template <bool FullOpacity>
VELL_AVX2 inline __m256i alphaOverMmx(__m256i d, __m256i s, __m256i opacityHigh) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi32(255);
  const __m256i c256 = _mm256_set1_epi32(256);
  const __m256i sa = _mm256_srli_epi32(s, 24);
  const __m256i da = _mm256_srli_epi32(d, 24);
  // (sa * op) >> 8 as the high half of sa * (op << 8).
  const __m256i w = FullOpacity ? sa : _mm256_mulhi_epu16(sa, opacityHigh);
  const __m256i keep = _mm256_cmpeq_epi32(sa, z);
  const __m256i daOpaque = _mm256_cmpeq_epi32(da, c255);
  __m256i replace = _mm256_cmpeq_epi32(da, z);
  if (FullOpacity) replace = _mm256_or_si256(replace, _mm256_cmpeq_epi32(sa, c255));

  // Products stay within 16 bits: (255 - w) * dA + 255 <= 65280, s * E + d * K <= 65280.
  const __m256i k = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c255, w), da), c255), 8);
  const __m256i a = _mm256_add_epi32(w, k);
  // 65536 / A rounded down: the single-precision quotient never crosses the next integer for A
  // up to 255; A = 1 gives 65536, whose low 16 bits (all the spreading below takes) are 0.
  const __m256i safeA = _mm256_max_epi16(a, _mm256_set1_epi32(1));
  const __m256i r = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(65536.0f), _mm256_cvtepi32_ps(safeA)));

  const __m256i e = pick(w, c256, replace);
  __m256i kk = _mm256_sub_epi32(k, daOpaque);
  if (FullOpacity) kk = _mm256_andnot_si256(replace, kk);  // w = 255 over an opaque destination
  const __m256i rr = pick(_mm256_add_epi32(r, daOpaque), c256, replace);

  // The low 16 bits of each pixel's lane over its four 16-bit lanes, as unpacking bytes lays
  // them out: pixels 0 and 1 of each half, and pixels 2 and 3.
  const __m256i spreadLo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,  //
                                            0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
  const __m256i spreadHi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13,  //
                                            8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
  const __m256i lo = _mm256_mulhi_epu16(
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), _mm256_shuffle_epi8(e, spreadLo)),
                       _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, z), _mm256_shuffle_epi8(kk, spreadLo))),
      _mm256_shuffle_epi8(rr, spreadLo));
  const __m256i hi = _mm256_mulhi_epu16(
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), _mm256_shuffle_epi8(e, spreadHi)),
                       _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, z), _mm256_shuffle_epi8(kk, spreadHi))),
      _mm256_shuffle_epi8(rr, spreadHi));
  const __m256i res = _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), _mm256_slli_epi32(a, 24),
                                         _mm256_set1_epi32(-16777216));
  return pick(res, d, keep);
}

VELL_AVX2 inline __m256i load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VELL_AVX2 inline void store32(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <class Step>
VELL_AVX2 inline void groupsOfEight(std::uint8_t* d, const std::uint8_t* s, int n, Step step) {
  int i = 0;
  for (; i + 8 <= n; i += 8) step(d + 4 * i, s + 4 * i);
  if (i < n) {
    const auto bytes = static_cast<std::size_t>(4 * (n - i));
    std::uint8_t td[32] = {}, ts[32] = {};
    std::memcpy(td, d + 4 * i, bytes);
    std::memcpy(ts, s + 4 * i, bytes);
    step(td, ts);
    std::memcpy(d + 4 * i, td, bytes);
  }
}

}  // namespace

VELL_AVX2 void alphaOverArgbAvx2(std::uint8_t* d, const std::uint8_t* s, int n, int opacity) {
  const __m256i alpha = _mm256_set1_epi32(-16777216);
  if (opacity >= 255) {
    groupsOfEight(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) VELL_AVX2 {
      const __m256i sv = load32(sp);
      // Runs of transparent or of opaque source pixels (most of a sprite) need no arithmetic.
      if (_mm256_testz_si256(sv, alpha)) return;
      if (_mm256_testc_si256(sv, alpha)) {
        store32(dp, sv);
        return;
      }
      store32(dp, alphaOverMmx<true>(load32(dp), sv, sv));
    });
    return;
  }
  const __m256i opHigh = _mm256_set1_epi32(opacity << 8);
  groupsOfEight(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) VELL_AVX2 {
    const __m256i sv = load32(sp);
    if (_mm256_testz_si256(sv, alpha)) return;
    store32(dp, alphaOverMmx<false>(load32(dp), sv, opHigh));
  });
}

}  // namespace vell::image::rows::simd

#endif
