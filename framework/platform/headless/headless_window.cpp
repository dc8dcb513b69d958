/*
 * Simulates a desktop in memory: monitors, windows, focus, pointer, display modes and frame sizes.
 * The common code drives it through the window system interface and tests through the free
 * functions at the end; user actions such as moving or maximising run the same methods as the
 * program's own calls. Methods that change geometry or focus update their record first and then
 * notify the common code, so what it queries in response is already the new state. The backend
 * makes the instance, and the test functions reach it through sim().
 */
#include "framework/platform/headless/headless_window.h"

#include <algorithm>
#include <map>

#include "framework/platform/headless/headless_backend.h"
#include "framework/platform/headless/headless_input.h"
#include "framework/platform/headless/headless_joystick.h"
#include "framework/platform/window_system.h"

namespace vell::platform {
namespace {

// Only a popup without caption or sizing frame is borderless. WS_OVERLAPPED is zero, so a style of
// 0 lacks WS_POPUP and counts as bordered.
bool bordered(std::uint32_t style) { return (style & (WS_CAPTION | WS_THICKFRAME)) != 0 || (style & WS_POPUP) == 0; }

struct SimWindow {
  // Creation number; the map is sorted by handle, so handles() needs this to list windows oldest
  // first.
  std::uint64_t order = 0;
  RECT client;
  // Where restore and leaveFullscreen put the client area back. Moves and sizes made while
  // maximised or minimised do not touch it.
  RECT remembered;  // the window manager's restored rectangle
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool resizable = false;
  bool bordered = true;
  bool topmost = false;
  std::u16string title;
  WindowIcon icon;
  int backgroundPaints = 0;
  headless::Fullscreen fullscreen = headless::Fullscreen::None;
  // This and the mode index stay -1 until selectFullscreenMode succeeds, and leaving fullscreen
  // clears both again.
  int selectedDisplay = -1;
  int selectedMode = -1;
  int fullscreenDisplay = -1;
};

DEVMODE mode(std::uint32_t w, std::uint32_t h) {
  DEVMODE m;
  m.dmPelsWidth = w;
  m.dmPelsHeight = h;
  m.dmBitsPerPel = 32;
  m.dmDisplayFrequency = 60;
  return m;
}

// A monitor as set, and what the display shows now.
struct SimMonitor {
  headless::Monitor layout;  // as set
  // The bounds, work area and current mode change while an exclusive mode is active and are copied
  // back from the layout when it ends.
  RECT bounds;
  RECT work;
  DEVMODE current;
};

// A monitor given without modes gets a single one of its own size, which also becomes its desktop
// mode: bounds of 1280 x 1024 give 1280 x 1024 at 32 bits and 60 Hz. When modes are given, the
// desktop mode is taken as the caller set it.
SimMonitor makeMonitor(headless::Monitor m) {
  if (m.modes.empty()) {
    m.modes = {mode(static_cast<std::uint32_t>(m.bounds.width()), static_cast<std::uint32_t>(m.bounds.height()))};
    m.desktop = m.modes[0];
  }
  return SimMonitor{m, m.bounds, m.work, m.desktop};
}

// A desktop with a simple window manager: it maximises into the work area of the window's
// monitor, remembers the restored rectangle and moves the focus as windows are shown and hidden.
class HeadlessWindowSystem final : public detail::WindowSystem {
 public:
  HeadlessWindowSystem() { resetDesktop(); }

  // Serves the constructor and resetWindows. Focus is cleared directly, without notifying windows
  // that were just erased, and the creation counter is left running, so later windows still sort
  // after earlier ones.
  void resetDesktop() {
    windows_.clear();
    headless::Monitor m{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 768}, {mode(640, 480), mode(800, 600), mode(1024, 768)},
                        mode(1024, 768)};
    monitors_ = {makeMonitor(m)};
    refuseModes_ = false;
    modeChanges_ = 0;
    insets_ = {};
    focus_ = 0;
    cursor_ = POINT{};
    cursorVisible_ = true;
    screenSaverEnabled_ = true;
  }

  bool initVideo(std::u16string*) override { return true; }

  // The new window is hidden, in its normal state and without focus; its style flags come later
  // through applyStyle.
  bool createNative(HWND hwnd, const WindowCreateParams& params, const RECT& client, bool) override {
    SimWindow w;
    w.order = nextOrder_++;
    w.client = client;
    w.remembered = client;
    w.title = params.title;
    w.icon = params.icon;
    windows_[hwnd] = w;
    return true;
  }

  void destroyNative(HWND hwnd) override {
    windows_.erase(hwnd);
    // Dropped without a notification, as the window that would receive it is already gone.
    if (focus_ == hwnd) focus_ = 0;
  }

  void setTitle(HWND hwnd, const std::u16string& title) override {
    if (SimWindow* w = find(hwnd)) w->title = title;
  }

  // Changes flags only: the client rectangle stays the same when the border comes or goes, and the
  // border counts again at the next maximize.
  void applyStyle(HWND hwnd, std::uint32_t style, std::uint32_t exStyle) override {
    if (SimWindow* w = find(hwnd)) {
      w->resizable = (style & WS_THICKFRAME) != 0;
      w->bordered = bordered(style);
      w->topmost = (exStyle & WS_EX_TOPMOST) != 0;
    }
  }

  bool clientRect(HWND hwnd, RECT& client) override {
    SimWindow* w = find(hwnd);
    if (!w) return false;
    client = w->client;
    return true;
  }

  detail::Insets frameInsets() override { return insets_; }

  void moveClient(HWND hwnd, std::int32_t x, std::int32_t y) override {
    SimWindow* w = find(hwnd);
    // A fullscreen window keeps the rectangle it was given, so moves are ignored, without a
    // notification, until it leaves.
    if (!w || w->fullscreen != headless::Fullscreen::None) return;
    const std::int32_t width = w->client.width(), height = w->client.height();
    w->client = RECT{x, y, x + width, y + height};
    // While maximised or minimised the saved rectangle must survive, or restore would have no
    // normal position to return to.
    if (!w->maximized && !w->minimized) w->remembered = w->client;
    detail::notifyWindowMoved(hwnd);
  }

  void resizeClient(HWND hwnd, std::int32_t width, std::int32_t height) override {
    SimWindow* w = find(hwnd);
    if (!w || w->fullscreen != headless::Fullscreen::None) return;
    // The top-left corner stays fixed and each side is at least one pixel: a request for 0 x -5
    // gives 1 x 1.
    w->client.right = w->client.left + std::max(1, width);
    w->client.bottom = w->client.top + std::max(1, height);
    if (!w->maximized && !w->minimized) w->remembered = w->client;
    detail::notifyWindowResized(hwnd);
  }

  void setTopmost(HWND hwnd, bool topmost) override {
    if (SimWindow* w = find(hwnd)) w->topmost = topmost;
  }

  void show(HWND hwnd, bool activate) override {
    SimWindow* w = find(hwnd);
    if (!w) return;
    w->visible = true;
    // A minimised window becomes visible but takes no focus.
    if (activate && !w->minimized) setFocus(hwnd);
  }

  void hide(HWND hwnd) override {
    SimWindow* w = find(hwnd);
    if (!w) return;
    w->visible = false;
    // No other window is picked to take over; the focus goes to none until something asks for it.
    if (focus_ == hwnd) setFocus(0);
  }

  void maximize(HWND hwnd) override {
    SimWindow* w = find(hwnd);
    if (!w || w->maximized) return;
    // From the minimised state the rectangle was already saved on the way in, so it is not taken
    // again.
    if (!w->minimized) w->remembered = w->client;
    w->minimized = false;
    w->maximized = true;
    const SimMonitor& m = monitorOf(w->client);
    const detail::Insets in = w->bordered ? insets_ : detail::Insets{};
    // The frame has to fit inside the work area too: an area of 0,0 to 1024,768 with insets 4, 24,
    // 4, 4 gives a client rectangle of 4,24 to 1020,764. A borderless window fills the whole area.
    w->client = RECT{m.work.left + in.left, m.work.top + in.top, m.work.right - in.right, m.work.bottom - in.bottom};
    detail::notifyWindowResized(hwnd);
    detail::notifyWindowMoved(hwnd);
  }

  void minimize(HWND hwnd) override {
    SimWindow* w = find(hwnd);
    if (!w || w->minimized) return;
    // A maximised window has its normal rectangle saved already, and its client rectangle is the
    // work area; saving that would lose the normal one.
    if (!w->maximized) w->remembered = w->client;
    w->minimized = true;
    // The loss of focus is notified before the resize.
    if (focus_ == hwnd) setFocus(0);
    detail::notifyWindowResized(hwnd);
  }

  void restore(HWND hwnd) override {
    SimWindow* w = find(hwnd);
    // A window in its normal state is left alone and nothing is notified.
    if (!w || (!w->maximized && !w->minimized)) return;
    w->maximized = false;
    w->minimized = false;
    w->client = w->remembered;
    detail::notifyWindowResized(hwnd);
    detail::notifyWindowMoved(hwnd);
  }

  void raise(HWND hwnd) override {
    // No stacking order is simulated, so raising means taking the focus, and it neither shows a
    // hidden window nor restores a minimised one.
    if (SimWindow* w = find(hwnd); w && w->visible && !w->minimized) setFocus(hwnd);
  }

  bool isVisible(HWND hwnd) override { return find(hwnd) && find(hwnd)->visible; }
  bool isMaximized(HWND hwnd) override { return find(hwnd) && find(hwnd)->maximized; }
  bool isMinimized(HWND hwnd) override { return find(hwnd) && find(hwnd)->minimized; }
  bool isFullscreen(HWND hwnd) override { return find(hwnd) && find(hwnd)->fullscreen != headless::Fullscreen::None; }
  HWND focusWindow() override { return focus_; }

  int displayCount() override { return static_cast<int>(monitors_.size()); }
  bool displayBounds(int index, RECT& bounds) override {
    if (!validDisplay(index)) return false;
    bounds = monitors_[static_cast<std::size_t>(index)].bounds;
    return true;
  }
  bool displayUsableBounds(int index, RECT& bounds) override {
    if (!validDisplay(index)) return false;
    bounds = monitors_[static_cast<std::size_t>(index)].work;
    return true;
  }

  // An invalid display counts as having no modes, which lets displayMode and selectFullscreenMode
  // check display and mode index with one comparison.
  int displayModeCount(int display) override {
    return validDisplay(display) ? static_cast<int>(monitors_[static_cast<std::size_t>(display)].layout.modes.size()) : 0;
  }
  bool displayMode(int display, int index, DEVMODE& m) override {
    if (index < 0 || index >= displayModeCount(display)) return false;
    m = monitors_[static_cast<std::size_t>(display)].layout.modes[static_cast<std::size_t>(index)];
    return true;
  }
  // Gives the mode the monitor was set up with, even while an exclusive window shows another;
  // currentDisplayMode reports that one.
  bool desktopDisplayMode(int display, DEVMODE& m) override {
    if (!validDisplay(display)) return false;
    m = monitors_[static_cast<std::size_t>(display)].layout.desktop;
    return true;
  }
  bool currentDisplayMode(int display, DEVMODE& m) override {
    if (!validDisplay(display)) return false;
    m = monitors_[static_cast<std::size_t>(display)].current;
    return true;
  }
  // Only records the choice. The display switches in enterFullscreen, which requires the same
  // display to be passed.
  bool selectFullscreenMode(HWND hwnd, int display, int modeIndex) override {
    SimWindow* w = find(hwnd);
    if (!w || refuseModes_ || modeIndex < 0 || modeIndex >= displayModeCount(display)) return false;
    w->selectedDisplay = display;
    w->selectedMode = modeIndex;
    return true;
  }
  bool enterFullscreen(HWND hwnd, int display, bool exclusive) override {
    SimWindow* w = find(hwnd);
    if (!w || !validDisplay(display)) return false;
    if (w->fullscreen != headless::Fullscreen::None) leaveFullscreen(hwnd);
    SimMonitor& m = monitors_[static_cast<std::size_t>(display)];
    if (exclusive) {
      if (refuseModes_ || w->selectedDisplay != display || w->selectedMode < 0) return false;
      m.current = m.layout.modes[static_cast<std::size_t>(w->selectedMode)];
      // The monitor shrinks or grows from its fixed top-left corner: 800 x 600 on a monitor at
      // 1024,0 gives bounds of 1024,0 to 1824,600, and the work area becomes the same.
      m.bounds.right = m.bounds.left + static_cast<std::int32_t>(m.current.dmPelsWidth);
      m.bounds.bottom = m.bounds.top + static_cast<std::int32_t>(m.current.dmPelsHeight);
      m.work = m.bounds;
      ++modeChanges_;
    }
    if (!w->maximized && !w->minimized) w->remembered = w->client;
    w->fullscreen = exclusive ? headless::Fullscreen::Exclusive : headless::Fullscreen::Desktop;
    w->fullscreenDisplay = display;
    // The bounds already reflect a mode set above, so an exclusive window takes the mode's size
    // and a desktop one the monitor's present size.
    w->client = m.bounds;
    detail::notifyWindowResized(hwnd);
    detail::notifyWindowMoved(hwnd);
    return true;
  }
  void leaveFullscreen(HWND hwnd) override {
    SimWindow* w = find(hwnd);
    if (!w || w->fullscreen == headless::Fullscreen::None) return;
    // Desktop fullscreen did not alter the monitor, so there is nothing to put back. The index is
    // checked again because setMonitors may have installed a shorter list in the meantime.
    if (w->fullscreen == headless::Fullscreen::Exclusive && validDisplay(w->fullscreenDisplay)) {
      SimMonitor& m = monitors_[static_cast<std::size_t>(w->fullscreenDisplay)];
      m.current = m.layout.desktop;
      m.bounds = m.layout.bounds;
      m.work = m.layout.work;
    }
    w->fullscreen = headless::Fullscreen::None;
    w->selectedDisplay = w->selectedMode = w->fullscreenDisplay = -1;
    w->client = w->remembered;
    detail::notifyWindowResized(hwnd);
    detail::notifyWindowMoved(hwnd);
  }

  void paintBackground(HWND hwnd) override {
    // Nothing is drawn; the count reaches tests through windowState.
    if (SimWindow* w = find(hwnd)) ++w->backgroundPaints;
  }

  bool cursorPos(POINT& point) override {
    point = cursor_;
    return true;
  }
  void setCursorVisible(bool visible) override { cursorVisible_ = visible; }
  void setScreenSaverEnabled(bool enabled) override { screenSaverEnabled_ = enabled; }

  // ---- test controls
  SimWindow* find(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
  }

  // Takes 0 for no window, and setting the present owner again sends nothing. The new owner is
  // stored before either notification, so focusWindow already returns it when the old window hears
  // of its loss, which comes before the new one's gain.
  void setFocus(HWND hwnd) {
    if (focus_ == hwnd) return;
    const HWND old = focus_;
    focus_ = hwnd;
    if (old) detail::notifyWindowFocus(old, false);
    if (hwnd) detail::notifyWindowFocus(hwnd, true);
  }

  bool validDisplay(int index) { return index >= 0 && index < displayCount(); }

  const SimMonitor& monitorOf(const RECT& r) {
    const HMONITOR m = monitorFromRect(r, MONITOR_DEFAULTTONEAREST);
    // Monitor handles are read as index plus one: 1 is the first monitor, 2 the second. Zero or a
    // number past the end falls back to the first.
    const std::size_t i = m >= 1 && m <= monitors_.size() ? static_cast<std::size_t>(m - 1) : 0;
    return monitors_[i];
  }

  std::vector<HWND> handles() {
    std::vector<std::pair<std::uint64_t, HWND>> v;
    for (auto& [h, w] : windows_) v.emplace_back(w.order, h);
    // Pairs compare by creation number first: handle 9 made as number 0 and handle 5 made as
    // number 1 come out as 9, 5.
    std::sort(v.begin(), v.end());
    std::vector<HWND> out;
    for (auto& p : v) out.push_back(p.second);
    return out;
  }

  // Public because the test functions below set and read these members directly; the window map
  // and the focus are reached through methods.
  std::vector<SimMonitor> monitors_;
  detail::Insets insets_;
  bool refuseModes_ = false;
  int modeChanges_ = 0;
  POINT cursor_;
  bool cursorVisible_ = true;
  bool screenSaverEnabled_ = true;

 private:
  std::map<HWND, SimWindow> windows_;
  HWND focus_ = 0;
  std::uint64_t nextOrder_ = 0;
};

// Returns the pointer by reference so that makeWindowSystem can set it; it is null until then.
HeadlessWindowSystem*& instance() {
  static HeadlessWindowSystem* s = nullptr;
  return s;
}

// The controls act only when the headless window system is the one in use (the instance is
// made by the headless backend alone).
HeadlessWindowSystem* sim() {
  detail::windowSystem();
  return instance();
}

}  // namespace

namespace headless {

detail::WindowSystem* HeadlessBackend::makeWindowSystem() {
  auto* s = new HeadlessWindowSystem;
  instance() = s;
  return s;
}

void setMonitors(const std::vector<Monitor>& monitors) {
  auto* s = sim();
  if (!s) return;
  // Windows are neither moved nor notified, so those already open keep their rectangles and state.
  s->monitors_.clear();
  for (const Monitor& m : monitors) s->monitors_.push_back(makeMonitor(m));
}

void refuseDisplayModeChanges(bool refuse) {
  if (auto* s = sim()) s->refuseModes_ = refuse;
}

int displayModeChangeCount() {
  auto* s = sim();
  return s ? s->modeChanges_ : 0;
}

void setFrameInsets(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  // Windows already maximised keep their rectangle; the new insets count from the next maximize.
  if (auto* s = sim()) s->insets_ = detail::Insets{left, top, right, bottom};
}

WindowState windowState(HWND hwnd) {
  WindowState st;
  auto* s = sim();
  SimWindow* w = s ? s->find(hwnd) : nullptr;
  // An unknown handle, or another window system in use, gives the untouched default state.
  if (!w) return st;
  st.exists = true;
  st.visible = w->visible;
  st.maximized = w->maximized;
  st.minimized = w->minimized;
  st.focused = s->focusWindow() == hwnd;
  st.resizable = w->resizable;
  st.bordered = w->bordered;
  st.topmost = w->topmost;
  st.client = w->client;
  st.title = w->title;
  st.icon = w->icon;
  st.backgroundPaints = w->backgroundPaints;
  st.fullscreen = w->fullscreen;
  return st;
}

std::vector<HWND> windowHandles() {
  auto* s = sim();
  return s ? s->handles() : std::vector<HWND>{};
}

void userClose(HWND hwnd) {
  // Only passes on the request; the window's record stays until destroyNative is called.
  if (sim() && sim()->find(hwnd)) detail::notifyWindowCloseRequested(hwnd);
}

void userQuit() {
  if (sim()) detail::notifyQuitRequested();
}

void userMove(HWND hwnd, std::int32_t clientX, std::int32_t clientY) {
  if (auto* s = sim()) s->moveClient(hwnd, clientX, clientY);
}

void userResize(HWND hwnd, std::int32_t clientWidth, std::int32_t clientHeight) {
  if (auto* s = sim()) s->resizeClient(hwnd, clientWidth, clientHeight);
}

void userMaximize(HWND hwnd) {
  if (auto* s = sim()) s->maximize(hwnd);
}

void userMinimize(HWND hwnd) {
  if (auto* s = sim()) s->minimize(hwnd);
}

void userRestore(HWND hwnd) {
  if (auto* s = sim()) s->restore(hwnd);
}

void userFocus(HWND hwnd) {
  auto* s = sim();
  if (!s) return;
  // Zero passes this check and takes the focus from the window that has it, as when the user turns
  // to another program. Visibility is not checked, unlike in raise.
  if (hwnd && !s->find(hwnd)) return;
  s->setFocus(hwnd);
}

void userExpose(HWND hwnd) {
  if (sim() && sim()->find(hwnd)) detail::notifyWindowExposed(hwnd);
}

void setCursorPos(std::int32_t screenX, std::int32_t screenY) {
  // The point is not clipped to the monitors and no event is queued; mouseMove does the queuing.
  if (auto* s = sim()) s->cursor_ = POINT{screenX, screenY};
}

bool cursorVisible() {
  auto* s = sim();
  // Without the headless window system the answer is true, the same as the desktop's starting
  // value.
  return !s || s->cursorVisible_;
}

bool screenSaverEnabled() {
  auto* s = sim();
  return !s || s->screenSaverEnabled_;
}

void resetWindows() {
  auto* s = sim();
  if (!s) return;
  detail::resetWindowsForTesting();
  detail::resetInputForTesting();
  resetHeldInput();
  resetJoysticks();
  // The desktop goes last, so a native call made during the resets above still finds its window,
  // and whatever they change here is cleared as well.
  s->resetDesktop();
}

}  // namespace headless
}  // namespace vell::platform
