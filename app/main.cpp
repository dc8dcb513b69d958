// Program entry of the game: records the process arguments, runs the title's application
// (start-up, the scenario in the main loop, teardown) and returns the exit code.
#include "framework/core/app_win32.h"
#include "framework/core/log.h"
#include "framework/core/window_win32.h"
#include "framework/image/icon.h"
#include "framework/io/i18n.h"
#include "framework/platform/platform.h"
#include "title/tessaro09sys_app.h"

int main(int argc, char** argv) {
  vell::core::AppWin32& process = vell::core::AppWin32::initializeProcess(argc, argv);
  vell::core::setWindowTextTranslator(&vell::i18n::translate);
  vell::core::setWindowIconLoader(&vell::image::loadIconResource);
  // An exception escaping a message handler or a timer task is an error the player sees.
  vell::core::installUnhandledExceptionLogging();
  int exitCode = 0;
  {
    tessaro09sys::Tessaro09SysApp app(u"tessaro09sys");
    // The quit message's code when the main loop ran; otherwise the start-up ended early: 0
    // after handing the commands to a running instance, non-zero when it failed (the reason
    // was reported).
    exitCode = app.run() ? process.getExitCode() : app.startupExitCode();
  }
  vell::platform::shutdown();
  return exitCode;
}
