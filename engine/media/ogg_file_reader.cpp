/*
 * Decodes Ogg Vorbis data from a byte range of a file into 16-bit PCM. The reader and the
 * library's callbacks share range_: the decoder pulls compressed bytes through RangeSource, which
 * moves the position and keeps the decoder inside the range. open treats a whole file as such a
 * range and passes it to openRange; read, seek and tell work only after one of them has succeeded.
 */
#include <algorithm>
#include <climits>

#include "engine/media/riff_wave.h"
#include "engine/media/wave_reader.h"
#include "framework/core/log.h"
#include "framework/io/i18n.h"
#include "framework/io/io_exception.h"
#include "framework/platform/ogg_vorbis.h"

namespace vell::dsound {
namespace {

// The callbacks over the reader's file range.
class RangeSource final : public platform::OggDataSource {
 public:
  explicit RangeSource(OggFileReader::FileRange& range) : r_(range) {}

  std::size_t read(void* buffer, std::size_t size, std::size_t count) override {
    std::uint64_t wanted = static_cast<std::uint64_t>(size) * count;
    // Stops at the end of the range, where the file itself may go on. With 900 of 1000 bytes used,
    // a request for 4096 gets 100.
    wanted = std::min<std::uint64_t>({wanted, r_.length - r_.position, 0xFFFFFFFFu});
    std::uint32_t got = 0;
    if (!detail::readSome(r_.file, buffer, static_cast<std::uint32_t>(wanted), got)) return 0;
    r_.position += got;
    return got;
  }

  int seek(std::int64_t offset, int whence) override {
    std::int64_t base;
    // 0, 1 and 2 are the C library's SEEK_SET, SEEK_CUR and SEEK_END. The base is a file offset:
    // with start 4096 and length 1000, seek(-100, 2) aims at 4996 and leaves position 900.
    switch (whence) {
      case 0: base = static_cast<std::int64_t>(r_.start); break;
      case 1: base = static_cast<std::int64_t>(r_.start + r_.position); break;
      case 2: base = static_cast<std::int64_t>(r_.start + r_.length); break;
      default: return -1;
    }
    // Checked before the addition, because signed overflow is undefined.
    if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset)) return -1;
    const std::int64_t target = base + offset;
    if (target < static_cast<std::int64_t>(r_.start) || target > static_cast<std::int64_t>(r_.start + r_.length)) {
      return -1;
    }
    if (!detail::seekTo(r_.file, static_cast<std::uint64_t>(target))) return -1;
    r_.position = static_cast<std::uint64_t>(target) - r_.start;
    return 0;
  }

  int close() override {
    r_.file.close();
    // With a length of zero, a later read asks for no bytes.
    r_.start = r_.length = r_.position = 0;
    return 0;
  }

  long tell() override { return static_cast<long>(r_.position); }

 private:
  OggFileReader::FileRange& r_;
};

void warn(const char* text) { core::logPrintf(3, u"%s", i18n::translate(text)); }

}  // namespace

struct OggFileReader::Source {
  explicit Source(FileRange& range) : callbacks(range) {}
  RangeSource callbacks;
};

OggFileReader::OggFileReader() = default;
OggFileReader::~OggFileReader() { close(); }

bool OggFileReader::isOpen() const { return vorbis_ && vorbis_->isOpen(); }

bool OggFileReader::open(std::u16string_view path) {
  if (isOpen()) return false;
  io::FileHandle file(path, io::FileHandle::kRead | io::FileHandle::kOpenExisting, io::FileHandle::kShareRead);
  // Stays -1 when the file does not open or its size cannot be had, so both end in the same
  // warning.
  std::int64_t size = -1;
  if (file.isOpen()) {
    try {
      size = file.getSize();
    } catch (const io::IOException&) {
    }
  }
  if (size < 0) {
    warn("cannot open .ogg file.");
    return false;
  }
  // The length as a 32-bit file size.
  return openRange(std::move(file), 0, static_cast<std::uint32_t>(size));
}

bool OggFileReader::openRange(io::FileHandle file, std::uint64_t start, std::uint64_t length) {
  // Puts the file at start, which matches the position of 0 set below.
  if (isOpen() || !file.isOpen() || !detail::seekTo(file, start)) return false;
  range_.file = std::move(file);
  range_.start = start;
  range_.length = length;
  range_.position = 0;
  // range_ must be complete by now: opening the decoder already reads through these callbacks, and
  // it goes on using source_ afterwards.
  source_ = std::make_unique<Source>(range_);
  vorbis_ = std::make_unique<platform::OggVorbisFile>();
  if (vorbis_->open(source_->callbacks) < 0) {
    range_.file.close();
    vorbis_.reset();
    warn("ov_open_callbacks failed.");
    return false;
  }
  int channels = 0;
  long rate = 0;
  // An unseekable stream (and one without a usable format) is refused without a word.
  if (!vorbis_->isSeekable() || !vorbis_->info(channels, rate) || channels <= 0 || channels > 0xFFFF || rate <= 0 ||
      rate > INT32_MAX) {
    vorbis_->clear();
    vorbis_.reset();
    return false;
  }
  const auto ch = static_cast<std::uint32_t>(channels);
  const auto hz = static_cast<std::uint32_t>(rate);
  // Two bytes a sample: stereo at 44100 Hz has 4-byte frames and 176400 bytes a second.
  format_ = WaveFormat{WAVE_FORMAT_PCM, static_cast<std::uint16_t>(ch), hz, hz * ch * 2,
                       static_cast<std::uint16_t>(ch * 2), 16};
  lengthFrames_ = static_cast<std::uint32_t>(vorbis_->pcmTotal());
  eof_ = false;
  return true;
}

void OggFileReader::close() {
  if (vorbis_) vorbis_->clear();
  vorbis_.reset();
  // Closed here in any case, whether or not a decoder exists.
  range_.file.close();
}

bool OggFileReader::read(void* buffer, std::uint32_t bytes, std::uint32_t* got) {
  if (got) *got = 0;
  if (!isOpen()) return false;
  auto* out = static_cast<char*>(buffer);
  std::uint32_t delivered = 0;
  // One decoder call may give fewer bytes than asked for, so it is repeated until the buffer is
  // full. Zero and negative results both count as the end, and the call still succeeds with what
  // was delivered.
  while (delivered < bytes) {
    const int want = static_cast<int>(std::min<std::uint32_t>(bytes - delivered, INT_MAX));
    const long r = vorbis_->read(out + delivered, want);
    if (r < 1) {
      eof_ = true;
      break;
    }
    delivered += static_cast<std::uint32_t>(r);
  }
  if (got) *got = delivered;
  return true;
}

bool OggFileReader::seek(std::uint32_t frame) {
  // A failed seek leaves eof_ as it was.
  if (!isOpen() || vorbis_->pcmSeek(frame) != 0) return false;
  eof_ = false;
  return true;
}

std::uint32_t OggFileReader::tell() { return isOpen() ? static_cast<std::uint32_t>(vorbis_->pcmTell()) : 0; }

}  // namespace vell::dsound
