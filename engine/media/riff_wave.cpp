/*
 * Finds the format and the sample data of a RIFF/WAVE file. `openRiffWave` opens the file and
 * `readRiffWave` checks the tags, keeps the format block and walks the chunks to the data. The
 * small read and seek helpers turn I/O exceptions into false, so the scan has one way to fail.
 * `parseWaveFormat` and the two format checks then work on the stored block without touching the
 * file.
 */
#include "engine/media/riff_wave.h"

#include <cstring>

#include "framework/io/io_exception.h"

namespace vell::dsound::detail {

bool readSome(io::FileHandle& file, void* buffer, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  try {
    got = file.read(buffer, n);
    return true;
  } catch (const io::IOException&) {
    return false;
  }
}

bool readExact(io::FileHandle& file, void* buffer, std::uint32_t n) {
  // A short read at the end of the file is no error for `readSome`, so the count has to be
  // compared too.
  std::uint32_t got = 0;
  return readSome(file, buffer, n, got) && got == n;
}

bool readU32(io::FileHandle& file, std::uint32_t& value) {
  std::uint8_t b[4];
  if (!readExact(file, b, 4)) return false;
  value = le32(b);
  return true;
}

bool seekTo(io::FileHandle& file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  try {
    file.seek(static_cast<std::int64_t>(offset), io::FileHandle::kBegin);
    return true;
  } catch (const io::IOException&) {
    return false;
  }
}

bool readBlock(io::FileHandle& file, std::uint32_t n, std::vector<std::uint8_t>& out) {
  try {
    if (static_cast<std::uint64_t>(file.getSize() - file.tell()) < n) return false;
  } catch (const io::IOException&) {
    return false;
  }
  out.resize(n);
  return readExact(file, out.data(), n);
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

WaveFormat parseWaveFormat(std::span<const std::uint8_t> block) {
  const std::uint8_t* p = block.data();
  // Little-endian fields at offsets 0, 2, 4, 8, 12 and 14; the caller vouches for the 16 bytes, as
  // nothing is checked here.
  return WaveFormat{le16(p), le16(p + 2), le32(p + 4), le32(p + 8), le16(p + 12), le16(p + 14)};
}

bool isUsableFormat(const WaveFormat& f) {
  return f.nChannels != 0 && f.nSamplesPerSec != 0 && f.nBlockAlign != 0 && f.nAvgBytesPerSec != 0;
}

bool isUsablePcmFormat(const WaveFormat& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && isUsableFormat(f) &&
         f.nBlockAlign == static_cast<std::uint32_t>(f.nChannels) * f.wBitsPerSample / 8;
}

bool readRiffWave(io::FileHandle& file, bool wholeFormat, RiffWave& out) {
  std::uint8_t head[20];
  if (!seekTo(file, 0) || !readExact(file, head, sizeof head)) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0 ||
      std::memcmp(head + 12, "fmt ", 4) != 0) {
    return false;
  }
  const std::uint32_t riffSize = le32(head + 4);
  const std::uint32_t fmtSize = le32(head + 16);
  if (fmtSize < kMinFormatBlock) return false;
  if (!readBlock(file, wholeFormat ? fmtSize : kMinFormatBlock, out.format)) return false;
  // 64-bit positions: a chunk size near 2^32 cannot wrap the scan back over itself.
  std::uint64_t pos = 20 + static_cast<std::uint64_t>(fmtSize) + (fmtSize & 1);
  // The RIFF size leaves out the first 8 bytes. With a size of 1036 and a 16-byte format block,
  // the scan starts at 36 and ends at 1044; a "data" chunk at 36 gives `dataOffset` 44.
  const std::uint64_t end = static_cast<std::uint64_t>(riffSize) + 8;
  while (pos < end) {
    std::uint8_t chunk[8];
    if (!seekTo(file, pos) || !readExact(file, chunk, sizeof chunk)) return false;
    const std::uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (pos + 8 > 0xFFFFFFFFu) return false;
      out.dataOffset = static_cast<std::uint32_t>(pos + 8);
      // The size as the chunk states it; it is not compared with the length of the file.
      out.dataSize = size;
      return true;
    }
    // Chunks are padded to an even length: a size of 5 moves the scan on by 8 + 5 + 1 = 14.
    pos += 8 + static_cast<std::uint64_t>(size) + (size & 1);
  }
  return false;
}

bool openRiffWave(std::u16string_view path, bool wholeFormat, io::FileHandle& file, RiffWave& out) {
  return file.open(path, io::FileHandle::kRead | io::FileHandle::kOpenExisting, io::FileHandle::kShareRead) &&
         readRiffWave(file, wholeFormat, out);
}

}  // namespace vell::dsound::detail
