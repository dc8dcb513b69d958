#pragma once
// The eight-pixel forms of the SIMD span fillers for AVX2 processors (internal to the
// renderer): the four-pixel arithmetic of span_sse_pixel4.h in each 128-bit half of a 256-bit
// vector (pixels 0-3 in the low half, 4-7 in the high one), bit for bit the same per pixel, and
// the carrying of interpolants eight pixels on at a time (Stepper, carry8), bit for bit the
// chain of one-pixel additions. Each function is compiled for AVX2 by its attribute
// (VELL_SPAN_AVX2) only, so callers test image::haveAvx2() before they reach one.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "framework/gl/span_sse_pixel4.h"

namespace vell::gl::sse {

#define VELL_SPAN_AVX2 __attribute__((target("avx2")))

// m ? x : y per lane, m all ones or all zeros in each 32-bit lane.
VELL_SPAN_AVX2 inline __m256i select8(__m256i m, __m256i x, __m256i y) { return _mm256_blendv_epi8(y, x, m); }
// The low 16 bits of each 32-bit lane repeated over the four 16-bit channel lanes of its pixel:
// pixels 0-1 of each 128-bit half in lo, 2-3 in hi (the layouts of unpacklo/unpackhi_epi8).
VELL_SPAN_AVX2 inline void spreadLanes8(__m256i v, __m256i& lo, __m256i& hi) {
  lo = _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5,
                                               4, 5, 4, 5, 4, 5));
  hi = _mm256_shuffle_epi8(v, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8, 9, 8,
                                               9, 12, 13, 12, 13, 12, 13, 12, 13));
}
VELL_SPAN_AVX2 inline __m256i mix8px(__m256i d, __m256i s, __m256i a) {
  const __m256i z = _mm256_setzero_si256();
  __m256i alo, ahi;
  spreadLanes8(a, alo, ahi);
  const __m256i lo = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(s, z), _mm256_unpacklo_epi8(d, z)), alo);
  const __m256i hi = _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(s, z), _mm256_unpackhi_epi8(d, z)), ahi);
  return _mm256_add_epi8(d, _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
}
// Four aligned lanes from a and four from b.
VELL_SPAN_AVX2 inline __m256i pairOf(const std::int32_t* a, const std::int32_t* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a))),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(b)), 1);
}
// Carries interpolants eight pixels on at a time without a chain of eight dependent additions
// per group. While the running sum stays within one binade, adding a constant step adds one
// constant increment c, so the next eight values are predicted as last + k·c. The prediction
// is checked by redoing each pixel's addition from its predicted predecessor: when all eight
// give their successors bit for bit, they are, by induction from the last known value, the
// values of the chain. Otherwise (a binade crossed, a tie, a non-number) the chain is run and c
// taken afresh from its last increment. The last value is carried in every lane, so that the
// group's eight values and the next last value are one addition each from it.
struct Stepper {
  __m256 k1;    // c·(1..8)
  __m256 k0;    // c·(0..7), lane 0 -0 (which adds nothing to any value, -0 and non-numbers included)
  __m256 k8;    // c·8 in every lane
  __m256 s;     // the step
  __m256 last;  // the last known value in every lane
};
// From lanes 3 (the last value) and 2 (the one before it) of last4, and the step.
VELL_SPAN_AVX2 inline void restep(Stepper& st, __m128 last4, __m128 step) {
  const __m128 x = _mm_shuffle_ps(last4, last4, _MM_SHUFFLE(3, 3, 3, 3));
  const __m256 c = _mm256_set1_ps(_mm_cvtss_f32(_mm_sub_ss(x, _mm_shuffle_ps(last4, last4, _MM_SHUFFLE(2, 2, 2, 2)))));
  st.k1 = _mm256_mul_ps(c, _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8));
  st.k0 = _mm256_blend_ps(_mm256_mul_ps(c, _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)), _mm256_set1_ps(-0.0f), 1);
  st.k8 = _mm256_mul_ps(c, _mm256_set1_ps(8));
  st.s = _mm256_set1_ps(_mm_cvtss_f32(step));
  st.last = _mm256_set_m128(x, x);
}
// x[i]: eight consecutive values of interpolant i (the pixels of a group); answers the next
// eight, as the chain of additions gives them.
template <int N>
VELL_SPAN_AVX2 inline void carry8(__m256 (&x)[N], Stepper (&st)[N]) {
  __m256 next[N];
  __m256i same = _mm256_set1_epi32(-1);
#pragma GCC unroll 4
  for (int i = 0; i < N; ++i) {
    const __m256 base = st[i].last;
    next[i] = _mm256_add_ps(base, st[i].k1);
    // Lane 7 of next: the same addition.
    st[i].last = _mm256_add_ps(base, st[i].k8);
    const __m256 redone = _mm256_add_ps(_mm256_add_ps(base, st[i].k0), st[i].s);
    same = _mm256_and_si256(same, _mm256_cmpeq_epi32(_mm256_castps_si256(redone), _mm256_castps_si256(next[i])));
  }
  if (_mm256_movemask_epi8(same) != -1) [[unlikely]] {
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
      __m256 a = x[i];
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) a = _mm256_add_ps(a, st[i].s);
      x[i] = a;
      restep(st[i], _mm256_extractf128_ps(a, 1), _mm256_castps256_ps128(st[i].s));
    }
    return;
  }
#pragma GCC unroll 4
  for (int i = 0; i < N; ++i) x[i] = next[i];
}
// Eight consecutive values of a chain from the first four (lanes 0-3 of x) and its step, with
// the stepper that carry8 takes on from them.
VELL_SPAN_AVX2 inline void chain8(__m128 x, __m128 step, __m256& eight, Stepper& st) {
  __m128 y = x;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) y = _mm_add_ps(y, step);
  eight = _mm256_set_m128(y, x);
  restep(st, y, step);
}
// Lanes 0-3 of x, for callers not compiled for AVX.
VELL_SPAN_AVX2 inline __m128 firstFour(const __m256& x) { return _mm256_castps256_ps128(x); }

template <int Bits>
VELL_SPAN_AVX2 inline __m256i lerpEach8(__m256i a, __m256i c, __m256i f) {
  return _mm256_add_epi16(a, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(c, a), 16 - Bits), f));
}

// sampleTaps4 of eight pixels, the first four from (off0, fx0, fy0), the others from the
// second set.
template <int TexBytes, int Bits>
VELL_SPAN_AVX2 inline __m256i sampleTaps8(const std::uint8_t* base, std::ptrdiff_t stride, const std::int32_t* off0,
                                          const std::int32_t* fx0, const std::int32_t* fy0, const std::int32_t* off1,
                                          const std::int32_t* fx1, const std::int32_t* fy1) {
  alignas(32) std::uint32_t t00[8], t10[8], t01[8], t11[8];
  auto taps = [&](int i, const std::int32_t* off, const std::int32_t* fx, const std::int32_t* fy) {
    const std::uint8_t* p = base + off[i & 3];
    const std::ptrdiff_t dx = fx[i & 3] != 0 ? TexBytes : 0;
    const std::ptrdiff_t dy = fy[i & 3] != 0 ? stride : 0;
    t00[i] = loadWord<TexBytes>(p);
    t10[i] = loadWord<TexBytes>(p + dx);
    t01[i] = loadWord<TexBytes>(p + dy);
    t11[i] = loadWord<TexBytes>(p + dy + dx);
  };
  for (int i = 0; i < 4; ++i) taps(i, off0, fx0, fy0);
  for (int i = 4; i < 8; ++i) taps(i, off1, fx1, fy1);
  const __m256i v00 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t00));
  const __m256i v10 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t10));
  const __m256i v01 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t01));
  const __m256i v11 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t11));
  __m256i fxlo, fxhi, fylo, fyhi;
  spreadLanes8(pairOf(fx0, fx1), fxlo, fxhi);
  spreadLanes8(pairOf(fy0, fy1), fylo, fyhi);
  const __m256i z = _mm256_setzero_si256();
  const __m256i toplo = lerpEach8<Bits>(_mm256_unpacklo_epi8(v00, z), _mm256_unpacklo_epi8(v10, z), fxlo);
  const __m256i tophi = lerpEach8<Bits>(_mm256_unpackhi_epi8(v00, z), _mm256_unpackhi_epi8(v10, z), fxhi);
  const __m256i botlo = lerpEach8<Bits>(_mm256_unpacklo_epi8(v01, z), _mm256_unpacklo_epi8(v11, z), fxlo);
  const __m256i bothi = lerpEach8<Bits>(_mm256_unpackhi_epi8(v01, z), _mm256_unpackhi_epi8(v11, z), fxhi);
  return _mm256_packus_epi16(lerpEach8<Bits>(toplo, botlo, fylo), lerpEach8<Bits>(tophi, bothi, fyhi));
}

// Keyed::combineArgb4 of eight pixels; TexBytes and Opacity as in the key.
template <int TexBytes, bool Opacity>
VELL_SPAN_AVX2 inline __m256i combineArgb8(__m256i dv, __m256i sv, int op) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i texelAlpha = _mm256_srli_epi32(sv, 24);
  const __m256i b = _mm256_srli_epi32(dv, 24);
  __m256i a;
  if constexpr (TexBytes == 3) {
    a = _mm256_set1_epi32(op);
  } else if constexpr (Opacity) {
    a = _mm256_srli_epi16(_mm256_mullo_epi16(texelAlpha, _mm256_set1_epi32(op)), 8);
  } else {
    a = texelAlpha;
  }
  const __m256i g =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi32(byte, a), b), byte), 8);
  const __m256i oa = _mm256_add_epi32(a, g);
  const __m256i f = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(65536.0f), _mm256_cvtepi32_ps(oa)));
  __m256i alo, ahi, glo, ghi, flo, fhi;
  spreadLanes8(a, alo, ahi);
  spreadLanes8(g, glo, ghi);
  spreadLanes8(f, flo, fhi);
  const __m256i xlo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, z), alo),
                                       _mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, z), glo));
  const __m256i xhi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, z), ahi),
                                       _mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, z), ghi));
  __m256i scaled = _mm256_packus_epi16(_mm256_mulhi_epu16(xlo, flo), _mm256_mulhi_epu16(xhi, fhi));
  // As in combineArgb4: oa = 1 takes the sums as they are, and cannot occur without opacity.
  if constexpr (TexBytes == 3 || Opacity) {
    scaled = select8(_mm256_cmpgt_epi32(oa, _mm256_set1_epi32(1)), scaled, _mm256_packus_epi16(xlo, xhi));
  }
  __m256i r = _mm256_or_si256(_mm256_and_si256(scaled, colour), _mm256_slli_epi32(oa, 24));
  const __m256i mixed = _mm256_or_si256(_mm256_and_si256(mix8px(dv, sv, a), colour),
                                        _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
  r = select8(_mm256_cmpeq_epi32(b, byte), mixed, r);
  const __m256i onClear =
      (TexBytes == 4 && !Opacity) ? sv : _mm256_or_si256(_mm256_and_si256(sv, colour), _mm256_slli_epi32(a, 24));
  r = select8(_mm256_cmpeq_epi32(b, z), onClear, r);
  if constexpr (TexBytes == 4) {
    if constexpr (!Opacity) r = select8(_mm256_cmpeq_epi32(texelAlpha, byte), sv, r);
    r = select8(_mm256_cmpeq_epi32(texelAlpha, z), dv, r);
  }
  return r;
}

// combineArgb8 from and to memory, for the tests (which are not compiled for AVX2).
template <int TexBytes, bool Opacity>
VELL_SPAN_AVX2 inline void combineArgb8Check(std::uint32_t* out, const std::uint32_t* target, const std::uint32_t* texel,
                                             int op) {
  __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texel));
  if constexpr (TexBytes == 3) sv = _mm256_and_si256(sv, _mm256_set1_epi32(0xFFFFFF));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      combineArgb8<TexBytes, Opacity>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(target)), sv, op));
}

}  // namespace vell::gl::sse
