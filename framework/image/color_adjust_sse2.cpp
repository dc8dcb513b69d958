// SSE2 forms of the 3-byte colorize and monotone kernels, four pixels per step in 32-bit lanes
// (every product fits the 16-bit or 32-bit lane it is formed in).
#include "framework/image/color_adjust.h"
#include "framework/image/pixel_rows_simd.h"

#if VELL_IMAGE_SSE2

#include <cstdlib>

#include "framework/image/simd_sse2.h"

namespace vell::image::coloradjust {

using namespace sse2;

namespace {

struct Channels {
  __m128i b, g, r;
};

// Four 3-byte pixels as three lanes of channel values.
inline Channels loadChannels(const std::uint8_t* p) {
  const __m128i x = expandRgb(load12(p));
  const __m128i m = _mm_set1_epi32(0xFF);
  return {_mm_and_si128(x, m), _mm_and_si128(_mm_srli_epi32(x, 8), m),
          _mm_and_si128(_mm_srli_epi32(x, 16), m)};
}

inline void storeChannels(std::uint8_t* p, const Channels& c) {
  const __m128i x =
      _mm_or_si128(c.b, _mm_or_si128(_mm_slli_epi32(c.g, 8), _mm_slli_epi32(c.r, 16)));
  store12(p, compactRgb(x));
}

// Lane products of values below 2^15 whose product needs up to 32 bits.
inline __m128i mul32(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }

}  // namespace

void colorizeRgbSimd(std::uint8_t* d, const std::uint8_t* s, int n, const hsl::HueWeights& w,
                     int saturation, int lightness) {
  const __m128i keep = _mm_set1_epi32(256 - std::abs(lightness));
  const __m128i toward = _mm_set1_epi32(lightness > 0 ? 255 * lightness : 0);
  const __m128i sat = _mm_set1_epi32(saturation);
  const __m128i c128 = _mm_set1_epi32(128);
  const __m128i c255 = _mm_set1_epi32(255);
  const __m128i wb = _mm_set1_epi32(w.b), wg = _mm_set1_epi32(w.g), wr = _mm_set1_epi32(w.r);
  groupsOfFour<3, 3>(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const Channels c = loadChannels(sp);
    const __m128i mx = _mm_max_epi16(_mm_max_epi16(c.b, c.g), c.r);
    const __m128i mn = _mm_min_epi16(_mm_min_epi16(c.b, c.g), c.r);
    const __m128i l = _mm_srli_epi32(_mm_add_epi32(mx, mn), 1);
    // L' = (L * (256 - |l|) + 255 * max(l, 0)) >> 8, at most 65280 before the shift.
    const __m128i l2 = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(l, keep), toward), 8);
    const __m128i sl = _mm_srli_epi32(_mm_mullo_epi16(sat, l2), 8);
    const __m128i k = select(_mm_cmplt_epi32(l2, c128), sl, _mm_sub_epi32(sat, sl));
    const __m128i lo = _mm_sub_epi32(l2, k);
    const __m128i span = _mm_add_epi32(k, k);  // hi - lo, at most 256
    auto channel = [&](__m128i weight) {
      const __m128i v = _mm_add_epi32(lo, _mm_srai_epi32(mul32(span, weight), 8));
      return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), c255);
    };
    storeChannels(dp, {channel(wb), channel(wg), channel(wr)});
  });
}

void monotoneRgbSimd(std::uint8_t* d, const std::uint8_t* s, int n, const int k[3]) {
  const __m128i kb = _mm_set1_epi32(k[0]), kg = _mm_set1_epi32(k[1]), kr = _mm_set1_epi32(k[2]);
  const __m128i seventh = _mm_set1_epi32(9363);  // (sum * 9363) >> 16 is sum div 7 up to 1785
  groupsOfFour<3, 3>(d, s, n, [&](std::uint8_t* dp, const std::uint8_t* sp) {
    const Channels c = loadChannels(sp);
    const __m128i sum =
        _mm_add_epi32(c.b, _mm_add_epi32(_mm_slli_epi32(c.g, 2), _mm_slli_epi32(c.r, 1)));
    const __m128i y = _mm_srli_epi32(mul32(sum, seventh), 16);
    storeChannels(dp, {_mm_srli_epi32(_mm_mullo_epi16(y, kb), 8),
                       _mm_srli_epi32(_mm_mullo_epi16(y, kg), 8),
                       _mm_srli_epi32(_mm_mullo_epi16(y, kr), 8)});
  });
}

}  // namespace vell::image::coloradjust

#endif  // VELL_IMAGE_SSE2
