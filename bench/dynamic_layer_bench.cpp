// 100 keyframe animations (the layers' X, linear, 16 pixels a frame for longer than any run) on
// 100 colour layers: one animation pass of the controller's animation manager against setting
// the same values on the same layers directly, as timed pairs. "ratio" is the direct time over
// the animated one; the goal (the controller adds under 20%) is a ratio of at least 0.83.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/pair_timing.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/layer_attributes.h"
#include "engine/layers/layer_manager.h"
#include "engine/scene/dynamic_layer_controller.h"

namespace {

constexpr int kLayers = 100;
constexpr std::int64_t kDuration = 1'000'000'000'000'000, kFrame = 16'666'667;

void BM_AnimationPass(benchmark::State& state) {
  kiv::LayerManager layers;
  std::vector<std::shared_ptr<kiv::ColorLayer>> targets;
  for (int i = 0; i < kLayers; ++i) {
    targets.push_back(std::make_shared<kiv::ColorLayer>());
    layers.addLayer(i + 1, targets.back());
  }
  kiv::DynamicLayerController controller(layers, nullptr);
  for (int i = 0; i < kLayers; ++i) {
    kiv::AnimationDefinition d;
    d.layerId = i + 1;
    d.params.property = kiv::attr::kX;
    d.params.duration = kDuration;
    d.params.kind = 1;
    d.params.keyValues = {0, 1e9 + i};
    controller.define(i + 1, d);
  }
  controller.startRange(1, kLayers);
  // The animations started at the global timer's time: the passes go on from there.
  std::int64_t animated = controller.animations().tasks().begin()->second->startTime(), direct = 0;
  const auto pass = [&] {
    animated += kFrame;
    controller.animations().tick(animated, animated);
    benchmark::ClobberMemory();
  };
  const auto set = [&] {
    direct += kFrame;
    const double f = static_cast<double>(direct) / static_cast<double>(kDuration);
    for (int i = 0; i < kLayers; ++i) {
      targets[i]->setValue(kiv::attr::kX, f * (1e9 + i));
      targets[i]->applyValues();
    }
    benchmark::ClobberMemory();
  };
  pass();
  pass();
  if (targets[kLayers - 1]->getValue(kiv::attr::kX) == 0) state.SkipWithError("the animations did not run");
  vell::bench::timeInterleaved(state, 20, {{"animated", pass, {}}, {"direct", set, {}}});
  state.SetLabel(std::to_string(kLayers) + " animations");
  layers.deleteAllLayers();
}
BENCHMARK(BM_AnimationPass)->Unit(benchmark::kMicrosecond)->MinTime(0.4);

}  // namespace
