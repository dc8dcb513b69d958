#pragma once
// Files and folders at the operating-system boundary (what CreateFileW, ReadFile, WriteFile,
// SetFilePointer, GetFileSize, CreateDirectoryW, RemoveDirectoryW and DeleteFileW did).
//
// Paths are UTF-16 and may use "\\" or "/" as separators (scenario paths are written on Windows
// with "\\"); both become "/" and the text UTF-8 here, and nowhere else. A path holding a NUL
// unit names no file. Windows file names ignore case, and scenarios rely on that: when a path
// does not exist as written, every component is looked up again in its folder ignoring ASCII
// case (`resolvePath`). File sharing modes have no equivalent here: Linux has no mandatory
// locks, so they are accepted and ignored by the layer above.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vell::platform {

using FileDescriptor = int;
constexpr FileDescriptor kInvalidFile = -1;

// The creation dispositions of CreateFileW.
enum class FileCreation {
  OpenExisting,      // the file must exist
  CreateAlways,      // created, or an existing file truncated
  OpenAlways,        // created when missing, else opened as it is
  TruncateExisting,  // the file must exist; truncated (needs write access)
  CreateNew,         // the file must not exist
};

struct FileOpenOptions {
  bool read = false;
  bool write = false;
  FileCreation creation = FileCreation::OpenExisting;
  // A new file is readable by its owner only (0600) instead of 0666 less the umask.
  bool ownerOnly = false;
};

// Opens a regular file (never a folder, a FIFO or a device: those are refused before they are
// opened, so no open waits); kInvalidFile on failure. With neither access the descriptor serves
// size and position queries only.
FileDescriptor openFile(std::u16string_view path, const FileOpenOptions& options);
void closeFile(FileDescriptor fd);

// Reads up to n bytes, repeating short reads until n bytes or the end of the file; `got` is the
// count read. False when the system read fails.
bool readFile(FileDescriptor fd, void* buffer, std::size_t n, std::size_t& got);
// Writes all n bytes; false when the system write fails or stops short.
bool writeFile(FileDescriptor fd, const void* data, std::size_t n);

enum class SeekOrigin { Begin, Current, End };
// Moves the file position; `position` receives the new one. False on failure (a negative
// position among others).
bool seekFile(FileDescriptor fd, std::int64_t offset, SeekOrigin origin, std::int64_t& position);
bool getFileSize(FileDescriptor fd, std::int64_t& size);
// Forces the file's data to the disk (fsync).
bool syncFile(FileDescriptor fd);

// Advisory whole-file locks (flock). They bind only the processes that take them, and the
// kernel drops a lock when its holder closes the file or dies, so no lock outlives its holder.
//
// Opens the lock file `path` (created owner-only when missing) and waits for its exclusive
// lock; kInvalidFile when it cannot be opened or locked. closeFile releases the lock.
FileDescriptor openLockedFile(std::u16string_view path);
// Deletes the file when nobody holds its lock (its lock is held while it is deleted, so nobody
// can take it meanwhile); false when it is locked, missing, not a regular file or cannot be
// deleted. The path is taken as written.
bool deleteFileIfUnlocked(std::u16string_view path);

// Creates a new empty file (owner-only) with a unique name in `directory`: `prefix` followed by
// six letters and digits; `path` receives it. The descriptor holds the file's exclusive lock,
// so `deleteFileIfUnlocked` never deletes it while it is open: a file taken by such a delete in
// the moment between its creation and its locking is given up for another. kInvalidFile on
// failure.
FileDescriptor createTemporaryFile(std::u16string_view directory, std::u16string_view prefix,
                                   std::u16string& path);

enum class PathKind { Missing, File, Directory, Other };
// What the path names (symbolic links followed).
PathKind getPathKind(std::u16string_view path);
// A regular file (links followed) that this process may run.
bool isExecutableFile(std::u16string_view path);

// When what the path names was last modified, in seconds since 1970-01-01 UTC (symbolic links
// followed); false when it cannot be had.
bool getFileModificationTime(std::u16string_view path, std::int64_t& seconds);

// Creates one folder (0755, or 0700 with ownerOnly); false when it exists or cannot be made.
bool createDirectory(std::u16string_view path, bool ownerOnly = false);
// Creates a folder and its missing parents; true when it exists as a folder afterwards.
bool createDirectories(std::u16string_view path, bool ownerOnly = false);
// Removes an empty folder.
bool removeDirectory(std::u16string_view path);
// Deletes a file (never a folder).
bool deleteFile(std::u16string_view path);
// Renames `from` to `to`, atomically replacing an existing file `to`.
bool replaceFile(std::u16string_view from, std::u16string_view to);
// Makes the folder's entries (a rename into it) durable.
bool syncDirectory(std::u16string_view path);

// The names of a folder's entries ("." and ".." left out), in no particular order; empty when
// it cannot be read.
std::vector<std::u16string> listDirectory(std::u16string_view path);

// The current working folder, "/"-separated, without a trailing separator (except "/").
std::u16string getCurrentDirectory();

// The spelling under which the path exists: the path itself when it exists as written,
// otherwise each component that is missing as written is replaced by the entry of its folder
// that equals it ignoring ASCII case (the first in byte order when several do); from the first
// component that matches nothing on, the rest is kept as written. Separators become "/".
std::u16string resolvePath(std::u16string_view path);

}  // namespace vell::platform
