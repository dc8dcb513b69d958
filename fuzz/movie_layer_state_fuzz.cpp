// The movie layer's saved block of any content: the load gives a layer or raises
// IOException, never crashes; a layer that loads saves a block that loads again, and the
// two loaded layers keep the same values but the position and the state (a seek lands on a key
// picture, and a movie may have ended in between).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/media/movie_layer.h"
#include "fuzz/movie_layer_scenario.h"
#include "fuzz/saved_state.h"

namespace {

std::shared_ptr<kiv::ManagedLayer> load(kiv::MovieLayerType& type, const std::uint8_t* data, std::size_t size) {
  return layerfuzz::readOr(std::shared_ptr<kiv::ManagedLayer>(), data, size, [&](auto& in) { return type.load(in); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  moviefuzz::LayerScenario& scenario = moviefuzz::layerScenario();
  kiv::MovieLayerType type(scenario.context());
  const std::shared_ptr<kiv::ManagedLayer> layer = load(type, data, size);
  if (!layer) return 0;
  scenario.loop.runUntil([] { return false; }, 30);
  const std::vector<std::uint8_t> once = layerfuzz::bytesOf([&](auto& out) { layer->save(out); });
  const auto again = std::dynamic_pointer_cast<kiv::MovieLayer>(load(type, once.data(), once.size()));
  if (!again) __builtin_trap();
  auto* first = dynamic_cast<kiv::MovieLayer*>(layer.get());
  for (std::int32_t i = kiv::attr::kSrc; i < kiv::attr::kMovieLayerCount; ++i) {
    if (i == kiv::attr::kCurrPos || i == kiv::attr::kState) continue;
    // A rate below 1/2048 reads as 0, which a load refuses (the rate stays 1).
    if (i == kiv::attr::kRate && first->getValue(i) == 0) continue;
    if (first->getValue(i) != again->getValue(i)) __builtin_trap();
  }
  return 0;
}
