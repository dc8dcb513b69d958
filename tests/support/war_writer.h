#pragma once
// Writes "war " sound archives for tests: a 16-byte header, the entries' data in order, then the
// entry table (8 bytes of zeros, then one entry per stride). Fields can be replaced on purpose.
#include <cstdint>
#include <optional>
#include <vector>

namespace vell::testsupport {

struct WarEntryPlan {
  // 0 PCM WAV, 1 compressed WAV, 2 Ogg Vorbis (or any other value).
  std::uint8_t codec = 0;
  // Bit 0: stream the entry.
  std::uint8_t flags = 0;
  std::uint32_t loopStart = 0;
  std::uint32_t loopEnd = 0;
  std::int32_t loopCount = 0;
  // Codecs 0 and 1: the WAVEFORMATEX and the samples; codec 2: the Ogg stream in `samples`.
  std::vector<std::uint8_t> format;
  std::vector<std::uint8_t> samples;
  std::optional<std::uint32_t> formatLength;
  std::optional<std::uint32_t> dataOffset;
  std::optional<std::uint32_t> dataSize;
};

struct WarArchive {
  std::vector<WarEntryPlan> entries;
  // At least 24: the rest of each stride is filler.
  std::uint32_t stride = 24;
  std::optional<std::uint32_t> count;
  std::optional<std::uint32_t> table;
};

std::vector<std::uint8_t> writeWar(const WarArchive& archive);

}  // namespace vell::testsupport
