#pragma once
// The application object: one per process. It holds the main loop and the main window and
// runs the sequence initialise, show, loop, destroy.
#include <memory>
#include <optional>
#include <string>

#include "framework/core/main_loop.h"

namespace vell::core {

class App;
class Window;

// The platform's side of the application (AppWin32).
class AppPlatformImpl {
 public:
  virtual void attachApp(App* app) = 0;
  virtual void detachApp() = 0;
  virtual bool initializePlatform() = 0;
  // Dispatches what is left in the window-message queue; false when it took the quit message.
  virtual bool drainMessages() = 0;
  virtual bool hookMainWindow() = 0;
  virtual int getExitCode() = 0;
  virtual int getArgumentCount() = 0;
  virtual std::u16string getArgument(int index) = 0;
  // True when this process may run (also when the lock cannot be had); false when another
  // instance holds it. No name: the program's path names it.
  virtual bool acquireSingleInstance(const std::optional<std::u16string>& name) = 0;
  virtual ~AppPlatformImpl() = default;
};

class App {
 public:
  // Makes this the current application, starts the clock and registers the window-message
  // pump, the timer tasks and the posted messages as the loop's first time wait objects.
  explicit App(std::u16string name);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  virtual ~App();

  // Builds the application; it must hand the main window over with `setMainWindow` before it
  // answers true. False ends the run at once.
  virtual bool initialize() = 0;
  // Runs the main loop; an exception that escapes a pass is reported and the loop goes on.
  virtual void runMainLoop();
  // Called once while the main window receives WM_DESTROY and still exists.
  virtual void onExit() {}

  // Initialise, show, loop, destroy, drain. True when the main loop ran.
  bool run();
  // True when `run` ended at once because the platform could not start (no display); the
  // platform reported why.
  bool platformFailed() const { return platformFailed_; }

  // Keeps the first non-empty window.
  void setMainWindow(std::shared_ptr<Window> window);
  std::shared_ptr<Window> getMainWindow() const { return mainWindow_; }
  std::u16string getCommandLineArgument(int index);
  MainLoop& getMainLoop() { return mainLoop_; }
  const std::u16string& getName() const { return name_; }
  AppPlatformImpl* getPlatform() const { return platform_; }

  // The current application, null when there is none.
  static App* getCurrent();

 private:
  std::u16string name_;
  MainLoop mainLoop_;
  std::shared_ptr<Window> mainWindow_;
  AppPlatformImpl* platform_;
  bool platformFailed_ = false;
};

}  // namespace vell::core
