#pragma once
// The SIMD span fillers of keys 0..15, with and without depth test: one definition (Filler)
// over the texel and target formats, the sampling, the opacity and the depth test, in three
// shapes (perspective, affine, single row). Each span is drawn by the widest form that the
// usable feature bits allow: the AVX-512 and AVX2 instances of the same code, whose groups of
// four pixels go in pairs through the eight-pixel forms, or the SSE2 one; all give the same
// bytes. Internal to the renderer; span_table_sse.cpp instantiates it for the two tables
// (fillerTable below), and the tests instantiate the per-pixel form of the fast paths to compare
// against.
//
// Depth cells are read and written with memcpy: padded depth rows carry no alignment.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "framework/gl/clip_span.h"
#include "framework/gl/span_sse_avx2.h"
#include "framework/gl/span_sse_pixel4.h"
#include "framework/gl/span_sse_pixel8.h"
#include "framework/gl/span_tables.h"
#include "framework/gl/span_target.h"
#include "framework/image/cpu_features.h"
#include "framework/image/pixel_rows.h"

namespace vell::gl::sse {

// Textures up to this size in either direction are drawn (coordinates in 1/512 texel still
// fit 32 bits); larger ones draw nothing.
inline constexpr std::int32_t kMaxTextureSize = 1 << 22;
// The single-row shape holds positions in 15.17 fixed point; wider or taller textures take
// the affine shape instead.
inline constexpr std::int32_t kMaxSingleRowSize = 16384;

// What one call draws with. Lanes of the interpolant vectors: u, v, w, z.
struct FillContext {
  std::uint8_t* dst;
  std::uint8_t* cell;
  std::int32_t depth;
  std::int32_t depthStep;
  int op;
  const std::uint8_t* tex;
  std::ptrdiff_t texStride;
  std::int32_t width, height;
  __m128 start, step;
};

enum class Shape { kPerspective, kAffine, kSingleRow };

// Key k of the plain (Depth false) or depth-tested table. FastPaths false draws the unit-step
// runs of single-row spans pixel by pixel, the reference for the fast forms in the tests.
// Wide: the instance that the AVX2 processors take, whose groups of four pixels go in pairs
// through the eight-pixel forms where the key has them.
template <int Key, bool Depth, bool FastPaths = true, bool Wide = false>
struct Filler : Keyed<Key> {
  using K = Keyed<Key>;
  static constexpr int kTexBytes = K::kTexBytes;
  static constexpr int kDstBytes = K::kDstBytes;
  static constexpr bool kBilinear = K::kBilinear;
  // Whether FastPaths changes anything: only these keys copy or blend their unit-step runs as
  // blocks or rows (so the tests instantiate the per-pixel form of these alone).
  static constexpr bool kHasFastPaths = !Depth && kDstBytes == 3;

  using Ctx = FillContext;

  // Calls fetch() for every passing pixel and advance() after every pixel, passed or failed.
  // The running addresses are kept in locals: byte stores may alias anything in memory, which
  // would make the compiler reload them per pixel.
  template <bool StepDepth, class Fetch, class Advance>
  static void run(Ctx& c, std::uint32_t count, Fetch&& fetch, Advance&& advance) {
    std::uint8_t* dst = c.dst;
    const int op = c.op;
    if constexpr (Depth) {
      std::uint8_t* cell = c.cell;
      std::int32_t depth = c.depth;
      const std::int32_t depthStep = c.depthStep;
      for (; count > 0; --count) {
        std::int32_t stored;
        std::memcpy(&stored, cell, 4);
        if (depth <= stored) {
          std::memcpy(cell, &depth, 4);
          K::combine(dst, fetch(), op);
        }
        cell += 4;
        if constexpr (StepDepth) depth = wrapAdd(depth, depthStep);
        advance();
        dst += kDstBytes;
      }
      c.cell = cell;
      c.depth = depth;
    } else {
      for (; count > 0; --count) {
        K::combine(dst, fetch(), op);
        advance();
        dst += kDstBytes;
      }
    }
    c.dst = dst;
  }

  // Clamps the coordinate pair in lanes 0 and 1 (min first, so a non-number takes the bound)
  // and answers the texel, or the bilinear sample with 9-bit weights.
  static std::uint32_t texelAt(const std::uint8_t* tex, std::ptrdiff_t stride, __m128 t, __m128 bound) {
    const __m128i i = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(t, bound), _mm_setzero_ps()));
    const std::int32_t x = _mm_cvtsi128_si32(i);
    const std::int32_t y = _mm_cvtsi128_si32(_mm_srli_si128(i, 4));
    if constexpr (!kBilinear) {
      return K::loadTexel(tex + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * kTexBytes);
    } else {
      const std::uint8_t* t00 = tex + static_cast<std::ptrdiff_t>(y >> 9) * stride + static_cast<std::ptrdiff_t>(x >> 9) * kTexBytes;
      return sample<kTexBytes, 9>(t00, stride, x & 511, y & 511);
    }
  }

  static __m128 bound(const Ctx& c) {
    const float s = kBilinear ? 512.0f : 1.0f;
    return _mm_setr_ps(static_cast<float>(c.width - 1) * s, static_cast<float>(c.height - 1) * s, 0, 0);
  }

  // Texel offsets from a base address, and in bilinear members the weights, of four
  // consecutive pixels.
  struct Quad {
    alignas(16) std::int32_t off[4];
    alignas(16) std::int32_t fx[4];
    alignas(16) std::int32_t fy[4];
  };
  // The same of two groups in eight lanes (fx and fy in bilinear members only), for the
  // eight-pixel loop of the wide instance.
  struct Lanes8 {
    __m256i off, fx, fy;
  };

  // Draws count pixels four at a time: prepare(q) forms the offsets and weights of the next four
  // pixels and advances past them (lanes beyond the last pixel are formed but never used);
  // texel(q, i) reads the texel of pixel i of the four. Without depth test whole groups go
  // through the key's four-pixel operation; with it every pixel is tested on its own and a
  // failing one reads no texel.
  template <bool StepDepth, bool Narrow = false, class Prepare, class Texel>
  static void runQuads(Ctx& c, std::uint32_t count, Prepare&& prepare, Texel&& texel) {
    if constexpr (kWideGroups && !Narrow) {
      return runPairs<StepDepth>(c, count, prepare, texel);
    }
    std::uint8_t* dst = c.dst;
    const int op = c.op;
    Quad q;
    if constexpr (Depth) {
      std::uint8_t* cell = c.cell;
      std::int32_t depth = c.depth;
      const std::int32_t depthStep = c.depthStep;
      auto pixel = [&](std::uint32_t i) {
        std::int32_t stored;
        std::memcpy(&stored, cell, 4);
        if (depth <= stored) {
          std::memcpy(cell, &depth, 4);
          K::combine(dst, texel(q, i), op);
        }
        cell += 4;
        if constexpr (StepDepth) depth = wrapAdd(depth, depthStep);
        dst += kDstBytes;
      };
      // Four tests at once; when all four pass, the cells are stored together and the pixels
      // go through the four-pixel operation. Each test reads only its own cell, so the order
      // of the writes changes nothing.
      const std::int32_t step1 = StepDepth ? depthStep : 0;
      const __m128i steps = _mm_setr_epi32(0, step1, wrapAdd(step1, step1), wrapAdd(wrapAdd(step1, step1), step1));
      for (; count >= 4; count -= 4) {
        prepare(q);
        const __m128i values = _mm_add_epi32(_mm_set1_epi32(depth), steps);
        const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell));
        const int fail = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(values, cells)));
        if (fail == 0) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), values);
          combineQuad(dst, texel, q, op);
          cell += 16;
          dst += 4 * kDstBytes;
          if constexpr (StepDepth) {
            depth = wrapAdd(depth, wrapAdd(wrapAdd(depthStep, depthStep), wrapAdd(depthStep, depthStep)));
          }
        } else {
          pixel(0);
          pixel(1);
          pixel(2);
          pixel(3);
        }
      }
      if (count > 0) {
        prepare(q);
        for (std::uint32_t i = 0; i < count; ++i) pixel(i);
      }
      c.cell = cell;
      c.depth = depth;
    } else {
      for (; count >= 4; count -= 4) {
        prepare(q);
        combineQuad(dst, texel, q, op);
        dst += 4 * kDstBytes;
      }
      if (count > 0) {
        prepare(q);
        for (std::uint32_t i = 0; i < count; ++i, dst += kDstBytes) K::combine(dst, texel(q, i), op);
      }
    }
    c.dst = dst;
  }

  static constexpr bool kWideGroups = Wide;

  // runQuads with two groups of four a step, for the AVX2 processors: with depth test, eight
  // tests at once, and when one fails the eight pixels one at a time as in runQuads. The last
  // fewer than eight pixels go through runQuads.
  template <bool StepDepth, class Prepare, class Texel>
  VELL_SPAN_AVX2 static void runPairs(Ctx& c, std::uint32_t count, Prepare& prepare, Texel& texel) {
    std::uint8_t* dst = c.dst;
    const int op = c.op;
    Quad q0, q1;
    Lanes8 lanes;
    if constexpr (Depth) {
      std::uint8_t* cell = c.cell;
      std::int32_t depth = c.depth;
      const std::int32_t depthStep = c.depthStep;
      auto pixel = [&](const Quad& q, std::uint32_t i) {
        std::int32_t stored;
        std::memcpy(&stored, cell, 4);
        if (depth <= stored) {
          std::memcpy(cell, &depth, 4);
          K::combine(dst, texel(q, i), op);
        }
        cell += 4;
        if constexpr (StepDepth) depth = wrapAdd(depth, depthStep);
        dst += kDstBytes;
      };
      const std::int32_t step1 = StepDepth ? depthStep : 0;
      const std::uint32_t u1 = static_cast<std::uint32_t>(step1);
      const __m256i steps = _mm256_setr_epi32(0, static_cast<int>(u1), static_cast<int>(2 * u1), static_cast<int>(3 * u1),
                                              static_cast<int>(4 * u1), static_cast<int>(5 * u1), static_cast<int>(6 * u1),
                                              static_cast<int>(7 * u1));
      for (; count >= 8; count -= 8) {
        preparePair(prepare, q0, q1, lanes);
        const __m256i values = _mm256_add_epi32(_mm256_set1_epi32(depth), steps);
        const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cell));
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(values, cells)) == 0) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(cell), values);
          combinePair(dst, texel, q0, q1, lanes, op);
          cell += 32;
          dst += 8 * kDstBytes;
          if constexpr (StepDepth) depth = wrapAdd(depth, static_cast<std::int32_t>(8 * u1));
        } else {
          for (std::uint32_t i = 0; i < 4; ++i) pixel(q0, i);
          for (std::uint32_t i = 0; i < 4; ++i) pixel(q1, i);
        }
      }
      c.cell = cell;
      c.depth = depth;
    } else {
      for (; count >= 8; count -= 8) {
        preparePair(prepare, q0, q1, lanes);
        combinePair(dst, texel, q0, q1, lanes, op);
        dst += 8 * kDstBytes;
      }
    }
    c.dst = dst;
    runQuads<StepDepth, true>(c, count, prepare, texel);
  }

  // Two groups of offsets and weights, also in eight lanes: in one eight-lane pass where the
  // prepare step has one (which hands the lanes over without a round trip through memory).
  template <class Prepare>
  VELL_SPAN_AVX2 static void preparePair(Prepare& prepare, Quad& q0, Quad& q1, Lanes8& lanes) {
    if constexpr (requires { prepare.pair(q0, q1, lanes); }) {
      prepare.pair(q0, q1, lanes);
    } else {
      prepare(q0);
      prepare(q1);
      lanes.off = pairOf(q0.off, q1.off);
      if constexpr (kBilinear) {
        lanes.fx = pairOf(q0.fx, q1.fx);
        lanes.fy = pairOf(q0.fy, q1.fy);
      }
    }
  }

  // The bilinear samples of two groups: each tap of the eight pixels from one gather (a tap
  // of weight 0 at the pixel's own texel, as in sampleTaps), unless a 4-byte read of a
  // 3-byte tap would pass the end of the texture or the stride is too far for 32-bit offsets.
  template <int Bits, class Texel>
  VELL_SPAN_AVX2 static __m256i samplePair(const Texel& texel, const Quad& q0, const Quad& q1, const Lanes8& lanes) {
    const std::ptrdiff_t stride = texel.stride;
    if (stride < -(1 << 30) || stride > (1 << 30)) {
      return sampleTaps8<kTexBytes, Bits>(texel.base, texel.stride, q0.off, q0.fx, q0.fy, q1.off, q1.fx, q1.fy);
    }
    const __m256i z = _mm256_setzero_si256();
    const __m256i fx = lanes.fx, fy = lanes.fy;
    const __m256i o00 = lanes.off;
    const __m256i dx = _mm256_andnot_si256(_mm256_cmpeq_epi32(fx, z), _mm256_set1_epi32(kTexBytes));
    const __m256i o01 =
        _mm256_add_epi32(o00, _mm256_andnot_si256(_mm256_cmpeq_epi32(fy, z), _mm256_set1_epi32(static_cast<int>(texel.stride))));
    const __m256i o10 = _mm256_add_epi32(o00, dx), o11 = _mm256_add_epi32(o01, dx);
    if constexpr (kTexBytes == 3) {
      const __m256i limit = _mm256_set1_epi32(texel.limit);
      // The right taps lie at or past the left ones, and the lower row past the upper one for
      // a positive stride (before it for a negative one): one of them is the largest offset.
      const __m256i last = stride >= 0 ? o11 : o10;
      if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(last, limit)) != 0) {
        return sampleTaps8<kTexBytes, Bits>(texel.base, texel.stride, q0.off, q0.fx, q0.fy, q1.off, q1.fx, q1.fy);
      }
    }
    const int* base = reinterpret_cast<const int*>(texel.base);
    const __m256i v00 = _mm256_i32gather_epi32(base, o00, 1), v10 = _mm256_i32gather_epi32(base, o10, 1);
    const __m256i v01 = _mm256_i32gather_epi32(base, o01, 1), v11 = _mm256_i32gather_epi32(base, o11, 1);
    __m256i fxlo, fxhi, fylo, fyhi;
    spreadLanes8(fx, fxlo, fxhi);
    spreadLanes8(fy, fylo, fyhi);
    const __m256i toplo = lerpEach8<Bits>(_mm256_unpacklo_epi8(v00, z), _mm256_unpacklo_epi8(v10, z), fxlo);
    const __m256i tophi = lerpEach8<Bits>(_mm256_unpackhi_epi8(v00, z), _mm256_unpackhi_epi8(v10, z), fxhi);
    const __m256i botlo = lerpEach8<Bits>(_mm256_unpacklo_epi8(v01, z), _mm256_unpacklo_epi8(v11, z), fxlo);
    const __m256i bothi = lerpEach8<Bits>(_mm256_unpackhi_epi8(v01, z), _mm256_unpackhi_epi8(v11, z), fxhi);
    return _mm256_packus_epi16(lerpEach8<Bits>(toplo, botlo, fylo), lerpEach8<Bits>(tophi, bothi, fyhi));
  }

  // The pixel operation of the eight pixels of two groups.
  template <class Texel>
  VELL_SPAN_AVX2 static void combinePair(std::uint8_t* dst, const Texel& texel, const Quad& q0, const Quad& q1,
                                         const Lanes8& lanes, int op) {
    __m256i sv;
    if constexpr (kBilinear && requires { Texel::kBits; }) {
      sv = samplePair<Texel::kBits>(texel, q0, q1, lanes);
    } else if constexpr (kTexBytes == 3 && requires { Texel::kBits; }) {
      // One gather of eight words instead of sixteen loads and the assembly of the 3-byte
      // texels; the fourth byte of each word is kept by no operation, and the group whose
      // word would pass the end of the texture reads its texels one by one. (4-byte texels
      // come faster from single loads than from the gather on the processors measured.)
      const __m256i off = lanes.off;
      if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(off, _mm256_set1_epi32(texel.limit))) != 0) {
        sv = _mm256_inserti128_si256(_mm256_castsi128_si256(texel4(texel, q0)), texel4(texel, q1), 1);
      } else {
        sv = _mm256_i32gather_epi32(reinterpret_cast<const int*>(texel.base), off, 1);
      }
    } else {
      sv = _mm256_inserti128_si256(_mm256_castsi128_si256(texel4(texel, q0)), texel4(texel, q1), 1);
    }
    if constexpr (kDstBytes == 3) {
      // Twelve bytes of each half: pixels 0-3 and 4-7.
      const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                              -1, 6, 7, 8, -1, 9, 10, 11, -1);
      const __m256i gather = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                              9, 10, 12, 13, 14, -1, -1, -1, -1);
      __m256i px;
      if constexpr (kTexBytes == 3 && !K::kOpacity) {
        px = sv;
      } else {
        std::uint64_t a, b8;
        std::uint32_t c4, d4;
        std::memcpy(&a, dst, 8);
        std::memcpy(&c4, dst + 8, 4);
        std::memcpy(&b8, dst + 12, 8);
        std::memcpy(&d4, dst + 20, 4);
        const __m128i lo = _mm_insert_epi32(_mm_cvtsi64_si128(static_cast<long long>(a)), static_cast<int>(c4), 2);
        const __m128i hi = _mm_insert_epi32(_mm_cvtsi64_si128(static_cast<long long>(b8)), static_cast<int>(d4), 2);
        const __m256i dv = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
        __m256i alpha;
        if constexpr (kTexBytes == 3) {
          alpha = _mm256_set1_epi32(op);
        } else {
          alpha = _mm256_srli_epi32(sv, 24);
          if constexpr (K::kOpacity) alpha = _mm256_srli_epi16(_mm256_mullo_epi16(alpha, _mm256_set1_epi32(op)), 8);
        }
        px = mix8px(dv, sv, alpha);
      }
      const __m256i packed =
          _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, gather), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
      const std::uint64_t tail = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(packed, 1)));
      std::memcpy(dst + 16, &tail, 8);
    } else if constexpr (kTexBytes == 3 && !K::kOpacity) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                          _mm256_or_si256(sv, _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
    } else {
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), combineArgb8<kTexBytes, K::kOpacity>(dv, sv, op));
    }
  }

  // The texels of the four pixels of a group: the texel source's own four-pixel form where
  // it has one.
  template <class Texel>
  static void combineQuad(std::uint8_t* dst, const Texel& texel, const Quad& q, int op) {
    if constexpr (K::kWordCopy) {
      const std::uint32_t s[4] = {texel(q, 0), texel(q, 1), texel(q, 2), texel(q, 3)};
      K::combine4(dst, s);
    } else {
      K::combine4(dst, texel4(texel, q), op);
    }
  }
  template <class Texel>
  static __m128i texel4(const Texel& texel, const Quad& q) {
    if constexpr (requires { texel.all(q); }) {
      return texel.all(q);
    } else {
      return _mm_setr_epi32(static_cast<int>(texel(q, 0)), static_cast<int>(texel(q, 1)), static_cast<int>(texel(q, 2)),
                            static_cast<int>(texel(q, 3)));
    }
  }

  // The texel (nearest) or the sample with Bits-bit weights (bilinear) of pixel i, or of all
  // four.
  template <int Bits>
  struct QuadTexel {
    static constexpr int kBits = Bits;
    const std::uint8_t* base;
    std::ptrdiff_t stride;
    std::int32_t limit;
    std::uint32_t operator()(const Quad& q, std::uint32_t i) const {
      const std::uint8_t* p = base + q.off[i];
      if constexpr (!kBilinear) {
        return K::loadTexel(p);
      } else {
        return sampleTaps<kTexBytes, Bits>(p, stride, q.fx[i], q.fy[i]);
      }
    }
    __m128i all(const Quad& q) const {
      if constexpr (!kBilinear) {
        return _mm_setr_epi32(static_cast<int>(K::loadTexel(base + q.off[0])), static_cast<int>(K::loadTexel(base + q.off[1])),
                              static_cast<int>(K::loadTexel(base + q.off[2])), static_cast<int>(K::loadTexel(base + q.off[3])));
      } else {
        return sampleTaps4<kTexBytes, Bits>(base, stride, q.off, q.fx, q.fy);
      }
    }
  };
  // limit: the largest offset from base at which four bytes can be read without passing the
  // end of the texture (for 3-byte texels every texel but the last one in memory).
  template <int Bits>
  static QuadTexel<Bits> quadTexel(const std::uint8_t* base, std::ptrdiff_t stride, std::int32_t limit) {
    return QuadTexel<Bits>{base, stride, limit};
  }
  // The limit for offsets from the texture's first texel.
  static std::int32_t wordLimit(const Ctx& c) {
    const std::int64_t top = c.texStride > 0 ? static_cast<std::int64_t>(c.height - 1) * c.texStride : 0;
    const std::int64_t limit = top + static_cast<std::int64_t>(c.width) * kTexBytes - 4;
    return limit > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(limit);
  }

  // Texel offsets as one multiply-add of the 16-bit (column, row) pairs with (bpp, stride),
  // for textures whose clamped column, row and stride fit 16 signed bits; others take the
  // one-pixel loops with full-width addresses.
  static bool shortAddresses(const Ctx& c) {
    return c.width <= 32768 && c.height <= 32768 && c.texStride >= -32768 && c.texStride <= 32767;
  }
  static __m128i addressPair(const Ctx& c) {
    return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(c.texStride)) << 16) |
                                           static_cast<std::uint32_t>(kTexBytes)));
  }

  // Clamps four coordinate pairs (min first, so a non-number takes the bound), truncates them
  // and stores the offsets (and 9-bit weights) of the four texels.
  static void quadAddresses(Quad& q, __m128 tu, __m128 tv, __m128 ub, __m128 vb, __m128i pair) {
    const __m128 z = _mm_setzero_ps();
    __m128i x = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(tu, ub), z));
    __m128i y = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(tv, vb), z));
    if constexpr (kBilinear) {
      const __m128i m = _mm_set1_epi32(511);
      _mm_store_si128(reinterpret_cast<__m128i*>(q.fx), _mm_and_si128(x, m));
      _mm_store_si128(reinterpret_cast<__m128i*>(q.fy), _mm_and_si128(y, m));
      x = _mm_srai_epi32(x, 9);
      y = _mm_srai_epi32(y, 9);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(q.off), _mm_madd_epi16(_mm_or_si128(x, _mm_slli_epi32(y, 16)), pair));
  }

  // A prepare step of one group that also has a form for two groups at once (taken by the
  // eight-pixel loop of the wide instance).
  template <class One, class Two>
  struct PairedPrepare {
    One one;
    Two two;
    void operator()(Quad& q) { one(q); }
    void pair(Quad& q0, Quad& q1, Lanes8& lanes) { two(q0, q1, lanes); }
  };
  template <class One, class Two>
  static auto paired(One& one, Two& two) {
    if constexpr (kWideGroups) {
      return PairedPrepare<One&, Two&>{one, two};
    } else {
      return [&one](Quad& q) { one(q); };
    }
  }

  // The coordinates of two groups (lanes u0, v0, w0 of the first, u1, v1, w1 of the second)
  // to quadAddresses of both in one eight-lane pass: the same operations lane for lane, with
  // the perspective division (Divide) and the bilinear half texel as in the one-group steps.
  template <bool Divide>
  VELL_SPAN_AVX2 static void pairAddresses(Quad& q0, Quad& q1, Lanes8& lanes, __m128 u0, __m128 u1, __m128 v0,
                                           __m128 v1, __m128 w0, __m128 w1, __m128 ub, __m128 vb, __m128i pair) {
    pairAddresses<Divide>(q0, q1, lanes, _mm256_set_m128(u1, u0), _mm256_set_m128(v1, v0), _mm256_set_m128(w1, w0), ub,
                          vb, pair);
  }
  // The same from eight lanes of each component (by reference: the callers include lambdas
  // that are not compiled for AVX).
  template <bool Divide>
  VELL_SPAN_AVX2 static void pairAddresses(Quad& q0, Quad& q1, Lanes8& lanes, const __m256& u, const __m256& v,
                                           const __m256& w, __m128 ub, __m128 vb, __m128i pair) {
    __m256 tu = u, tv = v;
    if constexpr (Divide) {
      const __m256 r0 = _mm256_rcp_ps(w);
      const __m256 r = _mm256_sub_ps(_mm256_add_ps(r0, r0), _mm256_mul_ps(_mm256_mul_ps(w, r0), r0));
      tu = _mm256_mul_ps(tu, r);
      tv = _mm256_mul_ps(tv, r);
    } else {
      (void)w;
    }
    if constexpr (kBilinear) {
      const __m256 half = _mm256_set1_ps(256.0f);
      tu = _mm256_sub_ps(tu, half);
      tv = _mm256_sub_ps(tv, half);
    }
    const __m256 z = _mm256_setzero_ps();
    __m256i x = _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(tu, _mm256_set_m128(ub, ub)), z));
    __m256i y = _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(tv, _mm256_set_m128(vb, vb)), z));
    if constexpr (kBilinear) {
      const __m256i m = _mm256_set1_epi32(511);
      const __m256i fx = _mm256_and_si256(x, m), fy = _mm256_and_si256(y, m);
      _mm_store_si128(reinterpret_cast<__m128i*>(q0.fx), _mm256_castsi256_si128(fx));
      _mm_store_si128(reinterpret_cast<__m128i*>(q1.fx), _mm256_extracti128_si256(fx, 1));
      _mm_store_si128(reinterpret_cast<__m128i*>(q0.fy), _mm256_castsi256_si128(fy));
      _mm_store_si128(reinterpret_cast<__m128i*>(q1.fy), _mm256_extracti128_si256(fy, 1));
      lanes.fx = fx;
      lanes.fy = fy;
      x = _mm256_srai_epi32(x, 9);
      y = _mm256_srai_epi32(y, 9);
    }
    const __m256i off = _mm256_madd_epi16(_mm256_or_si256(x, _mm256_slli_epi32(y, 16)), _mm256_set_m128i(pair, pair));
    _mm_store_si128(reinterpret_cast<__m128i*>(q0.off), _mm256_castsi256_si128(off));
    _mm_store_si128(reinterpret_cast<__m128i*>(q1.off), _mm256_extracti128_si256(off, 1));
    lanes.off = off;
  }

  // Four lanes of one component for four consecutive pixels: lane k holds the value after k
  // additions of the step, the same float additions that the one-pixel loop makes.
  static void lanesOf(__m128 start, __m128 step, __m128& u, __m128& v, __m128& w) {
    __m128 c0 = start;
    __m128 c1 = _mm_add_ps(c0, step);
    __m128 c2 = _mm_add_ps(c1, step);
    __m128 c3 = _mm_add_ps(c2, step);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    u = c0;
    v = c1;
    w = c2;
  }
  template <int Lane>
  static __m128 broadcast(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
  }
  // Four more additions per lane carry each pixel's value on to the pixel four to its right.
  static __m128 advance4(__m128 x, __m128 s) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(x, s), s), s), s);
  }

  __attribute__((flatten)) static void perspective(Ctx& c, std::uint32_t n) {
    __m128 cur = c.start;
    __m128 step = c.step;
    if constexpr (kBilinear) {
      const __m128 w512 = _mm_setr_ps(1, 1, 1.0f / 512.0f, 1);
      cur = _mm_mul_ps(cur, w512);
      step = _mm_mul_ps(step, w512);
    }
    // Short spans do not repay forming four lanes.
    if (n < 8 || !shortAddresses(c)) return perspectivePerPixel(c, n, cur, step);
    __m128 u, v, w;
    lanesOf(cur, step, u, v, w);
    const __m128 su = broadcast<0>(step), sv = broadcast<1>(step), sw = broadcast<2>(step);
    const __m128 b = bound(c);
    const __m128 ub = broadcast<0>(b), vb = broadcast<1>(b);
    const __m128 half = _mm_set1_ps(256.0f);
    const __m128i pair = addressPair(c);
    auto one = [&](Quad& q) {
      const __m128 r = reciprocal(w);
      __m128 tu = _mm_mul_ps(u, r);
      __m128 tv = _mm_mul_ps(v, r);
      if constexpr (kBilinear) {
        tu = _mm_sub_ps(tu, half);
        tv = _mm_sub_ps(tv, half);
      }
      u = advance4(u, su);
      v = advance4(v, sv);
      w = advance4(w, sw);
      quadAddresses(q, tu, tv, ub, vb, pair);
    };
    auto two = [&](Quad& q0, Quad& q1, auto& lanes) {
      const __m128 u1 = advance4(u, su), v1 = advance4(v, sv), w1 = advance4(w, sw);
      pairAddresses<true>(q0, q1, lanes, u, u1, v, v1, w, w1, ub, vb, pair);
      u = advance4(u1, su);
      v = advance4(v1, sv);
      w = advance4(w1, sw);
    };
    runQuads<true>(c, n, paired(one, two), quadTexel<9>(c.tex, c.texStride, wordLimit(c)));
  }

  __attribute__((flatten)) static void affine(Ctx& c, std::uint32_t n) {
    float w = _mm_cvtss_f32(_mm_shuffle_ps(c.start, c.start, _MM_SHUFFLE(2, 2, 2, 2)));
    if constexpr (kBilinear) w = w / 512.0f;
    const __m128 r = _mm_set1_ps(reciprocal(w));
    const __m128 t = _mm_mul_ps(c.start, r);
    const __m128 dt = _mm_mul_ps(c.step, r);
    if (n < 8 || !shortAddresses(c)) return affinePerPixel(c, n, t, dt);
    __m128 u, v, unused;
    lanesOf(t, dt, u, v, unused);
    const __m128 du = broadcast<0>(dt), dv = broadcast<1>(dt);
    const __m128 b = bound(c);
    const __m128 ub = broadcast<0>(b), vb = broadcast<1>(b);
    const __m128 half = _mm_set1_ps(256.0f);
    const __m128i pair = addressPair(c);
    auto one = [&](Quad& q) {
      __m128 tu = u, tv = v;
      if constexpr (kBilinear) {
        tu = _mm_sub_ps(tu, half);
        tv = _mm_sub_ps(tv, half);
      }
      u = advance4(u, du);
      v = advance4(v, dv);
      quadAddresses(q, tu, tv, ub, vb, pair);
    };
    // Nearest members carry the coordinates by prediction (carry8); in bilinear ones, whose
    // sampling takes longer than the chain of additions, the prediction does not pay.
    Stepper st[2];
    __m256 cur[2];
    if constexpr (kWideGroups && !kBilinear) {
      chain8(u, du, cur[0], st[0]);
      chain8(v, dv, cur[1], st[1]);
    }
    auto two = [&](Quad& q0, Quad& q1, auto& lanes) {
      if constexpr (kBilinear) {
        const __m128 u1 = advance4(u, du), v1 = advance4(v, dv);
        pairAddresses<false>(q0, q1, lanes, u, u1, v, v1, u, u1, ub, vb, pair);
        u = advance4(u1, du);
        v = advance4(v1, dv);
      } else {
        pairAddresses<false>(q0, q1, lanes, cur[0], cur[1], cur[0], ub, vb, pair);
        carry8<2>(cur, st);
        u = firstFour(cur[0]);
        v = firstFour(cur[1]);
      }
    };
    runQuads<true>(c, n, paired(one, two), quadTexel<9>(c.tex, c.texStride, wordLimit(c)));
  }

  // The one-pixel loops, for textures beyond the 16-bit address forms.
  static void perspectivePerPixel(Ctx& c, std::uint32_t n, __m128 cur, __m128 step) {
    const __m128 b = bound(c);
    const __m128 half = _mm_set1_ps(kBilinear ? 256.0f : 0.0f);
    const std::uint8_t* const tex = c.tex;
    const std::ptrdiff_t stride = c.texStride;
    run<true>(
        c, n,
        [&] {
          const __m128 r = reciprocal(_mm_shuffle_ps(cur, cur, _MM_SHUFFLE(2, 2, 2, 2)));
          __m128 t = _mm_mul_ps(cur, r);
          if constexpr (kBilinear) t = _mm_sub_ps(t, half);
          return texelAt(tex, stride, t, b);
        },
        [&] { cur = _mm_add_ps(cur, step); });
  }
  static void affinePerPixel(Ctx& c, std::uint32_t n, __m128 t, __m128 dt) {
    const __m128 b = bound(c);
    const __m128 half = _mm_set1_ps(kBilinear ? 256.0f : 0.0f);
    const std::uint8_t* const tex = c.tex;
    const std::ptrdiff_t stride = c.texStride;
    run<true>(
        c, n,
        [&] {
          if constexpr (kBilinear) return texelAt(tex, stride, _mm_sub_ps(t, half), b);
          return texelAt(tex, stride, t, b);
        },
        [&] { t = _mm_add_ps(t, dt); });
  }

  // Offsets k * bpp of consecutive texels, four more per group.
  static auto consecutive() {
    return [off = _mm_setr_epi32(0, kTexBytes, 2 * kTexBytes, 3 * kTexBytes)](Quad& q) mutable {
      _mm_store_si128(reinterpret_cast<__m128i*>(q.off), off);
      off = _mm_add_epi32(off, _mm_set1_epi32(4 * kTexBytes));
    };
  }

  // The unit-step run of consecutive texels from p, in the key's fast form.
  static void unitRun(Ctx& c, const std::uint8_t* p, std::uint32_t count) {
    if constexpr (FastPaths && kHasFastPaths && kTexBytes == 3) {
      const std::size_t bytes = static_cast<std::size_t>(count) * 3;
      if constexpr (!K::kOpacity) {
        blockCopy(c.dst, p, bytes);
      } else {
        blendBlocks(c.dst, p, bytes, c.op);
      }
      c.dst += bytes;
    } else if constexpr (FastPaths && kHasFastPaths) {
      // ARGB texels over 3-byte pixels: the image library's row kernel has this key's rule
      // (d + floor((s - d) * w / 256), w the texel's alpha or (A * op) >> 8) and passes over
      // runs of transparent texels, which a composed group's picture is mostly made of.
      const int op = K::kOpacity ? c.op : 255;
      if (op >= 255 && K::kOpacity) {
        runQuads<false>(c, count, consecutive(), [p](const Quad& q, std::uint32_t i) { return K::loadTexel(p + q.off[i]); });
        return;
      }
      image::rows::lerpRgbFromArgb(c.dst, p, static_cast<int>(count), op, false, true);
      c.dst += static_cast<std::size_t>(count) * 3;
    } else {
      runQuads<false>(c, count, consecutive(), [p](const Quad& q, std::uint32_t i) { return K::loadTexel(p + q.off[i]); });
    }
  }

  __attribute__((flatten)) static void singleRow(Ctx& c, std::uint32_t n) {
    float f[4], d[4];
    _mm_storeu_ps(f, _mm_div_ps(c.start, _mm_shuffle_ps(c.start, c.start, _MM_SHUFFLE(2, 2, 2, 2))));
    _mm_storeu_ps(d, _mm_div_ps(c.step, _mm_shuffle_ps(c.start, c.start, _MM_SHUFFLE(2, 2, 2, 2))));
    if constexpr (kBilinear) {
      f[0] -= 0.5f;
      f[1] -= 0.5f;
    }
    const std::int32_t u0 = roundNearest(f[0] * 131072.0f);
    const std::int32_t du = roundNearest(d[0] * 131072.0f);
    std::int32_t v = roundNearest(f[1] * 131072.0f);
    const std::int32_t vMax = (c.height - 1) << 17;
    v = v < 0 ? 0 : (v > vMax ? vMax : v);
    const std::uint8_t* row = c.tex + static_cast<std::ptrdiff_t>(v >> 17) * c.texStride;
    const int fy = (v >> 2) & 0x7FFF;
    const std::ptrdiff_t stride = c.texStride;
    // wordLimit from the row instead of the first texel.
    const std::int64_t fromRow = static_cast<std::int64_t>(wordLimit(c)) - (row - c.tex);
    const std::int32_t rowLimit =
        fromRow > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(fromRow < INT32_MIN ? INT32_MIN : fromRow);

    unsigned leadCount, insideCount, trailCount;
    int leadPosition, insideStart, trailPosition;
    clipSpan(u0, du, n, (c.width - 1) << 17, leadCount, leadPosition, insideCount, insideStart, trailCount,
             trailPosition);

    // The texel at a position with horizontal weight fx.
    auto at = [&](std::int32_t pos, int fx) {
      const std::uint8_t* t = row + static_cast<std::ptrdiff_t>(pos >> 17) * kTexBytes;
      if constexpr (!kBilinear) {
        (void)fx;
        return K::loadTexel(t);
      } else {
        return sample<kTexBytes, 15>(t, stride, fx, fy);
      }
    };
    auto constantRun = [&](std::uint32_t count, std::int32_t pos) {
      if (count == 0) return;
      const std::uint32_t s = at(pos, 0);
      runQuads<false>(c, count, [](Quad&) {}, [s](const Quad&, std::uint32_t) { return s; });
    };
    // Positions insideStart + k * du of the inside run, which all lie in [0, limit]: the 32-bit
    // lanes hold them exactly (lanes past the run may wrap; they are never used).
    const auto wrapMul = [](std::int32_t a, std::uint32_t k) {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * k);
    };
    __m128i pos = _mm_setr_epi32(insideStart, wrapAdd(insideStart, du), wrapAdd(insideStart, wrapMul(du, 2)),
                                 wrapAdd(insideStart, wrapMul(du, 3)));
    const __m128i pos4 = _mm_set1_epi32(wrapMul(du, 4));
    auto columnOffsets = [](__m128i p) {
      const __m128i col = _mm_srai_epi32(p, 17);
      if constexpr (kTexBytes == 4) return _mm_slli_epi32(col, 2);
      return _mm_add_epi32(col, _mm_add_epi32(col, col));
    };

    constantRun(leadCount, leadPosition);
    if (insideCount > 0) {
      const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(insideStart >> 17) * kTexBytes;
      if constexpr (!kBilinear) {
        // Exact 64-bit arithmetic: in 32 bits a far position could wrap and pass the test.
        const std::int64_t last = static_cast<std::int64_t>(u0) + static_cast<std::int64_t>(du) * (n - 1);
        if ((last >> 17) - (u0 >> 17) == static_cast<std::int64_t>(n) - 1) {
          unitRun(c, p, insideCount);
        } else {
          std::uint32_t done = 0;
          if constexpr (kTexBytes == 3 && (Key == 0 || Key == 2 || Key == 8)) {
            // Magnifying runs: the AVX2 byte shuffle takes four texels from one load.
            if (insideCount >= 16 && du > 0 && du <= 131072 && image::haveAvx2()) {
              constexpr avx2::RowOp rowOp = Key == 0 ? avx2::RowOp::kCopy
                                            : Key == 2 ? avx2::RowOp::kCopyOpaque
                                                       : avx2::RowOp::kMix;
              // Single-row spans hold one depth value for the whole span. The copies go sixteen
              // pixels a step first where AVX-512 permutes bytes, then eight (the mix loses by
              // it: its masked 48-byte accesses of the target stall each other).
              if (Key != 8 && insideCount >= 32 && image::haveAvx512Vbmi()) {
                done = avx2::gatherRow3Wide(c.dst, row, insideStart, du, insideCount, c.width - 22, rowOp, c.op,
                                            Depth ? c.cell : nullptr, c.depth);
                c.dst += static_cast<std::size_t>(done) * kDstBytes;
                if constexpr (Depth) c.cell += static_cast<std::size_t>(done) * 4;
              }
              const std::uint32_t more =
                  avx2::gatherRow3(c.dst, row, wrapAdd(insideStart, wrapMul(du, done)), du, insideCount - done,
                                   c.width - 6, rowOp, c.op, Depth ? c.cell : nullptr, c.depth);
              c.dst += static_cast<std::size_t>(more) * kDstBytes;
              if constexpr (Depth) c.cell += static_cast<std::size_t>(more) * 4;
              done += more;
              const std::int32_t rest = wrapAdd(insideStart, wrapMul(du, done));
              pos = _mm_setr_epi32(rest, wrapAdd(rest, du), wrapAdd(rest, wrapMul(du, 2)), wrapAdd(rest, wrapMul(du, 3)));
            }
          }
          if (insideCount - done < 8) {
            // Short runs gain nothing from positions in lanes.
            std::int64_t at64 = insideStart + static_cast<std::int64_t>(du) * done;
            run<false>(c, insideCount - done, [&] { return at(static_cast<std::int32_t>(at64), 0); },
                       [&] { at64 += du; });
          } else {
            runQuads<false>(
                c, insideCount - done,
                [&](Quad& q) {
                  _mm_store_si128(reinterpret_cast<__m128i*>(q.off), columnOffsets(pos));
                  pos = _mm_add_epi32(pos, pos4);
                },
                quadTexel<15>(row, stride, rowLimit));
          }
        }
      } else if (du == 131072 && (u0 & 0x1FFFF) == 0 && (v & 0x1FFFF) == 0) {
        unitRun(c, p, insideCount);
      } else if (insideCount < 8) {
        std::int64_t at64 = insideStart;
        run<false>(
            c, insideCount,
            [&] { return at(static_cast<std::int32_t>(at64), static_cast<int>((at64 >> 2) & 0x7FFF)); },
            [&] { at64 += du; });
      } else {
        // Filtered four at a time: column offsets and weights from the positions in lanes (a
        // unit step, whose weight stays fixed, included).
        const __m128i fyv = _mm_set1_epi32(fy);
        runQuads<false>(
            c, insideCount,
            [&](Quad& q) {
              _mm_store_si128(reinterpret_cast<__m128i*>(q.off), columnOffsets(pos));
              _mm_store_si128(reinterpret_cast<__m128i*>(q.fx), _mm_and_si128(_mm_srli_epi32(pos, 2), _mm_set1_epi32(0x7FFF)));
              _mm_store_si128(reinterpret_cast<__m128i*>(q.fy), fyv);
              pos = _mm_add_epi32(pos, pos4);
            },
            quadTexel<15>(row, stride, rowLimit));
      }
    }
    constantRun(trailCount, trailPosition);
  }

  // The shape of the span (before any limit of the texture size is applied).
  static Shape chooseShape(const ClipVertex& l, const ClipVertex& r) {
    const float d = (l.w - r.w) / r.w;
    if (!(d < 0x1p-16f && d > -0x1p-16f)) return Shape::kPerspective;
    const float q = reciprocal(l.w);
    if constexpr (!kBilinear) {
      return truncate(l.v * q) != truncate(r.v * q) ? Shape::kAffine : Shape::kSingleRow;
    } else {
      const float e = l.v * q - r.v * q;
      return (e < 0x1p-16f && e > -0x1p-16f) ? Shape::kSingleRow : Shape::kAffine;
    }
  }

  // Fills the span in the given shape; the call checks come first.
  static void fillShape(const SpanTarget* t, int y, int xBegin, int xEnd, const ClipVertex* left,
                        const ClipVertex* right, Shape shape) {
    if (!(static_cast<std::uint32_t>(xBegin) <= static_cast<std::uint32_t>(xEnd) &&
          static_cast<std::uint32_t>(xEnd) <= static_cast<std::uint32_t>(t->targetWidth)))
      return;
    if (xBegin == xEnd) return;
    // Without texels there is nothing to sample; beyond the size limit coordinates no longer fit.
    if (t->texturePixels == nullptr || t->textureWidth < 1 || t->textureHeight < 1 ||
        t->textureWidth > kMaxTextureSize || t->textureHeight > kMaxTextureSize)
      return;
    if constexpr (Depth) {
      // The callers guarantee a buffer that covers the target; a mismatched one draws nothing
      // rather than reach cells outside it.
      if (t->depthPixels == nullptr || y < 0 || y >= t->depthHeight || xEnd > t->depthWidth) return;
    }
    const ClipVertex& l = *left;
    const ClipVertex& r = *right;
    Ctx c;
    const __m128 lv = _mm_setr_ps(l.u, l.v, l.w, l.z);
    const __m128 rv = _mm_setr_ps(r.u, r.v, r.w, r.z);
    c.step = _mm_div_ps(_mm_sub_ps(rv, lv), _mm_set1_ps(r.x - l.x));
    const float o = (static_cast<float>(xBegin) + 0.5f) - l.x;
    c.start = _mm_add_ps(lv, _mm_mul_ps(_mm_set1_ps(o), c.step));
    c.dst = t->targetPixels + static_cast<std::ptrdiff_t>(y) * t->targetStride +
            static_cast<std::ptrdiff_t>(xBegin) * kDstBytes;
    c.op = t->opacity & 0xFF;
    c.tex = t->texturePixels;
    c.texStride = t->textureStride;
    c.width = t->textureWidth;
    c.height = t->textureHeight;
    if constexpr (Depth) {
      const __m128 scale = _mm_set1_ps(1073741824.0f);
      c.cell = reinterpret_cast<std::uint8_t*>(t->depthPixels) + static_cast<std::ptrdiff_t>(y) * t->depthStride +
               static_cast<std::ptrdiff_t>(xBegin) * 4;
      c.depth = _mm_cvttss_si32(_mm_shuffle_ps(_mm_mul_ps(c.start, scale), c.start, _MM_SHUFFLE(3, 3, 3, 3)));
      c.depthStep = _mm_cvttss_si32(_mm_shuffle_ps(_mm_mul_ps(c.step, scale), c.step, _MM_SHUFFLE(3, 3, 3, 3)));
    } else {
      c.cell = nullptr;
      c.depth = c.depthStep = 0;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(xEnd - xBegin);
    if (shape == Shape::kSingleRow && (c.width > kMaxSingleRowSize || c.height > kMaxSingleRowSize)) {
      shape = Shape::kAffine;
    }
    if constexpr (!Wide) {
      using W = Filler<Key, Depth, FastPaths, true>;
      if (image::haveAvx512()) {
        switch (shape) {
          case Shape::kPerspective:
            if constexpr (Key == 0 || Key == 2) {
              if (n >= kCopyWideMin && shortAddresses(c)) return copyWide(c, n);
            }
            return W::perspectiveAvx512(c, n);
          case Shape::kAffine: return W::affineAvx512(c, n);
          case Shape::kSingleRow:
            // Bilinear single-row spans measured slower in that form.
            if constexpr (!kBilinear) return W::singleRowAvx512(c, n);
            break;
        }
      }
      if (image::haveAvx2()) {
        switch (shape) {
          case Shape::kPerspective: return W::perspectiveAvx2(c, n);
          case Shape::kAffine: return W::affineAvx2(c, n);
          case Shape::kSingleRow: return W::singleRowAvx2(c, n);
        }
      }
    }
    switch (shape) {
      case Shape::kPerspective: return perspective(c, n);
      case Shape::kAffine: return affine(c, n);
      case Shape::kSingleRow: return singleRow(c, n);
    }
  }

  // Shorter spans keep the eight-pixel forms, which set up faster: the sixteen-pixel form
  // measured slower up to 64 pixels and even at 128.
  static constexpr std::uint32_t kCopyWideMin = 160;

  // Perspective spans of keys 0 and 2 sixteen pixels a step (AVX-512). (Affine ones measured no
  // faster in that form than in the eight-pixel one.)
  static void copyWide(Ctx& c, std::uint32_t n) {
    avx2::CopySpan s;
    s.dst = c.dst;
    s.cells = c.cell;
    s.depth = c.depth;
    s.depthStep = c.depthStep;
    s.tex = c.tex;
    s.texStride = static_cast<std::int32_t>(c.texStride);
    s.width = c.width;
    s.height = c.height;
    s.wordLimit = wordLimit(c);
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, c.start);
    _mm_store_ps(b, c.step);
    for (int i = 0; i < 3; ++i) {
      s.start[i] = a[i];
      s.step[i] = b[i];
    }
    avx2::copySpanWide(s, n, kDstBytes == 4);
  }

  // The shapes of the wide instance, compiled for AVX2: the four-pixel operations in their
  // three-operand encodings (the same bytes with fewer register copies) and the eight-pixel
  // forms.
  __attribute__((target("avx2"), flatten)) static void perspectiveAvx2(Ctx& c, std::uint32_t n) { perspective(c, n); }
  __attribute__((target("avx2"), flatten)) static void affineAvx2(Ctx& c, std::uint32_t n) { affine(c, n); }
  __attribute__((target("avx2"), flatten)) static void singleRowAvx2(Ctx& c, std::uint32_t n) { singleRow(c, n); }
  // The same code compiled for AVX-512 processors: the eight-pixel forms with 32 vector
  // registers, so none spills to the stack, and the shorter encodings that AVX-512 allows.
#define VELL_SPAN_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"), flatten))
  VELL_SPAN_AVX512 static void perspectiveAvx512(Ctx& c, std::uint32_t n) { perspective(c, n); }
  VELL_SPAN_AVX512 static void affineAvx512(Ctx& c, std::uint32_t n) { affine(c, n); }
  VELL_SPAN_AVX512 static void singleRowAvx512(Ctx& c, std::uint32_t n) { singleRow(c, n); }
#undef VELL_SPAN_AVX512

  static void entry(const SpanTarget* t, int y, int xBegin, int xEnd, const ClipVertex* left,
                    const ClipVertex* right) {
    fillShape(t, y, xBegin, xEnd, left, right, chooseShape(*left, *right));
  }
  static void perspectiveEntry(const SpanTarget* t, int y, int xBegin, int xEnd, const ClipVertex* left,
                               const ClipVertex* right) {
    fillShape(t, y, xBegin, xEnd, left, right, Shape::kPerspective);
  }
  static void affineEntry(const SpanTarget* t, int y, int xBegin, int xEnd, const ClipVertex* left,
                          const ClipVertex* right) {
    fillShape(t, y, xBegin, xEnd, left, right, Shape::kAffine);
  }
  static void singleRowEntry(const SpanTarget* t, int y, int xBegin, int xEnd, const ClipVertex* left,
                             const ClipVertex* right) {
    fillShape(t, y, xBegin, xEnd, left, right, Shape::kSingleRow);
  }
};

// The fillers of keys I..., each as its entry and its three shapes.
template <bool Depth, bool FastPaths, std::size_t... I>
constexpr std::array<SpanEntry, sizeof...(I)> fillerTable(std::index_sequence<I...>) {
  return {SpanEntry{&Filler<static_cast<int>(I), Depth, FastPaths>::entry,
                    &Filler<static_cast<int>(I), Depth, FastPaths>::perspectiveEntry,
                    &Filler<static_cast<int>(I), Depth, FastPaths>::affineEntry,
                    &Filler<static_cast<int>(I), Depth, FastPaths>::singleRowEntry}...};
}

}  // namespace vell::gl::sse
