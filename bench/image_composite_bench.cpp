// Compositing 1280 x 720 pictures (ARGB over ARGB, ARGB over RGB, RGB over RGB) with random
// alpha, all opaque and sprite-like alpha, at opacity 255 and 128, each row one contender of ours
// timed as a pair with pixman's PIXMAN_OP_OVER on the same sizes (pair_timing.h), and a copy of
// 1280 x 720 x 4 bytes beside them as the memory ceiling. Ours runs at one kernel level per row:
// the fastest form this processor has, at most 256-bit registers (the AVX-512 bit masked off, as
// on most players' processors), 128-bit registers only (the AVX bit masked off: the SSE2 forms),
// or the plain loop.
//
// pixman works on premultiplied colour, so it is a yardstick for speed only: its source is the
// same picture premultiplied, opacity 128 is a solid mask, and its destination is 4-byte
// (a8r8g8b8, or x8r8g8b8 where ours is 3-byte RGB: its r8g8b8 form takes a general path several
// times slower, no fair yardstick).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/pair_timing.h"
#include "framework/image/cpu_features.h"
#include "framework/image/image.h"

namespace {

using namespace vell::image;

constexpr int kW = 1280, kH = 720;

enum Pair { kArgbOverArgb, kArgbOverRgb, kRgbOverRgb };
enum Alpha { kRandomAlpha, kOpaque, kSprite };
enum Level { kBest, kAvx2, kSse2, kPlain };

// Our kernels at one level for the span of a scope.
class KernelLevel {
 public:
  explicit KernelLevel(Level level) : mmx_(enableMmxKernels), sse_(enableSseKernels) {
    enableMmxKernels = enableSseKernels = level != kPlain;
    setUsableFeatureMask(level == kSse2 ? ~CpuFeatures::kAvx : level == kAvx2 ? ~CpuFeatures::kAvx512 : ~0u);
  }
  ~KernelLevel() {
    enableMmxKernels = mmx_;
    enableSseKernels = sse_;
    setUsableFeatureMask(~0u);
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
    img = ImageBRGB::create(kW, kH);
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

// The picture's pixels as pixman's 4-byte pixels: premultiplied for a source with alpha, with
// alpha 255 from a 3-byte picture.
struct PixmanImage {
  std::vector<std::uint32_t> bits;
  pixman_image_t* image = nullptr;

  PixmanImage(const Image& img, bool premultiply) : bits(static_cast<std::size_t>(kW) * kH) {
    const bool argb = img.pixelFormat() == kFormatBARGB;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const std::uint32_t c = argb ? img.getPixel(x, y) : img.getPixel(x, y) | 0xFF000000u;
        std::uint32_t out = c;
        if (premultiply) {
          const std::uint32_t a = c >> 24;
          out = a << 24;
          for (int s = 0; s < 24; s += 8) out |= (((c >> s) & 0xFF) * a / 255) << s;
        }
        bits[static_cast<std::size_t>(y) * kW + x] = out;
      }
    }
    image = pixman_image_create_bits(argb ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kW, kH, bits.data(), kW * 4);
  }
  ~PixmanImage() { pixman_image_unref(image); }
};

// Arguments: pair, alpha, opacity, our kernel level. Each destination is restored before every
// composite (outside the timing), so every run lays the same source over the same picture.
void BM_Composite(benchmark::State& state) {
  const auto pair = static_cast<Pair>(state.range(0));
  const auto alpha = static_cast<Alpha>(state.range(1));
  const int opacity = static_cast<int>(state.range(2));
  const auto level = static_cast<Level>(state.range(3));
  const auto src = picture(pair != kRgbOverRgb, alpha, 1);
  const auto original = picture(pair == kArgbOverArgb, kRandomAlpha, 2);
  const auto dst = original->clone();
  const std::size_t bytes = static_cast<std::size_t>(dst->rowStride()) * kH;

  PixmanImage ps(*src, true), pd(*original, false);
  const std::vector<std::uint32_t> pixmanOriginal = pd.bits;
  pixman_image_t* mask = nullptr;
  if (opacity < 255) {
    const pixman_color_t c{0, 0, 0, static_cast<std::uint16_t>(opacity * 257)};
    mask = pixman_image_create_solid_fill(&c);
  }
  std::vector<std::uint8_t> copyFrom(static_cast<std::size_t>(kW) * kH * 4, 1), copyTo(copyFrom.size());

  vell::bench::timeInterleaved(
      state, 1,
      {{"ours",
        [&] {
          KernelLevel k(level);
          if (opacity >= 255) {
            dst->drawImage(src.get(), 0, 0, 0, 0, kW, kH);
          } else {
            dst->drawImageOpacity(src.get(), 0, 0, 0, 0, kW, kH, opacity);
          }
          benchmark::ClobberMemory();
        },
        [&] { std::memcpy(dst->pixels(), original->pixels(), bytes); }},
       {"pixman",
        [&] {
          pixman_image_composite32(PIXMAN_OP_OVER, ps.image, mask, pd.image, 0, 0, 0, 0, 0, 0, kW, kH);
          benchmark::ClobberMemory();
        },
        [&] { std::memcpy(pd.bits.data(), pixmanOriginal.data(), pixmanOriginal.size() * 4); }},
       {"copy",
        [&] {
          std::memcpy(copyTo.data(), copyFrom.data(), copyFrom.size());
          benchmark::ClobberMemory();
        },
        {}}});
  if (mask) pixman_image_unref(mask);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void compositeArgs(benchmark::internal::Benchmark* b) {
  for (int pair : {kArgbOverArgb, kArgbOverRgb, kRgbOverRgb}) {
    for (int alpha : {kRandomAlpha, kOpaque, kSprite}) {
      if (pair == kRgbOverRgb && alpha != kOpaque) continue;  // a 3-byte source has no alpha
      for (int opacity : {255, 128}) {
        for (int level : {kBest, kAvx2, kSse2, kPlain}) b->Args({pair, alpha, opacity, level});
      }
    }
  }
}

}  // namespace

BENCHMARK(BM_Composite)
    ->ArgNames({"pair", "alpha", "opacity", "level"})
    ->Apply(compositeArgs)
    ->MinTime(0.3)
    ->Unit(benchmark::kMicrosecond);
