#pragma once
// Anti-aliased quarter discs for the rounded rectangles.
#include <vector>

namespace vell::image {

// One boundary pixel of a quarter disc: its position away from the corner centre and the part
// of it (strictly between 0 and 1) that the disc covers.
struct CoverageEntry {
  int x;
  int y;
  float coverage;
};

// The boundary pixels of a quarter disc of radius r, row by row (y = 0 .. r - 1), each row in
// decreasing x; the last entry of a row is the first column not wholly inside.
std::vector<CoverageEntry> roundCornerCoverage(int r);

}  // namespace vell::image
