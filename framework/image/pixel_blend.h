#pragma once
// Per-pixel blend arithmetic: the blend modes, the alpha-over and additive operators, and the
// selectors that turn a mode (and an opacity) into the operator of one pairing of 3-byte (RGB:
// B, G, R) and 4-byte (ARGB: B, G, R, A, not premultiplied) pixels. Every division by 255 is an
// exact integer division; an opacity is an int of which only the low 8 bits count.
#include <algorithm>
#include <cstdint>

namespace vell::image {

enum BlendMode : std::int32_t {
  kBlendNormal = 0,
  kBlendAdd = 1,
  kBlendMultiply = 2,
  kBlendScreen = 3,
  kBlendOverlay = 4,
  kBlendSoftLight = 5,
  kBlendHardLight = 6,
  kBlendColorDodge = 7,
  kBlendColorBurn = 8,
  kBlendDarken = 9,
  kBlendLighten = 10,
  kBlendDifference = 11,
  kBlendExclusion = 12,
  kBlendAddWeighted = 20,
};

// An operator reads the destination pixel, then writes the result into it; the source is only
// read (it may lie inside another image).
using PixelBlendFunction = void (*)(std::uint8_t* dst, const std::uint8_t* src);
using PixelBlendOpacityFunction = void (*)(std::uint8_t* dst, const std::uint8_t* src,
                                           std::int32_t opacity);

// One byte of a pixel by channel code: 32 blue, 40 green, 48 red, 56 alpha; other codes 0.
std::uint8_t pixelChannelByte(std::uint32_t pixel, std::int32_t channel);

namespace pixelblend {

// d + floor((s - d) * w / 256): always between d and s; w = 255 stops one short of s.
inline std::uint8_t lerp(unsigned d, unsigned s, unsigned w) {
  return static_cast<std::uint8_t>(static_cast<int>(d) +
                                   ((static_cast<int>(s) - static_cast<int>(d)) *
                                        static_cast<int>(w) >>
                                    8));
}

// The channel function B(d, s) of modes 1 to 12; 0 for any other mode.
unsigned blendChannel(std::int32_t mode, unsigned d, unsigned s);

namespace detail {

// Straight alpha-over with source weight `a` (0..255), in the order: transparent destination
// or opaque weight, transparent weight, opaque destination, general case.
inline void alphaOver(std::uint8_t* d, const std::uint8_t* s, unsigned a) {
  const unsigned da = d[3];
  if (da == 0 || a == 255) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = static_cast<std::uint8_t>(a);
    return;
  }
  if (a == 0) return;
  if (da == 255) {
    d[0] = lerp(d[0], s[0], a);
    d[1] = lerp(d[1], s[1], a);
    d[2] = lerp(d[2], s[2], a);
    return;
  }
  const unsigned t = (255 - a) * da / 255;
  const unsigned oa = a + t;
  d[0] = static_cast<std::uint8_t>((d[0] * t + s[0] * a) / oa);
  d[1] = static_cast<std::uint8_t>((d[1] * t + s[1] * a) / oa);
  d[2] = static_cast<std::uint8_t>((d[2] * t + s[2] * a) / oa);
  d[3] = static_cast<std::uint8_t>(oa);
}

// Colour min((d * dA) div 255 + (s * w) div 255, 255), alpha 255.
inline void addWeighted(std::uint8_t* d, const std::uint8_t* s, unsigned w) {
  const unsigned da = d[3];
  for (int c = 0; c < 3; ++c) {
    d[c] = static_cast<std::uint8_t>(std::min(d[c] * da / 255 + s[c] * w / 255, 255u));
  }
  d[3] = 255;
}

}  // namespace detail

// Mode 0 of RGB <- ARGB: the quotient (s - d) * a / 256 rounds toward zero.
inline void alphaOverRgb(std::uint8_t* d, const std::uint8_t* s) {
  const int a = s[3];
  if (a == 0) return;
  if (a == 255) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    return;
  }
  for (int c = 0; c < 3; ++c) {
    const int t = (static_cast<int>(s[c]) - static_cast<int>(d[c])) * a;
    d[c] = static_cast<std::uint8_t>(d[c] + (t < 0 ? (t + 255) >> 8 : t >> 8));
  }
}

inline void alphaOverArgb(std::uint8_t* d, const std::uint8_t* s) { detail::alphaOver(d, s, s[3]); }
// The source has no alpha: the opacity stands in for it.
inline void alphaOverArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  detail::alphaOver(d, s, static_cast<unsigned>(opacity) & 0xFF);
}
inline void alphaOverArgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  detail::alphaOver(d, s, s[3] * (static_cast<unsigned>(opacity) & 0xFF) / 255);
}

inline void addWeightedArgb(std::uint8_t* d, const std::uint8_t* s) {
  detail::addWeighted(d, s, s[3]);
}
inline void addWeightedArgbFromRgb(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  detail::addWeighted(d, s, static_cast<unsigned>(opacity) & 0xFF);
}
inline void addWeightedArgbOpacity(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
  detail::addWeighted(d, s, s[3] * (static_cast<unsigned>(opacity) & 0xFF) / 255);
}

}  // namespace pixelblend

// The selectors: one per pairing, named destination first. Any mode other than 0 to 12 and 20
// gives the pairing's mode-0 operator.
class PixelBlendRgbRgb {
 public:
  explicit PixelBlendRgbRgb(std::int32_t mode) : fn_(functionFor(mode)) {}
  static PixelBlendFunction functionFor(std::int32_t mode);
  PixelBlendFunction function() const { return fn_; }
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn_(d, s); }

 private:
  PixelBlendFunction fn_;
};

class PixelBlendRgbArgb {
 public:
  explicit PixelBlendRgbArgb(std::int32_t mode) : fn_(functionFor(mode)) {}
  static PixelBlendFunction functionFor(std::int32_t mode);
  PixelBlendFunction function() const { return fn_; }
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn_(d, s); }

 private:
  PixelBlendFunction fn_;
};

class PixelBlendArgbRgb {
 public:
  explicit PixelBlendArgbRgb(std::int32_t mode) : fn_(functionFor(mode)) {}
  static PixelBlendFunction functionFor(std::int32_t mode);
  PixelBlendFunction function() const { return fn_; }
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn_(d, s); }

 private:
  PixelBlendFunction fn_;
};

class PixelBlendArgbArgb {
 public:
  explicit PixelBlendArgbArgb(std::int32_t mode) : fn_(functionFor(mode)) {}
  static PixelBlendFunction functionFor(std::int32_t mode);
  PixelBlendFunction function() const { return fn_; }
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn_(d, s); }

 private:
  PixelBlendFunction fn_;
};

class PixelBlendRgbRgbOpacity {
 public:
  PixelBlendRgbRgbOpacity(std::int32_t mode, std::int32_t opacity)
      : fn_(functionFor(mode)), opacity_(opacity) {}
  static PixelBlendOpacityFunction functionFor(std::int32_t mode);
  PixelBlendOpacityFunction function() const { return fn_; }
  std::int32_t opacity() const { return opacity_; }
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn_(d, s, opacity_); }

 private:
  PixelBlendOpacityFunction fn_;
  std::int32_t opacity_;
};

class PixelBlendRgbArgbOpacity {
 public:
  PixelBlendRgbArgbOpacity(std::int32_t mode, std::int32_t opacity)
      : fn_(functionFor(mode)), opacity_(opacity) {}
  static PixelBlendOpacityFunction functionFor(std::int32_t mode);
  PixelBlendOpacityFunction function() const { return fn_; }
  std::int32_t opacity() const { return opacity_; }
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn_(d, s, opacity_); }

  // Mode 0: with e = (sA * p) div 255 each channel d + floor((s - d) * e / 256); no shortcuts.
  static void alphaOver(std::uint8_t* d, const std::uint8_t* s, std::int32_t opacity) {
    const unsigned e = s[3] * (static_cast<unsigned>(opacity) & 0xFF) / 255;
    d[0] = pixelblend::lerp(d[0], s[0], e);
    d[1] = pixelblend::lerp(d[1], s[1], e);
    d[2] = pixelblend::lerp(d[2], s[2], e);
  }

 private:
  PixelBlendOpacityFunction fn_;
  std::int32_t opacity_;
};

class PixelBlendArgbRgbOpacity {
 public:
  PixelBlendArgbRgbOpacity(std::int32_t mode, std::int32_t opacity)
      : fn_(functionFor(mode)), opacity_(opacity) {}
  static PixelBlendOpacityFunction functionFor(std::int32_t mode);
  PixelBlendOpacityFunction function() const { return fn_; }
  std::int32_t opacity() const { return opacity_; }
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn_(d, s, opacity_); }

 private:
  PixelBlendOpacityFunction fn_;
  std::int32_t opacity_;
};

class PixelBlendArgbArgbOpacity {
 public:
  PixelBlendArgbArgbOpacity(std::int32_t mode, std::int32_t opacity)
      : fn_(functionFor(mode)), opacity_(opacity) {}
  static PixelBlendOpacityFunction functionFor(std::int32_t mode);
  PixelBlendOpacityFunction function() const { return fn_; }
  std::int32_t opacity() const { return opacity_; }
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn_(d, s, opacity_); }

 private:
  PixelBlendOpacityFunction fn_;
  std::int32_t opacity_;
};

}  // namespace vell::image
