#pragma once
// The four-pixel arithmetic of the SIMD span fillers (internal to the renderer): pixel words of
// three or four bytes, the mix and the over of one pixel and of four, bilinear samples of one
// pixel and of four, the byte-stream copy and mix of unit-step runs, and each key's pixel
// operation (Keyed). A four-pixel form gives every pixel the bytes that its one-pixel form
// gives; the fillers (span_sse.h) and the eight-pixel forms (span_sse_pixel8.h) build on them.
//
// Written with SSE2 intrinsics only (no MMX registers, so there is no MMX state to empty).
// Float work relies on the default rounding mode, which the system never changes. Pixels and
// texels are read and written with memcpy: rows of 3-byte pixels and negative strides carry no
// alignment.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vell::gl::sse {

// The refined reciprocal: the estimate r0 and one Newton step r = (r0 + r0) - (x * r0) * r0.
inline __m128 reciprocal(__m128 x) {
  const __m128 r0 = _mm_rcp_ps(x);
  return _mm_sub_ps(_mm_add_ps(r0, r0), _mm_mul_ps(_mm_mul_ps(x, r0), r0));
}
inline float reciprocal(float x) { return _mm_cvtss_f32(reciprocal(_mm_set1_ps(x))); }

inline std::int32_t truncate(float f) { return _mm_cvttss_si32(_mm_set_ss(f)); }
inline std::int32_t roundNearest(float f) { return _mm_cvtss_si32(_mm_set_ss(f)); }

inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A pixel word of n = 3 or 4 bytes. The 3-byte form is assembled from a 2-byte and a 1-byte
// access: a 3-byte memcpy through a stack word would stall on store forwarding.
template <int N>
inline std::uint32_t loadWord(const std::uint8_t* p) {
  if constexpr (N == 4) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  } else {
    std::uint16_t lo;
    std::memcpy(&lo, p, 2);
    return lo | static_cast<std::uint32_t>(p[2]) << 16;
  }
}
template <int N>
inline void storeWord(std::uint8_t* p, std::uint32_t w) {
  if constexpr (N == 4) {
    std::memcpy(p, &w, 4);
  } else {
    const std::uint16_t lo = static_cast<std::uint16_t>(w);
    std::memcpy(p, &lo, 2);
    p[2] = static_cast<std::uint8_t>(w >> 16);
  }
}

// ---- Pixel arithmetic on 32-bit words (bytes B, G, R, A), in 16-bit lanes ----

inline __m128i widen(std::uint32_t w) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w)), _mm_setzero_si128()); }
inline std::uint32_t narrow(__m128i v) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, _mm_setzero_si128())));
}

// d + floor((s - d) * a / 256) per byte: only bits 8..15 of the 16-bit product are needed,
// added to d as a byte.
inline std::uint32_t mix(std::uint32_t d, std::uint32_t s, int a) {
  const __m128i dd = _mm_cvtsi32_si128(static_cast<int>(d));
  const __m128i z = _mm_setzero_si128();
  const __m128i p = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(s)), z),
                                                  _mm_unpacklo_epi8(dd, z)),
                                    _mm_set1_epi16(static_cast<short>(a)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi8(dd, _mm_packus_epi16(_mm_srli_epi16(p, 8), z))));
}

// The same on eight bytes at once (the byte-stream blend of the opacity fast path).
inline void mix8(std::uint8_t* d, const std::uint8_t* s, int a) {
  std::uint64_t dw, sw;
  std::memcpy(&dw, d, 8);
  std::memcpy(&sw, s, 8);
  const __m128i z = _mm_setzero_si128();
  const __m128i dd = _mm_cvtsi64_si128(static_cast<long long>(dw));
  const __m128i p = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(sw)), z),
                                                  _mm_unpacklo_epi8(dd, z)),
                                    _mm_set1_epi16(static_cast<short>(a)));
  const std::uint64_t r =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_add_epi8(dd, _mm_packus_epi16(_mm_srli_epi16(p, 8), z))));
  std::memcpy(d, &r, 8);
}
inline std::uint8_t mixByte(std::uint8_t d, std::uint8_t s, int a) {
  return static_cast<std::uint8_t>(d + (((s - d) * a) >> 8));
}

// The SIMD over of a source with alpha a (1..255 or, with a scaled alpha, 0) onto a target
// pixel with alpha b (1..254): g = ((255 - a) * b + 255) >> 8, oa = a + g, each colour
// ((s * a + d * g) * floor(65536 / oa)) >> 16, alpha oa. s * a + d * g <= 255 * oa fits a
// 16-bit lane. oa = 1 (a scaled alpha of 0 over b = 1) would need the factor 65536, which has
// no 16-bit form; the product is then the colour itself.
// floor(65536 / oa) for oa = 2..255, looked up instead of divided per pixel.
struct OverFactors {
  std::uint16_t f[256];
  constexpr OverFactors() : f() {
    for (int i = 2; i < 256; ++i) f[i] = static_cast<std::uint16_t>(65536 / i);
  }
};
inline constexpr OverFactors kOverFactors{};

inline std::uint32_t over(std::uint32_t d, std::uint32_t s, int a, int b) {
  const int g = ((255 - a) * b + 255) >> 8;
  const int oa = a + g;
  __m128i x = _mm_add_epi16(_mm_mullo_epi16(widen(s), _mm_set1_epi16(static_cast<short>(a))),
                            _mm_mullo_epi16(widen(d), _mm_set1_epi16(static_cast<short>(g))));
  if (oa > 1) x = _mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(kOverFactors.f[oa])));
  return (narrow(x) & 0x00FFFFFFu) | (static_cast<std::uint32_t>(oa) << 24);
}

// Four 3-byte pixels as one 12-byte access (an 8-byte and a 4-byte one); the top byte of each
// word never reaches memory.
inline void load3x4(const std::uint8_t* p, std::uint32_t w[4]) {
  std::uint64_t lo;
  std::uint32_t hi;
  std::memcpy(&lo, p, 8);
  std::memcpy(&hi, p + 8, 4);
  w[0] = static_cast<std::uint32_t>(lo) & 0xFFFFFFu;
  w[1] = static_cast<std::uint32_t>(lo >> 24) & 0xFFFFFFu;
  w[2] = static_cast<std::uint32_t>((lo >> 48) | (static_cast<std::uint64_t>(hi) << 16)) & 0xFFFFFFu;
  w[3] = hi >> 8;
}
// a holds words 0 and 1, b words 2 and 3.
inline void store3x4(std::uint8_t* p, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t lo = (a & 0xFFFFFFu) | ((a >> 8) & 0xFFFFFF000000u) | (b << 48);
  const std::uint32_t hi = static_cast<std::uint32_t>(((b >> 16) & 0xFFu) | ((b >> 24) & 0xFFFFFF00u));
  std::memcpy(p, &lo, 8);
  std::memcpy(p + 8, &hi, 4);
}
inline void store3x4(std::uint8_t* p, __m128i v) {
  store3x4(p, static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)),
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))));
}

// The low 16-bit half of each 32-bit lane over the four 16-bit lanes of its pixel: pixels 0 and
// 1 in lo, 2 and 3 in hi.
inline void spreadLanes(__m128i v, __m128i& lo, __m128i& hi) {
  __m128i t = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0));
  t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(2, 2, 0, 0));
  lo = _mm_unpacklo_epi32(t, t);
  hi = _mm_unpackhi_epi32(t, t);
}

// mix(d, s, a) of four pixels at once, a per pixel in the low half of its 32-bit lane.
inline __m128i mix4(__m128i d, __m128i s, __m128i a) {
  const __m128i z = _mm_setzero_si128();
  __m128i alo, ahi;
  spreadLanes(a, alo, ahi);
  const __m128i lo = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(d, z)), alo);
  const __m128i hi = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(d, z)), ahi);
  return _mm_add_epi8(d, _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
}

// m ? x : y per bit, m all ones or all zeros per lane.
inline __m128i select(__m128i m, __m128i x, __m128i y) { return _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, y)); }

// ---- Key traits ----

template <int Key>
struct Keyed {
  static constexpr int kTexBytes = (Key & 1) ? 4 : 3;
  static constexpr int kDstBytes = (Key & 2) ? 4 : 3;
  static constexpr bool kBilinear = (Key & 4) != 0;
  static constexpr bool kOpacity = (Key & 8) != 0;

  static std::uint32_t loadTexel(const std::uint8_t* p) { return loadWord<kTexBytes>(p); }

  // The pixel operation of the key: s is the texel or sample, op the opacity's low byte.
  static void combine(std::uint8_t* dst, std::uint32_t s, int op) {
    if constexpr (kDstBytes == 3) {
      if constexpr (kTexBytes == 3 && !kOpacity) {
        storeWord<3>(dst, s);
      } else if constexpr (kTexBytes == 3) {
        storeWord<3>(dst, mix(loadWord<3>(dst), s, op));
      } else {
        const int A = static_cast<int>(s >> 24);
        storeWord<3>(dst, mix(loadWord<3>(dst), s, kOpacity ? (A * op) >> 8 : A));
      }
    } else {
      std::uint32_t d;
      if constexpr (kTexBytes == 3 && !kOpacity) {
        d = s | 0xFF000000u;
      } else {
        d = loadWord<4>(dst);
        const int b = static_cast<int>(d >> 24);
        int a;
        if constexpr (kTexBytes == 3) {
          a = op;
        } else {
          const int A = static_cast<int>(s >> 24);
          if (A == 0) return;
          if constexpr (!kOpacity) {
            if (A == 255) {
              storeWord<4>(dst, s);
              return;
            }
            a = A;
          } else {
            a = (A * op) >> 8;
          }
        }
        if (b == 0) {
          d = (s & 0x00FFFFFFu) | (static_cast<std::uint32_t>(a) << 24);
        } else if (b == 255) {
          d = (mix(d, s, a) & 0x00FFFFFFu) | 0xFF000000u;
        } else {
          d = over(d, s, a, b);
        }
      }
      storeWord<4>(dst, d);
    }
  }

  // The copies of four nearest texels stay in general registers: moving them through a
  // vector and back costs more than the copy itself.
  static constexpr bool kWordCopy = !kBilinear && kTexBytes == 3 && !kOpacity;
  static void combine4(std::uint8_t* dst, const std::uint32_t s[4]) {
    const std::uint64_t lo = s[0] | (static_cast<std::uint64_t>(s[1]) << 32);
    const std::uint64_t hi = s[2] | (static_cast<std::uint64_t>(s[3]) << 32);
    if constexpr (kDstBytes == 3) {
      store3x4(dst, lo, hi);
    } else {
      const std::uint64_t opaque = 0xFF000000FF000000u;
      const std::uint64_t a = lo | opaque, b = hi | opaque;
      std::memcpy(dst, &a, 8);
      std::memcpy(dst + 8, &b, 8);
    }
  }

  // The pixel operation of four consecutive pixels, s holding their texels or samples.
  static void combine4(std::uint8_t* dst, __m128i sv, int op) {
    if constexpr (kDstBytes == 3 && kTexBytes == 3 && !kOpacity) {
      store3x4(dst, sv);
    } else if constexpr (kDstBytes == 4 && kTexBytes == 3 && !kOpacity) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(sv, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
    } else if constexpr (kDstBytes == 3) {
      std::uint32_t d[4];
      load3x4(dst, d);
      const __m128i dv = _mm_setr_epi32(static_cast<int>(d[0]), static_cast<int>(d[1]), static_cast<int>(d[2]),
                                        static_cast<int>(d[3]));
      __m128i a;
      if constexpr (kTexBytes == 3) {
        a = _mm_set1_epi32(op);
      } else {
        a = _mm_srli_epi32(sv, 24);
        // (A * op) >> 8 <= 253: the 16-bit product of the low half is exact.
        if constexpr (kOpacity) a = _mm_srli_epi16(_mm_mullo_epi16(a, _mm_set1_epi32(op)), 8);
      }
      store3x4(dst, mix4(dv, sv, a));
    } else {
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), combineArgb4(dv, sv, op));
    }
  }

  // The ARGB-target operation of four pixels without branches: every case is formed for all
  // four and each pixel takes its own, tested in the order of combine (a pixel left as it is
  // gets its own bytes back). Only the low 16-bit half of a 32-bit lane carries a, b, g and oa,
  // so 16-bit products serve. floor(65536 / oa) comes from a float division: for oa = 2..255
  // the rounding error of the quotient (at most 2^-10) is below its distance to the next
  // integer (at least 1/255), so truncating it floors the exact quotient.
  static __m128i combineArgb4(__m128i dv, __m128i sv, int op) {
    const __m128i z = _mm_setzero_si128();
    const __m128i byte = _mm_set1_epi32(255);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i texelAlpha = _mm_srli_epi32(sv, 24);
    const __m128i b = _mm_srli_epi32(dv, 24);
    __m128i a;
    if constexpr (kTexBytes == 3) {
      a = _mm_set1_epi32(op);
    } else if constexpr (kOpacity) {
      a = _mm_srli_epi16(_mm_mullo_epi16(texelAlpha, _mm_set1_epi32(op)), 8);
    } else {
      a = texelAlpha;
    }
    const __m128i g = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi32(byte, a), b), byte), 8);
    const __m128i oa = _mm_add_epi32(a, g);
    const __m128i f = _mm_cvttps_epi32(_mm_div_ps(_mm_set1_ps(65536.0f), _mm_cvtepi32_ps(oa)));
    __m128i alo, ahi, glo, ghi, flo, fhi;
    spreadLanes(a, alo, ahi);
    spreadLanes(g, glo, ghi);
    spreadLanes(f, flo, fhi);
    const __m128i xlo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, z), alo),
                                      _mm_mullo_epi16(_mm_unpacklo_epi8(dv, z), glo));
    const __m128i xhi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, z), ahi),
                                      _mm_mullo_epi16(_mm_unpackhi_epi8(dv, z), ghi));
    __m128i scaled = _mm_packus_epi16(_mm_mulhi_epu16(xlo, flo), _mm_mulhi_epu16(xhi, fhi));
    // oa = 1 has no 16-bit factor (65536): the product is then the colour itself. Without
    // opacity an ARGB texel reaches the over only with A and b both within 1..254, so oa >= 2.
    if constexpr (kTexBytes == 3 || kOpacity) {
      scaled = select(_mm_cmpgt_epi32(oa, _mm_set1_epi32(1)), scaled, _mm_packus_epi16(xlo, xhi));
    }
    __m128i r = _mm_or_si128(_mm_and_si128(scaled, colour), _mm_slli_epi32(oa, 24));
    const __m128i mixed = _mm_or_si128(_mm_and_si128(mix4(dv, sv, a), colour),
                                       _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    r = select(_mm_cmpeq_epi32(b, byte), mixed, r);
    // b = 0: the texel's colour with alpha a (without opacity, the ARGB texel itself).
    const __m128i onClear =
        (kTexBytes == 4 && !kOpacity) ? sv : _mm_or_si128(_mm_and_si128(sv, colour), _mm_slli_epi32(a, 24));
    r = select(_mm_cmpeq_epi32(b, z), onClear, r);
    if constexpr (kTexBytes == 4) {
      if constexpr (!kOpacity) r = select(_mm_cmpeq_epi32(texelAlpha, byte), sv, r);
      r = select(_mm_cmpeq_epi32(texelAlpha, z), dv, r);
    }
    return r;
  }
};

// lerp(a, c, f) = a + floor((c - a) * f / 2^Bits) per 16-bit lane: (c - a) scaled by
// 2^(16 - Bits) still fits a signed lane, and the signed high product floors.
template <int Bits>
inline __m128i lerpLanes(__m128i a, __m128i c, int f) {
  return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(c, a), 16 - Bits),
                                          _mm_set1_epi16(static_cast<short>(f))));
}

// The bilinear sample at t00 with weights of Bits bits; a right or lower tap is read only when
// its weight is not 0.
template <int TexBytes, int Bits>
inline std::uint32_t sample(const std::uint8_t* t00, std::ptrdiff_t stride, int fx, int fy) {
  auto load = [](const std::uint8_t* p) { return loadWord<TexBytes>(p); };
  if (fx == 0) {
    if (fy == 0) return load(t00);
    return narrow(lerpLanes<Bits>(widen(load(t00)), widen(load(t00 + stride)), fy));
  }
  if (fy == 0) return narrow(lerpLanes<Bits>(widen(load(t00)), widen(load(t00 + TexBytes)), fx));
  // Top row in the low four lanes, bottom row in the high four.
  const __m128i z = _mm_setzero_si128();
  const std::uint64_t left = load(t00) | (static_cast<std::uint64_t>(load(t00 + stride)) << 32);
  const std::uint64_t right = load(t00 + TexBytes) | (static_cast<std::uint64_t>(load(t00 + stride + TexBytes)) << 32);
  const __m128i h = lerpLanes<Bits>(_mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(left)), z),
                                    _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(right)), z), fx);
  return narrow(lerpLanes<Bits>(h, _mm_unpackhi_epi64(h, h), fy));
}

// Copies n bytes: byte by byte until the destination is 16-byte aligned, then 16 at a time
// from an unaligned source, then the rest.
inline void blockCopy(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  while (n > 0 && (reinterpret_cast<std::uintptr_t>(d) & 15) != 0) {
    *d++ = *s++;
    --n;
  }
  for (; n >= 16; n -= 16, d += 16, s += 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  }
  while (n-- > 0) *d++ = *s++;
}

// Mixes n bytes of s into d with weight a, sixteen and then eight at a time, the rest one by
// one. The mix works on each byte alone, so the grouping does not change any result.
inline void blendBlocks(std::uint8_t* d, const std::uint8_t* s, std::size_t n, int a) {
  const __m128i z = _mm_setzero_si128();
  const __m128i av = _mm_set1_epi16(static_cast<short>(a));
  for (; n >= 16; n -= 16, d += 16, s += 16) {
    const __m128i dd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i ss = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i lo = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(ss, z), _mm_unpacklo_epi8(dd, z)), av);
    const __m128i hi = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(ss, z), _mm_unpackhi_epi8(dd, z)), av);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_add_epi8(dd, _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8))));
  }
  for (; n >= 8; n -= 8, d += 8, s += 8) mix8(d, s, a);
  for (; n > 0; --n, ++d, ++s) *d = mixByte(*d, *s, a);
}

// The bilinear sample without branches: a tap of weight 0 is read at offset 0 instead (so no
// texel outside the texture is read), and an interpolation of weight 0 returns its first
// operand exactly, so all four cases of the rule come out as the branching form gives them.
template <int TexBytes, int Bits>
inline std::uint32_t sampleTaps(const std::uint8_t* t00, std::ptrdiff_t stride, int fx, int fy) {
  const std::ptrdiff_t dx = fx != 0 ? TexBytes : 0;
  const std::ptrdiff_t dy = fy != 0 ? stride : 0;
  const std::uint64_t left = loadWord<TexBytes>(t00) | (static_cast<std::uint64_t>(loadWord<TexBytes>(t00 + dy)) << 32);
  const std::uint64_t right =
      loadWord<TexBytes>(t00 + dx) | (static_cast<std::uint64_t>(loadWord<TexBytes>(t00 + dy + dx)) << 32);
  const __m128i z = _mm_setzero_si128();
  const __m128i h = lerpLanes<Bits>(_mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(left)), z),
                                    _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(right)), z), fx);
  return narrow(lerpLanes<Bits>(h, _mm_unpackhi_epi64(h, h), fy));
}

// lerpLanes with a weight per pixel, f spread over the pixel's four lanes.
template <int Bits>
inline __m128i lerpEach(__m128i a, __m128i c, __m128i f) {
  return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(c, a), 16 - Bits), f));
}

// sampleTaps of four pixels at once (texel offsets off from base, weights fx and fy), the
// same arithmetic lane for lane: each tap row of the four pixels in one vector, so the
// interpolations work on two pixels per operation instead of one.
template <int TexBytes, int Bits>
inline __m128i sampleTaps4(const std::uint8_t* base, std::ptrdiff_t stride, const std::int32_t* off,
                           const std::int32_t* fx, const std::int32_t* fy) {
  std::uint32_t t00[4], t10[4], t01[4], t11[4];
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* p = base + off[i];
    const std::ptrdiff_t dx = fx[i] != 0 ? TexBytes : 0;
    const std::ptrdiff_t dy = fy[i] != 0 ? stride : 0;
    t00[i] = loadWord<TexBytes>(p);
    t10[i] = loadWord<TexBytes>(p + dx);
    t01[i] = loadWord<TexBytes>(p + dy);
    t11[i] = loadWord<TexBytes>(p + dy + dx);
  }
  auto vec = [](const std::uint32_t* t) {
    return _mm_setr_epi32(static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2]), static_cast<int>(t[3]));
  };
  const __m128i v00 = vec(t00), v10 = vec(t10), v01 = vec(t01), v11 = vec(t11);
  __m128i fxlo, fxhi, fylo, fyhi;
  spreadLanes(_mm_load_si128(reinterpret_cast<const __m128i*>(fx)), fxlo, fxhi);
  spreadLanes(_mm_load_si128(reinterpret_cast<const __m128i*>(fy)), fylo, fyhi);
  const __m128i z = _mm_setzero_si128();
  const __m128i toplo = lerpEach<Bits>(_mm_unpacklo_epi8(v00, z), _mm_unpacklo_epi8(v10, z), fxlo);
  const __m128i tophi = lerpEach<Bits>(_mm_unpackhi_epi8(v00, z), _mm_unpackhi_epi8(v10, z), fxhi);
  const __m128i botlo = lerpEach<Bits>(_mm_unpacklo_epi8(v01, z), _mm_unpacklo_epi8(v11, z), fxlo);
  const __m128i bothi = lerpEach<Bits>(_mm_unpackhi_epi8(v01, z), _mm_unpackhi_epi8(v11, z), fxhi);
  return _mm_packus_epi16(lerpEach<Bits>(toplo, botlo, fylo), lerpEach<Bits>(tophi, bothi, fyhi));
}

}  // namespace vell::gl::sse
