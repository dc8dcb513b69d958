/*
 * Formats a log message once, stamps it with the local time and passes both texts to each output
 * whose level admits it. The outputs sit in a named table inside one lazily built state object,
 * whose mutex also guards the replaceable time source. Logging copies what it needs under that
 * mutex and does the slow work after releasing it, so an output or a time source may call back
 * into the log.
 */
#include "framework/core/log.h"

#include <chrono>
#include <mutex>

#include "framework/core/unhandled.h"
#include "framework/platform/shell.h"
#include "framework/platform/file.h"
#include "framework/platform/message_box.h"
#include "framework/platform/platform.h"

namespace vell::core {
namespace {

class OutputToDebugString final : public Output {
 public:
  void write(const char16_t* timeStamp, const char16_t* text) override {
    platform::outputDebugString(timeStamp);
    platform::outputDebugString(u" ");
    platform::outputDebugString(text);
    platform::outputDebugString(u"\n");
  }
};

class OutputToMessageBox final : public Output {
 public:
  void write(const char16_t*, const char16_t* text) override {
    platform::messageBox(0, text, u"Report", platform::MB_TOPMOST | platform::MB_SETFOREGROUND | platform::MB_TASKMODAL);
  }
};

// The user log: opened as CreateFileW with OPEN_ALWAYS and moved to its end; each line goes out in
// one write, so it is complete on disk as soon as the call returns, even if the process is
// killed right after.
class OutputToFile final : public Output {
 public:
  explicit OutputToFile(const std::u16string& path) {
    platform::FileOpenOptions options;
    options.write = true;
    options.creation = platform::FileCreation::OpenAlways;
    fd_ = platform::openFile(path, options);
    std::int64_t end = 0;
    // OpenAlways keeps existing content and the position starts at 0, so after a failed seek new
    // lines would overwrite old ones; the file is given up instead and `write` drops each line.
    if (fd_ != platform::kInvalidFile && !platform::seekFile(fd_, 0, platform::SeekOrigin::End, end)) {
      platform::closeFile(fd_);
      fd_ = platform::kInvalidFile;
    }
  }
  ~OutputToFile() override {
    if (fd_ != platform::kInvalidFile) platform::closeFile(fd_);
  }
  OutputToFile(const OutputToFile&) = delete;
  OutputToFile& operator=(const OutputToFile&) = delete;

  void write(const char16_t* timeStamp, const char16_t* text) override {
    if (fd_ == platform::kInvalidFile) return;
    // Stamp, " ", text, CR LF as UTF-16LE units; no byte-order mark is ever written.
    std::u16string line(timeStamp);
    line += u' ';
    line += text;
    line += u"\r\n";
    std::string bytes(line.size() * 2, '\0');
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Low byte first: u'A' (0x0041) becomes 41 00, and 0x3042 becomes 42 30.
      bytes[2 * i] = static_cast<char>(line[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(line[i] >> 8);
    }
    platform::writeFile(fd_, bytes.data(), bytes.size());
  }

 private:
  platform::FileDescriptor fd_ = platform::kInvalidFile;
};

struct LogState {
  std::mutex lock;
  std::vector<LogOutputEntry> table;
  std::function<bool(platform::LocalDateTime&)> timeSource;
};

// Clears first, so a reset gives two fresh entries rather than duplicates. Table order is write
// order: a level 2 message shows its box before it reaches the debug output and the user log.
void fillInitialTable(std::vector<LogOutputEntry>& table) {
  table.clear();
  table.push_back({u"MessageBox", std::make_shared<OutputToMessageBox>(), 2});
  table.push_back({u"DebugString", std::make_shared<OutputToDebugString>(), 3});
}

LogState& state() {
  // Never destroyed: objects torn down at exit may still log.
  static LogState* s = [] {
    auto* st = new LogState;
    fillInitialTable(st->table);
    return st;
  }();
  return *s;
}

// Writes exactly two digits and returns the position behind them. The remainder cuts a year to its
// last two digits (2024 gives 24), and adding 100 brings a negative remainder into range: -5 gives
// 95.
char16_t* twoDigits(char16_t* p, int v) {
  v %= 100;
  if (v < 0) v += 100;
  *p++ = static_cast<char16_t>(u'0' + v / 10);
  *p++ = static_cast<char16_t>(u'0' + v % 10);
  return p;
}

}  // namespace

std::vector<LogOutputEntry> getLogOutputs() {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  return s.table;
}

bool addLogOutput(std::u16string_view name, std::shared_ptr<Output> output, std::int32_t level) {
  auto& s = state();
  // Held across search and append, so two threads adding the same name can't both succeed.
  std::lock_guard<std::mutex> l(s.lock);
  for (const auto& e : s.table) {
    if (e.name == name) return false;
  }
  s.table.push_back({std::u16string(name), std::move(output), level});
  return true;
}

bool setLogOutputLevel(std::u16string_view name, std::int32_t level) {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  for (auto& e : s.table) {
    if (e.name == name) {
      e.level = level;
      return true;
    }
  }
  return false;
}

bool openUserLog(const std::u16string& path) {
  // The file is opened before the name is checked; if "UserLog" already exists, the new output is
  // dropped and its destructor closes the file again.
  return addLogOutput(u"UserLog", std::make_shared<OutputToFile>(path), 3);
}

char16_t* formatLogTimeStamp(char16_t* buffer, const platform::LocalDateTime& t) {
  char16_t* p = twoDigits(buffer, t.year);
  *p++ = u'-';
  p = twoDigits(p, t.month);
  *p++ = u'-';
  p = twoDigits(p, t.day);
  *p++ = u' ';
  p = twoDigits(p, t.hour);
  *p++ = u':';
  p = twoDigits(p, t.minute);
  *p++ = u':';
  return twoDigits(p, t.second);
}

char16_t* formatLogTimeStamp(char16_t* buffer) {
  std::function<bool(platform::LocalDateTime&)> source;
  {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    // Copied so that it runs outside the lock, which isn't recursive: a source that logs would
    // otherwise deadlock.
    source = s.timeSource;
  }
  platform::LocalDateTime t;
  bool ok;
  if (source) {
    ok = source(t);
  } else {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    ok = platform::toLocalDateTime(std::chrono::duration_cast<std::chrono::seconds>(now).count(), t);
  }
  return ok ? formatLogTimeStamp(buffer, t) : buffer;
}

void logPrintfArgs(int level, const char16_t* format, std::span<const FormatArg> args) {
  // The extra unit holds the terminator, which goes wherever formatting stopped: index 17 for a
  // full stamp, index 0 when the time is unknown.
  char16_t stamp[kLogTimeStampLength + 1];
  *formatLogTimeStamp(stamp) = 0;
  char16_t text[kLogTextCapacity];
  formatWideTo(text, kLogTextCapacity, format, args);
  // Write outside the lock: a message box blocks until closed, and an output may log itself.
  for (const auto& e : getLogOutputs()) {
    // Lower numbers are more severe. With the initial levels, a level 2 message reaches both
    // outputs, level 3 skips the message box, and level 4 reaches neither until an output's level
    // is raised.
    if (e.level >= level && e.output) e.output->write(stamp, text);
  }
}

void installUnhandledExceptionLogging() {
  setUnhandledExceptionReporter([](const std::string& what) { logPrintf(2, u"Unhandled exception: %S", what); });
}

namespace testing {
void resetLogOutputs() {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  fillInitialTable(s.table);
  s.timeSource = nullptr;
}
void setLogLocalTimeSource(std::function<bool(platform::LocalDateTime&)> source) {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  s.timeSource = std::move(source);
}
}  // namespace testing

}  // namespace vell::core
