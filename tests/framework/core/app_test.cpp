/*
 * Checks how a command line is split into arguments and how an application runs from
 * initialization to exit, on a headless window platform. The run tests hand TestApp a function
 * that creates the main window and schedules later events; App::run calls it, shows the window and
 * enters the loop, where those events fire. Since run() returns only after the loop, everything
 * that should happen inside it has to be scheduled beforehand. Afterwards the tests compare the
 * return value, the calls counted by TestApp, the window messages recorded by a listener and the
 * exit code kept by the process-wide AppWin32.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/app.h"
#include "framework/core/app_win32.h"
#include "framework/core/timer_task.h"
#include "framework/core/unhandled.h"
#include "framework/core/window.h"
#include "tests/framework/core/window_fixture.h"

namespace vell::core {
namespace {

namespace hl = platform::headless;
using testsupport::RecordingListener;

// Backslashes are special only in front of a quote: an even number is halved and the quote
// switches quoting, an odd number is halved and the quote is literal. In the last-but-four case
// the quotes open, close, open and close again around a and b, which leaves "ab".
TEST(CommandLine, SplitsByTheWindowsRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      {u"", {}},
      {u"  \t  ", {}},
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"  lead trail  ", {u"lead", u"trail"}},
      {u"a\\ b", {u"a\\", u"b"}},                      // a backslash before a space stays
      {u"a\\\\\"b c\"", {u"a\\b c"}},                  // two backslashes: one, and quoting toggles
      {u"a\\\\\\\"b c", {u"a\\\"b", u"c"}},            // three: one backslash and a literal quote
      {u"a \"\" b", {u"a", u"", u"b"}},                // a pair between separators: an empty argument
      {u"a \"\"", {u"a", u""}},                        // a pair at the end
      {u"a \"b c", {u"a", u"b c"}},                    // never closed: quotes the rest
      {u"\"", {u""}},                                  // a lone opening quote
      {u"\"a\"\"b\"", {u"ab"}},                        // two adjacent quotes do not make a literal one
      {u"\"a b\"c d", {u"a bc", u"d"}},
      {u"x\\\\", {u"x\\\\"}},                          // backslashes at the end stay literal
      {u"C:\\dir\\file.sec5", {u"C:\\dir\\file.sec5"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitCommandLine(c.line), c.args) << std::string(c.line.begin(), c.line.end());
  }
}

// Counts the calls App makes and leaves the work of initialize() to a function set by each test.
// Without one, initialization succeeds but no main window is set.
class TestApp : public App {
 public:
  TestApp() : App(u"test app") {}
  bool initialize() override {
    ++initializeCalls;
    if (init) return init(*this);
    return true;
  }
  void onExit() override {
    ++exitCalls;
    // The window still exists and knows its placement.
    windowAliveAtExit = getMainWindow() && getMainWindow()->getCurrentClientSize().width > 0;
  }
  std::function<bool(TestApp&)> init;
  int initializeCalls = 0;
  int exitCalls = 0;
  bool windowAliveAtExit = false;
};

// Title, size and position are set before create(). The window is not shown here, so a test that
// finds it visible knows that the application did it.
std::shared_ptr<Window> makeWindow(std::int32_t w = 320, std::int32_t h = 200) {
  auto window = std::make_shared<Window>();
  window->setTitle(u"main");
  window->setClientSize(w, h);
  window->setPosition(10, 10);
  // Not an ASSERT, which can only be used in a function returning void.
  EXPECT_TRUE(window->create());
  return window;
}

// Gives 0 once the window has been destroyed, so scheduled callbacks ask for the handle when they
// fire instead of keeping an early copy.
platform::HWND handleOf(const std::shared_ptr<Window>& w) { return WindowWin32::fromWindow(w.get())->getRaw().hwnd; }

class AppTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Sets the three arguments that the accessor test reads back, before any App is constructed.
    AppWin32::initializeProcess({u"prog", u"-s", u"game.sec5"});
  }
};

TEST_F(AppTest, ClosingTheMainWindowEndsTheRunWithExitCodeZero) {
  std::vector<std::string> log;
  RecordingListener spy(&log, "spy");  // outlives the application, which holds the window
  TestApp app;
  std::shared_ptr<Window> window;
  app.init = [&](TestApp& a) {
    window = makeWindow();
    WindowWin32::fromWindow(window.get())->getRaw().addListener(&spy);
    a.setMainWindow(window);
    // The close has to come from within the loop, as run() does not return before the window is
    // gone. The lambda refers to the local window, which outlives the run.
    hl::scheduleAfter(100, [&] { hl::userClose(handleOf(window)); });
    return true;
  };
  EXPECT_TRUE(app.run());
  EXPECT_EQ(app.initializeCalls, 1);
  EXPECT_EQ(app.exitCalls, 1);
  EXPECT_TRUE(app.windowAliveAtExit);
  EXPECT_EQ(AppWin32::getInstance().getExitCode(), 0);
  EXPECT_TRUE(spy.saw(platform::WM_CLOSE));
  // WM_DESTROY while the window exists, then WM_NCDESTROY; the raw handle is gone.
  auto pos = [&](std::uint32_t m) { return std::find(spy.messages.begin(), spy.messages.end(), m) - spy.messages.begin(); };
  // pos() gives the index of a message's first arrival, so later repeats do not affect the order.
  EXPECT_LT(pos(platform::WM_CLOSE), pos(platform::WM_DESTROY));
  EXPECT_LT(pos(platform::WM_DESTROY), pos(platform::WM_NCDESTROY));
  // The test's own pointer keeps the Window object alive after its system window is destroyed,
  // which is why it can still be asked for the handle.
  EXPECT_EQ(WindowWin32::fromWindow(window.get())->getRaw().hwnd, 0u);
  EXPECT_TRUE(hl::windowHandles().empty());
}

TEST_F(AppTest, ShowsTheMainWindowBeforeTheLoop) {
  TestApp app;
  std::shared_ptr<Window> window;
  bool visibleInLoop = false;
  app.init = [&](TestApp& a) {
    window = makeWindow();
    a.setMainWindow(window);
    hl::scheduleAfter(10, [&] {
      // Read inside the loop, since after run() the window no longer exists to be asked.
      visibleInLoop = hl::windowState(handleOf(window)).visible;
      hl::userQuit();  // a termination signal closes every window
    });
    return true;
  };
  EXPECT_TRUE(app.run());
  EXPECT_TRUE(visibleInLoop);
  EXPECT_EQ(app.exitCalls, 1);
}

TEST_F(AppTest, FailedInitializationDestroysTheWindowWithoutLoopOrExit) {
  TestApp app;
  std::shared_ptr<Window> window;
  struct Never : TimerTask {
    void run() override { fired = true; }
    bool fired = false;
  } never;
  app.init = [&](TestApp& a) {
    window = makeWindow();
    a.setMainWindow(window);
    // Due at once, so the very first turn of the loop would fire it; only a loop that never starts
    // leaves the flag false.
    never.scheduleOnce(0);
    return false;
  };
  EXPECT_FALSE(app.run());
  EXPECT_FALSE(never.fired);  // the loop never ran
  EXPECT_EQ(app.exitCalls, 0);  // the raw listener was never installed
  EXPECT_TRUE(hl::windowHandles().empty());
  EXPECT_EQ(AppWin32::getInstance().getExitCode(), 0);
}

TEST_F(AppTest, NoMainWindowOrANonWin32WindowEndsBeforeTheLoop) {
  {
    TestApp app;
    // No init function is set, so initialize() succeeds and it is the lack of a main window that
    // makes run() fail.
    EXPECT_FALSE(app.run());
    EXPECT_EQ(app.exitCalls, 0);
  }
  // A complete window implementation that is not the Win32 one. It does nothing except count
  // show() and destroy(), the two calls that tell how far run() got.
  struct Inert : WindowPlatformImpl {
    void setTitle(const std::u16string&) override {}
    void setStyleOverlapped() override {}
    void setStyleFixed() override {}
    void setResizable(bool) override {}
    void setStylePopup() override {}
    void setMinimizeBox(bool) override {}
    void setMaximizeBox(bool) override {}
    void setDefaultPosition() override {}
    void setCenterPosition() override {}
    void setPosition(std::int32_t, std::int32_t) override {}
    void setDefaultSize() override {}
    void setClientSize(std::int32_t, std::int32_t) override {}
    void setWindowSize(std::int32_t, std::int32_t) override {}
    void setParent(Window*) override {}
    void setWhiteBackground() override {}
    void setIcon(const std::u16string&) override {}
    bool hasBaseClientSize() override { return false; }
    void setBaseClientSize(std::int32_t, std::int32_t) override {}
    WindowSize getBaseClientSize() override { return {}; }
    WindowSize getClientSize() override { return {}; }
    WindowSize getCurrentClientSize() override { return {}; }
    void resetClientSize() override {}
    WindowPoint getPosition() override { return {}; }
    WindowPoint getCurrentPosition() override { return {}; }
    bool isResizable() override { return false; }
    bool isMaximized() override { return false; }
    bool isMinimized() override { return false; }
    bool setFullscreen(bool) override { return false; }
    bool isFullscreen() override { return false; }
    bool getFullscreen() override { return false; }
    void setClassName(const std::u16string&) override {}
    bool create() override { return true; }
    void setShowMaximized() override {}
    void show() override { ++shows; }
    void showDefault() override {}
    void showMaximized() override {}
    void showNormal() override {}
    void destroy() override { ++destroys; }
    void activate() override {}
    bool hasFocus() override { return false; }
    int shows = 0;
    int destroys = 0;
  };
  TestApp app;
  auto impl = std::make_unique<Inert>();
  // Ownership moves to the Window inside the init function, which can therefore run only once. The
  // plain pointer stays good while the application holds that window, as it must for the checks
  // after run().
  Inert* inert = impl.get();
  app.init = [&](TestApp& a) {
    a.setMainWindow(std::make_shared<Window>(std::move(impl)));
    return true;
  };
  EXPECT_FALSE(app.run());
  EXPECT_EQ(inert->shows, 0);
  // The window is refused before it is shown, yet run() still destroys it.
  EXPECT_EQ(inert->destroys, 1);
  EXPECT_EQ(AppWin32::getMainWindowHandle(), 0u);
}

TEST_F(AppTest, LoopEndedByAnotherWaitObjectStillCallsOnExitAtDestruction) {
  // Declared before the application, which holds the window this listener is attached to, so that
  // it is destroyed after it.
  RecordingListener keepOpen;
  TestApp app;
  std::shared_ptr<Window> window;
  keepOpen.consume = platform::WM_CLOSE;  // nobody lets the window close
  app.init = [&](TestApp& a) {
    window = makeWindow();
    WindowWin32::fromWindow(window.get())->getRaw().addListener(&keepOpen);
    a.setMainWindow(window);
    hl::scheduleAfter(5, [&] { hl::userClose(handleOf(window)); });
    // At 5 the listener swallows the close request and the window stays; at 20 this quit message
    // ends the loop with the window still open. Its code 3 does not last: run() then destroys the
    // window, and the exit code read below is 0.
    hl::scheduleAfter(20, [] { platform::postQuitMessage(3); });
    return true;
  };
  EXPECT_TRUE(app.run());
  EXPECT_TRUE(keepOpen.saw(platform::WM_CLOSE));
  EXPECT_EQ(app.exitCalls, 1);  // at App::run's destruction of the window
  // The destruction's own quit message is taken while draining.
  EXPECT_EQ(AppWin32::getInstance().getExitCode(), 0);
  EXPECT_TRUE(hl::windowHandles().empty());
}

TEST_F(AppTest, AnExceptionFromATimerTaskIsReportedAndTheLoopGoesOn) {
  std::vector<std::string> reports;
  // The reporter is global and refers to the local list, so it must be removed again before the
  // test returns.
  setUnhandledExceptionReporter([&](const std::string& what) { reports.push_back(what); });
  struct Thrower : TimerTask {
    void run() override { throw std::runtime_error("boom"); }
  } thrower;
  TestApp app;
  std::shared_ptr<Window> window;
  app.init = [&](TestApp& a) {
    window = makeWindow();
    a.setMainWindow(window);
    // The exception comes at 1 and the close at 50. Only a loop that survives the first can handle
    // the second, which is what the single onExit call below confirms.
    thrower.scheduleOnce(1);
    hl::scheduleAfter(50, [&] { hl::userClose(handleOf(window)); });
    return true;
  };
  EXPECT_TRUE(app.run());
  setUnhandledExceptionReporter(nullptr);
  EXPECT_EQ(reports, std::vector<std::string>{"boom"});
  EXPECT_EQ(app.exitCalls, 1);
}

TEST_F(AppTest, ProcessArgumentsAndMainWindowAccessors) {
  AppWin32& p = AppWin32::getInstance();
  EXPECT_EQ(p.getArgumentCount(), 3);
  EXPECT_EQ(p.getArgument(0), u"prog");
  EXPECT_EQ(p.getArgument(2), u"game.sec5");
  EXPECT_EQ(p.getArgument(3), u"");   // the count itself
  // As an unsigned number -1 is far above the count of 3, so one comparison covers both ends of
  // the range.
  EXPECT_EQ(p.getArgument(-1), u"");  // negative, compared unsigned
  EXPECT_EQ(AppWin32::getShowCommand(), platform::SW_SHOW);

  TestApp app;
  EXPECT_EQ(App::getCurrent(), &app);
  EXPECT_EQ(app.getCommandLineArgument(1), u"-s");
  auto first = makeWindow();
  auto second = makeWindow();
  // Null does not count as a main window: the first real one is still accepted after it, and from
  // then on a further window is ignored.
  app.setMainWindow(nullptr);
  app.setMainWindow(first);
  app.setMainWindow(second);
  EXPECT_EQ(app.getMainWindow(), first);
  EXPECT_EQ(AppWin32::getMainWindowHandle(), handleOf(first));
  // The pump comes first among the loop's time wait objects, then timers, then messages.
  ASSERT_GE(app.getMainLoop().timeWaitObjects().size(), 3u);
  EXPECT_EQ(app.getMainLoop().timeWaitObjects()[0], &p.getPump());
}

TEST_F(AppTest, SingleInstanceAcquiredOnceHeldAfterwards) {
  AppWin32& p = AppWin32::getInstance();
  EXPECT_TRUE(p.acquireSingleInstance(std::u16string(u"app-test-instance")));
  // A second call on the same object answers true without taking another lock.
  EXPECT_TRUE(p.acquireSingleInstance(std::u16string(u"some other name")));
}

}  // namespace
}  // namespace vell::core
