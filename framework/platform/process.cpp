/*
 * Finds the running executable's path and folder through the /proc link and reads environment
 * variables, handing all of them out as UTF-16.
 */
#include "framework/platform/process.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "framework/platform/utf.h"

namespace vell::platform {

std::u16string getModuleFileName() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
    // counts as cut and is doubled. Sizes run from 4096 up to 2 MiB before giving up.
    if (static_cast<std::size_t>(n) < buf.size()) return utf8ToUtf16(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    if (buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

std::u16string getModuleDirectory() {
  std::u16string p = getModuleFileName();
  const auto slash = p.rfind(u'/');
  if (slash == std::u16string::npos) return {};
  // Keeps the slash: "/opt/game/bin" has its last one at index 9, so 10 characters remain,
  // "/opt/game/".
  return p.substr(0, slash + 1);
}

std::optional<std::u16string> getEnvironmentVariable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return utf8ToUtf16(v);
}

}  // namespace vell::platform
