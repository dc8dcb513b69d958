// Compositing 1280 x 720 pictures (ARGB over ARGB, ARGB over RGB, RGB over RGB) with random
// alpha, all opaque and sprite-like alpha, at opacity 255 and 128: our processor-specific
// kernel (who 0, who 4 limited to 256-bit and who 3 to 128-bit registers), our plain loop
// (who 1) and pixman's PIXMAN_OP_OVER (who 2) on the same sizes. pixman works on
// premultiplied colour, so it is a yardstick for speed only; its source is the same picture
// premultiplied, and opacity 128 is a solid mask.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "framework/image/cpu_features.h"
#include "framework/image/image.h"

namespace {

using namespace vell::image;

constexpr int kW = 1280, kH = 720;

enum Pair { kArgbOverArgb, kArgbOverRgb, kRgbOverRgb };
enum Alpha { kRandomAlpha, kOpaque, kSprite };
// kKernel: the fastest form this processor runs; kKernel128: the same rule in 128-bit
// registers only (the AVX bit masked off); kKernel256: at most 256-bit registers (the AVX-512
// bit masked off).
enum Contender { kKernel, kPlain, kPixman, kKernel128, kKernel256 };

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

// Sprite-like alpha: opaque discs with soft edges on a transparent ground, about half covered.
int spriteAlpha(int x, int y) {
  const int cx = x % 160 - 80, cy = y % 160 - 80;
  const double d = std::sqrt(double(cx * cx + cy * cy));
  if (d <= 62) return 255;
  if (d >= 64) return 0;
  return static_cast<int>((64 - d) * 127.5);
}

std::shared_ptr<Image> picture(bool argb, Alpha alpha, unsigned seed) {
  std::mt19937 rng(seed);
  std::shared_ptr<Image> img;
  if (argb) {
    img = ImageBARGB::create(kW, kH);
  } else {
    img = ImageBRGB::create(kW, kH, 4);  // 4-byte rows, as pixman needs
  }
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* p = img->pixelAddress(0, y);
    for (int x = 0; x < kW; ++x, p += img->bytesPerPixel()) {
      p[0] = static_cast<std::uint8_t>(rng());
      p[1] = static_cast<std::uint8_t>(x + y);
      p[2] = static_cast<std::uint8_t>(rng());
      if (!argb) continue;
      p[3] = static_cast<std::uint8_t>(alpha == kOpaque ? 255 : alpha == kSprite ? spriteAlpha(x, y) : rng() & 255);
    }
  }
  return img;
}

// The picture's pixels as pixman sees them: a premultiplied copy for a source with alpha, the
// same memory otherwise.
struct PixmanImage {
  std::unique_ptr<std::uint32_t[]> premultiplied;
  pixman_image_t* image = nullptr;

  PixmanImage(Image& img, bool source) {
    if (img.pixelFormat() == kFormatBRGB) {
      image = pixman_image_create_bits(PIXMAN_r8g8b8, kW, kH, reinterpret_cast<std::uint32_t*>(img.pixels()),
                                       img.rowStride());
      return;
    }
    std::uint32_t* bits = reinterpret_cast<std::uint32_t*>(img.pixels());
    if (source) {
      premultiplied.reset(new std::uint32_t[static_cast<std::size_t>(kW) * kH]);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const std::uint32_t c = img.getPixel(x, y), a = c >> 24;
          std::uint32_t out = a << 24;
          for (int s = 0; s < 24; s += 8) out |= (((c >> s) & 0xFF) * a / 255) << s;
          premultiplied[static_cast<std::size_t>(y) * kW + x] = out;
        }
      }
      bits = premultiplied.get();
    }
    image = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, bits, kW * 4);
  }
  ~PixmanImage() { pixman_image_unref(image); }
};

// Arguments: pair, alpha, opacity, contender. The destination is restored before every
// composite (outside the timing), so every run lays the same source over the same picture.
void BM_Composite(benchmark::State& state) {
  const auto pair = static_cast<Pair>(state.range(0));
  const auto alpha = static_cast<Alpha>(state.range(1));
  const int opacity = static_cast<int>(state.range(2));
  const auto contender = static_cast<Contender>(state.range(3));
  const auto src = picture(pair != kRgbOverRgb, alpha, 1);
  const auto original = picture(pair == kArgbOverArgb, kRandomAlpha, 2);
  const auto dst = picture(pair == kArgbOverArgb, kRandomAlpha, 2);
  const std::size_t bytes = static_cast<std::size_t>(dst->rowStride()) * kH;
  Kernels k(contender == kKernel || contender == kKernel128 || contender == kKernel256);
  setUsableFeatureMask(contender == kKernel128   ? ~CpuFeatures::kAvx
                       : contender == kKernel256 ? ~CpuFeatures::kAvx512
                                                 : ~0u);

  std::unique_ptr<PixmanImage> ps, pd;
  pixman_image_t* mask = nullptr;
  if (contender == kPixman) {
    ps = std::make_unique<PixmanImage>(*src, true);
    pd = std::make_unique<PixmanImage>(*dst, false);
    if (opacity < 255) {
      const pixman_color_t c{0, 0, 0, static_cast<std::uint16_t>(opacity * 257)};
      mask = pixman_image_create_solid_fill(&c);
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(dst->pixels(), original->pixels(), bytes);
    state.ResumeTiming();
    if (contender == kPixman) {
      pixman_image_composite32(PIXMAN_OP_OVER, ps->image, mask, pd->image, 0, 0, 0, 0, 0, 0, kW, kH);
    } else if (opacity >= 255) {
      dst->drawImage(src.get(), 0, 0, 0, 0, kW, kH);
    } else {
      dst->drawImageOpacity(src.get(), 0, 0, 0, 0, kW, kH, opacity);
    }
    benchmark::ClobberMemory();
  }
  setUsableFeatureMask(~0u);
  if (mask) pixman_image_unref(mask);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void compositeArgs(benchmark::internal::Benchmark* b) {
  for (int pair : {kArgbOverArgb, kArgbOverRgb, kRgbOverRgb}) {
    for (int alpha : {kRandomAlpha, kOpaque, kSprite}) {
      if (pair == kRgbOverRgb && alpha != kOpaque) continue;  // a 3-byte source has no alpha
      for (int opacity : {255, 128}) {
        for (int contender : {kKernel, kKernel256, kKernel128, kPlain, kPixman}) b->Args({pair, alpha, opacity, contender});
      }
    }
  }
}

}  // namespace

BENCHMARK(BM_Composite)->ArgNames({"pair", "alpha", "opacity", "who"})->Apply(compositeArgs)->Unit(benchmark::kMicrosecond);
