// Model drawing: a grid mesh covering a 1280x720 frame, drawn with the SIMD span fillers beside
// the scalar span functions as timed pairs; with and without the depth test, nearest and
// bilinear.
//
// Why nearest sampling gains nothing over a whole frame (about 0.97x, with or without depth)
// while bilinear gains 1.4x: every row of this grid reads a single texture row (v is constant
// along a row: the single-row shape), and the rows are short, 89,856 spans a frame, 10.3 pixels
// on average. At that width the SIMD filler's fixed cost per span (choosing the shape and
// setting up its vectors, then an 8-pixel step or two with a masked tail) is what the scalar
// single-row loop spends on the whole span: callgrind counts 408 instructions a span for the
// SIMD form against 378 for the scalar one. bench/gl_span_bench.cpp's BM_SpanRatioByWidth shows
// the same for the single-row shape alone: nearest 0.8-0.97x at 4 pixels, 1.04-1.12x at 16,
// 1.7-1.9x at 64; bilinear, with more work per pixel, gains from 4 pixels on (1.3x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/pair_timing.h"
#include "framework/gl/depth_buffer.h"
#include "framework/gl/v3m/v3m.h"
#include "framework/gl/v3m/v3m_render_state.h"
#include "framework/image/cpu_features.h"
#include "framework/image/image.h"
#include "framework/io/stream_memory.h"
#include "tests/support/v3m_writer.h"

namespace {

using namespace vell;
namespace w = vell::testsupport::v3m;

constexpr int kFrameW = 1280, kFrameH = 720;

// A (cols x rows)-quad grid over [0, 1]^2 with a little depth relief, clockwise on screen.
std::shared_ptr<gl::v3m::V3MFile> gridModel(int cols, int rows) {
  std::vector<w::Vertex> v;
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= cols; ++c) {
      const float x = static_cast<float>(c) / static_cast<float>(cols), y = static_cast<float>(r) / static_cast<float>(rows);
      v.push_back({x, y, 0.4f + 0.1f * x * y, x, y});
    }
  }
  std::vector<std::uint32_t> idx;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::uint32_t a = static_cast<std::uint32_t>(r * (cols + 1) + c), b = a + 1,
                          d = a + static_cast<std::uint32_t>(cols + 1), e = d + 1;
      idx.insert(idx.end(), {a, b, e, a, e, d});
    }
  }
  const auto n = static_cast<std::uint32_t>(v.size());
  const auto m = static_cast<std::uint32_t>(idx.size());
  const w::Obj f = w::file({{w::version(2, 2, 0),
                             w::model(3, w::kNone,
                                      {w::vertexBuffer(10, 0x2, 20, n, w::packVertices(v, 0x2, 20)),
                                       w::indexBuffer(11, 4, m, w::packIndices32(idx)), w::material(12, "mat", "tex"),
                                       w::mesh(13, "grid", 10, 11, w::kNone, {w::subset(14, 4, 0, m, 0, n, 12)})})}});
  const auto bytes = w::write(f);
  io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
  return gl::v3m::readFile(in);
}

// One frame of the grid through the SIMD span fillers beside the scalar span functions, as timed
// pairs: "ratio" is the scalar time over the SIMD time.
void BM_DrawModel(benchmark::State& state) {
  const bool depthTest = state.range(0) != 0;
  const bool bilinear = state.range(1) != 0;
  const int cols = 64, rows = 36;
  const auto file = gridModel(cols, rows);
  auto target = image::ImageBRGB::create(kFrameW, kFrameH);
  auto texture = image::ImageBRGB::create(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) texture->setPixel(x, y, static_cast<std::uint32_t>(x * 0x010203 + y * 0x030201));
  }
  gl::DepthBuffer depth(kFrameW, kFrameH);
  gl::Matrix44 place;
  place.setScale(kFrameW, kFrameH, 1, 1);
  gl::v3m::V3MRenderState rs(place);
  rs.target = target.get();
  rs.addTexture("tex", texture);
  rs.depthPixels = depth.pixels();
  rs.depthStride = depth.rowStride();
  rs.depthWidth = kFrameW;
  rs.depthHeight = kFrameH;
  rs.depthTest = depthTest;
  rs.bilinear = bilinear;
  const bool saved = image::enableSseKernels;
  const auto frame = [&](bool simd) {
    image::enableSseKernels = simd;
    if (depthTest) depth.clear();
    rs.drawModel(file->model);
    benchmark::ClobberMemory();
  };
  vell::bench::timeInterleaved(state, 1, {{"simd", [&] { frame(true); }, {}}, {"scalar", [&] { frame(false); }, {}}});
  image::enableSseKernels = saved;
  state.SetLabel(std::to_string(cols * rows * 2) + " triangles");
}
BENCHMARK(BM_DrawModel)
    ->ArgNames({"depth", "bilinear"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.4);

}  // namespace
