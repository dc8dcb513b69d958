/*
 * Triangles are rasterized into callbacks that record spans or count pixels, with no real target
 * behind them. One callback keeps each row's range and its interpolated edge vertices, the other
 * counts how often each grid pixel is drawn. Together they check the fill rule, that triangles
 * sharing an edge leave no pixel drawn twice, that vertex order has no effect, and that fans are
 * culled by winding. Both callbacks write to static storage, so a test must clear it before each
 * drawing it wants to examine alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "framework/gl/clip_vertex.h"
#include "framework/gl/rasterize.h"

namespace vell::gl {
namespace {

struct Recorded {
  int y, xBegin, xEnd;
  ClipVertex left, right;
  // Vertices are compared exactly, without tolerance, because a reordered triangle must produce
  // identical spans.
  bool operator==(const Recorded& o) const {
    auto same = [](const ClipVertex& a, const ClipVertex& b) {
      return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.u == b.u && a.v == b.v;
    };
    return y == o.y && xBegin == o.xBegin && xEnd == o.xEnd && same(left, o.left) && same(right, o.right);
  }
};

// The span callback is a plain function and the tests pass a null target, so its results have to
// go through static storage.
std::vector<Recorded>& recorded() {
  static std::vector<Recorded> r;
  return r;
}

void recordSpan(const SpanTarget*, int y, int xBegin, int xEnd, const ClipVertex* left, const ClipVertex* right) {
  // The edge vertices are copied, so the record does not depend on the pointers after the call.
  recorded().push_back({y, xBegin, xEnd, *left, *right});
}

struct Row {
  int y, xBegin, xEnd;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{y " << r.y << ": " << r.xBegin << ".." << r.xEnd << "}";
}

// u and v repeat x and y, so texture coordinates can be checked against positions.
ClipVertex pt(float x, float y) { return ClipVertex{x, y, 0.5f, 1, x, y}; }

std::vector<Row> draw(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
  recorded().clear();
  rasterizeTriangle(a, b, c, recordSpan, nullptr);
  std::vector<Row> rows;
  for (const auto& r : recorded()) rows.push_back({r.y, r.xBegin, r.xEnd});
  return rows;
}

TEST(RasterizeTest, FillRuleTriangles) {
  // A row or pixel is drawn when its centre is inside, with top and left edges included and bottom
  // and right edges excluded. In the first case centre 0.5 lies on the top edge and is drawn,
  // while 1.5 lies on the bottom tip and is not. In the fourth, row 1 runs from x 4.5 to 5.5,
  // which takes in pixel 4 but not pixel 5.
  struct Case {
    ClipVertex a, b, c;
    std::vector<Row> want;
  } cases[] = {
      {pt(0, 0.5f), pt(10, 0.5f), pt(5, 1.5f), {{0, 0, 10}}},
      {pt(0, 0.4f), pt(10, 0.6f), pt(0, 0.6f), {{0, 0, 5}}},
      {pt(0, 0.6f), pt(10, 0.6f), pt(5, 1.4f), {}},
      {pt(0, 0.6f), pt(10, 0.6f), pt(5, 1.6f), {{1, 4, 5}}},
      {pt(0, 3), pt(10, 3), pt(5, 3), {}},  // all y equal
  };
  for (const auto& c : cases) EXPECT_EQ(draw(c.a, c.b, c.c), c.want);
}

// Counts how often each pixel of a 16x16 grid is drawn.
struct Coverage {
  static std::array<int, 256>& grid() {
    static std::array<int, 256> g;
    return g;
  }
  static void span(const SpanTarget*, int y, int xBegin, int xEnd, const ClipVertex*, const ClipVertex*) {
    for (int x = xBegin; x < xEnd; ++x) {
      // Pixels outside the grid are dropped, so the counts cover only the 16x16 area.
      if (x >= 0 && x < 16 && y >= 0 && y < 16) ++grid()[y * 16 + x];
    }
  }
};

TEST(RasterizeTest, EdgesAtHalfPixelsAndSharedDiagonal) {
  struct Case {
    float left, right;
    int first, last;
  } cases[] = {{2.5f, 5.5f, 2, 4}, {2.6f, 5.4f, 3, 4}};
  // Pixel 2 has its centre at 2.5, so a left edge at 2.5 includes it and one at 2.6 does not. The
  // two triangles share the diagonal p0 to p2, and a count of 1 along it rules out both gaps and
  // double drawing.
  for (const auto& c : cases) {
    Coverage::grid().fill(0);
    const ClipVertex p0 = pt(c.left, 0), p1 = pt(c.right, 0), p2 = pt(c.right, 8), p3 = pt(c.left, 8);
    rasterizeTriangle(p0, p1, p2, Coverage::span, nullptr);
    rasterizeTriangle(p0, p2, p3, Coverage::span, nullptr);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int want = (y < 8 && x >= c.first && x <= c.last) ? 1 : 0;
        EXPECT_EQ(Coverage::grid()[y * 16 + x], want) << "edges " << c.left << "/" << c.right << " at " << x << "," << y;
      }
    }
  }
}

TEST(RasterizeTest, TrianglesSharingEdgesNeverOverlap) {
  // The fixed seed repeats the same shapes for a given standard library.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(1.0f, 15.0f);
  for (int round = 0; round < 50; ++round) {
    Coverage::grid().fill(0);
    // A fan around a centre point covers its hull once.
    const ClipVertex centre = pt(8, 8);
    std::vector<ClipVertex> ring;
    for (int i = 0; i < 7; ++i) {
      // The step is a seventh of a full turn and the random shift is at most 0.3, less than the
      // step, so the ring points stay in angular order and the fan triangles do not overlap. The
      // radius stays between about 3.3 and 8, which keeps the ring within the grid.
      const float a = static_cast<float>(i) * 0.8975979f + std::uniform_real_distribution<float>(0, 0.3f)(rng);
      const float r = 3 + coord(rng) / 3;
      ring.push_back(pt(8 + r * std::cos(a), 8 + r * std::sin(a)));
    }
    for (std::size_t i = 0; i < ring.size(); ++i) {
      rasterizeTriangle(centre, ring[i], ring[(i + 1) % ring.size()], Coverage::span, nullptr);
    }
    int drawn = 0;
    for (int v : Coverage::grid()) {
      EXPECT_LE(v, 1);
      drawn += v;
    }
    // Without a lower bound, a rasterizer that drew nothing would pass the overlap check.
    EXPECT_GT(drawn, 20);
  }
}

TEST(RasterizeTest, VertexOrderDoesNotMatter) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-2.0f, 40.0f);
  for (int round = 0; round < 20; ++round) {
    std::array<ClipVertex, 3> v;
    for (auto& p : v) p = ClipVertex{coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng)};
    // Two equal y values leave the order by height ambiguous, which is where a dependence on
    // argument order could show.
    if (round == 0) v[1].y = v[0].y;  // a flat edge
    std::array<int, 3> order = {0, 1, 2};
    recorded().clear();
    rasterizeTriangle(v[0], v[1], v[2], recordSpan, nullptr);
    const std::vector<Recorded> reference = recorded();
    EXPECT_FALSE(reference.empty());
    // The order starts sorted, so the loop visits the other five permutations and then ends.
    while (std::next_permutation(order.begin(), order.end())) {
      recorded().clear();
      rasterizeTriangle(v[order[0]], v[order[1]], v[order[2]], recordSpan, nullptr);
      EXPECT_TRUE(recorded() == reference) << "order " << order[0] << order[1] << order[2];
    }
  }
}

TEST(RasterizeTest, EdgeValuesAreInterpolatedAtRowCentres) {
  const ClipVertex a{0, 0, 0, 1, 0, 0}, b{16, 0, 0, 1, 16, 0}, c{0, 16, 1, 1, 0, 16};
  recorded().clear();
  rasterizeTriangle(a, b, c, recordSpan, nullptr);
  // The slanted edge follows x + y = 16. At row 15 it is at x 0.5, exactly on the first pixel
  // centre, and a right edge excludes its centre.
  ASSERT_EQ(recorded().size(), 15u);  // row 15 has no pixel centre inside
  const Recorded& r = recorded()[3];
  EXPECT_EQ(r.y, 3);
  EXPECT_FLOAT_EQ(r.left.y, 3.5f);
  EXPECT_FLOAT_EQ(r.left.x, 0);
  EXPECT_FLOAT_EQ(r.left.z, 3.5f / 16);
  EXPECT_FLOAT_EQ(r.left.v, 3.5f);
  // At the centre of row 3 the edge is at 16 - 3.5 = 12.5, the centre of pixel 12, so the range
  // ends at 12.
  EXPECT_FLOAT_EQ(r.right.x, 12.5f);
  EXPECT_FLOAT_EQ(r.right.u, 12.5f);
  EXPECT_EQ(r.xBegin, 0);
  EXPECT_EQ(r.xEnd, 12);
}

TEST(RasterizeTest, FanCullKeepsClockwiseOnly) {
  // Clockwise is meant with y pointing down: p0 to p1 goes right, then p2 lies below.
  const ClipVertex p0 = pt(0, 0), p1 = pt(10, 0), p2 = pt(0, 10);
  std::array<ClipVertex, 3> clockwise = {p0, p1, p2};
  std::array<ClipVertex, 3> counter = {p0, p2, p1};
  std::array<ClipVertex, 3> collinear = {pt(0, 0), pt(5, 5), pt(10, 10)};
  recorded().clear();
  rasterizeFanCulled(clockwise.data(), clockwise.data() + 3, recordSpan, nullptr);
  // The right edge at row r is 9.5 - r. Row 9 therefore ends at 0.5 and is empty, which leaves
  // nine rows.
  EXPECT_EQ(recorded().size(), 9u);
  recorded().clear();
  rasterizeFanCulled(counter.data(), counter.data() + 3, recordSpan, nullptr);
  rasterizeFanCulled(collinear.data(), collinear.data() + 3, recordSpan, nullptr);
  EXPECT_TRUE(recorded().empty());
  // A quad given clockwise draws both of its fan triangles, and no pixel twice.
  std::array<ClipVertex, 4> quad = {pt(1, 1), pt(9, 1), pt(9, 9), pt(1, 9)};
  Coverage::grid().fill(0);
  rasterizeFanCulled(quad.data(), quad.data() + 4, Coverage::span, nullptr);
  int drawn = 0;
  for (int v : Coverage::grid()) {
    EXPECT_LE(v, 1);
    drawn += v;
  }
  // The square from 1 to 9 covers 8 * 8 pixel centres.
  EXPECT_EQ(drawn, 64);
}

}  // namespace
}  // namespace vell::gl
