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

// The fractions of two columns, each over its pixel's four 16-bit lanes.
inline __m128i weights(const std::uint16_t* lanes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
}

// Two bilinear samples in 16-bit lanes (four per sample) from the eight bytes at each of two
// columns' offsets, which hold both pixels of the column.
template <int Bytes>
inline __m128i sampleTwo(const std::uint8_t* row, const std::int64_t* o, __m128i w) {
  const __m128i z = _mm_setzero_si128();
  const __m128i v0 = load8(row + o[0]), v1 = load8(row + o[1]);
  const __m128i t = _mm_unpacklo_epi32(v0, v1);  // first pixels, then the second pixels' start
  const __m128i p0 = _mm_unpacklo_epi8(t, z);
  __m128i p1;
  if constexpr (Bytes == 4) {
    p1 = _mm_unpackhi_epi8(t, z);
  } else {
    p1 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_srli_epi64(v0, 24), _mm_srli_epi64(v1, 24)), z);
  }
  return lerp16Frac(p0, _mm_sub_epi16(p1, p0), w);
}

// Four bilinear samples as four 4-byte lanes (for 3-byte pixels the top byte is unused), from
// the columns' offsets and lanes.
template <int Bytes>
inline __m128i sampleFour(const std::uint8_t* row, const std::int64_t* o, const std::uint16_t* lanes) {
  return _mm_packus_epi16(sampleTwo<Bytes>(row, o, weights(lanes)),
                          sampleTwo<Bytes>(row, o + 2, weights(lanes + 8)));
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

// The table's arrays are read through local pointers: the stores could otherwise alias them.
void lerpRowRgb(std::uint8_t* out, int count, const std::uint8_t* row, const ColumnGather& g) {
  const int wide = std::min(g.wide, count);
  const std::int64_t* o = g.offset.data();
  const std::uint16_t* lanes = g.lanes.data();
  int j = 0;
  for (; j + 4 <= wide; j += 4) store12(out + 3 * j, compactRgb(sampleFour<3>(row, o + j, lanes + 4 * j)));
  sampleTail<3>(out, j, count, row, g);
}

void lerpRowArgb(std::uint8_t* out, int count, const std::uint8_t* row, const ColumnGather& g) {
  const int wide = std::min(g.wide, count);
  const std::int64_t* o = g.offset.data();
  const std::uint16_t* lanes = g.lanes.data();
  int j = 0;
  for (; j + 4 <= wide; j += 4) store16(out + 4 * j, sampleFour<4>(row, o + j, lanes + 4 * j));
  sampleTail<4>(out, j, count, row, g);
}

}  // namespace vell::image::stretchsimd

#endif  // VELL_IMAGE_SSE2
