/*
 * Paints the icon from point-in-shape tests and averages them into smooth edges. sample answers
 * for one point, drawAppIcon asks it for a 4 x 4 grid of points in each pixel, appIconImage copies
 * the pixels into an image and appIconArchive packs that. Shape coordinates are in pixels and do
 * not scale with kAppIconSize.
 */
#include "samples/app_icon.h"

#include <algorithm>
#include <cmath>

#include "tests/support/iar_writer.h"

namespace vell::samples {
namespace {

struct Colour {
  double r, g, b;
};

// Measures from the nearest point of the rectangle shrunk by the radius, so only corners are cut:
// (3, 3) in the 3 to 61 square with radius 12 gives 288 > 144, outside. Each side must be at least
// twice the radius, since std::clamp needs low <= high.
bool inRoundRect(double x, double y, double left, double top, double right, double bottom, double radius) {
  if (x < left || x > right || y < top || y > bottom) return false;
  const double cx = std::clamp(x, left + radius, right - radius);
  const double cy = std::clamp(y, top + radius, bottom - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// The point is inside when it lies on the same side of all three edges, whichever way the corners
// wind; a zero, on an edge, counts as inside.
bool inTriangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy) {
  const double d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
  const double d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
  const double d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

// The colour at a point, or false where the icon is transparent; later shapes lie on top.
bool sample(double x, double y, Colour& out) {
  constexpr double kTileCentres[3] = {22.0, 32.0, 42.0};
  const Colour kTileColours[3] = {{228, 87, 79}, {240, 180, 60}, {47, 168, 154}};
  // The topmost shapes are tested first because the first hit returns.
  for (int i = 0; i < 3; ++i) {
    if (inRoundRect(x, y, kTileCentres[i] - 3.5, 24.5, kTileCentres[i] + 3.5, 31.5, 1.5)) {
      out = kTileColours[i];
      return true;
    }
  }
  // The triangle's first and third corners lie within the panel, so the tail joins it without a
  // gap.
  if (inRoundRect(x, y, 12, 14, 52, 41, 10) || inTriangle(x, y, 19, 37, 15, 51, 31, 40)) {
    out = {251, 247, 238};
    return true;
  }
  if (inRoundRect(x, y, 3, 3, 61, 61, 12)) {
    const double t = (y - 3) / 58;  // top to bottom: a lighter blue into a deeper one
    out = {58 + (35 - 58) * t, 74 + (44 - 74) * t, 140 + (90 - 140) * t};
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::uint32_t> drawAppIcon() {
  constexpr int kSamples = 4;
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(kAppIconSize) * kAppIconSize);
  for (int y = 0; y < kAppIconSize; ++y) {
    for (int x = 0; x < kAppIconSize; ++x) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          Colour c;
          // A miss leaves c unset, so it must be skipped before the sums.
          if (!sample(x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples, c)) continue;
          r += c.r;
          g += c.g;
          b += c.b;
          ++covered;
        }
      }
      if (covered == 0) {
        pixels.push_back(0);
        continue;
      }
      // Colour is averaged over the covered samples only, so edge pixels do not darken; coverage
      // goes into alpha alone, rounded: 8 of 16 samples give (2040 + 8) / 16 = 128.
      auto channel = [&](double sum) { return static_cast<std::uint32_t>(std::lround(sum / covered)); };
      const auto alpha = static_cast<std::uint32_t>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
      pixels.push_back(alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b));
    }
  }
  return pixels;
}

std::shared_ptr<image::ImageBARGB> appIconImage() {
  auto img = image::ImageBARGB::create(kAppIconSize, kAppIconSize, true);
  const std::vector<std::uint32_t> pixels = drawAppIcon();
  for (int y = 0; y < kAppIconSize; ++y)
    for (int x = 0; x < kAppIconSize; ++x) img->setPixel(x, y, pixels[static_cast<std::size_t>(y) * kAppIconSize + x]);
  return img;
}

std::vector<std::uint8_t> appIconArchive() { return testsupport::writeIar({testsupport::iarPlain(*appIconImage(), true)}); }

}  // namespace vell::samples
