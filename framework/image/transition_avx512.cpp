// The rule wipe's two row kernels in 512-bit registers with the AVX-512 byte permutes: the ramp
// table looked up 64 bytes a step, and the mask-weighted mix of 3-byte pixels 64 pixels a step,
// giving the same bytes as the plain loops and the SSE2 form. Compiled for AVX-512 (F, BW, VBMI)
// by function attributes only; the caller checks the usable bits first.
#include "framework/image/transition_simd.h"

#if VELL_IMAGE_SSE2 && defined(__x86_64__)

#include <immintrin.h>

#define VELL_AVX512_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vell::image::transitionsimd {

namespace {

// 64 bytes from p.
VELL_AVX512_VBMI inline __m512i load64(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

// Every 16-bit lane b + ((a - b) * w >> 8) as (b * (256 - w) + a * w) >> 8, which stays below
// 65536: the SSE2 form's rule.
VELL_AVX512_VBMI inline __m512i lerp16(__m512i b, __m512i a, __m512i w) {
  const __m512i inv = _mm512_sub_epi16(_mm512_set1_epi16(256), w);
  return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(b, inv), _mm512_mullo_epi16(a, w)), 8);
}

// Byte k of the j-th 64 bytes of a group of 64 pixels belongs to pixel (64 j + k) / 3.
struct SpreadIndex {
  alignas(64) std::uint8_t bytes[3][64];
  constexpr SpreadIndex() : bytes{} {
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 64; ++k) bytes[j][k] = static_cast<std::uint8_t>((64 * j + k) / 3);
  }
};
constexpr SpreadIndex kSpread;

}  // namespace

VELL_AVX512_VBMI void rampRowVbmi(std::uint8_t* d, const std::uint8_t* s, int n, const std::uint8_t table[256]) {
  const __m512i t0 = load64(table), t1 = load64(table + 64), t2 = load64(table + 128), t3 = load64(table + 192);
  for (int i = 0; i < n; i += 64) {
    // The last step loads and stores only the bytes the row has.
    const __mmask64 k = n - i >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - i)) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(k, s + i);
    // Bit 7 chooses between the table's halves, bits 0..6 the entry in each.
    const __m512i low = _mm512_permutex2var_epi8(t0, v, t1), high = _mm512_permutex2var_epi8(t2, v, t3);
    _mm512_mask_storeu_epi8(d + i, k, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high));
  }
}

VELL_AVX512_VBMI int maskedMixRgbVbmi(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                                      const std::uint8_t* m, int n) {
  const __m512i spread[3] = {load64(kSpread.bytes[0]), load64(kSpread.bytes[1]), load64(kSpread.bytes[2])};
  const __m512i z = _mm512_setzero_si512();
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i mv = load64(m + i);
    for (int j = 0; j < 3; ++j) {
      const std::size_t at = 3 * static_cast<std::size_t>(i) + 64 * static_cast<std::size_t>(j);
      const __m512i av = load64(a + at), bv = load64(b + at);
      // (The zero-masked form: the plain one leaves GCC seeing an undefined source.)
      const __m512i w = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, spread[j], mv);
      const __m512i lo = lerp16(_mm512_unpacklo_epi8(bv, z), _mm512_unpacklo_epi8(av, z), _mm512_unpacklo_epi8(w, z));
      const __m512i hi = lerp16(_mm512_unpackhi_epi8(bv, z), _mm512_unpackhi_epi8(av, z), _mm512_unpackhi_epi8(w, z));
      _mm512_storeu_si512(out + at, _mm512_packus_epi16(lo, hi));
    }
  }
  return i;
}

}  // namespace vell::image::transitionsimd

#endif  // VELL_IMAGE_SSE2 && __x86_64__
