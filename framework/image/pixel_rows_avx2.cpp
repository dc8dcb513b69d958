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

VELL_AVX2 inline __m256i select(__m256i mask, __m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
}
VELL_AVX2 inline int laneBits(__m256i mask) { return _mm256_movemask_ps(_mm256_castsi256_ps(mask)); }

// The low 16 bits of each 32-bit lane over the four 16-bit lanes of its pixel, per half.
VELL_AVX2 inline void spread(__m256i v, __m256i& lo, __m256i& hi) {
  __m256i t = _mm256_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0));
  t = _mm256_shufflehi_epi16(t, _MM_SHUFFLE(2, 2, 0, 0));
  lo = _mm256_unpacklo_epi32(t, t);
  hi = _mm256_unpackhi_epi32(t, t);
}

// See sse2::alphaOverMmx for the rule and the bounds of every product.
VELL_AVX2 inline __m256i alphaOverMmx(__m256i d, __m256i s, __m256i w, __m256i keep) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi32(255);
  const __m256i colorMask = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i da = _mm256_srli_epi32(d, 24);
  const __m256i daOpaque = _mm256_cmpeq_epi32(da, c255);
  const __m256i replace = _mm256_or_si256(_mm256_cmpeq_epi32(da, z), _mm256_cmpeq_epi32(w, c255));
  const int replaceBits = laneBits(replace);
  const int opaqueBits = laneBits(daOpaque) & ~replaceBits;
  const int generalBits = 0xFF & ~(replaceBits | laneBits(daOpaque));

  __m256i res = _mm256_or_si256(_mm256_and_si256(s, colorMask), _mm256_slli_epi32(w, 24));
  if (opaqueBits | generalBits) {
    const __m256i dl = _mm256_unpacklo_epi8(d, z), dh = _mm256_unpackhi_epi8(d, z);
    const __m256i sl = _mm256_unpacklo_epi8(s, z), sh = _mm256_unpackhi_epi8(s, z);
    __m256i wl, wh;
    spread(w, wl, wh);
    const __m256i swl = _mm256_mullo_epi16(sl, wl), swh = _mm256_mullo_epi16(sh, wh);
    if (opaqueBits) {
      const __m256i c256 = _mm256_set1_epi16(256);
      const __m256i lo = _mm256_srli_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(dl, _mm256_sub_epi16(c256, wl)), swl), 8);
      const __m256i hi = _mm256_srli_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(dh, _mm256_sub_epi16(c256, wh)), swh), 8);
      const __m256i lerp = _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(-16777216));
      res = select(_mm256_andnot_si256(replace, daOpaque), lerp, res);
    }
    if (generalBits) {
      const __m256i k = _mm256_srli_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c255, w), da), c255), 8);
      const __m256i a = _mm256_add_epi32(w, k);
      const __m256i safeA = _mm256_max_epi16(a, _mm256_set1_epi32(1));
      const __m256i r = _mm256_and_si256(
          _mm256_cvttps_epi32(_mm256_div_ps(_mm256_set1_ps(65536.0f), _mm256_cvtepi32_ps(safeA))),
          _mm256_set1_epi32(0xFFFF));
      __m256i kl, kh, rl, rh;
      spread(k, kl, kh);
      spread(r, rl, rh);
      const __m256i lo = _mm256_mulhi_epu16(_mm256_add_epi16(swl, _mm256_mullo_epi16(dl, kl)), rl);
      const __m256i hi = _mm256_mulhi_epu16(_mm256_add_epi16(swh, _mm256_mullo_epi16(dh, kh)), rh);
      const __m256i general = _mm256_or_si256(_mm256_and_si256(_mm256_packus_epi16(lo, hi), colorMask),
                                              _mm256_slli_epi32(a, 24));
      res = select(_mm256_or_si256(replace, daOpaque), res, general);
    }
  }
  return select(keep, d, res);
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

bool haveAvx2() {
  // Initialised here too, so a call from another static initialiser sees the real answer.
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported && (usableFeatureBits() & CpuFeatures::kAvx) != 0;
}

VELL_AVX2 void alphaOverArgbAvx2(std::uint8_t* d, const std::uint8_t* s, int n, int opacity) {
  const __m256i z = _mm256_setzero_si256();
  if (opacity >= 255) {
    groupsOfEight(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) VELL_AVX2 {
      const __m256i sv = load32(sp);
      const __m256i sa = _mm256_srli_epi32(sv, 24);
      const __m256i keep = _mm256_cmpeq_epi32(sa, z);
      if (laneBits(keep) == 0xFF) return;
      if (laneBits(_mm256_cmpeq_epi32(sa, _mm256_set1_epi32(255))) == 0xFF) {
        store32(dp, sv);
        return;
      }
      store32(dp, alphaOverMmx(load32(dp), sv, sa, keep));
    });
    return;
  }
  const __m256i op = _mm256_set1_epi32(opacity);
  groupsOfEight(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) VELL_AVX2 {
    const __m256i sv = load32(sp);
    const __m256i sa = _mm256_srli_epi32(sv, 24);
    const __m256i keep = _mm256_cmpeq_epi32(sa, z);
    if (laneBits(keep) == 0xFF) return;
    const __m256i w = _mm256_srli_epi32(_mm256_mullo_epi16(sa, op), 8);
    store32(dp, alphaOverMmx(load32(dp), sv, w, keep));
  });
}

}  // namespace vell::image::rows::simd

#endif
