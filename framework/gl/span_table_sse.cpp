// The SIMD span fillers of keys 0..15, with and without depth test.
#include <utility>

#include "framework/gl/span_sse.h"
#include "framework/gl/span_tables.h"

namespace vell::gl {
namespace {

template <bool Depth, std::size_t... I>
constexpr std::array<SpanFunction, 16> makeTable(std::index_sequence<I...>) {
  return {&sse::Filler<static_cast<int>(I), Depth>::entry...};
}

}  // namespace

const std::array<SpanFunction, 16> kSseSpans = makeTable<false>(std::make_index_sequence<16>());
const std::array<SpanFunction, 16> kSseDepthSpans = makeTable<true>(std::make_index_sequence<16>());

}  // namespace vell::gl
