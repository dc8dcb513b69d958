// One frame of the two self-drawn transitions at 1280 x 720 and 1920 x 1080, each beside pixman
// in the same rounds (pair_timing.h): the crossfade (drawCrossFade of the before and after
// pictures) against pixman's OVER of the after picture with a solid mask onto the before
// picture, and the rule wipe (applyRampMask of the rule into the mask, then drawMaskedBlend)
// against pixman's OVER through an a8 mask. pixman runs twice: on the same 24-bit pictures
// ("pixman24", its general path, as it would have to with ours) and on the pictures widened to
// 32-bit pixels ("pixman32", its SIMD fast path); "ratio" is pixman24 over ours, "pixman32_ratio"
// pixman32 over ours (above 1: ours is faster). pixman's rule differs in rounding, so it is a
// yardstick for speed only. A frame of a time-based transition must fit the 4 ms firing period
// on one core.
//
// The capture of a ten-layer scene into the effector's 24-bit before picture beside the same
// tree drawn into a canvas of the screen, the reference of a plain repaint ("ratio": repaint
// over capture).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/pair_timing.h"
#include "engine/layers/image_effector.h"
#include "framework/image/image.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"
#include "framework/screen/image_draw_component.h"

namespace {

using namespace vell::image;

std::shared_ptr<ImageBRGB> picture(int w, int h, unsigned seed) {
  auto img = ImageBRGB::create(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = img->pixelAddress(0, y);
    for (int x = 0; x < 3 * w; ++x) p[x] = static_cast<std::uint8_t>(rng());
  }
  return img;
}

std::shared_ptr<ImageBS> rule(int w, int h) {
  auto img = ImageBS::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->pixelAddress(x, y)[0] = static_cast<std::uint8_t>((x + y) * 255 / (w + h));
  return img;
}

pixman_image_t* pixmanOf(Image& img) {
  return pixman_image_create_bits(PIXMAN_r8g8b8, img.width(), img.height(),
                                  reinterpret_cast<std::uint32_t*>(img.pixels()), img.rowStride());
}

// A picture's pixels widened to x8r8g8b8, as pixman's fast paths take them.
struct Wide {
  explicit Wide(const Image& img) : w(img.width()), h(img.height()), bits(static_cast<std::size_t>(w) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bits[static_cast<std::size_t>(y) * w + x] = img.getPixelRgb(x, y);
    image = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, bits.data(), w * 4);
  }
  ~Wide() { pixman_image_unref(image); }
  int w, h;
  std::vector<std::uint32_t> bits;
  pixman_image_t* image;
};

// Arguments: width, height.
void BM_CrossFadeFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto before = picture(w, h, 1), after = picture(w, h, 2), dest = picture(w, h, 3);
  pixman_image_t *src = pixmanOf(*after), *dst = pixmanOf(*dest);
  const Wide wideSrc(*after), wideDst(*dest);
  const pixman_color_t c{0, 0, 0, 128 * 257};
  pixman_image_t* mask = pixman_image_create_solid_fill(&c);
  vell::bench::timeInterleaved(
      state, 5,
      {{"ours", [&] { dest->drawCrossFade(before.get(), after.get(), 0, 0, 0, 0, 0, 0, w, h, 128); }, {}},
       {"pixman24", [&] { pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, w, h); }, {}},
       {"pixman32",
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, wideSrc.image, mask, wideDst.image, 0, 0, 0, 0, 0, 0, w, h); },
        {}}});
  pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

void BM_RuleWipeFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto before = picture(w, h, 1), after = picture(w, h, 2), dest = picture(w, h, 3);
  const auto ruleImage = rule(w, h);
  auto mask = ImageBS::create(w, h);
  mask->applyRampMask(ruleImage.get(), 0, 0, 0, 0, w, h, 0, 255, 100, 140);
  pixman_image_t *src = pixmanOf(*after), *dst = pixmanOf(*dest);
  const Wide wideSrc(*after), wideDst(*dest);
  pixman_image_t* a8 =
      pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<std::uint32_t*>(mask->pixels()), mask->rowStride());
  vell::bench::timeInterleaved(
      state, 5,
      {{"ours",
        [&] {
          mask->applyRampMask(ruleImage.get(), 0, 0, 0, 0, w, h, 0, 255, 100, 140);
          dest->drawMaskedBlend(before.get(), after.get(), 0, 0, 0, 0, 0, 0, w, h, mask.get());
        },
        {}},
       {"pixman24", [&] { pixman_image_composite32(PIXMAN_OP_OVER, src, a8, dst, 0, 0, 0, 0, 0, 0, w, h); }, {}},
       {"pixman32",
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, wideSrc.image, a8, wideDst.image, 0, 0, 0, 0, 0, 0, w, h); },
        {}}});
  pixman_image_unref(a8);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

// Ten layers: an opaque background and nine half-screen pictures with alpha over it.
void BM_CaptureTenLayers(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto area = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  area->setRect(vell::Rect(0, 0, w, h));
  area->setVisible(true);
  std::vector<boost::intrusive_ptr<vell::imagecompo::ImageDrawComponent>> layers;
  for (int i = 0; i < 10; ++i) {
    auto layer = vell::imagecompo::makeComponent<vell::imagecompo::ImageDrawComponent>();
    if (i == 0) {
      layer->setImage(picture(w, h, 10));
    } else {
      auto sprite = ImageBARGB::create(w / 2, h / 2);
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) sprite->setPixel(x, y, (static_cast<std::uint32_t>((x ^ y) & 255) << 24) | (0x10203 * i));
      layer->setImage(sprite);
      layer->setPendingPosition(i * w / 20, i * h / 20);
    }
    layer->setZ(10 - i);
    layer->setPendingVisible(true);
    layer->commitPendingChanges();
    area->addChild(layer.get());
    layers.push_back(layer);
  }
  kiv::ImageEffector effector(w, h);
  effector.attach(area.get());
  auto screen = ImageBRGB::create(w, h, 4);
  vell::imagecompo::Canvas canvas(screen);
  vell::bench::timeInterleaved(state, 3,
                               {{"capture", [&] { effector.capture(kiv::ImageEffector::kBefore); }, {}},
                                {"repaint", [&] { area->render(canvas); }, {}}});
}

void sizes(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{1280, 720}, {1920, 1080}}) b->Args({w, h});
}

}  // namespace

BENCHMARK(BM_CrossFadeFrame)->ArgNames({"w", "h"})->Apply(sizes)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_RuleWipeFrame)->ArgNames({"w", "h"})->Apply(sizes)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(BM_CaptureTenLayers)->ArgNames({"w", "h"})->Apply(sizes)->Unit(benchmark::kMicrosecond)->Iterations(40);
