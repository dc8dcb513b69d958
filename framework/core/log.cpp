#include "framework/core/log.h"

#include <mutex>

#include "framework/core/unhandled.h"
#include "framework/platform/local_time.h"
#include "framework/platform/log_file.h"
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

class OutputToFile final : public Output {
 public:
  explicit OutputToFile(std::unique_ptr<platform::LogFile> file) : file_(std::move(file)) {}
  void write(const char16_t* timeStamp, const char16_t* text) override {
    if (!file_) return;
    // One write per line: stamp, " ", text, CR LF as UTF-16LE units.
    std::u16string line(timeStamp);
    line += u' ';
    line += text;
    line += u"\r\n";
    std::string bytes(line.size() * 2, '\0');
    for (std::size_t i = 0; i < line.size(); ++i) {
      bytes[2 * i] = static_cast<char>(line[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(line[i] >> 8);
    }
    file_->append(bytes.data(), bytes.size());
  }

 private:
  std::unique_ptr<platform::LogFile> file_;
};

struct LogState {
  std::mutex lock;
  std::vector<LogOutputEntry> table;
  std::function<bool(platform::LocalTime&)> timeSource;
};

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
  return addLogOutput(u"UserLog", std::make_shared<OutputToFile>(platform::LogFile::openForAppend(path)), 3);
}

char16_t* formatLogTimeStamp(char16_t* buffer, const platform::LocalTime& t) {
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
  std::function<bool(platform::LocalTime&)> source;
  {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    source = s.timeSource;
  }
  platform::LocalTime t;
  const bool ok = source ? source(t) : platform::getLocalTime(t);
  return ok ? formatLogTimeStamp(buffer, t) : buffer;
}

void logPrintfArgs(int level, const char16_t* format, std::span<const FormatArg> args) {
  char16_t stamp[kLogTimeStampLength + 1];
  *formatLogTimeStamp(stamp) = 0;
  char16_t text[kLogTextCapacity];
  formatWideTo(text, kLogTextCapacity, format, args);
  // Write outside the lock: a message box blocks until closed, and an output may log itself.
  for (const auto& e : getLogOutputs()) {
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
void setLogLocalTimeSource(std::function<bool(platform::LocalTime&)> source) {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  s.timeSource = std::move(source);
}
}  // namespace testing

}  // namespace vell::core
