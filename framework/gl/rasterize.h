#pragma once
// Triangle setup: cuts a screen-space triangle into scanlines and hands each one to a span
// function. Pixel (x, y) has its centre at (x + 0.5, y + 0.5) and is drawn when the centre
// lies inside, left and top edges inclusive, right and bottom exclusive.
#include "framework/gl/clip_vertex.h"
#include "framework/gl/span_target.h"

namespace vell::gl {

// One edge walked scanline by scanline: the change per scanline and the values at the
// current scanline's centre.
struct EdgeInterpolator {
  ClipVertex step;
  ClipVertex current;

  void advance();
};

// Sets up an edge from its upper end start with delta = end - start, at the centre of row y.
void setupSpanGradients(EdgeInterpolator& interpolator, int y, const ClipVertex& start, const ClipVertex& delta);

// Calls spanFunction once per covered scanline that has at least one pixel; the vertex order
// does not matter. The target is passed through unread.
void rasterizeTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, SpanFunction spanFunction,
                       const SpanTarget* spanTarget);

// Fills the divided convex polygon [first, last) as the fan (p0, pi, pi+1), drawing only the
// triangles that turn clockwise on screen (y down); counter-clockwise and zero-area ones are
// dropped.
void rasterizeFanCulled(const ClipVertex* first, const ClipVertex* last, SpanFunction spanFunction,
                        const SpanTarget* spanTarget);

}  // namespace vell::gl
