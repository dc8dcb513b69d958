#pragma once
// SSE2 building blocks of the processor-specific kernels (internal to the image library).
// Four pixels travel as four 32-bit lanes B, G, R, A; arithmetic runs on 16-bit lanes, two
// pixels per register. Only included where __SSE2__ is defined.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vell::image::sse2 {

inline __m128i load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// mask ? a : b, lane by lane.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
// One bit per 32-bit lane whose mask is set.
inline int laneBits(__m128i mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)); }

// Exactly 12 bytes (four 3-byte pixels) in and out, never touching a byte beyond them.
inline __m128i load12(const std::uint8_t* p) {
  std::int32_t tail;
  std::memcpy(&tail, p + 8, 4);
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_cvtsi32_si128(tail));
}
inline void store12(std::uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const std::int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  std::memcpy(p + 8, &tail, 4);
}

// Four 3-byte pixels (bytes 0..11) to four lanes with alpha 0, and back (alpha dropped).
inline __m128i expandRgb(__m128i x) {
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i second = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
  const __m128i y = _mm_unpacklo_epi64(x, _mm_srli_si128(x, 6));
  return _mm_or_si128(_mm_and_si128(y, first), _mm_and_si128(_mm_slli_epi64(y, 8), second));
}
inline __m128i compactRgb(__m128i c) {
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i second = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
  const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
  const __m128i q =
      _mm_or_si128(_mm_and_si128(c, first), _mm_srli_epi64(_mm_and_si128(c, second), 8));
  return _mm_or_si128(_mm_and_si128(q, lowHalf), _mm_srli_si128(_mm_andnot_si128(lowHalf, q), 2));
}

// Runs `step` over groups of four pixels; the last partial group goes through zero-filled
// copies, so the kernels read and write exactly the row's bytes and follow one rule everywhere.
template <int DstBytes, int SrcBytes, class Step>
void groupsOfFour(std::uint8_t* d, const std::uint8_t* s, int n, Step step) {
  int i = 0;
  for (; i + 4 <= n; i += 4) step(d + DstBytes * i, s + SrcBytes * i);
  if (i < n) {
    const int k = n - i;
    std::uint8_t td[4 * DstBytes] = {};
    std::uint8_t ts[4 * SrcBytes] = {};
    std::memcpy(td, d + DstBytes * i, static_cast<std::size_t>(DstBytes * k));
    std::memcpy(ts, s + SrcBytes * i, static_cast<std::size_t>(SrcBytes * k));
    step(td, ts);
    std::memcpy(d + DstBytes * i, td, static_cast<std::size_t>(DstBytes * k));
  }
}

// The low 16 bits of each 32-bit lane spread over the four 16-bit lanes of its pixel: `lo`
// for pixels 0 and 1, `hi` for pixels 2 and 3.
inline void spread(__m128i v, __m128i& lo, __m128i& hi) {
  __m128i t = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0));
  t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(2, 2, 0, 0));
  lo = _mm_unpacklo_epi32(t, t);
  hi = _mm_unpackhi_epi32(t, t);
}

// d + floor((s - d) * w / 256) on 16-bit lanes, written as (d * (256 - w) + s * w) >> 8 so no
// lane leaves 16 bits; w is 0..256.
inline __m128i lerp16(__m128i d, __m128i s, __m128i w) {
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), w);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inv), _mm_mullo_epi16(s, w)), 8);
}

// Every byte of four pixels moved toward the source by its pixel's weight (lanes 0..256).
inline __m128i lerpPixels(__m128i d, __m128i s, __m128i w) {
  const __m128i z = _mm_setzero_si128();
  __m128i wl, wh;
  spread(w, wl, wh);
  const __m128i lo = lerp16(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), wl);
  const __m128i hi = lerp16(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), wh);
  return _mm_packus_epi16(lo, hi);
}

// Per 32-bit lane: the high 16 bits in both halves, and the low 16 bits in both halves.
inline __m128i highHalfTwice(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
}
inline __m128i lowHalfTwice(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
}

// Each pixel's alpha in both 16-bit halves of its lane.
inline __m128i alphaTwice(__m128i pixels) { return highHalfTwice(_mm_srli_epi16(pixels, 8)); }

// The MMX alpha-over rule for four ARGB destination pixels. `w` holds each source pixel's weight
// (0..255) in both 16-bit halves of its lane (see alphaTwice), `keep` marks pixels that stay as
// they are; `WeightMayBeFull` is false where no weight can be 255 (below full opacity). In order:
// keep; a transparent destination or weight 255 takes the source colour with alpha w; an opaque
// destination moves toward the source by w and stays opaque; otherwise k = ((255 - w) * dA + 255)
// >> 8, A = w + k and each colour is ((s * w + d * k) * (65536 div A, kept in 16 bits)) >> 16
// with alpha A.
//
// All cases are one product, c = ((s * E + d * K) * R) >> 16 per byte: the source (E = 256, K = 0,
// R = 256), the lerp (E = w, K = 256 - w, R = 256) or the reciprocal step (E = w, K = k,
// R = 65536 div A). The reciprocal step's own k and A are already right for the first two in most
// pixels (k = 0 over a transparent destination or under weight 255, and k = 255 - w with A = 255
// over an opaque one); only the rest is patched in. Weight 255 over an opaque destination gets
// K = 1 beside E = 256 and R = 256, which still gives (256 * s + d) >> 8 = s.
//
// The layout saves the unpacking and most of the spreading: the colours are split into the B
// and R bytes (s & 0x00FF00FF) and the G and A bytes (s >> 8 per 16-bit lane), so one 16-bit
// multiply works on two channels of a pixel, and every per-pixel value is held twice in its
// lane, its weight beside each channel. The alpha byte of the result is A itself.
template <bool WeightMayBeFull>
inline __m128i alphaOverMmx(__m128i d, __m128i s, __m128i w, __m128i keep) {
  const __m128i z = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);  // also the mask of the B and R bytes
  const __m128i c256 = _mm_set1_epi16(256);
  const __m128i dga = _mm_srli_epi16(d, 8);
  const __m128i da = highHalfTwice(dga);
  const __m128i daOpaque = _mm_cmpeq_epi32(da, c255);
  __m128i replace = _mm_cmpeq_epi32(da, z);
  if (WeightMayBeFull) replace = _mm_or_si128(replace, _mm_cmpeq_epi32(w, c255));
  // Products stay within 16 bits: (255 - w) * dA + 255 <= 65280, s * E + d * K <= 65280.
  const __m128i k = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, w), da), c255), 8);
  const __m128i a = _mm_add_epi16(w, k);  // A * 65537 as a lane: below 2^24, so exact as a float
  // 65536 / A rounded down, as (65536 * 65537) / (A * 65537): the single-precision quotient never
  // crosses the next integer for A up to 255; A = 1 gives 65536, whose low 16 bits (all the
  // spreading takes) are 0. Pixels whose R is 256 divide by 256 (A = 0 needs a transparent
  // destination, so no lane divides by zero).
  const __m128i divisor = select(_mm_or_si128(replace, daOpaque), c256, a);
  const __m128i r =
      lowHalfTwice(_mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(4295032832.0f), _mm_cvtepi32_ps(divisor))));
  const __m128i e = select(replace, c256, w);
  const __m128i kk = _mm_sub_epi16(k, daOpaque);  // k + 1 over an opaque destination
  const __m128i br = _mm_mulhi_epu16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(s, c255), e), _mm_mullo_epi16(_mm_and_si128(d, c255), kk)), r);
  const __m128i ga = _mm_mulhi_epu16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(s, 8), e), _mm_mullo_epi16(dga, kk)), r);
  // Every result is at most 255, so the halves combine by shifting G (and A) into place.
  const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
  const __m128i gaOut = _mm_or_si128(_mm_and_si128(ga, lowHalf), _mm_andnot_si128(lowHalf, a));
  return select(keep, d, _mm_or_si128(br, _mm_slli_epi16(gaOut, 8)));
}

}  // namespace vell::image::sse2
