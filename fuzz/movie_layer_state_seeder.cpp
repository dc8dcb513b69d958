// Writes the seed corpus of the movie layer's state fuzz target: blocks saved by the layer
// itself, closed, playing the movie with loops, paused after a seek, and with values at their
// limits.
#include <climits>

#include "engine/media/movie_layer.h"
#include "framework/io/stream_memory.h"
#include "fuzz/movie_layer_scenario.h"
#include "fuzz/seed_files.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  moviefuzz::LayerScenario& scenario = moviefuzz::layerScenario();
  SeedFiles seeds(argv[1], ".bin");
  namespace attr = kiv::attr;
  const auto seed = [&](std::initializer_list<std::pair<int, double>> values) {
    kiv::MovieLayer layer(scenario.context());
    for (const auto& [index, v] : values) layer.setValue(index, v);
    layer.applyValues();
    scenario.loop.runUntil([] { return false; }, 60);
    vell::io::ByteArrayOutputStream out;
    layer.save(out);
    seeds(std::string_view(reinterpret_cast<const char*>(out.buffer()), out.length()));
  };
  seed({});
  seed({{attr::kSrc, 0}, {attr::kState, 2}, {attr::kLoopEnabled, 1}, {attr::kLoopCount, 3}, {attr::kLoopBegin, 100}});
  seed({{attr::kSrc, 0}, {attr::kCurrPos, 250}, {attr::kStopPos, 300}, {attr::kState, 1}, {attr::kRate, 4096}});
  seed({{attr::kSrc, 1}, {attr::kAudioVolume, 5000}, {attr::kAudioBalance, -10000}, {attr::kAudioClass, 39}});
  seed({{attr::kSrc, INT_MAX}, {attr::kLoopCount, INT_MIN}, {attr::kX, 7}, {attr::kOpacity, 128}});
  return 0;
}
