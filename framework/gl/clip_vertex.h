#pragma once
// The vertex records of the software rasterizer.
//
// Before the divide by w a ClipVertex holds homogeneous clip coordinates (x/w and y/w are
// target pixels, z/w runs from 0 at the near plane to 1 at the far plane) and texture
// coordinates. After it, x and y are screen positions, z is z/w, w is 1/w and u, v are the
// texel coordinates times 1/w, so that all six are linear in screen space.

namespace vell::gl {

struct ClipVertex {
  float x = 0, y = 0, z = 0, w = 0, u = 0, v = 0;
};

// The vertex of the near-plane-only clipper.
struct ClipPoint {
  float x = 0, y = 0, z = 0, w = 0;
};

// Component-wise b - a.
inline ClipVertex difference(const ClipVertex& a, const ClipVertex& b) {
  return ClipVertex{b.x - a.x, b.y - a.y, b.z - a.z, b.w - a.w, b.u - a.u, b.v - a.v};
}

// A plane a*x + b*y + c*z + d*w >= 0 of the clipper.
struct ClipPlane {
  float a = 0, b = 0, c = 0, d = 0;

  // Evaluated as ((a*x + b*y) + c*z) + d*w.
  float distance(const ClipVertex& p) const { return ((a * p.x + b * p.y) + c * p.z) + d * p.w; }
  // The point where the edge from prev towards cur crosses the plane.
  ClipVertex intersect(const ClipVertex& prev, const ClipVertex& cur) const;
};

}  // namespace vell::gl
