#pragma once
// The hue-saturation-lightness model of the colour adjustments (internal to the image library):
// a hue circle of 1536 steps (0 red, 256 yellow, 512 green, 768 cyan, 1024 blue, 1280 magenta),
// saturation 0 to 256 and lightness 0 to 256, in exact integer arithmetic.
#include <algorithm>
#include <cstdint>

namespace vell::image::hsl {

// A hue pushed back into 0 .. 1535 after one step outside it.
inline int wrap(int h) { return h < 0 ? h + 1536 : (h >= 1536 ? h - 1536 : h); }

// Any hue parameter reduced to 0 .. 1535 (-1 gives 1535, -1536 gives 0).
inline int reduce(int hue) {
  std::int64_t h = hue;
  if (h < 0) h = 1536 - (-h) % 1536;
  if (h >= 1536) h %= 1536;
  return static_cast<int>(h);
}

// How far toward the high value the channel of hue position h lies, in 256ths: rising over
// 0 .. 255, full over 256 .. 767, falling over 768 .. 1023, none from 1024 on.
inline int weight(int h) {
  if (h < 256) return h;
  if (h < 768) return 256;
  if (h < 1024) return 1024 - h;
  return 0;
}

// The channel weights of a hue for blue, green and red (blue lags green by 512 steps, red leads).
struct HueWeights {
  int b, g, r;
  explicit HueWeights(int h) : b(weight(wrap(h - 512))), g(weight(h)), r(weight(wrap(h + 512))) {}
};

// The colour of hue weights, saturation s and lightness l, each channel clamped to 0 .. 255.
inline void buildColor(const HueWeights& w, int s, int l, std::uint8_t* bgr) {
  const int k = l < 128 ? (s * l) >> 8 : s - ((s * l) >> 8);
  const int hi = l + k, lo = l - k;
  const int ws[3] = {w.b, w.g, w.r};
  for (int c = 0; c < 3; ++c) {
    bgr[c] = static_cast<std::uint8_t>(std::clamp(lo + (((hi - lo) * ws[c]) >> 8), 0, 255));
  }
}

}  // namespace vell::image::hsl

namespace vell::image::coloradjust {

// The SSE2 forms of the 3-byte kernels, which follow the MMX rules (defined where the build
// has SSE2). Colorize: lightness l (-256 .. 256) moves toward 255 rather than 256; the hue is
// given by its weights, the saturation is 0 .. 256. Monotone: the grey level times
// k = (c * 256) div 255 per channel of the colour.
void colorizeRgbSimd(std::uint8_t* d, const std::uint8_t* s, int n, const hsl::HueWeights& w,
                     int saturation, int lightness);
void monotoneRgbSimd(std::uint8_t* d, const std::uint8_t* s, int n, const int k[3]);

}  // namespace vell::image::coloradjust
