// Writes the seed corpus of the audio layer's state fuzz target: blocks saved by the layer
// itself, fresh, driving sounds 1 and 2, and with ids and counts at their limits.
#include <climits>

#include "engine/media/audio_layer.h"
#include "engine/media/audio_manager.h"
#include "framework/io/stream_memory.h"
#include "fuzz/audio_state_scenario.h"
#include "fuzz/seed_files.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  audiofuzz::Scenario& scenario = audiofuzz::scenario();
  SeedFiles seeds(argv[1], ".bin");
  kiv::AudioManager manager(scenario.reader);
  const auto seed = [&](double audioId, double playCount) {
    kiv::AudioLayer layer(&manager);
    layer.setValue(kiv::attr::kAudioId, audioId);
    layer.setValue(kiv::attr::kPlayCount, playCount);
    layer.applyValues();
    vell::io::ByteArrayOutputStream out;
    layer.save(out);
    seeds(std::string_view(reinterpret_cast<const char*>(out.buffer()), out.length()));
  };
  seed(0, 0);
  seed(1, 1);
  seed(2, 0);
  seed(INT_MAX, INT_MIN);
  return 0;
}
