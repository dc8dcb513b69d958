// The depth-tested scalar span functions, keys 0..31 of the depth table.
#include "framework/gl/span_scalar_keys.h"

namespace vell::gl {

const std::array<SpanEntry, 32> kScalarDepthSpans =
    scalar::makeTable<scalar::DepthTest>(std::make_index_sequence<32>());

}  // namespace vell::gl
