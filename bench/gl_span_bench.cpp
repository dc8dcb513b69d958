// Triangle setup and the scalar span functions: triangles per second through rasterizeTriangle
// with a span that does nothing, pixels per second of every scalar key and shape (the baseline
// of the SIMD span fillers) beside the SIMD fillers, and of the blend-operator keys per blend
// mode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/pair_timing.h"
#include "framework/gl/clip_vertex.h"
#include "framework/gl/depth_buffer.h"
#include "framework/gl/rasterize.h"
#include "framework/gl/span_tables.h"
#include "framework/gl/span_target.h"
#include "framework/image/cpu_features.h"

namespace {

using vell::gl::ClipVertex;
using vell::gl::SpanFunction;
using vell::gl::SpanTarget;

void noSpan(const SpanTarget*, int, int xBegin, int, const ClipVertex*, const ClipVertex*) {
  benchmark::DoNotOptimize(xBegin);
}

// A triangle of about size x size / 2 pixels, moved a little each time so the setup sees new
// values.
void BM_RasterizeTriangle(benchmark::State& state) {
  const float size = static_cast<float>(state.range(0));
  float offset = 0;
  for (auto _ : state) {
    const ClipVertex a{10.3f + offset, 5.7f, 0.5f, 1, 0, 0};
    const ClipVertex b{10.3f + size + offset, 6.1f, 0.5f, 1, 1, 0};
    const ClipVertex c{12.9f + offset, 5.2f + size, 0.5f, 1, 0, 1};
    vell::gl::rasterizeTriangle(a, b, c, noSpan, nullptr);
    offset = offset > 4 ? 0 : offset + 0.37f;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("triangles");
}
BENCHMARK(BM_RasterizeTriangle)->Arg(4)->Arg(32)->Arg(256);

struct SpanFixture {
  static constexpr int kWidth = 256;
  static constexpr int kTexture = 256;
  static constexpr std::size_t kPage = 4096;
  // The target row starts this far past a 4 KiB boundary, and the texture on one. A load
  // whose address has the low 12 bits of a store still in flight waits for that store, so
  // where the heap happened to put the two buffers moved the scalar figures by up to 1.6x
  // between runs; a fixed placement clear of that keeps them comparable.
  static constexpr std::size_t kTargetOffset = 1024;
  std::vector<std::uint8_t> storage;
  std::uint8_t* target;
  std::uint8_t* texture;
  std::vector<std::int32_t> depth, far;
  SpanTarget t;

  bool depthTested;
  int width = kWidth;  // the pixels a span draws, from the row's start

  void refill() { std::memcpy(depth.data(), far.data(), static_cast<std::size_t>(width) * sizeof(std::int32_t)); }

  // One span of `width` pixels through fn. Depth cells are reset first so that every pixel
  // passes, as on a freshly cleared buffer: a copy of a far row, since the fill loop that
  // std::fill gives here stores one cell at a time (about 100 ns a pass, most of a SIMD
  // depth-tested figure); see BM_DepthRefill.
  void draw(SpanFunction fn, const ClipVertex& left, const ClipVertex& right) {
    if (depthTested) refill();
    fn(&t, 0, 0, width, &left, &right);
    benchmark::ClobberMemory();
  }

  // Key k of the scalar tables (32 and up with depth); keys with opacity draw at 160.
  SpanFixture(int key, int mode)
      : storage(kPage + kTexture * kTexture * 4 + kPage + kTargetOffset + kWidth * 4),
        depth(kWidth, 0x7FFFFFFF),
        far(kWidth, 0x7FFFFFFF),
        depthTested(key >= 32) {
    const int opacity = (key & 8) ? 160 : 255;
    const int texBytes = (key & 1) ? 4 : 3;
    const int dstBytes = (key & 2) ? 4 : 3;
    const auto page = [](std::uint8_t* p) {
      return p + ((kPage - reinterpret_cast<std::uintptr_t>(p) % kPage) % kPage);
    };
    texture = page(storage.data());
    target = page(texture + kTexture * kTexture * 4) + kTargetOffset;
    std::memset(target, 0x40, kWidth * 4);
    for (std::size_t i = 0; i < std::size_t{kTexture} * kTexture * 4; ++i) {
      texture[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    }
    t = SpanTarget(target, kWidth * dstBytes, kWidth, 1, texture, kTexture * texBytes, kTexture,
                   kTexture, depth.data(), kWidth * 4, kWidth, 1, opacity, mode);
  }
};

enum Shape { kPerspective, kAffine, kSingleRow };

// Edge vertices of a row of `width` pixels that magnify the texture a little (as much at every
// width), per shape.
void edgesFor(int shape, ClipVertex& left, ClipVertex& right, int width = SpanFixture::kWidth) {
  const float scale = static_cast<float>(width) / SpanFixture::kWidth;
  left = ClipVertex{0, 0.5f, 0.25f, 1, 3.3f, 7.6f};
  right = ClipVertex{static_cast<float>(width), 0.5f, 0.25f, 1, 3.3f + 200.4f * scale,
                     shape == kSingleRow ? 7.6f : 7.6f + 82.5f * scale};
  if (shape == kPerspective) {
    right.w = 0.5f;
    right.u *= 0.5f;
    right.v *= 0.5f;
  }
}

SpanFunction shapeOf(const vell::gl::SpanEntry& e, int shape) {
  return shape == kPerspective ? e.perspective : shape == kAffine ? e.affine : e.singleRow;
}

SpanFunction shapeFunction(int key, int shape) {
  return shapeOf(key < 32 ? vell::gl::kScalarSpans[key] : vell::gl::kScalarDepthSpans[key - 32], shape);
}

// The SIMD fillers by shape, key 0..63 as for the scalar table (32 and up with depth).
SpanFunction sseShapeFunction(int key, int shape) {
  if ((key & 16) != 0) return nullptr;
  return shapeOf(key < 32 ? vell::gl::kSseSpans[key & 15] : vell::gl::kSseDepthSpans[key & 15], shape);
}

void runSpan(benchmark::State& state, int key, int shape, int mode, bool sse = false) {
  SpanFixture f(key, mode);
  SpanFunction fn = sse ? sseShapeFunction(key, shape) : shapeFunction(key, shape);
  if (fn == nullptr) {
    state.SkipWithError("no span function");
    return;
  }
  ClipVertex left, right;
  edgesFor(shape, left, right);
  for (auto _ : state) f.draw(fn, left, right);
  state.SetItemsProcessed(state.iterations() * SpanFixture::kWidth);
}

// The depth refill of runSpan alone, the share of every depth-tested span figure that is not
// the span's own work, beside the std::fill form it replaced.
void BM_DepthRefill(benchmark::State& state) {
  SpanFixture f(32, 0);
  const bool copy = state.range(0) != 0;
  for (auto _ : state) {
    if (copy) {
      f.refill();
    } else {
      std::fill(f.depth.begin(), f.depth.end(), 0x7FFFFFFF);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * SpanFixture::kWidth);
  state.SetLabel(copy ? "copy of a far row" : "std::fill");
}
BENCHMARK(BM_DepthRefill)->ArgName("copy")->Arg(0)->Arg(1)->MinTime(0.05);

void BM_ScalarSpan(benchmark::State& state) {
  runSpan(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
}

void scalarArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"key", "shape"});
  for (int key = 0; key < 16; ++key) {
    for (int shape = 0; shape < 3; ++shape) b->Args({key, shape});
  }
  for (int key = 32; key < 48; ++key) {
    for (int shape = 0; shape < 3; ++shape) b->Args({key, shape});
  }
}
BENCHMARK(BM_ScalarSpan)->Apply(scalarArgs)->MinTime(0.05);

// The same spans through the SIMD fillers: the figures to set beside BM_ScalarSpan.
void BM_SseSpan(benchmark::State& state) {
  runSpan(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, true);
}
BENCHMARK(BM_SseSpan)->Apply(scalarArgs)->MinTime(0.05);

// SIMD beside scalar of the same span, as timed pairs (vell::bench::timeInterleaved): "ratio" is
// the scalar time over the SIMD time. One target each, so that each row's pixels (which some
// pixel operations take different times over) stay what that function alone makes of them, as
// in the figures above. range(2) is the span's width.
void spanRatio(benchmark::State& state) {
  const int key = static_cast<int>(state.range(0)), shape = static_cast<int>(state.range(1));
  const int width = static_cast<int>(state.range(2));
  SpanFixture f[2] = {SpanFixture(key, 0), SpanFixture(key, 0)};
  const SpanFunction fns[2] = {sseShapeFunction(key, shape), shapeFunction(key, shape)};
  if (fns[0] == nullptr || fns[1] == nullptr) {
    state.SkipWithError("no span function");
    return;
  }
  ClipVertex left, right;
  edgesFor(shape, left, right, width);
  for (SpanFixture& one : f) one.width = width;
  const int block = 400 * SpanFixture::kWidth / width;  // about as many pixels per block at every width
  vell::bench::timeInterleaved(state, block,
                               {{"simd", [&] { f[0].draw(fns[0], left, right); }, {}},
                                {"scalar", [&] { f[1].draw(fns[1], left, right); }, {}}});
  state.counters["simd_ns_per_span"] = state.counters["simd_us"] * 1000;
  state.counters["scalar_ns_per_span"] = state.counters["scalar_us"] * 1000;
}

void BM_SpanRatio(benchmark::State& state) { spanRatio(state); }
void ratioArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"key", "shape", "width"});
  for (int key = 0; key < 16; ++key) {
    for (int shape = 0; shape < 3; ++shape) b->Args({key, shape, SpanFixture::kWidth});
  }
  for (int key = 32; key < 48; ++key) {
    for (int shape = 0; shape < 3; ++shape) b->Args({key, shape, SpanFixture::kWidth});
  }
}
BENCHMARK(BM_SpanRatio)->Apply(ratioArgs)->MinTime(0.2);

// The same by the width of the span, for the keys a textured model without alpha draws with
// (nearest and bilinear, with and without depth; bench/gl_model_bench.cpp times the whole frame):
// its triangles' rows are about 10 pixels long.
void BM_SpanRatioByWidth(benchmark::State& state) { spanRatio(state); }
BENCHMARK(BM_SpanRatioByWidth)
    ->ArgNames({"key", "shape", "width"})
    ->ArgsProduct({{0, 4, 32, 36}, {kPerspective, kAffine, kSingleRow}, {4, 16, 64, 256}})
    ->MinTime(0.2);

// The single-row spans that have an AVX2 form, in their SSE2 form (AVX masked off).
void BM_SseSpanWithoutAvx2(benchmark::State& state) {
  vell::image::setUsableFeatureMask(~vell::image::CpuFeatures::kAvx);
  runSpan(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, true);
  vell::image::setUsableFeatureMask(~0u);
}
BENCHMARK(BM_SseSpanWithoutAvx2)
    ->ArgNames({"key", "shape"})
    ->Args({0, kSingleRow})
    ->Args({2, kSingleRow})
    ->Args({8, kSingleRow})
    ->Args({32, kSingleRow})
    ->Args({34, kSingleRow})
    ->Args({40, kSingleRow})
    ->MinTime(0.05);

void BM_BlendSpan(benchmark::State& state) {
  runSpan(state, static_cast<int>(state.range(0)), kAffine, static_cast<int>(state.range(1)));
}

void blendArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"key", "mode"});
  for (int key : {16, 17, 18, 19, 24, 27, 48}) {
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20}) b->Args({key, mode});
  }
}
BENCHMARK(BM_BlendSpan)->Apply(blendArgs)->MinTime(0.05);

}  // namespace
