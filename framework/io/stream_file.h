#pragma once
// Streams over files: FileInputStream and FileOutputStream over one FileHandle each, and
// AtomicFileOutputStream, which replaces a file only once its new content is complete.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/io/file_handle.h"
#include "framework/io/stream.h"

namespace vell::io {

// An existing file opened for reading (flags 1, sharing 4). A file that cannot be opened gives a
// stream whose first read throws IOException.
class FileInputStream : public InputStream {
 public:
  explicit FileInputStream(std::u16string_view path);
  // One ReadFile; 0 at the end.
  std::uint32_t read(void* buffer, std::uint32_t n) override;
  int readByte() override;
  // Below 4 bytes as the base; otherwise the count is cut to what remains before the end and
  // the file position moved by it.
  std::uint64_t skip(std::uint64_t n) override;
  void close() override;
  // The file's size less the position; none for a file that is not open.
  std::optional<std::uint64_t> remaining() const override;
  virtual bool isOpen() const;
  // The handle, for callers that position the file themselves.
  FileHandle& getHandle() { return handle_; }

 private:
  FileHandle handle_;
};

// A file created or truncated for writing (flags 2, sharing 4). flush does nothing.
class FileOutputStream : public OutputStream {
 public:
  explicit FileOutputStream(std::u16string_view path);
  // One WriteFile that must write all n bytes.
  void write(const void* data, std::uint32_t n) override;
  void writeByte(std::uint8_t byte) override;
  void close() override;
  virtual bool isOpen() const;
  FileHandle& getHandle() { return handle_; }

 private:
  FileHandle handle_;
};

// Writes a new version of a file into a temporary file in the same folder; `commit` forces it to
// the disk and renames it over the target, so a crash or a failed write at any moment leaves
// either the previous file or the new one whole. Without a commit the temporary file is removed.
//
// The temporary file of <name> is "." <name> ".tmp-" followed by six letters and digits, and its
// writer holds the file's lock (flock) from its creation until the rename or the removal. A
// writer that dies in between leaves its file unlocked (the kernel drops the locks of the dead),
// and each new writer first deletes the unlocked temporary files of that naming in its folder.
// A living writer's file is locked, so it is never taken for stale, however long it takes.
class AtomicFileOutputStream : public OutputStream {
 public:
  explicit AtomicFileOutputStream(std::u16string_view path);
  ~AtomicFileOutputStream() override;
  // IOException when the temporary file could not be created or the write fails.
  void write(const void* data, std::uint32_t n) override;
  void writeByte(std::uint8_t byte) override;
  // Syncs, closes and renames into place; IOException on failure (the target is then unchanged).
  void commit();
  // Commits several files together: each is synced and renamed into place as by `commit`, and
  // the folders' entries are made durable once at the end, so a batch of files waits for the
  // disk about once rather than once a file. A stream that fails is closed (its target is
  // unchanged) and the others go on; for each stream in order, whether it was committed.
  static std::vector<bool> commitAll(const std::vector<AtomicFileOutputStream*>& streams);
  // Drops what was written; the target is unchanged.
  void close() override;
  virtual bool isOpen() const;
  // The temporary file, for writers that go back over what they wrote (seek, tell).
  FileHandle& getHandle() { return handle_; }

 private:
  // commit without the folder's sync.
  void syncAndRename();

  std::u16string target_;
  std::u16string temporary_;
  FileHandle handle_;
  int lock_ = -1;  // the temporary file's creating descriptor, which holds its lock
};

namespace detail {
// Points of an atomic file write at which a test can stop the process.
enum class AtomicWriteStage { Created, Written, Synced, Renamed };
using AtomicWriteHook = void (*)(AtomicWriteStage stage);
void setAtomicWriteHook(AtomicWriteHook hook);
}  // namespace detail

}  // namespace vell::io
