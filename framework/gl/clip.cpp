/*
 * Clips polygons plane by plane with one shared loop, clipPass, to which thin wrappers hand a
 * signed distance, an edge intersection and an equality test. clipPolygon chains six of these
 * passes, near plane first and far plane last, with each pass reading the range that the previous
 * one returned. The work buffers swap roles between passes, and the final pass writes to the
 * caller's output. A full destination ends a pass early with a truncated polygon, so a returned
 * end equal to the buffer's end does not prove that everything fitted.
 */
#include "framework/gl/clip.h"

#include <cstdint>

namespace vell::gl {
namespace {

// Every component k of the result is (cur.k - prev.k) * t + prev.k.
ClipVertex lerpVertex(const ClipVertex& prev, const ClipVertex& cur, float t) {
  // For finite input t = 0 gives prev exactly, while t = 1 can miss cur by a rounding error.
  return ClipVertex{(cur.x - prev.x) * t + prev.x, (cur.y - prev.y) * t + prev.y, (cur.z - prev.z) * t + prev.z,
                    (cur.w - prev.w) * t + prev.w, (cur.u - prev.u) * t + prev.u, (cur.v - prev.v) * t + prev.v};
}

bool pointDiffers(const ClipPoint& a, const ClipPoint& b) {
  return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}

// One Sutherland-Hodgman pass. A vertex is inside when its distance is >= 0; an intersection
// that equals the vertex it joins is written only once.
template <class V, class Distance, class Intersect, class Differs>
V* clipPass(const V* first, const V* last, V* outBegin, V* outEnd, Distance distance, Intersect intersect,
            Differs differs) {
  // Both checks must come first: last - 1 needs a non-empty input, and the loop writes to *o
  // before it tests for space.
  if (first == last || outBegin == outEnd) return outBegin;
  // Starting from the last vertex handles the closing edge last -> first without repeating a
  // vertex in the input.
  const V* prev = last - 1;
  bool prevInside = distance(*prev) >= 0;
  V* o = outBegin;
  for (const V* cur = first; cur != last; ++cur) {
    const bool curInside = distance(*cur) >= 0;
    // Near-plane example with z = -1, 1, 1 for A, B, C: C -> A writes a crossing at t = 0.5, A ->
    // B writes a crossing at t = 0.5 and then B, and B -> C writes C, which makes four vertices.
    if (curInside) {
      if (!prevInside) {
        *o = intersect(*prev, *cur);
        // When the crossing equals cur, o stays put and the next assignment overwrites the slot.
        if (differs(*o, *cur) && ++o == outEnd) return outEnd;
      }
      *o = *cur;
      if (++o == outEnd) return outEnd;
    } else if (prevInside) {
      *o = intersect(*prev, *cur);
      // A prev exactly on the plane gives t = 0, hence prev again, which its own turn in the loop
      // already writes. The unadvanced slot is reused or lies past the returned end.
      if (differs(*o, *prev) && ++o == outEnd) return outEnd;
    }
    prev = cur;
    prevInside = curInside;
  }
  return o;
}

// Distances need no normalising, as only their sign and the ratio of two of them are used.
float nearDistance(const ClipVertex& p) { return p.z; }
float farDistance(const ClipVertex& p) { return p.w - p.z; }

}  // namespace

bool vertexDiffers(const ClipVertex& a, const ClipVertex& b) {
  return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w || a.u != b.u || a.v != b.v;
}

// A NaN coordinate fails both comparisons and stays as it is.
void clampPointToRect(ClipVertex& point, const Rect& rect) {
  const float left = static_cast<float>(rect.x);
  const float right = static_cast<float>(rect.right());
  const float top = static_cast<float>(rect.y);
  const float bottom = static_cast<float>(rect.bottom());
  if (left > point.x) {
    point.x = left;
  } else if (point.x > right) {
    point.x = right;
  }
  if (top > point.y) {
    point.y = top;
  } else if (point.y > bottom) {
    point.y = bottom;
  }
}

ClipVertex intersectNearPlane(const ClipVertex& prev, const ClipVertex& cur) {
  // clipPass calls this only for edges with one end inside and one outside, so finite z values
  // differ and the divisor is not zero. With z going from -1 to 3, t is 1 / 4.
  const float t = -prev.z / (cur.z - prev.z);
  return lerpVertex(prev, cur, t);
}

ClipVertex intersectFarPlane(const ClipVertex& prev, const ClipVertex& cur) {
  // The divisor is the change of w - z along the edge. From z = 2, w = 1 to z = 0, w = 1, t is 1 /
  // 2 and the new z is 1, equal to w.
  const float t = -(prev.w - prev.z) / ((cur.w - prev.w) - (cur.z - prev.z));
  return lerpVertex(prev, cur, t);
}

ClipVertex ClipPlane::intersect(const ClipVertex& prev, const ClipVertex& cur) const {
  // Equals distance(cur) - distance(prev), but is formed from the component differences.
  const float denom = ((a * (cur.x - prev.x) + b * (cur.y - prev.y)) + c * (cur.z - prev.z)) + d * (cur.w - prev.w);
  const float t = -distance(prev) / denom;
  return lerpVertex(prev, cur, t);
}

ClipVertex* clipPolygonFirstPass(const ClipVertex* first, const ClipVertex* last, ClipVertex* outBegin,
                                 ClipVertex* outEnd) {
  return clipPass(first, last, outBegin, outEnd, nearDistance, intersectNearPlane, vertexDiffers);
}

ClipVertex* clipPolygonPlane(const ClipVertex* first, const ClipVertex* last, ClipVertex* outBegin,
                             ClipVertex* outEnd, const ClipPlane& plane) {
  return clipPass(
      first, last, outBegin, outEnd, [&plane](const ClipVertex& p) { return plane.distance(p); },
      [&plane](const ClipVertex& p, const ClipVertex& c) { return plane.intersect(p, c); }, vertexDiffers);
}

ClipVertex* clipPolygonLastPass(const ClipVertex* first, const ClipVertex* last, ClipVertex* outBegin,
                                ClipVertex* outEnd) {
  return clipPass(first, last, outBegin, outEnd, farDistance, intersectFarPlane, vertexDiffers);
}

ClipVertex* clipPolygon(const ClipVertex* first, const ClipVertex* last, std::span<ClipVertex> bufferA,
                        std::span<ClipVertex> bufferB, std::span<ClipVertex> out, float left, float top,
                        float right, float bottom) {
  // A pass can write two vertices for one it reads, so its source and destination must not
  // overlap.
  ClipVertex* const a0 = bufferA.data();
  ClipVertex* const a1 = a0 + bufferA.size();
  ClipVertex* const b0 = bufferB.data();
  ClipVertex* const b1 = b0 + bufferB.size();
  ClipVertex* const outBegin = out.data();
  auto tooFew = [](const ClipVertex* begin, const ClipVertex* end) { return end - begin < 3; };

  ClipVertex* e = clipPolygonFirstPass(first, last, a0, a1);
  if (tooFew(a0, e)) return outBegin;
  // x - left * w >= 0 states left <= x/w without dividing, which holds for positive w. With left =
  // 10, w = 2 and x = 15 the distance is -5, and x/w = 7.5 is indeed outside.
  e = clipPolygonPlane(a0, e, b0, b1, ClipPlane{1, 0, 0, -left});
  if (tooFew(b0, e)) return outBegin;
  e = clipPolygonPlane(b0, e, a0, a1, ClipPlane{-1, 0, 0, right});
  if (tooFew(a0, e)) return outBegin;
  e = clipPolygonPlane(a0, e, b0, b1, ClipPlane{0, 1, 0, -top});
  if (tooFew(b0, e)) return outBegin;
  e = clipPolygonPlane(b0, e, a0, a1, ClipPlane{0, -1, 0, bottom});
  if (tooFew(a0, e)) return outBegin;
  e = clipPolygonLastPass(a0, e, outBegin, outBegin + out.size());
  // Vertices may already have been written to out here, so only the returned end tells whether
  // there is a result.
  if (tooFew(outBegin, e)) return outBegin;
  return e;
}

ClipPoint interpolateClipVertex(const ClipPoint& prev, const ClipPoint& cur) {
  const float t = -prev.z / (cur.z - prev.z);
  return ClipPoint{(cur.x - prev.x) * t + prev.x, (cur.y - prev.y) * t + prev.y, (cur.z - prev.z) * t + prev.z,
                   (cur.w - prev.w) * t + prev.w};
}

ClipPoint* clipPolygonNear(const ClipPoint* first, const ClipPoint* last, ClipPoint* outBegin, ClipPoint* outEnd) {
  return clipPass(
      first, last, outBegin, outEnd, [](const ClipPoint& p) { return p.z; }, interpolateClipVertex, pointDiffers);
}

}  // namespace vell::gl
