// The saved state of a running sound wait (0x116) of any content: reading it must restore the
// wait or raise IOFormatException, never crash. Sounds 1 and INT_MIN play: a wait for either
// holds and saves the id it read and its skippable flag as 0 or 1; a wait for any other id ends
// at once.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/events/cpm_check_list.h"
#include "engine/events/exec_speed.h"
#include "engine/media/audio_commands.h"
#include "engine/media/audio_manager.h"
#include "engine/script/decoder.h"
#include "engine/script/native_function.h"
#include "framework/io/stream_memory.h"
#include "fuzz/audio_state_scenario.h"
#include "tests/support/recording_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static audiofuzz::Scenario& scenario = audiofuzz::scenario();
  static kiv::NativeFunctionManager natives;
  kiv::Decoder decoder(nullptr, &natives, &scenario.reader);
  kiv::AudioManager manager(scenario.reader);
  manager.setPlayer(std::make_shared<kiv::testing::RecordingPlayer>());
  for (const std::int32_t id : {1, INT_MIN}) manager.createSound(id, 0, 1, 10000, 0, 0)->play(true, false);
  kiv::CpmCheckList checkList(&scenario.reader);
  kiv::ExecSpeed execSpeed(&checkList);
  kiv::AudioCmdExecutor commands(manager, execSpeed);
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(data, size));
  try {
    commands.readState(in, kiv::AudioCmdExecutor::kWaitCode, decoder.reader(), decoder, false);
  } catch (const vell::io::IOFormatException&) {
    return 0;
  }
  std::int32_t id = 0;
  std::copy(data, data + 4, reinterpret_cast<std::uint8_t*>(&id));
  if (commands.waiting() != (id == 1 || id == INT_MIN)) __builtin_trap();
  if (!commands.waiting()) return 0;
  vell::io::ByteArrayOutputStream out;
  commands.writeState(out);
  if (out.length() != 5 || size < 5 || !std::equal(out.buffer(), out.buffer() + 4, data) ||
      out.buffer()[4] != (data[4] != 0 ? 1 : 0))
    __builtin_trap();
  commands.cancel();
  return 0;
}
