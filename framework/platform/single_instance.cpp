/*
 * Lets one holder at a time own a name, through an exclusive flock on a file in the private
 * runtime folder. acquire() turns the name into a path, opens or creates the file and tries the
 * lock without waiting; the open descriptor then is the lock until release() or the end of the
 * process. The file stays behind, so its existence says nothing about a holder.
 */
#include "framework/platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>

#include "framework/platform/runtime_folder.h"
#include "framework/platform/utf.h"

namespace vell::platform {
namespace {

// With the prefix, hash and suffix a file name reaches at most 14 + 160 + 17 + 5 = 196 bytes,
// below the usual limit of 255.
constexpr std::size_t kMaxEscaped = 160;
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::string InstanceLock::lockFileName(const std::u16string& name) {
  const std::string utf8 = utf16ToUtf8(name);
  std::string escaped;
  std::size_t cut = std::string::npos;  // where a long name is cut (on an escape boundary)
  for (unsigned char c : utf8) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    const std::size_t before = escaped.size();
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      // A slash becomes "%2F", so no name can leave the folder.
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
    // With 158 characters so far, an escape makes 161, and the cut falls at 158, before it.
    if (cut == std::string::npos && escaped.size() > kMaxEscaped) cut = before;
  }
  if (cut != std::string::npos) {
    // Long names with the same beginning are told apart by this hash; "~" never occurs in an uncut
    // name.
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the whole name
    for (unsigned char c : utf8) {
      h ^= c;
      h *= 1099511628211ull;
    }
    escaped.resize(cut);
    escaped += '~';
    for (int shift = 60; shift >= 0; shift -= 4) escaped += kHex[(h >> shift) & 15];
  }
  return "vell-instance-" + escaped + ".lock";
}

std::string InstanceLock::lockFilePath(const std::u16string& name) {
  const std::string folder = privateRuntimeFolder();
  if (folder.empty()) return {};
  return folder + "/" + lockFileName(name);
}

InstanceLockResult InstanceLock::acquire(const std::u16string& name) {
  if (fd_ >= 0) return InstanceLockResult::Acquired;
  const std::string path = lockFilePath(name);
  if (path.empty()) return InstanceLockResult::Failed;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLockResult::Failed;
  // flock belongs to the open file, so a second InstanceLock in this same process is refused too.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved because close() may overwrite errno.
    const int e = errno;
    close(fd);
    return e == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Failed;
  }
  fd_ = fd;
  return InstanceLockResult::Acquired;
}

}  // namespace vell::platform
