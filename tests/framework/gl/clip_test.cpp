/*
 * Small polygons go through the clipper, and the tests check which vertices come out, in what
 * order and how many. The full clipPolygon takes two scratch arrays and an output array and
 * returns one past the last vertex written, so a returned out.data() means nothing was left. The
 * single passes take an explicit output range and are tested apart from it. The helpers for
 * interpolating, clamping and comparing vertices have their own cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "framework/gl/clip.h"

namespace vell::gl {
namespace {

ClipVertex vtx(float x, float y, float z, float w = 1, float u = 0, float v = 0) { return {x, y, z, w, u, v}; }

TEST(ClipTest, TriangleInsideComesBackUnchanged) {
  const std::array<ClipVertex, 3> tri = {vtx(10, 10, 0.5f, 1, 1, 2), vtx(50, 12, 0.25f, 1, 3, 4),
                                         vtx(20, 40, 0.75f, 1, 5, 6)};
  // A convex polygon gains at most one vertex per clipping plane. Three vertices and six planes,
  // near, far and the four rectangle sides, give at most nine.
  std::array<ClipVertex, 9> a, b, out;
  ClipVertex* end = clipPolygon(tri.data(), tri.data() + 3, a, b, out, 0, 0, 100, 100);
  ASSERT_EQ(end - out.data(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(vertexDiffers(out[i], tri[i])) << i;
}

TEST(ClipTest, VertexOnThePlaneIsWrittenOnce) {
  // A inside, B exactly on the near plane, C behind it: B is not repeated by the edge B -> C.
  const std::array<ClipVertex, 3> tri = {vtx(0, 0, 0.5f), vtx(10, 0, 0), vtx(10, 10, -0.5f)};
  std::array<ClipVertex, 9> out;
  ClipVertex* end = clipPolygonFirstPass(tri.data(), tri.data() + 3, out.data(), out.data() + out.size());
  ASSERT_EQ(end - out.data(), 3);
  // Entering at the edge C -> A, then A, then B.
  EXPECT_FLOAT_EQ(out[0].z, 0);
  // C at z -0.5 and A at z 0.5 cross z = 0 halfway, so x and y are each the mean of 10 and 0.
  EXPECT_FLOAT_EQ(out[0].x, 5);
  EXPECT_FLOAT_EQ(out[0].y, 5);
  EXPECT_FALSE(vertexDiffers(out[1], tri[0]));
  EXPECT_FALSE(vertexDiffers(out[2], tri[1]));
}

TEST(ClipTest, NearPlaneCutsOrRemoves) {
  std::array<ClipVertex, 9> a, b, out;
  const std::array<ClipVertex, 3> oneBehind = {vtx(10, 10, 0.5f), vtx(50, 10, -0.5f), vtx(10, 50, 0.5f)};
  ClipVertex* end = clipPolygon(oneBehind.data(), oneBehind.data() + 3, a, b, out, 0, 0, 100, 100);
  // The one vertex behind the plane is replaced by two crossing points, one on each edge that
  // meets it.
  ASSERT_EQ(end - out.data(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_GE(out[i].z, 0) << i;

  const std::array<ClipVertex, 3> behind = {vtx(10, 10, -0.5f), vtx(50, 10, -0.1f), vtx(10, 50, -1)};
  EXPECT_EQ(clipPolygon(behind.data(), behind.data() + 3, a, b, out, 0, 0, 100, 100), out.data());
  const std::array<ClipVertex, 3> beyondFar = {vtx(10, 10, 1.5f), vtx(50, 10, 2), vtx(10, 50, 1.1f)};
  EXPECT_EQ(clipPolygon(beyondFar.data(), beyondFar.data() + 3, a, b, out, 0, 0, 100, 100), out.data());
}

TEST(ClipTest, RectangleClipsInHomogeneousCoordinates) {
  // w = 2: the rectangle [0, 10] x [0, 10] bounds x and y at 0 .. 20 before the divide.
  const std::array<ClipVertex, 3> tri = {vtx(-20, 2, 1, 2), vtx(40, 2, 1, 2), vtx(10, 30, 1, 2)};
  std::array<ClipVertex, 9> a, b, out;
  ClipVertex* end = clipPolygon(tri.data(), tri.data() + 3, a, b, out, 0, 0, 10, 10);
  ASSERT_GE(end - out.data(), 3);
  // Dividing by w brings the vertices back to rectangle units, and the small tolerance absorbs the
  // rounding of the interpolation and the divide.
  for (ClipVertex* p = out.data(); p != end; ++p) {
    EXPECT_GE(p->x / p->w, -1e-5f);
    EXPECT_LE(p->x / p->w, 10 + 1e-5f);
    EXPECT_GE(p->y / p->w, -1e-5f);
    EXPECT_LE(p->y / p->w, 10 + 1e-5f);
  }
  // Wholly left of the rectangle.
  const std::array<ClipVertex, 3> left = {vtx(-30, 2, 1, 2), vtx(-10, 2, 1, 2), vtx(-20, 30, 1, 2)};
  EXPECT_EQ(clipPolygon(left.data(), left.data() + 3, a, b, out, 0, 0, 10, 10), out.data());
}

TEST(ClipTest, FullOutputBufferStopsThePass) {
  const std::array<ClipVertex, 3> tri = {vtx(0, 0, 0.5f), vtx(10, 0, 0.5f), vtx(0, 10, 0.5f)};
  std::array<ClipVertex, 2> small;
  // All three vertices are inside but only two fit, so the pass stops at the end of the buffer.
  // The next line gives an empty input range, which writes nothing and returns the start.
  EXPECT_EQ(clipPolygonFirstPass(tri.data(), tri.data() + 3, small.data(), small.data() + 2), small.data() + 2);
  EXPECT_EQ(clipPolygonFirstPass(tri.data(), tri.data(), small.data(), small.data() + 2), small.data());
}

TEST(ClipTest, NearPassOnPoints) {
  const std::array<ClipPoint, 3> tri = {ClipPoint{0, 0, 1, 1}, ClipPoint{4, 0, -1, 1}, ClipPoint{0, 4, 1, 1}};
  std::array<ClipPoint, 9> out;
  ClipPoint* end = clipPolygonNear(tri.data(), tri.data() + 3, out.data(), out.data() + out.size());
  ASSERT_EQ(end - out.data(), 4);
  // The edge from z 1 to z -1 crosses the plane halfway between x 0 and x 4, right after the first
  // vertex.
  EXPECT_FLOAT_EQ(out[1].x, 2);
  EXPECT_FLOAT_EQ(out[1].z, 0);
  const ClipPoint mid = interpolateClipVertex(ClipPoint{0, 0, 2, 1}, ClipPoint{8, 4, -2, 3});
  EXPECT_FLOAT_EQ(mid.x, 4);
  EXPECT_FLOAT_EQ(mid.y, 2);
  EXPECT_FLOAT_EQ(mid.w, 2);
}

TEST(ClipTest, ClampPointToRect) {
  // The last two arguments are width and height, so the right edge is 10 + 100 = 110 and the
  // bottom edge 20 + 50 = 70. A point on those edges stays where it is.
  const Rect r(10, 20, 100, 50);
  ClipVertex p = vtx(5, 80, 0);
  clampPointToRect(p, r);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 70);
  p = vtx(110, 70, 0);
  clampPointToRect(p, r);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 70);
  p = vtx(200, 5, 0);
  clampPointToRect(p, r);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 20);
}

TEST(ClipTest, VertexDiffers) {
  const ClipVertex a = vtx(1, 2, 3, 4, 5, 6);
  ClipVertex b = a;
  EXPECT_FALSE(vertexDiffers(a, b));
  b.u = 5.0001f;
  EXPECT_TRUE(vertexDiffers(a, b));
  // Negative and positive zero compare equal as floats although their bits differ, so a bytewise
  // comparison would fail here.
  ClipVertex z = vtx(0, 0, 0, 0, 0, 0), nz = vtx(-0.0f, 0, -0.0f, 0, 0, -0.0f);
  EXPECT_FALSE(vertexDiffers(z, nz));
  ClipVertex n = a;
  n.w = std::numeric_limits<float>::quiet_NaN();
  // NaN is unequal even to itself, so a vertex holding one differs from itself.
  EXPECT_TRUE(vertexDiffers(n, n));
}

}  // namespace
}  // namespace vell::gl
