// The per-frame window stretch (the 1280 x 720 canvas scaled into a 1920 x 1080 window, 3-byte
// pixels) through our kernel beside pixman's bilinear filter on the same picture in 4-byte pixels,
// with our plain loop and pixman on the 3-byte images beside; and the cross fade and masked blend
// at 1280 x 720, kernel beside plain loop. All timed as interleaved pairs.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <memory>
#include <random>

#include "bench/pair_timing.h"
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

// pixman's bilinear scaling of the same picture, set up once.
class PixmanStretch {
 public:
  // x8r8g8b8: the picture in 4-byte pixels, pixman's fast path and the yardstick. r8g8b8: the
  // 3-byte images themselves (byte order B, G, R in memory on little-endian machines, as ours),
  // which pixman only takes through its general path.
  PixmanStretch(const Image& canvas, Image& window, pixman_format_code_t format) {
    if (format == PIXMAN_r8g8b8) {
      src_ = pixman_image_create_bits(format, kCanvasW, kCanvasH,
                                      reinterpret_cast<std::uint32_t*>(canvas.pixels()), canvas.rowStride());
      dst_ = pixman_image_create_bits(format, kWindowW, kWindowH, reinterpret_cast<std::uint32_t*>(window.pixels()),
                                      window.rowStride());
    } else {
      src32_.reset(new std::uint32_t[static_cast<std::size_t>(kCanvasW) * kCanvasH]);
      dst32_.reset(new std::uint32_t[static_cast<std::size_t>(kWindowW) * kWindowH]);
      for (int y = 0; y < kCanvasH; ++y) {
        for (int x = 0; x < kCanvasW; ++x) src32_[static_cast<std::size_t>(y) * kCanvasW + x] = canvas.getPixel(x, y);
      }
      src_ = pixman_image_create_bits(format, kCanvasW, kCanvasH, src32_.get(), kCanvasW * 4);
      dst_ = pixman_image_create_bits(format, kWindowW, kWindowH, dst32_.get(), kWindowW * 4);
    }
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kCanvasW) / kWindowW),
                                pixman_double_to_fixed(double(kCanvasH) / kWindowH));
    pixman_image_set_transform(src_, &t);
    pixman_image_set_filter(src_, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src_, PIXMAN_REPEAT_PAD);
  }
  ~PixmanStretch() {
    pixman_image_unref(src_);
    pixman_image_unref(dst_);
  }
  PixmanStretch(const PixmanStretch&) = delete;
  PixmanStretch& operator=(const PixmanStretch&) = delete;
  void run() {
    pixman_image_composite32(PIXMAN_OP_SRC, src_, nullptr, dst_, 0, 0, 0, 0, 0, 0, kWindowW, kWindowH);
    benchmark::ClobberMemory();
  }

 private:
  std::unique_ptr<std::uint32_t[]> src32_, dst32_;
  pixman_image_t* src_;
  pixman_image_t* dst_;
};

// Runs f with the kernels on or off.
template <class F>
void withKernels(bool on, F f) {
  Kernels k(on);
  f();
  benchmark::ClobberMemory();
}

// The window stretch by our kernel beside pixman's x8r8g8b8 path ("ratio"), our plain loop and
// pixman's 3-byte path.
void BM_WindowStretch(benchmark::State& state) {
  const auto canvas = picture(kCanvasW, kCanvasH, kFormatBRGB, 1);
  const auto window = ImageBRGB::create(kWindowW, kWindowH, 4);
  const auto stretch = [&] {
    window->drawImageScaled(canvas.get(), 0, 0, kWindowW, kWindowH, 0, 0, kCanvasW, kCanvasH, 255);
  };
  PixmanStretch fourBytes(*canvas, *window, PIXMAN_x8r8g8b8);
  PixmanStretch threeBytes(*canvas, *window, PIXMAN_r8g8b8);
  vell::bench::timeInterleaved(state, 1,
                               {{"ours", [&] { withKernels(true, stretch); }, {}},
                                {"pixman_x8r8g8b8", [&] { fourBytes.run(); }, {}},
                                {"plain", [&] { withKernels(false, stretch); }, {}},
                                {"pixman_r8g8b8", [&] { threeBytes.run(); }, {}}});
}

// The cross fade and the masked blend at 1280 x 720, our kernel beside our plain loop.
void BM_CrossFade(benchmark::State& state) {
  const auto a = picture(kCanvasW, kCanvasH, kFormatBRGB, 2);
  const auto b = picture(kCanvasW, kCanvasH, kFormatBRGB, 3);
  const auto dst = ImageBRGB::create(kCanvasW, kCanvasH, 4);
  int rate = 1;
  const auto fade = [&] {
    dst->drawCrossFade(a.get(), b.get(), 0, 0, 0, 0, 0, 0, kCanvasW, kCanvasH, rate);
    rate = rate % 253 + 1;
  };
  vell::bench::timeInterleaved(state, 2,
                               {{"ours", [&] { withKernels(true, fade); }, {}},
                                {"plain", [&] { withKernels(false, fade); }, {}}});
}

void BM_MaskedBlend(benchmark::State& state) {
  const auto a = picture(kCanvasW, kCanvasH, kFormatBRGB, 4);
  const auto b = picture(kCanvasW, kCanvasH, kFormatBRGB, 5);
  const auto mask = picture(kCanvasW, kCanvasH, kFormatBS, 6);
  const auto dst = ImageBRGB::create(kCanvasW, kCanvasH, 4);
  const auto blend = [&] { dst->drawMaskedBlend(a.get(), b.get(), 0, 0, 0, 0, 0, 0, kCanvasW, kCanvasH, mask.get()); };
  vell::bench::timeInterleaved(state, 2,
                               {{"ours", [&] { withKernels(true, blend); }, {}},
                                {"plain", [&] { withKernels(false, blend); }, {}}});
}

}  // namespace

BENCHMARK(BM_WindowStretch)->MinTime(1.5)->Unit(benchmark::kMillisecond);  // pixman's 3-byte path takes ~70 ms
BENCHMARK(BM_CrossFade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedBlend)->Unit(benchmark::kMillisecond);
