// One layer's saved state block of any content: the first byte picks the type ("ImgL", "TxLy",
// "ClrL" or "ComL"), the rest is the block. The type's load must give a layer, answer null or throw
// IOException, never crash or allocate for what the data does not hold. A layer that loads is
// drawn and saves again to bytes that load to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/layer_state_world.h"
#include "fuzz/saved_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  layerfuzz::World& w = layerfuzz::world();
  static const char* const kTypes[] = {kiv::ImageLayer::kTypeName, kiv::TextLayer::kTypeName, kiv::ColorLayer::kTypeName,
                                       kiv::CompositeLayer::kTypeName};
  kiv::ManagedLayerType* type = w.layers.findType(kTypes[data[0] % 4]);
  const std::shared_ptr<kiv::ManagedLayer> layer = layerfuzz::loadLayer(*type, data + 1, size - 1);
  if (!layer) return 0;
  w.graphArea->addChild(layer->getComponent());
  w.draw();
  w.graphArea->removeChild(layer->getComponent());
  const std::vector<std::uint8_t> once = layerfuzz::saveLayer(*layer);
  const std::shared_ptr<kiv::ManagedLayer> again = layerfuzz::loadLayer(*type, once.data(), once.size());
  if (!again || layerfuzz::saveLayer(*again) != once) __builtin_trap();
  return 0;
}
