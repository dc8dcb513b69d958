// Box blur time against the radius on a 1280 x 720 picture: with running sums the cost per
// pixel must not grow with the radius, so radius 1 is the reference for 8 and 64. And the noise
// overlay per megapixel in its opaque and general paths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "framework/image/image.h"

namespace {

using namespace vell::image;

constexpr int kW = 1280, kH = 720;

std::shared_ptr<Image> picture(int format, unsigned seed) {
  std::mt19937 rng(seed);
  std::shared_ptr<Image> img;
  if (format == kFormatBARGB) {
    img = ImageBARGB::create(kW, kH);
  } else {
    img = ImageBRGB::create(kW, kH, 4);
  }
  const int bpp = img->bytesPerPixel();
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* row = img->pixelAddress(0, y);
    for (int i = 0; i < kW * bpp; ++i) row[i] = static_cast<std::uint8_t>(rng());
  }
  return img;
}

// Arguments: radius, destination-and-source format.
void BM_BoxBlur(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  const int format = static_cast<int>(state.range(1));
  const auto src = picture(format, 1);
  const auto dst = format == kFormatBARGB ? std::shared_ptr<Image>(ImageBARGB::create(kW, kH))
                                          : std::shared_ptr<Image>(ImageBRGB::create(kW, kH, 4));
  const int area = (2 * r + 1) * (2 * r + 1);
  for (auto _ : state) {
    dst->boxBlur(src.get(), 0, 0, kW, kH, 0, 0, kW, kH, 0, 0, r, r, area);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kW * kH, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: format, opaque path (1) or per-pixel alpha (0), blend mode, filter form.
void BM_Noise(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const bool opaque = state.range(1) != 0;
  const int mode = static_cast<int>(state.range(2));
  const bool filter = state.range(3) != 0;
  const auto img = picture(format, 3);
  std::uint32_t phase = 1;
  for (auto _ : state) {
    if (filter) {
      img->fillNoiseFilter(0, 0, kW, kH, 0xFF000000u, 16, 8, 0, opaque ? 56 : 24, phase++, mode);
    } else {
      img->fillNoise(0, 0, kW, kH, 0xFF000000u, 16, 8, 0, opaque ? 56 : 24, phase++, mode);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  state.counters["time_per_megapixel"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kW * kH / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_BoxBlur)
    ->ArgNames({"radius", "format"})
    ->Args({1, kFormatBRGB})->Args({8, kFormatBRGB})->Args({64, kFormatBRGB})
    ->Args({1, kFormatBARGB})->Args({8, kFormatBARGB})->Args({64, kFormatBARGB})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise)
    ->ArgNames({"format", "opaque", "mode", "filter"})
    ->Args({kFormatBRGB, 1, 0, 0})->Args({kFormatBRGB, 0, 0, 0})->Args({kFormatBRGB, 0, 3, 0})
    ->Args({kFormatBARGB, 1, 0, 0})->Args({kFormatBARGB, 0, 0, 0})->Args({kFormatBARGB, 0, 0, 1})
    ->Unit(benchmark::kMillisecond);
