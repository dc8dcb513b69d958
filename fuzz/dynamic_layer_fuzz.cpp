// The keyframe animations' saved block "DLC3" of any content: reading must succeed, refuse
// (false) or raise IOException, never crash or allocate for what the data does not hold. What
// was read is animated for a few frames and written, and that block reads again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/special_layer_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  specialfuzz::SpecialWorld& w = specialfuzz::specialWorld();
  kiv::DynamicLayerController& c = w.controller;
  const bool read = layerfuzz::readOr(false, data, size, [&](auto& in) { return c.read(in); });
  if (read) {
    for (std::int64_t t = 0; t < 4; ++t) c.animations().tick(t * 16'666'667, t * 16'666'667);
    const std::vector<std::uint8_t> once = layerfuzz::bytesOf([&](auto& out) { c.write(out); });
    if (!layerfuzz::readOr(false, once.data(), once.size(), [&](auto& in) { return c.read(in); })) __builtin_trap();
  }
  c.clearAll();
  return 0;
}
