/*
 * Passes plain file reads and writes to a FileHandle, and builds the atomic replacement of a file
 * on top of it. An atomic writer clears dead writers' leftovers, creates and locks a temporary
 * file beside the target, and reopens it through handle_ for writing. A commit then syncs,
 * renames, unlocks and finally syncs the folder, in that order. temporary_ and lock_ record what
 * is still to be cleaned up, and close works from them on every failed or abandoned path.
 */
#include "framework/io/stream_file.h"

#include <algorithm>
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
  // b is unsigned, so a byte of 0xFF comes back as 255 and stays distinct from the -1 of the end.
  return handle_.read(&b, 1) == 1 ? b : -1;
}

std::uint64_t FileInputStream::skip(std::uint64_t n) {
  if (n < 4) return InputStream::skip(n);
  const std::uint64_t left = leftInFile(handle_);
  // A seek alone would not tell where the data ends, so the count is cut first: at position 90 of
  // 100 bytes, skip(25) moves by 10 and answers 10.
  const std::uint64_t count = n < left ? n : left;
  if (count > 0) handle_.seek(static_cast<std::int64_t>(count), FileHandle::kCurrent);
  return count;
}

std::optional<std::uint64_t> FileInputStream::remaining() const {
  // Answers none rather than 0, which would claim that the data has ended.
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

constexpr std::u16string_view kTemporaryMark = u".tmp-";
constexpr std::size_t kUniqueLength = 6;  // what createTemporaryFile puts after the prefix

std::u16string folderOf(const std::u16string& path) {
  std::u16string folder = getDirectoryPart(path);
  // A bare file name has no directory part; "." stands for the current folder, so listing,
  // creating and syncing have a path to work on.
  if (folder.empty()) folder.push_back(u'.');
  return folder;
}

std::u16string temporaryPrefix(std::u16string_view name) {
  return u"." + std::u16string(name) + std::u16string(kTemporaryMark);
}

// "." <name> ".tmp-" and six letters or digits.
bool isTemporaryName(std::u16string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kUniqueLength;
  // The tail is 5 + 6 = 11 units, and the 2 more are the leading dot and at least one unit of the
  // name. The shortest match is therefore 13 units long, such as ".a.tmp-x1Y2z3".
  if (name.size() < 2 + tail || name[0] != u'.') return false;
  if (name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) return false;
  for (const char16_t c : name.substr(name.size() - kUniqueLength)) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
  }
  return true;
}

// A writer holds the lock of its temporary file until the rename, so an unlocked one is a dead
// writer's.
void removeStaleTemporaryFiles(const std::u16string& folder) {
  for (const std::u16string& name : platform::listDirectory(folder)) {
    if (isTemporaryName(name)) platform::deleteFileIfUnlocked(joinPath(folder, name));
  }
}

}  // namespace

namespace detail {
namespace {
std::atomic<AtomicWriteHook> hook{nullptr};
void reach(AtomicWriteStage stage) {
  // The pointer is loaded once into h, so a hook cleared by another thread between the test and
  // the call cannot lead to a call through null.
  if (AtomicWriteHook h = hook.load(std::memory_order_acquire)) h(stage);
}
}  // namespace
void setAtomicWriteHook(AtomicWriteHook h) { hook.store(h, std::memory_order_release); }
}  // namespace detail

AtomicFileOutputStream::AtomicFileOutputStream(std::u16string_view path)
    : target_(platform::resolvePath(path)) {
  const std::u16string name = getFileName(target_);
  // Each early return leaves handle_ closed. The constructor reports nothing itself; isOpen tells,
  // and a commit throws IOException.
  if (name.empty()) return;
  const std::u16string folder = folderOf(target_);
  // First, so that the space they hold is free for this file.
  removeStaleTemporaryFiles(folder);
  const int fd = platform::createTemporaryFile(folder, temporaryPrefix(name), temporary_);
  if (fd < 0) return;
  lock_ = fd;  // kept open until the rename: its lock tells that this writer lives
  // Reopened through FileHandle so that the stream's writes follow the usual rules.
  if (!handle_.open(temporary_, FileHandle::kWrite | FileHandle::kOpenExisting, 0)) {
    // Removes the temporary file just created and gives up its lock.
    close();
    return;
  }
  detail::reach(detail::AtomicWriteStage::Created);
}

AtomicFileOutputStream::~AtomicFileOutputStream() { close(); }

void AtomicFileOutputStream::write(const void* data, std::uint32_t n) { handle_.write(data, n); }

void AtomicFileOutputStream::writeByte(std::uint8_t byte) { handle_.write(&byte, 1); }

void AtomicFileOutputStream::syncAndRename() {
  // Also refuses a second commit, since the first one closed the handle.
  if (!handle_.isOpen()) throw IOException();
  detail::reach(detail::AtomicWriteStage::Written);
  try {
    // The content must reach the disk before the rename. Otherwise a crash could leave the
    // target's name on data that was never written.
    handle_.sync();
  } catch (const IOException&) {
    close();
    throw;
  }
  // Closes only the second descriptor; the lock belongs to lock_ and stays held.
  handle_.close();
  detail::reach(detail::AtomicWriteStage::Synced);
  // Renamed while still locked: if the lock were dropped first, another writer's
  // removeStaleTemporaryFiles could delete the finished file before it reached its place.
  if (!platform::replaceFile(temporary_, target_)) {
    close();
    throw IOException();
  }
  // The temporary name no longer exists, so it is forgotten here; the close in the destructor then
  // has nothing to delete.
  temporary_.clear();
  platform::closeFile(lock_);
  lock_ = -1;
}

void AtomicFileOutputStream::commit() {
  syncAndRename();
  // The rename is a change to the folder, not to the file, so it needs a sync of its own to
  // outlast a crash.
  platform::syncDirectory(folderOf(target_));
  detail::reach(detail::AtomicWriteStage::Renamed);
}

std::vector<bool> AtomicFileOutputStream::commitAll(const std::vector<AtomicFileOutputStream*>& streams) {
  std::vector<bool> committed;
  std::vector<std::u16string> folders;
  // The first pass syncs and renames every stream and collects the distinct folders; three files
  // in two folders need two folder syncs. An IOException marks only its own stream as false, so
  // the result keeps one entry per stream, in order.
  for (AtomicFileOutputStream* s : streams) {
    try {
      s->syncAndRename();
      committed.push_back(true);
      const std::u16string folder = folderOf(s->target_);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    } catch (const IOException&) {
      committed.push_back(false);
    }
  }
  for (const auto& folder : folders) platform::syncDirectory(folder);
  // The Renamed stage is reported only after the folder syncs, as in commit.
  for (const bool done : committed) {
    if (done) detail::reach(detail::AtomicWriteStage::Renamed);
  }
  return committed;
}

// Also runs from the destructor after a commit, when temporary_ is empty and lock_ is -1, so a
// committed target is not touched.
void AtomicFileOutputStream::close() {
  handle_.close();
  // Deleted before it is unlocked, so no cleaner finds it half gone.
  if (!temporary_.empty()) platform::deleteFile(temporary_);
  temporary_.clear();
  platform::closeFile(lock_);
  lock_ = -1;
}

bool AtomicFileOutputStream::isOpen() const { return handle_.isOpen(); }

}  // namespace vell::io
