#pragma once
// Choosing the span function of a draw. The key has five bits: texture has alpha (1), target
// has alpha (2), bilinear (4), opacity below 255 (8), blend operator (16); the depth-tested
// functions form a second table under the same keys. Channel values are those of
// Image::channelFlags: 1 a 3-byte pixel, 3 a 4-byte ARGB pixel; anything else has no function.
#include "framework/gl/span_target.h"

namespace vell::gl {

// The key, or -1 when a channel value is neither 1 nor 3.
int spanKey(int targetChannels, int textureChannels, bool blendOperator, bool translucent, bool bilinear);

// The scalar span functions (every key 0..31).
SpanFunction findSpanFunction(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                              bool bilinear);
SpanFunction findSpanFunctionDepth(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                                   bool bilinear);
// The SIMD forms: keys 0..15 only, null for a blend operator.
SpanFunction findSpanFunctionSse(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                                 bool bilinear);
SpanFunction findSpanFunctionDepthSse(int targetChannels, int textureChannels, bool blendOperator,
                                      bool translucent, bool bilinear);

// What draws use: the SIMD form when the kernels are enabled, the processor has SSE and a form
// exists for the key; otherwise the scalar one. Null draws nothing.
SpanFunction selectSpanFunction(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                                bool bilinear);
SpanFunction selectSpanFunctionDepth(int targetChannels, int textureChannels, bool blendOperator, bool translucent,
                                     bool bilinear);

}  // namespace vell::gl
