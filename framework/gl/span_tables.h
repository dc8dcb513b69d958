#pragma once
// The constant span-function tables behind the selection (internal to the renderer).
#include <array>

#include "framework/gl/span_target.h"

namespace vell::gl {

// The span function of one key: the entry that picks the shape per scanline, and the three
// shapes themselves (which the tests and benchmarks drive one by one).
struct SpanEntry {
  SpanFunction entry = nullptr;
  SpanFunction perspective = nullptr;
  SpanFunction affine = nullptr;
  SpanFunction singleRow = nullptr;
};

extern const std::array<SpanEntry, 32> kScalarSpans;
extern const std::array<SpanEntry, 32> kScalarDepthSpans;
extern const std::array<SpanEntry, 16> kSseSpans;
extern const std::array<SpanEntry, 16> kSseDepthSpans;

}  // namespace vell::gl
