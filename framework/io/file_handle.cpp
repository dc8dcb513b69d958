/*
 * Owns one file descriptor at a time and runs file operations on it through the platform
 * functions. Opening turns numeric flags into a creation rule and access bits, and stores the
 * descriptor in the object only after every step has succeeded. Later operations check the
 * descriptor first, then, for reading and writing, the access bits, and turn platform failures
 * into IOException, while open reports failure by returning false. Closing, being moved from and a
 * failed open all leave fd_ at -1, the closed state.
 */
#include "framework/io/file_handle.h"

#include <utility>

#include "framework/io/io_exception.h"
#include "framework/platform/file.h"

namespace vell::io {

namespace {

// The creation rule of the flags (bits 2-5); false for the values that open nothing.
bool creationOf(unsigned flags, platform::FileCreation& creation) {
  using platform::FileCreation;
  const bool read = flags & FileHandle::kRead;
  const bool write = flags & FileHandle::kWrite;
  // The mask drops the access and append bits: flags 0x92 (0x80 + 0x10 + 0x02) leave 16, so an
  // existing file is opened.
  switch (flags & 0x3C) {
    case 0: creation = (write && !read) ? FileCreation::CreateAlways : FileCreation::OpenExisting; return true;
    case 4: creation = FileCreation::CreateAlways; return true;
    case 8: creation = FileCreation::OpenAlways; return true;
    case 16:
    case 24: creation = FileCreation::OpenExisting; return true;
    case 20: creation = FileCreation::TruncateExisting; return true;
    case 32:
    case 36:
    case 40: creation = FileCreation::CreateNew; return true;
    default: return false;  // 12, 28, above 40
  }
}

}  // namespace

// The result of open is dropped here, so a caller learns of a failure from isOpen or from the
// IOException of the first operation.
FileHandle::FileHandle(std::u16string_view path, unsigned flags, unsigned sharing) { open(path, flags, sharing); }

FileHandle::~FileHandle() { close(); }

// The source gets -1 so that its destructor does not close the descriptor now owned here.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), canRead_(other.canRead_), canWrite_(other.canWrite_) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far must go before it is overwritten; the self check keeps an object
    // from closing the one it is about to keep.
    close();
    fd_ = std::exchange(other.fd_, -1);
    canRead_ = other.canRead_;
    canWrite_ = other.canWrite_;
  }
  return *this;
}

bool FileHandle::open(std::u16string_view path, unsigned flags, unsigned sharing) {
  (void)sharing;  // no mandatory sharing on this system
  // Closing comes before the flags are checked, so even flags that open nothing leave the handle
  // closed.
  close();
  platform::FileOpenOptions options;
  if (!creationOf(flags, options.creation)) return false;
  options.read = flags & kRead;
  options.write = flags & kWrite;
  const int fd = platform::openFile(path, options);
  if (fd < 0) return false;
  // The move to the end happens once, at opening; a later seek can place writes elsewhere. Until
  // fd_ takes the descriptor nobody else would close it, so the failure path does.
  if (flags & kAppend) {
    std::int64_t end;
    if (!platform::seekFile(fd, 0, platform::SeekOrigin::End, end)) {
      platform::closeFile(fd);
      return false;
    }
  }
  fd_ = fd;
  canRead_ = options.read;
  canWrite_ = options.write;
  return true;
}

void FileHandle::close() {
  // The test makes a second close, or the destructor after a close, do nothing.
  if (fd_ >= 0) platform::closeFile(fd_);
  fd_ = -1;
  canRead_ = canWrite_ = false;
}

void FileHandle::requireOpen() const {
  if (fd_ < 0) throw IOException();
}

std::uint32_t FileHandle::read(void* buffer, std::uint32_t n) {
  requireOpen();
  if (!canRead_) throw IOException();
  std::size_t got = 0;
  if (!platform::readFile(fd_, buffer, n, got)) throw IOException();
  return static_cast<std::uint32_t>(got);
}

void FileHandle::readExactly(void* buffer, std::uint32_t n) {
  if (read(buffer, n) != n) throwFormatError();
}

void FileHandle::write(const void* data, std::uint32_t n) {
  requireOpen();
  if (!canWrite_ || !platform::writeFile(fd_, data, n)) throw IOException();
}

std::int64_t FileHandle::seek(std::int64_t offset, int origin) { return move(offset, origin); }

std::int64_t FileHandle::tell() const { return move(0, kCurrent); }

// Const because the position belongs to the system's descriptor and no field changes, which lets
// tell share this code.
std::int64_t FileHandle::move(std::int64_t offset, int origin) const {
  requireOpen();
  platform::SeekOrigin o = platform::SeekOrigin::Begin;
  if (origin == kCurrent) o = platform::SeekOrigin::Current;
  if (origin == kEnd) o = platform::SeekOrigin::End;
  std::int64_t position;
  if (!platform::seekFile(fd_, offset, o, position)) throw IOException();
  return position;
}

std::int64_t FileHandle::getSize() const {
  requireOpen();
  std::int64_t size;
  if (!platform::getFileSize(fd_, size)) throw IOException();
  return size;
}

void FileHandle::sync() {
  requireOpen();
  if (!platform::syncFile(fd_)) throw IOException();
}

}  // namespace vell::io
