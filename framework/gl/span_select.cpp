/*
 * Maps the properties of a draw to a table index and returns the function stored there. Plain and
 * depth-tested draws share the index but read separate tables, each with a scalar and a SIMD
 * version. The select functions look up both versions and prefer the SIMD one. Unsupported channel
 * values become -1, which every lookup turns into null, so the final result is null as well.
 */
#include "framework/gl/span_select.h"

#include "framework/gl/span_tables.h"
#include "framework/image/cpu_features.h"

namespace vell::gl {
namespace {

SpanFunction scalarEntry(const std::array<SpanEntry, 32>& table, int key) {
  // No upper check is needed, since the five bits of spanKey add up to at most 31.
  return key < 0 ? nullptr : table[static_cast<std::size_t>(key)].entry;
}

SpanFunction sseEntry(const std::array<SpanEntry, 16>& table, int key) {
  // Keys from 16 up carry the blend operator bit and lie past the end of this table; null makes
  // select fall back to the scalar form.
  return key < 0 || key >= 16 ? nullptr : table[static_cast<std::size_t>(key)].entry;
}

// The SIMD form while the kernels are switched on and the processor has SSE, when the key has one.
SpanFunction select(SpanFunction sse, SpanFunction scalar) {
  return sse != nullptr && image::useSseKernels() ? sse : scalar;
}

}  // namespace

int spanKey(int targetChannels, int textureChannels, bool blendOperator, bool translucent, bool bilinear) {
  if ((textureChannels != 1 && textureChannels != 3) || (targetChannels != 1 && targetChannels != 3)) return -1;
  // Each property adds its own bit, so no two combinations share a key: an ARGB target with a
  // 3-byte texture, bilinear and translucent, gives 2 + 4 + 8 = 14, and a blend operator raises
  // that to 30.
  return (textureChannels == 3 ? 1 : 0) + (targetChannels == 3 ? 2 : 0) + (bilinear ? 4 : 0) + (translucent ? 8 : 0) +
         (blendOperator ? 16 : 0);
}

SpanFunction findSpanFunction(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                              bool bilinear) {
  return scalarEntry(kScalarSpans, spanKey(targetChannels, textureChannels, blendOperator, translucent, bilinear));
}

SpanFunction findSpanFunctionDepth(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                                   bool bilinear) {
  return scalarEntry(kScalarDepthSpans,
                     spanKey(targetChannels, textureChannels, blendOperator, translucent, bilinear));
}

SpanFunction findSpanFunctionSse(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                                 bool bilinear) {
  return sseEntry(kSseSpans, spanKey(targetChannels, textureChannels, blendOperator, translucent, bilinear));
}

SpanFunction findSpanFunctionDepthSse(int targetChannels, int textureChannels, bool blendOperator,
                                      bool translucent, bool bilinear) {
  return sseEntry(kSseDepthSpans, spanKey(targetChannels, textureChannels, blendOperator, translucent, bilinear));
}

SpanFunction selectSpanFunction(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                                bool bilinear) {
  return select(findSpanFunctionSse(targetChannels, textureChannels, blendOperator, translucent, bilinear),
                findSpanFunction(targetChannels, textureChannels, blendOperator, translucent, bilinear));
}

SpanFunction selectSpanFunctionDepth(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                                     bool bilinear) {
  // The scalar depth functions refuse every span when the target has no depth buffer, so a draw
  // without one needs selectSpanFunction instead.
  return select(findSpanFunctionDepthSse(targetChannels, textureChannels, blendOperator, translucent, bilinear),
                findSpanFunctionDepth(targetChannels, textureChannels, blendOperator, translucent, bilinear));
}

}  // namespace vell::gl
