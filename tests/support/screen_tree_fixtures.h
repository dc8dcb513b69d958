#pragma once
// Small components and helpers shared by the component-tree tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/message.h"
#include "framework/image/image.h"
#include "framework/screen/image_draw_component.h"
#include "framework/screen/input_component.h"
#include "framework/screen/screen_memory.h"

namespace vell::screentest {

using imagecompo::Component;
using imagecompo::ComponentRef;
using imagecompo::InputableComponent;

// A component that fills its own rectangle with one colour and counts its paints.
class Box : public InputableComponent {
 public:
  Box(Rect r, std::uint32_t argb, int* destroyed = nullptr) : argb_(argb), destroyed_(destroyed) {
    setRect(r);
    setOpaque((argb >> 24) == 0xFF);
  }
  ~Box() override {
    if (destroyed_) ++*destroyed_;
  }
  void paint(screen2d::Canvas& canvas) override {
    ++paints;
    const Rect& r = getRect();
    canvas.getImage()->fillRect(r.x, r.y, r.width, r.height, argb_);
  }
  int paints = 0;

 private:
  std::uint32_t argb_;
  int* destroyed_;
};

template <class T, class... A>
boost::intrusive_ptr<T> make(A&&... a) {
  return imagecompo::makeComponent<T>(static_cast<A&&>(a)...);
}

// Runs every posted message.
inline void drain() {
  while (core::MessagePump::getInstance().dispatchOne()) {
  }
}

// An image filled with one colour.
inline std::shared_ptr<image::Image> solid(bool alpha, int w, int h, std::uint32_t argb) {
  std::shared_ptr<image::Image> img;
  if (alpha) img = image::ImageBARGB::create(w, h, true);
  else img = image::ImageBRGB::create(w, h, 1, false);
  img->setRect(0, 0, w, h, argb);
  return img;
}

// An image whose pixels differ everywhere (so misplaced pixels show).
inline std::shared_ptr<image::Image> pattern(bool alpha, int w, int h, std::uint32_t seed, int alphaValue = 255) {
  std::shared_ptr<image::Image> img = alpha ? std::shared_ptr<image::Image>(image::ImageBARGB::create(w, h, true))
                                            : std::shared_ptr<image::Image>(image::ImageBRGB::create(w, h, 1, false));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ seed;
      img->setPixel(x, y, (static_cast<std::uint32_t>(alphaValue) << 24) | (v & 0xFFFFFF));
    }
  return img;
}

// Bytes of two images of the same size differ nowhere.
inline bool samePixels(const image::Image& a, const image::Image& b, std::string* where = nullptr) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.getPixel(x - a.originX(), y - a.originY()) != b.getPixel(x - b.originX(), y - b.originY())) {
        if (where) *where = std::to_string(x) + "," + std::to_string(y);
        return false;
      }
  return true;
}

}  // namespace vell::screentest
