// A composite layer of 20 moving children on a 1280 x 720 screen, beside the same 20 children
// drawn straight into the screen, in one process (pair_timing.h). Each frame every child moves
// by one pixel; the composite path composes the group once (one timer task run over the united
// dirty area) and draws its picture into the screen, the reference draws the children into the
// screen directly. Both redraw the screen area the children cover. Goal: the composite path at
// most 2 times the direct draw ("ratio" is direct over composite: at least 0.5).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/pair_timing.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/composite_layer.h"
#include "framework/image/image.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"

namespace {

using kiv::ColorLayer;
using kiv::CompositeLayer;
namespace attr = kiv::attr;

constexpr int kW = 1280, kH = 720, kChildren = 20;

std::shared_ptr<ColorLayer> child(int i) {
  auto layer = std::make_shared<ColorLayer>();
  for (auto [index, v] : {std::pair{attr::kX, 40.0 * i}, {attr::kY, 20.0 * i}, {attr::kWidth, 160.0},
                          {attr::kHeight, 120.0}, {attr::kVisible, 1.0}, {attr::kOpacity, 0.8},
                          {attr::kRed, 10.0 * i}, {attr::kGreen, 200.0}, {attr::kBlue, 255.0 - 10 * i}})
    layer->setValue(index, v);
  layer->applyValues();
  return layer;
}

struct Scene {
  explicit Scene(bool composite) {
    root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    root->setRect(vell::Rect(0, 0, kW, kH));
    root->setVisible(true);
    vell::imagecompo::Component* parent = root.get();
    if (composite) {
      group = std::make_shared<CompositeLayer>(nullptr, nullptr);
      group->setValue(attr::kVisible, 1);
      group->applyValues();
      root->addChild(group.get());
      parent = group.get();
    }
    for (int i = 0; i < kChildren; ++i) {
      children.push_back(child(i));
      parent->addChild(children.back().get());
    }
    if (group) group->run();
  }
  ~Scene() {
    for (auto& c : children) c->getParent()->removeChild(c.get());
    if (group) root->removeChild(group.get());
  }
  // Every child one pixel on, then the frame: the group composed once, the screen drawn.
  void frame(vell::imagecompo::Canvas& canvas) {
    step = (step + 1) % 40;
    for (int i = 0; i < kChildren; ++i) {
      children[static_cast<std::size_t>(i)]->setValue(attr::kX, 40.0 * i + step);
      children[static_cast<std::size_t>(i)]->applyValues();
    }
    if (group) group->run();
    root->render(canvas);
  }

  boost::intrusive_ptr<vell::imagecompo::Component> root;
  std::shared_ptr<CompositeLayer> group;
  std::vector<std::shared_ptr<ColorLayer>> children;
  int step = 0;
};

void BM_CompositeAgainstDirectDraw(benchmark::State& state) {
  Scene composite(true), direct(false);
  auto picture = vell::image::ImageBRGB::create(kW, kH, 4);
  vell::imagecompo::Canvas canvas(picture);
  vell::bench::timeInterleaved(state, 10,
                               {{"composite", [&] { composite.frame(canvas); }, {}},
                                {"direct", [&] { direct.frame(canvas); }, {}}});
}
BENCHMARK(BM_CompositeAgainstDirectDraw)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
