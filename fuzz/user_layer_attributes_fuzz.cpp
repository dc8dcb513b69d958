// The user layer attributes' saved bindings of any content: the read must succeed or throw
// IOException, never crash or allocate for a count or a name the data does not hold. Bindings
// that load save again to bytes that load to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/saved_state.h"
#include "fuzz/user_layer_attributes_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  attrfuzz::World& w = attrfuzz::world();
  const auto load = [&](const std::uint8_t* d, std::size_t n) {
    w.manager->clear();
    return layerfuzz::readOr(false, d, n, [&](auto& in) { return w.manager->read(in) && w.manager->afterRead(); });
  };
  if (load(data, size)) {
    const std::vector<std::uint8_t> once = layerfuzz::bytesOf([&](auto& out) { w.manager->write(out); });
    if (!load(once.data(), once.size())) __builtin_trap();
    if (layerfuzz::bytesOf([&](auto& out) { w.manager->write(out); }) != once) __builtin_trap();
  }
  w.manager->clear();
  return 0;
}
