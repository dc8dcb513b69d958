// The saved camera list of any content: the read must succeed or throw IOException, never
// crash or allocate for a count the data does not hold. A list that loads saves again to bytes
// that load to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/layers/camera3d.h"
#include "fuzz/saved_state.h"

namespace {

bool load(kiv::Camera3DManager& cameras, const std::uint8_t* data, std::size_t size) {
  cameras.clear();
  if (layerfuzz::readOr(false, data, size, [&](auto& in) { return cameras.read(in); })) return true;
  cameras.clear();
  return false;
}

std::vector<std::uint8_t> save(kiv::Camera3DManager& cameras) {
  return layerfuzz::bytesOf([&](auto& out) { cameras.write(out); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kiv::Camera3DManager cameras(640, 480);
  if (load(cameras, data, size)) {
    const std::vector<std::uint8_t> once = save(cameras);
    if (!load(cameras, once.data(), once.size()) || save(cameras) != once) __builtin_trap();
  }
  return 0;
}
