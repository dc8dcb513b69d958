#include "framework/image/pixel_rows_simd.h"

#if VELL_IMAGE_SSE2

#include <cstring>

#include "framework/image/simd_sse2.h"

namespace vell::image::rows::simd {

using namespace sse2;

namespace {

// 3-byte destination pixels moved toward source colours by per-pixel weights (0..256).
inline void lerpRgbGroup(std::uint8_t* dp, __m128i colors, __m128i w) {
  const int zero = laneBits(_mm_cmpeq_epi32(w, _mm_setzero_si128()));
  if (zero == 0xF) return;
  if (laneBits(_mm_cmpeq_epi32(w, _mm_set1_epi32(256))) == 0xF) {
    store12(dp, compactRgb(colors));
    return;
  }
  store12(dp, compactRgb(lerpPixels(expandRgb(load12(dp)), colors, w)));
}

}  // namespace

void lerpBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes, unsigned w) {
  const __m128i z = _mm_setzero_si128();
  const __m128i wv = _mm_set1_epi16(static_cast<short>(w));
  auto step = [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const __m128i dv = load16(dp), sv = load16(sp);
    const __m128i lo = lerp16(_mm_unpacklo_epi8(dv, z), _mm_unpacklo_epi8(sv, z), wv);
    const __m128i hi = lerp16(_mm_unpackhi_epi8(dv, z), _mm_unpackhi_epi8(sv, z), wv);
    store16(dp, _mm_packus_epi16(lo, hi));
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

void lerpRgbFromArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity,
                     bool exactOpaque) {
  const bool opaque = opacity >= 255;
  const __m128i op = _mm_set1_epi32(opaque ? 255 : opacity);
  const __m128i c255 = _mm_set1_epi32(255);
  groupsOfFour<3, 4>(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const __m128i sv = load16(sp);
    const __m128i sa = _mm_srli_epi32(sv, 24);
    __m128i w;
    if (opaque) {
      // An exact copy is a weight of 256.
      w = exactOpaque ? _mm_sub_epi32(sa, _mm_cmpeq_epi32(sa, c255)) : sa;
    } else {
      w = _mm_srli_epi32(_mm_mullo_epi16(sa, op), 8);
    }
    lerpRgbGroup(dp, sv, w);
  });
}

void maskColorRgb(std::uint8_t* d, const std::uint8_t* m, int n, std::uint32_t color) {
  const __m128i colors = _mm_set1_epi32(static_cast<int>(color));
  const __m128i z = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi32(255);
  groupsOfFour<3, 1>(d, m, n, [&](std::uint8_t* dp, const std::uint8_t* mp) {
    std::int32_t four;
    std::memcpy(&four, mp, 4);
    const __m128i mv = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), z), z);
    // A full mask value stores the colour exactly: weight 256.
    lerpRgbGroup(dp, colors, _mm_sub_epi32(mv, _mm_cmpeq_epi32(mv, c255)));
  });
}

void fillBlendRgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a) {
  // 48 bytes hold sixteen 3-byte pixels: the colour pattern repeats in three registers, so each
  // row starts at the same phase.
  std::uint8_t pattern[48];
  for (int i = 0; i < 16; ++i) {
    pattern[3 * i] = static_cast<std::uint8_t>(color);
    pattern[3 * i + 1] = static_cast<std::uint8_t>(color >> 8);
    pattern[3 * i + 2] = static_cast<std::uint8_t>(color >> 16);
  }
  const __m128i z = _mm_setzero_si128();
  const __m128i wv = _mm_set1_epi16(static_cast<short>(a));
  const __m128i inv = _mm_set1_epi16(static_cast<short>(256 - a));
  __m128i sw[6];
  for (int k = 0; k < 3; ++k) {
    const __m128i p = load16(pattern + 16 * k);
    sw[2 * k] = _mm_mullo_epi16(_mm_unpacklo_epi8(p, z), wv);
    sw[2 * k + 1] = _mm_mullo_epi16(_mm_unpackhi_epi8(p, z), wv);
  }
  auto step = [&](std::uint8_t* dp) {
    for (int k = 0; k < 3; ++k) {
      const __m128i dv = load16(dp + 16 * k);
      const __m128i lo = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, z), inv), sw[2 * k]), 8);
      const __m128i hi = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, z), inv), sw[2 * k + 1]), 8);
      store16(dp + 16 * k, _mm_packus_epi16(lo, hi));
    }
  };
  const std::size_t bytes = 3 * static_cast<std::size_t>(n);
  std::size_t i = 0;
  for (; i + 48 <= bytes; i += 48) step(d + i);
  if (i < bytes) {
    std::uint8_t td[48] = {};
    std::memcpy(td, d + i, bytes - i);
    step(td);
    std::memcpy(d + i, td, bytes - i);
  }
}

void storeColorRgb(std::uint8_t* d, int n, std::uint32_t color) {
  const std::size_t bytes = 3 * static_cast<std::size_t>(n);
  const auto b = static_cast<std::uint8_t>(color), g = static_cast<std::uint8_t>(color >> 8),
             r = static_cast<std::uint8_t>(color >> 16);
  if (b == g && g == r) {
    std::memset(d, b, bytes);
    return;
  }
  // 48 bytes hold sixteen pixels, so every block starts at the pattern's first byte.
  std::uint8_t pattern[48];
  for (int i = 0; i < 16; ++i) {
    pattern[3 * i] = b;
    pattern[3 * i + 1] = g;
    pattern[3 * i + 2] = r;
  }
  const __m128i p0 = load16(pattern), p1 = load16(pattern + 16), p2 = load16(pattern + 32);
  std::size_t i = 0;
  for (; i + 48 <= bytes; i += 48) {
    store16(d + i, p0);
    store16(d + i + 16, p1);
    store16(d + i + 32, p2);
  }
  std::memcpy(d + i, pattern, bytes - i);
}

void storeColorArgb(std::uint8_t* d, int n, std::uint32_t color) {
  const std::size_t bytes = 4 * static_cast<std::size_t>(n);
  if ((color & 0xFF) * 0x01010101u == color) {
    std::memset(d, static_cast<int>(color & 0xFF), bytes);
    return;
  }
  const __m128i v = _mm_set1_epi32(static_cast<int>(color));
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) store16(d + i, v);
  for (; i < bytes; i += 4) std::memcpy(d + i, &color, 4);
}

void fillBlendArgb(std::uint8_t* d, int n, std::uint32_t color, unsigned a) {
  // The operator, with dA the pixel's alpha, t = ((255 - a) * dA) div 255 and the new alpha
  // oA = a + t, takes each colour byte to (d * t + c * a) div oA: one product sum of 16-bit
  // pairs (madd) and a quotient. A transparent pixel comes out as the colour, as the operator
  // says; an opaque one is d + floor((c - d) * a / 256) = (d * (256 - a) + c * a) div 256, which
  // is the same sum and quotient with t and oA one more. The quotient is x * (1 / oA) + 1/512 in
  // single precision, truncated: for every x up to 255 * oA and every oA up to 256 its error
  // stays below the 1/512 and the fraction of an inexact quotient leaves more than 1/256 to the
  // next integer, so it is exact.
  const __m128i z = _mm_setzero_si128();
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  const __m128i c255 = _mm_set1_epi32(255);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(a));
  const __m128i alphaHigh = _mm_set1_epi32(static_cast<int>(a << 16));
  const __m128i rest = _mm_set1_epi32(static_cast<int>(255 - a));
  const __m128i colorHigh[3] = {_mm_set1_epi32(static_cast<int>((color & 0xFF) << 16)),
                                _mm_set1_epi32(static_cast<int>(((color >> 8) & 0xFF) << 16)),
                                _mm_set1_epi32(static_cast<int>(((color >> 16) & 0xFF) << 16))};
  const __m128i fresh = _mm_set1_epi32(static_cast<int>((color & 0xFFFFFF) | a << 24));
  const __m128 one = _mm_set1_ps(1.0f), bias = _mm_set1_ps(1.0f / 512);
  // Four pixels of one alpha (most of a group's picture under colour fills) take the quotient
  // in 16-bit lanes, with that alpha's weights kept from one group to the next.
  const auto ca = [&](int shift) { return static_cast<short>(((color >> shift) & 0xFF) * a); };
  const __m128i colorTimesAlpha = _mm_setr_epi16(ca(0), ca(8), ca(16), 0, ca(0), ca(8), ca(16), 0);
  const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
  unsigned levelOf = 256;
  __m128i weight = z, divisor = z, magic = z, levelAlpha = z;
  auto quotients = [&](__m128i x) {
    const __m128i q = _mm_mulhi_epu16(x, magic);
    const __m128i r = _mm_sub_epi16(x, _mm_mullo_epi16(q, divisor));
    return _mm_sub_epi16(q, _mm_cmpeq_epi16(_mm_subs_epu16(divisor, r), z));
  };
  // Inlined into the loop, so that the weights of the last alpha stay in registers.
  const auto blend = [&](__m128i v) __attribute__((always_inline)) -> __m128i {
    const __m128i da = _mm_srli_epi32(v, 24);
    if (laneBits(_mm_cmpeq_epi32(da, z)) == 0xF) return fresh;
    if (laneBits(_mm_cmpeq_epi32(da, _mm_shuffle_epi32(da, 0))) == 0xF) {
      const auto level = static_cast<unsigned>(_mm_cvtsi128_si32(da));
      if (level != levelOf) {
        levelOf = level;
        const FillLevel l(a, level);
        weight = _mm_set1_epi16(static_cast<short>(l.weight));
        divisor = _mm_set1_epi16(static_cast<short>(l.divisor));
        magic = _mm_set1_epi16(static_cast<short>(l.magic));
        levelAlpha = _mm_set1_epi32(static_cast<int>(l.alpha << 24));
      }
      const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, z), weight), colorTimesAlpha);
      const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, z), weight), colorTimesAlpha);
      const __m128i out = _mm_packus_epi16(quotients(lo), quotients(hi));
      return _mm_or_si128(_mm_and_si128(out, colourBytes), levelAlpha);
    }
    const __m128i p = _mm_madd_epi16(da, rest);
    const __m128i t = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(p, _mm_set1_epi32(1)), _mm_srli_epi32(p, 8)), 8);
    const __m128i opaque = _mm_srli_epi32(_mm_cmpeq_epi32(da, c255), 31);
    const __m128i oa = _mm_add_epi32(t, alpha);
    const __m128i weights = _mm_or_si128(_mm_add_epi32(t, opaque), alphaHigh);
    const __m128 r = _mm_div_ps(one, _mm_cvtepi32_ps(_mm_add_epi32(oa, opaque)));
    __m128i out = _mm_slli_epi32(oa, 24);
    for (int k = 0; k < 3; ++k) {
      const __m128i pair = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 8 * k), lowByte), colorHigh[k]);
      const __m128i x = _mm_madd_epi16(pair, weights);
      const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(x), r), bias));
      out = _mm_or_si128(out, _mm_slli_epi32(q, 8 * k));
    }
    return out;
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) store16(d + 4 * i, blend(load16(d + 4 * i)));
  if (i < n) {
    const auto bytes = static_cast<std::size_t>(4 * (n - i));
    std::uint8_t t[16] = {};
    std::memcpy(t, d + 4 * i, bytes);
    store16(t, blend(load16(t)));
    std::memcpy(d + 4 * i, t, bytes);
  }
}

void alphaOverArgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity) {
  const __m128i z = _mm_setzero_si128();
  if (opacity >= 255) {
    groupsOfFour<4, 4>(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) {
      const __m128i sv = load16(sp);
      const __m128i sa = alphaTwice(sv);
      const __m128i keep = _mm_cmpeq_epi32(sa, z);
      if (laneBits(keep) == 0xF) return;
      if (laneBits(_mm_cmpeq_epi32(sa, _mm_set1_epi16(255))) == 0xF) {
        store16(dp, sv);
        return;
      }
      store16(dp, alphaOverMmx<true>(load16(dp), sv, sa, keep));
    });
    return;
  }
  // (sa * op) >> 8 as the high half of sa * (op << 8).
  const __m128i opHigh = _mm_set1_epi16(static_cast<short>(opacity << 8));
  groupsOfFour<4, 4>(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const __m128i sv = load16(sp);
    const __m128i sa = alphaTwice(sv);
    const __m128i keep = _mm_cmpeq_epi32(sa, z);
    if (laneBits(keep) == 0xF) return;
    store16(dp, alphaOverMmx<false>(load16(dp), sv, _mm_mulhi_epu16(sa, opHigh), keep));
  });
}

void alphaOverArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, int n, int opacity) {
  const __m128i w = _mm_set1_epi16(static_cast<short>(opacity));
  const __m128i keep = _mm_setzero_si128();
  groupsOfFour<4, 3>(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) {
    store16(dp, alphaOverMmx<false>(load16(dp), expandRgb(load12(sp)), w, keep));
  });
}

void expandRgbToArgb(std::uint32_t* d, const std::uint8_t* s, int n) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  // Sixteen bytes are read for four pixels while the row has them; the last four take twelve.
  for (; i + 6 <= n; i += 4, s += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(expandRgb(load16(s)), opaque));
  for (; i + 4 <= n; i += 4, s += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(expandRgb(load12(s)), opaque));
  for (; i < n; ++i, s += 3)
    d[i] = 0xFF000000u | static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[1]) << 8 | s[0];
}

}  // namespace vell::image::rows::simd

#endif  // VELL_IMAGE_SSE2
