#pragma once
// The scalar span functions: one definition over the texel and target formats, the sampling,
// the pixel combination and the depth test, in three shapes (perspective, affine, single-row).
// Internal to the renderer; span_scalar_plain.cpp and span_scalar_depth.cpp instantiate it for
// every key.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/gl/clip_span.h"
#include "framework/gl/float_conv.h"
#include "framework/gl/span_interpolator.h"
#include "framework/gl/span_target.h"

namespace vell::gl::scalar {

// ---- Pixel layouts ----

struct Rgb {
  static constexpr int kBytes = 3;
};
struct Argb {
  static constexpr int kBytes = 4;
};

// ---- Depth test ----

struct NoDepth {
  static bool accepts(const SpanTarget&, int, int) { return true; }
  NoDepth(const SpanTarget&, int, int, float) {}
  static constexpr bool pass() { return true; }
  void write() {}
  void next() {}
};

// One depth value per span, formed from the depth at the first pixel's centre: z x 2^30
// rounded toward zero, a non-number or out-of-range product giving INT32_MIN. A pixel passes
// when its value is at most the cell's; a passing pixel writes its cell before its colour.
struct DepthTest {
  // Refuses a span whose cells would lie outside the buffer (or when there is none), so a
  // mismatched buffer can never be written out of bounds.
  static bool accepts(const SpanTarget& t, int y, int xEnd) {
    return t.depthPixels != nullptr && y < t.depthHeight && xEnd <= t.depthWidth;
  }
  DepthTest(const SpanTarget& t, int y, int xBegin, float startZ)
      : cell(reinterpret_cast<std::uint8_t*>(t.depthPixels) + static_cast<std::ptrdiff_t>(y) * t.depthStride +
             static_cast<std::ptrdiff_t>(xBegin) * 4),
        value(depthValue(startZ)) {}

  static std::int32_t depthValue(float z) { return truncToInt(z * 1073741824.0f); }

  bool pass() const {
    std::int32_t c;
    std::memcpy(&c, cell, sizeof c);
    return value <= c;
  }
  void write() { std::memcpy(cell, &value, sizeof value); }
  void next() { cell += 4; }

  std::uint8_t* cell;
  std::int32_t value;
};

// ---- Sampling helpers ----

inline std::int32_t clampInt(std::int32_t a, std::int32_t lo, std::int32_t hi) {
  return a < lo ? lo : (a > hi ? hi : a);
}
inline std::int64_t clamp64(std::int64_t a, std::int64_t lo, std::int64_t hi) {
  return a < lo ? lo : (a > hi ? hi : a);
}

// a + (((b - a) * f) >> 16): rounds toward minus infinity and stays between a and b.
inline std::uint8_t lerp16(int a, int b, std::int32_t f) {
  return static_cast<std::uint8_t>(a + (((b - a) * f) >> 16));
}

struct Texture {
  explicit Texture(const SpanTarget& t)
      : pixels(t.texturePixels), stride(t.textureStride), width(t.textureWidth), height(t.textureHeight) {}
  const std::uint8_t* row(std::int64_t r) const { return pixels + static_cast<std::ptrdiff_t>(r) * stride; }

  const std::uint8_t* pixels;
  std::ptrdiff_t stride;
  std::int32_t width;
  std::int32_t height;
};

// The bilinear sample of the texel at t00 and its neighbours (right kBytes on, below one
// stride on), reading only the taps that the 16-bit fractions need. Returns the texel itself
// when both fractions are 0, else the temporary texel.
template <class Tex>
struct Bilinear {
  const std::uint8_t* sample(const std::uint8_t* t00, std::ptrdiff_t stride, std::int32_t fu, std::int32_t fv) {
    constexpr int b = Tex::kBytes;
    if (fu == 0) {
      if (fv == 0) return t00;
      const std::uint8_t* t01 = t00 + stride;
      for (int i = 0; i < b; ++i) temp[i] = lerp16(t00[i], t01[i], fv);
    } else if (fv == 0) {
      for (int i = 0; i < b; ++i) temp[i] = lerp16(t00[i], t00[b + i], fu);
    } else {
      const std::uint8_t* t01 = t00 + stride;
      for (int i = 0; i < b; ++i) {
        const std::uint8_t top = lerp16(t00[i], t00[b + i], fu);
        const std::uint8_t bottom = lerp16(t01[i], t01[b + i], fu);
        temp[i] = lerp16(top, bottom, fv);
      }
    }
    return temp;
  }
  std::uint8_t temp[4] = {};
};

// ---- The three shapes ----

enum class SpanShape { kPerspective, kAffine, kSingleRow };

// Perspective when 1/w differs between the ends by a relative 2^-16 or more; otherwise
// single-row when the texel row does not change along the span (nearest: the same floor of V
// at both ends; bilinear: V differing by less than 2^-16), else affine.
template <bool kBilinear>
SpanShape chooseShape(const ClipVertex& left, const ClipVertex& right) {
  const float r = (left.w - right.w) / right.w;
  if (std::fabs(r) >= 0x1p-16f) return SpanShape::kPerspective;
  if constexpr (!kBilinear) {
    return floorToInt(right.v / right.w) == floorToInt(left.v / left.w) ? SpanShape::kSingleRow : SpanShape::kAffine;
  } else {
    const float d = right.v / right.w - left.v / left.w;
    return std::fabs(d) >= 0x1p-16f ? SpanShape::kAffine : SpanShape::kSingleRow;
  }
}

// K provides Tex, Dst, kBilinear, Combine (constructed from the target, called with the
// destination pixel and the source texel) and Depth.
template <class K>
struct Span {
  using Tex = typename K::Tex;
  using Dst = typename K::Dst;
  using Combine = typename K::Combine;
  using Depth = typename K::Depth;
  static constexpr int kTexBytes = Tex::kBytes;
  static constexpr int kDstBytes = Dst::kBytes;

  // The call checks and the interpolator. False refuses the span whole.
  static bool begin(const SpanTarget& t, int y, int xBegin, int xEnd, const ClipVertex& l, const ClipVertex& r,
                    SpanInterpolator& si) {
    if (y < 0 || y >= t.targetHeight || xBegin > xEnd || xBegin < 0 || xEnd > t.targetWidth) return false;
    // Without texels there is nothing to sample.
    if (t.texturePixels == nullptr || t.textureWidth < 1 || t.textureHeight < 1) return false;
    if (!Depth::accepts(t, y, xEnd)) return false;
    setupSpanInterpolator(si, xBegin, l, difference(l, r));
    return true;
  }

  // What one call draws with: the combination, the depth test, the running target pixel and
  // the texture with its sampler.
  struct Pixels {
    Pixels(const SpanTarget& t, int y, int xBegin, const SpanInterpolator& si)
        : combine(t),
          depth(t, y, xBegin, si.startZ),
          dst(t.targetPixels + static_cast<std::ptrdiff_t>(y) * t.targetStride +
              static_cast<std::ptrdiff_t>(xBegin) * kDstBytes),
          tex(t) {}

    // count pixels: the depth test, then at passing pixels the combination with source();
    // advance() after every pixel, passed or failed.
    template <class Source, class Advance>
    void run(std::int64_t count, Source&& source, Advance&& advance) {
      for (; count > 0; --count) {
        if (depth.pass()) {
          depth.write();
          combine(dst, source());
        }
        advance();
        dst += kDstBytes;
        depth.next();
      }
    }
    // A run whose every pixel takes the same source.
    void runConstant(std::int64_t count, const std::uint8_t* src) {
      run(count, [src] { return src; }, [] {});
    }

    // The texel at texel coordinates (nearest: truncated texels; bilinear: 1/65536 texels),
    // clamped to the edge.
    const std::uint8_t* fetch(std::int32_t tu, std::int32_t tv) {
      if constexpr (!K::kBilinear) {
        const std::int32_t c = clampInt(tu, 0, tex.width - 1);
        const std::int32_t r = clampInt(tv, 0, tex.height - 1);
        return tex.row(r) + static_cast<std::ptrdiff_t>(c) * kTexBytes;
      } else {
        // Texel centres lie at +0.5.
        const std::int64_t pu =
            clamp64(static_cast<std::int64_t>(tu) - 32768, 0, static_cast<std::int64_t>(tex.width - 1) * 65536);
        const std::int64_t pv =
            clamp64(static_cast<std::int64_t>(tv) - 32768, 0, static_cast<std::int64_t>(tex.height - 1) * 65536);
        const std::uint8_t* t00 = tex.row(pv >> 16) + static_cast<std::ptrdiff_t>(pu >> 16) * kTexBytes;
        return bilinear.sample(t00, tex.stride, static_cast<std::int32_t>(pu & 0xFFFF),
                               static_cast<std::int32_t>(pv & 0xFFFF));
      }
    }

    Combine combine;
    Depth depth;
    std::uint8_t* dst;
    const Texture tex;
    Bilinear<Tex> bilinear;
  };

  // Texel coordinates are taken in texels (nearest) or 1/65536 texels (bilinear).
  static constexpr float kScale = K::kBilinear ? 65536.0f : 1.0f;

  // Divides by the interpolated 1/w at every pixel.
  static void perspective(const SpanTarget* target, int y, int xBegin, int xEnd, const ClipVertex* left,
                          const ClipVertex* right) {
    SpanInterpolator si;
    if (!begin(*target, y, xBegin, xEnd, *left, *right, si)) return;
    Pixels px(*target, y, xBegin, si);
    float u = si.startU;
    float v = si.startV;
    float q = si.startW;
    float m = kScale / q;
    px.run(
        xEnd - xBegin, [&] { return px.fetch(truncToInt(u * m), truncToInt(v * m)); },
        [&] {
          u += si.stepU;
          v += si.stepV;
          q += si.stepW;
          m = kScale / q;
        });
  }

  // Divides once at the first pixel and steps the texel coordinates.
  static void affine(const SpanTarget* target, int y, int xBegin, int xEnd, const ClipVertex* left,
                     const ClipVertex* right) {
    SpanInterpolator si;
    if (!begin(*target, y, xBegin, xEnd, *left, *right, si)) return;
    Pixels px(*target, y, xBegin, si);
    const float m = kScale / si.startW;
    float u = si.startU * m;
    float v = si.startV * m;
    const float du = si.stepU * m;
    const float dv = si.stepV * m;
    px.run(
        xEnd - xBegin, [&] { return px.fetch(truncToInt(u), truncToInt(v)); },
        [&] {
          u += du;
          v += dv;
        });
  }

  // One texture row for the whole span, stepped in 16.16 fixed point; clamping becomes the
  // lead, inside and trail runs, so the inner loop holds no clamp.
  static void singleRow(const SpanTarget* target, int y, int xBegin, int xEnd, const ClipVertex* left,
                        const ClipVertex* right) {
    SpanInterpolator si;
    if (!begin(*target, y, xBegin, xEnd, *left, *right, si)) return;
    Pixels px(*target, y, xBegin, si);
    const Texture& tex = px.tex;
    const float s = 65536.0f / si.startW;
    const std::int32_t d = floorToInt(si.stepU * s);
    std::int32_t p;
    std::int64_t limit;
    std::int64_t vpos;
    if constexpr (!K::kBilinear) {
      vpos = clamp64(truncToInt(si.startV * s), 0, static_cast<std::int64_t>(tex.height) * 65536 - 1);
      p = floorToInt(si.startU * s);
      limit = static_cast<std::int64_t>(tex.width) * 65536 - 1;
    } else {
      vpos = clamp64(static_cast<std::int64_t>(truncToInt(si.startV * s)) - 32768, 0,
                     static_cast<std::int64_t>(tex.height - 1) * 65536);
      // Wraps as 32-bit arithmetic would; such a far-off position is clamped like any other.
      p = static_cast<std::int32_t>(static_cast<std::uint32_t>(floorToInt(si.startU * s)) - 32768u);
      limit = static_cast<std::int64_t>(tex.width - 1) * 65536;
    }
    const std::uint8_t* row = tex.row(vpos >> 16);
    const std::int32_t fv = static_cast<std::int32_t>(vpos & 0xFFFF);
    unsigned leadCount, insideCount, trailCount;
    int leadPosition, insideStart, trailPosition;
    clipSpan(p, d, static_cast<unsigned>(xEnd - xBegin), static_cast<int>(std::min<std::int64_t>(limit, INT32_MAX)),
             leadCount, leadPosition, insideCount, insideStart, trailCount, trailPosition);
    auto at = [&](std::int64_t pos) {
      const std::uint8_t* t00 = row + static_cast<std::ptrdiff_t>(pos >> 16) * kTexBytes;
      if constexpr (!K::kBilinear) {
        return t00;
      } else {
        return px.bilinear.sample(t00, tex.stride, static_cast<std::int32_t>(pos & 0xFFFF), fv);
      }
    };
    if (leadCount > 0) px.runConstant(leadCount, at(leadPosition));
    std::int64_t pos = insideStart;
    px.run(insideCount, [&] { return at(pos); }, [&] { pos += d; });
    if (trailCount > 0) px.runConstant(trailCount, at(trailPosition));
  }

  // Picks the shape for this scanline.
  static void entry(const SpanTarget* target, int y, int xBegin, int xEnd, const ClipVertex* left,
                    const ClipVertex* right) {
    switch (chooseShape<K::kBilinear>(*left, *right)) {
      case SpanShape::kPerspective: return perspective(target, y, xBegin, xEnd, left, right);
      case SpanShape::kAffine: return affine(target, y, xBegin, xEnd, left, right);
      case SpanShape::kSingleRow: return singleRow(target, y, xBegin, xEnd, left, right);
    }
  }

};

}  // namespace vell::gl::scalar
