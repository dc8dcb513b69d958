#pragma once
// The platform object of the application: process arguments, the window-message pump and exit
// code, the single-instance lock, and the raw listener that ends the run with the main window.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/app.h"
#include "framework/core/main_loop.h"
#include "framework/core/window_win32.h"
#include "framework/platform/single_instance.h"

namespace vell::core {

class AppWin32 final : public AppPlatformImpl, public WindowWin32RawListener {
 public:
  // Created on first use, destroyed at process exit (which releases the single-instance lock).
  static AppWin32& getInstance();

  // The program's first call: starts the platform and records the arguments (UTF-8 argv, the
  // program name first) and the show command.
  static AppWin32& initializeProcess(int argc, char** argv, int showCommand = platform::SW_SHOW);
  static AppWin32& initializeProcess(std::vector<std::u16string> arguments, int showCommand = platform::SW_SHOW);

  // The start-up show command (SW_SHOW until the program entry gives another).
  static int getShowCommand();
  // The native handle of the current application's main window; 0 when there is none.
  static HWND getMainWindowHandle();

  void attachApp(App* app) override;
  void detachApp() override;
  bool initializePlatform() override;
  bool drainMessages() override;
  bool hookMainWindow() override;
  int getExitCode() override { return pump_.exitCode(); }
  int getArgumentCount() override { return static_cast<int>(arguments_.size()); }
  std::u16string getArgument(int index) override;
  bool acquireSingleInstance(const std::optional<std::u16string>& name) override;

  // WM_DESTROY calls the application's onExit; WM_NCDESTROY posts the quit message with code
  // 0. Never consumes.
  LRESULT onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) override;
  void onWindowDestroyed() override {}

  App* getApp() const { return app_; }
  MainLoopMsgPumpWin32& getPump() { return pump_; }

 private:
  AppWin32() = default;
  ~AppWin32() override = default;

  App* app_ = nullptr;
  MainLoopMsgPumpWin32 pump_;
  platform::InstanceLock instanceLock_;
  std::vector<std::u16string> arguments_;
  int showCommand_ = platform::SW_SHOW;
};

// Splits a command line by the Windows rules (backslashes and double quotes). The companion
// tools split their command lines with it too.
std::vector<std::u16string> splitCommandLine(std::u16string_view line);

// The full path of the program file; empty on failure.
std::u16string getModulePath();
// Its folder, up to and including the last separator.
std::u16string getModuleDirectory();

}  // namespace vell::core
