#pragma once
// Shell functions of the engine windows and commands: the application data folder, the user
// name, folder joins, local time, a bounded byte printf, the save dialog and the clipboard.
// None of them throws; failures answer empty results or false.
#include <cstdint>
#include <string>

#include "framework/platform/shell.h"

namespace vell::util {

// The user's application data folder: $XDG_DATA_HOME, or ~/.local/share when that is unset or
// not absolute; no trailing separator; empty when there is no home folder either.
std::u16string getAppDataFolder();
// The login name (at most 256 characters); empty on failure.
std::u16string getUserName();
// folder + "/" + name: with computeOnly the plain join, else the folder is created when missing
// (vell::io::makeSubdirectory). Empty when either part is empty, the name is not one plain
// folder name (vell::io::isPlainPathComponent), or the folder cannot be made.
std::u16string joinFolder(const std::u16string& folder, const std::u16string& name, bool computeOnly);

// Year (full), month 1-12, day, hour, minute, second, weekday 0 (Sunday) to 6.
using LocalDateTime = platform::LocalDateTime;
// The local time of `time` (seconds since 1970); all 0 and weekday -1 when it cannot be converted.
LocalDateTime toLocalDateTime(std::int64_t time);

// Byte printf into the caller's buffer of 256 bytes (at most 255 characters); output that
// would not fit, or a format error, leaves an empty buffer and answers -1; else the length.
int printfToBuffer(char (&buffer)[256], const char* format, ...) __attribute__((format(printf, 2, 3)));

// Asks the player for a file to save to, with one filter (the filter name, "*." and the
// extension), the extension added to a name typed without one, and a question before an
// existing file is overwritten. The chosen path, or empty when cancelled, when no dialog can be
// shown (logged) or when the initial name has 260 characters or more (no dialog then).
std::u16string showSaveFileDialog(const std::u16string& initialFileName, const std::u16string& title,
                                  const std::u16string& filterName, const std::u16string& extension);

bool copyTextToClipboard(const std::u16string& text);
// False when there is no text on the clipboard or it cannot be read.
bool pasteTextFromClipboard(std::u16string& text);

}  // namespace vell::util
