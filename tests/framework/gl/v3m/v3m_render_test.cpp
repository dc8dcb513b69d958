// Drawing models: the fixture quad and a bone chain into RGB and ARGB targets with and without
// the depth test, subset and index rules, textures, near-plane clipping and back-face culling.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "framework/gl/depth_buffer.h"
#include "framework/gl/v3m/v3m_render_state.h"
#include "framework/image/image.h"
#include "framework/io/stream_memory.h"
#include "tests/support/v3m_writer.h"

namespace vell::gl::v3m {
namespace {

namespace w = vell::testsupport::v3m;
using w::kNone;
using w::Obj;

std::shared_ptr<V3MFile> read(const Obj& o) {
  const auto bytes = w::write(o);
  io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
  return readFile(in);
}

constexpr int kW = 12, kH = 10, kTex = 8;

// Model (x, y) in [0, 1] to pixels (2 + 8x, 1 + 8y); z and w unchanged.
Matrix44 placement() {
  Matrix44 m;
  m.identity();
  m(0, 0) = 8;
  m(1, 1) = 8;
  m(3, 0) = 2;
  m(3, 1) = 1;
  return m;
}

// Texel (c, r) is blue 30c + 1, green 30r + 1, red 7 (alpha 255 when it has one).
std::shared_ptr<image::Image> codedTexture(bool argb, int w = kTex, int h = kTex) {
  std::shared_ptr<image::Image> t;
  if (argb) {
    t = image::ImageBARGB::create(w, h);
  } else {
    t = image::ImageBRGB::create(w, h);
  }
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      t->setPixel(c, r, 0xFF000000u | 0x070000u | static_cast<std::uint32_t>((30 * r + 1) & 0xFF) << 8 |
                            static_cast<std::uint32_t>((30 * c + 1) & 0xFF));
    }
  }
  return t;
}

std::shared_ptr<image::Image> makeTarget(bool argb) {
  std::shared_ptr<image::Image> t;
  if (argb) {
    t = image::ImageBARGB::create(kW, kH);
  } else {
    t = image::ImageBRGB::create(kW, kH);
  }
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) t->setPixel(x, y, 0xFF404040u);
  }
  return t;
}

// Covered pixels carry texel (x - 2, y - 1); the others the background. An opaque ARGB texel
// reaches an RGB target through the 256-step mix (weight 255), one unit short of the texel.
void expectQuad(const image::Image& target, int x0, int x1, int y0, int y1, const std::string& what,
                bool mixed = false) {
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      const std::uint32_t want =
          in ? (0xFF070000u | static_cast<std::uint32_t>(30 * (y - 1) + 1) << 8 | static_cast<std::uint32_t>(30 * (x - 2) + 1))
             : 0xFF404040u;
      const std::uint32_t got = target.channelFlags() == 3 ? target.getPixel(x, y) : (target.getPixel(x, y) | 0xFF000000u);
      if (in && mixed) {
        for (int i = 0; i < 24; i += 8) {
          const int s = static_cast<int>((want >> i) & 0xFF), d = 0x40;
          ASSERT_EQ(static_cast<int>((got >> i) & 0xFF), d + ((s - d) * 255 >> 8)) << what << " at " << x << "," << y;
        }
        continue;
      }
      ASSERT_EQ(got, want) << what << " at " << x << "," << y;
    }
  }
}

struct Scene {
  std::shared_ptr<V3MFile> file;
  std::shared_ptr<image::Image> target;
  V3MRenderState state{placement()};
  explicit Scene(const Obj& o, bool argbTarget = false, bool argbTexture = false)
      : file(read(o)), target(makeTarget(argbTarget)) {
    state.target = target.get();
    state.addTexture("tex", codedTexture(argbTexture));
  }
  void draw() { state.drawModel(file->model); }
};

TEST(V3MRenderTest, QuadDrawsIntoRgbAndArgbTargetsWithAndWithoutDepth) {
  for (bool argbTarget : {false, true}) {
    for (bool argbTexture : {false, true}) {
      for (bool depth : {false, true}) {
        Scene s(w::quadFile(), argbTarget, argbTexture);
        DepthBuffer buffer(kW, kH);
        buffer.clear();
        if (depth) {
          s.state.depthPixels = buffer.pixels();
          s.state.depthStride = buffer.rowStride();
          s.state.depthWidth = kW;
          s.state.depthHeight = kH;
          s.state.depthTest = true;
        }
        s.draw();
        const std::string what = std::string(argbTarget ? "ARGB" : "RGB") + " target, " +
                                 (argbTexture ? "ARGB" : "RGB") + " texture" + (depth ? ", depth" : "");
        expectQuad(*s.target, 2, 10, 1, 9, what, argbTexture && !argbTarget);
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < kW; ++x) {
            const bool in = x >= 2 && x < 10 && y >= 1 && y < 9;
            ASSERT_EQ(buffer.pixels()[y * kW + x], depth && in ? 1 << 29 : DepthBuffer::kFar) << what;
          }
        }
      }
    }
  }
}

TEST(V3MRenderTest, NearerCellsKeepTheirPixels) {
  Scene s(w::quadFile());
  DepthBuffer buffer(kW, kH);
  buffer.clear();
  for (int x = 0; x < kW; ++x) buffer.pixels()[4 * kW + x] = 100;  // row 4 is nearer
  s.state.depthPixels = buffer.pixels();
  s.state.depthStride = buffer.rowStride();
  s.state.depthWidth = kW;
  s.state.depthHeight = kH;
  s.state.depthTest = true;
  s.draw();
  EXPECT_EQ(s.target->getPixel(5, 4) | 0xFF000000u, 0xFF404040u);
  EXPECT_EQ(s.target->getPixel(5, 5) & 0xFF, 30u * 3 + 1);
  EXPECT_EQ(buffer.pixels()[4 * kW + 5], 100);
  // The depth test on without a buffer draws through the plain functions.
  Scene t(w::quadFile());
  t.state.depthTest = true;
  t.draw();
  expectQuad(*t.target, 2, 10, 1, 9, "depth test without buffer");
}

TEST(V3MRenderTest, RgbTextureOnArgbTargetIsOpaque) {
  Scene s(w::quadFile(), true, false);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) s.target->setPixel(x, y, 0x10404040u);
  }
  s.draw();
  EXPECT_EQ(s.target->getPixel(3, 3) >> 24, 255u);
  EXPECT_EQ(s.target->getPixel(0, 0) >> 24, 0x10u);
}

TEST(V3MRenderTest, BoneChainPlacesTheMesh) {
  for (bool argbTarget : {false, true}) {
    for (bool depth : {false, true}) {
      // Leaf, middle, root translations add up to (0.25, 0.125) model units: 2 and 1 pixels.
      Scene s(w::boneChainFile(w::translation(0.125f, 0, 0), w::translation(0.125f, 0.125f, 0), w::identity()),
              argbTarget);
      DepthBuffer buffer(kW, kH);
      buffer.clear();
      if (depth) {
        s.state.depthPixels = buffer.pixels();
        s.state.depthStride = buffer.rowStride();
        s.state.depthWidth = kW;
        s.state.depthHeight = kH;
        s.state.depthTest = true;
      }
      s.draw();
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const bool in = x >= 4 && x < 12 && y >= 2 && y < 10;
          const std::uint32_t got = s.target->getPixel(x, y) | (argbTarget ? 0 : 0xFF000000u);
          ASSERT_EQ(buffer.pixels()[y * kW + x], depth && in ? 1 << 29 : DepthBuffer::kFar) << x << "," << y;
          if (!in) {
            ASSERT_EQ(got, 0xFF404040u) << x << "," << y;
          } else {
            ASSERT_EQ(got, 0xFF070000u | static_cast<std::uint32_t>(30 * (y - 2) + 1) << 8 |
                               static_cast<std::uint32_t>(30 * (x - 4) + 1))
                << x << "," << y << " argb " << argbTarget << " depth " << depth;
          }
        }
      }
    }
  }
}

// The quad file with its subset list (and index buffer) replaced.
Obj quadSubsets(std::vector<Obj> subsets, const std::vector<std::uint32_t>& indices = {0, 1, 2, 0, 2, 3}) {
  Obj f = w::quadFile();
  auto& m = f.lists[0][1].lists[0];
  m[1] = w::indexBuffer(11, 2, static_cast<std::uint32_t>(indices.size()), w::packIndices16(indices), 21);
  m[3] = w::mesh(13, "quad", 10, 11, kNone, std::move(subsets));
  return f;
}

// Pixel (8, 2) lies in the first triangle (0, 1, 2) only, (3, 7) in the second only.
bool drawnAt(const image::Image& t, int x, int y) { return (t.getPixel(x, y) | 0xFF000000u) != 0xFF404040u; }

TEST(V3MRenderTest, OnlyTriangleListsDraw) {
  for (std::uint32_t type : {1u, 2u, 3u, 5u}) {
    Scene s(quadSubsets({w::subset(14, type, 0, 3, 0, 4, 12), w::subset(15, 4, 3, 3, 0, 4, 12)}));
    s.draw();
    EXPECT_FALSE(drawnAt(*s.target, 8, 2)) << type;
    EXPECT_TRUE(drawnAt(*s.target, 3, 7)) << type;
  }
}

TEST(V3MRenderTest, IndexCountsAndOutOfRangeTriples) {
  // Seven indices: two triangles, the seventh never read (it would be out of range anyway).
  Scene s(quadSubsets({w::subset(14, 4, 0, 7, 0, 4, 12)}, {0, 1, 2, 0, 2, 3, 9}));
  s.draw();
  expectQuad(*s.target, 2, 10, 1, 9, "seven indices");
  // A triple holding the vertex count is skipped; the next one still draws.
  Scene t(quadSubsets({w::subset(14, 4, 0, 6, 0, 4, 12)}, {0, 1, 4, 0, 2, 3}));
  t.draw();
  EXPECT_FALSE(drawnAt(*t.target, 8, 2));
  EXPECT_TRUE(drawnAt(*t.target, 3, 7));
}

TEST(V3MRenderTest, TexturesByName) {
  {
    Scene s(w::quadFile());
    s.state.textures.clear();
    s.draw();
    EXPECT_FALSE(drawnAt(*s.target, 5, 5)) << "unregistered";
    s.state.addTexture("tex", nullptr);
    s.state.addTexture("tex", codedTexture(false));  // the first entry stays
    EXPECT_EQ(s.state.findTexture("tex"), nullptr);
    s.draw();
    EXPECT_FALSE(drawnAt(*s.target, 5, 5)) << "null image";
  }
  {
    Scene s(w::quadFile());
    const image::Image* first = s.state.findTexture("tex");
    s.state.addTexture("tex", codedTexture(true));
    EXPECT_EQ(s.state.findTexture("tex"), first);
    EXPECT_EQ(s.state.findTexture("other"), nullptr);
  }
  for (auto [tw, th] : {std::pair{0, 8}, std::pair{8, 0}, std::pair{0, 0}}) {
    Scene s(w::quadFile());
    s.state.textures.clear();
    s.state.addTexture("tex", image::ImageBRGB::create(tw, th));
    s.draw();
    EXPECT_FALSE(drawnAt(*s.target, 5, 5)) << tw << "x" << th;
  }
}

TEST(V3MRenderTest, TextureCoordinatesScaleByTheTextureSize) {
  // A 64-texel-wide texture: u = 1 reaches texel 63 at the right edge, u = 0 texel 0.
  Scene s(w::quadFile());
  s.state.textures.clear();
  auto wide = codedTexture(false, 64, 8);
  s.state.addTexture("tex", wide);
  s.draw();
  // Pixel 2 samples texel column 4 (centre 0.5 of 8 pixels over 64 texels), pixel 9 column 60.
  EXPECT_EQ(s.target->getPixel(2, 1) & 0xFF, static_cast<std::uint32_t>((30 * 4 + 1) & 0xFF));
  EXPECT_EQ(s.target->getPixel(9, 1) & 0xFF, static_cast<std::uint32_t>((30 * 60 + 1) & 0xFF));
}

TEST(V3MRenderTest, NearPlaneClipping) {
  {
    Scene s(w::quadFile());
    s.state.transform(3, 2) = -1;  // z = 0.5 - 1: behind the near plane
    s.draw();
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) ASSERT_FALSE(drawnAt(*s.target, x, y)) << x << "," << y;
    }
  }
  {
    Scene s(w::quadFile());
    // z = x - 0.5 (with the 0.5 of the vertices): the left half lies behind.
    s.state.transform(0, 2) = 1;
    s.state.transform(2, 2) = 0;
    s.state.transform(3, 2) = -0.5f;
    s.draw();
    for (int y = 1; y < 9; ++y) {
      EXPECT_FALSE(drawnAt(*s.target, 5, y)) << y;
      EXPECT_TRUE(drawnAt(*s.target, 6, y)) << y;
      EXPECT_EQ(s.target->getPixel(6, y) & 0xFF, 30u * 4 + 1) << y;
    }
  }
}

TEST(V3MRenderTest, CounterClockwiseTrianglesAreCulledAndTheYFlipReversesWinding) {
  Scene ccw(w::quadFile(false));
  ccw.draw();
  EXPECT_FALSE(drawnAt(*ccw.target, 5, 5));
  // The mesh layer's bake negates y, which turns the screen winding over.
  Matrix44 flip;
  flip.setScale(1, -1, 1, 1);
  Matrix44 down = placement();
  down(3, 1) = 9;  // y in [-1, 0] to pixels 1..9
  for (bool clockwise : {true, false}) {
    Scene s(w::quadFile(clockwise));
    V3MModel::applyTransform(*s.file, flip);
    s.state.transform = down;
    s.draw();
    EXPECT_EQ(drawnAt(*s.target, 5, 5), !clockwise) << clockwise;
  }
}

TEST(V3MRenderTest, StrideWithoutRoomForTextureCoordinatesDrawsTexelZero) {
  Obj f = w::quadFile();
  const std::vector<w::Vertex> v = {{0, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 1, 0}, {1, 1, 0.5f, 1, 1}, {0, 1, 0.5f, 0, 1}};
  f.lists[0][1].lists[0][0] = w::vertexBuffer(10, 0xE, 16, 4, w::packVertices(v, 0xE, 16), 20);  // uv at 28
  Scene s(f);
  s.draw();
  EXPECT_EQ(s.target->getPixel(8, 7) & 0xFFFF, 0x0101u);
}

}  // namespace
}  // namespace vell::gl::v3m
