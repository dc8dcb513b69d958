// Writes the seed corpus of the sound wait's state fuzz target: the state an idle executor saves,
// and waits in its saved form, skippable and not, for ids at their limits.
#include <climits>

#include "engine/events/cpm_check_list.h"
#include "engine/events/exec_speed.h"
#include "engine/media/audio_commands.h"
#include "engine/media/audio_manager.h"
#include "framework/io/stream_memory.h"
#include "fuzz/audio_state_scenario.h"
#include "fuzz/seed_files.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  audiofuzz::Scenario& scenario = audiofuzz::scenario();
  SeedFiles seeds(argv[1], ".bin");
  kiv::AudioManager manager(scenario.reader);
  kiv::CpmCheckList checkList(&scenario.reader);
  kiv::ExecSpeed execSpeed(&checkList);
  kiv::AudioCmdExecutor commands(manager, execSpeed);
  vell::io::ByteArrayOutputStream fresh;
  commands.writeState(fresh);
  seeds(std::string_view(reinterpret_cast<const char*>(fresh.buffer()), fresh.length()));
  // A saved wait as the executor writes it: the id, then the skippable flag.
  for (const std::int32_t id : {1, -1, INT_MAX, INT_MIN}) {
    for (const std::uint8_t skippable : {0, 1}) {
      vell::io::ByteArrayOutputStream out;
      vell::io::writeInt32(out, id);
      out.writeByte(skippable);
      seeds(std::string_view(reinterpret_cast<const char*>(out.buffer()), out.length()));
    }
  }
  return 0;
}
