#pragma once
// Compressed sound for test fixtures, made in the test: libavcodec's encoders for the compressed
// WAVE formats and libvorbisenc for Ogg Vorbis. (Only tests and benchmarks link this.)
#include <cstdint>
#include <vector>

namespace vell::testsupport {

struct EncodedWave {
  // The whole "fmt " chunk body: a WAVEFORMATEX with the format's own extra bytes.
  std::vector<std::uint8_t> format;
  std::vector<std::uint8_t> data;
  std::uint16_t blockAlign = 0;
  std::uint32_t samplesPerBlock = 0;
};

// 0x0002 MS ADPCM, 0x0011 IMA ADPCM, 0x0006 A-law, 0x0007 mu-law, 0x0031 GSM 6.10 (8000 Hz mono
// only), 0x0055 MPEG layer 3. `pcm` is interleaved. Empty data when the encoder is missing.
EncodedWave encodeWave(std::uint16_t tag, const std::vector<std::int16_t>& pcm, int channels, int rate);
// A whole RIFF/WAVE file around it.
std::vector<std::uint8_t> encodeWavFile(std::uint16_t tag, const std::vector<std::int16_t>& pcm, int channels, int rate);

// An Ogg Vorbis stream of the samples (quality -0.1 to 1).
std::vector<std::uint8_t> encodeOggVorbis(const std::vector<std::int16_t>& pcm, int channels, int rate,
                                          float quality = 0.4f);

}  // namespace vell::testsupport
