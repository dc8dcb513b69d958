/*
 * Turns a triangle into horizontal runs of pixels by walking two edges down the screen together,
 * one row at a time. The edge from the topmost to the lowest vertex is set up once for the full
 * height, while the opposite side is set up anew at the middle vertex. Fans are split into
 * triangles that take the same path.
 */
#include "framework/gl/rasterize.h"

#include <utility>

#include "framework/gl/float_conv.h"

namespace vell::gl {
namespace {

void addTo(ClipVertex& c, const ClipVertex& s) {
  c.x += s.x;
  c.y += s.y;
  c.z += s.z;
  c.w += s.w;
  c.u += s.u;
  c.v += s.v;
}

// Rows y with y0 <= y < yEnd, the spans between the two edges.
int walkRows(int y, int yEnd, EdgeInterpolator& left, EdgeInterpolator& right, SpanFunction spanFunction,
             const SpanTarget* spanTarget) {
  for (; y < yEnd; ++y) {
    // The half-pixel shift counts a pixel when its centre lies at or after the left edge and
    // before the right one: edges at 2.5 and 5.5 give pixels 2, 3 and 4.
    const int xBegin = ceilToInt(left.current.x - 0.5f);
    const int xEnd = ceilToInt(right.current.x - 0.5f);
    if (xBegin < xEnd) spanFunction(spanTarget, y, xBegin, xEnd, &left.current, &right.current);
    left.advance();
    right.advance();
  }
  return y;
}

}  // namespace

void EdgeInterpolator::advance() { addTo(current, step); }

void setupSpanGradients(EdgeInterpolator& interpolator, int y, const ClipVertex& start, const ClipVertex& delta) {
  // Needs a non-zero delta.y; rasterizeTriangle sets up a short edge only when a row centre falls
  // between its ends.
  const float r = 1.0f / delta.y;
  ClipVertex& s = interpolator.step;
  s = ClipVertex{delta.x * r, delta.y * r, delta.z * r, delta.w * r, delta.u * r, delta.v * r};
  // Distance from the vertex down to the row's centre: start.y 1.2 and row 1 give 0.3, so current
  // begins 0.3 steps along the edge.
  const float o = (static_cast<float>(y) + 0.5f) - start.y;
  interpolator.current = ClipVertex{start.x + s.x * o, start.y + s.y * o, start.z + s.z * o,
                                    start.w + s.w * o, start.u + s.u * o, start.v + s.v * o};
}

void rasterizeTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, SpanFunction spanFunction,
                       const SpanTarget* spanTarget) {
  const ClipVertex* top = &a;
  const ClipVertex* middle = &b;
  const ClipVertex* bottom = &c;
  if (top->y > middle->y) std::swap(top, middle);
  if (middle->y > bottom->y) std::swap(middle, bottom);
  if (top->y > middle->y) std::swap(top, middle);
  if (!(bottom->y > top->y)) return;

  const ClipVertex longDelta = difference(*top, *bottom);
  const ClipVertex upperDelta = difference(*top, *middle);
  const ClipVertex lowerDelta = difference(*middle, *bottom);
  const float cross = upperDelta.x * longDelta.y - upperDelta.y * longDelta.x;
  // Zero area (or a non-number) draws nothing.
  if (!(cross > 0 || cross < 0)) return;

  const int y0 = ceilToInt(top->y - 0.5f);
  const int y1 = ceilToInt(middle->y - 0.5f);
  const int y2 = ceilToInt(bottom->y - 0.5f);

  EdgeInterpolator longEdge;
  EdgeInterpolator shortEdge;
  setupSpanGradients(longEdge, y0, *top, longDelta);
  // A positive cross product puts the middle vertex right of the long edge.
  const bool longIsLeft = cross > 0;
  EdgeInterpolator& left = longIsLeft ? longEdge : shortEdge;
  EdgeInterpolator& right = longIsLeft ? shortEdge : longEdge;

  int y = y0;
  if (y0 < y1) {
    setupSpanGradients(shortEdge, y0, *top, upperDelta);
    y = walkRows(y, y1, left, right, spanFunction, spanTarget);
  }
  if (y < y2) {
    // The long edge is not set up again, because the first walk has already advanced it to row y.
    setupSpanGradients(shortEdge, y, *middle, lowerDelta);
    walkRows(y, y2, left, right, spanFunction, spanTarget);
  }
}

void rasterizeFanCulled(const ClipVertex* first, const ClipVertex* last, SpanFunction spanFunction,
                        const SpanTarget* spanTarget) {
  if (last - first < 3) return;
  const ClipVertex& p0 = first[0];
  for (const ClipVertex* p = first + 1; p + 1 != last; ++p) {
    const ClipVertex& pi = p[0];
    const ClipVertex& pn = p[1];
    // Tested before rasterizeTriangle, whose sort by y loses the turning direction. Points (0,0),
    // (4,0), (4,4) give 4 x 4 - 0 x 0 = 16 and are drawn.
    const float c = (pi.x - p0.x) * (pn.y - pi.y) - (pi.y - p0.y) * (pn.x - pi.x);
    if (c > 0) rasterizeTriangle(p0, pi, pn, spanFunction, spanTarget);
  }
}

}  // namespace vell::gl
