#pragma once
// The pixel combination of every span key and the table builder (internal; included by the
// two table files).
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "framework/gl/span_scalar.h"
#include "framework/gl/span_tables.h"
#include "framework/image/pixel_blend.h"

namespace vell::gl::scalar {

// ---- Combinations without a blend operator ----

struct Copy {
  explicit Copy(const SpanTarget&) {}
  void operator()(std::uint8_t* d, const std::uint8_t* s) const {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
};

// Copy onto an ARGB pixel, which becomes opaque.
struct CopyOpaque {
  explicit CopyOpaque(const SpanTarget&) {}
  void operator()(std::uint8_t* d, const std::uint8_t* s) const {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
  }
};

// d + (((s - d) * o) >> 8) per colour byte, o the opacity's low byte; no shortcut.
struct OpacityMix {
  explicit OpacityMix(const SpanTarget& t) : o(static_cast<unsigned>(t.opacity) & 0xFF) {}
  void operator()(std::uint8_t* d, const std::uint8_t* s) const {
    for (int i = 0; i < 3; ++i) d[i] = image::pixelblend::lerp(d[i], s[i], o);
  }
  unsigned o;
};

// An operator of the image code applied in place (destination, texel).
template <void (*F)(std::uint8_t*, const std::uint8_t*)>
struct Apply {
  explicit Apply(const SpanTarget&) {}
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { F(d, s); }
};

// The same with the opacity's low byte.
template <void (*F)(std::uint8_t*, const std::uint8_t*, std::int32_t)>
struct ApplyOpacity {
  explicit ApplyOpacity(const SpanTarget& t) : o(t.opacity & 0xFF) {}
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { F(d, s, o); }
  std::int32_t o;
};

// ---- Combinations through a blend operator: the record picked once per span by the mode ----

template <class Record>
struct Blend {
  explicit Blend(const SpanTarget& t) : fn(Record(t.blendMode).function()) {}
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn(d, s); }
  image::PixelBlendFunction fn;
};

// The opacity goes to the operator as the whole 32-bit value; applying it is the operator's work.
template <class Record>
struct BlendOpacity {
  explicit BlendOpacity(const SpanTarget& t) : fn(Record(t.blendMode, t.opacity).function()), o(t.opacity) {}
  void operator()(std::uint8_t* d, const std::uint8_t* s) const { fn(d, s, o); }
  image::PixelBlendOpacityFunction fn;
  std::int32_t o;
};

// ---- Key traits ----

// The combination of bits 0 (texture ARGB), 1 (target ARGB), 3 (opacity) and 4 (blend operator).
template <int Key>
struct CombineFor;
template <> struct CombineFor<0> { using type = Copy; };
template <> struct CombineFor<1> { using type = Apply<image::pixelblend::alphaOverRgb>; };
template <> struct CombineFor<2> { using type = CopyOpaque; };
template <> struct CombineFor<3> { using type = Apply<image::pixelblend::alphaOverArgb>; };
template <> struct CombineFor<8> { using type = OpacityMix; };
template <> struct CombineFor<9> { using type = ApplyOpacity<image::PixelBlendRgbArgbOpacity::alphaOver>; };
template <> struct CombineFor<10> { using type = ApplyOpacity<image::pixelblend::alphaOverArgbFromRgb>; };
template <> struct CombineFor<11> { using type = ApplyOpacity<image::pixelblend::alphaOverArgbOpacity>; };
template <> struct CombineFor<16> { using type = Blend<image::PixelBlendRgbRgb>; };
template <> struct CombineFor<17> { using type = Blend<image::PixelBlendRgbArgb>; };
template <> struct CombineFor<18> { using type = Blend<image::PixelBlendArgbRgb>; };
template <> struct CombineFor<19> { using type = Blend<image::PixelBlendArgbArgb>; };
template <> struct CombineFor<24> { using type = BlendOpacity<image::PixelBlendRgbRgbOpacity>; };
template <> struct CombineFor<25> { using type = BlendOpacity<image::PixelBlendRgbArgbOpacity>; };
template <> struct CombineFor<26> { using type = BlendOpacity<image::PixelBlendArgbRgbOpacity>; };
template <> struct CombineFor<27> { using type = BlendOpacity<image::PixelBlendArgbArgbOpacity>; };

template <int Key, class DepthPolicy>
struct KeyTraits {
  using Tex = std::conditional_t<(Key & 1) != 0, Argb, Rgb>;
  using Dst = std::conditional_t<(Key & 2) != 0, Argb, Rgb>;
  static constexpr bool kBilinear = (Key & 4) != 0;
  using Combine = typename CombineFor<Key & ~4>::type;
  using Depth = DepthPolicy;
};

template <int Key, class DepthPolicy>
constexpr SpanEntry entryFor() {
  using S = Span<KeyTraits<Key, DepthPolicy>>;
  return SpanEntry{&S::entry, &S::perspective, &S::affine, &S::singleRow};
}

template <class DepthPolicy, std::size_t... I>
constexpr std::array<SpanEntry, 32> makeTable(std::index_sequence<I...>) {
  return {entryFor<static_cast<int>(I), DepthPolicy>()...};
}

}  // namespace vell::gl::scalar
