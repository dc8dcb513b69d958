/*
 * Gives engine code a small set of system services by checking the arguments and passing the work
 * on to the platform and io helpers. Failures come back as plain values (an empty string, false,
 * -1 or a weekday of -1), so callers test results. The functions keep no state between calls and
 * need no order.
 */
#include "framework/io/shell.h"

#include <cstdarg>
#include <cstdio>

#include "framework/core/app_win32.h"
#include "framework/io/path.h"
#include "framework/io/settings_detail.h"
#include "framework/platform/clipboard.h"
#include "framework/platform/dialog.h"
#include "framework/platform/process.h"

namespace vell::util {

std::u16string getAppDataFolder() {
  const auto data = platform::getEnvironmentVariable("XDG_DATA_HOME");
  // The emptiness test must come before the index. A relative value is ignored, not resolved
  // against the working directory.
  if (data && !data->empty() && (*data)[0] == u'/') return io::removeTrailingSeparator(*data);
  const std::u16string home = platform::getHomeDirectory();
  if (home.empty()) return {};
  return io::joinPath(home, u".local/share");
}

std::u16string getUserName() {
  std::u16string name = platform::getUserName();
  // A name of exactly 256 units passes; a longer one is refused whole, not cut.
  if (name.size() > 256) return {};  // GetUserNameW's buffer
  return name;
}

std::u16string joinFolder(const std::u16string& folder, const std::u16string& name, bool computeOnly) {
  if (!computeOnly) return io::makeSubdirectory(folder, name);
  // This branch touches no disk, so it checks the parts itself.
  if (folder.empty() || name.empty() || !io::isPlainPathComponent(name)) return {};
  return io::joinPath(folder, name);
}

LocalDateTime toLocalDateTime(std::int64_t time) {
  LocalDateTime t;
  if (!platform::toLocalDateTime(time, t)) {
    t = LocalDateTime{};
    // 0 would mean Sunday, so -1 marks the failure.
    t.weekday = -1;
  }
  return t;
}

int printfToBuffer(char (&buffer)[256], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, without its NUL: 255 fits, 256 has already
  // lost a character.
  if (n < 0 || n >= static_cast<int>(sizeof buffer)) {
    buffer[0] = '\0';
    return -1;
  }
  return n;
}

std::u16string showSaveFileDialog(const std::u16string& initialFileName, const std::u16string& title,
                                  const std::u16string& filterName, const std::u16string& extension) {
  if (initialFileName.size() >= io::kMaxPath) return {};
  platform::SaveFileRequest request;
  request.initialName = initialFileName;
  request.title = title;
  request.filterName = filterName;
  request.extension = extension;
  request.owner = core::AppWin32::getMainWindowHandle();
  std::u16string whyNot;
  std::u16string path = platform::askSaveFilePath(request, &whyNot);
  // Cancelling gives an empty path too, so only a filled whyNot is logged.
  if (!whyNot.empty()) detail::reportNoSaveDialog(whyNot);
  return path;
}

bool copyTextToClipboard(const std::u16string& text) { return platform::setClipboardText(text); }

bool pasteTextFromClipboard(std::u16string& text) { return platform::getClipboardText(text); }

}  // namespace vell::util
