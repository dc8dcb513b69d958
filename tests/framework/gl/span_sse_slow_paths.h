#pragma once
// The SIMD span fillers with their fast paths off (the unit-step runs of single-row spans drawn
// pixel by pixel), compiled once for the tests that hold the fast forms against them.
#include "framework/gl/span_tables.h"

namespace vell::gl::testing {

// Key 0..15 of the plain or the depth-tested table; a key without fast paths is its own filler.
const SpanEntry& sseSlowSpan(int key, bool depth);

}  // namespace vell::gl::testing
