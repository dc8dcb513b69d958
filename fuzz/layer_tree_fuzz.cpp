// The saved layer tree "LayM" of any content, read into a layer manager with the image, colour
// and text layer types and two system layers: the read must succeed, answer false or throw
// IOException, never crash or allocate for what the data does not hold. A tree that loads is
// drawn, saves again to bytes that load to the same bytes, and leaves the system layers as
// they were.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "fuzz/layer_state_world.h"

namespace {

layerfuzz::World& world() {
  static const layerfuzz::HeadlessPlatform platform;
  static layerfuzz::World w;
  if (!w.reader()) __builtin_trap();
  return w;
}

bool load(kiv::LayerManager& layers, const std::uint8_t* data, std::size_t size) {
  layers.clear();
  vell::io::MemoryInputStream in(data, data + size);
  try {
    return layers.read(in);
  } catch (const vell::io::IOException&) {
    return false;
  }
}

std::vector<std::uint8_t> save(kiv::LayerManager& layers) {
  vell::io::ByteArrayOutputStream out;
  layers.write(out);
  return std::vector<std::uint8_t>(out.buffer(), out.buffer() + out.length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  layerfuzz::World& w = world();
  if (load(w.layers, data, size)) {
    w.draw();
    const std::vector<std::uint8_t> once = save(w.layers);
    if (!load(w.layers, once.data(), once.size()) || save(w.layers) != once) __builtin_trap();
  }
  if (!w.layers.isSystemLayer(-1) || w.layers.getComponent(-3) != w.graphArea.get()) __builtin_trap();
  w.layers.clear();
  return 0;
}
