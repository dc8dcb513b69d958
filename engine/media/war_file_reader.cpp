/*
 * Opens one entry of a "war " archive and hands the work of decoding it to an inner reader chosen
 * by the entry's codec. `open` checks the archive header, loads the entry's table row, seeks to
 * its data and moves the file handle into the inner reader. From then on reading, seeking and
 * length come from that inner reader, while loop points, loop count and the streaming flag come
 * from the table row kept in `entry_`. Without an inner reader the calls answer with false, zero
 * or "at end".
 */
#include <cstring>

#include "engine/media/riff_wave.h"
#include "engine/media/wave_reader.h"

namespace vell::dsound {
namespace {

constexpr std::uint32_t kEntryBytes = 24;
constexpr std::uint32_t kTableSkip = 8;

// Codecs 0 and 1: the format length F (not 0, at least 16), the sample length D and the F format
// bytes; the samples follow.
bool readWaveHeader(io::FileHandle& file, std::vector<std::uint8_t>& format, std::uint32_t& sampleBytes) {
  // The two lengths stand before the format bytes, so the order of these reads is the file's
  // order. On success the file stands at the first sample byte.
  std::uint32_t formatBytes = 0;
  return detail::readU32(file, formatBytes) && detail::readU32(file, sampleBytes) &&
         formatBytes >= detail::kMinFormatBlock && detail::readBlock(file, formatBytes, format);
}

}  // namespace

WarFileReader::~WarFileReader() { close(); }

bool WarFileReader::open(std::u16string_view archivePath, std::int32_t index) {
  // A second `open` is refused while a clip is open; `close` must come first.
  if (isOpen()) return false;
  io::FileHandle file(archivePath, io::FileHandle::kRead | io::FileHandle::kOpenExisting, io::FileHandle::kShareRead);
  if (!file.isOpen()) return false;
  std::uint8_t magic[4];
  std::uint32_t table = 0;
  std::uint8_t countAndStride[8];
  // The reads run on from the file's start without seeking: magic at 0, table offset at 4, entry
  // count and stride at 8. The `||` chain stops at the first failure.
  if (!detail::readExact(file, magic, 4) || std::memcmp(magic, "war ", 4) != 0 || !detail::readU32(file, table) ||
      !detail::readExact(file, countAndStride, 8)) {
    return false;
  }
  const std::uint32_t count = detail::le32(countAndStride);
  const std::uint32_t stride = detail::le32(countAndStride + 4);
  // The sign is tested before the cast to unsigned. An archive with a count of 0 refuses every
  // index.
  if (index < 0 || static_cast<std::uint32_t>(index) >= count) return false;
  std::uint8_t e[kEntryBytes];
  // Computed in 64 bits, since index times stride can pass 32 bits. With the table at 100, a
  // stride of 32 and index 2 the row is at 100 + 8 + 64 = 172.
  const std::uint64_t at = static_cast<std::uint64_t>(table) + kTableSkip + static_cast<std::uint64_t>(index) * stride;
  if (!detail::seekTo(file, at) || !detail::readExact(file, e, kEntryBytes)) return false;
  WarEntry entry{detail::le32(e),      detail::le32(e + 4), detail::le32(e + 8), detail::le32(e + 12),
                 static_cast<std::int32_t>(detail::le32(e + 16)), e[20], e[21]};
  if (!detail::seekTo(file, entry.dataOffset)) return false;

  std::unique_ptr<WaveReader> inner;
  switch (entry.codec) {
    case 0:
    case 1: {
      std::vector<std::uint8_t> format;
      std::uint32_t sampleBytes = 0;
      if (!readWaveHeader(file, format, sampleBytes)) return false;
      // The 8 is the two u32 lengths before the format: data at 1000 with an 18-byte format puts
      // the samples at 1026. The size has to be taken here, because the format is moved away
      // below.
      const std::uint64_t samplesAt = static_cast<std::uint64_t>(entry.dataOffset) + 8 + format.size();
      // The inner readers take a 32-bit offset, so a larger one is refused instead of being cut by
      // the cast.
      if (samplesAt > 0xFFFFFFFFu) return false;
      const auto dataOffset = static_cast<std::uint32_t>(samplesAt);
      if (entry.codec == 0) {
        auto plain = std::make_unique<PlainWavFileReader>();
        if (!plain->openData(std::move(file), detail::parseWaveFormat(format), dataOffset, sampleBytes)) return false;
        inner = std::move(plain);
      } else {
        auto acm = std::make_unique<AcmWavFileReader>();
        if (!acm->openData(std::move(file), std::move(format), dataOffset, sampleBytes)) return false;
        inner = std::move(acm);
      }
      break;
    }
    case 2: {
      auto ogg = std::make_unique<OggFileReader>();
      if (!ogg->openRange(std::move(file), entry.dataOffset, entry.dataSize)) return false;
      inner = std::move(ogg);
      break;
    }
    default:
      return false;
  }
  // Members change only once the inner reader has opened, so a failed `open` leaves the previous
  // entry's values as they were.
  inner_ = std::move(inner);
  entry_ = entry;
  return true;
}

// `entry_` is kept, so the loop start, loop count and streaming flag still describe the last entry
// after closing.
void WarFileReader::close() { inner_.reset(); }

bool WarFileReader::isOpen() const { return inner_ && inner_->isOpen(); }

bool WarFileReader::read(void* buffer, std::uint32_t bytes, std::uint32_t* got) {
  if (!inner_) {
    if (got) *got = 0;
    return false;
  }
  return inner_->read(buffer, bytes, got);
}

bool WarFileReader::seek(std::uint32_t frame) { return inner_ && inner_->seek(frame); }
std::uint32_t WarFileReader::tell() { return inner_ ? inner_->tell() : 0; }
bool WarFileReader::isEnd() { return inner_ ? inner_->isEnd() : true; }
WaveFormat WarFileReader::getFormat() const { return inner_ ? inner_->getFormat() : WaveFormat{}; }
std::uint32_t WarFileReader::getLength() const { return inner_ ? inner_->getLength() : 0; }

// A loop end at or below the start stands for the clip's end: start 1000 with end 0 gives the full
// length.
std::uint32_t WarFileReader::getLoopEnd() const {
  return entry_.loopEnd > entry_.loopStart ? entry_.loopEnd : getLength();
}

}  // namespace vell::dsound
