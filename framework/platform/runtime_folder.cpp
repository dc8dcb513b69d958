/*
 * Picks a per-user folder that nobody else can enter, trying the session's runtime folder first
 * and a folder under /tmp second, and accepts either only after checking it on disk.
 */
#include "framework/platform/runtime_folder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vell::platform {

bool isPrivateFolder(const std::string& path) {
  struct stat st;
  // lstat examines a link itself rather than its target, so a link fails the S_ISDIR test.
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

std::string privateFallbackFolder() {
  const std::string fallback = "/tmp/vell-" + std::to_string(static_cast<unsigned long>(getuid()));
  // An existing folder is no error here; owner and mode are checked next, also for a new one,
  // whose mode the umask may have reduced.
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return isPrivateFolder(fallback) ? fallback : std::string();
}

std::string privateRuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && isPrivateFolder(xdg)) return xdg;
  return privateFallbackFolder();
}

}  // namespace vell::platform
