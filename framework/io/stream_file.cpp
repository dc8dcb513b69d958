#include "framework/io/stream_file.h"

#include <atomic>

#include "framework/io/path.h"
#include "framework/platform/file.h"

namespace vell::io {

// ---- FileInputStream

namespace {
// Bytes between the position and the end; 0 beyond the end.
std::uint64_t leftInFile(const FileHandle& handle) {
  const std::int64_t size = handle.getSize();
  const std::int64_t position = handle.tell();
  return position < size ? static_cast<std::uint64_t>(size - position) : 0;
}
}  // namespace

FileInputStream::FileInputStream(std::u16string_view path)
    : handle_(path, FileHandle::kRead, FileHandle::kShareByAccess) {}

std::uint32_t FileInputStream::read(void* buffer, std::uint32_t n) { return handle_.read(buffer, n); }

int FileInputStream::readByte() {
  std::uint8_t b;
  return handle_.read(&b, 1) == 1 ? b : -1;
}

std::uint64_t FileInputStream::skip(std::uint64_t n) {
  if (n < 4) return InputStream::skip(n);
  const std::uint64_t left = leftInFile(handle_);
  const std::uint64_t count = n < left ? n : left;
  if (count > 0) handle_.seek(static_cast<std::int64_t>(count), FileHandle::kCurrent);
  return count;
}

std::optional<std::uint64_t> FileInputStream::remaining() const {
  if (!handle_.isOpen()) return std::nullopt;
  return leftInFile(handle_);
}

void FileInputStream::close() { handle_.close(); }

bool FileInputStream::isOpen() const { return handle_.isOpen(); }

// ---- FileOutputStream

FileOutputStream::FileOutputStream(std::u16string_view path)
    : handle_(path, FileHandle::kWrite, FileHandle::kShareByAccess) {}

void FileOutputStream::write(const void* data, std::uint32_t n) { handle_.write(data, n); }

void FileOutputStream::writeByte(std::uint8_t byte) { handle_.write(&byte, 1); }

void FileOutputStream::close() { handle_.close(); }

bool FileOutputStream::isOpen() const { return handle_.isOpen(); }

// ---- AtomicFileOutputStream

namespace {
std::u16string folderOf(const std::u16string& path) {
  std::u16string folder = getDirectoryPart(path);
  if (folder.empty()) folder.push_back(u'.');
  return folder;
}
}  // namespace

namespace detail {
namespace {
std::atomic<AtomicWriteHook> hook{nullptr};
void reach(AtomicWriteStage stage) {
  if (AtomicWriteHook h = hook.load(std::memory_order_acquire)) h(stage);
}
}  // namespace
void setAtomicWriteHook(AtomicWriteHook h) { hook.store(h, std::memory_order_release); }
}  // namespace detail

AtomicFileOutputStream::AtomicFileOutputStream(std::u16string_view path)
    : target_(platform::resolvePath(path)) {
  const std::u16string name = getFileName(target_);
  if (name.empty()) return;
  const std::u16string folder = folderOf(target_);
  const int fd = platform::createTemporaryFile(folder, u"." + name + u".tmp-", temporary_);
  if (fd < 0) return;
  platform::closeFile(fd);
  // Reopened through FileHandle so that the stream's writes follow the usual rules.
  if (!handle_.open(temporary_, FileHandle::kWrite | FileHandle::kOpenExisting, 0)) {
    platform::deleteFile(temporary_);
    temporary_.clear();
    return;
  }
  detail::reach(detail::AtomicWriteStage::Created);
}

AtomicFileOutputStream::~AtomicFileOutputStream() { close(); }

void AtomicFileOutputStream::write(const void* data, std::uint32_t n) { handle_.write(data, n); }

void AtomicFileOutputStream::writeByte(std::uint8_t byte) { handle_.write(&byte, 1); }

void AtomicFileOutputStream::commit() {
  if (!handle_.isOpen()) throw IOException();
  detail::reach(detail::AtomicWriteStage::Written);
  try {
    handle_.sync();
  } catch (const IOException&) {
    close();
    throw;
  }
  handle_.close();
  detail::reach(detail::AtomicWriteStage::Synced);
  if (!platform::replaceFile(temporary_, target_)) {
    close();
    throw IOException();
  }
  temporary_.clear();
  platform::syncDirectory(folderOf(target_));
  detail::reach(detail::AtomicWriteStage::Renamed);
}

void AtomicFileOutputStream::close() {
  handle_.close();
  if (!temporary_.empty()) platform::deleteFile(temporary_);
  temporary_.clear();
}

bool AtomicFileOutputStream::isOpen() const { return handle_.isOpen(); }

}  // namespace vell::io
