// Full screen and maximising on the real SDL backend inside Xvfb, with a window manager (they
// are the window manager's work): entering covers the screen, leaving brings the window back
// where it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "framework/core/app.h"
#include "framework/core/app_win32.h"
#include "framework/core/timer_task.h"
#include "framework/core/window.h"
#include "framework/core/window_win32.h"
#include "framework/platform/platform.h"
#include "tests/support/fullscreen_double.h"
#include "tests/support/timed_steps.h"
#include "tests/support/window_manager.h"
#include "tests/support/x11_screenshot.h"

namespace vell {
namespace {

using testsupport::PixelBox;

class FullscreenApp : public core::App {
 public:
  FullscreenApp() : App(u"e2e fullscreen") {}
  bool initialize() override {
    window = std::make_shared<core::Window>();
    window->setTitle(u"vell e2e fullscreen");
    window->setPosition(100, 80);
    window->setBaseClientSize(400, 300);
    window->setWhiteBackground();
    if (!window->create()) return false;
    screen = std::make_unique<testsupport::ScreenFullscreenDouble>(*window);
    setMainWindow(window);
    return true;
  }
  std::shared_ptr<core::Window> window;
  std::unique_ptr<testsupport::ScreenFullscreenDouble> screen;
};

// The window's client area as the X server has it (the window manager's frame around it may
// have white in it too, so the screenshot alone does not tell the client's edges).
PixelBox clientGeometry() { return testsupport::windowClientGeometry("vell e2e fullscreen"); }

// The client area, when the screenshot shows it all white; else empty.
PixelBox whiteBox() {
  const PixelBox client = clientGeometry();
  auto shot = testsupport::takeRootScreenshot();
  if (!shot || client.width <= 0 || client.height <= 0) return {};
  for (int y = client.y; y < client.y + client.height; ++y)
    for (int x = client.x; x < client.x + client.width; ++x)
      if (x < 0 || y < 0 || x >= shot->width || y >= shot->height || shot->at(x, y) != 0xFFFFFF) return {};
  return client;
}

const auto* const kWindowManager = ::testing::AddGlobalTestEnvironment(new testsupport::WindowManagerEnvironment);

TEST(FullscreenE2e, EntersAndLeavesRestoringThePlacement) {
  core::AppWin32::initializeProcess({u"e2e"});
  FullscreenApp app;
  std::vector<PixelBox> boxes;
  std::vector<bool> entered;
  const PixelBox screen{0, 0, 1280, 1024};
  // Each look waits until the client area shows what it should (the window manager moves the
  // frame on its own time), keeping what it saw last.
  using Step = testsupport::TimedSteps::Step;
  auto lookFor = [&](std::function<bool(const PixelBox&)> ok) {
    return Step([&] { boxes.emplace_back(); }, [&, ok] {
      boxes.back() = whiteBox();
      return ok(boxes.back());
    });
  };
  auto isScreen = [&](const PixelBox& b) { return b == screen; };
  auto isWindowed = [&](const PixelBox& b) { return b == boxes.front(); };
  testsupport::TimedSteps steps(400, std::vector<Step>{
      // Placed: the same client area in two looks running.
      lookFor([&, seen = PixelBox{}](const PixelBox& b) mutable {
        const bool still = b.width > 0 && b == seen;
        seen = b;
        return still;
      }),
      Step([&] {
        app.screen->noChangeDisplayMode = true;
        entered.push_back(app.window->setFullscreen(true));
      }),
      lookFor(isScreen),
      Step([&] { entered.push_back(app.window->setFullscreen(false)); }),
      lookFor(isWindowed),
      Step([&] {
        app.screen->noChangeDisplayMode = false;  // in a display mode of its own
        entered.push_back(app.window->setFullscreen(true));
      }),
      lookFor(isScreen),
      Step([&] { entered.push_back(app.window->setFullscreen(false)); }),
      lookFor(isWindowed),
  });
  steps.scheduleOnce(400);
  EXPECT_TRUE(app.run());
  EXPECT_EQ(entered, (std::vector<bool>{true, true, true, true}));
  ASSERT_EQ(boxes.size(), 5u);
  // The window manager's frame decides where the client area lies; its size is the window's.
  const PixelBox windowed = boxes[0];
  EXPECT_EQ(windowed.width, 400);
  EXPECT_EQ(windowed.height, 300);
  EXPECT_EQ(boxes[1], screen);
  EXPECT_EQ(boxes[2], windowed);
  EXPECT_EQ(boxes[3], screen);
  EXPECT_EQ(boxes[4], windowed);
}

TEST(FullscreenE2e, MaximisedWindowsAnswerTheirRestoredPlacement) {
  core::AppWin32::initializeProcess({u"e2e"});
  FullscreenApp app;
  core::WindowPoint before, whileMaximised;
  core::WindowSize sizeWhileMaximised, currentWhileMaximised, afterRestore;
  bool maximised = false, restored = false;
  using Step = testsupport::TimedSteps::Step;
  testsupport::TimedSteps steps(400, std::vector<Step>{
      Step(
          [&] {
            before = app.window->getPosition();
            app.window->showMaximized();
          },
          [&] { return app.window->isMaximized() && app.window->getCurrentClientSize().width > 1000; }),
      Step([&] {
        maximised = app.window->isMaximized();
        whileMaximised = app.window->getPosition();
        sizeWhileMaximised = app.window->getClientSize();
        currentWhileMaximised = app.window->getCurrentClientSize();
        app.window->setClientSize(500, 350);  // only the restored size changes
      }),
      Step([&] { app.window->showNormal(); },
           [&] {
             return !app.window->isMaximized() &&
                    app.window->getCurrentClientSize() == core::WindowSize{500, 350};
           }),
      Step([&] {
        restored = !app.window->isMaximized();
        afterRestore = app.window->getCurrentClientSize();
      }),
  });
  steps.scheduleOnce(400);
  EXPECT_TRUE(app.run());
  EXPECT_TRUE(maximised);
  EXPECT_EQ(whileMaximised, before);
  EXPECT_EQ(sizeWhileMaximised, (core::WindowSize{400, 300}));
  EXPECT_GT(currentWhileMaximised.width, 1000);
  EXPECT_TRUE(restored);
  EXPECT_EQ(afterRestore, (core::WindowSize{500, 350}));
}

}  // namespace
}  // namespace vell
