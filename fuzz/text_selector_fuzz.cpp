// The text area selector's saved form of any content: reading succeeds or throws IOException.
// What it selected is a text area (7 or the default -2) or nothing, and saves again to the
// bytes of that selection.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/text/text_area_selector.h"
#include "fuzz/saved_state.h"
#include "fuzz/text_state_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  textfuzz::World& w = textfuzz::world();
  kiv::TextAreaLayerSelector selector(w.base.layers);
  const bool read = layerfuzz::readOr(false, data, size, [&](auto& in) { return selector.read(in); });
  if (!read) return 0;
  const auto selected = selector.getSelected();
  const std::vector<std::uint8_t> bytes = layerfuzz::bytesOf([&](auto& out) { selector.write(out); });
  if (!selected) {
    if (bytes != std::vector<std::uint8_t>{0}) __builtin_trap();
    return 0;
  }
  if (selected != w.defaultArea && selected != w.area7) __builtin_trap();
  if (bytes.size() != 5 || bytes[0] != 1) __builtin_trap();
  return 0;
}
