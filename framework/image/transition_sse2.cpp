/*
 * Mixes rows of two pictures in 128-bit registers, with one weight for the whole row or one mask
 * byte per pixel. The uniform mix of equal layouts works on bytes regardless of pixels, while the
 * mix into 4-byte pixels widens four pixels at a time and sets their alpha. The masked mix takes
 * sixteen pixels a step with weights spread over the colour bytes, then hands up to 15 remaining
 * pixels to the same four-pixel helper that the 4-byte mix uses. No state is kept between calls.
 */
#include "framework/image/transition_simd.h"

#if VELL_IMAGE_SSE2

#include <cstring>

#include "framework/image/simd_rows_tail.h"
#include "framework/image/simd_sse2.h"

namespace vell::image::transitionsimd {

using namespace sse2;

namespace {

// Groups of four 3-byte source pixels; the last partial group goes through zero-filled copies
// so every byte is computed by the one rule and no byte outside the rows is touched.
template <int DstBytes, class Step>
void fours(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
           const std::uint8_t* m, int n, Step step) {
  int i = 0;
  // m is null when the step carries one weight for the whole row; the null is passed on rather
  // than offset.
  for (; i + 4 <= n; i += 4) step(out + DstBytes * i, a + 3 * i, b + 3 * i, m ? m + i : nullptr);
  if (i == n) return;
  // For n = 6 the loop stops at i = 4 and k is 2: six bytes of each source are copied in, a full
  // group is computed, and only two pixels are copied back.
  const auto k = static_cast<std::size_t>(n - i);
  std::uint8_t to[4 * DstBytes] = {}, ta[12] = {}, tb[12] = {}, tm[4] = {};
  std::memcpy(to, out + DstBytes * i, DstBytes * k);
  std::memcpy(ta, a + 3 * i, 3 * k);
  std::memcpy(tb, b + 3 * i, 3 * k);
  if (m) std::memcpy(tm, m + i, k);
  step(to, ta, tb, m ? tm : nullptr);
  std::memcpy(out + DstBytes * i, to, DstBytes * k);
}

}  // namespace

void mixBytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes,
              unsigned w) {
  const __m128i z = _mm_setzero_si128();
  const __m128i wv = _mm_set1_epi16(static_cast<short>(w));
  eachSixteen(out, a, b, bytes, [&](std::uint8_t* o, const std::uint8_t* ap, const std::uint8_t* bp) {
    const __m128i av = load16(ap), bv = load16(bp);
    // Interleaving with zero widens bytes to 16-bit lanes, giving the products room. The mixed
    // values stay within 0..255, so the saturating pack below only narrows them and restores the
    // byte order.
    const __m128i lo = lerp16(_mm_unpacklo_epi8(bv, z), _mm_unpacklo_epi8(av, z), wv);
    const __m128i hi = lerp16(_mm_unpackhi_epi8(bv, z), _mm_unpackhi_epi8(av, z), wv);
    store16(o, _mm_packus_epi16(lo, hi));
  });
}

void mixRgbToArgb(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n,
                  unsigned w) {
  const __m128i wv = _mm_set1_epi32(static_cast<int>(w));
  // This is 0xFF000000 in each lane: the highest byte, stored last in memory, is the alpha. The OR
  // makes it 255 whatever the mix left there.
  const __m128i opaque = _mm_set1_epi32(-16777216);
  fours<4>(out, a, b, nullptr, n,
           [&](std::uint8_t* o, const std::uint8_t* ap, const std::uint8_t* bp, const std::uint8_t*) {
             const __m128i mixed =
                 lerpPixels(expandRgb(load12(bp)), expandRgb(load12(ap)), wv);
             store16(o, _mm_or_si128(mixed, opaque));
           });
}

namespace {

// The weights of 24 bytes (eight 3-byte pixels) from the eight mask values in `m` (16-bit
// lanes): byte k takes the value of pixel k div 3.
inline void byteWeights(__m128i m, __m128i w[3]) {
  // The 16-bit shuffles move lanes only within one half of a register, so the pixels needed on
  // both sides are first doubled. The results hold pixels 0 0 0 1 1 1 2 2, then 2 3 3 3 4 4 4 5,
  // then 5 5 6 6 6 7 7 7.
  const __m128i low = _mm_unpacklo_epi64(m, m), high = _mm_unpackhi_epi64(m, m);
  w[0] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(low, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(2, 2, 1, 1));
  w[1] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(m, _MM_SHUFFLE(3, 3, 3, 2)), _MM_SHUFFLE(1, 0, 0, 0));
  w[2] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(high, _MM_SHUFFLE(2, 2, 1, 1)), _MM_SHUFFLE(3, 3, 3, 2));
}

}  // namespace

void maskedMixRgb(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                  const std::uint8_t* m, int n) {
  const __m128i z = _mm_setzero_si128();
  int i = 0;
  // Sixteen pixels a step: 48 bytes of each row, mixed byte by byte with spread weights.
  for (; i + 16 <= n; i += 16) {
    const __m128i mv = load16(m + i);
    __m128i w[6];
    byteWeights(_mm_unpacklo_epi8(mv, z), w);
    byteWeights(_mm_unpackhi_epi8(mv, z), w + 3);
    for (int k = 0; k < 3; ++k) {
      const std::size_t at = 3 * static_cast<std::size_t>(i) + 16 * static_cast<std::size_t>(k);
      const __m128i av = load16(a + at), bv = load16(b + at);
      // Each w entry covers 8 bytes, so block k uses entries 2k and 2k + 1. Block 1 holds bytes
      // 16..31 and takes w[2] from the first eight pixels and w[3] from the last eight.
      const __m128i lo = lerp16(_mm_unpacklo_epi8(bv, z), _mm_unpacklo_epi8(av, z), w[2 * k]);
      const __m128i hi = lerp16(_mm_unpackhi_epi8(bv, z), _mm_unpackhi_epi8(av, z), w[2 * k + 1]);
      store16(out + at, _mm_packus_epi16(lo, hi));
    }
  }
  fours<3>(out + 3 * i, a + 3 * i, b + 3 * i, m + i, n - i,
           [&](std::uint8_t* o, const std::uint8_t* ap, const std::uint8_t* bp, const std::uint8_t* mp) {
             std::int32_t four;
             std::memcpy(&four, mp, 4);
             // Two widenings leave one mask byte in each 32-bit lane, the same layout as the
             // uniform weight in mixRgbToArgb.
             const __m128i wv = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), z), z);
             store12(o, compactRgb(lerpPixels(expandRgb(load12(bp)), expandRgb(load12(ap)), wv)));
           });
}

}  // namespace vell::image::transitionsimd

#endif  // VELL_IMAGE_SSE2
