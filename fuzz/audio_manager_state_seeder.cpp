// Writes the seed corpus of the audio manager's state fuzz target: records saved by the manager
// itself, empty, with one sound of each kind, and with ids and classes at their limits.
#include <climits>

#include "engine/media/audio_manager.h"
#include "framework/io/stream_memory.h"
#include "fuzz/audio_state_scenario.h"
#include "fuzz/seed_files.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  audiofuzz::Scenario& scenario = audiofuzz::scenario();
  SeedFiles seeds(argv[1], ".bin");
  kiv::AudioManager manager(scenario.reader);
  const auto save = [&] {
    vell::io::ByteArrayOutputStream out;
    manager.write(out);
    seeds(std::string_view(reinterpret_cast<const char*>(out.buffer()), out.length()));
  };
  save();
  manager.createSound(1, 0, 0, 10000, 0, 0)->play(true, false);
  save();
  manager.createSound(-5, 39, 1, 2500, -10000, 12000)->play(true, true);
  manager.createSound(INT_MAX, 40, 2, INT_MAX, 10000, -60000);
  manager.createSound(INT_MIN, -1, 3, 0, 0, 0);
  save();
  return 0;
}
