#include "samples/sample_pictures.h"

#include <algorithm>
#include <cmath>

namespace vell::samples {

namespace {

constexpr int kCharacterWidth = 120, kCharacterHeight = 200;

// A background: colour bands that differ in every picture, so any mix of two shows.
std::shared_ptr<image::Image> background(std::uint32_t seed) {
  auto img = image::ImageBRGB::create(kSampleWidth, kSampleHeight);
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x) {
      const std::uint32_t band = static_cast<std::uint32_t>((x / 40 + y / 30 + seed) % 4);
      img->setPixel(x, y, 0xFF000000 | (((band * 60 + seed * 70) & 0xFF) << 16) |
                              ((static_cast<std::uint32_t>(x * 255 / kSampleWidth) ^ (seed * 90)) & 0xFF) << 8 |
                              (static_cast<std::uint32_t>(y * 255 / kSampleHeight) & 0xFF));
    }
  return img;
}

// 0 outside, 1 inside, a ramp of one pixel across the edge: the coverage of a pixel by a
// shape whose signed distance (negative inside) is d.
double coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

// Signed distances of the figure's parts, in the picture's pixels (centre of the pixel given).
double circle(double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) - r; }
double box(double x, double y, double l, double t, double r, double b, double round) {
  // The distance to the inner box shrunk by the rounding, less the rounding.
  const double dx = std::max(l + round - x, x - (r - round));
  const double dy = std::max(t + round - y, y - (b - round));
  return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(0.0, std::max(dx, dy)) - round;
}

// Paints a shape of one colour over the picture with its coverage as alpha.
template <class Distance>
void paint(image::Image& img, std::uint32_t color, Distance distance) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const double a = coverage(distance(x + 0.5, y + 0.5));
      if (a <= 0) continue;
      const std::uint32_t under = img.getPixel(x, y);
      const double ua = (under >> 24) / 255.0;
      const double oa = a + ua * (1 - a);
      auto mix = [&](int shift) {
        const double s = (color >> shift) & 0xFF, u = (under >> shift) & 0xFF;
        return static_cast<std::uint32_t>(std::lround((s * a + u * ua * (1 - a)) / oa)) << shift;
      };
      const std::uint32_t alpha = static_cast<std::uint32_t>(std::lround(oa * 255));
      img.setPixel(x, y, (alpha << 24) | mix(16) | mix(8) | mix(0));
    }
}

}  // namespace

std::shared_ptr<image::Image> drawSampleCharacter() {
  auto img = image::ImageBARGB::create(kCharacterWidth, kCharacterHeight);
  paint(*img, 0xFF3050A0u, [](double x, double y) { return box(x, y, 30, 70, 90, 160, 12); });   // coat
  paint(*img, 0xFF303030u, [](double x, double y) { return box(x, y, 38, 150, 56, 198, 6); });   // legs
  paint(*img, 0xFF303030u, [](double x, double y) { return box(x, y, 64, 150, 82, 198, 6); });
  paint(*img, 0xFF3050A0u, [](double x, double y) { return box(x, y, 14, 78, 32, 140, 8); });    // arms
  paint(*img, 0xFF3050A0u, [](double x, double y) { return box(x, y, 88, 78, 106, 140, 8); });
  paint(*img, 0xFFF0C8A0u, [](double x, double y) { return circle(x, y, 60, 40, 28); });        // head
  paint(*img, 0xFF503020u, [](double x, double y) { return box(x, y, 32, 10, 88, 30, 10); });    // hair
  paint(*img, 0xFF202020u, [](double x, double y) { return circle(x, y, 50, 42, 3.5); });       // eyes
  paint(*img, 0xFF202020u, [](double x, double y) { return circle(x, y, 70, 42, 3.5); });
  return img;
}

std::vector<std::shared_ptr<image::Image>> samplePictures() {
  auto rule = image::ImageBS::create(kSampleWidth, kSampleHeight);
  for (int y = 0; y < kSampleHeight; ++y)
    for (int x = 0; x < kSampleWidth; ++x)
      rule->pixelAddress(x, y)[0] = static_cast<std::uint8_t>((x + y) * 255 / (kSampleWidth + kSampleHeight));
  return {background(0), background(1), background(2), rule, drawSampleCharacter()};
}

}  // namespace vell::samples
