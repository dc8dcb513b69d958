#pragma once
// The pux reader's own byte streams and its error. The archive is read through
// `BinaryFileStreamVell`, a seekable file stream whose every failure is a `pux::IOException`
// with the reader's message; entry data is later read through the framework's streams.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/io/file_handle.h"

namespace pux {

// A failure inside the reader. `message` is narrow text in the system code page.
class IOException {
 public:
  explicit IOException(std::string message) : message(std::move(message)) {}
  virtual ~IOException() = default;
  std::string message;
};

// The message text in the system code page.
std::string narrowMessage(std::u16string_view text);
[[noreturn]] void fail(std::u16string_view text);

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Position from the start of the file.
  virtual void seek(std::uint64_t position) = 0;
  // Exactly `size` bytes, or IOException.
  virtual void read(void* buffer, std::uint64_t size) = 0;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void seek(std::uint64_t position) = 0;
  virtual void write(const void* data, std::uint64_t size) = 0;
};

std::int64_t readInt64(InputStream& in);
std::int32_t readInt32(InputStream& in);
// Not one of the format's reads of its own, but the versions are 16-bit.
std::uint16_t readUInt16(InputStream& in);

class BinaryFileStreamVell : public OutputStream, public InputStream {
 public:
  BinaryFileStreamVell() = default;
  ~BinaryFileStreamVell() override;
  BinaryFileStreamVell(const BinaryFileStreamVell&) = delete;
  BinaryFileStreamVell& operator=(const BinaryFileStreamVell&) = delete;

  // Opens an existing file for reading (closing one already open); answers whether it is open.
  bool openRead(std::u16string_view path);
  // Creates or truncates a file for writing.
  bool openWrite(std::u16string_view path);
  bool isOpen() const { return handle_.isOpen(); }
  bool readMode() const { return readMode_; }
  void close();
  // The file's size, or IOException (the read failure message) when it cannot be queried.
  std::uint64_t size();

  void seek(std::uint64_t position) override;
  void read(void* buffer, std::uint64_t size) override;
  void write(const void* data, std::uint64_t size) override;

 private:
  vell::io::FileHandle handle_;
  bool readMode_ = false;
};

}  // namespace pux
