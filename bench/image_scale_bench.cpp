// The per-frame window stretch (the 1280 x 720 canvas scaled into a 1920 x 1080 window, 3-byte
// pixels) through our kernel, our plain loop and pixman's bilinear filter on the same images;
// and the cross fade and masked blend at 1280 x 720, kernel against plain loop.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <memory>
#include <random>

#include "framework/image/cpu_features.h"
#include "framework/image/image.h"

namespace {

using namespace vell::image;

constexpr int kCanvasW = 1280, kCanvasH = 720, kWindowW = 1920, kWindowH = 1080;

// The kernel switches for one run: on (the kernels) or off (the plain loops).
class Kernels {
 public:
  explicit Kernels(bool on) : mmx_(enableMmxKernels), sse_(enableSseKernels) {
    enableMmxKernels = enableSseKernels = on;
  }
  ~Kernels() {
    enableMmxKernels = mmx_;
    enableSseKernels = sse_;
  }

 private:
  bool mmx_, sse_;
};

// A picture with smooth gradients and noise, so no row or pixel repeats.
std::shared_ptr<Image> picture(int w, int h, int format, unsigned seed) {
  std::mt19937 rng(seed);
  std::shared_ptr<Image> img;
  if (format == kFormatBS) {
    img = ImageBS::create(w, h);
  } else {
    img = ImageBRGB::create(w, h, 4);  // 4-byte aligned rows, as pixman needs
  }
  const int bpp = img->bytesPerPixel();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = img->pixelAddress(0, y);
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < bpp; ++k) {
        row[bpp * x + k] = static_cast<std::uint8_t>((x * (k + 1) + y * (3 - k)) / 5 + (rng() & 15));
      }
    }
  }
  return img;
}

void windowStretch(benchmark::State& state, bool kernels) {
  const auto canvas = picture(kCanvasW, kCanvasH, kFormatBRGB, 1);
  const auto window = ImageBRGB::create(kWindowW, kWindowH, 4);
  Kernels k(kernels);
  for (auto _ : state) {
    window->drawImageScaled(canvas.get(), 0, 0, kWindowW, kWindowH, 0, 0, kCanvasW, kCanvasH, 255);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWindowW * kWindowH);
}

void BM_WindowStretch_Kernel(benchmark::State& state) { windowStretch(state, true); }
void BM_WindowStretch_Plain(benchmark::State& state) { windowStretch(state, false); }

// pixman's bilinear scaling of the same 3-byte images (its r8g8b8 format has the byte order
// B, G, R in memory on little-endian machines, as ours).
void pixmanStretch(benchmark::State& state, pixman_format_code_t format) {
  const auto canvas = picture(kCanvasW, kCanvasH, kFormatBRGB, 1);
  const auto window = ImageBRGB::create(kWindowW, kWindowH, 4);
  std::unique_ptr<std::uint32_t[]> src32, dst32;
  pixman_image_t* src;
  pixman_image_t* dst;
  if (format == PIXMAN_r8g8b8) {
    src = pixman_image_create_bits(format, kCanvasW, kCanvasH,
                                   reinterpret_cast<std::uint32_t*>(canvas->pixels()), canvas->rowStride());
    dst = pixman_image_create_bits(format, kWindowW, kWindowH,
                                   reinterpret_cast<std::uint32_t*>(window->pixels()), window->rowStride());
  } else {
    // The same picture in 4-byte pixels: pixman's fastest path, for comparison.
    src32.reset(new std::uint32_t[static_cast<std::size_t>(kCanvasW) * kCanvasH]);
    dst32.reset(new std::uint32_t[static_cast<std::size_t>(kWindowW) * kWindowH]);
    for (int y = 0; y < kCanvasH; ++y) {
      for (int x = 0; x < kCanvasW; ++x) src32[static_cast<std::size_t>(y) * kCanvasW + x] = canvas->getPixel(x, y);
    }
    src = pixman_image_create_bits(format, kCanvasW, kCanvasH, src32.get(), kCanvasW * 4);
    dst = pixman_image_create_bits(format, kWindowW, kWindowH, dst32.get(), kWindowW * 4);
  }
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kCanvasW) / kWindowW),
                              pixman_double_to_fixed(double(kCanvasH) / kWindowH));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWindowW, kWindowH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWindowW * kWindowH);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

void BM_WindowStretch_PixmanBilinear(benchmark::State& state) { pixmanStretch(state, PIXMAN_r8g8b8); }
void BM_WindowStretch_PixmanBilinear_x8r8g8b8(benchmark::State& state) { pixmanStretch(state, PIXMAN_x8r8g8b8); }

void crossFade(benchmark::State& state, bool kernels) {
  const auto a = picture(kCanvasW, kCanvasH, kFormatBRGB, 2);
  const auto b = picture(kCanvasW, kCanvasH, kFormatBRGB, 3);
  const auto dst = ImageBRGB::create(kCanvasW, kCanvasH, 4);
  Kernels k(kernels);
  int rate = 1;
  for (auto _ : state) {
    dst->drawCrossFade(a.get(), b.get(), 0, 0, 0, 0, 0, 0, kCanvasW, kCanvasH, rate);
    rate = rate % 253 + 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCanvasW * kCanvasH);
}

void BM_CrossFade_Kernel(benchmark::State& state) { crossFade(state, true); }
void BM_CrossFade_Plain(benchmark::State& state) { crossFade(state, false); }

void maskedBlend(benchmark::State& state, bool kernels) {
  const auto a = picture(kCanvasW, kCanvasH, kFormatBRGB, 4);
  const auto b = picture(kCanvasW, kCanvasH, kFormatBRGB, 5);
  const auto mask = picture(kCanvasW, kCanvasH, kFormatBS, 6);
  const auto dst = ImageBRGB::create(kCanvasW, kCanvasH, 4);
  Kernels k(kernels);
  for (auto _ : state) {
    dst->drawMaskedBlend(a.get(), b.get(), 0, 0, 0, 0, 0, 0, kCanvasW, kCanvasH, mask.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCanvasW * kCanvasH);
}

void BM_MaskedBlend_Kernel(benchmark::State& state) { maskedBlend(state, true); }
void BM_MaskedBlend_Plain(benchmark::State& state) { maskedBlend(state, false); }

}  // namespace

BENCHMARK(BM_WindowStretch_Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowStretch_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowStretch_PixmanBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowStretch_PixmanBilinear_x8r8g8b8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossFade_Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossFade_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedBlend_Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedBlend_Plain)->Unit(benchmark::kMillisecond);
