// Writes the seed corpus of the WAV readers' fuzz target: PCM files of 8 and 16 bits, one with
// chunks of odd size before its data, and one of each compressed format, encoded in place.
#include "fuzz/seed_files.h"
#include "tests/support/audio_encoder.h"
#include "tests/support/audio_signal.h"
#include "tests/support/wav_writer.h"

using namespace vell::testsupport;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SeedFiles seeds(argv[1], ".wav");
  const auto stereo = sineWave(2000, 2, 22050, 440.0, 9000.0);
  seeds(pcmWav16(stereo, 2, 22050));
  seeds(pcmWav8(std::vector<std::uint8_t>(500, 0x90), 1, 11025));
  WavFile odd;
  odd.format = pcmFormatBlock(1, 8000, 16);
  odd.chunksBeforeData = {{"LIST", std::vector<std::uint8_t>(7, 'x')}};
  odd.data = sampleBytes(sineWave(300, 1, 8000, 300.0, 5000.0));
  seeds(writeWav(odd));
  const auto mono8k = sineWave(1600, 1, 8000, 440.0, 9000.0);
  for (std::uint16_t tag : {0x0002, 0x0011, 0x0006, 0x0007, 0x0055}) seeds(encodeWavFile(tag, stereo, 2, 22050));
  seeds(encodeWavFile(0x0031, mono8k, 1, 8000));
  return 0;
}
