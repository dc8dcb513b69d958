// A radius-8 box blur over a full-screen 1280 x 720 layer picture through the filter sequence
// (apply, then applyToRegion of the whole output, as a layer does when the blur changes),
// against a separable box blur written plainly here: each output pixel sums its 17 neighbours
// along a row, then 17 of those sums down a column. Both make the same alpha-weighted result,
// which the setup checks once. Goal: the sequence at least twice as fast.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/layers/filter_sequence.h"
#include "framework/image/image.h"

namespace {

using kiv::imagefilter::FilterSequence;
using kiv::imagefilter::ImageGeometry;
using vell::image::Image;
using vell::image::ImageBARGB;

constexpr int kW = 1280, kH = 720, kRadius = 8;

std::shared_ptr<ImageBARGB> picture() {
  std::mt19937 rng(7);
  auto img = ImageBARGB::create(kW, kH);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* row = img->pixelAddress(0, y);
    for (int i = 0; i < 4 * kW; ++i) row[i] = static_cast<std::uint8_t>(rng());
  }
  return img;
}

// Per output pixel of the grown picture: the sums of alpha and of each colour times alpha over
// the (2r + 1) x (2r + 1) box; alpha = sum / area, colour = weighted mean.
std::shared_ptr<ImageBARGB> plainBlur(const ImageBARGB& src, int r) {
  const int w = src.width(), h = src.height(), ow = w + 2 * r, oh = h + 2 * r;
  const std::uint64_t area = static_cast<std::uint64_t>(2 * r + 1) * (2 * r + 1);
  auto out = ImageBARGB::create(ow, oh);
  out->setOrigin(src.originX() + r, src.originY() + r);
  // Row pass: for every source row and output column, the four sums of its row window.
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(ow) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = src.pixelAddress(0, y);
    for (int i = 0; i < ow; ++i) {
      std::uint32_t t[4] = {0, 0, 0, 0};
      for (int x = std::max(0, i - 2 * r); x <= std::min(w - 1, i); ++x) {
        const std::uint8_t* p = s + 4 * x;
        const std::uint32_t a = p[3];
        t[0] += a;
        t[1] += p[0] * a;
        t[2] += p[1] * a;
        t[3] += p[2] * a;
      }
      std::memcpy(&rows[(static_cast<std::size_t>(y) * ow + i) * 4], t, sizeof t);
    }
  }
  // Column pass over the row sums.
  for (int j = 0; j < oh; ++j) {
    std::uint8_t* d = out->pixelAddress(0, j);
    for (int i = 0; i < ow; ++i, d += 4) {
      std::uint64_t t[4] = {0, 0, 0, 0};
      for (int y = std::max(0, j - 2 * r); y <= std::min(h - 1, j); ++y) {
        const std::uint32_t* q = &rows[(static_cast<std::size_t>(y) * ow + i) * 4];
        for (int k = 0; k < 4; ++k) t[k] += q[k];
      }
      const std::uint64_t a = std::min<std::uint64_t>(255, t[0] / area);
      if (a == 0) continue;  // the picture starts cleared
      for (int k = 0; k < 3; ++k) d[k] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, t[k + 1] / t[0]));
      d[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

std::shared_ptr<Image> sequenceBlur(FilterSequence& s, const std::shared_ptr<Image>& src) {
  const std::shared_ptr<Image> out = s.apply(src);
  s.applyToRegion(ImageGeometry(out.get()).rect());
  return out;
}

void makeBlur(FilterSequence& s) {
  std::shared_ptr<kiv::imagefilter::Filter> blur = kiv::imagefilter::createFilter("BOX_BLUR_FILTER", nullptr);
  blur->setParameter(0, kRadius);
  blur->setParameter(1, kRadius);
  s.setFilter(0, 0, blur, 100);
}

bool sameResult() {
  const std::shared_ptr<Image> src = picture();
  FilterSequence s;
  makeBlur(s);
  const auto a = sequenceBlur(s, src);
  const auto b = plainBlur(static_cast<const ImageBARGB&>(*src), kRadius);
  if (a->width() != b->width() || a->height() != b->height()) return false;
  for (int y = 0; y < a->height(); ++y)
    if (std::memcmp(a->pixelAddress(0, y), b->pixelAddress(0, y), 4 * static_cast<std::size_t>(a->width())) != 0)
      return false;
  return true;
}

void BM_FilterSequenceBoxBlur(benchmark::State& state) {
  if (!sameResult()) {
    state.SkipWithError("the sequence and the plain blur differ");
    return;
  }
  const std::shared_ptr<Image> src = picture();
  FilterSequence s;
  makeBlur(s);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sequenceBlur(s, src).get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_PlainSeparableBoxBlur(benchmark::State& state) {
  const std::shared_ptr<ImageBARGB> src = picture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(plainBlur(*src, kRadius).get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

}  // namespace

BENCHMARK(BM_FilterSequenceBoxBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSeparableBoxBlur)->Unit(benchmark::kMillisecond);
