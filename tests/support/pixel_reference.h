#pragma once
// Naive pixel arithmetic for the image tests' reference implementations, written from the
// rules one pixel at a time, and random pictures to run them on.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>

#include "framework/image/image.h"

namespace vell::testsupport::ref {

// One pixel as numbers: colour channels and alpha (grey pixels carry the grey in b, g and r).
struct Px {
  int b = 0, g = 0, r = 0, a = 0;
  bool operator==(const Px&) const = default;
};

inline int lerp(int d, int s, int w) { return d + (((s - d) * w) >> 8); }
inline int sat(int v) { return std::min(v, 255); }

template <class F>
Px each(Px d, const Px& s, F f) {
  d.b = f(d.b, s.b);
  d.g = f(d.g, s.g);
  d.r = f(d.r, s.r);
  return d;
}

inline Px withAlpha(const Px& c, int a) { return {c.b, c.g, c.r, a}; }
inline Px lerpPx(const Px& d, const Px& s, int w) {
  return each(d, s, [w](int dc, int sc) { return lerp(dc, sc, w); });
}

// Alpha-over onto a 4-byte pixel, plain rule, source weight w.
inline Px plainOver(const Px& d, const Px& s, int w) {
  if (d.a == 0 || w == 255) return withAlpha(s, w);
  if (w == 0) return d;
  if (d.a == 255) return withAlpha(lerpPx(d, s, w), 255);
  const int k = (255 - w) * d.a / 255, a = w + k;
  return withAlpha(each(d, s, [&](int dc, int sc) { return (sc * w + dc * k) / a; }), a);
}

// The MMX rule: keep first, then the shortcuts, then the 16-bit reciprocal step.
inline Px mmxOver(const Px& d, const Px& s, int w, bool keep) {
  if (keep) return d;
  if (d.a == 0 || w == 255) return withAlpha(s, w);
  if (d.a == 255) return withAlpha(lerpPx(d, s, w), 255);
  const int k = ((255 - w) * d.a + 255) >> 8, a = w + k;
  const unsigned r = (65536u / static_cast<unsigned>(a)) & 0xFFFF;
  return withAlpha(each(d, s, [&](int dc, int sc) {
                     return static_cast<int>((static_cast<unsigned>(sc * w + dc * k) * r) >> 16);
                   }),
                   a);
}

// Colour min((d * dA) div 255 + (s * w) div 255, 255), alpha 255.
inline Px addWeighted(const Px& d, const Px& s, int w) {
  return withAlpha(each(d, s, [&](int dc, int sc) { return sat(dc * d.a / 255 + sc * w / 255); }), 255);
}

// A 4-byte source over a 3-byte pixel, the quotient rounded toward zero; opaque copies.
inline Px alphaOverRgb(const Px& d, const Px& s) {
  if (s.a == 0) return d;
  if (s.a == 255) return withAlpha(s, d.a);
  return each(d, s, [&](int dc, int sc) {
    const int t = (sc - dc) * s.a;
    return dc + (t < 0 ? -((-t) >> 8) : t >> 8);
  });
}

// ---- pixels of images (memory positions)

inline Px readPx(const image::Image& img, int mx, int my) {
  const std::uint8_t* q = img.pixelAddress(mx, my);
  switch (img.pixelFormat()) {
    case image::kFormatBRGB: return {q[0], q[1], q[2], 0};
    case image::kFormatBARGB: return {q[0], q[1], q[2], q[3]};
    default: return {q[0], q[0], q[0], 0};
  }
}

inline void writePx(image::Image& img, int mx, int my, const Px& p) {
  std::uint8_t* q = img.pixelAddress(mx, my);
  switch (img.pixelFormat()) {
    case image::kFormatBRGB:
      q[0] = static_cast<std::uint8_t>(p.b), q[1] = static_cast<std::uint8_t>(p.g), q[2] = static_cast<std::uint8_t>(p.r);
      break;
    case image::kFormatBARGB:
      q[0] = static_cast<std::uint8_t>(p.b), q[1] = static_cast<std::uint8_t>(p.g), q[2] = static_cast<std::uint8_t>(p.r);
      q[3] = static_cast<std::uint8_t>(p.a);
      break;
    default:
      q[0] = static_cast<std::uint8_t>(p.b);
      break;
  }
}

// ---- random pictures

class Random {
 public:
  explicit Random(std::uint32_t seed) : gen_(seed) {}
  int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
  // Bytes with the values where rules change (0, 1, 127, 128, 254, 255) over-represented.
  int byte() {
    static const int special[] = {0, 0, 1, 2, 127, 128, 254, 255, 255};
    return (*this)(0, 2) == 0 ? special[(*this)(0, 8)] : (*this)(0, 255);
  }
  std::mt19937& engine() { return gen_; }

 private:
  std::mt19937 gen_;
};

// A picture of random bytes: 3-byte images with a random row alignment and row order.
inline std::shared_ptr<image::Image> randomImage(Random& rnd, int format, int w, int h) {
  std::shared_ptr<image::Image> img;
  switch (format) {
    case image::kFormatBRGB: img = image::ImageBRGB::create(w, h, rnd(0, 1) ? 4 : 1, rnd(0, 1) == 1); break;
    case image::kFormatBARGB: img = image::ImageBARGB::create(w, h); break;
    case image::kFormatBI: img = image::ImageBI::create(w, h); break;
    default: img = image::ImageBS::create(w, h); break;
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = img->pixelAddress(0, y);
    for (int i = 0; i < w * img->bytesPerPixel(); ++i) row[i] = static_cast<std::uint8_t>(rnd.byte());
  }
  return img;
}

// An independent copy with the same origin and clip rectangle (indexed images copied by hand).
inline std::shared_ptr<image::Image> copyOf(const image::Image& img) {
  auto c = img.clone();
  if (!c) {
    auto bi = image::ImageBI::create(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
      std::copy_n(img.pixelAddress(0, y), img.width(), bi->pixelAddress(0, y));
    }
    bi->setOrigin(img.originX(), img.originY());
    bi->setClipRect(img.clipRect());
    c = bi;
  }
  return c;
}

}  // namespace vell::testsupport::ref
