/*
 * Reads uncompressed PCM straight from the data chunk of a WAV file. open finds the chunk and
 * hands it to openData, which refuses unusable formats. Position is not stored: remaining_ counts
 * the bytes left, and tell and isEnd derive from it, so read and seek must keep it in step with
 * the file.
 */
#include <algorithm>

#include "engine/media/riff_wave.h"
#include "engine/media/wave_reader.h"

namespace vell::dsound {

PlainWavFileReader::~PlainWavFileReader() { close(); }

bool PlainWavFileReader::open(std::u16string_view path) {
  if (isOpen()) return false;
  io::FileHandle file;
  detail::RiffWave riff;
  if (!detail::openRiffWave(path, false, file, riff)) return false;
  return openData(std::move(file), detail::parseWaveFormat(riff.format), riff.dataOffset, riff.dataSize);
}

bool PlainWavFileReader::openData(io::FileHandle file, const WaveFormat& format, std::uint32_t dataOffset,
                                  std::uint32_t dataSize) {
  if (isOpen() || !file.isOpen() || !detail::isUsablePcmFormat(format) || !detail::seekTo(file, dataOffset)) {
    return false;
  }
  file_ = std::move(file);
  format_ = format;
  dataOffset_ = dataOffset;
  dataSize_ = remaining_ = dataSize;
  return true;
}

void PlainWavFileReader::close() { file_.close(); }

bool PlainWavFileReader::read(void* buffer, std::uint32_t bytes, std::uint32_t* got) {
  if (got) *got = 0;
  if (!isOpen()) return false;
  // Keeps chunks that follow the audio data from being read as sound.
  const std::uint32_t want = std::min(bytes, remaining_);
  std::uint32_t n = 0;
  if (!detail::readSome(file_, buffer, want, n)) return false;
  // A file that ends before its data chunk does: the clip ends there.
  remaining_ = n < want ? 0 : remaining_ - n;
  if (got) *got = n;
  return true;
}

bool PlainWavFileReader::seek(std::uint32_t frame) {
  if (!isOpen()) return false;
  // Widened so that a large frame number cannot wrap. With 400 data bytes and 4-byte frames, frame
  // 100 is the end and allowed; 101 is refused.
  const std::uint64_t byte = static_cast<std::uint64_t>(frame) * format_.nBlockAlign;
  if (byte > dataSize_ || !detail::seekTo(file_, dataOffset_ + byte)) return false;
  remaining_ = dataSize_ - static_cast<std::uint32_t>(byte);
  return true;
}

std::uint32_t PlainWavFileReader::tell() {
  return isOpen() ? (dataSize_ - remaining_) / format_.nBlockAlign : 0;
}

bool PlainWavFileReader::isEnd() { return isOpen() && remaining_ == 0; }

std::uint32_t PlainWavFileReader::getLength() const {
  // Before the first open the block size may be zero.
  return format_.nBlockAlign != 0 ? dataSize_ / format_.nBlockAlign : 0;
}

}  // namespace vell::dsound
