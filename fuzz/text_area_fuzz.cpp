// A text area's saved block ("TxAL") of any content: the type's load must give a layer, answer
// null or throw IOException, never crash or allocate for what the data does not hold. A layer
// that loads is laid out, drawn, asked for its mark position and ranges, and, its reveal
// stopped, saves again to bytes that load to the same bytes; making its text again in the
// faces now in force (as a change of virtual font does) keeps those bytes too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/saved_state.h"
#include "fuzz/text_state_world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  textfuzz::World& w = textfuzz::world();
  const std::shared_ptr<kiv::ManagedLayer> layer = layerfuzz::loadLayer(*w.type, data, size);
  if (!layer) return 0;
  auto& area = static_cast<textfuzz::TextAreaLayer&>(*layer);
  w.base.graphArea->addChild(&area);
  area.applyValues();
  w.base.draw();
  for (std::int32_t choice = 0; choice <= 5; ++choice) area.markPosition(false, 0, 0, choice, choice % 4, 3, -2, 8, 8);
  const auto range = area.createInlineRange(1, area.elementCount());
  area.highlightRange(range);
  area.hitInlineRange(*range, 4, 4);
  area.applyValues();
  area.unhighlightRange(range);
  area.clearInlineRanges();
  w.base.graphArea->removeChild(&area);

  // A running reveal goes on with its next element when loaded: the round trip is of the
  // stopped state.
  area.stopReveal();
  const std::vector<std::uint8_t> once = layerfuzz::saveLayer(area);
  const std::shared_ptr<kiv::ManagedLayer> again = layerfuzz::loadLayer(*w.type, once.data(), once.size());
  if (!again || layerfuzz::saveLayer(*again) != once) __builtin_trap();
  area.fontsChanged();
  if (layerfuzz::saveLayer(area) != once) __builtin_trap();
  return 0;
}
