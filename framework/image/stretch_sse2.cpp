#include "framework/image/stretch_simd.h"

#if VELL_IMAGE_SSE2

#include <algorithm>
#include <cstring>

#include "framework/image/simd_rows_tail.h"
#include "framework/image/simd_sse2.h"

namespace vell::image::stretchsimd {

using namespace sse2;

namespace {

// floor(x * w / 65536) + base on signed 16-bit lanes, for weights w of 0..65535: the signed
// high product takes w as w - 65536 when its top bit is set, which the added x undoes.
inline __m128i lerp16Frac(__m128i base, __m128i x, __m128i w) {
  return _mm_add_epi16(_mm_add_epi16(base, _mm_mulhi_epi16(x, w)),
                       _mm_and_si128(x, _mm_srai_epi16(w, 15)));
}

// Sixteen bytes a + floor((b - a) * f / 65536).
inline __m128i lerpBytesFrac(__m128i a, __m128i b, __m128i w) {
  const __m128i z = _mm_setzero_si128();
  const __m128i al = _mm_unpacklo_epi8(a, z), ah = _mm_unpackhi_epi8(a, z);
  const __m128i lo = lerp16Frac(al, _mm_sub_epi16(_mm_unpacklo_epi8(b, z), al), w);
  const __m128i hi = lerp16Frac(ah, _mm_sub_epi16(_mm_unpackhi_epi8(b, z), ah), w);
  return _mm_packus_epi16(lo, hi);
}

inline __m128i load8(const std::uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline __m128i weights(const ColumnGather& g, int j) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&g.lanes[4 * static_cast<std::size_t>(j)]));
}

// Two samples from 16-bit lanes: p0 of each in lanes 0..3 and 4..7 of `p0`, p1 likewise.
inline __m128i sampleTwo(__m128i p0, __m128i p1, __m128i w) {
  return lerp16Frac(p0, _mm_sub_epi16(p1, p0), w);
}

// Four bilinear samples as four 4-byte lanes; each column's eight bytes hold both of its
// pixels (for 3-byte pixels the top byte of each lane is unused).
template <int Bytes>
inline __m128i sampleFour(const std::uint8_t* row, const ColumnGather& g, int j) {
  const __m128i z = _mm_setzero_si128();
  const std::int64_t* o = &g.offset[static_cast<std::size_t>(j)];
  __m128i u[4];
  for (int k = 0; k < 4; ++k) u[k] = _mm_unpacklo_epi8(load8(row + o[k]), z);
  __m128i first[2], second[2];
  for (int k = 0; k < 2; ++k) {
    if (Bytes == 4) {
      first[k] = _mm_unpacklo_epi64(u[2 * k], u[2 * k + 1]);
      second[k] = _mm_unpackhi_epi64(u[2 * k], u[2 * k + 1]);
    } else {
      first[k] = _mm_unpacklo_epi64(u[2 * k], u[2 * k + 1]);
      second[k] = _mm_unpacklo_epi64(_mm_srli_si128(u[2 * k], 6), _mm_srli_si128(u[2 * k + 1], 6));
    }
  }
  const __m128i lo = sampleTwo(first[0], second[0], weights(g, j));
  const __m128i hi = sampleTwo(first[1], second[1], weights(g, j + 2));
  return _mm_packus_epi16(lo, hi);
}

// The columns that eight-byte loads cannot take, one channel at a time.
template <int Bytes>
void sampleTail(std::uint8_t* out, int from, int count, const std::uint8_t* row,
                const ColumnGather& g) {
  for (int j = from; j < count; ++j) {
    const std::uint8_t* p0 = row + g.offset[static_cast<std::size_t>(j)];
    const int f = g.lanes[4 * static_cast<std::size_t>(j)];
    std::uint8_t* o = out + Bytes * j;
    if (f == 0) {
      std::memcpy(o, p0, Bytes);
      continue;
    }
    for (int k = 0; k < Bytes; ++k) o[k] = static_cast<std::uint8_t>(p0[k] + (((p0[k + Bytes] - p0[k]) * f) >> 16));
  }
}

}  // namespace

void addScaledBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes, unsigned p) {
  const __m128i z = _mm_setzero_si128();
  const __m128i pv = _mm_set1_epi16(static_cast<short>(p));
  eachSixteen(d, d, s, bytes, [&](std::uint8_t* o, const std::uint8_t* dp, const std::uint8_t* sp) {
    const __m128i sv = load16(sp);
    // s * p stays within 16 unsigned bits, so the logical shift gives (s * p) >> 8.
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, z), pv), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, z), pv), 8);
    store16(o, _mm_adds_epu8(load16(dp), _mm_packus_epi16(lo, hi)));
  });
}

void lerpVertical(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                  std::size_t bytes, unsigned f) {
  const __m128i w = _mm_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(f)));
  eachSixteen(out, a, b, bytes, [&](std::uint8_t* o, const std::uint8_t* ap, const std::uint8_t* bp) {
    store16(o, lerpBytesFrac(load16(ap), load16(bp), w));
  });
}

void lerpRowRgb(std::uint8_t* out, int count, const std::uint8_t* row, const ColumnGather& g) {
  const int wide = std::min(g.wide, count);
  int j = 0;
  for (; j + 4 <= wide; j += 4) store12(out + 3 * j, compactRgb(sampleFour<3>(row, g, j)));
  sampleTail<3>(out, j, count, row, g);
}

void lerpRowArgb(std::uint8_t* out, int count, const std::uint8_t* row, const ColumnGather& g) {
  const int wide = std::min(g.wide, count);
  int j = 0;
  for (; j + 4 <= wide; j += 4) store16(out + 4 * j, sampleFour<4>(row, g, j));
  sampleTail<4>(out, j, count, row, g);
}

}  // namespace vell::image::stretchsimd

#endif  // VELL_IMAGE_SSE2
