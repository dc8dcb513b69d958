// The string input's saved state of any content (a variable reference, the prompt, two
// integers), read while its game's variables are loaded: it must open the frame or fail with an
// IOException, never crash or allocate for a prompt the data does not hold; a state that loads
// must save again.
#include <cstddef>
#include <cstdint>

#include "framework/io/stream_memory.h"
#include "framework/platform/platform.h"
#include "fuzz/input_string_state_scenario.h"

namespace {

inputstringfuzz::World& world() {
  static inputstringfuzz::World* w = [] {
    vell::platform::selectHeadless();
    vell::platform::initialize();
    return new inputstringfuzz::World();
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  inputstringfuzz::World& w = world();
  w.executor->abort();
  if (!vell::testsupport::restoreHolders({&w.variables->gameContext()}, w.gameVariables)) __builtin_trap();
  try {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(data, size));
    w.executor->readState(in, 0x150, w.decoder->reader(), *w.decoder, false);
    if (!w.executor->isRunning() || !w.executor->getWindow()) __builtin_trap();
    vell::io::ByteArrayOutputStream again;
    w.executor->writeState(again);
  } catch (const vell::io::IOException&) {
  }
  w.executor->abort();
  inputstringfuzz::drainMessages();
  return 0;
}
