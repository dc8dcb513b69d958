/*
 * Blends one pixel onto another for each pairing of 3-byte and 4-byte pixels, with and without an
 * opacity. An inner template computes one colour channel for a mode fixed at compile time, and the
 * pairing operators around it weigh that result by alpha and opacity. Constant tables collect the
 * operators, and the selectors at the end index them, so a caller can resolve the mode once and
 * then pay one indirect call a pixel.
 */
#include "framework/image/pixel_blend.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vell::image {

// The codes are 32 plus the bit offset: for pixel 0x11223344, code 48 shifts by 16 and gives 0x22.
std::uint8_t pixelChannelByte(std::uint32_t pixel, std::int32_t channel) {
  switch (channel) {
    case 32:
      return static_cast<std::uint8_t>(pixel);
    case 40:
      return static_cast<std::uint8_t>(pixel >> 8);
    case 48:
      return static_cast<std::uint8_t>(pixel >> 16);
    case 56:
      return static_cast<std::uint8_t>(pixel >> 24);
    default:
      return 0;
  }
}

namespace pixelblend {
namespace {

// d raised to e / 255 in the exact precision the mode is defined with: the two quotients in
// single precision, the power in double, the scaling in single, truncated.
unsigned softLightPower(unsigned d, unsigned e) {
  // The result is truncated, so other precisions could move it by a whole step. With d = 64 and e
  // = 128, 0.251 to the power 0.502 is about 0.4996, times 255 is 127.4, giving 127.
  const float x = static_cast<float>(d) / 255.0f;
  const float y = static_cast<float>(e) / 255.0f;
  const float r = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
  return static_cast<unsigned>(r * 255.0f);
}

// Both inputs must be 0 to 255, or the differences from 255 wrap; the result then stays in that
// range, which the callers' byte casts rely on.
template <int M>
unsigned channel(unsigned d, unsigned s) {
  if constexpr (M == kBlendAdd) {
    return std::min(d + s, 255u);
  } else if constexpr (M == kBlendMultiply) {
    return d * s / 255;
  } else if constexpr (M == kBlendScreen) {
    return 255 - (255 - d) * (255 - s) / 255;
  } else if constexpr (M == kBlendOverlay) {
    // The middle value needs its own case: at d = 128 and s = 255 the first formula would give
    // 256, too large for a byte.
    if (d < 128) return 2 * d * s / 255;
    if (d > 128) return 255 - 2 * (255 - d) * (255 - s) / 255;
    return s;
  } else if constexpr (M == kBlendSoftLight) {
    if (s == 128) return d;
    // The exponent falls as s rises: s = 0 gives 510 / 255 = 2, which darkens, and s = 255 gives
    // 128 / 255, about 0.5, which lightens.
    return softLightPower(d, s < 128 ? 2 * (255 - s) : 32640 / s);
  } else if constexpr (M == kBlendHardLight) {
    if (s < 128) return 2 * s * d / 255;
    if (s > 128) return 255 - 2 * (255 - s) * (255 - d) / 255;
    return d;
  } else if constexpr (M == kBlendColorDodge) {
    // Handled apart because k would be 0 and is a divisor below.
    if (s == 255) return d > 0 ? 255 : 0;
    const unsigned k = 255 - s;
    return d < k ? 255 * d / k : 255;
  } else if constexpr (M == kBlendColorBurn) {
    if (s == 0) return d == 255 ? 255 : 0;
    const unsigned k = 255 - d;
    // With d = 200 and s = 100, k is 55 and the result 255 - 140 = 115. For k above s the
    // subtraction could wrap.
    return k < s ? 255 - 255 * k / s : 0;
  } else if constexpr (M == kBlendDarken) {
    return std::min(d, s);
  } else if constexpr (M == kBlendLighten) {
    return std::max(d, s);
  } else if constexpr (M == kBlendDifference) {
    return d > s ? d - s : s - d;
  } else {
    static_assert(M == kBlendExclusion);
    // Each product is truncated by itself: d = s = 128 gives 63 + 63 = 126, where one joint
    // division would give 127.
    return (255 - s) * d / 255 + (255 - d) * s / 255;
  }
}

// mix(b, k, w): the blend result b weighted by w against the kept channel k.
inline std::uint8_t mix(unsigned b, unsigned k, unsigned w) {
  // The weights sum to 255, so the quotient fits a byte, and w = 255 gives exactly b, w = 0
  // exactly k.
  return static_cast<std::uint8_t>((b * w + k * (255 - w)) / 255);
}

// Composite of a blended source with weight sa over an ARGB destination.
template <int M>
void composite(std::uint8_t* d, const std::uint8_t* s, unsigned sa) {
  const unsigned da = d[3];
  const unsigned t = (255 - sa) * da / 255;
  const unsigned oa = sa + t;
  // Reached only when both alphas are 0; avoids a division by 0 and clears leftover colour.
  if (oa == 0) {
    d[0] = d[1] = d[2] = d[3] = 0;
    return;
  }
  // The source weight is split by what lies under it: the blend counts where the destination
  // covers, the plain source colour elsewhere. With sa = da = 128 these are 64 and 63, t is 63 and
  // oa 191. Truncation keeps the three weights' sum at or below oa, so the quotient fits a byte.
  const unsigned both = sa * da / 255;
  const unsigned only = (255 - da) * sa / 255;
  for (int c = 0; c < 3; ++c) {
    const unsigned b = channel<M>(d[c], s[c]);
    d[c] = static_cast<std::uint8_t>((b * both + s[c] * only + d[c] * t) / oa);
  }
  d[3] = static_cast<std::uint8_t>(oa);
}

// Wraps rather than clamps: 256 counts as 0 and -1 as 255.
inline unsigned low8(std::int32_t opacity) { return static_cast<unsigned>(opacity) & 0xFF; }

inline std::uint8_t addSat(unsigned a, unsigned b) { return static_cast<std::uint8_t>(std::min(a + b, 255u)); }

// ---- modes 1 to 12 per pairing

template <int M>
void rgbRgb(std::uint8_t* d, const std::uint8_t* s) {
  for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(channel<M>(d[c], s[c]));
}
template <int M>
void rgbArgb(std::uint8_t* d, const std::uint8_t* s) {
  for (int c = 0; c < 3; ++c) d[c] = mix(channel<M>(d[c], s[c]), d[c], s[3]);
}
template <int M>
void argbRgb(std::uint8_t* d, const std::uint8_t* s) {
  // Equals composite with sa = 255: the blend counts as far as the destination is opaque, so a
  // destination alpha of 0 gives the plain source colour.
  const unsigned da = d[3];
  for (int c = 0; c < 3; ++c) d[c] = mix(channel<M>(d[c], s[c]), s[c], da);
  d[3] = 255;
}
template <int M>
void argbArgb(std::uint8_t* d, const std::uint8_t* s) {
  composite<M>(d, s, s[3]);
}
template <int M>
void rgbRgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  const unsigned p = low8(opacity);
  for (int c = 0; c < 3; ++c) d[c] = mix(channel<M>(d[c], s[c]), d[c], p);
}
template <int M>
void rgbArgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  const unsigned e = s[3] * low8(opacity) / 255;
  for (int c = 0; c < 3; ++c) d[c] = mix(channel<M>(d[c], s[c]), d[c], e);
}
template <int M>
void argbRgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  // The source has no fourth byte, so the opacity serves as its alpha; composite reads only the
  // three colour bytes of s.
  composite<M>(d, s, low8(opacity));
}
template <int M>
void argbArgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  composite<M>(d, s, s[3] * low8(opacity) / 255);
}

// ---- modes 0 and 20 per pairing

void copyRgb(std::uint8_t* d, const std::uint8_t* s) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}
void alphaOverRgbOp(std::uint8_t* d, const std::uint8_t* s) { alphaOverRgb(d, s); }
void addRgbArgb(std::uint8_t* d, const std::uint8_t* s) {
  for (int c = 0; c < 3; ++c) d[c] = addSat(d[c], s[c] * s[3] / 255u);
}
void copyRgbOpaque(std::uint8_t* d, const std::uint8_t* s) {
  copyRgb(d, s);
  d[3] = 255;
}
void addArgbRgb(std::uint8_t* d, const std::uint8_t* s) {
  const unsigned da = d[3];
  for (int c = 0; c < 3; ++c) d[c] = addSat(s[c], d[c] * da / 255);
  d[3] = 255;
}
void alphaOverArgbOp(std::uint8_t* d, const std::uint8_t* s) { alphaOverArgb(d, s); }
void addWeightedArgbOp(std::uint8_t* d, const std::uint8_t* s) { addWeightedArgb(d, s); }

void lerpRgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  const unsigned p = low8(opacity);
  // At opacity 255 this can stop one short: d = 0 and s = 255 give 254, while mix in modes 1 to 12
  // reaches its target.
  for (int c = 0; c < 3; ++c) d[c] = lerp(d[c], s[c], p);
}
void addRgbRgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  const unsigned p = low8(opacity);
  for (int c = 0; c < 3; ++c) d[c] = addSat(d[c], s[c] * p / 255);
}
void addRgbArgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  const unsigned e = s[3] * low8(opacity) / 255;
  for (int c = 0; c < 3; ++c) d[c] = addSat(d[c], s[c] * e / 255);
}
void alphaOverArgbFromRgbOp(std::uint8_t* d, const std::uint8_t* s, std::int32_t o) {
  alphaOverArgbFromRgb(d, s, o);
}
void addWeightedArgbFromRgbOp(std::uint8_t* d, const std::uint8_t* s, std::int32_t o) {
  addWeightedArgbFromRgb(d, s, o);
}
void alphaOverArgbOpacityOp(std::uint8_t* d, const std::uint8_t* s, std::int32_t o) {
  alphaOverArgbOpacity(d, s, o);
}
void addWeightedArgbOpacityOp(std::uint8_t* d, const std::uint8_t* s, std::int32_t o) {
  addWeightedArgbOpacity(d, s, o);
}

// A table of 14 operators: modes 0 to 12, then mode 20.
template <class Fn, template <int> class Family, int... M>
constexpr std::array<Fn, 14> makeTable(Fn mode0, Fn mode20, std::integer_sequence<int, M...>) {
  // The sequence counts 0 to 11, so M + 1 puts modes 1 to 12 at their own indexes and mode 20 at
  // 13. The slot function relies on this order.
  return {mode0, Family<M + 1>::fn..., mode20};
}

// A function template can't be a template template argument, so each family is wrapped in a struct
// whose fn makeTable expands by mode.
template <int M>
struct RgbRgbF {
  static constexpr PixelBlendFunction fn = &rgbRgb<M>;
};
template <int M>
struct RgbArgbF {
  static constexpr PixelBlendFunction fn = &rgbArgb<M>;
};
template <int M>
struct ArgbRgbF {
  static constexpr PixelBlendFunction fn = &argbRgb<M>;
};
template <int M>
struct ArgbArgbF {
  static constexpr PixelBlendFunction fn = &argbArgb<M>;
};
template <int M>
struct RgbRgbOpacityF {
  static constexpr PixelBlendOpacityFunction fn = &rgbRgbOpacity<M>;
};
template <int M>
struct RgbArgbOpacityF {
  static constexpr PixelBlendOpacityFunction fn = &rgbArgbOpacity<M>;
};
template <int M>
struct ArgbRgbOpacityF {
  static constexpr PixelBlendOpacityFunction fn = &argbRgbOpacity<M>;
};
template <int M>
struct ArgbArgbOpacityF {
  static constexpr PixelBlendOpacityFunction fn = &argbArgbOpacity<M>;
};

using Modes1To12 = std::make_integer_sequence<int, 12>;

// Neither side has an alpha here, so mode 20 has nothing to weigh and shares the plain add of mode
// 1.
constexpr auto kRgbRgb = makeTable<PixelBlendFunction, RgbRgbF>(&copyRgb, &rgbRgb<kBlendAdd>, Modes1To12{});
constexpr auto kRgbArgb = makeTable<PixelBlendFunction, RgbArgbF>(&alphaOverRgbOp, &addRgbArgb, Modes1To12{});
constexpr auto kArgbRgb = makeTable<PixelBlendFunction, ArgbRgbF>(&copyRgbOpaque, &addArgbRgb, Modes1To12{});
constexpr auto kArgbArgb =
    makeTable<PixelBlendFunction, ArgbArgbF>(&alphaOverArgbOp, &addWeightedArgbOp, Modes1To12{});
constexpr auto kRgbRgbOpacity = makeTable<PixelBlendOpacityFunction, RgbRgbOpacityF>(
    &lerpRgbOpacity, &addRgbRgbOpacity, Modes1To12{});
constexpr auto kRgbArgbOpacity = makeTable<PixelBlendOpacityFunction, RgbArgbOpacityF>(
    &PixelBlendRgbArgbOpacity::alphaOver, &addRgbArgbOpacity, Modes1To12{});
constexpr auto kArgbRgbOpacity = makeTable<PixelBlendOpacityFunction, ArgbRgbOpacityF>(
    &alphaOverArgbFromRgbOp, &addWeightedArgbFromRgbOp, Modes1To12{});
constexpr auto kArgbArgbOpacity = makeTable<PixelBlendOpacityFunction, ArgbArgbOpacityF>(
    &alphaOverArgbOpacityOp, &addWeightedArgbOpacityOp, Modes1To12{});

// Table index of a mode: 0 to 12 as they are, 20 last, everything else mode 0.
inline std::size_t slot(std::int32_t mode) {
  // Keeps the index within the 14 entries: negative modes and 13 to 19 fall back to 0.
  if (mode >= 0 && mode <= 12) return static_cast<std::size_t>(mode);
  return mode == kBlendAddWeighted ? 13 : 0;
}

template <int... M>
unsigned blendChannelOf(std::int32_t mode, unsigned d, unsigned s, std::integer_sequence<int, M...>) {
  unsigned r = 0;
  (void)((mode == M + 1 ? (r = channel<M + 1>(d, s), true) : false) || ...);
  return r;
}

}  // namespace

// Runs the same channel functions as the tables, so its value matches what the operators compute
// before weighting.
unsigned blendChannel(std::int32_t mode, unsigned d, unsigned s) {
  return blendChannelOf(mode, d, s, Modes1To12{});
}

}  // namespace pixelblend

using namespace pixelblend;

// The returned pointer stays valid for the whole run, so it can be kept across pixels and rows.
PixelBlendFunction PixelBlendRgbRgb::functionFor(std::int32_t mode) { return kRgbRgb[slot(mode)]; }
PixelBlendFunction PixelBlendRgbArgb::functionFor(std::int32_t mode) { return kRgbArgb[slot(mode)]; }
PixelBlendFunction PixelBlendArgbRgb::functionFor(std::int32_t mode) { return kArgbRgb[slot(mode)]; }
PixelBlendFunction PixelBlendArgbArgb::functionFor(std::int32_t mode) {
  return kArgbArgb[slot(mode)];
}
PixelBlendOpacityFunction PixelBlendRgbRgbOpacity::functionFor(std::int32_t mode) {
  return kRgbRgbOpacity[slot(mode)];
}
PixelBlendOpacityFunction PixelBlendRgbArgbOpacity::functionFor(std::int32_t mode) {
  return kRgbArgbOpacity[slot(mode)];
}
PixelBlendOpacityFunction PixelBlendArgbRgbOpacity::functionFor(std::int32_t mode) {
  return kArgbRgbOpacity[slot(mode)];
}
PixelBlendOpacityFunction PixelBlendArgbArgbOpacity::functionFor(std::int32_t mode) {
  return kArgbArgbOpacity[slot(mode)];
}

}  // namespace vell::image
