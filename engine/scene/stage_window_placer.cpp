/*
 * Finds a window position by pricing a finite set of candidates and keeping the cheapest. run()
 * resets the best, evaluates the target, turns the area's and obstacles' edges into sorted grid
 * lines and passes each cell's candidates to evaluate(), which clamps, prices and compares them.
 * minCost_ and best_ carry the result from one candidate to the next and change together.
 * Coordinates are widened to 64 bits before arithmetic and saturated on the way back to 32.
 */
#include "engine/scene/stage_window_placer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/core/saturate.h"
namespace kiv5stage {

namespace {

using vell::Point;
using vell::Rect;
using vell::saturateToInt32;

// Candidate coordinates of one axis in a cell: edge-start, edge-end, centre, target.
std::int32_t candidate(int mode, std::int32_t cellStart, std::int32_t cellLength, std::int32_t windowOffset,
                       std::int32_t windowLength, std::int32_t target) {
  // A position p puts the window's low edge at p + windowOffset, so the edge modes subtract the
  // offset. Cell start 100, length 200, offset -10, window length 80: mode 1 gives 110, mode 2
  // gives 100 + 200 - 80 + 10 = 230, and the window then spans 220 to 300.
  switch (mode) {
    case 1:
      return saturateToInt32(std::int64_t{cellStart} - windowOffset);
    case 2:
      return saturateToInt32(std::int64_t{cellStart} + cellLength - windowLength - windowOffset);
    // The position itself goes to the cell's midpoint; the window's offset and length do not
    // enter.
    case 4:
      return saturateToInt32(std::int64_t{cellStart} + cellLength / 2);
    default:
      return target;
  }
}

// low exceeds high when the window is larger than the area, so the order of the tests matters, and
// std::clamp, undefined for such bounds, cannot replace them.
std::int32_t clampAxis(std::int64_t p, std::int64_t low, std::int64_t high) {
  return saturateToInt32(p < low ? low : (p < high ? p : high));
}

}  // namespace

WindowPlacer::WindowPlacer(const Rect& area, const Rect& window, Point target, bool keepInArea,
                           std::vector<StageObstacle> obstacles)
    : area_(area),
      window_(window),
      target_(target),
      keepInArea_(keepInArea),
      obstacles_(std::move(obstacles)),
      minCost_(std::numeric_limits<std::int64_t>::max()),
      best_(target) {}

Point WindowPlacer::clamp(Point p) const {
  // Limits for the position, not for the window's edge. Area 0 to 800, window x -10 and width 200:
  // the position may run from 10 to 610.
  const std::int64_t lowX = std::int64_t{area_.x} - window_.x;
  const std::int64_t highX = std::int64_t{area_.x} + area_.width - window_.width - window_.x;
  const std::int64_t lowY = std::int64_t{area_.y} - window_.y;
  const std::int64_t highY = std::int64_t{area_.y} + area_.height - window_.height - window_.y;
  return Point{clampAxis(p.x, lowX, highX), clampAxis(p.y, lowY, highY)};
}

std::int64_t WindowPlacer::cost(Point p, std::int64_t bound) const {
  const double dx = static_cast<double>(std::int64_t{target_.x} - p.x);
  const double dy = static_cast<double>(std::int64_t{target_.y} - p.y);
  const auto d = static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy));
  // With weights that are not negative the overlap can only add to d, so a distance over the bound
  // has already lost and the obstacles need no visit.
  if (d > bound) return d;
  const std::int64_t area = window_.area();
  if (area == 0) return d;
  const std::int64_t left = std::int64_t{p.x} + window_.x, top = std::int64_t{p.y} + window_.y;
  const std::int64_t right = left + window_.width, bottom = top + window_.height;
  // Overlap areas of extreme rectangles times a weight pass 64 bits; their sum is kept wider.
  __int128 sum = 0;
  for (const StageObstacle& o : obstacles_) {
    // Zero or negative extents mean the rectangles only touch or lie apart; both must be positive,
    // or two negative ones would multiply into a false overlap.
    const std::int64_t w = std::min(o.rect.right(), right) - std::max<std::int64_t>(o.rect.x, left);
    const std::int64_t h = std::min(o.rect.bottom(), bottom) - std::max<std::int64_t>(o.rect.y, top);
    if (w > 0 && h > 0) sum += static_cast<__int128>(h) * w * o.weight;
  }
  // Divided once, after summing, so small overlaps are not truncated away one by one. Distance 5,
  // overlap 1000 at weight 10, window area 5000: 5 + 10000 / 5000 = 7.
  const __int128 total = d + sum / area;
  const __int128 top64 = std::numeric_limits<std::int64_t>::max();
  const __int128 bottom64 = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(total > top64 ? top64 : (total < bottom64 ? bottom64 : total));
}

void WindowPlacer::evaluate(Point p) {
  // Clamped before pricing, so best_ is the very position its cost belongs to.
  if (keepInArea_) p = clamp(p);
  const std::int64_t c = cost(p, minCost_);
  if (c < minCost_) {
    minCost_ = c;
    best_ = p;
  }
}

Point WindowPlacer::run() {
  minCost_ = std::numeric_limits<std::int64_t>::max();
  best_ = target_;
  evaluate(target_);
  // Nothing can be covered by a window without area: the target is where it belongs.
  if (window_.isEmpty()) return best_;

  // The area's own edges are the outer grid lines. Area 0 to 800 with an obstacle from 300 to 500
  // gives 0, 300, 500, 800: three columns.
  std::vector<std::int32_t> xs = {area_.x, saturateToInt32(area_.right())};
  std::vector<std::int32_t> ys = {area_.y, saturateToInt32(area_.bottom())};
  for (const StageObstacle& o : obstacles_) {
    const std::int64_t left = std::max<std::int64_t>(o.rect.x, area_.x);
    const std::int64_t right = std::min(o.rect.right(), area_.right());
    const std::int64_t top = std::max<std::int64_t>(o.rect.y, area_.y);
    const std::int64_t bottom = std::min(o.rect.bottom(), area_.bottom());
    if (right - left > 0 && bottom - top > 0) {
      xs.push_back(saturateToInt32(left));
      xs.push_back(saturateToInt32(right));
      ys.push_back(saturateToInt32(top));
      ys.push_back(saturateToInt32(bottom));
    }
  }
  // Cells are pairs of neighbouring lines, which needs ascending order; a repeated line would make
  // a cell of zero length.
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  static constexpr int kModes[4] = {1, 2, 4, 8};
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    const std::int32_t cellY = ys[i];
    const std::int32_t cellH = saturateToInt32(std::int64_t{ys[i + 1]} - ys[i]);
    // Half-open, so a target on a shared line belongs to one cell only, the one that starts there.
    const bool rowHoldsTarget = cellY <= target_.y && target_.y < std::int64_t{cellY} + cellH;
    for (std::size_t a = 0; a + 1 < xs.size(); ++a) {
      const std::int32_t cellX = xs[a];
      const std::int32_t cellW = saturateToInt32(std::int64_t{xs[a + 1]} - xs[a]);
      const bool columnHoldsTarget = cellX <= target_.x && target_.x < std::int64_t{cellX} + cellW;
      for (int v : kModes) {
        // A cell offers 4 candidates when it shares neither row nor column with the target, 8 when
        // it shares one and 16 when it holds the target.
        if (v >= 4 && !rowHoldsTarget) continue;
        const std::int32_t y = candidate(v, cellY, cellH, window_.y, window_.height, target_.y);
        for (int h : kModes) {
          if (h >= 4 && !columnHoldsTarget) continue;
          evaluate(Point{candidate(h, cellX, cellW, window_.x, window_.width, target_.x), y});
        }
      }
    }
  }
  return best_;
}

}  // namespace kiv5stage
