// Real X input (XTest through xdotool) reaching the keyboard and mouse features' listeners.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/app.h"
#include "framework/core/app_win32.h"
#include "framework/core/timer_task.h"
#include "framework/core/window.h"
#include "framework/core/window_keyboard.h"
#include "framework/core/window_mouse.h"
#include "framework/platform/platform.h"
#include "tests/support/x11_screenshot.h"

namespace vell {
namespace {

// Sends real keystrokes, clicks and a wheel step to a window and compares what its listeners
// recorded. InputApp creates the window, puts the mouse and keyboard features on it and registers
// a recording listener with each. The test schedules its timer task before run(), so the shell
// script starts inside the main loop, and a second task then ends the loop. The logs are read
// after run() has returned.
struct Keys : core::WindowKeyboardListener {
  void onKey(core::WindowKeyboardEvent& e) override {
    // Releases come through the same callback, so without this check a key could be logged twice.
    if (e.pressed) presses.push_back(e.code);
  }
  void onChar(core::WindowKeyboardEvent& e) override { chars.push_back(e.code); }
  std::vector<std::int32_t> presses, chars;
};

struct Mouse : core::WindowMouseListener {
  // A move overwrites the one before, so after the run this holds the final pointer position.
  void onMove(core::WindowMouseEvent& e) override { last = e; }
  void onLeftDown(core::WindowMouseEvent& e) override { kinds.push_back(e.kind); }
  void onLeftUp(core::WindowMouseEvent& e) override { kinds.push_back(e.kind); }
  void onWheel(core::WindowMouseEvent& e) override { wheel.push_back(e); }
  core::WindowMouseEvent last;
  std::vector<std::int32_t> kinds;
  std::vector<core::WindowMouseEvent> wheel;
};

class InputApp : public core::App {
 public:
  InputApp() : App(u"e2e input") {}
  bool initialize() override {
    window = std::make_shared<core::Window>();
    window->setTitle(u"vell e2e input");
    window->setPosition(200, 150);
    window->setClientSize(300, 200);
    if (!window->create()) return false;
    mouse = std::make_shared<core::WindowMouse>(*window);
    keyboard = std::make_shared<core::WindowKeyboard>(*window);
    window->setProperty("WindowMouse", mouse);
    window->setProperty("WindowKeyboard", keyboard);
    mouse->addListener(&mouseLog);
    keyboard->addListener(&keyLog);
    setMainWindow(window);
    return true;
  }
  // The features get the raw addresses of these logs. Members are destroyed in reverse order, so
  // the logs, declared first, outlive the pointers below.
  Keys keyLog;
  Mouse mouseLog;
  std::shared_ptr<core::Window> window;
  std::shared_ptr<core::WindowMouse> mouse;
  std::shared_ptr<core::WindowKeyboard> keyboard;
};

class Step : public core::TimerTask {
 public:
  explicit Step(std::function<void()> f) : f_(std::move(f)) {}
  void run() override { f_(); }

 private:
  std::function<void()> f_;
};

TEST(InputE2e, KeysTextButtonsAndTheWheelReachTheListeners) {
  core::AppWin32::initializeProcess({u"e2e"});
  InputApp app;
  // Starts as a failure, so a script that never ran cannot pass the check for 0.
  int rc = -1;
  Step end([] { platform::postQuitMessage(0); });
  Step drive([&] {
    rc = testsupport::runBashScript(
        "set -e\n"
        "w=$(xdotool search --name '^vell e2e input$' | head -1)\n"
        "xdotool windowfocus --sync $w\n"
        "xdotool mousemove --window $w --sync 50 60\n"
        "xdotool type --delay 20 'ab'\n"
        "xdotool key --delay 20 BackSpace ctrl+a Return semicolon apostrophe bracketleft alt+x\n"
        "xdotool click 1\n"
        "sleep 0.6\n"
        "xdotool click --repeat 2 --delay 60 1\n"
        "xdotool click 4\n");
    // Scheduled once the script has returned, which leaves the loop 500 ms to deliver waiting
    // input before it quits.
    end.scheduleOnce(500);
  });
  drive.scheduleOnce(300);
  EXPECT_TRUE(app.run());
  ASSERT_EQ(rc, 0);
  const auto& k = app.keyLog;
  // Text as characters; Backspace, Ctrl+A and Enter as the control characters Windows makes.
  EXPECT_EQ(k.chars, (std::vector<std::int32_t>{'a', 'b', 8, 1, 13, ';', '\'', '['}));
  // Keys by their place on the Japanese layout; Alt+X is a system key and never arrives.
  const std::vector<std::int32_t> expectedPresses{'A', 'B', 8, 17, 'A', 13, 187, 186, 192};
  // An 'a' is 65 here but 97 among the characters, and Ctrl+A gives two presses, 17 and 65, but
  // the single character 1.
  EXPECT_EQ(k.presses, expectedPresses);
  // Client coordinates: with the window at 200,150 the pointer is near 250,210 on the screen.
  EXPECT_EQ(app.mouseLog.last.x, 50);
  EXPECT_EQ(app.mouseLog.last.y, 60);
  // One click, then a double click: down, up, down, up, down, up.
  EXPECT_EQ(app.mouseLog.kinds, (std::vector<std::int32_t>{1, 2, 1, 2, 1, 2}));
  ASSERT_EQ(app.mouseLog.wheel.size(), 1u);
  EXPECT_EQ(app.mouseLog.wheel[0].wheelDelta, 120);
  EXPECT_EQ(app.mouseLog.wheel[0].x, 50);
  EXPECT_EQ(app.mouseLog.wheel[0].y, 60);
}

}  // namespace
}  // namespace vell
