// The placement of a message window among 10 actors and 5 other windows on a 1280 x 720 stage
// ((2k + 1)^2 cells x up to 16 candidates x k overlap tests, k = 15), beside a plain evaluation
// of every candidate of every cell with its full cost and no early exit. Goal: one placement
// under 1 ms on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/scene/stage_window_placer.h"

namespace {

using kiv5stage::StageObstacle;
using kiv5stage::WindowPlacer;
using vell::Point;
using vell::Rect;

// With a 420 x 120 window the allowed positions run from 0 to 860 across and 0 to 600 down, so the
// target is itself a legal position.
const Rect kArea(0, 0, 1280, 720);
const Rect kWindow(0, 0, 420, 120);
const Point kTarget{610, 330};

std::vector<StageObstacle> stageObstacles() {
  std::vector<StageObstacle> out;
  // A step of 122 at a width of 150 makes neighbours overlap by 28. Actor 4 spans x 508 to 658 and
  // so covers the target point; it weighs 4000 where the others weigh 100.
  for (int i = 0; i < 10; ++i)  // actors side by side, overlapping a little
    out.push_back({Rect(20 + i * 122, 180 + (i % 3) * 20, 150, 520), i == 4 ? 4000 : 100});
  // The last one reaches x 1340, beyond the stage, so clipping at the edge is exercised too.
  for (int i = 0; i < 5; ++i)  // message windows already on screen
    out.push_back({Rect(40 + i * 250, 30 + (i % 2) * 500, 300, 100), 4000});
  return out;
}

// Every candidate of every cell, each with its whole cost.
Point bruteForce(const std::vector<StageObstacle>& obstacles) {
  // Also defined when hi is below lo, as for a window larger than the area: values below lo give
  // lo, others hi.
  const auto clampTo = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : (v < hi ? v : hi); };
  const auto clamp = [&](Point p) {
    return Point{static_cast<std::int32_t>(clampTo(p.x, kArea.x - kWindow.x, kArea.x + kArea.width - kWindow.width - kWindow.x)),
                 static_cast<std::int32_t>(clampTo(p.y, kArea.y - kWindow.y, kArea.y + kArea.height - kWindow.height - kWindow.y))};
  };
  // Distance to the target plus the weighted overlap averaged over the window's area. At the
  // target itself the distance is 0, actor 4 adds 48 x 120 x 4000 and actors 5 to 8 add 484 x 120
  // x 100; 28,848,000 / 50,400 gives 572.
  const auto cost = [&](Point p) {
    const double dx = kTarget.x - p.x, dy = kTarget.y - p.y;
    std::int64_t sum = 0;
    for (const StageObstacle& o : obstacles) {
      const std::int64_t w = std::min<std::int64_t>(o.rect.x + o.rect.width, p.x + kWindow.x + kWindow.width) -
                             std::max<std::int64_t>(o.rect.x, p.x + kWindow.x);
      const std::int64_t h = std::min<std::int64_t>(o.rect.y + o.rect.height, p.y + kWindow.y + kWindow.height) -
                             std::max<std::int64_t>(o.rect.y, p.y + kWindow.y);
      // Both must be positive: two negative extents would multiply to a false overlap.
      if (w > 0 && h > 0) sum += w * h * o.weight;
    }
    return static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy)) + sum / kWindow.area();
  };
  // The edges of the area and of the obstacles, clipped to it, become grid lines; neighbouring
  // lines bound the cells. Removing duplicates avoids cells of zero width.
  std::vector<std::int32_t> xs = {kArea.x, kArea.x + kArea.width}, ys = {kArea.y, kArea.y + kArea.height};
  for (const StageObstacle& o : obstacles) {
    const std::int32_t l = std::max(o.rect.x, kArea.x), r = std::min(o.rect.x + o.rect.width, kArea.x + kArea.width);
    const std::int32_t t = std::max(o.rect.y, kArea.y), b = std::min(o.rect.y + o.rect.height, kArea.y + kArea.height);
    if (r > l && b > t) {
      xs.insert(xs.end(), {l, r});
      ys.insert(ys.end(), {t, b});
    }
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // Starting from the clamped target guarantees a result. Only a strictly lower cost replaces it,
  // so among equals the first one visited wins and the loop order matters.
  Point best = clamp(kTarget);
  std::int64_t bestCost = cost(best);
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    for (std::size_t a = 0; a + 1 < xs.size(); ++a) {
      const std::int32_t cx = xs[a], cw = xs[a + 1] - xs[a], cy = ys[i], ch = ys[i + 1] - ys[i];
      // The window's left edge on the cell's left, or its right edge on the cell's right: the cell
      // 630 to 658 gives 630 and 238.
      std::vector<std::int32_t> px = {cx - kWindow.x, cx + cw - kWindow.width - kWindow.x};
      std::vector<std::int32_t> py = {cy - kWindow.y, cy + ch - kWindow.height - kWindow.y};
      // Only the column holding the target adds its middle and the target's own x; with the same
      // for rows, a cell has 4 to 16 candidates.
      if (cx <= kTarget.x && kTarget.x < cx + cw) px.insert(px.end(), {cx + cw / 2, kTarget.x});
      if (cy <= kTarget.y && kTarget.y < cy + ch) py.insert(py.end(), {cy + ch / 2, kTarget.y});
      for (std::int32_t y : py) {
        for (std::int32_t x : px) {
          const Point p = clamp({x, y});
          const std::int64_t c = cost(p);
          if (c < bestCost) {
            bestCost = c;
            best = p;
          }
        }
      }
    }
  }
  return best;
}

void BM_PlaceWindow(benchmark::State& state) {
  const std::vector<StageObstacle> obstacles = stageObstacles();
  for (auto _ : state) {
    // Building the placer is part of the measured time; the obstacle list is not.
    WindowPlacer placer(kArea, kWindow, kTarget, true, obstacles);
    benchmark::DoNotOptimize(placer.run());
  }
}
BENCHMARK(BM_PlaceWindow)->Unit(benchmark::kMicrosecond);

void BM_PlaceWindowBruteForce(benchmark::State& state) {
  const std::vector<StageObstacle> obstacles = stageObstacles();
  const Point placed = WindowPlacer(kArea, kWindow, kTarget, true, obstacles).run();
  // Checked once before timing. Positions are compared, not costs, so both sides must also settle
  // ties alike.
  if (bruteForce(obstacles) != placed) {
    state.SkipWithError("the placer and the plain evaluation disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(bruteForce(obstacles));
}
BENCHMARK(BM_PlaceWindowBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
