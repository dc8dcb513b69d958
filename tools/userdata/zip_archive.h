#pragma once
// The save-data tool's zip files, through minizip (zlib's zip library): plain zip archives with
// one deflated entry per save file, named by the bare file name in the system code page, dated
// with the file's local last-write time. minizip does all its I/O through the callbacks here,
// so a zip file is written with the project's file layer and can be read from memory as well
// as from a file (the fuzz target walks it that way).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/io/file_handle.h"

namespace vell::io {
class AtomicFileOutputStream;
}

namespace userdata {

// Local calendar time as a zip entry keeps it (whole seconds; the zip format itself stores
// even seconds only).
struct ZipTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const ZipTime&) const = default;
};

// Where the bytes of a zip file being read come from.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  // Up to n bytes; fewer at the end. 0 and the error flag on failure.
  virtual std::size_t read(void* buffer, std::size_t n) = 0;
  // origin: 0 from the start, 1 from the position, 2 from the end; false when it cannot move
  // there (before the start among others).
  virtual bool seek(std::int64_t offset, int origin) = 0;
  virtual std::int64_t tell() = 0;
  bool hasError() const { return error_; }

 protected:
  bool error_ = false;
};

// An existing file; `isOpen` tells whether it opened. Reads go through a buffer: minizip reads
// every header field byte by byte.
class FileZipSource : public ZipSource {
 public:
  explicit FileZipSource(const std::u16string& path);
  bool isOpen() const { return file_.isOpen(); }
  std::size_t read(void* buffer, std::size_t n) override;
  bool seek(std::int64_t offset, int origin) override;
  std::int64_t tell() override { return position_; }

 private:
  // Fills the buffer from `position_`; false on a read error.
  bool fill();

  vell::io::FileHandle file_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;    // where the next read starts
  std::vector<std::uint8_t> buffer_;
  std::int64_t bufferStart_ = 0;  // file offset of buffer_[0]
};

// Bytes the caller owns for the source's lifetime.
class MemoryZipSource : public ZipSource {
 public:
  explicit MemoryZipSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t read(void* buffer, std::size_t n) override;
  bool seek(std::int64_t offset, int origin) override;
  std::int64_t tell() override { return static_cast<std::int64_t>(position_); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Writes a new zip file, one entry at a time. The archive is made in a temporary file beside
// the target and renamed over it by `commit`, so a back-up that fails or is cancelled leaves an
// earlier file of that name as it was; without a commit the temporary file is removed.
class ZipWriter {
 public:
  explicit ZipWriter(const std::u16string& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool isOpen() const { return zip_ != nullptr; }
  // A new deflated entry (default compression level) named by the wide name in the system code
  // page; attributes 0, no extra field, no comment.
  bool openEntry(const std::u16string& name, const ZipTime& time);
  bool write(const void* data, std::size_t n);
  bool closeEntry();
  // Writes the central directory and ends the archive; false when that fails.
  bool close();
  // After a successful close: puts the new file in place of the target.
  bool commit();

 private:
  std::unique_ptr<vell::io::AtomicFileOutputStream> out_;
  void* zip_ = nullptr;
  bool closed_ = false;
};

// Reads a zip file entry by entry.
class ZipReader {
 public:
  // Opens the archive (its end records); `isOpen` tells whether that worked.
  explicit ZipReader(std::unique_ptr<ZipSource> source);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  bool isOpen() const { return zip_ != nullptr; }
  // The number of entries the archive states; false when it cannot be read.
  bool readEntryCount(std::uint64_t& count);
  // Moves to the first entry; false when there is none or it cannot be read.
  bool goToFirstEntry();
  enum class Step { Next, End, Failed };
  Step goToNextEntry();

  struct EntryInfo {
    std::u16string name;  // converted from the system code page
    ZipTime time;
    std::uint64_t size = 0;  // as the archive states it
  };
  // The current entry's information; false when it cannot be read or its name is longer than
  // `maxNameBytes` bytes.
  bool readEntryInfo(EntryInfo& info, std::size_t maxNameBytes);

  bool openEntry();
  // Bytes of the open entry: the count read, 0 at its end, negative on failure.
  int read(void* buffer, unsigned n);
  // Closes the open entry; false when it was read whole and its checksum does not match, or
  // on another failure.
  bool closeEntry();
  // Closes the archive; false when that fails. Also done by the destructor.
  bool close();

 private:
  std::unique_ptr<ZipSource> source_;
  void* zip_ = nullptr;
};

// The block size in which file data moves to and from a zip file.
inline constexpr std::size_t kZipBlockSize = 65536;

}  // namespace userdata
