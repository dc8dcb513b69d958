// The audio manager's saved record of any content, loaded against a fixed scenario with audio
// resources: the load must succeed or raise IOFormatException, never crash or allocate for a
// count the data does not hold. A record that loads must save again, and that save must load.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/media/audio_manager.h"
#include "framework/io/stream_memory.h"
#include "fuzz/audio_state_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static audiofuzz::Scenario& scenario = audiofuzz::scenario();
  kiv::AudioManager manager(scenario.reader);
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(data, size));
  try {
    if (!manager.read(in)) return 0;
  } catch (const vell::io::IOFormatException&) {
    return 0;
  }
  vell::io::ByteArrayOutputStream once;
  manager.write(once);
  kiv::AudioManager again(scenario.reader);
  vell::io::MemoryInputStream back(std::span<const std::uint8_t>(once.buffer(), once.length()));
  if (!again.read(back)) __builtin_trap();
  return 0;
}
