#pragma once
// Random pictures and pixel access for the filter tests' naive references.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>

#include "framework/image/image.h"

namespace vell::image::filtertest {

struct Px {
  int b = 0, g = 0, r = 0, a = 0;
  bool operator==(const Px&) const = default;
};

inline Px readPx(const Image& img, int mx, int my) {
  const std::uint8_t* q = img.pixelAddress(mx, my);
  switch (img.pixelFormat()) {
    case kFormatBRGB: return {q[0], q[1], q[2], 0};
    case kFormatBARGB: return {q[0], q[1], q[2], q[3]};
    default: return {q[0], q[0], q[0], 0};
  }
}

inline void writePx(Image& img, int mx, int my, const Px& p) {
  std::uint8_t* q = img.pixelAddress(mx, my);
  const int n = img.bytesPerPixel();
  const int v[4] = {p.b, p.g, p.r, p.a};
  for (int i = 0; i < n; ++i) q[i] = static_cast<std::uint8_t>(v[i]);
}

class Random {
 public:
  explicit Random(std::uint32_t seed) : gen_(seed) {}
  int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  // Bytes with the values where rules change over-represented.
  int byte() {
    static const int special[] = {0, 0, 1, 2, 127, 128, 254, 255, 255};
    return (*this)(0, 2) == 0 ? special[(*this)(0, 8)] : (*this)(0, 255);
  }

 private:
  std::mt19937 gen_;
};

// Random bytes; 3-byte images with a random row alignment and row order.
inline std::shared_ptr<Image> randomImage(Random& rnd, int format, int w, int h) {
  std::shared_ptr<Image> img;
  switch (format) {
    case kFormatBRGB: img = ImageBRGB::create(w, h, rnd(0, 1) ? 4 : 1, rnd(0, 1) == 1); break;
    case kFormatBARGB: img = ImageBARGB::create(w, h); break;
    case kFormatBI: img = ImageBI::create(w, h); break;
    default: img = ImageBS::create(w, h); break;
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = img->pixelAddress(0, y);
    for (int i = 0; i < w * img->bytesPerPixel(); ++i) row[i] = static_cast<std::uint8_t>(rnd.byte());
  }
  return img;
}

// An independent copy with the same origin and clip rectangle.
inline std::shared_ptr<Image> copyOf(const Image& img) {
  auto c = img.clone();
  if (!c) {
    auto bi = ImageBI::create(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) std::copy_n(img.pixelAddress(0, y), img.width(), bi->pixelAddress(0, y));
    bi->setOrigin(img.originX(), img.originY());
    bi->setClipRect(img.clipRect());
    c = bi;
  }
  return c;
}

// A random clip rectangle: the whole image or a part of it.
inline Rect randomClip(Random& rnd, int w, int h) {
  if (rnd(0, 2) == 0) return Rect(0, 0, w, h);
  const int cx = rnd(0, w), cy = rnd(0, h);
  return Rect(cx, cy, rnd(0, w - cx), rnd(0, h - cy));
}

}  // namespace vell::image::filtertest
