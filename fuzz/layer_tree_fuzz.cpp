// The saved layer tree "LayM" of any content, read into a layer manager with the image, colour
// and text layer types and two system layers: the read must succeed, answer false or throw
// IOException, never crash or allocate for what the data does not hold. A tree that loads is
// drawn, saves again to bytes that load to the same bytes, and leaves the system layers as
// they were.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/layer_state_world.h"
#include "fuzz/saved_state.h"

namespace {

bool load(kiv::LayerManager& layers, const std::uint8_t* data, std::size_t size) {
  layers.clear();
  return layerfuzz::readOr(false, data, size, [&](auto& in) { return layers.read(in); });
}

std::vector<std::uint8_t> save(kiv::LayerManager& layers) {
  return layerfuzz::bytesOf([&](auto& out) { layers.write(out); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  layerfuzz::World& w = layerfuzz::world();
  if (load(w.layers, data, size)) {
    w.draw();
    const std::vector<std::uint8_t> once = save(w.layers);
    if (!load(w.layers, once.data(), once.size()) || save(w.layers) != once) __builtin_trap();
  }
  if (!w.layers.isSystemLayer(-1) || w.layers.getComponent(-3) != w.graphArea.get()) __builtin_trap();
  w.layers.clear();
  return 0;
}
