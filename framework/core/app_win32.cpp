/*
 * Connects the application to the platform through one process-wide object. initializeProcess
 * stores the arguments, attachApp puts the message pump into the application's loop, and
 * hookMainWindow registers this object as a raw listener, which turns the window's end into onExit
 * and then the quit message. The free functions split command lines and locate the program file,
 * whose path also serves as the default name of the instance lock.
 */
#include "framework/core/app_win32.h"

#include "framework/core/log.h"
#include "framework/core/window.h"
#include "framework/platform/platform.h"
#include "framework/platform/process.h"
#include "framework/platform/utf.h"
#include "framework/platform/window.h"

namespace vell::core {

namespace {
constexpr std::size_t kMaxModulePath = 4096;  // PATH_MAX
}

AppWin32& AppWin32::getInstance() {
  static AppWin32 instance;
  return instance;
}

AppWin32& AppWin32::initializeProcess(int argc, char** argv, int showCommand) {
  std::vector<std::u16string> args;
  // Stops at argc or at a null entry, whichever comes first; a null argv gives an empty list.
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.push_back(platform::utf8ToUtf16(argv[i]));
  return initializeProcess(std::move(args), showCommand);
}

AppWin32& AppWin32::initializeProcess(std::vector<std::u16string> arguments, int showCommand) {
  platform::initialize();
  AppWin32& self = getInstance();
  self.arguments_ = std::move(arguments);
  self.showCommand_ = showCommand;
  return self;
}

int AppWin32::getShowCommand() { return getInstance().showCommand_; }

// Answers 0 in three cases: no application attached, no main window set yet, or a window without a
// Win32 side.
HWND AppWin32::getMainWindowHandle() {
  App* app = getInstance().app_;
  if (!app) return 0;
  const std::shared_ptr<Window> window = app->getMainWindow();
  WindowWin32* w = WindowWin32::fromWindow(window.get());
  return w ? w->getRaw().hwnd : 0;
}

void AppWin32::attachApp(App* app) {
  app_ = app;
  if (app) app->getMainLoop().addTimeWaitObject(&pump_);
}

void AppWin32::detachApp() { app_ = nullptr; }

bool AppWin32::initializePlatform() {
  std::u16string whyNot;
  if (platform::initializeVideo(&whyNot)) return true;
  // Nothing can be shown: the run ends here, and whoever started it must learn why.
  logPrintf(2, u"%s\n%s", translateWindowText("Cannot start the video subsystem."), whyNot);
  return false;
}

bool AppWin32::drainMessages() { return pump_.process(); }

bool AppWin32::hookMainWindow() {
  if (!app_) return false;
  const std::shared_ptr<Window> window = app_->getMainWindow();
  WindowWin32* w = WindowWin32::fromWindow(window.get());
  if (!w) return false;
  w->getRaw().addListener(this);
  return true;
}

std::u16string AppWin32::getArgument(int index) {
  // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
  // rejects both ends of the range.
  const auto i = static_cast<unsigned>(index);
  return i < arguments_.size() ? arguments_[i] : std::u16string();
}

bool AppWin32::acquireSingleInstance(const std::optional<std::u16string>& name) {
  // A lock already held answers true whatever name is asked for; the name is not compared.
  if (instanceLock_.isHeld()) return true;
  std::u16string lockName;
  if (name) {
    lockName = *name;
  } else {
    lockName = getModulePath();
    if (lockName.empty()) return true;
    // Separators become bars, so "C:\Games\a.exe" locks as "C:|Games|a.exe". A name given by the
    // caller is used unchanged.
    for (char16_t& c : lockName) {
      if (c == u'\\' || c == u'/') c = u'|';
    }
  }
  // An unnamed lock guards nothing, as an unnamed mutex never exists twice.
  if (lockName.empty()) return true;
  return instanceLock_.acquire(lockName) != platform::InstanceLockResult::HeldElsewhere;
}

LRESULT AppWin32::onMessage(HWND, std::uint32_t message, WPARAM, LPARAM, bool& consumed) {
  consumed = false;
  // WM_DESTROY arrives before WM_NCDESTROY, so onExit has finished before the quit message is
  // posted.
  if (message == platform::WM_DESTROY) {
    if (app_) app_->onExit();
  } else if (message == platform::WM_NCDESTROY) {
    platform::postQuitMessage(0);
  }
  return 0;
}

// Backslashes are only counted until the next character shows what they mean: before a quote each
// pair gives one and an odd one makes the quote literal, elsewhere they stand as written. So a\\"b
// c" gives the single argument a\b c, and \"x gives "x. A quote left open runs to the end of the
// line.
std::vector<std::u16string> splitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> out;
  std::u16string current;
  bool quoting = false;
  std::size_t backslashes = 0;
  bool inSeparators = true;  // leading separators make no argument
  for (const char16_t c : line) {
    const bool separator = (c == u' ' || c == u'\t') && !quoting;
    if (c == u'\\') {
      ++backslashes;
    } else if (c == u'"') {
      current.append(backslashes / 2, u'\\');
      if (backslashes % 2 == 0) quoting = !quoting;
      else current += u'"';
      backslashes = 0;
    } else if (separator) {
      current.append(backslashes, u'\\');
      backslashes = 0;
      if (!inSeparators) {
        out.push_back(std::move(current));  // also an empty one, as after ""
        // A moved-from string has unspecified contents, so it is emptied before the next argument
        // is gathered.
        current.clear();
      }
    } else {
      current.append(backslashes, u'\\');
      backslashes = 0;
      current += c;
    }
    inSeparators = separator;
  }
  current.append(backslashes, u'\\');
  if (!inSeparators) out.push_back(std::move(current));
  return out;
}

std::u16string getModulePath() {
  std::u16string path = platform::getModuleFileName();
  // A path of 4096 units or more counts as a failure and comes back empty.
  if (path.size() >= kMaxModulePath) return {};
  return path;
}

std::u16string getModuleDirectory() {
  const std::u16string path = getModulePath();
  const std::size_t sep = path.find_last_of(u"/\\");
  return sep == std::u16string::npos ? std::u16string() : path.substr(0, sep + 1);
}

}  // namespace vell::core
