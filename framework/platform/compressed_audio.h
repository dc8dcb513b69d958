#pragma once
// Decoding compressed WAVE data to PCM, in place of the Audio Compression Manager: FFmpeg's
// libavcodec decodes, libswresample makes interleaved signed 16-bit samples with the channel
// count and rate of the WAVE format.
//
// Formats (wFormatTag): 0x0002 MS ADPCM, 0x0011 IMA ADPCM, 0x0006 A-law, 0x0007 mu-law,
// 0x0031 GSM 6.10, 0x0055 MPEG layer 3. Block codecs take whole blocks of nBlockAlign bytes;
// A-law and mu-law any whole number of blocks; MPEG audio is split into frames by its parser.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vell::platform {

class CompressedAudioDecoder {
 public:
  ~CompressedAudioDecoder();
  CompressedAudioDecoder(const CompressedAudioDecoder&) = delete;
  CompressedAudioDecoder& operator=(const CompressedAudioDecoder&) = delete;

  // A decoder for the format block (the whole "fmt " chunk: a WAVEFORMATEX, its extra bytes
  // after cbSize); null when the tag is not one of the above or the decoder refuses the format.
  // The caller has checked that channels, rate and block align are not 0.
  static std::unique_ptr<CompressedAudioDecoder> open(std::span<const std::uint8_t> formatBlock);
  static bool isSupported(std::uint16_t formatTag);

  // Decodes from `source` and appends the PCM to `out`; answers how many source bytes it took.
  // With `wholeBlocks` only complete blocks are taken (the rest waits for more data); without,
  // everything is taken and the decoder drained (the tail of the data). Damaged blocks give no
  // samples.
  std::size_t convert(std::span<const std::uint8_t> source, bool wholeBlocks, std::vector<std::uint8_t>& out);

 private:
  struct State;
  explicit CompressedAudioDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace vell::platform
