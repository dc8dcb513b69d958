// The SIMD span fillers of keys 0..15, with and without depth test, by shape: compiled here once,
// and the tests and benchmarks take them from these tables.
#include <utility>

#include "framework/gl/span_sse.h"
#include "framework/gl/span_tables.h"

namespace vell::gl {

const std::array<SpanEntry, 16> kSseSpans = sse::fillerTable<false, true>(std::make_index_sequence<16>());
const std::array<SpanEntry, 16> kSseDepthSpans = sse::fillerTable<true, true>(std::make_index_sequence<16>());

}  // namespace vell::gl
