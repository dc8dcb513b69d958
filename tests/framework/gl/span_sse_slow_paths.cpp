/*
 * Instantiates, at compile time, a second set of span fillers with the last Filler argument false,
 * one table per depth mode, and serves lookups from it, falling back to the regular tables where
 * an entry stayed null.
 */
#include "tests/framework/gl/span_sse_slow_paths.h"

#include <array>
#include <utility>

#include "framework/gl/span_sse.h"

namespace vell::gl::testing {
namespace {

// Only the keys that have fast paths are instantiated again; the others stay empty here.
template <int Key, bool Depth>
constexpr SpanEntry slowEntry() {
  if constexpr (sse::Filler<Key, Depth, false>::kHasFastPaths) {
    // The sequence holds Key alone, so element 0 is that key's filler.
    return sse::fillerTable<Depth, false>(std::index_sequence<Key>())[0];
  } else {
    return SpanEntry{};
  }
}

template <bool Depth, std::size_t... I>
constexpr std::array<SpanEntry, 16> slowTable(std::index_sequence<I...>) {
  return {slowEntry<static_cast<int>(I), Depth>()...};
}

constexpr std::array<SpanEntry, 16> kPlain = slowTable<false>(std::make_index_sequence<16>());
constexpr std::array<SpanEntry, 16> kDepth = slowTable<true>(std::make_index_sequence<16>());

}  // namespace

const SpanEntry& sseSlowSpan(int key, bool depth) {
  // Not range-checked: key must already be 0..15, so callers reduce a depth key first, as in 21 &
  // 15 = 5.
  const auto k = static_cast<std::size_t>(key);
  const SpanEntry& slow = (depth ? kDepth : kPlain)[k];
  return slow.entry != nullptr ? slow : (depth ? kSseDepthSpans : kSseSpans)[k];
}

}  // namespace vell::gl::testing
