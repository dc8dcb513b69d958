// The layer cursors' saved block "LyCM" of any content: reading must succeed, refuse (false) or
// raise IOException, never crash or allocate for what the data does not hold. What was read is
// written, and that block reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/special_layer_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  specialfuzz::SpecialWorld& w = specialfuzz::specialWorld();
  kiv::LayerCursorManager& c = w.cursors;
  if (layerfuzz::readOr(false, data, size, [&](auto& in) { return c.read(in); })) {
    const std::vector<std::uint8_t> once = layerfuzz::bytesOf([&](auto& out) { c.write(out); });
    if (!layerfuzz::readOr(false, once.data(), once.size(), [&](auto& in) { return c.read(in); })) __builtin_trap();
    if (layerfuzz::bytesOf([&](auto& out) { c.write(out); }) != once) __builtin_trap();
  }
  c.clearAll();
  return 0;
}
