// Program entry of the game: records the process arguments, builds the application, runs it
// until its main window is closed and returns the exit code of the quit message.
#include <memory>

#include "framework/core/app.h"
#include "framework/core/app_win32.h"
#include "framework/core/log.h"
#include "framework/core/window.h"
#include "framework/core/window_win32.h"
#include "framework/io/i18n.h"
#include "framework/platform/platform.h"

namespace {

// Until the engine's application class exists, the program opens its main window with the
// title and the picture size the engine uses when a scenario names none.
class GameApp final : public vell::core::App {
 public:
  GameApp() : App(u"tessaro09sys") {}

  bool initialize() override {
    auto window = std::make_shared<vell::core::Window>();
    window->setTitle(u"tessaro09sys");
    window->setBaseClientSize(640, 480);
    window->setCenterPosition();
    window->setWhiteBackground();
    if (!window->create()) return false;
    setMainWindow(window);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  vell::core::AppWin32& process = vell::core::AppWin32::initializeProcess(argc, argv);
  vell::core::setWindowTextTranslator(&vell::i18n::translate);
  // An exception escaping a message handler or a timer task is an error the player sees.
  vell::core::installUnhandledExceptionLogging();
  {
    GameApp app;
    app.run();
  }
  const int exitCode = process.getExitCode();
  vell::platform::shutdown();
  return exitCode;
}
