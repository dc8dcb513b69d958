/*
 * Offers file and directory operations on UTF-16 paths through POSIX calls. Paths become UTF-8
 * with forward slashes, and most operations then let resolvedOsPath find an existing entry that
 * differs only in ASCII case. Descriptors belong to the caller, who ends them with closeFile.
 * Temporary files and their removal work together through flock: createTemporaryFile returns its
 * file locked, and deleteFileIfUnlocked removes a file only if it can get that lock itself.
 */
#include "framework/platform/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "framework/platform/utf.h"

namespace vell::platform {
namespace {

// The UTF-8, "/"-separated form of a path; false when the path holds a NUL (the system would
// see a shorter path than the one asked for).
bool toOsPath(std::u16string_view path, std::string& out) {
  if (path.find(u'\0') != std::u16string_view::npos) return false;
  out = utf16ToUtf8(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return true;
}

// lstat makes a dangling link count as existing, so its name is kept and no other spelling is
// looked for.
bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// stat follows links, so a link to a directory counts as one.
bool isDirectory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Bytes outside A-Z pass unchanged, which keeps UTF-8 sequences whole and the result independent
// of the locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// The entry of `dir` that equals `name` ignoring ASCII case (the smallest in byte order).
bool findIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (!equalsIgnoringAsciiCase(entry, name)) continue;
    // readdir has no fixed order, so the smallest name makes the choice repeatable: with "SAVE"
    // and "Save" present, "save" finds "SAVE".
    if (!any || entry < found) found.assign(entry);
    any = true;
  }
  ::closedir(d);
  return any;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// See resolvePath.
std::string resolveOsPath(const std::string& path) {
  // An exact match wins over any other spelling.
  if (path.empty() || exists(path)) return path;
  std::string current = path[0] == '/' ? "/" : "";
  std::size_t pos = 0;
  // Turns false at the first component without a match; the rest is kept as written, since nothing
  // can exist below a missing directory. With "data" on disk, "Data/New.txt" becomes
  // "data/New.txt", so a new file lands in the existing folder.
  bool matching = true;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string_view component(path.data() + pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    std::string candidate = join(current, component);
    if (matching && component != "." && component != ".." && !exists(candidate)) {
      std::string found;
      if (findIgnoringCase(current, std::string(component), found)) {
        candidate = join(current, found);
      } else {
        matching = false;
      }
    }
    current = std::move(candidate);
  }
  // The loop drops a trailing slash; it is put back because it makes the system insist on a
  // directory.
  if (path.back() == '/' && !current.empty() && current.back() != '/') current += '/';
  return current;
}

// False for an empty path or one with a NUL; on success `out` holds the spelling to hand to the
// system.
bool resolvedOsPath(std::u16string_view path, std::string& out) {
  if (!toOsPath(path, out) || out.empty()) return false;
  out = resolveOsPath(out);
  return true;
}

// The path still names the open file (it was not deleted or replaced).
bool namesFile(const std::string& path, int fd) {
  struct stat byPath;
  struct stat open;
  // Device and inode together identify a file. lstat is used so that a link put at this name does
  // not pass for the file it points to.
  return ::lstat(path.c_str(), &byPath) == 0 && ::fstat(fd, &open) == 0 && byPath.st_dev == open.st_dev &&
         byPath.st_ino == open.st_ino;
}

}  // namespace

FileDescriptor openFile(std::u16string_view path, const FileOpenOptions& options) {
  std::string p;
  if (!resolvedOsPath(path, p)) return kInvalidFile;
  int flags = O_CLOEXEC;
  if (options.read && options.write) flags |= O_RDWR;
  else if (options.write) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  switch (options.creation) {
    case FileCreation::OpenExisting: break;
    case FileCreation::CreateAlways:
      flags |= O_CREAT | O_TRUNC;
      // Truncation needs a writable descriptor even when the caller asked for no access.
      if (!options.read && !options.write) flags = (flags & ~O_ACCMODE) | O_WRONLY;
      break;
    case FileCreation::OpenAlways: flags |= O_CREAT; break;
    case FileCreation::TruncateExisting:
      // Truncating changes the file, so a request without write access is refused.
      if (!options.write) return kInvalidFile;
      flags |= O_TRUNC;
      break;
    case FileCreation::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  // Applies only when the open creates the file, and the process's umask can narrow it further.
  const mode_t mode = options.ownerOnly ? 0600 : 0666;
  // Only regular files: a FIFO or a device named from outside (a second start, the command line,
  // a scenario) would block the open, or the reads after it, for as long as nobody writes to
  // it. Refused before it is opened; the open itself does not wait, so one put in its place
  // meanwhile is refused as well.
  struct stat st;
  // A failing stat is no reason to stop: the file may be about to be created, and the open reports
  // other errors.
  if (::stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return kInvalidFile;
  int fd;
  do {
    // O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal.
    fd = ::open(p.c_str(), flags | O_NONBLOCK | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFile;
  const int status = ::fcntl(fd, F_GETFL);
  // The type is checked again on the descriptor itself, which a change of the name can no longer
  // affect. Then only O_NONBLOCK is cleared, so the caller gets an ordinary blocking descriptor.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kInvalidFile;
  }
  return fd;
}

void closeFile(FileDescriptor fd) {
  if (fd >= 0) ::close(fd);
}

// A short read is no end by itself: the loop goes on until n bytes or the end of the file. True
// with got below n therefore means the end was reached; on false, got counts what arrived before
// the error.
bool readFile(FileDescriptor fd, void* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < n) {
    const std::size_t chunk = std::min<std::size_t>(n - got, 1u << 30);
    const ssize_t r = ::read(fd, out + got, chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Continues after partial writes, so true means all n bytes were accepted. On false, part of the
// data may already be in the file.
bool writeFile(FileDescriptor fd, const void* data, std::size_t n) {
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t chunk = std::min<std::size_t>(n - done, 1u << 30);
    const ssize_t w = ::write(fd, in + done, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress without an error counts as failure, or the loop might never end.
    if (w == 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// `position` is counted from the start of the file whatever the origin, and is left alone on
// failure.
bool seekFile(FileDescriptor fd, std::int64_t offset, SeekOrigin origin, std::int64_t& position) {
  int whence = SEEK_SET;
  if (origin == SeekOrigin::Current) whence = SEEK_CUR;
  if (origin == SeekOrigin::End) whence = SEEK_END;
  const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return false;
  position = static_cast<std::int64_t>(r);
  return true;
}

bool getFileSize(FileDescriptor fd, std::int64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  size = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool syncFile(FileDescriptor fd) {
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

FileDescriptor createTemporaryFile(std::u16string_view directory, std::u16string_view prefix,
                                   std::u16string& path) {
  std::string dir;
  std::string pre;
  if (!resolvedOsPath(directory, dir) || !toOsPath(prefix, pre)) return kInvalidFile;
  // A slash in the prefix would put the file into another directory than the one asked for.
  if (pre.find('/') != std::string::npos) return kInvalidFile;
  const std::string name = join(dir, pre) + "XXXXXX";
  // Each round loses only to a delete of stale files that took the new file before it was
  // locked; a handful of rounds is plenty.
  for (int round = 0; round < 16; ++round) {
    // mkostemp writes the chosen name over the six X, so each round needs a fresh, writable copy
    // of the template.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return kInvalidFile;
    // A deleter can get in between creation and lock. The name is therefore checked after the lock
    // is held; from then on deleteFileIfUnlocked cannot take the file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesFile(buf.data(), fd)) {
      path = utf8ToUtf16(buf.data());
      return fd;
    }
    // The deleting side holds or held the lock and removes the name itself.
    ::close(fd);
  }
  return kInvalidFile;
}

// Creates the file if it is missing and waits, without a time limit, until no one else holds the
// lock. The lock belongs to the open descriptor, so closing it gives the lock up.
FileDescriptor openLockedFile(std::u16string_view path) {
  std::string p;
  if (!resolvedOsPath(path, p)) return kInvalidFile;
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidFile;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return kInvalidFile;
    }
  }
  return fd;
}

bool deleteFileIfUnlocked(std::u16string_view path) {
  std::string p;
  // The path is used exactly as spelled: a file that merely differs in case must not be deleted in
  // its place.
  if (!toOsPath(path, p) || p.empty()) return false;
  // Not following a link, and not waiting on a pipe.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  // The order matters: the lock is taken first, then the name is checked against the open file,
  // and the unlink happens while the lock is still held. Any failing step leaves the file in
  // place.
  const bool deleted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       namesFile(p, fd) && ::unlink(p.c_str()) == 0;
  ::close(fd);
  return deleted;
}

PathKind getPathKind(std::u16string_view path) {
  std::string p;
  if (!resolvedOsPath(path, p)) return PathKind::Missing;
  struct stat st;
  // stat follows links, so a dangling link is reported as missing.
  if (::stat(p.c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  return PathKind::Other;
}

bool isExecutableFile(std::u16string_view path) {
  std::string p;
  if (!resolvedOsPath(path, p)) return false;
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool getFileModificationTime(std::u16string_view path, std::int64_t& seconds) {
  std::string p;
  if (!resolvedOsPath(path, p)) return false;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return false;
  seconds = static_cast<std::int64_t>(st.st_mtime);
  return true;
}

bool createDirectory(std::u16string_view path, bool ownerOnly) {
  std::string p;
  if (!resolvedOsPath(path, p)) return false;
  // Makes only the last level, and fails when the name already exists.
  return ::mkdir(p.c_str(), ownerOnly ? 0700 : 0755) == 0;
}

bool createDirectories(std::u16string_view path, bool ownerOnly) {
  std::string p;
  if (!resolvedOsPath(path, p)) return false;
  if (isDirectory(p)) return true;
  // Tries each prefix that ends before a slash or at the end: "/a/b/c" gives "/a", "/a/b" and
  // "/a/b/c". Starting at 1 passes over the root.
  for (std::size_t pos = 1; pos <= p.size(); ++pos) {
    if (pos != p.size() && p[pos] != '/') continue;
    const std::string prefix = p.substr(0, pos);
    if (prefix.empty() || prefix.back() == '/' || isDirectory(prefix)) continue;
    // EEXIST is accepted because another process may have made the directory since the check; the
    // last line finds out whether the full path really is a directory.
    if (::mkdir(prefix.c_str(), ownerOnly ? 0700 : 0755) != 0 && errno != EEXIST) return false;
  }
  return isDirectory(p);
}

bool removeDirectory(std::u16string_view path) {
  std::string p;
  if (!resolvedOsPath(path, p)) return false;
  return ::rmdir(p.c_str()) == 0;
}

bool deleteFile(std::u16string_view path) {
  std::string p;
  if (!resolvedOsPath(path, p)) return false;
  // isDirectory follows links, so a link to a directory is refused here too.
  if (isDirectory(p)) return false;
  return ::unlink(p.c_str()) == 0;
}

bool replaceFile(std::u16string_view from, std::u16string_view to) {
  std::string a;
  std::string b;
  if (!resolvedOsPath(from, a) || !resolvedOsPath(to, b)) return false;
  // rename replaces an existing target in one step, so others see either the old file or the new
  // one. It fails when the two paths are on different file systems.
  return ::rename(a.c_str(), b.c_str()) == 0;
}

// Syncing a file does not make its directory entry durable; after a create or a rename, the
// directory has to be synced as well.
bool syncDirectory(std::u16string_view path) {
  std::string p;
  if (!resolvedOsPath(path, p)) return false;
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = syncFile(fd);
  ::close(fd);
  return ok;
}

// A directory that cannot be read gives an empty list, just like an empty one. The names come in
// the system's order, unsorted.
std::vector<std::u16string> listDirectory(std::u16string_view path) {
  std::vector<std::u16string> names;
  std::string p;
  if (!resolvedOsPath(path, p)) return names;
  DIR* d = ::opendir(p.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    if (entry != "." && entry != "..") names.push_back(utf8ToUtf16(entry));
  }
  ::closedir(d);
  return names;
}

std::u16string getCurrentDirectory() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return utf8ToUtf16(buf.data());
    // Only ERANGE means the buffer was too small. It doubles until it exceeds 1 MiB, so the last
    // attempt is made with at most 2 MiB.
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

// Missing parts stay as written and a relative path stays relative; a path with a NUL gives an
// empty result.
std::u16string resolvePath(std::u16string_view path) {
  std::string p;
  if (!toOsPath(path, p)) return {};
  return utf8ToUtf16(resolveOsPath(p));
}

}  // namespace vell::platform
