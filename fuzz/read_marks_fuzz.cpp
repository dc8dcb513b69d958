// The read marks of the system context (the check list's block) and the fast-forward state's
// check-point reference, of any content: each read succeeds or fails cleanly, never reads
// outside a buffer or takes memory for a count the data does not hold, and never resolves a
// reference outside the check points. What loads saves again.
#include <cstddef>
#include <cstdint>

#include "fuzz/play_state_scene.h"
#include "tests/support/context_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vell::testsupport::ByteVector;
  using vell::testsupport::restoreHolders;
  using vell::testsupport::saveHolders;
  playstatefuzz::Scene& s = playstatefuzz::sharedScene();
  if (size == 0) return 0;
  const ByteVector bytes(data + 1, data + size);
  ByteVector again;
  if (data[0] % 2 == 0) {
    if (restoreHolders({s.checks.get()}, bytes)) saveHolders({s.checks.get()}, again);
  } else if (restoreHolders({s.speed.get()}, bytes)) {
    if (s.speed->checkPoint != kiv::ExecSpeed::kNoCheckPoint && s.speed->checkPoint >= s.checks->checkPointCount())
      __builtin_trap();
    saveHolders({s.speed.get()}, again);
  }
  return 0;
}
