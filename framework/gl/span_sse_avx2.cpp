// Single-row texel gathers with byte shuffles, four pixels a step.
#include "framework/gl/span_sse_avx2.h"

#include <immintrin.h>

#include <cstring>

// Nearest sampling of one row of 3-byte texels, with the positions stepped in 15.17 fixed point.
// Each group turns its positions into texel columns, loads one unaligned window per shuffle and
// picks the pixels' bytes out of it, then copies them, widens them with alpha 255 or mixes them
// into the target. A group is tested in full, first against the window limit and then against
// depth, before any of its pixels are written, so a stopped run leaves the remaining pixels
// untouched. Both functions return how many pixels they finished, and whoever continues must
// advance position, target and cells by that count.
#define VELL_AVX2 __attribute__((target("avx2")))

namespace vell::gl::sse::avx2 {

// Runs groups of eight, then groups of four, sharing pos, dst, cells and done between the two
// loops. With count 15 and nothing stopping it, it draws 8, then 4, and returns 12. The shuffles
// rely on du being positive and at most 1 << 17: a larger step could put a column outside its
// 16-byte window.
VELL_AVX2 std::uint32_t gatherRow3(std::uint8_t* dst, const std::uint8_t* row, std::int32_t pos, std::int32_t du,
                                   std::uint32_t count, std::int32_t maxWindowColumn, RowOp op, int opacity,
                                   std::uint8_t* cells, std::int32_t depth) {
  // Byte k of pixel i comes from byte 3 * (column_i - column_0) + k of the window; with du at
  // most one texel the four columns span at most four texels, 12 bytes of the 16.
  const __m128i spread3 = _mm_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1);
  const __m128i bytes3 = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 0, 0, 0);
  // The -1 entries make the shuffle write zero there, leaving the fourth index byte free for the
  // 0x80 of unused4. An index with its top bit set yields a zero byte, which the OR with opaque
  // then turns into 255.
  const __m128i spread4 = _mm_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
  const __m128i bytes4 = _mm_setr_epi8(0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0);
  const __m128i unused3 = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -128, -128, -128, -128);
  const __m128i unused4 = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i weight = _mm_set1_epi16(static_cast<short>(opacity));
  const __m128i z = _mm_setzero_si128();
  const std::uint32_t udu = static_cast<std::uint32_t>(du);
  // The sums and multiples of the step are formed unsigned, so running past the 32-bit range wraps
  // instead of being undefined signed overflow.
  const __m128i lanes = _mm_setr_epi32(0, static_cast<int>(udu), static_cast<int>(2 * udu), static_cast<int>(3 * udu));
  std::uint32_t done = 0;
  // Eight pixels a step: each 128-bit half shuffles four pixels from its own window, as below.
  {
    const __m256i spread3y = _mm256_broadcastsi128_si256(spread3);
    const __m256i bytes3y = _mm256_broadcastsi128_si256(_mm_or_si128(bytes3, unused3));
    const __m256i spread4y = _mm256_broadcastsi128_si256(spread4);
    const __m256i bytes4y = _mm256_broadcastsi128_si256(_mm_or_si128(bytes4, unused4));
    const __m256i opaqueY = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i weightY = _mm256_set1_epi16(static_cast<short>(opacity));
    const __m256i zy = _mm256_setzero_si256();
    // Twelve bytes of each half brought together: dwords 0-2 and 4-6.
    const __m256i compact = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i lanes8 = _mm256_setr_epi32(0, static_cast<int>(udu), static_cast<int>(2 * udu), static_cast<int>(3 * udu),
                                             static_cast<int>(4 * udu), static_cast<int>(5 * udu),
                                             static_cast<int>(6 * udu), static_cast<int>(7 * udu));
    for (; count - done >= 8; done += 8) {
      const std::int32_t column0 = pos >> 17;
      const std::int32_t column4 = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) + 4 * udu) >> 17;
      // Columns never decrease along the run, so testing the second half's window covers the first
      // half's too. After this break the four-pixel loop may still draw the first half.
      if (column4 > maxWindowColumn) break;
      if (cells != nullptr) {
        const __m256i values = _mm256_set1_epi32(depth);
        const __m256i stored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
        // Any cell nearer than depth stops the group before it stores anything; equal values pass.
        // If only pixel 6 fails, the four-pixel loop below still draws pixels 0 to 3 and stops at
        // the next group.
        if (!_mm256_testz_si256(_mm256_cmpgt_epi32(values, stored), _mm256_cmpgt_epi32(values, stored))) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells), values);
        cells += 32;
      }
      const __m256i columns = _mm256_srai_epi32(_mm256_add_epi32(_mm256_set1_epi32(pos), lanes8), 17);
      // The shuffle repeats the first lane of each 128-bit half, so the upper four columns are
      // relative to column4, where their own window starts.
      const __m256i rel = _mm256_sub_epi32(columns, _mm256_shuffle_epi32(columns, 0));
      // Three bytes per texel. With pos 0 and du 0x18000 (0.75 texel), the first four columns are
      // 0, 0, 1, 2, giving offsets 0, 0, 3, 6 and shuffle indices 0 1 2, 0 1 2, 3 4 5, 6 7 8.
      const __m256i rel3 = _mm256_add_epi32(rel, _mm256_add_epi32(rel, rel));
      const __m256i window = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * column0))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * column4)), 1);
      if (op == RowOp::kCopyOpaque) {
        const __m256i index = _mm256_add_epi8(_mm256_shuffle_epi8(rel3, spread4y), bytes4y);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_or_si256(_mm256_shuffle_epi8(window, index), opaqueY));
        dst += 32;
      } else {
        const __m256i index = _mm256_add_epi8(_mm256_shuffle_epi8(rel3, spread3y), bytes3y);
        __m256i px = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(window, index), compact);
        if (op == RowOp::kMix) {
          std::uint64_t tail;
          // The target is read as 16 + 8 bytes, because a full 32-byte load would reach past these
          // eight pixels.
          std::memcpy(&tail, dst + 16, 8);
          const __m256i d = _mm256_inserti128_si256(
              _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst))),
              _mm_cvtsi64_si128(static_cast<long long>(tail)), 1);
          // Each byte becomes d + (((px - d) * weight) >> 8), modulo 256. Negative differences
          // work by wrapping: d 200, px 100, weight 128 gives -12800, or 52736 as 16 bits; shifted
          // that is 206, and 200 + 206 wraps to 150. Weight 256 gives px exactly. The shifted
          // words are at most 255, so the pack never saturates.
          const __m256i mlo =
              _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(px, zy), _mm256_unpacklo_epi8(d, zy)), weightY);
          const __m256i mhi =
              _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(px, zy), _mm256_unpackhi_epi8(d, zy)), weightY);
          px = _mm256_add_epi8(d, _mm256_packus_epi16(_mm256_srli_epi16(mlo, 8), _mm256_srli_epi16(mhi, 8)));
        }
        // Stored as 16 + 8 bytes so that the pixels after the group keep their contents.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(px));
        const std::uint64_t tail = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(px, 1)));
        std::memcpy(dst + 16, &tail, 8);
        dst += 24;
      }
      pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) + 8 * udu);
    }
  }
  // Takes up whatever the eight-pixel loop left, whether too few pixels remained or one of its
  // tests stopped it.
  for (; count - done >= 4; done += 4) {
    const std::int32_t column0 = pos >> 17;
    if (column0 > maxWindowColumn) break;
    if (cells != nullptr) {
      const __m128i values = _mm_set1_epi32(depth);
      const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
      if (_mm_movemask_epi8(_mm_cmpgt_epi32(values, stored)) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), values);
      cells += 16;
    }
    const __m128i columns = _mm_srai_epi32(_mm_add_epi32(_mm_set1_epi32(pos), lanes), 17);
    const __m128i rel = _mm_sub_epi32(columns, _mm_set1_epi32(column0));
    const __m128i rel3 = _mm_add_epi32(rel, _mm_add_epi32(rel, rel));
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * column0));
    if (op == RowOp::kCopyOpaque) {
      // The index bytes reach at most 9 + 2, so the byte additions cannot carry into the top bit
      // that unused4 sets.
      const __m128i index = _mm_or_si128(_mm_add_epi8(_mm_shuffle_epi8(rel3, spread4), bytes4), unused4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_shuffle_epi8(window, index), opaque));
      dst += 16;
    } else {
      const __m128i index = _mm_or_si128(_mm_add_epi8(_mm_shuffle_epi8(rel3, spread3), bytes3), unused3);
      __m128i px = _mm_shuffle_epi8(window, index);
      if (op == RowOp::kMix) {
        std::uint64_t lo;
        std::uint32_t hi;
        // Exactly 12 bytes are read here, and written below, for the four pixels.
        std::memcpy(&lo, dst, 8);
        std::memcpy(&hi, dst + 8, 4);
        const __m128i d = _mm_insert_epi32(_mm_cvtsi64_si128(static_cast<long long>(lo)), static_cast<int>(hi), 2);
        const __m128i mlo = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(px, z), _mm_unpacklo_epi8(d, z)), weight);
        const __m128i mhi = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(px, z), _mm_unpackhi_epi8(d, z)), weight);
        px = _mm_add_epi8(d, _mm_packus_epi16(_mm_srli_epi16(mlo, 8), _mm_srli_epi16(mhi, 8)));
      }
      const std::uint64_t lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(px));
      const std::uint32_t hi = static_cast<std::uint32_t>(_mm_extract_epi32(px, 2));
      std::memcpy(dst, &lo, 8);
      std::memcpy(dst + 8, &hi, 4);
      dst += 12;
    }
    // This may step beyond the last valid position after the final group; the value is then not
    // used for a load.
    pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) + 4 * udu);
  }
  return done;
}

#define VELL_AVX512_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// Works like gatherRow3 but has no smaller step to fall back on: one failing pixel leaves its
// whole group of sixteen undrawn. maxWindowColumn has to be worked out for 64-byte windows here,
// so the limit meant for the 16-byte ones cannot be passed instead.
VELL_AVX512_VBMI std::uint32_t gatherRow3Wide(std::uint8_t* dst, const std::uint8_t* row, std::int32_t pos,
                                              std::int32_t du, std::uint32_t count, std::int32_t maxWindowColumn,
                                              RowOp op, int opacity, std::uint8_t* cells, std::int32_t depth) {
  // Pixel i's byte k is byte 3 * (column_i - column_0) + k of a 64-byte window: with du at most
  // one texel, sixteen columns span at most sixteen texels, 48 bytes of the 64.
  alignas(64) std::uint8_t spread3[64], bytes3[64], spread4[64], bytes4[64];
  // The spread tables name the low byte of the pixel's 32-bit lane, and the bytes tables add the
  // channel. For j = 7, spread3 is 8 and bytes3 is 1: output byte 7 is channel 1 of pixel 2.
  for (int j = 0; j < 64; ++j) {
    spread3[j] = static_cast<std::uint8_t>(j < 48 ? 4 * (j / 3) : 0);
    bytes3[j] = static_cast<std::uint8_t>(j < 48 ? j % 3 : 0);
    spread4[j] = static_cast<std::uint8_t>(4 * (j / 4));
    // This byte permute uses the low six bits of an index and has no zeroing bit, so the alpha
    // position fetches some texel byte, which the OR with opaque overwrites with 255.
    bytes4[j] = static_cast<std::uint8_t>(j % 4 == 3 ? 0 : j % 4);
  }
  const __m512i s3 = _mm512_load_si512(spread3), b3 = _mm512_load_si512(bytes3);
  const __m512i s4 = _mm512_load_si512(spread4), b4 = _mm512_load_si512(bytes4);
  const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  const __m512i weight = _mm512_set1_epi16(static_cast<short>(opacity));
  const __m512i z = _mm512_setzero_si512();
  const __mmask64 first48 = (static_cast<__mmask64>(1) << 48) - 1;
  const std::uint32_t udu = static_cast<std::uint32_t>(du);
  const __m512i lanes = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                           _mm512_set1_epi32(static_cast<int>(udu)));
  std::uint32_t done = 0;
  for (; count - done >= 16; done += 16) {
    const std::int32_t column0 = pos >> 17;
    if (column0 > maxWindowColumn) break;
    if (cells != nullptr) {
      const __m512i values = _mm512_set1_epi32(depth);
      if (_mm512_cmpgt_epi32_mask(values, _mm512_loadu_si512(cells)) != 0) break;
      _mm512_storeu_si512(cells, values);
      cells += 64;
    }
    const __m512i columns = _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(_mm512_set1_epi32(pos), lanes), 17);
    const __m512i rel = _mm512_sub_epi32(columns, _mm512_set1_epi32(column0));
    const __m512i rel3 = _mm512_add_epi32(rel, _mm512_add_epi32(rel, rel));
    const __m512i window = _mm512_loadu_si512(row + 3 * column0);
    if (op == RowOp::kCopyOpaque) {
      // The first vector after the mask holds the indices and the second the data: s4 selects
      // bytes of rel3 here, and the result then selects bytes of window.
      const __m512i index = _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(~0ull, s4, rel3), b4);
      _mm512_storeu_si512(dst, _mm512_or_si512(_mm512_maskz_permutexvar_epi8(~0ull, index, window), opaque));
      dst += 64;
    } else {
      const __m512i index = _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(~0ull, s3, rel3), b3);
      __m512i px = _mm512_maskz_permutexvar_epi8(~0ull, index, window);
      if (op == RowOp::kMix) {
        // The mix works on each byte alone, so the 48 bytes mix as a stream.
        const __m512i d = _mm512_maskz_loadu_epi8(first48, dst);
        // Unpacking and packing both work within 128-bit quarters, so the bytes come back in their
        // original order.
        const __m512i lo =
            _mm512_mullo_epi16(_mm512_sub_epi16(_mm512_unpacklo_epi8(px, z), _mm512_unpacklo_epi8(d, z)), weight);
        const __m512i hi =
            _mm512_mullo_epi16(_mm512_sub_epi16(_mm512_unpackhi_epi8(px, z), _mm512_unpackhi_epi8(d, z)), weight);
        px = _mm512_add_epi8(d, _mm512_packus_epi16(_mm512_srli_epi16(lo, 8), _mm512_srli_epi16(hi, 8)));
      }
      // The mask keeps the 16 bytes beyond the group's 48 unwritten.
      _mm512_mask_storeu_epi8(dst, first48, px);
      dst += 48;
    }
    pos = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) + 16 * udu);
  }
  return done;
}

}  // namespace vell::gl::sse::avx2
