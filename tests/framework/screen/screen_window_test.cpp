// The window screen on the headless platform: stretch areas, queued rectangles, presentation
// 1:1 and scaled, expose, Alt+Enter, input mapping with the black border and an empty
// drawing area, and the input method's caret.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/main_loop.h"
#include "framework/core/window_keyboard.h"
#include "framework/core/window_mouse.h"
#include "framework/core/window_win32.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_input.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/platform/headless/headless_window_surface.h"
#include "framework/platform/win32_defs.h"
#include "framework/screen/screen_component.h"
#include "framework/screen/screen_window.h"
#include "tests/support/screen_tree_fixtures.h"
#include "tests/support/headless_test.h"

namespace vell {
namespace {

namespace hl = platform::headless;
using screen2d::Screen2DByWindow;
using screen2d::stretchArea;

TEST(StretchArea, TheFourMethodsWithTruncatingArithmetic) {
  struct Case {
    int method;
    int cw, ch;
    Rect expected;
  };
  // Method 0 fits the whole picture: at 1280 x 800 the width is 640 * 800 / 480 = 1066 after
  // truncation, and x is (1280 - 1066) / 2 = 107. Method 1 covers the client area, so the height
  // becomes 960 and y -80. Method 2 fills it without keeping the proportions, and method 3 centres
  // the picture unscaled, with negative offsets when the client area is smaller. The unlisted
  // method 7 gives the result of method 0.
  const Case cases[] = {
      {0, 1280, 800, {107, 0, 1066, 800}},  {1, 1280, 800, {0, -80, 1280, 960}},
      {2, 1280, 800, {0, 0, 1280, 800}},    {3, 1280, 800, {320, 160, 640, 480}},
      {7, 1280, 800, {107, 0, 1066, 800}},  {0, 640, 600, {0, 60, 640, 480}},
      {1, 640, 600, {-80, 0, 800, 600}},    {3, 600, 400, {-20, -40, 640, 480}},
      {0, 640, 0, {320, 0, 0, 0}},  // a client area without height: nothing to draw into
  };
  for (const Case& c : cases)
    EXPECT_EQ(stretchArea(c.method, c.cw, c.ch, 640, 480), c.expected) << c.method << " " << c.cw << "x" << c.ch;
  // A picture without size must give an empty area rather than a division by zero.
  EXPECT_TRUE(stretchArea(0, 100, 100, 0, 0).isEmpty());
}

TEST(DibPresentation, RectanglesGrowByTheMarginAndModesAreValidated) {
  screen2d::DibSectionBitmap bitmap(640, 480);
  // 640 * 3 = 1920 is already a multiple of four, while 5 * 3 = 15 is padded to 16.
  EXPECT_EQ(bitmap.getImage()->rowStride(), 1920);
  screen2d::DibSectionBitmap odd(5, 1);
  EXPECT_EQ(odd.getImage()->rowStride(), 16);
  screen2d::win32::Screen2DImplDIBSection impl(nullptr, &bitmap, 640, 480, false);
  // The margin is 50 on each side, cut at the bitmap's edges: 0,0,10,10 grows to -50..60 and is
  // kept as 0,0,60,60, and 630,470,10,10 starts at 580,420 and keeps 60 x 60.
  impl.presentRect(0, 0, 10, 10);
  impl.presentRect(630, 470, 10, 10);
  // Without width there is nothing to show, and the rectangle must be dropped before it grows, or
  // the margin would give it an area.
  impl.presentRect(5, 5, 0, 10);
  impl.presentRect(700, 600, 10, 10);  // grown, still outside
  EXPECT_EQ(impl.queue(), (std::vector<Rect>{Rect(0, 0, 60, 60), Rect(580, 420, 60, 60)}));
  impl.flush(Rect(0, 0, 640, 480));  // no window: dropped
  EXPECT_TRUE(impl.queue().empty());

  struct Mode {
    int w, h, bits, freq;
    int ew, eh, ebits, efreq;
  };
  // Width and height stand or fall together, while depth and frequency are judged on their own:
  // 600 x 600 loses both sizes but keeps 16 bits and 999. The frequency cases mark the limits,
  // with 29 and 1000 turned into 0 and 999 kept.
  const Mode modes[] = {
      {800, 600, 32, 60, 800, 600, 32, 60}, {800, 600, 100, 60, 800, 600, 0, 60},
      {800, 600, 32, 29, 800, 600, 32, 0},  {600, 600, 16, 999, 0, 0, 16, 999},
      {1000000, 600, 15, 1000, 0, 0, 0, 0},
  };
  for (const Mode& m : modes) {
    impl.setMode(false, m.w, m.h, m.bits, m.freq);
    EXPECT_EQ(impl.modeWidth(), m.ew);
    EXPECT_EQ(impl.modeHeight(), m.eh);
    EXPECT_EQ(impl.modeBits(), m.ebits);
    EXPECT_EQ(impl.modeFrequency(), m.efreq);
  }
}

// Turns each logged call into a short string, so a test can compare both the events and their
// order with a plain list. Releases of the right and middle buttons and middle presses leave no
// entry.
class Events final : public screen2d::Screen2DInputListener {
 public:
  void onMouseMoved(std::int32_t x, std::int32_t y, std::uint32_t) override { add("moved", x, y); }
  void onLeftPressed(std::int32_t x, std::int32_t y, std::uint32_t, bool) override { add("pressed", x, y); }
  void onLeftReleased(std::int32_t x, std::int32_t y, std::uint32_t) override { add("released", x, y); }
  void onRightPressed(std::int32_t x, std::int32_t y, std::uint32_t, bool) override { add("right", x, y); }
  void onRightReleased(std::int32_t, std::int32_t, std::uint32_t) override {}
  void onMiddlePressed(std::int32_t, std::int32_t, std::uint32_t, bool) override {}
  void onMiddleReleased(std::int32_t, std::int32_t, std::uint32_t) override {}
  void onWheel(std::int32_t x, std::int32_t y, std::uint32_t, std::int32_t d) override {
    add("wheel" + std::to_string(d), x, y);
  }
  void onMouseLeft() override { log.push_back("left"); }
  // Only key presses are logged, but releases are marked as handled too.
  void onKey(bool& handled, std::int32_t code, bool down, bool) override {
    if (down) log.push_back("key" + std::to_string(code));
    handled = true;
  }
  void onChar(bool&, std::int32_t c, bool) override { log.push_back("char" + std::to_string(c)); }
  void onFocusGained() override { log.push_back("focus"); }
  void onFocusLost() override { log.push_back("blur"); }
  std::vector<std::string> log;

 private:
  void add(const std::string& what, int x, int y) {
    log.push_back(what + " " + std::to_string(x) + "," + std::to_string(y));
  }
};

// A resizable window whose base client size is 640 x 480, with its mouse and keyboard features.
class WindowScreenTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    hl::resetWindows();
    hl::resetWindowSurfaces();
    // These settings are shared by the whole process, so they go back to their defaults before a
    // screen is built; otherwise one test's mode could reach the next.
    screen2d::screenModeSettings() = screen2d::ScreenModeSettings{};
    window = std::make_shared<core::Window>();
    window->setBaseClientSize(640, 480);
    window->setClientSize(640, 480);
    window->setResizable(true);
    ASSERT_TRUE(window->create());
    mouse = std::make_shared<core::WindowMouse>(*window);
    keyboard = std::make_shared<core::WindowKeyboard>(*window);
    // The mouse and keyboard are attached to the window before the screen is built on it.
    window->setProperty("WindowMouse", mouse);
    window->setProperty("WindowKeyboard", keyboard);
    window->show();
    hwnd = core::WindowWin32::fromWindow(window.get())->getRaw().hwnd;
    screen = std::make_shared<Screen2DByWindow>(window);
    screen->getInput()->addListener(&events);
    // Messages caused by creating and showing the window are delivered now and then cleared from
    // the log, so each test starts with an empty one.
    pump();
    events.log.clear();
    // A picture that shows every misplaced pixel.
    auto pic = screentest::pattern(false, 640, 480, 0xABCDEF);
    // This draws into the canvas only. The window shows the picture after a test presents it or
    // something makes the window repaint.
    screen->getCanvas()->getImage()->drawImage(pic.get(), 0, 0, 0, 0, 640, 480);
  }
  void TearDown() override {
    // The screen is released before the fixture's hold on the window it was built on, and both go
    // before the headless state is reset.
    screen.reset();
    window.reset();
    hl::resetWindows();
    hl::resetWindowSurfaces();
    HeadlessTest::TearDown();
  }
  static void pump() {
    int code = 0;
    core::pumpWindowMessages(code);
  }
  // Pumps after the size change, so the screen has handled the new size when this returns and the
  // caller can read its drawing area.
  void resize(int w, int h) {
    hl::userResize(hwnd, w, h);
    pump();
  }
  // The window surface equals the canvas scaled by our own code into the drawing area, with
  // black outside it.
  void expectSurfaceShowsCanvas(const std::string& what) {
    const Rect area = screen->getWin32()->getDestRect();
    auto expected = image::ImageBRGB::create(area.width, area.height, 4);
    // At the base size the expected picture is a plain copy; at any other size it goes through the
    // image code's scaling, so the comparison can ask for exact pixels.
    if (area.width == 640 && area.height == 480) expected->drawImage(screen->getCanvas()->getImage().get(), 0, 0, 0, 0, 640, 480);
    else expected->drawImageScaled(screen->getCanvas()->getImage().get(), 0, 0, area.width, area.height, 0, 0, 640, 480, 255);
    const hl::WindowSurface s = hl::windowSurface(hwnd);
    // With an empty surface the loops below would compare nothing and pass.
    ASSERT_GT(s.width, 0) << what;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const bool inside = area.contains(x, y);
        const std::uint32_t want = inside ? expected->getPixelRgb(x - area.x, y - area.y) : 0u;
        ASSERT_EQ(s.at(x, y), want) << what << " at " << x << "," << y;
      }
  }

  std::shared_ptr<core::Window> window;
  std::shared_ptr<core::WindowMouse> mouse;
  std::shared_ptr<core::WindowKeyboard> keyboard;
  platform::HWND hwnd = 0;
  std::shared_ptr<Screen2DByWindow> screen;
  Events events;
};

TEST_F(WindowScreenTest, TheScreenIsABlackBgrImageOfTheBaseClientSize) {
  // The fixture's screen already holds the pattern, so a second one is made to see the initial
  // black.
  auto fresh = std::make_unique<Screen2DByWindow>(window);
  EXPECT_EQ(fresh->getWidth(), 640);
  EXPECT_EQ(fresh->getHeight(), 480);
  const image::Image& img = *fresh->getCanvas()->getImage();
  EXPECT_EQ(img.pixelFormat(), image::kFormatBRGB);
  EXPECT_EQ(img.rowStride(), 1920);
  EXPECT_EQ(img.getPixelRgb(320, 240), 0u);
  EXPECT_TRUE(fresh->canPresentRects());
  EXPECT_FALSE(fresh->isPresenting());
}

TEST_F(WindowScreenTest, PresentationIsOneToOneOrScaledByOurOwnCode) {
  screen->presentAll();
  screen->flushPresent();
  expectSurfaceShowsCanvas("unscaled");
  struct Size {
    int w, h;
  };
  // 1280 x 960 is exactly double and has no bands, 1280 x 800 leaves bands left and right, and 500
  // x 700 gives a 500 x 375 picture with bands above and below.
  for (const Size s : {Size{1280, 960}, Size{1280, 800}, Size{500, 700}}) {
    resize(s.w, s.h);
    screen->presentAll();
    screen->flushPresent();
    expectSurfaceShowsCanvas(std::to_string(s.w) + "x" + std::to_string(s.h));
  }
  // A small change shows up scaled in its neighbourhood only.
  resize(1280, 960);
  screen->presentAll();
  screen->flushPresent();
  // At twice the size these 4 x 4 pixels become 8 x 8 at 600,400. The whole surface is compared
  // afterwards, so a presented area that is too small shows up as stale pixels.
  screen->getCanvas()->getImage()->fillRect(300, 200, 4, 4, 0xFFFFFFFF);
  screen->presentRect(300, 200, 4, 4);
  screen->flushPresent();
  expectSurfaceShowsCanvas("one rectangle");
}

// A scene that changes every 4 ms, as a transition does, with the clock driven by hand: the
// flipper presents at most once per refresh of the window's display (its monitor's rate, 60 Hz
// when the monitor gives none), each time the latest state, and no change waits longer than one
// refresh; after a quiet spell a change is presented at once.
TEST_F(WindowScreenTest, TheFlipperPresentsTheLatestStateAtMostOncePerRefreshOfTheDisplay) {
  struct Case {
    std::uint32_t hz;
    std::uint64_t periodMs;  // the refresh period rounded up
    int framesPerSecond;
  };
  // 1000 / 50 is exactly 20 ms. A rate of 0 falls back to 60 Hz, whose 16.67 ms rounds up to 17.
  for (const Case c : {Case{50, 20, 50}, Case{0, 17, 60}}) {
    SCOPED_TRACE(c.hz);
    platform::DEVMODE mode;
    mode.dmPelsWidth = 1024;
    mode.dmPelsHeight = 768;
    mode.dmBitsPerPel = 32;
    mode.dmDisplayFrequency = c.hz;
    hl::setMonitors({hl::Monitor{platform::RECT{0, 0, 1024, 768}, platform::RECT{0, 0, 1024, 768}, {mode}, mode}});
    // The fixture's screen is replaced after the monitor is set, so the screen and flipper of this
    // round start with the rate under test.
    screen = std::make_shared<Screen2DByWindow>(window);
    auto root = screentest::make<imagecompo::ScreenComponent>(screen);
    root->setVisible(true);
    auto box = screentest::make<screentest::Box>(Rect(0, 0, 10, 10), 0xFFFF0000);
    root->addChild(box.get());
    box->setVisible(true);
    imagecompo::ScreenComponentFliper flipper(root.get());

    const std::uint64_t start = hl::nowMs();
    std::uint64_t nextChange = start, changedAt = 0, lastFrame = 0;
    std::int32_t x = 0;
    bool pending = false;
    int frames = 0;
    while (hl::nowMs() < start + 1000) {
      const std::uint64_t now = hl::nowMs();
      if (now >= nextChange) {
        box->setPosition(++x, 0);
        // While changes are waiting, changedAt stays at the oldest one; taking the newest would
        // hide a change that waited too long.
        if (!pending) changedAt = now;
        pending = true;
        // Adding to the planned time, not to the current one, keeps the changes on an even 4 ms
        // grid.
        nextChange += 4;
      }
      // The flipper does not tell whether it presented, so the surface's count before and after
      // the call decides.
      const int presentsBefore = hl::windowSurface(hwnd).presents;
      flipper.process();
      const hl::WindowSurface shown = hl::windowSurface(hwnd);
      if (shown.presents != presentsBefore) {
        // The first frame has no predecessor, so its distance to lastFrame means nothing.
        if (frames++ > 0) {
          // One millisecond of slack is needed because the clock is read in whole milliseconds:
          // frames 16.67 ms apart can look 16 apart.
          EXPECT_GE(now - lastFrame, c.periodMs - 1) << "two frames within one refresh";
        }
        EXPECT_LE(now - changedAt, c.periodMs) << "a change waited longer than a refresh";
        // The box is 10 pixels wide, so x + 9 is its last column and must be red. The next column
        // must match row 20, which lies below the box, or an older or newer position is showing.
        EXPECT_EQ(shown.at(x + 9, 5), 0xFF0000u) << "not the latest state at " << now - start;
        EXPECT_EQ(shown.at(x + 10, 5), shown.at(x + 10, 20));
        lastFrame = now;
        pending = false;
      }
      // The main loop's wait: the flipper's time-out or the scene's next change.
      const std::uint64_t untilChange = nextChange - hl::nowMs();
      // Waiting for the shorter of the two times never jumps over a change, so the subtraction
      // above cannot wrap below zero.
      hl::advanceMs(std::min<std::uint64_t>(flipper.getTimeout(core::getClockNs()), untilChange));
    }
    // In 1000 ms the count may miss the rate by one either way, depending on where the first and
    // last frames fall: 49 to 51 at 50 Hz, 59 to 61 at 60 Hz.
    EXPECT_GE(frames, c.framesPerSecond - 1);
    EXPECT_LE(frames, c.framesPerSecond + 1);
    // The scene's last change (a transition's end) still shows within a refresh.
    if (pending) {
      // The loop can end with a change still held back. Waiting just the flipper's own time-out
      // must be enough to bring exactly one more frame.
      hl::advanceMs(flipper.getTimeout(core::getClockNs()));
      const int presentsBefore = hl::windowSurface(hwnd).presents;
      flipper.process();
      EXPECT_EQ(hl::windowSurface(hwnd).presents, presentsBefore + 1);
      EXPECT_LE(hl::nowMs() - changedAt, c.periodMs);
      EXPECT_EQ(hl::windowSurface(hwnd).at(x + 9, 5), 0xFF0000u);
    }
    // With nothing left to show, the flipper must not wake the main loop again.
    EXPECT_EQ(flipper.getTimeout(core::getClockNs()), core::kNoTimeout);

    // 100 ms is longer than either refresh period, so the next change has no earlier frame to wait
    // for and the time-out must be 0.
    hl::advanceMs(100);
    box->setPosition(0, 0);
    EXPECT_EQ(flipper.getTimeout(core::getClockNs()), 0u);
    const int before = hl::windowSurface(hwnd).presents;
    flipper.process();
    EXPECT_EQ(hl::windowSurface(hwnd).presents, before + 1);
  }
}

TEST_F(WindowScreenTest, ExposeRepaintsTheLastImageWithBlackBands) {
  resize(1280, 800);
  hl::userExpose(hwnd);
  pump();
  expectSurfaceShowsCanvas("expose");
  // A size change repaints everything by itself.
  resize(700, 480);
  expectSurfaceShowsCanvas("resize");
}

TEST_F(WindowScreenTest, AltEnterTogglesFullScreenBeforeAnyKeyListener) {
  hl::keyDown(hwnd, platform::VK_MENU);
  hl::keyDown(hwnd, platform::VK_RETURN);
  pump();
  // Both the platform's state and the window's own flag are checked, since the two have to agree
  // after each toggle.
  EXPECT_NE(hl::windowState(hwnd).fullscreen, hl::Fullscreen::None);
  EXPECT_TRUE(window->isFullscreen());
  // Enter is released between the two presses while Alt stays down, so the second one is a new
  // press and not a repeat.
  hl::keyUp(hwnd, platform::VK_RETURN);
  hl::keyDown(hwnd, platform::VK_RETURN);
  pump();
  EXPECT_EQ(hl::windowState(hwnd).fullscreen, hl::Fullscreen::None);
  EXPECT_FALSE(window->isFullscreen());
  hl::keyUp(hwnd, platform::VK_RETURN);
  hl::keyUp(hwnd, platform::VK_MENU);
  pump();
  // 13 is the code of Enter; neither press may reach the listeners, as the toggle takes it first.
  for (const std::string& e : events.log) EXPECT_NE(e, "key13");
  // Plain keys and characters reach the screen's listeners.
  hl::keyDown(hwnd, 'A');
  pump();
  // The log is searched and not compared as a whole, because other keys and focus changes may have
  // left entries too.
  EXPECT_NE(std::find(events.log.begin(), events.log.end(), "key65"), events.log.end());
}

TEST_F(WindowScreenTest, APressInTheBlackBorderArrivesAtTheNearestEdgePixel) {
  resize(1280, 800);  // drawing area {107, 0, 1066, 800}
  events.log.clear();
  // The point maps back through the drawing area: (640 - 107) * 640 / 1066 = 320 and 400 * 480 /
  // 800 = 240.
  hl::mouseMove(hwnd, 640, 400);
  pump();
  EXPECT_EQ(events.log, std::vector<std::string>{"moved 320,240"});
  events.log.clear();
  hl::mouseMove(hwnd, 20, 400);  // into the border: the pointer leaves the screen
  pump();
  EXPECT_EQ(events.log, std::vector<std::string>{"left"});
  events.log.clear();
  hl::mouseButton(hwnd, 0, true, 20, 400);
  pump();
  // The press at x 20 lies left of the area, which starts at 107, so x is held at 0 while y still
  // maps to 240. The listener first gets a move there, then the press, and then a leave because
  // the pointer is still outside.
  EXPECT_EQ(events.log, (std::vector<std::string>{"moved 0,240", "pressed 0,240", "left"}));
}

TEST_F(WindowScreenTest, AnEmptyDrawingAreaTakesNoInputAndPresentsNothing) {
  // One pixel wide: the fitted area is {0, 240, 1, 0}.
  resize(1, 480);
  ASSERT_TRUE(screen->getWin32()->getDestRect().isEmpty());
  events.log.clear();
  // The events aim at the empty area's own corner, 0,240, so they are not turned away merely for
  // being far from it.
  hl::mouseMove(hwnd, 0, 240);
  hl::mouseButton(hwnd, 0, true, 0, 240);
  hl::mouseWheel(hwnd, 1, 0, 240);
  pump();
  EXPECT_TRUE(events.log.empty());
  // Presenting and repainting with no area have no result to compare; they only have to get
  // through, and the check after the next resize shows that the screen still works.
  screen->presentAll();
  screen->flushPresent();
  hl::userExpose(hwnd);
  pump();
  // Back to a real size: everything works again.
  resize(640, 480);
  screen->presentAll();
  screen->flushPresent();
  expectSurfaceShowsCanvas("after the empty area");
}

TEST_F(WindowScreenTest, TheImeCaretIsPlacedThroughTheScaling) {
  // Twice the base size without bands, so the caret at 100,50 must be reported at 200,100 in the
  // window.
  resize(1280, 960);
  screen->getInput()->setImePosition(100, 50);
  const hl::TextInputRect r = hl::textInputRect(hwnd);
  ASSERT_TRUE(r.set);
  EXPECT_EQ(r.rect.left, 200);
  EXPECT_EQ(r.rect.top, 100);
}

}  // namespace
}  // namespace vell
