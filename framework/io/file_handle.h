#pragma once
// One open file, invalid when closed or when opening failed. The open flags keep their Win32
// meaning (the readers and writers above pass these numbers):
//   bit 0 (1) read access, bit 1 (2) write access, bit 7 (0x80) move to the end after opening;
//   bits 2-5 (mask 0x3C) the creation rule:
//     0        write without read: create or truncate; otherwise open an existing file
//     4        create or truncate             8   open, creating when missing
//     16, 24   open an existing file          20  truncate an existing file
//     32,36,40 create a new file (it must not exist)
//     12, 28 and every value above 40 open nothing.
// Sharing (bit 2: chosen from the access; bits 0 and 1: share read, share write) is accepted
// and ignored: Linux has no mandatory file sharing.
#include <cstdint>
#include <string_view>

namespace vell::io {

class FileHandle {
 public:
  static constexpr unsigned kRead = 0x01;
  static constexpr unsigned kWrite = 0x02;
  static constexpr unsigned kCreateAlways = 0x04;
  static constexpr unsigned kOpenAlways = 0x08;
  static constexpr unsigned kOpenExisting = 0x10;
  static constexpr unsigned kTruncateExisting = 0x14;
  static constexpr unsigned kCreateNew = 0x20;
  static constexpr unsigned kAppend = 0x80;
  static constexpr unsigned kShareRead = 0x01;
  static constexpr unsigned kShareWrite = 0x02;
  static constexpr unsigned kShareByAccess = 0x04;

  // Origins of seek.
  static constexpr int kBegin = 0;
  static constexpr int kCurrent = 1;
  static constexpr int kEnd = 2;

  FileHandle() = default;
  FileHandle(std::u16string_view path, unsigned flags, unsigned sharing);
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Closes a handle already open, then opens; false (and an invalid handle) on failure. Never
  // throws.
  bool open(std::u16string_view path, unsigned flags, unsigned sharing);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // One read (ReadFile): the count read, 0 at the end. IOException when the handle is invalid,
  // has no read access or the read fails.
  std::uint32_t read(void* buffer, std::uint32_t n);
  // IOException as read; IOFormatException when fewer than n bytes came.
  void readExactly(void* buffer, std::uint32_t n);
  // Writes all n bytes (WriteFile); IOException when the handle is invalid, has no write access,
  // or the write fails or stops short.
  void write(const void* data, std::uint32_t n);
  // New position; origin kCurrent or kEnd, any other value from the start. IOException when the
  // handle is invalid or the move fails.
  std::int64_t seek(std::int64_t offset, int origin);
  // The position and the size; IOException as seek.
  std::int64_t tell() const;
  std::int64_t getSize() const;
  // Forces the written data to the disk; IOException on failure.
  void sync();

 private:
  void requireOpen() const;
  // seek's work; tell moves by nothing, which leaves the handle as it is.
  std::int64_t move(std::int64_t offset, int origin) const;
  int fd_ = -1;
  bool canRead_ = false;
  bool canWrite_ = false;
};

}  // namespace vell::io
