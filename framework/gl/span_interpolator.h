#pragma once
// The per-pixel steps and first-pixel values of the six vertex components along a scanline,
// shared by the scalar span functions.
#include "framework/gl/clip_vertex.h"

namespace vell::gl {

struct SpanInterpolator {
  float stepX, stepY, stepZ, stepW, stepU, stepV;
  float startX, startY, startZ, startW, startU, startV;
};

// steps = difference / difference.x; starts at the centre of pixel xBegin. Callers pass a
// difference with a non-zero x (left.x < right.x whenever xBegin < xEnd).
inline void setupSpanInterpolator(SpanInterpolator& s, int xBegin, const ClipVertex& left,
                                  const ClipVertex& difference) {
  const float r = 1.0f / difference.x;
  s.stepX = difference.x * r;
  s.stepY = difference.y * r;
  s.stepZ = difference.z * r;
  s.stepW = difference.w * r;
  s.stepU = difference.u * r;
  s.stepV = difference.v * r;
  const float o = (static_cast<float>(xBegin) + 0.5f) - left.x;
  s.startX = left.x + s.stepX * o;
  s.startY = left.y + s.stepY * o;
  s.startZ = left.z + s.stepZ * o;
  s.startW = left.w + s.stepW * o;
  s.startU = left.u + s.stepU * o;
  s.startV = left.v + s.stepV * o;
}

}  // namespace vell::gl
