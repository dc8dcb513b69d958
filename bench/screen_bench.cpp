// The screen's frame costs on a 1280 x 720 tree, each beside its reference:
// - a full redraw of the scene, against copying the whole canvas once (the floor of any frame);
// - a 200 x 300 sprite moving 4 px a frame through the dirty rectangles, against the full
//   redraw of the same scene (counters: pixels drawn per frame);
// - presenting the whole screen scaled 1280 x 720 -> 1920 x 1080 (the software scaling into the
//   kept buffer, then the copy into a 32-bit window surface), against the unscaled copy;
// - merging 128 overlapping dirty rectangles over a 200-node tree, against only listing them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "framework/screen/image_draw_component.h"
#include "framework/screen/screen_component.h"
#include "framework/screen/screen_memory.h"

namespace vell {
namespace {

using imagecompo::ImageDrawComponent;
using imagecompo::makeComponent;
using imagecompo::ScreenComponent;
using imagecompo::ScreenComponentFliper;

std::shared_ptr<image::Image> picture(bool alpha, int w, int h, std::uint32_t seed, int a = 255) {
  std::shared_ptr<image::Image> img = alpha ? std::shared_ptr<image::Image>(image::ImageBARGB::create(w, h, true))
                                            : std::shared_ptr<image::Image>(image::ImageBRGB::create(w, h, 1, false));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img->setPixel(x, y, (static_cast<std::uint32_t>(a) << 24) |
                              (((static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ seed) & 0xFFFFFF));
  return img;
}

gl::Matrix44 place(float x, float y, float angle = 0, float z = 0) {
  gl::Matrix44 r, t, m;
  r.setRotationZ(angle);
  t.setTranslation(x, y, z);
  gl::Matrix44::multiply(m, r, t);
  return m;
}

// An opaque 24-bit background and six ARGB sprites: one translucent, one rotated, two
// depth-tested; the first is the 200 x 300 one that moves.
struct Scene {
  Scene() {
    screen = std::make_shared<screen2d::MemoryScreen2D>(1280, 720);
    root = makeComponent<ScreenComponent>(screen);
    root->setVisible(true);
    auto bg = add(picture(false, 1280, 720, 1), place(0, 0), 255, false);
    bg->setZ(1000);
    mover = add(picture(true, 200, 300, 2, 220), place(100, 200), 255, false);
    add(picture(true, 160, 120, 3, 255), place(500, 100), 150, false);
    add(picture(true, 180, 180, 4, 230), place(700, 300, 0.5f), 255, false);
    add(picture(true, 200, 150, 5, 255), place(900, 100, 0, 0.3f), 255, true);
    add(picture(true, 200, 150, 6, 255), place(950, 160, 0, 0.6f), 255, true);
    add(picture(true, 64, 64, 7, 128), place(300, 500), 90, false);
    ScreenComponentFliper(root.get()).process();
  }
  boost::intrusive_ptr<ImageDrawComponent> add(std::shared_ptr<image::Image> img, const gl::Matrix44& m, int opacity,
                                               bool depth) {
    auto c = makeComponent<ImageDrawComponent>();
    root->addChild(c.get());
    c->setImage(std::move(img));
    c->setMatrix(m);
    c->setOpacity(opacity);
    c->setFiltering(1);
    c->setDepthTest(depth);
    c->setPendingVisible(true);
    c->commitPendingChanges();
    sprites.push_back(c);
    return c;
  }
  std::shared_ptr<screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<ScreenComponent> root;
  boost::intrusive_ptr<ImageDrawComponent> mover;
  std::vector<boost::intrusive_ptr<ImageDrawComponent>> sprites;
};

void BM_FullRedraw(benchmark::State& state) {
  Scene scene;
  ScreenComponentFliper flipper(scene.root.get());
  for (auto _ : state) {
    scene.root->invalidateAll();
    flipper.process();
  }
  state.counters["pixels/frame"] = 1280.0 * 720.0;
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_FullRedrawReferenceCanvasCopy(benchmark::State& state) {
  Scene scene;
  const image::Image& canvas = *scene.screen->getCanvas()->getImage();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(canvas.rowStride()) * 720);
  for (auto _ : state) {
    std::memcpy(out.data(), canvas.pixelAddress(0, 0), out.size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FullRedrawReferenceCanvasCopy)->Unit(benchmark::kMillisecond);

void BM_MovingSprite(benchmark::State& state) {
  Scene scene;
  ScreenComponentFliper flipper(scene.root.get());
  float x = 100;
  double drawn = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    x += 4;
    if (x > 1000) x = 100;
    scene.mover->setMatrix(place(x, 200));
    scene.mover->commitPendingChanges();
    scene.root->mergeDirtyRects();
    for (const Rect& r : scene.root->getDirtyRects()) drawn += static_cast<double>(r.area());
    flipper.process();
    ++frames;
  }
  state.counters["pixels/frame"] = frames ? drawn / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_MovingSprite)->Unit(benchmark::kMicrosecond);

// The copy a 1:1 present makes: 24-bit rows into a 32-bit window surface.
void copyToSurface(const image::Image& src, std::vector<std::uint32_t>& surface, int w, int h) {
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = src.pixelAddress(0, y);
    std::uint32_t* d = surface.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) d[x] = static_cast<std::uint32_t>(s[3 * x]) | s[3 * x + 1] << 8 | s[3 * x + 2] << 16;
  }
}

void BM_PresentUnscaled(benchmark::State& state) {
  Scene scene;
  const image::Image& canvas = *scene.screen->getCanvas()->getImage();
  std::vector<std::uint32_t> surface(1280u * 720u);
  for (auto _ : state) {
    copyToSurface(canvas, surface, 1280, 720);
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_PresentUnscaled)->Unit(benchmark::kMillisecond);

void BM_PresentScaled1920x1080(benchmark::State& state) {
  Scene scene;
  const image::Image& canvas = *scene.screen->getCanvas()->getImage();
  auto buffer = image::ImageBRGB::create(1920, 1080, 4);  // the kept scaling buffer
  std::vector<std::uint32_t> surface(1920u * 1080u);
  for (auto _ : state) {
    buffer->drawImageScaled(&canvas, 0, 0, 1920, 1080, 0, 0, 1280, 720, 255);
    copyToSurface(*buffer, surface, 1920, 1080);
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_PresentScaled1920x1080)->Unit(benchmark::kMillisecond);

// The scaling step alone (what the window screen adds before the window system's copy).
void BM_PresentScaleOnly1920x1080(benchmark::State& state) {
  Scene scene;
  const image::Image& canvas = *scene.screen->getCanvas()->getImage();
  auto buffer = image::ImageBRGB::create(1920, 1080, 4);
  for (auto _ : state) {
    buffer->drawImageScaled(&canvas, 0, 0, 1920, 1080, 0, 0, 1280, 720, 255);
    benchmark::DoNotOptimize(buffer->pixels());
  }
}
BENCHMARK(BM_PresentScaleOnly1920x1080)->Unit(benchmark::kMillisecond);

// 200 translucent boxes (no opaque cover, so every candidate walks the whole tree) and 128
// mutually overlapping rectangles that all end up merged.
struct MergeScene {
  MergeScene() {
    screen = std::make_shared<screen2d::MemoryScreen2D>(1280, 720);
    root = makeComponent<ScreenComponent>(screen);
    root->setVisible(true);
    for (int i = 0; i < 200; ++i) {
      auto c = makeComponent<ImageDrawComponent>();
      c->setRect(Rect(0, 0, 60, 40));
      c->setPosition((i * 37) % 1200, (i * 53) % 680);
      c->setVisible(true);
      root->addChild(c.get());
      nodes.push_back(c);
    }
  }
  void list() {
    root->present();
    for (int i = 0; i < 128; ++i) root->addDirtyRect(Rect(i * 3, i, 60, 20));
  }
  std::shared_ptr<screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<ScreenComponent> root;
  std::vector<boost::intrusive_ptr<ImageDrawComponent>> nodes;
};

void BM_MergeWorstCase(benchmark::State& state) {
  MergeScene scene;
  for (auto _ : state) {
    scene.list();
    scene.root->mergeDirtyRects();
    benchmark::DoNotOptimize(scene.root->getDirtyRects().data());
  }
  scene.list();
  scene.root->mergeDirtyRects();
  state.counters["rects after"] = static_cast<double>(scene.root->getDirtyRects().size());
}
BENCHMARK(BM_MergeWorstCase)->Unit(benchmark::kMicrosecond);

void BM_MergeReferenceListingOnly(benchmark::State& state) {
  MergeScene scene;
  for (auto _ : state) {
    scene.list();
    benchmark::DoNotOptimize(scene.root->getDirtyRects().data());
  }
}
BENCHMARK(BM_MergeReferenceListingOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vell
