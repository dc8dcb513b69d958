// Writes the seed corpus of the war reader's fuzz target: archives with PCM, compressed and Ogg
// Vorbis entries, loop regions, the stream flag and a wide stride.
#include "fuzz/seed_files.h"
#include "tests/support/audio_encoder.h"
#include "tests/support/audio_signal.h"
#include "tests/support/war_writer.h"
#include "tests/support/wav_writer.h"

using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles seeds(argv[1], ".war");
  const auto pcm = sineWave(1500, 2, 22050, 440.0, 9000.0);
  WarEntryPlan plain;
  plain.format = pcmFormatBlock(2, 22050, 16);
  plain.samples = sampleBytes(pcm);
  plain.loopStart = 100;
  plain.loopEnd = 900;
  plain.loopCount = -1;
  plain.flags = 1;
  const EncodedWave ima = encodeWave(0x0011, pcm, 2, 22050);
  WarEntryPlan compressed;
  compressed.codec = 1;
  compressed.format = ima.format;
  compressed.samples = ima.data;
  compressed.loopCount = 2;
  WarEntryPlan vorbis;
  vorbis.codec = 2;
  vorbis.samples = encodeOggVorbis(pcm, 2, 22050);
  WarArchive all;
  all.entries = {plain, compressed, vorbis};
  seeds(writeWar(all));
  WarArchive wide;
  wide.stride = 32;
  wide.entries = {vorbis, plain};
  seeds(writeWar(wide));
  return 0;
}
