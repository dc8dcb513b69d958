/*
 * These checks pin down how clipSpan divides a run of evenly stepped positions into a part before
 * the range 0 to limit, a part inside it and a part after it. The runs helper gathers the six
 * output arguments into one Runs value, so a case compares them in a single expectation and prints
 * them on failure.
 */
#include <gtest/gtest.h>

#include <climits>

#include "framework/gl/clip_span.h"

namespace vell::gl {
namespace {

struct Runs {
  unsigned leadCount;
  int leadPosition;
  unsigned insideCount;
  int insideStart;
  unsigned trailCount;
  int trailPosition;
  bool operator==(const Runs&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Runs& r) {
  return os << "lead " << r.leadCount << "@" << r.leadPosition << " inside " << r.insideCount << "@" << r.insideStart
            << " trail " << r.trailCount << "@" << r.trailPosition;
}

Runs runs(int position, int step, unsigned count, int limit) {
  Runs r{};
  clipSpan(position, step, count, limit, r.leadCount, r.leadPosition, r.insideCount, r.insideStart, r.trailCount,
           r.trailPosition);
  return r;
}

TEST(ClipSpanTest, SplitsIntoLeadInsideTrail) {
  const int t = 1 << 17;
  // Both ends of the range are inside: -3t, -2t and -t lead, 0 to 4t are inside, 5t and 6t trail.
  EXPECT_EQ(runs(-3 * t, t, 10, 4 * t), (Runs{3, 0, 5, 0, 2, 4 * t}));
  EXPECT_EQ(runs(6 * t, -t, 10, 4 * t), (Runs{2, 4 * t, 5, 4 * t, 3, 0}));
  EXPECT_EQ(runs(-t, 10 * t, 3, 4 * t).insideCount, 0u);
  EXPECT_EQ(runs(-t, 10 * t, 3, 4 * t), (Runs{1, 0, 0, 9 * t, 2, 4 * t}));
  // Wholly outside with a step that never enters.
  EXPECT_EQ(runs(-5, 0, 4, 100), (Runs{4, 0, 0, -5, 0, 0}));
  EXPECT_EQ(runs(200, 1, 4, 100), (Runs{4, 100, 0, 204, 0, 0}));
  // A negative step landing exactly on 0 keeps that pixel inside.
  EXPECT_EQ(runs(3, -1, 6, 10), (Runs{0, 0, 4, 3, 2, 0}));
}

TEST(ClipSpanTest, ExtremeValuesDoNotOverflow) {
  // The fifth position would be INT_MIN + 4 * INT_MAX, beyond int.
  const Runs r = runs(INT_MIN, INT_MAX, 5, INT_MAX);
  EXPECT_EQ(r.leadCount + r.insideCount + r.trailCount, 5u);
  const Runs s = runs(INT_MAX, INT_MIN, 5, 0);
  EXPECT_EQ(s.leadCount + s.insideCount + s.trailCount, 5u);
  EXPECT_EQ(runs(0, INT_MAX, 3, INT_MAX), (Runs{0, 0, 2, 0, 1, INT_MAX}));
}

}  // namespace
}  // namespace vell::gl
