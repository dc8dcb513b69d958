#pragma once
// Fixtures of the span tests: exact-size pixel buffers (so that any read or write outside them
// is caught by the sanitizer build), textures whose texels encode their column and row, and
// edge vertices that put chosen texel coordinates at pixel centres.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/gl/clip_vertex.h"
#include "framework/gl/span_tables.h"
#include "framework/gl/span_target.h"

namespace vell::gl::testing {

enum class Shape { kEntry, kPerspective, kAffine, kSingleRow };
inline const Shape kShapes[] = {Shape::kPerspective, Shape::kAffine, Shape::kSingleRow};

inline const char* shapeName(Shape s) {
  switch (s) {
    case Shape::kEntry: return "entry";
    case Shape::kPerspective: return "perspective";
    case Shape::kAffine: return "affine";
    case Shape::kSingleRow: return "single-row";
  }
  return "?";
}

inline SpanFunction shapeOf(const SpanEntry& e, Shape shape) {
  switch (shape) {
    case Shape::kEntry: return e.entry;
    case Shape::kPerspective: return e.perspective;
    case Shape::kAffine: return e.affine;
    case Shape::kSingleRow: return e.singleRow;
  }
  return nullptr;
}

// key 0..63: 32 and up are the depth-tested table.
inline SpanFunction spanFunction(int key, Shape shape) {
  return shapeOf(key < 32 ? kScalarSpans[key] : kScalarDepthSpans[key - 32], shape);
}

struct Pixels {
  int width = 0, height = 0, bpp = 3;
  std::vector<std::uint8_t> bytes;

  Pixels(int w, int h, int bytesPerPixel, std::uint8_t fill = 0xEE)
      : width(w), height(h), bpp(bytesPerPixel), bytes(static_cast<std::size_t>(w * h * bytesPerPixel), fill) {}
  std::uint8_t* at(int x, int y) { return bytes.data() + (y * width + x) * bpp; }
  const std::uint8_t* at(int x, int y) const { return bytes.data() + (y * width + x) * bpp; }
  int stride() const { return width * bpp; }
  void set(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255) {
    const std::uint8_t px[4] = {b, g, r, a};
    std::memcpy(at(x, y), px, static_cast<std::size_t>(bpp));
  }
};

// Texel (c, r) holds blue 8c, green 8r, red 0x5A and the given alpha.
inline Pixels codedTexture(int w, int h, int bpp, std::uint8_t alpha = 255) {
  Pixels t(w, h, bpp);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) t.set(c, r, static_cast<std::uint8_t>(8 * c), static_cast<std::uint8_t>(8 * r), 0x5A, alpha);
  }
  return t;
}

inline SpanTarget makeTarget(Pixels& target, const Pixels& texture, int opacity = 255, int blendMode = 0,
                             std::int32_t* depth = nullptr, int depthStride = 0) {
  return SpanTarget(target.bytes.data(), target.stride(), target.width, target.height, texture.bytes.data(),
                    texture.stride(), texture.width, texture.height, depth, depthStride,
                    depth ? target.width : 0, depth ? target.height : 0, opacity, blendMode);
}

// The two edge vertices of a span on row y from x0 to x1 whose texel coordinates run linearly
// from (u0, v0) to (u1, v1), with 1/w = q at both ends.
struct Edges {
  ClipVertex left, right;
};
inline Edges affineEdges(int y, float x0, float x1, float u0, float u1, float v0, float v1, float z = 0.5f,
                         float q = 1) {
  const float yc = static_cast<float>(y) + 0.5f;
  return {ClipVertex{x0, yc, z, q, u0 * q, v0 * q}, ClipVertex{x1, yc, z, q, u1 * q, v1 * q}};
}

// A one-pixel span at pixel x whose centre samples texel coordinate (u, v) in the given shape.
// The perspective form has 1/w of 0.5 and 1.5 at the ends (1 at the centre) and keeps u*q and
// v*q constant, so the coordinate at the centre is exact.
inline Edges pixelEdges(Shape shape, int x, int y, float u, float v) {
  const float yc = static_cast<float>(y) + 0.5f;
  const float x0 = static_cast<float>(x);
  if (shape == Shape::kPerspective) return {ClipVertex{x0, yc, 0.5f, 0.5f, u, v}, ClipVertex{x0 + 1, yc, 0.5f, 1.5f, u, v}};
  return {ClipVertex{x0, yc, 0.5f, 1, u, v}, ClipVertex{x0 + 1, yc, 0.5f, 1, u, v}};
}

inline void drawSpan(int key, Shape shape, const SpanTarget& t, int y, int xBegin, int xEnd, const Edges& e) {
  SpanFunction f = spanFunction(key, shape);
  ASSERT_NE(f, nullptr) << "key " << key << " " << shapeName(shape);
  f(&t, y, xBegin, xEnd, &e.left, &e.right);
}

// Hex rows of a picture, for failure messages.
inline std::string dump(const Pixels& p) {
  std::string s;
  char buf[4];
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      for (int i = 0; i < p.bpp; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p.at(x, y)[i]);
        s += buf;
      }
      s += ' ';
    }
    s += '\n';
  }
  return s;
}

inline void expectPicture(const Pixels& want, const Pixels& got, const std::string& what) {
  EXPECT_TRUE(want.bytes == got.bytes) << what << "\nexpected:\n" << dump(want) << "actual:\n" << dump(got);
}

}  // namespace vell::gl::testing
