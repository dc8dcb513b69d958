// The main window on the real SDL backend inside Xvfb: what the X server shows is checked with
// screenshots of its root window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/app.h"
#include "framework/core/app_win32.h"
#include "framework/core/timer_task.h"
#include "framework/core/window.h"
#include "framework/core/window_win32.h"
#include "framework/platform/platform.h"
#include "framework/platform/sdl/sdl_window.h"
#include "tests/support/x11_screenshot.h"

namespace vell {
namespace {

using testsupport::PixelBox;
// Opens a white window, acts on it from timer tasks while the main loop runs, and checks position,
// size and shutdown. The tasks are scheduled before run() and store their findings in locals
// captured by reference, which are compared once run() has returned. White is the marker: the
// window fills its background with it, and the bounding box of that colour in a screenshot gives
// the window's place and size. E2eApp records the exit callback, so both ways of closing can be
// checked alike.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Runs `steps` from a timer task inside the application's main loop.
class StepTask : public core::TimerTask {
 public:
  explicit StepTask(std::function<void()> steps) : steps_(std::move(steps)) {}
  void run() override { steps_(); }

 private:
  std::function<void()> steps_;
};

class E2eApp : public core::App {
 public:
  E2eApp() : App(u"e2e") {}
  bool initialize() override {
    window = std::make_shared<core::Window>();
    window->setTitle(u"vell e2e window");
    window->setPosition(100, 80);
    window->setClientSize(400, 300);
    window->setWhiteBackground();
    if (!window->create()) return false;
    setMainWindow(window);
    return true;
  }
  // Counts calls instead of setting a flag, so a second call would fail the tests. The size is
  // taken here because the native window is gone after run().
  void onExit() override {
    ++exitCalls;
    sizeAtExit = window->getClientSize();
  }
  std::shared_ptr<core::Window> window;
  int exitCalls = 0;
  core::WindowSize sizeAtExit;
};

// Guards the meaning of the other tests, which would say nothing about SDL if another backend were
// active.
TEST(WindowE2e, RunsOnTheRealBackend) { EXPECT_EQ(platform::backendKind(), platform::BackendKind::Sdl); }

TEST(WindowE2e, MainWindowIsShownWhereAndAsLargeAsAskedAndASignalClosesIt) {
  core::AppWin32::initializeProcess({u"e2e"});
  E2eApp app;
  PixelBox shown, resized;
  bool titleFound = false;
  // Both start as the opposite of what is expected, so a step that never ran fails the checks.
  bool resizableBefore = false, resizableAfter = true;
  core::WindowSize sizeAfter;
  // Declared before the first step, whose lambda refers to it in order to schedule it.
  StepTask second([&] {
    auto later = testsupport::takeRootScreenshot();
    ASSERT_TRUE(later.has_value());
    resized = testsupport::findColourBox(*later, kWhite);
    std::raise(SIGTERM);  // as `kill` would: the window closes through its default handling
  });
  StepTask first([&] {
    auto shot = testsupport::takeRootScreenshot();
    ASSERT_TRUE(shot.has_value());
    shown = testsupport::findColourBox(*shot, kWhite);
    titleFound = std::system("xdotool search --name '^vell e2e window$' >/dev/null") == 0;

    resizableBefore = app.window->isResizable();
    app.window->setResizable(false);
    resizableAfter = app.window->isResizable();
    // Comes after resizing is switched off, to show that a fixed frame still lets the program set
    // the size. Going from 400x300 to 520x260 grows one side and shrinks the other.
    app.window->setClientSize(520, 260);
    sizeAfter = app.window->getClientSize();
    // The new size can be read back at once, but the screen needs the loop to run on before the
    // next screenshot shows it.
    second.scheduleOnce(300);
  });
  first.scheduleOnce(400);
  EXPECT_TRUE(app.run());
  EXPECT_EQ(shown, (PixelBox{100, 80, 400, 300}));
  EXPECT_TRUE(titleFound);
  EXPECT_TRUE(resizableBefore);
  EXPECT_FALSE(resizableAfter);
  EXPECT_EQ(sizeAfter, (core::WindowSize{520, 260}));
  EXPECT_EQ(resized, (PixelBox{100, 80, 520, 260}));
  EXPECT_EQ(app.exitCalls, 1);
  EXPECT_EQ(app.sizeAtExit, (core::WindowSize{520, 260}));
  EXPECT_EQ(core::AppWin32::getInstance().getExitCode(), 0);
}

TEST(WindowE2e, ACloseRequestThatNobodyConsumesDestroysTheWindowAndEndsWithExitCodeZero) {
  core::AppWin32::initializeProcess({u"e2e"});
  E2eApp app;
  bool pushed = false, timedOut = false;
  // What SDL makes of the window manager's close request (WM_DELETE_WINDOW).
  StepTask closer([&] {
    SDL_Window* w = platform::sdl::findSdlWindow(core::WindowWin32::fromWindow(app.window.get())->getRaw().hwnd);
    ASSERT_NE(w, nullptr);
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    ev.window.windowID = SDL_GetWindowID(w);
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on error.
    pushed = SDL_PushEvent(&ev) == 1;
  });
  // Fails the test instead of hanging it when the request goes unanswered.
  StepTask safety([&] {
    timedOut = true;
    // A code other than 0, so the exit code check fails too when this task ends the loop.
    platform::postQuitMessage(99);
  });
  closer.scheduleOnce(300);
  safety.scheduleOnce(10000);
  EXPECT_TRUE(app.run());
  EXPECT_TRUE(pushed);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(app.exitCalls, 1);
  EXPECT_EQ(app.sizeAtExit, (core::WindowSize{400, 300}));  // onExit saw the live window
  // The app still holds the Window object after the run; a handle of 0 shows that the native
  // window behind it was destroyed.
  EXPECT_EQ(core::WindowWin32::fromWindow(app.window.get())->getRaw().hwnd, 0u);
  EXPECT_EQ(core::AppWin32::getInstance().getExitCode(), 0);
}

}  // namespace
}  // namespace vell
