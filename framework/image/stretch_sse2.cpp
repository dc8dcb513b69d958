#include "framework/image/stretch_simd.h"

#if VELL_IMAGE_SSE2

#include <algorithm>
#include <cstring>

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

inline std::int32_t load32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline __m128i gather4(const std::uint8_t* row, const std::int64_t* offsets) {
  return _mm_setr_epi32(load32(row + offsets[0]), load32(row + offsets[1]),
                        load32(row + offsets[2]), load32(row + offsets[3]));
}

// Four bilinear samples as four 4-byte lanes (the top byte of 3-byte pixels is unused).
inline __m128i sampleFour(const std::uint8_t* row, const ColumnGather& g, int j) {
  const __m128i z = _mm_setzero_si128();
  const __m128i p0 = gather4(row, &g.offset0[static_cast<std::size_t>(j)]);
  const __m128i p1 = gather4(row, &g.offset1[static_cast<std::size_t>(j)]);
  const std::uint16_t* w = &g.lanes[4 * static_cast<std::size_t>(j)];
  const __m128i wl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
  const __m128i wh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8));
  const __m128i p0l = _mm_unpacklo_epi8(p0, z), p0h = _mm_unpackhi_epi8(p0, z);
  const __m128i lo = lerp16Frac(p0l, _mm_sub_epi16(_mm_unpacklo_epi8(p1, z), p0l), wl);
  const __m128i hi = lerp16Frac(p0h, _mm_sub_epi16(_mm_unpackhi_epi8(p1, z), p0h), wh);
  return _mm_packus_epi16(lo, hi);
}

// The columns that four-byte loads cannot take, one channel at a time.
template <int Bytes>
void sampleTail(std::uint8_t* out, int from, int count, const std::uint8_t* row,
                const ColumnGather& g) {
  for (int j = from; j < count; ++j) {
    const std::uint8_t* p0 = row + g.offset0[static_cast<std::size_t>(j)];
    const std::uint8_t* p1 = row + g.offset1[static_cast<std::size_t>(j)];
    const int f = g.lanes[4 * static_cast<std::size_t>(j)];
    std::uint8_t* o = out + Bytes * j;
    for (int k = 0; k < Bytes; ++k) o[k] = static_cast<std::uint8_t>(p0[k] + (((p1[k] - p0[k]) * f) >> 16));
  }
}

}  // namespace

void addScaledBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes, unsigned p) {
  const __m128i z = _mm_setzero_si128();
  const __m128i pv = _mm_set1_epi16(static_cast<short>(p));
  auto step = [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const __m128i sv = load16(sp);
    // s * p stays within 16 unsigned bits, so the logical shift gives (s * p) >> 8.
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, z), pv), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, z), pv), 8);
    store16(dp, _mm_adds_epu8(load16(dp), _mm_packus_epi16(lo, hi)));
  };
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) step(d + i, s + i);
  if (i < bytes) {
    std::uint8_t td[16] = {}, ts[16] = {};
    std::memcpy(td, d + i, bytes - i);
    std::memcpy(ts, s + i, bytes - i);
    step(td, ts);
    std::memcpy(d + i, td, bytes - i);
  }
}

void lerpVertical(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                  std::size_t bytes, unsigned f) {
  const __m128i w = _mm_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(f)));
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m128i r0 = lerpBytesFrac(load16(a + i), load16(b + i), w);
    const __m128i r1 = lerpBytesFrac(load16(a + i + 16), load16(b + i + 16), w);
    store16(out + i, r0);
    store16(out + i + 16, r1);
  }
  for (; i + 16 <= bytes; i += 16) store16(out + i, lerpBytesFrac(load16(a + i), load16(b + i), w));
  if (i < bytes) {
    std::uint8_t ta[16] = {}, tb[16] = {};
    std::memcpy(ta, a + i, bytes - i);
    std::memcpy(tb, b + i, bytes - i);
    const __m128i r = lerpBytesFrac(load16(ta), load16(tb), w);
    store16(ta, r);
    std::memcpy(out + i, ta, bytes - i);
  }
}

void lerpRowRgb(std::uint8_t* out, int count, const std::uint8_t* row, const ColumnGather& g) {
  const int wide = std::min(g.wide, count);
  int j = 0;
  for (; j + 4 <= wide; j += 4) store12(out + 3 * j, compactRgb(sampleFour(row, g, j)));
  sampleTail<3>(out, j, count, row, g);
}

void lerpRowArgb(std::uint8_t* out, int count, const std::uint8_t* row, const ColumnGather& g) {
  int j = 0;
  for (; j + 4 <= count; j += 4) store16(out + 4 * j, sampleFour(row, g, j));
  sampleTail<4>(out, j, count, row, g);
}

}  // namespace vell::image::stretchsimd

#endif  // VELL_IMAGE_SSE2
