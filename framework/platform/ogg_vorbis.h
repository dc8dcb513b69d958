#pragma once
// Ogg Vorbis through vorbisfile, reading from a data source of the caller's (ov_open_callbacks);
// the calls keep vorbisfile's meaning and results.
#include <cstddef>
#include <cstdint>

namespace vell::platform {

// The callbacks: read as fread (size x count bytes wanted, the count of bytes read back), seek as
// fseek (whence 0 start, 1 current, 2 end; 0 or -1), close (0 or -1), tell.
class OggDataSource {
 public:
  virtual ~OggDataSource() = default;
  virtual std::size_t read(void* buffer, std::size_t size, std::size_t count) = 0;
  virtual int seek(std::int64_t offset, int whence) = 0;
  virtual int close() = 0;
  virtual long tell() = 0;
};

class OggVorbisFile {
 public:
  OggVorbisFile();
  // Clears an open file (closing its source).
  ~OggVorbisFile();
  OggVorbisFile(const OggVorbisFile&) = delete;
  OggVorbisFile& operator=(const OggVorbisFile&) = delete;

  // ov_open_callbacks: 0 on success, when the source belongs to the file until `clear`; negative
  // on failure, when the source is left to the caller.
  int open(OggDataSource& source);
  bool isOpen() const { return open_; }
  bool isSeekable();
  // ov_info of the current link.
  bool info(int& channels, long& rate);
  std::int64_t pcmTotal();
  // ov_read: signed 16-bit little-endian; bytes delivered, 0 at the end, negative on error.
  long read(void* buffer, int bytes);
  int pcmSeek(std::int64_t frame);
  std::int64_t pcmTell();
  // ov_clear.
  void clear();

 private:
  struct State;
  State* s_;
  bool open_ = false;
};

}  // namespace vell::platform
