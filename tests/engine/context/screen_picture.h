#pragma once
// A picture for thumbnails: four quadrants (and a white dot at (1, 1) when asked for), as a
// colour function and as a component painting it.
#include <cstdint>

#include "framework/image/image.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"

namespace kiv::testing {

// The colour 0xRRGGBB of (x, y) in a picture of w x h.
inline std::uint32_t pattern(int x, int y, int w, int h, bool dot = true) {
  if (dot && x == 1 && y == 1) return 0xFFFFFF;
  if (y < h / 2) return x < w / 2 ? 0xFF0000 : 0x00FF00;
  return x < w / 2 ? 0x0000FF : 0x808080;
}

// The quadrants without the dot over the component's rectangle.
class Picture : public vell::imagecompo::Component {
 public:
  void paint(vell::imagecompo::Canvas& canvas) override {
    vell::image::Image& image = *canvas.getImage();
    const vell::Rect& r = getRect();
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) image.setPixel(r.x + x, r.y + y, 0xFF000000 | pattern(x, y, r.width, r.height, false));
  }
};

}  // namespace kiv::testing
