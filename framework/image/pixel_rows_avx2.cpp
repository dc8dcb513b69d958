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

// See sse2::alphaOverMmx for the rule, the one product c = ((s * E + d * K) * R) >> 16 that
// covers every case and the bounds of every product, and the layout: the B and R bytes and the G
// and A bytes of the colours, every per-pixel value held twice in its 32-bit lane. Kept pixels
// are put back at the end.
template <bool FullOpacity>
VELL_AVX2 inline __m256i alphaOverMmx(__m256i d, __m256i s, __m256i opacityHigh) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi16(255);  // also the mask of the B and R bytes
  const __m256i c256 = _mm256_set1_epi16(256);
  // The byte shuffle indexes within each 128-bit half, so its patterns name the four pixels:
  // every lane's alpha byte, zero-extended into both of its 16-bit halves, and every lane's low
  // 16 bits in both halves.
  const __m256i alphaTwice = _mm256_set_epi32(0x800F800F, 0x800B800B, 0x80078007, 0x80038003,  //
                                              0x800F800F, 0x800B800B, 0x80078007, 0x80038003);
  const __m256i lowTwice = _mm256_set_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100,  //
                                            0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100);
  const __m256i sa = _mm256_shuffle_epi8(s, alphaTwice);
  const __m256i da = _mm256_shuffle_epi8(d, alphaTwice);
  // (sa * op) >> 8 as the high half of sa * (op << 8).
  const __m256i w = FullOpacity ? sa : _mm256_mulhi_epu16(sa, opacityHigh);
  const __m256i k = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c255, w), da), c255), 8);
  const __m256i a = _mm256_add_epi16(w, k);
  const __m256i daOpaque = _mm256_cmpeq_epi32(da, c255);
  __m256i replace = _mm256_cmpeq_epi32(da, z);
  if (FullOpacity) replace = _mm256_or_si256(replace, _mm256_cmpeq_epi32(sa, c255));
  const __m256i divisor = _mm256_blendv_epi8(a, c256, _mm256_or_si256(replace, daOpaque));
  const __m256i r = _mm256_shuffle_epi8(
      _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(4295032832.0f), _mm256_cvtepi32_ps(divisor))), lowTwice);
  const __m256i e = _mm256_blendv_epi8(w, c256, replace);
  const __m256i kk = _mm256_sub_epi16(k, daOpaque);
  const __m256i br = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(s, c255), e),
                                                         _mm256_mullo_epi16(_mm256_and_si256(d, c255), kk)),
                                        r);
  const __m256i ga = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(s, 8), e),
                                                         _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), kk)),
                                        r);
  const __m256i out = _mm256_or_si256(br, _mm256_slli_epi16(_mm256_blend_epi16(ga, a, 0xAA), 8));
  return _mm256_blendv_epi8(out, d, _mm256_cmpeq_epi32(sa, z));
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

// Eight 3-byte pixels (24 bytes) as eight lanes with a zero in place of alpha, and back. With
// `Overread` the load reads 4 bytes beyond them (and saves a permute); without, no byte beyond
// them is touched.
template <bool Overread>
VELL_AVX2 inline __m256i loadRgb8(const std::uint8_t* p) {
  __m256i v;
  if (Overread) {
    // Bytes 0..15 into the low half, 12..27 into the high half.
    v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
  } else {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    // Bytes 0..11 into the low half, 12..23 into the high half.
    v = _mm256_permutevar8x32_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(first), rest, 1),
                                    _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5));
  }
  // Each half's first 12 bytes spread to four lanes.
  return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                                 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}
VELL_AVX2 inline void storeRgb8(std::uint8_t* p, __m256i lanes) {
  const __m256i packed = _mm256_shuffle_epi8(
      lanes, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  const __m256i v = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(v, 1));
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
  const __m256i opHigh = _mm256_set1_epi16(static_cast<short>(opacity << 8));
  groupsOfEight(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) VELL_AVX2 {
    const __m256i sv = load32(sp);
    if (_mm256_testz_si256(sv, alpha)) return;
    store32(dp, alphaOverMmx<false>(load32(dp), sv, opHigh));
  });
}

namespace {

// 3-byte pixels moved toward ARGB source pixels, eight a step, in the layout of alphaOverMmx
// (B and R bytes, G and A bytes, each weight twice in its lane): d + floor((s - d) * w / 256)
// as (d * (256 - w) + s * w) >> 8, whose products stay within 16 bits.
struct LerpRgbFromArgb {
  bool opaque;
  bool copyOpaque;  // an opaque source pixel at full opacity is copied: a weight of 256
  __m256i opacityHigh;

  template <bool Overread>
  VELL_AVX2 void step(std::uint8_t* dp, const std::uint8_t* sp) const {
    const __m256i c255 = _mm256_set1_epi16(255);
    const __m256i alpha = _mm256_set1_epi32(-16777216);
    const __m256i sv = load32(sp);
    // A weight of 0 leaves a pixel as it is.
    if (_mm256_testz_si256(sv, alpha)) return;
    if (copyOpaque && _mm256_testc_si256(sv, alpha)) return storeRgb8(dp, sv);
    const __m256i alphaTwice = _mm256_set_epi32(0x800F800F, 0x800B800B, 0x80078007, 0x80038003,  //
                                                0x800F800F, 0x800B800B, 0x80078007, 0x80038003);
    const __m256i sa = _mm256_shuffle_epi8(sv, alphaTwice);
    const __m256i w = !opaque     ? _mm256_mulhi_epu16(sa, opacityHigh)
                      : copyOpaque ? _mm256_sub_epi16(sa, _mm256_cmpeq_epi16(sa, c255))
                                   : sa;
    const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    const __m256i dv = loadRgb8<Overread>(dp);
    const __m256i br = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(dv, c255), inv),
                                                          _mm256_mullo_epi16(_mm256_and_si256(sv, c255), w)),
                                         8);
    // The alpha lanes come out as something; storing drops them.
    const __m256i g = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(dv, 8), inv),
                                                         _mm256_mullo_epi16(_mm256_srli_epi16(sv, 8), w)),
                                        8);
    storeRgb8(dp, _mm256_or_si256(br, _mm256_slli_epi16(g, 8)));
  }
};

}  // namespace

VELL_AVX2 void lerpRgbFromArgbAvx2(std::uint8_t* d, const std::uint8_t* s, int n, int opacity, bool exactOpaque) {
  const bool opaque = opacity >= 255;
  const LerpRgbFromArgb k{opaque, opaque && exactOpaque,
                          _mm256_set1_epi16(static_cast<short>(opaque ? 0 : opacity << 8))};
  int i = 0;
  // The 4 bytes read beyond a step's pixels belong to the row's next pixels while two more are
  // left.
  for (; i + 10 <= n; i += 8) k.step<true>(d + 3 * i, s + 4 * i);
  for (; i + 8 <= n; i += 8) k.step<false>(d + 3 * i, s + 4 * i);
  if (i < n) {
    const auto count = static_cast<std::size_t>(n - i);
    std::uint8_t td[24] = {}, ts[32] = {};
    std::memcpy(td, d + 3 * i, 3 * count);
    std::memcpy(ts, s + 4 * i, 4 * count);
    k.step<false>(td, ts);
    std::memcpy(d + 3 * i, td, 3 * count);
  }
}

// The rule and the exactness of its quotient: see the SSE2 form.
VELL_AVX2 void fillBlendArgbAvx2(std::uint8_t* d, int n, std::uint32_t color, unsigned a) {
  const __m256i lowByte = _mm256_set1_epi32(0xFF);
  const __m256i c255 = _mm256_set1_epi32(255);
  const __m256i alphaBits = _mm256_set1_epi32(-16777216);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(a));
  const __m256i alphaHigh = _mm256_set1_epi32(static_cast<int>(a << 16));
  const __m256i rest = _mm256_set1_epi32(static_cast<int>(255 - a));
  const __m256i colorHigh[3] = {_mm256_set1_epi32(static_cast<int>((color & 0xFF) << 16)),
                                _mm256_set1_epi32(static_cast<int>(((color >> 8) & 0xFF) << 16)),
                                _mm256_set1_epi32(static_cast<int>(((color >> 16) & 0xFF) << 16))};
  const __m256i fresh = _mm256_set1_epi32(static_cast<int>((color & 0xFFFFFF) | a << 24));
  const __m256 one = _mm256_set1_ps(1.0f), bias = _mm256_set1_ps(1.0f / 512);
  const auto ca = [&](int shift) { return static_cast<short>(((color >> shift) & 0xFF) * a); };
  const __m256i colorTimesAlpha = _mm256_setr_epi16(ca(0), ca(8), ca(16), 0, ca(0), ca(8), ca(16), 0,  //
                                                    ca(0), ca(8), ca(16), 0, ca(0), ca(8), ca(16), 0);
  const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i z = _mm256_setzero_si256();
  unsigned levelOf = 256;
  __m256i weight = z, divisor = z, magic = z, levelAlpha = z;
  const auto quotients = [&](__m256i x) VELL_AVX2 {
    const __m256i q = _mm256_mulhi_epu16(x, magic);
    const __m256i r = _mm256_sub_epi16(x, _mm256_mullo_epi16(q, divisor));
    return _mm256_sub_epi16(q, _mm256_cmpeq_epi16(_mm256_subs_epu16(divisor, r), z));
  };
  // Inlined into the loop, so that the weights of the last alpha stay in registers.
  const auto blend = [&](__m256i v) __attribute__((always_inline)) VELL_AVX2 -> __m256i {
    // Transparent pixels (where the first child of a group lands) take the colour as it is.
    if (_mm256_testz_si256(v, alphaBits)) return fresh;
    const __m256i da = _mm256_srli_epi32(v, 24);
    // Eight pixels of one alpha: see the SSE2 form.
    const int first = _mm256_cvtsi256_si32(da);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(da, _mm256_set1_epi32(first))) == -1) {
      const auto level = static_cast<unsigned>(first);
      if (level != levelOf) {
        levelOf = level;
        const FillLevel l(a, level);
        weight = _mm256_set1_epi16(static_cast<short>(l.weight));
        divisor = _mm256_set1_epi16(static_cast<short>(l.divisor));
        magic = _mm256_set1_epi16(static_cast<short>(l.magic));
        levelAlpha = _mm256_set1_epi32(static_cast<int>(l.alpha << 24));
      }
      const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, z), weight), colorTimesAlpha);
      const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, z), weight), colorTimesAlpha);
      const __m256i out = _mm256_packus_epi16(quotients(lo), quotients(hi));
      return _mm256_or_si256(_mm256_and_si256(out, colourBytes), levelAlpha);
    }
    const __m256i p = _mm256_madd_epi16(da, rest);
    const __m256i t =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(1)), _mm256_srli_epi32(p, 8)), 8);
    const __m256i opaque = _mm256_srli_epi32(_mm256_cmpeq_epi32(da, c255), 31);
    const __m256i oa = _mm256_add_epi32(t, alpha);
    const __m256i weights = _mm256_or_si256(_mm256_add_epi32(t, opaque), alphaHigh);
    const __m256 r = _mm256_div_ps(one, _mm256_cvtepi32_ps(_mm256_add_epi32(oa, opaque)));
    __m256i out = _mm256_slli_epi32(oa, 24);
    for (int k = 0; k < 3; ++k) {
      const __m256i pair =
          _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v, 8 * k), lowByte), colorHigh[k]);
      const __m256i x = _mm256_madd_epi16(pair, weights);
      const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(x), r), bias));
      out = _mm256_or_si256(out, _mm256_slli_epi32(q, 8 * k));
    }
    return out;
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) store32(d + 4 * i, blend(load32(d + 4 * i)));
  if (i < n) {
    const auto bytes = static_cast<std::size_t>(4 * (n - i));
    std::uint8_t t[32] = {};
    std::memcpy(t, d + 4 * i, bytes);
    store32(t, blend(load32(t)));
    std::memcpy(d + 4 * i, t, bytes);
  }
}

}  // namespace vell::image::rows::simd

#endif
