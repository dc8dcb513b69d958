#pragma once
// Wave readers: a clip delivered as PCM sample frames in a 16-byte wave format, with seeking by
// frame and the clip's loop description. The sound buffers (sound_buffer.h) read from them.
//
//   PlainWavFileReader  RIFF/WAVE holding PCM (wFormatTag 1)
//   AcmWavFileReader    RIFF/WAVE holding a compressed format, decoded to 16-bit PCM
//                       (framework/platform/compressed_audio.h says which formats)
//   OggFileReader       Ogg Vorbis over a byte range of a file, as 16-bit PCM
//   WarFileReader       one entry of a "war " sound archive, read by one of the three above
//
// RIFF/WAVE, as read here (all integers little-endian):
//   "RIFF", riffSize u32, "WAVE", "fmt ", fmtSize u32, then the format (fmtSize bytes, the first
//   16 a wave format); then chunks {id 4 bytes, size u32, size bytes, a pad byte when size is
//   odd} up to riffSize + 8. The first "data" chunk holds the samples.
//
// "war " archive:
//   offset 0   "war "           offset 4   u32 T, the entry table
//   offset 8   u32 N, entries   offset 12  u32 S, stride of the table (at least 24)
//   at T: 8 bytes not read; entry i at T + 8 + i x S, 24 bytes (the rest of the stride skipped):
//     0 dataOffset u32   4 dataSize u32   8 loopStart u32 (frames)   12 loopEnd u32 (frames; only
//     when above loopStart)   16 loopCount i32 (-1 without end, 0 none)   20 codec u8 (0 PCM WAV,
//     1 compressed WAV, 2 Ogg Vorbis)   21 flags u8 (bit 0: stream the entry)   22 2 bytes not read
//   codecs 0 and 1 at dataOffset: formatLength F u32, sampleLength D u32, F bytes of format (a
//   WAVEFORMATEX), D bytes of samples; codec 2: an Ogg Vorbis stream filling
//   [dataOffset, dataOffset + dataSize).
//
// Every `open` fails on a reader that is already open, and refuses silently (false) a file it
// cannot use: a missing file, a bad header, another format or codec, an index out of range, a
// format block under 16 bytes, a format with 0 channels, rate, block align or average bytes per
// second, or a PCM format whose block align is not channels x bits / 8. Only the Ogg reader
// logs (at level 3): "cannot open .ogg file." and "ov_open_callbacks failed.".
//
// Data that end before their header says (a truncated file) end there: the reader then reports
// `isEnd`. A damaged block of compressed data gives no samples; decoding goes on after it.
//
// A reader is used by one thread at a time (the main thread at creation, afterwards the worker
// of its stream buffer under the buffer's lock) and takes no locks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/io/file_handle.h"

namespace vell::platform {
class CompressedAudioDecoder;
class OggVorbisFile;
}  // namespace vell::platform

namespace vell::dsound {

// The 16 bytes every reader reports (the head of a WAVEFORMATEX).
struct WaveFormat {
  std::uint16_t wFormatTag = 0;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;
  bool operator==(const WaveFormat&) const = default;
};

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
// Clips longer than this many frames (3 s at 44100 Hz) are streamed by default.
constexpr std::uint32_t kStreamThresholdFrames = 132300;

class WaveReader {
 public:
  virtual ~WaveReader() = default;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Fills up to `bytes` bytes and reports the count in `got`; false when it cannot read at all.
  virtual bool read(void* buffer, std::uint32_t bytes, std::uint32_t* got) = 0;
  virtual bool seek(std::uint32_t frame) = 0;
  virtual std::uint32_t tell() = 0;
  // No more data.
  virtual bool isEnd() = 0;
  virtual WaveFormat getFormat() const = 0;
  // Frames.
  virtual std::uint32_t getLength() const = 0;
  virtual std::uint32_t getLoopStart() const { return 0; }
  virtual std::uint32_t getLoopEnd() const { return getLength(); }
  // Repeats of the loop region; -1 without end.
  virtual std::int32_t getLoopCount() const { return 0; }
  virtual bool isStreamed() const { return getLength() > kStreamThresholdFrames; }
};

class PlainWavFileReader final : public WaveReader {
 public:
  PlainWavFileReader() = default;
  ~PlainWavFileReader() override;
  bool open(std::u16string_view path);
  // Takes an open file whose samples lie at [dataOffset, dataOffset + dataSize) in `format`
  // (a "war " entry); false when the format is refused.
  bool openData(io::FileHandle file, const WaveFormat& format, std::uint32_t dataOffset, std::uint32_t dataSize);

  void close() override;
  bool isOpen() const override { return file_.isOpen(); }
  bool read(void* buffer, std::uint32_t bytes, std::uint32_t* got) override;
  bool seek(std::uint32_t frame) override;
  std::uint32_t tell() override;
  bool isEnd() override;
  WaveFormat getFormat() const override { return format_; }
  std::uint32_t getLength() const override;

 private:
  io::FileHandle file_;
  std::uint32_t dataOffset_ = 0;
  std::uint32_t dataSize_ = 0;
  std::uint32_t remaining_ = 0;
  WaveFormat format_;
};

class AcmWavFileReader final : public WaveReader {
 public:
  AcmWavFileReader();
  ~AcmWavFileReader() override;
  bool open(std::u16string_view path);
  // Takes an open file whose compressed data lie at [dataOffset, dataOffset + dataSize), in the
  // format block `sourceFormat` (a "war " entry).
  bool openData(io::FileHandle file, std::vector<std::uint8_t> sourceFormat, std::uint32_t dataOffset,
                std::uint32_t dataSize);

  void close() override;
  bool isOpen() const override { return file_.isOpen(); }
  bool read(void* buffer, std::uint32_t bytes, std::uint32_t* got) override;
  bool seek(std::uint32_t frame) override;
  std::uint32_t tell() override;
  bool isEnd() override { return eof_; }
  // The PCM format the data decode to.
  WaveFormat getFormat() const override { return destFormat_; }
  std::uint32_t getLength() const override { return lengthFrames_; }

 private:
  // Decodes what the source buffer holds; false when it neither took nor gave a byte.
  bool convert();

  io::FileHandle file_;
  std::uint32_t dataOffset_ = 0;
  std::uint32_t dataSize_ = 0;
  std::uint32_t remaining_ = 0;
  std::uint32_t lengthFrames_ = 0;
  // PCM bytes delivered since the start (64 bits: a long clip cannot wrap `tell`).
  std::uint64_t decodedBytes_ = 0;
  bool eof_ = false;
  std::unique_ptr<platform::CompressedAudioDecoder> stream_;
  std::vector<std::uint8_t> sourceFormat_;
  WaveFormat sourceHead_;
  std::vector<std::uint8_t> source_;
  std::uint32_t sourceFill_ = 0;
  WaveFormat destFormat_;
  std::vector<std::uint8_t> dest_;
  std::uint32_t destRead_ = 0;
};

class OggFileReader final : public WaveReader {
 public:
  OggFileReader();
  ~OggFileReader() override;
  bool open(std::u16string_view path);
  // Takes an open file and reads the Ogg stream in [start, start + length) of it.
  bool openRange(io::FileHandle file, std::uint64_t start, std::uint64_t length);

  void close() override;
  bool isOpen() const override;
  bool read(void* buffer, std::uint32_t bytes, std::uint32_t* got) override;
  bool seek(std::uint32_t frame) override;
  std::uint32_t tell() override;
  bool isEnd() override { return eof_; }
  WaveFormat getFormat() const override { return format_; }
  std::uint32_t getLength() const override { return lengthFrames_; }

  // The byte range the stream is read from (the data source of the Vorbis file).
  struct FileRange {
    io::FileHandle file;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::uint64_t position = 0;
  };

 private:
  struct Source;
  FileRange range_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<platform::OggVorbisFile> vorbis_;
  WaveFormat format_;
  std::uint32_t lengthFrames_ = 0;
  bool eof_ = false;
};

// One entry of a "war " archive.
struct WarEntry {
  std::uint32_t dataOffset = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t loopStart = 0;
  std::uint32_t loopEnd = 0;
  std::int32_t loopCount = 0;
  std::uint8_t codec = 0;
  std::uint8_t flags = 0;
};

class WarFileReader final : public WaveReader {
 public:
  WarFileReader() = default;
  ~WarFileReader() override;
  bool open(std::u16string_view archivePath, std::int32_t index);

  void close() override;
  bool isOpen() const override;
  bool read(void* buffer, std::uint32_t bytes, std::uint32_t* got) override;
  bool seek(std::uint32_t frame) override;
  std::uint32_t tell() override;
  bool isEnd() override;
  WaveFormat getFormat() const override;
  std::uint32_t getLength() const override;
  std::uint32_t getLoopStart() const override { return entry_.loopStart; }
  std::uint32_t getLoopEnd() const override;
  std::int32_t getLoopCount() const override { return entry_.loopCount; }
  bool isStreamed() const override { return (entry_.flags & 1) != 0; }

  const WarEntry& entry() const { return entry_; }

 private:
  std::unique_ptr<WaveReader> inner_;
  WarEntry entry_;
};

}  // namespace vell::dsound
