// The SIMD span fillers of keys 0..15, with and without depth test.
#include "framework/gl/span_tables.h"

namespace vell::gl {

const std::array<SpanFunction, 16> kSseSpans = {};
const std::array<SpanFunction, 16> kSseDepthSpans = {};

}  // namespace vell::gl
