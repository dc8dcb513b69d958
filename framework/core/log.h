#pragma once
// Reporting and logging: a message is formatted once (wide printf rules, at most 2,047
// characters), stamped with the local time and handed to every named output whose level is at
// least the message's. Levels: 2 error (shown to the player), 3 warning, 4 information.
// The outputs: "MessageBox" (level 2, a message box captioned "Report"), "DebugString"
// (level 3, the debug output) and, once `openUserLog` has run, "UserLog" (level 3, the file).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/wformat.h"

namespace vell::platform {
struct LocalDateTime;
}

namespace vell::core {

class Output {
 public:
  virtual ~Output() = default;
  // Both texts are zero-terminated; the time stamp may be empty.
  virtual void write(const char16_t* timeStamp, const char16_t* text) = 0;
};

struct LogOutputEntry {
  std::u16string name;
  std::shared_ptr<Output> output;
  std::int32_t level = 0;
};

// Length of the time stamp "YY-MM-DD HH:MM:SS".
constexpr std::size_t kLogTimeStampLength = 17;
// The formatting buffer, terminator included.
constexpr std::size_t kLogTextCapacity = 2048;

// The output table, built on first use with "MessageBox" (2) and "DebugString" (3).
// Returns a copy: the table itself is guarded, since threads other than the main one may log.
std::vector<LogOutputEntry> getLogOutputs();
// Appends an entry unless one of that name exists (then false and nothing changes).
bool addLogOutput(std::u16string_view name, std::shared_ptr<Output> output, std::int32_t level);
// Sets the level of the entry with that name (exact, case-sensitive); false when there is none.
bool setLogOutputLevel(std::u16string_view name, std::int32_t level);
// Opens the file for appending (created when missing; no byte-order mark is ever written; "\\"
// separators and names that differ in case are accepted as the file layer does) and
// adds "UserLog" at level 3 unless that entry exists; answers whether it added it. A file that
// fails to open still gives the entry, which then drops every line.
bool openUserLog(const std::u16string& path);

// Writes the time stamp for the current local time into `buffer` (at least 17 units, no
// terminator) and returns the position behind it; the buffer start when the time is unknown.
char16_t* formatLogTimeStamp(char16_t* buffer);
char16_t* formatLogTimeStamp(char16_t* buffer, const platform::LocalDateTime& time);

void logPrintfArgs(int level, const char16_t* format, std::span<const FormatArg> args);

template <class... A>
void logPrintf(int level, const char16_t* format, const A&... args) {
  const std::array<FormatArg, sizeof...(A)> a{FormatArg(args)...};
  logPrintfArgs(level, format, a);
}

// Reports exceptions that escape the main loop at level 2 (call once at start-up).
void installUnhandledExceptionLogging();

namespace testing {
// Restores the initial output table (drops "UserLog" and test outputs).
void resetLogOutputs();
// Replaces the local time source of the time stamps; null restores the system's.
void setLogLocalTimeSource(std::function<bool(platform::LocalDateTime&)> source);
}  // namespace testing

}  // namespace vell::core
