/*
 * Checks how a window enters and leaves full screen on a simulated desktop: which display mode is
 * picked, what is put back afterwards, and which message box a failure shows. The fixture sets up
 * the monitors, then makes a window and a double that supplies the screen settings: forced size,
 * forced colour depth, or keeping the desktop mode. The tests compare what the window reports, the
 * raw window's own flags and the state of the headless desktop. Focus and key input is queued, so
 * pumpAll() has to run before its effect can be checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/window.h"
#include "framework/core/window_win32.h"
#include "framework/platform/headless/headless_input.h"
#include "framework/platform/headless/headless_message_box.h"
#include "tests/framework/core/window_fixture.h"
#include "tests/support/fullscreen_double.h"

namespace vell::core {
namespace {

namespace hl = platform::headless;
namespace pf = platform;
using testsupport::pumpAll;

pf::DEVMODE mode(std::uint32_t w, std::uint32_t h, std::uint32_t bits = 32, std::uint32_t hz = 60) {
  pf::DEVMODE m;
  m.dmPelsWidth = w;
  m.dmPelsHeight = h;
  m.dmBitsPerPel = bits;
  m.dmDisplayFrequency = hz;
  return m;
}

const pf::RECT kWide{0, 0, 1920, 1080};

hl::Monitor wideMonitor(std::vector<pf::DEVMODE> modes, pf::DEVMODE desktop = mode(1920, 1080)) {
  return hl::Monitor{kWide, kWide, std::move(modes), desktop};
}

std::vector<pf::DEVMODE> standardModes() { return {mode(640, 480), mode(800, 600), mode(1024, 768), mode(1920, 1080)}; }

class FullscreenTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    hl::setMonitors({wideMonitor(standardModes())});
  }
  // The double was built on the window, so it goes first, and both go before the base class resets
  // the headless windows.
  void TearDown() override {
    screen.reset();
    window.reset();
    WindowTest::TearDown();
  }
  // The default base size of 800 x 600 is also a listed mode, so the tests that change the mode
  // without forcing a size expect 800 x 600.
  void makeWindow(std::int32_t baseW = 800, std::int32_t baseH = 600) {
    window = std::make_unique<Window>();
    window->setPosition(100, 50);
    window->setBaseClientSize(baseW, baseH);
    ASSERT_TRUE(window->create());
    window->show();
    screen = std::make_unique<testsupport::ScreenFullscreenDouble>(*window);
    pumpAll();
  }
  WindowWin32Raw& raw() { return WindowWin32::fromWindow(window.get())->getRaw(); }
  pf::HWND hwnd() { return raw().hwnd; }
  // Asks the platform for the mode in force on the first display, independently of what the window
  // remembers.
  pf::DEVMODE currentMode() {
    pf::DEVMODE m;
    pf::enumDisplaySettings(u"\\\\.\\DISPLAY1", pf::ENUM_CURRENT_SETTINGS, m);
    return m;
  }

  std::unique_ptr<Window> window;
  std::unique_ptr<testsupport::ScreenFullscreenDouble> screen;
};

std::optional<DisplayMode> best(WindowWin32Raw& raw, std::uint32_t w, std::uint32_t h) {
  return raw.findBestDisplayMode(w, h, 1);
}

TEST_F(FullscreenTest, DisplayModeScoring) {
  makeWindow();
  EXPECT_EQ(best(raw(), 800, 600), (DisplayMode{800, 600, 60, 32}));  // scales the picture largest
  // Between two modes of the same size true colour wins by its point; equal ones: the earlier.
  hl::setMonitors({wideMonitor({mode(800, 600, 16), mode(800, 600, 32, 75), mode(800, 600, 32, 60)})});
  // The 75 Hz mode wins just by being listed first: the refresh rate does not count in the score.
  EXPECT_EQ(best(raw(), 800, 600), (DisplayMode{800, 600, 75, 32}));
  // 15- and 8-bit modes are never chosen; nothing too small either.
  hl::setMonitors({wideMonitor({mode(800, 600, 15), mode(1024, 768, 8), mode(640, 480)})});
  EXPECT_EQ(best(raw(), 800, 600), std::nullopt);
  // A desktop mode without a size finds nothing.
  hl::setMonitors({wideMonitor(standardModes(), mode(0, 1080))});
  EXPECT_EQ(best(raw(), 800, 600), std::nullopt);
  // The score's terms: coverage first, aspect next, colour last.
  const DisplayMode desktop{1920, 1080, 60, 32};
  // A 4:3 picture 1080 high is 1440 wide, three quarters of 1920, which agrees with the 75000 for
  // coverage. The aspect ratios differ by about 0.444, giving 5.56, and true colour adds 1: about
  // 75006.56 in all.
  EXPECT_NEAR(WindowWin32Raw::scoreDisplayMode(800, 600, desktop, {800, 600, 60, 32}), 75000 + (1 - (16.0 / 9 - 4.0 / 3)) * 10 + 1, 1e-6);
  EXPECT_EQ(WindowWin32Raw::scoreDisplayMode(800, 600, desktop, {0, 0, 60, 32}), 0);
}

TEST_F(FullscreenTest, EnterChangesTheModeAndLeaveRestoresTheWindowedPlacement) {
  makeWindow();
  const WindowPoint pos = window->getPosition();
  const std::uint32_t style = pf::getWindowStyle(hwnd());
  ASSERT_TRUE(window->setFullscreen(true));
  EXPECT_TRUE(window->isFullscreen());
  EXPECT_TRUE(raw().fullscreen);
  EXPECT_TRUE(raw().displayModeChanged);
  EXPECT_TRUE(raw().reenterFullscreen);
  EXPECT_EQ(hl::windowState(hwnd()).fullscreen, hl::Fullscreen::Exclusive);
  EXPECT_EQ(currentMode().dmPelsWidth, 800u);
  EXPECT_EQ(hl::windowState(hwnd()).client, (pf::RECT{0, 0, 800, 600}));
  // WS_VISIBLE is masked out so that the comparison is about the remaining style bits.
  EXPECT_EQ(pf::getWindowStyle(hwnd()) & ~pf::WS_VISIBLE, 0x86000000u);
  EXPECT_TRUE(pf::getWindowExStyle(hwnd()) & pf::WS_EX_TOPMOST);
  // The placement queries answer the windowed state meanwhile.
  EXPECT_EQ(window->getPosition(), pos);
  EXPECT_EQ(window->getClientSize(), (WindowSize{800, 600}));
  EXPECT_EQ(raw().fullscreenWidth, 800);

  ASSERT_TRUE(window->setFullscreen(false));
  EXPECT_FALSE(raw().fullscreen);
  EXPECT_EQ(hl::windowState(hwnd()).fullscreen, hl::Fullscreen::None);
  EXPECT_EQ(currentMode().dmPelsWidth, 1920u);
  EXPECT_EQ(window->getPosition(), pos);
  EXPECT_EQ(window->getClientSize(), (WindowSize{800, 600}));
  EXPECT_EQ(pf::getWindowStyle(hwnd()), style);
  EXPECT_FALSE(pf::getWindowExStyle(hwnd()) & pf::WS_EX_TOPMOST);
  // Entering adds to the count and going back to the desktop mode does not, so a full round trip
  // leaves 1.
  EXPECT_EQ(hl::displayModeChangeCount(), 1);
}

TEST_F(FullscreenTest, ForcedSizesAreTheOnesTestedAndSet) {
  makeWindow();
  screen->forcedWidth = 1024;
  screen->forcedHeight = 768;
  ASSERT_TRUE(window->setFullscreen(true));
  // Without the forced size the search would have picked 800 x 600, as the scoring test shows.
  EXPECT_EQ(currentMode().dmPelsWidth, 1024u);
  EXPECT_EQ(currentMode().dmPelsHeight, 768u);
  EXPECT_EQ(hl::windowState(hwnd()).client, (pf::RECT{0, 0, 1024, 768}));
  ASSERT_TRUE(window->setFullscreen(false));

  // A forced size no mode has fails the test: box 2, owned by the window.
  screen->forcedWidth = 1000;
  screen->forcedHeight = 700;
  EXPECT_FALSE(window->setFullscreen(true));
  EXPECT_FALSE(window->isFullscreen());
  // Zero stands for no forced size, so this attempt fails on the colour depth alone: the listed
  // modes are all 32-bit.
  screen->forcedWidth = screen->forcedHeight = 0;
  screen->forcedBits = 16;  // the same for a colour depth that no mode has
  EXPECT_FALSE(window->setFullscreen(true));
  const auto boxes = hl::messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& b : boxes) {
    EXPECT_EQ(b.caption, u"Error: changeToFullscreen failed.");
    EXPECT_EQ(b.owner, hwnd());
    EXPECT_EQ(b.type & 0xFFFF0000u, 0x50000u);
    EXPECT_EQ(b.text.substr(0, 43), u"Cannot change display settings immediately.");
  }
  // Still 1 from the successful entry above: the two failed attempts did not change the mode.
  EXPECT_EQ(hl::displayModeChangeCount(), 1);
}

TEST_F(FullscreenTest, NoSuitableModeAndAFailedChangeShowTheirBoxes) {
  makeWindow();
  // A desktop mode of 0 x 0 makes the search come back empty, so there is no mode to try.
  hl::setMonitors({wideMonitor(standardModes(), mode(0, 0))});
  EXPECT_FALSE(window->setFullscreen(true));
  auto boxes = hl::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type & 0xFFFF0000u, 0x52000u & 0xFFFF0000u);
  EXPECT_EQ(boxes[0].type & pf::MB_TASKMODAL, pf::MB_TASKMODAL);
  EXPECT_EQ(boxes[0].text.substr(0, 36), u"Cannot find a suitable display mode.");

  hl::clearMessageBoxes();
  hl::setMonitors({wideMonitor(standardModes())});
  // Now a mode is found but setting it fails, at a point where the window is already hidden, so it
  // must be shown again and its style must be as before.
  hl::refuseDisplayModeChanges(true);
  const std::uint32_t style = pf::getWindowStyle(hwnd());
  EXPECT_FALSE(window->setFullscreen(true));
  boxes = hl::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, 0u);  // the window is hidden while this box shows
  EXPECT_EQ(boxes[0].type, pf::MB_OK);
  EXPECT_EQ(boxes[0].text.substr(0, 34), u"Failed to change display settings.");
  EXPECT_TRUE(hl::windowState(hwnd()).visible);
  EXPECT_EQ(pf::getWindowStyle(hwnd()), style);
  EXPECT_FALSE(raw().fullscreen);
  EXPECT_EQ(hl::displayModeChangeCount(), 0);
}

TEST_F(FullscreenTest, KeepingTheDisplayModeCoversTheNearestMonitorAndNeverChangesIt) {
  makeWindow();
  screen->noChangeDisplayMode = true;
  ASSERT_TRUE(window->setFullscreen(true));
  EXPECT_FALSE(raw().displayModeChanged);
  EXPECT_EQ(hl::windowState(hwnd()).fullscreen, hl::Fullscreen::Desktop);
  // Without a mode change the client area takes the whole monitor, so the full-screen width is
  // 1920 and not the base 800.
  EXPECT_EQ(hl::windowState(hwnd()).client, kWide);
  EXPECT_EQ(raw().fullscreenWidth, 1920);
  ASSERT_TRUE(window->setFullscreen(false));
  EXPECT_EQ(hl::displayModeChangeCount(), 0);
  EXPECT_EQ(currentMode().dmPelsWidth, 1920u);
  EXPECT_EQ(window->getCurrentPosition(), (WindowPoint{100, 50}));
}

TEST_F(FullscreenTest, OnOneMonitorDeactivationLeavesAndActivationReenters) {
  makeWindow();
  ASSERT_TRUE(window->setFullscreen(true));
  hl::userFocus(0);  // another application comes to the front
  pumpAll();
  // The raw flag follows what is on the screen, so it drops while the focus is away, and the
  // desktop mode comes back with it.
  EXPECT_FALSE(raw().fullscreen);
  EXPECT_TRUE(hl::windowState(hwnd()).minimized);  // re-entry is armed
  EXPECT_EQ(currentMode().dmPelsWidth, 1920u);
  EXPECT_TRUE(window->isFullscreen());  // the state the window reports stays
  hl::userFocus(hwnd());
  pumpAll();
  EXPECT_TRUE(raw().fullscreen);
  EXPECT_FALSE(hl::windowState(hwnd()).minimized);
  EXPECT_EQ(currentMode().dmPelsWidth, 800u);

  // Without re-entry armed: leave, but no minimising and no re-entry.
  raw().reenterFullscreen = false;
  hl::userFocus(0);
  pumpAll();
  EXPECT_FALSE(raw().fullscreen);
  EXPECT_FALSE(hl::windowState(hwnd()).minimized);
  hl::userFocus(hwnd());
  pumpAll();
  // The re-entry flag was cleared by hand, so getting the focus back is not enough to return.
  EXPECT_FALSE(raw().fullscreen);
}

TEST_F(FullscreenTest, WithTwoMonitorsDeactivationLeavesTheWindowInPlace) {
  const pf::RECT right{1920, 0, 3200, 1024};
  // A second monitor of 1280 x 1024 to the right; its empty mode list does not matter, as full
  // screen stays on the first one.
  hl::setMonitors({wideMonitor(standardModes()), hl::Monitor{right, right, {}, {}}});
  makeWindow();
  ASSERT_TRUE(window->setFullscreen(true));
  hl::userFocus(0);
  pumpAll();
  EXPECT_TRUE(raw().fullscreen);
  EXPECT_FALSE(hl::windowState(hwnd()).minimized);
}

TEST_F(FullscreenTest, ASavedPositionOffEveryMonitorKeepsTheSize) {
  const pf::RECT right{1920, 0, 3200, 1024};
  hl::setMonitors({wideMonitor(standardModes()), hl::Monitor{right, right, {}, {}}});
  // Built by hand because makeWindow() would place the window at (100, 50), on the left monitor.
  window = std::make_unique<Window>();
  window->setPosition(2000, 100);  // on the right monitor
  window->setBaseClientSize(640, 480);
  ASSERT_TRUE(window->create());
  window->show();
  screen = std::make_unique<testsupport::ScreenFullscreenDouble>(*window);
  screen->noChangeDisplayMode = true;
  ASSERT_TRUE(window->setFullscreen(true));
  EXPECT_EQ(hl::windowState(hwnd()).client, right);
  // The right monitor moves below the saved position: the window stays over it.
  const pf::RECT lower{1920, 600, 3200, 1624};
  hl::setMonitors({wideMonitor(standardModes()), hl::Monitor{lower, lower, {}, {}}});
  ASSERT_TRUE(window->setFullscreen(false));
  EXPECT_EQ(window->getClientSize(), (WindowSize{640, 480}));
  // The saved client area runs from y = 100 to 580 and the monitor now starts at y = 600, so they
  // no longer meet. The window moves to that monitor's top left corner with its size unchanged.
  EXPECT_EQ(window->getCurrentPosition(), (WindowPoint{1920, 600}));
  // The right monitor goes away: the window comes to the primary one.
  ASSERT_TRUE(window->setFullscreen(true));
  hl::setMonitors({wideMonitor(standardModes())});
  ASSERT_TRUE(window->setFullscreen(false));
  EXPECT_EQ(window->getClientSize(), (WindowSize{640, 480}));
  EXPECT_EQ(window->getCurrentPosition(), (WindowPoint{0, 0}));
}

TEST_F(FullscreenTest, StyleChangesInFullScreenApplyWhenLeaving) {
  makeWindow();
  ASSERT_TRUE(window->setFullscreen(true));
  window->setResizable(false);
  EXPECT_FALSE(window->isResizable());
  // The style in force stays the full-screen one; the new resizable state and client size are kept
  // and take effect when the window leaves.
  EXPECT_EQ(pf::getWindowStyle(hwnd()) & ~pf::WS_VISIBLE, 0x86000000u);
  window->setClientSize(640, 480);
  ASSERT_TRUE(window->setFullscreen(false));
  EXPECT_FALSE(pf::getWindowStyle(hwnd()) & pf::WS_THICKFRAME);
  EXPECT_FALSE(hl::windowState(hwnd()).resizable);
  EXPECT_EQ(window->getClientSize(), (WindowSize{640, 480}));
}

TEST_F(FullscreenTest, AltEnterTogglesAndDestroyingRestoresTheMode) {
  makeWindow();
  hl::keyDown(hwnd(), pf::VK_MENU);
  hl::keyDown(hwnd(), pf::VK_RETURN);
  hl::keyUp(hwnd(), pf::VK_RETURN);
  hl::keyUp(hwnd(), pf::VK_MENU);
  pumpAll();
  EXPECT_TRUE(window->isFullscreen());
  EXPECT_EQ(currentMode().dmPelsWidth, 800u);
  // Destroyed while still in full screen: the desktop mode must come back without a call to
  // setFullscreen(false).
  window->destroy();
  EXPECT_EQ(currentMode().dmPelsWidth, 1920u);
}

}  // namespace
}  // namespace vell::core
