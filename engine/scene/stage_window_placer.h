#pragma once
// The search that places a message window near a target point while covering as little as it
// can, by weighted area, of a list of obstacles. It lives for one placement and caches nothing.
//
// The area is cut into a grid by the edges of the obstacles (clipped to the area); in every
// cell, rows outer and columns inner, the candidates are the window aligned to the cell's left
// or right edge (top or bottom), and, where the cell holds the target's coordinate, centred on
// the cell or at the target's own coordinate: vertical modes outer, horizontal inner, in the
// order edge-start, edge-end, centre, target. The target itself is evaluated first, and a
// candidate replaces the best only at a strictly lower cost, so ties keep the earlier one.
//
// cost = trunc(distance to the target) + sum(overlap area x weight) / window area, in 64 bits
// (a 32-bit sum overflows on large windows or weights). A window with no area covers nothing,
// so it stays at the (clamped) target without a search.
#include <cstdint>
#include <vector>

#include "framework/core/rect.h"

namespace kiv5stage {

struct StageObstacle {
  vell::Rect rect;
  std::int32_t weight = 0;
};

class WindowPlacer {
 public:
  // window: the window's bounds relative to its position (x, y may be non-zero).
  WindowPlacer(const vell::Rect& area, const vell::Rect& window, vell::Point target, bool keepInArea,
               std::vector<StageObstacle> obstacles);

  // The position of lowest cost.
  vell::Point run();

  // The position moved so that the window's bounds lie inside the area; a window larger than
  // the area takes the low edge for a coordinate below it and the high edge for any other.
  vell::Point clamp(vell::Point p) const;
  // The cost of the window at p; the distance alone once it exceeds `bound`.
  std::int64_t cost(vell::Point p, std::int64_t bound) const;

 private:
  void evaluate(vell::Point p);

  vell::Rect area_;
  vell::Rect window_;
  vell::Point target_;
  bool keepInArea_;
  std::vector<StageObstacle> obstacles_;
  std::int64_t minCost_;
  vell::Point best_;
};

}  // namespace kiv5stage
