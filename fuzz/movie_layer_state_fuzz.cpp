// The movie layer's saved block of any content: the load gives a layer or raises
// IOFormatException, never crashes; a layer that loads saves a block that loads again, and the
// two loaded layers keep the same values but the position and the state (a seek lands on a key
// picture, and a movie may have ended in between).
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/media/movie_layer.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "fuzz/movie_layer_scenario.h"

namespace {

std::shared_ptr<kiv::ManagedLayer> load(kiv::MovieLayerType& type, std::span<const std::uint8_t> bytes) {
  vell::io::MemoryInputStream in(bytes);
  return type.load(in);
}

vell::io::ByteArrayOutputStream saved(kiv::ManagedLayer& layer) {
  vell::io::ByteArrayOutputStream out;
  layer.save(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  moviefuzz::LayerScenario& scenario = moviefuzz::layerScenario();
  kiv::MovieLayerType type(scenario.context());
  std::shared_ptr<kiv::ManagedLayer> layer;
  try {
    layer = load(type, std::span<const std::uint8_t>(data, size));
  } catch (const vell::io::IOFormatException&) {
    return 0;
  }
  if (!layer) __builtin_trap();
  scenario.loop.runUntil([] { return false; }, 30);
  const auto once = saved(*layer);
  const auto again = std::dynamic_pointer_cast<kiv::MovieLayer>(load(type, std::span<const std::uint8_t>(once.buffer(), once.length())));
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
