#pragma once
// What the wave readers share (wave_reader.h has the formats): file reads that never throw,
// the RIFF/WAVE header and chunk scan, and the limits a format must pass before any reader
// divides by its fields or sizes a buffer from them.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/media/wave_reader.h"
#include "framework/io/file_handle.h"

namespace vell::dsound::detail {

// The shortest format block: the 16 bytes of a wave format.
constexpr std::uint32_t kMinFormatBlock = 16;

// Reads up to n bytes (fewer only at the end of the file); false when the read fails.
bool readSome(io::FileHandle& file, void* buffer, std::uint32_t n, std::uint32_t& got);
// Exactly n bytes.
bool readExact(io::FileHandle& file, void* buffer, std::uint32_t n);
bool readU32(io::FileHandle& file, std::uint32_t& value);
bool seekTo(io::FileHandle& file, std::uint64_t offset);
// A block of n bytes whose size the file states: refused before anything is allocated when the
// file does not hold that many bytes after the current position.
bool readBlock(io::FileHandle& file, std::uint32_t n, std::vector<std::uint8_t>& out);

std::uint16_t le16(const std::uint8_t* p);
std::uint32_t le32(const std::uint8_t* p);
// The wave format at the head of a format block of at least 16 bytes.
WaveFormat parseWaveFormat(std::span<const std::uint8_t> block);

// Channels, rate, block align and average bytes per second are not 0.
bool isUsableFormat(const WaveFormat& format);
// And PCM whose block align is channels x bits / 8.
bool isUsablePcmFormat(const WaveFormat& format);

struct RiffWave {
  // The "fmt " chunk: its first 16 bytes, or all of it with `wholeFormat`.
  std::vector<std::uint8_t> format;
  std::uint32_t dataOffset = 0;
  std::uint32_t dataSize = 0;
};

// Reads the header from the start of the file and finds the first "data" chunk; false on a
// failed read, a wrong tag, a format chunk under 16 bytes or no "data" chunk.
bool readRiffWave(io::FileHandle& file, bool wholeFormat, RiffWave& out);
// Opens the file for reading and reads its header.
bool openRiffWave(std::u16string_view path, bool wholeFormat, io::FileHandle& file, RiffWave& out);

}  // namespace vell::dsound::detail
