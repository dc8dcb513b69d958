// Nearest perspective copy spans of 3-byte texels, sixteen pixels a step, for AVX-512 processors.
// GCC 12's unmasked forms of several of these operations start from a deliberately
// uninitialised vector, which its own warnings then report inside the header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstring>

#include "framework/gl/span_sse_avx2.h"

#define VELL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

namespace vell::gl::sse::avx2 {

namespace {

// The interpolants are sums of float additions from pixel to pixel, each rounded, which makes
// one chain of sixteen dependent additions per group. While a running sum stays within one
// binade, adding a constant step adds one constant increment c, so the next sixteen values are
// predicted as last + k·c, and the prediction is checked by redoing each pixel's addition from
// its predicted predecessor: when all sixteen give their successors bit for bit, they are, by
// induction from the last value known, the chain's values. Where one does not (a binade
// crossed, a value that is not a number), the values before it are right and its own is the
// redone one; the rest are predicted afresh from it with its increment, and checked again.
struct Stepper {
  __m512 k1;  // c·(1..16)
  __m512 s;   // the step
};

VELL_AVX512 inline __m512 lanesIota() {
  return _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
// Each lane's predecessor: lane 15 of before for lane 0, lane k - 1 of x for the others.
VELL_AVX512 inline __m512 predecessors(__m512 x, __m512 before) {
  return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(x), _mm512_castps_si512(before), 15));
}
VELL_AVX512 inline __mmask16 differ(__m512 a, __m512 b) {
  return _mm512_cmpneq_epi32_mask(_mm512_castps_si512(a), _mm512_castps_si512(b));
}

// Mends the predicted group x, whose lane 15 of before is the value ahead of lane 0, from the
// first lane in wrong: a lane set in wrong is not the value that its predecessor and the step
// give. It runs once per binade crossed; inlined, the loop keeps its vectors in registers
// instead of handing them over in memory every group.
VELL_AVX512 inline __attribute__((always_inline)) void mend(__m512& x, __m512 before, Stepper& st, __mmask16 wrong) {
  const __m512 iota = lanesIota();
  __m512 c;
  do {
    const int j = __builtin_ctz(wrong);
    const __m512 redone = _mm512_add_ps(predecessors(x, before), st.s);
    const __m512 vj = _mm512_permutexvar_ps(_mm512_set1_epi32(j), redone);
    c = _mm512_sub_ps(_mm512_add_ps(vj, st.s), vj);
    const __m512 guess = _mm512_add_ps(vj, _mm512_mul_ps(c, _mm512_sub_ps(iota, _mm512_set1_ps(static_cast<float>(j)))));
    const __mmask16 after = static_cast<__mmask16>(0xFFFEu << j);
    x = _mm512_mask_mov_ps(_mm512_mask_mov_ps(x, after, guess), static_cast<__mmask16>(1u << j), vj);
    wrong = differ(_mm512_add_ps(predecessors(x, before), st.s), x) & after;
  } while (wrong != 0);
  st.k1 = _mm512_mul_ps(c, _mm512_setr_ps(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
}

// The first group: first in lane 0, then the chain.
VELL_AVX512 __m512 chainFrom(float first, float step, Stepper& st) {
  st.s = _mm512_set1_ps(step);
  const float c = (first + step) - first;
  st.k1 = _mm512_mul_ps(_mm512_set1_ps(c), _mm512_setr_ps(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
  const __m512 f = _mm512_set1_ps(first);
  __m512 x = _mm512_mask_mov_ps(_mm512_add_ps(f, _mm512_mul_ps(_mm512_set1_ps(c), lanesIota())), 1, f);
  const __mmask16 wrong = differ(_mm512_add_ps(predecessors(x, f), st.s), x) & 0xFFFE;
  if (wrong != 0) mend(x, f, st, wrong);
  return x;
}

// Carries N interpolants (lane k: pixel k of a group) on to the next group of sixteen.
template <int N>
VELL_AVX512 inline void carry16(__m512 (&x)[N], Stepper (&st)[N]) {
#pragma GCC unroll 4
  for (int i = 0; i < N; ++i) {
    const __m512 base = _mm512_permutexvar_ps(_mm512_set1_epi32(15), x[i]);
    const __m512 next = _mm512_add_ps(base, st[i].k1);
    const __mmask16 wrong = differ(_mm512_add_ps(predecessors(next, x[i]), st[i].s), next);
    x[i] = next;
    if (wrong != 0) [[unlikely]] mend(x[i], base, st[i], wrong);
  }
}

// The refined reciprocal of the estimate, as the one-pixel form takes it (the 256-bit estimate
// is the 128-bit one lane for lane; the 512-bit instruction gives another estimate).
VELL_AVX512 inline __m256 reciprocal8(__m256 x) {
  const __m256 r0 = _mm256_rcp_ps(x);
  return _mm256_sub_ps(_mm256_add_ps(r0, r0), _mm256_mul_ps(_mm256_mul_ps(x, r0), r0));
}
VELL_AVX512 inline __m512 reciprocal16(__m512 x) {
  const __m256 lo = reciprocal8(_mm512_castps512_ps256(x));
  const __m256 hi = reciprocal8(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1)));
  return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
}

// Twelve bytes of each 128-bit quarter, then the four quarters' twelve brought together: the
// 3-byte layout of sixteen 32-bit lanes.
VELL_AVX512 inline __m512i pack3(__m512i v) {
  const __m512i quarter = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
  return _mm512_permutexvar_epi32(join, _mm512_shuffle_epi8(v, quarter));
}

// The group's texels (32-bit lanes) to the live pixels of the sixteen at dst.
template <int DstBytes>
VELL_AVX512 inline void store(std::uint8_t* dst, __m512i texels, __mmask16 live) {
  if constexpr (DstBytes == 4) {
    const __m512i px = _mm512_or_si512(texels, _mm512_set1_epi32(static_cast<int>(0xFF000000u)));
    if (live == 0xFFFF) {
      _mm512_storeu_si512(dst, px);
    } else {
      _mm512_mask_storeu_epi32(dst, live, px);
    }
  } else {
    const __m512i px = pack3(texels);
    if (live == 0xFFFF) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm512_castsi512_si256(px));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm512_extracti32x4_epi32(px, 2));
    } else {
      // The byte mask of the live pixels: their lanes all ones, packed as the pixels are.
      const __mmask64 bytes = _mm512_movepi8_mask(pack3(_mm512_maskz_mov_epi32(live, _mm512_set1_epi32(-1))));
      _mm512_mask_storeu_epi8(dst, bytes, px);
    }
  }
}

template <int DstBytes, bool Depth>
VELL_AVX512 void copySpan(const CopySpan& s, std::uint32_t n) {
  constexpr int N = 3;  // u, v, w
  __m512 x[N];
  Stepper st[N];
  for (int i = 0; i < N; ++i) x[i] = chainFrom(s.start[i], s.step[i], st[i]);
  const __m512 ub = _mm512_set1_ps(static_cast<float>(s.width - 1));
  const __m512 vb = _mm512_set1_ps(static_cast<float>(s.height - 1));
  const __m512 zero = _mm512_setzero_ps();
  const std::int32_t stride = s.texStride;
  const __m512i pair =
      _mm512_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(stride)) << 16) | 3u));
  const __m512i limit = _mm512_set1_epi32(s.wordLimit);
  const std::uint32_t depthStep = static_cast<std::uint32_t>(s.depthStep);
  const __m512i depthLanes = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                _mm512_set1_epi32(static_cast<int>(depthStep)));
  std::uint32_t depth = static_cast<std::uint32_t>(s.depth);
  std::uint8_t* dst = s.dst;
  std::uint8_t* cells = s.cells;
  const std::uint8_t* const tex = s.tex;

  for (std::uint32_t done = 0;;) {
    const std::uint32_t left = n - done;
    const __mmask16 lanes = left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
    const __m512 r = reciprocal16(x[2]);
    const __m512 tu = _mm512_mul_ps(x[0], r), tv = _mm512_mul_ps(x[1], r);
    // Min first, so a non-number takes the bound.
    const __m512i cx = _mm512_cvttps_epi32(_mm512_max_ps(_mm512_min_ps(tu, ub), zero));
    const __m512i cy = _mm512_cvttps_epi32(_mm512_max_ps(_mm512_min_ps(tv, vb), zero));
    const __m512i off = _mm512_madd_epi16(_mm512_or_si512(cx, _mm512_slli_epi32(cy, 16)), pair);
    __mmask16 live = lanes;
    if constexpr (Depth) {
      const __m512i values = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(depth)), depthLanes);
      live = _mm512_mask_cmple_epi32_mask(lanes, values, _mm512_maskz_loadu_epi32(lanes, cells));
      _mm512_mask_storeu_epi32(cells, live, values);
    }
    if (_mm512_mask_cmpgt_epi32_mask(live, off, limit) != 0) [[unlikely]] {
      // A 4-byte read of the texture's last texel would pass its end: three bytes each.
      alignas(64) std::int32_t o[16];
      _mm512_store_si512(o, off);
      for (unsigned m = live; m != 0; m &= m - 1) {
        const int i = __builtin_ctz(m);
        std::memcpy(dst + i * DstBytes, tex + o[i], 3);
        if constexpr (DstBytes == 4) dst[i * 4 + 3] = 0xFF;
      }
    } else if (DstBytes == 3 && live == 0xFFFF) {
      // Sixteen word loads and overlapping word stores, each pixel's fourth byte overwritten by
      // the next pixel (the last one stored in three bytes): faster than the gather and the
      // packing into three-byte pixels.
      alignas(64) std::int32_t o[16];
      _mm512_store_si512(o, off);
#pragma GCC unroll 16
      for (int i = 0; i < 15; ++i) {
        std::uint32_t w;
        std::memcpy(&w, tex + o[i], 4);
        std::memcpy(dst + 3 * i, &w, 4);
      }
      std::uint32_t w;
      std::memcpy(&w, tex + o[15], 4);
      const std::uint16_t lo = static_cast<std::uint16_t>(w);
      std::memcpy(dst + 45, &lo, 2);
      dst[47] = static_cast<std::uint8_t>(w >> 16);
    } else {
      store<DstBytes>(dst, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, off, tex, 1), live);
    }
    done += 16;
    if (done >= n) break;
    dst += 16 * DstBytes;
    if constexpr (Depth) {
      cells += 64;
      depth += 16 * depthStep;
    }
    carry16<N>(x, st);
  }
}

}  // namespace

void copySpanWide(const CopySpan& s, std::uint32_t n, bool argbTarget) {
  const bool depth = s.cells != nullptr;
  if (argbTarget) return depth ? copySpan<4, true>(s, n) : copySpan<4, false>(s, n);
  return depth ? copySpan<3, true>(s, n) : copySpan<3, false>(s, n);
}

}  // namespace vell::gl::sse::avx2
