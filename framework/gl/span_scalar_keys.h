#pragma once
// The pixel combination of every span key and the table builder (internal; included by the
// two table files).
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "framework/gl/span_scalar.h"
#include "framework/gl/span_tables.h"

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
  explicit OpacityMix(const SpanTarget& t) : o(t.opacity & 0xFF) {}
  void operator()(std::uint8_t* d, const std::uint8_t* s) const {
    for (int i = 0; i < 3; ++i) d[i] = static_cast<std::uint8_t>(d[i] + (((s[i] - d[i]) * o) >> 8));
  }
  int o;
};

// ---- Key traits ----

template <int Key>
struct CombineFor;  // bits 0 (texture ARGB), 1 (target ARGB), 3 (opacity) and 4 (blend operator)
template <>
struct CombineFor<0> {
  using type = Copy;
};
template <>
struct CombineFor<2> {
  using type = CopyOpaque;
};
template <>
struct CombineFor<8> {
  using type = OpacityMix;
};
template <int Key>
struct CombineFor {
  using type = void;
};

template <int Key, class DepthPolicy>
struct KeyTraits {
  using Tex = std::conditional_t<(Key & 1) != 0, Argb, Rgb>;
  using Dst = std::conditional_t<(Key & 2) != 0, Argb, Rgb>;
  static constexpr bool kBilinear = (Key & 4) != 0;
  using Combine = typename CombineFor<Key & ~4>::type;
  using Depth = DepthPolicy;
};

template <int Key, class DepthPolicy>
constexpr ScalarSpanEntry entryFor() {
  using K = KeyTraits<Key, DepthPolicy>;
  if constexpr (std::is_void_v<typename K::Combine>) {
    return ScalarSpanEntry{};
  } else {
    using S = Span<K>;
    return ScalarSpanEntry{&S::entry, &S::perspective, &S::affine, &S::singleRow};
  }
}

template <class DepthPolicy, std::size_t... I>
constexpr std::array<ScalarSpanEntry, 32> makeTable(std::index_sequence<I...>) {
  return {entryFor<static_cast<int>(I), DepthPolicy>()...};
}

}  // namespace vell::gl::scalar
