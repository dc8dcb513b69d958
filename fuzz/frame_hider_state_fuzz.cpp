// The frame hider's saved state of any content, read over a world with colour layers 1 to 3:
// the read must succeed or throw IOException, never crash or allocate for a count the data
// does not hold. A state that loads saves again to bytes that load to the same bytes, and a
// clear leaves every frame shown and out of the hider's list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/events/cpm_check_list.h"
#include "engine/events/exec_speed.h"
#include "engine/layers/frame_hider.h"
#include "engine/script/native_function.h"
#include "fuzz/frame_hider_world.h"
#include "fuzz/saved_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  framefuzz::Frames& f = framefuzz::frames();
  f.executor->clear();
  const auto load = [&](const std::uint8_t* d, std::size_t n) {
    f.executor->clear();
    return layerfuzz::readOr(false, d, n, [&](auto& in) { return f.executor->read(in); });
  };
  if (load(data, size)) {
    const std::vector<std::uint8_t> once = layerfuzz::bytesOf([&](auto& out) { f.executor->write(out); });
    if (!load(once.data(), once.size())) __builtin_trap();
    if (layerfuzz::bytesOf([&](auto& out) { f.executor->write(out); }) != once) __builtin_trap();
  }
  f.executor->clear();
  if (!f.hider.frames().empty() || f.hider.isHidden()) __builtin_trap();
  return 0;
}
