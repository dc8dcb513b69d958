#include "framework/platform/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "framework/platform/utf.h"

namespace vell::platform {

std::unique_ptr<LogFile> LogFile::openForAppend(const std::u16string& path) {
  const std::string p = utf16ToUtf8(path);
  if (p.empty()) return nullptr;
  // O_APPEND: every write lands at the current end, also when another process appends too.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::unique_ptr<LogFile>(new LogFile(fd));
}

LogFile::~LogFile() { ::close(fd_); }

bool LogFile::append(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write (disk full, signal) leaves the rest for another call.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vell::platform
