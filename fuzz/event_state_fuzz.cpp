// The saved blocks of the event objects, of any content: "TIMM", "TEvS", "EvMg" and "FEHM" as
// the game saves them, read after the same variables' block each time. A restore succeeds or
// fails cleanly, never crashes; one that succeeds leaves objects whose save restores again. A
// save names script objects by the order in which the read made their references, which follows
// the order of the data read, so the second save is the one that must restore to its own bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/event_state_world.h"

namespace {

// The event objects' save after restoring the blocks; empty when the restore failed.
eventfuzz::ByteVector restoreAndSave(const eventfuzz::ByteVector& variables, const std::uint8_t* data,
                                     std::size_t size) {
  using namespace eventfuzz;
  static Scene& s = sharedScene();
  static const kiv::ContextHolderList all = [] {
    kiv::ContextHolderList l{&s.variables->gameContext()};
    l.insert(l.end(), s.holders.begin(), s.holders.end());
    return l;
  }();
  ByteVector input = variables;
  input.insert(input.end(), data, data + size);
  ByteVector out;
  if (restoreHolders(all, input) && !saveHolders(s.holders, out)) __builtin_trap();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace eventfuzz;
  static const ByteVector variables = variablesBlock(sharedScene());
  const ByteVector once = restoreAndSave(variables, data, size);
  if (once.empty()) return 0;
  const ByteVector twice = restoreAndSave(variables, once.data(), once.size());
  if (twice.empty()) __builtin_trap();
  if (restoreAndSave(variables, twice.data(), twice.size()) != twice) __builtin_trap();
  return 0;
}
