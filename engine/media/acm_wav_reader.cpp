/*
 * Plays a compressed RIFF wave file as 16-bit PCM. Opening checks the format, opens a platform
 * decoder and resets the buffers; from then on read fills source_ from the file, convert turns
 * those bytes into PCM in dest_, and read copies from there to the caller. remaining_ counts the
 * data bytes not yet fetched, sourceFill_ those waiting for the decoder, destRead_ the PCM bytes
 * already handed out. They describe one stream position together with the decoder, so a seek
 * resets them as a group.
 */
#include <algorithm>
#include <cstring>

#include "engine/media/riff_wave.h"
#include "engine/media/wave_reader.h"
#include "framework/platform/compressed_audio.h"

namespace vell::dsound {

AcmWavFileReader::AcmWavFileReader() = default;
AcmWavFileReader::~AcmWavFileReader() { close(); }

bool AcmWavFileReader::open(std::u16string_view path) {
  if (isOpen()) return false;
  io::FileHandle file;
  detail::RiffWave riff;
  if (!detail::openRiffWave(path, true, file, riff)) return false;
  return openData(std::move(file), std::move(riff.format), riff.dataOffset, riff.dataSize);
}

bool AcmWavFileReader::openData(io::FileHandle file, std::vector<std::uint8_t> sourceFormat, std::uint32_t dataOffset,
                                std::uint32_t dataSize) {
  if (isOpen() || !file.isOpen() || sourceFormat.size() < detail::kMinFormatBlock) return false;
  const WaveFormat head = detail::parseWaveFormat(sourceFormat);
  // PCM is the plain reader's; the rest must not leave a divisor at 0.
  if (head.wFormatTag == WAVE_FORMAT_PCM || !detail::isUsableFormat(head) ||
      !platform::CompressedAudioDecoder::isSupported(head.wFormatTag)) {
    return false;
  }
  auto stream = platform::CompressedAudioDecoder::open(sourceFormat);
  // The last check that can refuse: no member is written before it, so a refused open leaves the
  // reader closed.
  if (!stream || !detail::seekTo(file, dataOffset)) return false;
  const std::uint32_t channels = head.nChannels;
  destFormat_ = WaveFormat{WAVE_FORMAT_PCM,         head.nChannels, head.nSamplesPerSec,
                           head.nSamplesPerSec * channels * 2, static_cast<std::uint16_t>(channels * 2), 16};
  file_ = std::move(file);
  stream_ = std::move(stream);
  sourceFormat_ = std::move(sourceFormat);
  sourceHead_ = head;
  dataOffset_ = dataOffset;
  dataSize_ = remaining_ = dataSize;
  // The smallest whole number of blocks above 16383 bytes.
  source_.assign((16383u / head.nBlockAlign + 1) * head.nBlockAlign, 0);
  sourceFill_ = 0;
  dest_.clear();
  destRead_ = 0;
  // Length estimated from the average byte rate. 160000 bytes at 16000 bytes and 44100 frames a
  // second give 441000 frames; the product, about 7 billion, needs the 64 bits.
  lengthFrames_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(head.nSamplesPerSec) * dataSize /
                                             head.nAvgBytesPerSec);
  decodedBytes_ = 0;
  eof_ = false;
  return true;
}

void AcmWavFileReader::close() {
  // Only the decoder and the file go; tell still reports the last position after a close.
  stream_.reset();
  file_.close();
}

bool AcmWavFileReader::convert() {
  if (sourceFill_ == 0) return false;
  dest_.clear();
  destRead_ = 0;
  // A full buffer converts whole blocks only; a part-filled one is the tail of the data.
  const bool full = sourceFill_ == source_.size();
  const std::size_t used = stream_->convert(std::span(source_.data(), sourceFill_), full, dest_);
  // Bytes the decoder left over move to the front, where the next file read appends to them.
  std::memmove(source_.data(), source_.data() + used, sourceFill_ - used);
  sourceFill_ -= static_cast<std::uint32_t>(used);
  // Consuming input without giving output still counts as progress; false means that another call
  // could not help, and read stops there.
  return used != 0 || !dest_.empty();
}

bool AcmWavFileReader::read(void* buffer, std::uint32_t bytes, std::uint32_t* got) {
  if (got) *got = 0;
  if (!isOpen()) return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t copied = 0;
  while (copied < bytes) {
    if (destRead_ == dest_.size()) {
      const std::uint32_t want = std::min(static_cast<std::uint32_t>(source_.size()) - sourceFill_, remaining_);
      std::uint32_t n = 0;
      if (want != 0 && !detail::readSome(file_, source_.data() + sourceFill_, want, n)) n = 0;
      // A file that ends before its data chunk does: the data end there.
      remaining_ = n < want ? 0 : remaining_ - n;
      sourceFill_ += n;
      if (!convert()) break;
      // Blocks that gave nothing (damaged ones): go on with the next.
      if (destRead_ == dest_.size()) continue;
    }
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(dest_.size() - destRead_, bytes - copied));
    std::memcpy(out + copied, dest_.data() + destRead_, n);
    destRead_ += n;
    copied += n;
    decodedBytes_ += n;
  }
  if (got) *got = copied;
  // The end is also flagged when the request was met in full but file, source and PCM buffers are
  // all used up.
  eof_ = copied < bytes || (remaining_ == 0 && sourceFill_ == 0 && destRead_ == dest_.size());
  return true;
}

bool AcmWavFileReader::seek(std::uint32_t frame) {
  if (!isOpen() || frame > lengthFrames_) return false;
  // A fresh decoder, so nothing of the old position carries over.
  auto fresh = platform::CompressedAudioDecoder::open(sourceFormat_);
  if (!fresh) return false;
  // Converts by average rate, then rounds down to a block start, since decoding can only begin
  // there. With 16000 bytes per second, 44100 Hz and blocks of 1024, frame 22050 gives byte 8000,
  // rounded to 7168.
  std::uint64_t byte = static_cast<std::uint64_t>(sourceHead_.nAvgBytesPerSec) * frame / sourceHead_.nSamplesPerSec;
  byte -= byte % sourceHead_.nBlockAlign;
  if (byte > dataSize_ || !detail::seekTo(file_, dataOffset_ + byte)) return false;
  remaining_ = dataSize_ - static_cast<std::uint32_t>(byte);
  // The position is counted from the requested frame, not from the block start.
  decodedBytes_ = static_cast<std::uint64_t>(frame) * destFormat_.nBlockAlign;
  eof_ = false;
  sourceFill_ = 0;
  dest_.clear();
  destRead_ = 0;
  stream_ = std::move(fresh);
  return true;
}

std::uint32_t AcmWavFileReader::tell() {
  return destFormat_.nBlockAlign != 0 ? static_cast<std::uint32_t>(decodedBytes_ / destFormat_.nBlockAlign) : 0;
}

}  // namespace vell::dsound
