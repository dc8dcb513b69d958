#pragma once
// The constant span-function tables behind the selection (internal to the renderer).
#include <array>

#include "framework/gl/span_target.h"

namespace vell::gl {

// A scalar span function of one key: the entry that picks the shape per scanline, and the
// three shapes themselves.
struct ScalarSpanEntry {
  SpanFunction entry = nullptr;
  SpanFunction perspective = nullptr;
  SpanFunction affine = nullptr;
  SpanFunction singleRow = nullptr;
};

extern const std::array<ScalarSpanEntry, 32> kScalarSpans;
extern const std::array<ScalarSpanEntry, 32> kScalarDepthSpans;
extern const std::array<SpanFunction, 16> kSseSpans;
extern const std::array<SpanFunction, 16> kSseDepthSpans;

}  // namespace vell::gl
