// One layer's saved state block of any content: the first byte picks the type ("ImgL", "TxLy"
// or "ClrL"), the rest is the block. The type's load must give a layer, answer null or throw
// IOException, never crash or allocate for what the data does not hold. A layer that loads is
// drawn and saves again to bytes that load to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/layer_state_world.h"
#include "fuzz/saved_state.h"

namespace {

std::shared_ptr<kiv::ManagedLayer> load(kiv::ManagedLayerType& type, const std::uint8_t* data, std::size_t size) {
  return layerfuzz::readOr(std::shared_ptr<kiv::ManagedLayer>(), data, size, [&](auto& in) { return type.load(in); });
}

std::vector<std::uint8_t> save(kiv::ManagedLayer& layer) {
  return layerfuzz::bytesOf([&](auto& out) { layer.save(out); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  layerfuzz::World& w = layerfuzz::world();
  static const char* const kTypes[] = {kiv::ImageLayer::kTypeName, kiv::TextLayer::kTypeName, kiv::ColorLayer::kTypeName};
  kiv::ManagedLayerType* type = w.layers.findType(kTypes[data[0] % 3]);
  const std::shared_ptr<kiv::ManagedLayer> layer = load(*type, data + 1, size - 1);
  if (!layer) return 0;
  w.graphArea->addChild(layer->getComponent());
  w.draw();
  w.graphArea->removeChild(layer->getComponent());
  const std::vector<std::uint8_t> once = save(*layer);
  const std::shared_ptr<kiv::ManagedLayer> again = load(*type, once.data(), once.size());
  if (!again || save(*again) != once) __builtin_trap();
  return 0;
}
