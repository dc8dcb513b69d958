// The Decoder's saved block of any content (its flags, the code reader's position and return
// addresses as code pointers, a running command with its state bytes), loaded into a fixed
// scenario: the load must succeed or fail cleanly, never crash, read outside a buffer or
// allocate for a length the data does not hold. A block that loads must save again.
#include <cstddef>
#include <cstdint>

#include "framework/platform/platform.h"
#include "fuzz/decoder_state_scenario.h"
#include "tests/support/context_blocks.h"

namespace {

decoderfuzz::Interpreter& interpreter() {
  static decoderfuzz::Interpreter* i = [] {
    vell::platform::selectHeadless();
    vell::platform::initialize();
    return new decoderfuzz::Interpreter();
  }();
  return *i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decoderfuzz::Interpreter& in = interpreter();
  kiv::Decoder& d = *in.decoder;
  d.clear();
  if (d.state() == kiv::Decoder::kStopped) d.start();
  const vell::testsupport::ByteVector bytes(data, data + size);
  if (vell::testsupport::restoreHolders({&d}, bytes)) {
    const std::uint32_t p = d.reader().position();
    if (p != 0xFFFFFFFFu && p > d.reader().codeLength()) __builtin_trap();
    vell::testsupport::ByteVector again;
    vell::testsupport::saveHolders({&d}, again);
  }
  return 0;
}
