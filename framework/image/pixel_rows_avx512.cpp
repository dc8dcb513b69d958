// The MMX alpha-over rule for ARGB rows in 512-bit registers: sixteen pixels a step, giving the
// same bytes as the SSE2 and AVX2 forms. Compiled for AVX-512 (F, BW, VL) by function
// attributes only; the caller checks the usable bits first.
//
// The formula and the layout are those of the SSE2 and AVX2 forms (see sse2::alphaOverMmx): c =
// ((s * E + d * K) * R) >> 16 per colour byte with weights chosen per pixel, the colours split
// into the B and R bytes and the G and A bytes, every per-pixel value (the weight, k, A, R) held
// twice in its 32-bit lane. What differs is that the per-pixel choices are opmasks, and the
// pixels that stay as they are (transparent source pixels and the lanes past the row's end) are
// simply not stored.
#include "framework/image/pixel_rows_simd.h"

#if VELL_IMAGE_SSE2 && defined(__x86_64__)

#include <immintrin.h>

#include "framework/image/cpu_features.h"

#define VELL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

namespace vell::image::rows::simd {

namespace {

// The byte shuffle indexes within each 128-bit block, so its patterns name the four pixels.
// Every 32-bit lane's alpha byte, zero-extended into both of its 16-bit halves.
VELL_AVX512 inline __m512i alphaTwice(__m512i v) {
  return _mm512_shuffle_epi8(
      v, _mm512_set4_epi32(0x800F800F, 0x800B800B, 0x80078007, 0x80038003));
}
// Every 32-bit lane's low 16 bits in both of its halves.
VELL_AVX512 inline __m512i lowTwice(__m512i v) {
  return _mm512_shuffle_epi8(
      v, _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100));
}

// `sOpaque` marks the source pixels with alpha 255 (used only at full opacity).
template <bool FullOpacity>
VELL_AVX512 inline __m512i alphaOverMmx(__m512i d, __m512i s, __m512i opacityHigh,
                                        __mmask16 sOpaque) {
  const __m512i alphaBits = _mm512_set1_epi32(-16777216);
  const __m512i c255 = _mm512_set1_epi16(255);
  const __mmask16 dVisible = _mm512_test_epi32_mask(d, alphaBits);
  const __mmask16 dOpaque = _mm512_cmpge_epu32_mask(d, alphaBits);
  // A transparent destination, or (at full opacity only) weight 255, takes the source colour.
  const __mmask16 replace = FullOpacity ? static_cast<__mmask16>(~dVisible | sOpaque)
                                        : static_cast<__mmask16>(~dVisible);

  const __m512i sa = alphaTwice(s);
  const __m512i da = alphaTwice(d);
  // (sa * op) >> 8 as the high half of sa * (op << 8).
  const __m512i w = FullOpacity ? sa : _mm512_mulhi_epu16(sa, opacityHigh);
  // (255 - w) * dA + 255 <= 65280 stays within 16 bits.
  const __m512i k = _mm512_srli_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(c255, w), da), c255), 8);
  const __m512i a = _mm512_add_epi16(w, k);  // A * 65537: below 2^24, so exact as a float
  // 65536 / A rounded down, as (65536 * 65537) / (A * 65537): the same real quotient as the
  // narrower forms divide, so the same rounded float. Only lanes over a visible destination
  // divide (A = 0 needs a transparent one), so no lane divides by zero.
  // (The zero-masked conversions also keep GCC 12 from warning about its own undefined operand.)
  const __m512 quotient = _mm512_maskz_div_ps(dVisible, _mm512_set1_ps(4295032832.0f),
                                              _mm512_maskz_cvtepi32_ps(dVisible, a));
  // The low 16 bits of the reciprocal in both halves (65536 for A = 1 leaves 0, as the rule has).
  const __m512i r = lowTwice(_mm512_maskz_cvttps_epi32(dVisible, quotient));

  // k is already 0 over a transparent destination and under weight 255; over an opaque one it
  // is 255 - w and A is 255 (R = 257), so K = k + 1 and R = 256 make the lerp. Weight 255 over
  // an opaque destination gets K = 1 beside E = 256 and R = 256, which still gives
  // (256 * s + d) >> 8 = s, so that case needs no patch of its own.
  const __m512i e = _mm512_mask_mov_epi32(w, replace, _mm512_set1_epi32(0x01000100));
  const __m512i kk = _mm512_mask_add_epi32(k, dOpaque, k, _mm512_set1_epi32(0x00010001));
  const __m512i rr = _mm512_mask_mov_epi32(r, static_cast<__mmask16>(replace | dOpaque),
                                           _mm512_set1_epi32(0x01000100));

  const __m512i low = _mm512_set1_epi32(0x00FF00FF);
  // Products stay within 16 bits: s * E + d * K <= 255 * 256.
  const __m512i br = _mm512_mulhi_epu16(
      _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(s, low), e),
                       _mm512_mullo_epi16(_mm512_and_si512(d, low), kk)),
      rr);
  const __m512i ga = _mm512_mulhi_epu16(
      _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(s, 8), e),
                       _mm512_mullo_epi16(_mm512_srli_epi16(d, 8), kk)),
      rr);
  // Every result is at most 255, so the halves combine by shifting G and A into place; the
  // alpha byte is A rather than the product.
  const __m512i gaOut = _mm512_mask_blend_epi16(0xAAAAAAAAu, ga, a);
  return _mm512_or_si512(br, _mm512_slli_epi16(gaOut, 8));
}

// One group of up to sixteen pixels; `lanes` marks the pixels of the row (all sixteen but in
// the last group). Lanes past the end load as zero and are never stored.
template <bool FullOpacity>
VELL_AVX512 inline void alphaOverGroup(std::uint8_t* dp, const std::uint8_t* sp, __mmask16 lanes,
                                       __m512i opacityHigh) {
  const __m512i alphaBits = _mm512_set1_epi32(-16777216);
  const __m512i sv = _mm512_maskz_loadu_epi32(lanes, sp);
  const __mmask16 visible = _mm512_test_epi32_mask(sv, alphaBits);
  // Runs of transparent or (at full opacity) opaque source pixels need no arithmetic.
  if (visible == 0) return;
  __mmask16 sOpaque = 0;
  if (FullOpacity) {
    sOpaque = _mm512_cmpge_epu32_mask(sv, alphaBits);
    if (sOpaque == lanes) {
      _mm512_mask_storeu_epi32(dp, lanes, sv);
      return;
    }
  }
  const __m512i dv = _mm512_maskz_loadu_epi32(lanes, dp);
  _mm512_mask_storeu_epi32(dp, visible, alphaOverMmx<FullOpacity>(dv, sv, opacityHigh, sOpaque));
}

template <bool FullOpacity>
VELL_AVX512 void alphaOverRow(std::uint8_t* d, const std::uint8_t* s, int n, __m512i opacityHigh) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    alphaOverGroup<FullOpacity>(d + 4 * i, s + 4 * i, 0xFFFF, opacityHigh);
  }
  if (i < n) {
    const auto lanes = static_cast<__mmask16>((1u << (n - i)) - 1);
    alphaOverGroup<FullOpacity>(d + 4 * i, s + 4 * i, lanes, opacityHigh);
  }
}

}  // namespace

VELL_AVX512 void alphaOverArgbAvx512(std::uint8_t* d, const std::uint8_t* s, int n, int opacity) {
  if (opacity >= 255) return alphaOverRow<true>(d, s, n, _mm512_setzero_si512());
  alphaOverRow<false>(d, s, n, _mm512_set1_epi16(static_cast<short>(opacity << 8)));
}

}  // namespace vell::image::rows::simd

#endif
