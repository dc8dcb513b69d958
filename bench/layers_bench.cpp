// Frames of image layers on a 1280 x 720 screen, each beside its reference:
// - a full-screen 24-bit picture as an image layer turned by 10 degrees about its centre with
//   interpolation, drawn whole into the screen's 24-bit canvas, against pixman's bilinear
//   affine composite of the same picture through the same transform, into a 24-bit picture and
//   (its fast case) between 32-bit ones, in the same rounds (goal: at least as fast as pixman);
// - 50 sprite layers (200 x 300 ARGB with translucent opacity, 5 of them rotated) over a
//   background layer: the frame after 5 of them move, painted through the dirty rectangles and
//   presented, against the full redraw of the same scene (goal: under 2 ms on one core).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/pair_timing.h"
#include "engine/layers/camera3d.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_attributes.h"
#include "framework/image/image.h"
#include "framework/screen/canvas.h"
#include "framework/screen/screen_component.h"
#include "framework/screen/screen_memory.h"
#include "tests/support/picture_scenario.h"

namespace {

using kiv::ImageLayer;
using vell::image::Image;
using vell::image::ImageBARGB;
using vell::image::ImageBRGB;
namespace attr = kiv::attr;

constexpr int kW = 1280, kH = 720, kSprites = 50, kSpriteW = 200, kSpriteH = 300;
constexpr double kAngle = 10;

std::shared_ptr<ImageBRGB> background() {
  std::mt19937 rng(3);
  auto img = ImageBRGB::create(kW, kH, 4);  // 4-byte rows, as pixman needs
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* p = img->pixelAddress(0, y);
    for (int x = 0; x < kW; ++x, p += 3) {
      p[0] = static_cast<std::uint8_t>(x + (rng() & 7));
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x ^ y);
    }
  }
  return img;
}

// A character-like sprite: an opaque body with soft edges on a transparent ground.
std::shared_ptr<ImageBARGB> sprite(unsigned seed) {
  auto img = ImageBARGB::create(kSpriteW, kSpriteH);
  for (int y = 0; y < kSpriteH; ++y)
    for (int x = 0; x < kSpriteW; ++x) {
      const double dx = (x - 100) / 90.0, dy = (y - 150) / 140.0, d = std::sqrt(dx * dx + dy * dy);
      const int a = d < 0.95 ? 255 : d > 1.0 ? 0 : static_cast<int>((1.0 - d) * 20 * 255);
      img->setPixel(x, y, static_cast<std::uint32_t>(a) << 24 | ((x * 7 + seed) & 0xFF) << 16 | (y & 0xFF) << 8 | seed);
    }
  return img;
}

// The pictures as resources of a scenario in a temporary folder: 0 the background, 1-5 sprites.
struct Pictures {
  Pictures() {
    folder = std::filesystem::temp_directory_path() / ("vell-layers-bench-" + std::to_string(std::random_device{}()));
    std::vector<layerstest::NamedPicture> list = {{"bg", background()}};
    for (unsigned i = 1; i <= 5; ++i) list.push_back({"chara" + std::to_string(i), sprite(40 * i)});
    reader = layerstest::openPictureScenario(folder, list);
  }
  ~Pictures() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  std::unique_ptr<kiv::SecReader> reader;
};

Pictures& pictures() {
  static Pictures p;
  return p;
}

std::shared_ptr<ImageLayer> imageLayer(kiv::Camera3DManager& cameras, std::initializer_list<std::pair<int, double>> values) {
  auto layer = std::make_shared<ImageLayer>(pictures().reader.get(), &cameras);
  layer->setValue(attr::kVisible, 1);
  for (const auto& [i, v] : values) layer->setValue(i, v);
  layer->applyValues();
  return layer;
}

// ---- The turned full-screen layer

// The picture through the layer (ours) and, in the same rounds, through pixman: the destination
// pixel's centre goes back through the inverse turn about the centre, sampled bilinearly, on the
// 24-bit pictures the layer has ("pixman24", pixman's general path) and on the picture widened
// to 32-bit pixels on both sides ("pixman32", its own fast case). "ratio" is pixman24 over ours,
// "pixman32_ratio" pixman32 over ours.
void BM_TurnedLayer(benchmark::State& state) {
  kiv::Camera3DManager cameras(kW, kH);
  auto root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  root->setRect(vell::Rect(0, 0, kW, kH));
  root->setVisible(true);
  auto layer = imageLayer(cameras, {{attr::kImage, 0}, {attr::kAngle, kAngle}, {attr::kSOX, kW / 2.0},
                                    {attr::kSOY, kH / 2.0}, {attr::kInterpolationMode, 1}});
  root->addChild(layer.get());
  auto canvasPicture = ImageBRGB::create(kW, kH, 4);
  vell::imagecompo::Canvas canvas(canvasPicture);

  const auto src = background();
  auto dst = ImageBRGB::create(kW, kH, 4);
  std::vector<std::uint32_t> wideSrc(static_cast<std::size_t>(kW) * kH), wideDst(wideSrc.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) wideSrc[static_cast<std::size_t>(y) * kW + x] = src->getPixelRgb(x, y);
  pixman_image_t* ps24 = pixman_image_create_bits(PIXMAN_r8g8b8, kW, kH, reinterpret_cast<std::uint32_t*>(src->pixels()),
                                                  src->rowStride());
  pixman_image_t* pd24 = pixman_image_create_bits(PIXMAN_r8g8b8, kW, kH, reinterpret_cast<std::uint32_t*>(dst->pixels()),
                                                  dst->rowStride());
  pixman_image_t* ps32 = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, wideSrc.data(), kW * 4);
  pixman_image_t* pd32 = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, wideDst.data(), kW * 4);
  const double a = kAngle * M_PI / 180, c = std::cos(a), s = std::sin(a), cx = kW / 2.0, cy = kH / 2.0;
  // Source = R(-a) (dest - centre) + centre.
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(c);
  t.matrix[0][1] = pixman_double_to_fixed(s);
  t.matrix[0][2] = pixman_double_to_fixed(cx - c * cx - s * cy);
  t.matrix[1][0] = pixman_double_to_fixed(-s);
  t.matrix[1][1] = pixman_double_to_fixed(c);
  t.matrix[1][2] = pixman_double_to_fixed(cy + s * cx - c * cy);
  for (pixman_image_t* p : {ps24, ps32}) {
    pixman_image_set_transform(p, &t);
    pixman_image_set_filter(p, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(p, PIXMAN_REPEAT_NONE);
  }
  vell::bench::timeInterleaved(
      state, 2,
      {{"ours", [&] { root->render(canvas); }, {}},
       {"pixman24", [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps24, nullptr, pd24, 0, 0, 0, 0, 0, 0, kW, kH); }, {}},
       {"pixman32", [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps32, nullptr, pd32, 0, 0, 0, 0, 0, 0, kW, kH); }, {}}});
  for (pixman_image_t* p : {ps24, pd24, ps32, pd32}) pixman_image_unref(p);
  root->removeChild(layer.get());
}
BENCHMARK(BM_TurnedLayer)->Unit(benchmark::kMillisecond)->Iterations(30);

// ---- Fifty sprites

struct SpriteScene {
  SpriteScene() {
    screen = std::make_shared<vell::screen2d::MemoryScreen2D>(kW, kH);
    root = vell::imagecompo::makeComponent<vell::imagecompo::ScreenComponent>(screen);
    root->setVisible(true);
    bg = imageLayer(cameras, {{attr::kImage, 0}, {attr::kZ, 1000}});
    root->addChild(bg.get());
    for (int i = 0; i < kSprites; ++i) {
      const bool turned = i % 10 == 3;
      auto s = imageLayer(cameras, {{attr::kImage, 1 + i % 5},
                                    {attr::kX, 20 + (i % 10) * 120},
                                    {attr::kY, 10 + (i / 10) * 80},
                                    {attr::kZ, i},
                                    {attr::kOpacity, 0.85},
                                    {attr::kAngle, turned ? 15 : 0},
                                    {attr::kSOX, 100},
                                    {attr::kSOY, 150},
                                    {attr::kInterpolationMode, turned ? 1 : 0}});
      root->addChild(s.get());
      sprites.push_back(s);
    }
    vell::imagecompo::ScreenComponentFliper(root.get()).process();
  }
  ~SpriteScene() {
    for (auto& s : sprites) root->removeChild(s.get());
    root->removeChild(bg.get());
  }
  // Five sprites, one of each row, 4 pixels on.
  void moveFive(int frame) {
    for (int k = 0; k < 5; ++k) {
      ImageLayer& s = *sprites[static_cast<std::size_t>(k * 10 + frame % 10)];
      s.setValue(attr::kX, s.getX() + ((frame / 10) % 2 ? -4 : 4));
      s.applyValues();
    }
  }

  kiv::Camera3DManager cameras{kW, kH};
  std::shared_ptr<vell::screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<vell::imagecompo::ScreenComponent> root;
  std::shared_ptr<ImageLayer> bg;
  std::vector<std::shared_ptr<ImageLayer>> sprites;
};

void BM_FiftySpritesFiveMove(benchmark::State& state) {
  SpriteScene scene;
  vell::imagecompo::ScreenComponentFliper flipper(scene.root.get());
  int frame = 0;
  double drawn = 0;
  for (auto _ : state) {
    scene.moveFive(frame++);
    scene.root->mergeDirtyRects();
    for (const vell::Rect& r : scene.root->getDirtyRects()) drawn += static_cast<double>(r.area());
    flipper.process();
  }
  state.counters["pixels/frame"] = frame ? drawn / frame : 0;
}
BENCHMARK(BM_FiftySpritesFiveMove)->Unit(benchmark::kMillisecond);

void BM_FiftySpritesReferenceFullRedraw(benchmark::State& state) {
  SpriteScene scene;
  auto canvasPicture = ImageBRGB::create(kW, kH, 4);
  vell::imagecompo::Canvas canvas(canvasPicture);
  int frame = 0;
  for (auto _ : state) {
    scene.moveFive(frame++);
    scene.root->render(canvas);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FiftySpritesReferenceFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
