#include "engine/scene/stage_window_placer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kiv5stage {
namespace {

using vell::Point;
using vell::Rect;

const Rect kArea(0, 0, 320, 240);
const Rect kWindow(0, 0, 100, 30);

TEST(WindowPlacer, WithoutObstaclesTheWindowGoesToTheTarget) {
  EXPECT_EQ(WindowPlacer(kArea, kWindow, {50, 60}, true, {}).run(), (Point{50, 60}));
  // Kept inside the area, the target is clamped first.
  EXPECT_EQ(WindowPlacer(kArea, kWindow, {300, -20}, true, {}).run(), (Point{220, 0}));
  EXPECT_EQ(WindowPlacer(kArea, kWindow, {300, -20}, false, {}).run(), (Point{300, -20}));
}

// The window moves out of a heavy obstacle to the nearest free position; with two equally good
// ones the first found (rows, then columns, then vertical and horizontal modes) wins.
TEST(WindowPlacer, LeavesAnObstacleForTheNearestFreePlace) {
  // The obstacle right under the target, reaching 20 left and 40 right of it.
  const std::vector<StageObstacle> obstacle = {{Rect(20, 100, 60, 100), 4000}};
  // Right of it (x 80) is 40 away, above it (y 70) 30: above wins.
  EXPECT_EQ(WindowPlacer(kArea, kWindow, {40, 100}, true, obstacle).run(), (Point{40, 70}));
  // A window 50 high: above is 50 away, the right edge 40.
  EXPECT_EQ(WindowPlacer(kArea, Rect(0, 0, 100, 50), {40, 100}, true, obstacle).run(), (Point{80, 100}));
}

TEST(WindowPlacer, EqualCostsKeepTheCandidateFoundFirst) {
  // A symmetric obstacle: above (row 0) and below (row 2) are both 35 away; rows are visited
  // from the top, so above wins.
  const std::vector<StageObstacle> band = {{Rect(0, 100, 320, 40), 4000}};
  EXPECT_EQ(WindowPlacer(kArea, Rect(0, 0, 100, 30), {50, 105}, true, band).run(), (Point{50, 70}));
  // The same mirrored (target nearer the bottom edge): below is nearer, the order changes nothing.
  EXPECT_EQ(WindowPlacer(kArea, Rect(0, 0, 100, 30), {50, 135}, true, band).run(), (Point{50, 140}));
  // Left and right of a column both 40 away: the left column comes first.
  const std::vector<StageObstacle> column = {{Rect(100, 0, 60, 240), 4000}};
  EXPECT_EQ(WindowPlacer(kArea, Rect(0, 0, 20, 20), {120, 50}, true, column).run(), (Point{80, 50}));
}

TEST(WindowPlacer, AWindowLargerThanTheAreaTakesItsLowEdgeOnlyBelowIt) {
  const WindowPlacer placer(Rect(0, 0, 100, 100), Rect(0, 0, 150, 120), {0, 0}, true, {});
  EXPECT_EQ(placer.clamp({-5, -5}), (Point{0, 0}));
  // highX = -50 < lowX = 0: anything not below the low edge goes to the high edge.
  EXPECT_EQ(placer.clamp({0, 0}), (Point{-50, -20}));
  EXPECT_EQ(placer.clamp({70, 300}), (Point{-50, -20}));
  // The target clamps to the high edges; the candidates at the area's end edges come out below
  // the low ones and clamp to them, which lies nearer.
  EXPECT_EQ(WindowPlacer(Rect(0, 0, 100, 100), Rect(0, 0, 150, 120), {30, 30}, true, {}).run(), (Point{0, 0}));
}

// A window without area covers nothing: it goes to the (clamped) target, never divides by zero.
TEST(WindowPlacer, AZeroAreaWindowStaysAtTheTarget) {
  const std::vector<StageObstacle> obstacle = {{Rect(0, 0, 320, 240), 4000}};
  EXPECT_EQ(WindowPlacer(kArea, Rect(0, 0, 0, 30), {40, 100}, true, obstacle).run(), (Point{40, 100}));
  EXPECT_EQ(WindowPlacer(kArea, Rect(0, 0, 100, 0), {400, 100}, true, obstacle).run(), (Point{220, 100}));
  EXPECT_EQ(WindowPlacer(kArea, Rect(0, 0, 0, 0), {40, 100}, false, obstacle).cost({41, 100}, INT64_MAX), 1);
}

// Large windows and weights overflow a 32-bit overlap sum, which would then make the covered
// place look cheapest.
TEST(WindowPlacer, LargeOverlapsAreSummedWithoutOverflow) {
  const Rect area(0, 0, 40000, 40000);
  const Rect window(0, 0, 20000, 20000);
  const std::vector<StageObstacle> obstacle = {{Rect(0, 0, 20000, 20000), 1 << 30}};
  const WindowPlacer placer(area, window, {0, 0}, true, obstacle);
  EXPECT_EQ(placer.cost({0, 0}, INT64_MAX), std::int64_t{1} << 30);
  // The nearest free place is beside the obstacle (right of it, in the first row).
  EXPECT_EQ(WindowPlacer(area, window, {0, 0}, true, obstacle).run(), (Point{20000, 0}));
}

// The window's bounds may start off its position: candidates align the bounds, not the position.
TEST(WindowPlacer, BoundsOffTheirPositionAreAligned) {
  const std::vector<StageObstacle> obstacle = {{Rect(0, 100, 320, 40), 4000}};
  // Bounds from (-50, -30): the window ends at its position (centred above it, say).
  EXPECT_EQ(WindowPlacer(kArea, Rect(-50, -30, 100, 30), {160, 110}, true, obstacle).run(), (Point{160, 100}));
}

}  // namespace
}  // namespace kiv5stage
