/*
 * Describes each cursor as a signed distance function and turns it into pixels. drawAppCursor
 * picks the function and the hot spot by name, render samples the function at each pixel's centre,
 * and appCursorArchive packs the image as a single archive entry. Shapes combine by min for a
 * union and by max for an intersection.
 */
#include "samples/app_cursors.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/support/iar_writer.h"

namespace vell::samples {
namespace {

using Shape = std::function<double(double, double)>;  // signed distance, negative inside

// Projects the point onto the line and clamps t to the ends: (12, 2) against (12, 5)-(12, 18)
// gives t = 0 and distance 3. The ends must differ, or the division is by zero.
double segment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Black inside, a white edge of 1.5 pixels around, smoothed over a pixel.
std::shared_ptr<image::ImageBARGB> render(const Shape& shape, int hotX, int hotY) {
  auto img = image::ImageBARGB::create(kCursorSize, kCursorSize, true);
  for (int y = 0; y < kCursorSize; ++y)
    for (int x = 0; x < kCursorSize; ++x) {
      const double d = shape(x + 0.5, y + 0.5);
      // At d = 0 the pixel is opaque mid grey, at 0.5 opaque white, at 1.5 white with alpha 128,
      // and from 2 on transparent.
      const double inner = std::clamp(0.5 - d, 0.0, 1.0), outer = std::clamp(0.5 - (d - 1.5), 0.0, 1.0);
      const auto grey = static_cast<std::uint32_t>(std::lround(255 * (1 - inner)));
      const auto alpha = static_cast<std::uint32_t>(std::lround(255 * outer));
      img->setPixel(x, y, alpha << 24 | grey << 16 | grey << 8 | grey);
    }
  img->setOrigin(hotX, hotY);
  return img;
}

}  // namespace

std::shared_ptr<image::ImageBARGB> drawAppCursor(std::string_view name) {
  if (name == "ID_CURSOR_20") {
    return render([](double x, double y) {
      const double r = std::hypot(x - 16, y - 16);
      return std::min(std::abs(r - 10) - 1.5, r - 2.5);
    }, 16, 16);
  }
  if (name == "ID_CURSOR_21") {
    return render([](double x, double y) {
      // A wedge from the edge (4, 6)-(4, 26) to the tip (28, 16).
      return std::max({4 - x, std::abs(y - 16) - (28 - x) * 10 / 24.0, x - 28});
    }, 27, 16);
  }
  if (name == "ID_CURSOR_HAND") {
    return render([](double x, double y) {
      // A capsule of radius 2.5 whose top lies at y = 2.5, hence the hot spot near it at (12, 3).
      const double finger = segment(x, y, 12, 5, 12, 18) - 2.5;
      const double palm = std::max({8 - x, x - 25, 15 - y, y - 29});
      const double knuckles = std::min({segment(x, y, 16.5, 14, 16.5, 18) - 2.2, segment(x, y, 20.5, 15, 20.5, 18) - 2.2,
                                        segment(x, y, 24, 16, 24, 19) - 1.5});
      return std::min({finger, palm, knuckles});
    }, 12, 3);
  }
  return nullptr;
}

std::vector<std::uint8_t> appCursorArchive(std::string_view name) {
  const auto img = drawAppCursor(name);
  if (!img) return {};
  testsupport::IarEntry entry = testsupport::iarPlain(*img, true);
  entry.originX = img->originX();
  entry.originY = img->originY();
  return testsupport::writeIar({entry});
}

}  // namespace vell::samples
