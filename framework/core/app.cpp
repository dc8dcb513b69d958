/*
 * Carries an application from platform start to a drained message queue. The constructor publishes
 * the object as current and registers what the main loop waits on; run then initialises, hooks and
 * shows the window, loops, and destroys it. Exceptions from those virtual and window calls are
 * reported here, so teardown is still reached.
 */
#include "framework/core/app.h"

#include <exception>

#include "framework/core/app_win32.h"
#include "framework/core/clock.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/core/unhandled.h"
#include "framework/core/window.h"

namespace vell::core {
namespace {
App*& current() {
  static App* app = nullptr;
  return app;
}
}  // namespace

App::App(std::u16string name) : name_(std::move(name)), platform_(&AppWin32::getInstance()) {
  current() = this;
  beginTimerResolution();
  initClock();
  platform_->attachApp(this);
  mainLoop_.addTimeWaitObject(&GlobalTimerTaskManager::getInstance());
  mainLoop_.addTimeWaitObject(&MessagePump::getInstance());
}

App::~App() {
  // Detached before the window is released, so a WM_DESTROY sent by that release finds no
  // application and onExit is not called on an object whose derived part is already gone.
  platform_->detachApp();
  if (current() == this) current() = nullptr;
  mainWindow_.reset();
}

App* App::getCurrent() { return current(); }

void App::runMainLoop() { runMainLoopGuarded(mainLoop_); }

void App::setMainWindow(std::shared_ptr<Window> window) {
  if (window && !mainWindow_) mainWindow_ = std::move(window);
}

std::u16string App::getCommandLineArgument(int index) { return platform_->getArgument(index); }

bool App::run() {
  if (!platform_->initializePlatform()) {
    platformFailed_ = true;
    return false;
  }
  bool result = false;
  bool initialized = false;
  try {
    initialized = initialize();
  } catch (...) {
    reportUnhandledException(std::current_exception());  // counts as a failed initialisation
  }
  // Hooking fails when there is no main window, which also guards the dereference below. It
  // precedes show so that the listener is in place for a window destroyed early.
  if (initialized && platform_->hookMainWindow()) {
    try {
      mainWindow_->show();
    } catch (...) {
      reportUnhandledException(std::current_exception());
    }
    runMainLoop();
    result = true;
  }
  // When the loop did not end through the window's destruction, WM_DESTROY (and so onExit)
  // and the quit message happen here; a handler's exception is reported and the run goes on.
  try {
    if (mainWindow_) mainWindow_->destroy();
  } catch (...) {
    reportUnhandledException(std::current_exception());
  }
  for (;;) {
    // A throwing handler costs only its own message: draining starts again with what is left and
    // stops at the first pass that returns.
    try {
      platform_->drainMessages();
      break;
    } catch (...) {
      reportUnhandledException(std::current_exception());
    }
  }
  return result;
}

}  // namespace vell::core
