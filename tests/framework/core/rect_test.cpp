/*
 * Pins the edge, empty and overflow rules of an integer rectangle given as position, width and
 * height. The case tables go up to INT_MAX and INT_MIN, where plain int arithmetic would overflow.
 */
#include <gtest/gtest.h>

#include <climits>

#include "framework/core/rect.h"

namespace vell {
namespace {

TEST(RectTest, ContainmentAndOverlapUseExclusiveEdges) {
  const Rect r(10, 20, 100, 50);
  // Columns 10 to 109 and rows 20 to 69 are inside; 10 + 100 and 20 + 50 are the first values
  // outside.
  EXPECT_TRUE(r.contains(10, 20));
  EXPECT_TRUE(r.contains(109, 69));
  EXPECT_FALSE(r.contains(110, 69));
  EXPECT_FALSE(r.contains(109, 70));
  EXPECT_TRUE(r.containsRect(Rect(10, 20, 100, 50)));
  EXPECT_FALSE(r.containsRect(Rect(10, 20, 101, 50)));
  EXPECT_TRUE(r.intersects(Rect(109, 69, 5, 5)));
  EXPECT_FALSE(r.intersects(Rect(110, 20, 5, 5)));  // touching is not overlapping
}

TEST(RectTest, IntersectionKeepsComputedFieldsWhenEmpty) {
  // In the second case the left edge is 20 and the right edge 10, so the width stays -10 rather
  // than becoming 0.
  struct Case {
    Rect a, b, want;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {20, 0, 5, 5}, {20, 0, -10, 5}},
      {{INT_MAX - 5, 0, 10, 1}, {0, 0, INT_MAX, 1}, {INT_MAX - 5, 0, 5, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rect::intersection(c.a, c.b), c.want);
}

TEST(RectTest, UnionIgnoresEmptyOperands) {
  const Rect a(0, 0, 10, 10), b(20, 5, 5, 20), e1(3, 3, 0, 4), e2(7, 7, 4, -1);
  EXPECT_EQ(Rect::unite(a, b), Rect(0, 0, 25, 25));
  EXPECT_EQ(Rect::unite(e1, b), b);
  EXPECT_EQ(Rect::unite(a, e2), a);
  // When both are empty, unite returns the second operand, while united and uniteRect keep the
  // first.
  EXPECT_EQ(Rect::unite(e1, e2), e2);
  EXPECT_EQ(Rect::united(e1, e2), e1);
  Rect g = e1;
  uniteRect(g, e2);
  EXPECT_EQ(g, e1);
  uniteRect(g, a);
  EXPECT_EQ(g, a);
}

TEST(RectTest, MovesWrapAtTheEndsOfTheRangeAndMovingBackUndoesThem) {
  // In the last case -1 + INT_MIN wraps to INT_MAX.
  struct Case {
    Rect r;
    std::int32_t dx, dy;
    Rect moved;
  } cases[] = {
      {{1, 2, 3, 4}, 10, -20, {11, -18, 3, 4}},
      {{INT_MAX, 0, 3, 4}, 1, 0, {INT_MIN, 0, 3, 4}},
      {{0, 0, 3, 4}, INT_MIN, INT_MIN, {INT_MIN, INT_MIN, 3, 4}},
      {{INT_MIN, -1, 3, 4}, INT_MIN, INT_MIN, {0, INT_MAX, 3, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.translated(c.dx, c.dy), c.moved);
    EXPECT_EQ(c.moved.translatedBack(c.dx, c.dy), c.r);
  }
  EXPECT_EQ(wrappingAdd(INT_MAX, 1), INT_MIN);
  EXPECT_EQ(wrappingSub(0, INT_MIN), INT_MIN);
  EXPECT_EQ(wrappingSub(INT_MIN, 1), INT_MAX);
}

}  // namespace
}  // namespace vell
