// The saved game state of the event objects, of any content: the variables' block, then
// "TIMM", "TEvS", "EvMg" and "FEHM" as the game saves them. A restore succeeds or fails cleanly,
// never crashes; one that succeeds leaves objects whose save restores again to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/event_state_world.h"
#include "tests/support/context_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vell::testsupport::ByteVector;
  using vell::testsupport::restoreHolders;
  using vell::testsupport::saveHolders;
  eventfuzz::Scene& s = eventfuzz::sharedScene();
  if (!restoreHolders(s.holders, ByteVector(data, data + size))) return 0;
  ByteVector once, twice;
  if (!saveHolders(s.holders, once)) __builtin_trap();
  if (!restoreHolders(s.holders, once) || !saveHolders(s.holders, twice) || twice != once) __builtin_trap();
  return 0;
}
