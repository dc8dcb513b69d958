#include "framework/platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "framework/platform/utf.h"

namespace vell::platform {
namespace {

constexpr std::size_t kMaxEscaped = 160;
constexpr char kHex[] = "0123456789ABCDEF";

bool isPrivateFolder(const std::string& path, bool requirePrivateMode) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  return !requirePrivateMode || (st.st_mode & 077) == 0;
}

std::string runtimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    std::string d(xdg);
    // A runtime folder that is not ours is not trusted.
    struct stat st;
    if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return d;
  }
  const std::string d = "/tmp/vell-" + std::to_string(static_cast<unsigned long>(getuid()));
  if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Someone else may have made it first: use it only when it is ours, a real folder and private.
  return isPrivateFolder(d, true) ? d : std::string();
}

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
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
    if (cut == std::string::npos && escaped.size() > kMaxEscaped) cut = before;
  }
  if (cut != std::string::npos) {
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
  const std::string folder = runtimeFolder();
  if (folder.empty()) return {};
  return folder + "/" + lockFileName(name);
}

InstanceLockResult InstanceLock::acquire(const std::u16string& name) {
  if (fd_ >= 0) return InstanceLockResult::Acquired;
  const std::string path = lockFilePath(name);
  if (path.empty()) return InstanceLockResult::Failed;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLockResult::Failed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    close(fd);
    return e == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Failed;
  }
  fd_ = fd;
  return InstanceLockResult::Acquired;
}

}  // namespace vell::platform
