#pragma once
// Writes RIFF/WAVE files for tests, including damaged ones: the format chunk's body as given,
// chunks of any id and size between it and the "data" chunk (each followed by its pad byte when
// odd), and overrides for every size field.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vell::testsupport {

struct WavChunk {
  std::string id;
  std::vector<std::uint8_t> body;
};

struct WavFile {
  // The "fmt " chunk's body (see waveFormatBlock).
  std::vector<std::uint8_t> format;
  std::vector<WavChunk> chunksBeforeData;
  std::vector<std::uint8_t> data;
  std::optional<std::uint32_t> riffSize;
  std::optional<std::uint32_t> fmtSize;
  std::optional<std::uint32_t> dataSize;
  // Leave out the "data" chunk.
  bool noData = false;
};

std::vector<std::uint8_t> writeWav(const WavFile& file);

// A WAVEFORMATEX: the 16 bytes of a wave format, then, when `extra` is given, cbSize and the
// extra bytes.
std::vector<std::uint8_t> waveFormatBlock(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                          std::uint32_t avgBytes, std::uint16_t blockAlign, std::uint16_t bits,
                                          const std::optional<std::vector<std::uint8_t>>& extra = std::nullopt);
// PCM with consistent block align and average bytes (16 bytes, no cbSize).
std::vector<std::uint8_t> pcmFormatBlock(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);

// A PCM WAV of interleaved 16-bit samples, or of 8-bit unsigned bytes.
std::vector<std::uint8_t> pcmWav16(const std::vector<std::int16_t>& samples, std::uint16_t channels, std::uint32_t rate);
std::vector<std::uint8_t> pcmWav8(const std::vector<std::uint8_t>& samples, std::uint16_t channels, std::uint32_t rate);

// Interleaved 16-bit samples as little-endian bytes.
std::vector<std::uint8_t> sampleBytes(const std::vector<std::int16_t>& samples);

}  // namespace vell::testsupport
