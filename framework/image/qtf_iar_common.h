#pragma once
// What the QTF and IAR readers share: bounded reads from a file or from program-resource
// memory, the decoding of one stored or LZ-compressed block, and the bounds test of packed
// run-length pixel data. Every position and size is taken in 64 bits and compared with what
// the data holds before anything is read or allocated.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/image/image.h"
#include "framework/io/file_handle.h"

namespace vell::image::archive {

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// Random-access bytes of an archive.
class ArchiveInput {
 public:
  virtual ~ArchiveInput() = default;
  virtual std::uint64_t size() const = 0;
  // Copies [pos, pos + n) into `out`; false when that range is not wholly inside the data or
  // the read fails. Never throws.
  virtual bool read(std::uint64_t pos, void* out, std::size_t n) = 0;
  // The bytes [pos, pos + n) in place, when the archive is in memory; null otherwise (also when
  // the range is outside the data).
  virtual const std::uint8_t* view(std::uint64_t, std::size_t) { return nullptr; }
  bool contains(std::uint64_t pos, std::uint64_t n) const { return pos <= size() && n <= size() - pos; }
};

// A file opened for reading through FileHandle; invalid (isOpen false) when it cannot be opened.
class FileArchiveInput final : public ArchiveInput {
 public:
  explicit FileArchiveInput(std::u16string_view path);
  bool isOpen() const { return open_; }
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t pos, void* out, std::size_t n) override;

 private:
  io::FileHandle file_;
  bool open_ = false;
  std::uint64_t size_ = 0;
};

class MemoryArchiveInput final : public ArchiveInput {
 public:
  explicit MemoryArchiveInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t pos, void* out, std::size_t n) override;
  const std::uint8_t* view(std::uint64_t pos, std::size_t n) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A block of `size` bytes (at least one byte is allocated) from the `storedSize` bytes at `pos`: LZ-decoded when `lz`,
// which must fill the block exactly; otherwise the first `size` stored bytes, which must be
// there. An empty holder on any failure; std::bad_alloc when the memory is not there.
ImageMemoryHolder readBlock(ArchiveInput& in, std::uint64_t pos, std::uint64_t storedSize, std::uint64_t size,
                            bool lz);

// True when every row offset of the table (one u32 per row), every run header and every run's
// pixel bytes lie inside the `size` bytes of packed data (3-byte runs of `ImageCRGB`, or the
// transparent, opaque and translucent runs of `ImageCARGB` when `argbRuns`).
bool packedRowsFit(const std::uint8_t* data, std::size_t size, std::int64_t height, bool argbRuns);

}  // namespace vell::image::archive
