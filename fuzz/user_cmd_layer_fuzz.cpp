// A button layer's saved block "UCLy" of any content: the type's load must give a layer or raise
// IOException, never crash or allocate for what the data does not hold. A layer that loads is
// drawn, and saves again to bytes that load to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/special_layer_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  specialfuzz::SpecialWorld& w = specialfuzz::specialWorld();
  const std::shared_ptr<kiv::ManagedLayer> layer = layerfuzz::loadLayer(w.buttons, data, size);
  if (!layer) return 0;
  w.world.graphArea->addChild(layer->getComponent());
  w.world.draw();
  w.world.graphArea->removeChild(layer->getComponent());
  const std::vector<std::uint8_t> once = layerfuzz::saveLayer(*layer);
  const std::shared_ptr<kiv::ManagedLayer> again = layerfuzz::loadLayer(w.buttons, once.data(), once.size());
  if (!again || layerfuzz::saveLayer(*again) != once) __builtin_trap();
  return 0;
}
