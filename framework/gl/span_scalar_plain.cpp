// The scalar span functions without depth test, keys 0..31.
#include "framework/gl/span_scalar_keys.h"

namespace vell::gl {

const std::array<SpanEntry, 32> kScalarSpans =
    scalar::makeTable<scalar::NoDepth>(std::make_index_sequence<32>());

}  // namespace vell::gl
