// A component tree presented to the real SDL window inside Xvfb: the X server's picture of the
// window equals the canvas, scaled by our own code, under every stretch method; the window
// repaints when uncovered and switches full screen on Alt+Enter.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/app.h"
#include "framework/core/app_win32.h"
#include "framework/core/timer_task.h"
#include "framework/core/window.h"
#include "framework/core/window_keyboard.h"
#include "framework/core/window_mouse.h"
#include "framework/core/window_win32.h"
#include "framework/platform/platform.h"
#include "framework/platform/win32_defs.h"
#include "framework/platform/window.h"
#include "framework/screen/image_draw_component.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_window.h"
#include "tests/support/timed_steps.h"
#include "tests/support/x11_screenshot.h"

namespace vell {
namespace {

using testsupport::PixelBox;

// Counts the window's paint messages (it sees them before the screen does).
class PaintCounter final : public core::WindowWin32RawListener {
 public:
  // Nothing to release here: the counter keeps no handle or pointer to the window.
  void onWindowDestroyed() override {}
  platform::LRESULT onMessage(platform::HWND, std::uint32_t message, platform::WPARAM, platform::LPARAM,
                              bool& consumed) override {
    // The count only grows, so a test takes a snapshot and looks for a larger value instead of
    // resetting it. Leaving consumed false lets the paint message go on to the other listeners.
    if (message == platform::WM_PAINT) ++paints;
    consumed = false;
    return 0;
  }
  int paints = 0;
};

// The pattern depends only on position and seed, so every run draws the same picture and
// neighbouring pixels differ strongly, which makes a shift or a wrong scale visible. With seed
// 0x2468AC pixel (0,0) is 2468AC and pixel (1,0) is 3779B1 ^ 2468AC = 13111D. The alpha variant
// puts C0 (192 of 255) in the top byte, so whatever lies below shows through.
std::shared_ptr<image::Image> picture(bool alpha, int w, int h, std::uint32_t seed) {
  std::shared_ptr<image::Image> img = alpha ? std::shared_ptr<image::Image>(image::ImageBARGB::create(w, h, true))
                                            : std::shared_ptr<image::Image>(image::ImageBRGB::create(w, h, 1, false));
  // The coordinates are cast to unsigned first, because the products overflow 32 bits and must
  // wrap instead of being undefined.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img->setPixel(x, y, (alpha ? 0xC0000000u : 0xFF000000u) |
                              (((static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ seed) & 0xFFFFFF));
  return img;
}

class ScreenApp : public core::App {
 public:
  ScreenApp() : App(u"e2e screen") {}
  // The window outlives the members (the application holds it too): unlink the counter.
  ~ScreenApp() override {
    // window is still null when initialize never ran, and then there is nothing to unlink. The
    // destructor body runs before the members are destroyed, so paints is still alive at this
    // point.
    if (core::WindowWin32* w = window ? core::WindowWin32::fromWindow(window.get()) : nullptr)
      w->getRaw().removeListener(&paints);
  }
  // Creation comes first because the input objects, the raw listener and the screen are all built
  // on the window. A failed create returns early and leaves those members null.
  bool initialize() override {
    window = std::make_shared<core::Window>();
    window->setTitle(u"vell e2e screen");
    window->setPosition(100, 80);
    window->setBaseClientSize(320, 240);
    window->setClientSize(320, 240);
    window->setResizable(true);
    if (!window->create()) return false;
    mouse = std::make_shared<core::WindowMouse>(*window);
    keyboard = std::make_shared<core::WindowKeyboard>(*window);
    window->setProperty("WindowMouse", mouse);
    window->setProperty("WindowKeyboard", keyboard);
    // Added before the screen is constructed, which keeps the counter ahead of it for paint
    // messages.
    core::WindowWin32::fromWindow(window.get())->getRaw().addListener(&paints);
    screen = std::make_shared<screen2d::Screen2DByWindow>(window);
    root = imagecompo::makeComponent<imagecompo::ScreenInputComponent>(screen);
    root->setVisible(true);
    root->setFocusable(true);
    auto background = imagecompo::makeComponent<imagecompo::ImageDrawComponent>();
    background->setImage(picture(false, 320, 240, 0x2468AC));
    background->setPendingVisible(true);
    background->commitPendingChanges();
    background->setZ(10);
    root->addChild(background.get());
    sprite = imagecompo::makeComponent<imagecompo::ImageDrawComponent>();
    sprite->setImage(picture(true, 100, 60, 0x13579B));
    gl::Matrix44 r, t, m;
    r.setRotationZ(0.4f);
    t.setTranslation(120, 70, 0);
    // The turned, partly transparent sprite gives the canvas slanted edges and blended colours,
    // not just a plain copy of the background.
    gl::Matrix44::multiply(m, r, t);
    sprite->setMatrix(m);
    sprite->setOpacity(200);
    sprite->setFiltering(1);
    sprite->setPendingVisible(true);
    // Visibility is set as a pending change, so the commit has to follow it; the step that later
    // moves the sprite commits its matrix the same way.
    sprite->commitPendingChanges();
    root->addChild(sprite.get());
    flipper = std::make_unique<imagecompo::ScreenComponentFliper>(root.get());
    getMainLoop().addTimeWaitObject(flipper.get());
    setMainWindow(window);
    return true;
  }
  // Valid only after initialize has created the window, since the lookup result is used without a
  // null check.
  platform::HWND hwnd() const { return core::WindowWin32::fromWindow(window.get())->getRaw().hwnd; }

  std::shared_ptr<core::Window> window;
  std::shared_ptr<core::WindowMouse> mouse;
  std::shared_ptr<core::WindowKeyboard> keyboard;
  std::shared_ptr<screen2d::Screen2DByWindow> screen;
  boost::intrusive_ptr<imagecompo::ScreenInputComponent> root;
  // Kept as a member, unlike the background, because a later step moves it.
  boost::intrusive_ptr<imagecompo::ImageDrawComponent> sprite;
  // Declared after root, so it is destroyed first and its plain pointer to the root never outlives
  // the component.
  std::unique_ptr<imagecompo::ScreenComponentFliper> flipper;
  PaintCounter paints;
};

// Finds the window by title, so the text must stay equal to the one set in initialize.
PixelBox clientGeometry() { return testsupport::windowClientGeometry("vell e2e screen"); }

// "" when the X server shows the canvas scaled into the drawing area with black around it.
std::string compareWithCanvas(ScreenApp& app) {
  const PixelBox client = clientGeometry();
  auto shot = testsupport::takeRootScreenshot();
  if (!shot) return "no screenshot";
  if (client.width <= 0 || client.height <= 0) return "no client area";
  const Rect area = app.screen->getWin32()->getDestRect();
  const image::Image& canvas = *app.screen->getCanvas()->getImage();
  auto expected = image::ImageBRGB::create(area.width, area.height, 4);
  // Equal sizes are copied pixel for pixel; only a real size change goes through the scaler.
  if (area.width == canvas.width() && area.height == canvas.height())
    expected->drawImage(&canvas, 0, 0, 0, 0, canvas.width(), canvas.height());
  else
    expected->drawImageScaled(&canvas, 0, 0, area.width, area.height, 0, 0, canvas.width(), canvas.height(), 255);
  for (int y = 0; y < client.height; ++y)
    for (int x = 0; x < client.width; ++x) {
      const int sx = client.x + x, sy = client.y + y;
      // Parts of the window that lie off the root screenshot have nothing to compare with and are
      // skipped.
      if (sx < 0 || sy < 0 || sx >= shot->width || sy >= shot->height) continue;
      // The area is in client coordinates. With an area of {0,22,500,375}, client pixel (10,30) is
      // compared with pixel (10,8) of the scaled canvas, while (10,5) lies outside and must be
      // black.
      const std::uint32_t want = area.contains(x, y) ? expected->getPixelRgb(x - area.x, y - area.y) : 0u;
      // The match is exact, with no tolerance, and the first difference in row order ends the
      // comparison.
      if (shot->at(sx, sy) != want) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "client %dx%d area {%d,%d,%d,%d}: pixel %d,%d is %06X, want %06X", client.width,
                      client.height, area.x, area.y, area.width, area.height, x, y, shot->at(sx, sy), want);
        return buf;
      }
    }
  return "";
}

TEST(ScreenE2e, TheWindowShowsTheCanvasUnderEveryStretchMethod) {
  core::AppWin32::initializeProcess({u"e2e"});
  ScreenApp app;
  std::vector<std::string> results;
  using Step = testsupport::TimedSteps::Step;
  // A look waits until the window shows the canvas, keeping what differed last.
  auto look = [&](std::string what) {
    // The action adds one entry and the wait condition rewrites that same entry at each try, so a
    // look leaves one result however often it polls. A match leaves the bare label, a mismatch the
    // label plus the difference. The label is captured by copy because the parameter is gone when
    // the step runs.
    return Step([&, what] { results.push_back(what); }, [&, what] {
      results.back() = what + compareWithCanvas(app);
      return results.back() == what;
    });
  };
  std::vector<Step> steps;
  steps.push_back(look("1:1 "));
  // From 320x240 to 500x420 the width grows by 1.5625 and the height by 1.75, so filling the
  // window and keeping the proportions give different pictures.
  steps.push_back(Step([&] { app.window->setClientSize(500, 420); }, [] {
    const PixelBox client = clientGeometry();
    return client.width == 500 && client.height == 420;
  }));
  for (int method = 0; method < 4; ++method) {
    // method is captured by value: the steps run long after the loop has ended.
    steps.push_back(Step([&app, method] {
      auto s = screen2d::screenModeSettings();
      s.windowStretchMethod = method;
      app.screen->getWin32()->setScreenModeSettings(s);
      platform::invalidateRect(app.hwnd());  // the new area shows at the next paint
    }));
    steps.push_back(look("method " + std::to_string(method) + " "));
  }
  // A change of the tree reaches the scaled window through the dirty rectangles alone.
  steps.push_back(Step([&] {
    // A fresh matrix replaces the old one, so the rotation goes too, and both the vacated place
    // and the new one have to be redrawn. Unlike the method steps, nothing invalidates the window
    // here.
    gl::Matrix44 t;
    t.setTranslation(30, 20, 0);
    app.sprite->setMatrix(t);
    app.sprite->commitPendingChanges();
  }));
  steps.push_back(look("after a move "));
  testsupport::TimedSteps driver(500, steps);
  driver.scheduleOnce(500);
  EXPECT_TRUE(app.run());
  const std::vector<std::string> expected{"1:1 ",     "method 0 ", "method 1 ",
                                          "method 2 ", "method 3 ", "after a move "};
  EXPECT_EQ(results, expected);
}

TEST(ScreenE2e, UncoveringRepaintsAndAltEnterSwitchesFullScreen) {
  core::AppWin32::initializeProcess({u"e2e"});
  ScreenApp app;
  std::vector<std::string> results;
  std::shared_ptr<core::Window> cover;
  int paintsBefore = 0;
  bool fullscreen = false, windowedAgain = false;
  // Starts at a failing value, so the check for 0 also fails if the key step is never reached.
  int keyRc = -1;
  using Step = testsupport::TimedSteps::Step;
  // A look waits until the window shows the canvas, keeping what differed last.
  auto matches = [&] {
    // Overwrites the last entry, so each step that waits on this must first append an empty one.
    results.back() = compareWithCanvas(app);
    return results.back().empty();
  };
  // The pattern is anchored, so the title must match in full and the cover window is not picked
  // up. The key is sent only if focusing succeeded, and the script's exit status reports either
  // failure.
  auto pressAltEnter = [] {
    return testsupport::runBashScript(
        "w=$(xdotool search --name '^vell e2e screen$' | head -1)\n"
        "xdotool windowfocus --sync $w && xdotool key alt+Return\n");
  };
  testsupport::TimedSteps driver(500, std::vector<Step>{
      Step([&] { results.emplace_back(); }, matches),
      Step(
          [&] {
            // Same position and size as the tested window, so it is asked to lie right over it.
            cover = std::make_shared<core::Window>();
            cover->setTitle(u"vell e2e cover");
            cover->setPosition(100, 80);
            cover->setClientSize(320, 240);
            cover->setWhiteBackground();
            // A failed assertion leaves only this lambda, not the whole test.
            ASSERT_TRUE(cover->create());
            cover->show();
          },
          [] { return testsupport::windowClientGeometry("vell e2e cover").width == 320; }),
      Step([&] {
        // Read just before the cover goes, so paints from earlier steps don't count as the
        // repaint.
        paintsBefore = app.paints.paints;
        cover->destroy();
        results.emplace_back();
      }, [&] { return matches() && app.paints.paints > paintsBefore; }),
      Step(
          [&] {
            results.push_back(app.paints.paints > paintsBefore ? "repainted" : "not repainted");
            keyRc = pressAltEnter();
            results.emplace_back();
          },
          [&] {
            // Compared first, so the entry is refreshed at every try. The picture alone is not
            // enough, since the window also matches before it has switched.
            const bool same = matches();
            return same && app.window->isFullscreen();
          }),
      Step(
          [&] {
            // Recorded before the second key press, which takes the window out of full screen
            // again.
            fullscreen = app.window->isFullscreen();
            pressAltEnter();
          },
          [&] { return !app.window->isFullscreen(); }),
      Step([&] { windowedAgain = !app.window->isFullscreen(); }),
  });
  driver.scheduleOnce(500);
  EXPECT_TRUE(app.run());
  EXPECT_EQ(keyRc, 0);
  // In order: the first look, the look after uncovering, the repaint verdict and the full screen
  // look. An empty string means no difference was found.
  EXPECT_EQ(results, (std::vector<std::string>{"", "", "repainted", ""}));
  EXPECT_TRUE(fullscreen);
  EXPECT_TRUE(windowedAgain);
}

}  // namespace
}  // namespace vell
