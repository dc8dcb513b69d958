#pragma once
// Polygon clipping against the view volume and a target rectangle (Sutherland-Hodgman, one
// pass per plane). Every pass reads [first, last) and writes into a caller-owned array
// [outBegin, outEnd); nothing is allocated. Size each buffer for the input count plus 6.
#include <span>

#include "framework/core/rect.h"
#include "framework/gl/clip_vertex.h"

namespace vell::gl {

// True when any of the six components differ (a NaN counts as differing; 0 and -0 are equal).
bool vertexDiffers(const ClipVertex& a, const ClipVertex& b);

// Clamps the point's x into [rect.x, rect.x + width] and y into [rect.y, rect.y + height]
// (right and bottom bounds inclusive).
void clampPointToRect(ClipVertex& point, const Rect& rect);

// Intersections of the edge prev -> cur with the near plane (z = 0) and the far plane (z = w).
ClipVertex intersectNearPlane(const ClipVertex& prev, const ClipVertex& cur);
ClipVertex intersectFarPlane(const ClipVertex& prev, const ClipVertex& cur);

// One pass each: near plane (z >= 0), one plane, far plane (z <= w). Each returns the end of
// what it wrote.
ClipVertex* clipPolygonFirstPass(const ClipVertex* first, const ClipVertex* last, ClipVertex* outBegin,
                                 ClipVertex* outEnd);
ClipVertex* clipPolygonPlane(const ClipVertex* first, const ClipVertex* last, ClipVertex* outBegin,
                             ClipVertex* outEnd, const ClipPlane& plane);
ClipVertex* clipPolygonLastPass(const ClipVertex* first, const ClipVertex* last, ClipVertex* outBegin,
                                ClipVertex* outEnd);

// Clips the closed polygon [first, last) against z >= 0, left <= x/w <= right,
// top <= y/w <= bottom and z <= w, alternating between the two work buffers. Returns the end
// of the result in out, or out's begin when fewer than three vertices remain after any pass.
ClipVertex* clipPolygon(const ClipVertex* first, const ClipVertex* last, std::span<ClipVertex> bufferA,
                        std::span<ClipVertex> bufferB, std::span<ClipVertex> out, float left, float top,
                        float right, float bottom);

// The near-plane pass on four-component points.
ClipPoint interpolateClipVertex(const ClipPoint& prev, const ClipPoint& cur);
ClipPoint* clipPolygonNear(const ClipPoint* first, const ClipPoint* last, ClipPoint* outBegin, ClipPoint* outEnd);

}  // namespace vell::gl
