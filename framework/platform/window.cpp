/*
 * Provides Windows-style window, placement, display-mode and monitor calls on top of one
 * WindowSystem made by the backend. A window lives as a WindowRecord in a shared map under its
 * handle, and its class name has to be registered before createWindow accepts it. Calls such as
 * showWindow and setWindowPos act on the window system; the notify functions then compare its
 * present state with the record and queue WM_SIZE, WM_MOVE and the like for the window's target.
 * Creation, destruction and updateWindow send their messages directly, so a handler may destroy
 * the window in the middle of a call, and code that goes on afterwards must look the handle up
 * again.
 */
#include "framework/platform/window.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "framework/platform/backend.h"
#include "framework/platform/window_system.h"

namespace vell::platform {
namespace detail {
namespace {

// These bits are held by the window system, not by the record. They are stripped from each style
// that is stored, and getWindowStyle adds them back from the live state.
constexpr std::uint32_t kStateBits = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE;
constexpr std::int32_t kDefaultClientWidth = 640;
constexpr std::int32_t kDefaultClientHeight = 480;

// The record exists from just before the native window is made until destroyWindow erases it.
// Rectangles in it are client areas; outer rectangles are computed from the style when asked for.
struct WindowRecord {
  HWND hwnd = 0;
  WindowTarget* target = nullptr;
  std::u16string className;
  std::u16string title;
  std::uint32_t style = 0;  // without the state bits
  std::uint32_t exStyle = 0;
  bool whiteBackground = false;
  // Set before WM_DESTROY goes out. From then on a second destroyWindow is refused and no further
  // notifications or paints are queued.
  bool destroying = false;
  // The client area of the restored window (screen coordinates).
  RECT normalClient;
  bool normalPending = false;  // set while maximised or minimised; applied on restore
  // Says that the content needs painting, while paintQueued says that a WM_PAINT is on its way.
  // They part after updateWindow, which paints at once and leaves the queued message where it is.
  bool invalid = false;
  bool paintQueued = false;
  // What the last WM_SIZE and WM_MOVE told.
  std::uint32_t sizeKind = SIZE_RESTORED;
  // Kept to suppress repeated messages; a minimised window is stored as 0 by 0.
  std::int32_t sizeW = 0, sizeH = 0;
  std::int32_t posX = 0, posY = 0;
  // A display mode chosen for full screen (CDS_FULLSCREEN), used when the window enters it.
  bool modeSelected = false;
  // Counted from 0, and meaningful only while modeSelected is true.
  int modeDisplay = -1;
};

struct WindowsState {
  std::set<std::u16string> classes;
  std::map<HWND, WindowRecord> windows;
  std::unique_ptr<WindowSystem> system;
};

WindowsState& ws() {
  // Never deleted, so its maps outlive the static destructors. No lock is taken on them, so the
  // callers have to stay on one thread.
  static WindowsState* s = new WindowsState;  // windows may be touched at exit
  return *s;
}

// The pointer stays good while other windows come and go, since map nodes do not move, but it
// dangles once this window is erased. Do not use it after a sendMessage that could have destroyed
// the window.
WindowRecord* find(HWND hwnd) {
  auto& w = ws().windows;
  auto it = w.find(hwnd);
  return it == w.end() ? nullptr : &it->second;
}

// A style without WS_POPUP has a frame even if it names none, as WS_OVERLAPPED (0) does. WS_POPUP
// alone has no frame, but WS_POPUP with WS_CAPTION has.
bool borderedStyle(std::uint32_t style) {
  return (style & (WS_CAPTION | WS_THICKFRAME)) != 0 || (style & WS_POPUP) == 0;
}

Insets insetsFor(std::uint32_t style) { return borderedStyle(style) ? windowSystem().frameInsets() : Insets{}; }

// With insets of 8 at the sides, 30 at the top and 8 below, a client area of (108,130)-(208,230)
// becomes (100,100)-(216,238).
RECT outerFromClient(const RECT& client, std::uint32_t style) {
  const Insets in = insetsFor(style);
  return RECT{client.left - in.left, client.top - in.top, client.right + in.right, client.bottom + in.bottom};
}

// Only in this state does the live client area equal the restored one, so it guards the places
// that copy live geometry into normalClient.
bool isNormalState(HWND hwnd) {
  auto& sys = windowSystem();
  return !sys.isMaximized(hwnd) && !sys.isMinimized(hwnd) && !sys.isFullscreen(hwnd);
}

// The work area's offset from its monitor's top-left: workspace = screen - offset.
POINT workspaceOffset(const RECT& rect) {
  MONITORINFO mi;
  if (!getMonitorInfo(monitorFromRect(rect, MONITOR_DEFAULTTONEAREST), mi)) return {};
  // With a 40-pixel bar along the top of the monitor the offset is (0,40), and screen y 100 is
  // workspace y 60. A bar at the bottom gives no offset.
  return POINT{mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
}

// The differences are taken in 64 bits, so coordinates at the ends of the 32-bit range do not
// overflow. Rectangles that merely touch have an area of 0.
std::int64_t overlapArea(const RECT& a, const RECT& b) {
  const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// The gap on an axis is 0 where the rectangles overlap or touch on it. Gaps of 30 across and 40
// down give 2500; the square orders distances just as well as the root.
std::int64_t distanceSquared(const RECT& a, const RECT& b) {
  const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.left} - a.right, std::int64_t{a.left} - b.right});
  const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.top} - a.bottom, std::int64_t{a.top} - b.bottom});
  return dx * dx + dy * dy;
}

// The display of a device name "\\.\DISPLAYn" (n from 1); -1 when there is none.
int displayIndexOf(const std::u16string& device) {
  static const std::u16string prefix = u"\\\\.\\DISPLAY";
  // At most four characters may follow the prefix, which also keeps the number below within an
  // int.
  if (device.size() <= prefix.size() || device.size() > prefix.size() + 4 || device.compare(0, prefix.size(), prefix) != 0)
    return -1;
  int n = 0;
  for (std::size_t i = prefix.size(); i < device.size(); ++i) {
    if (device[i] < u'0' || device[i] > u'9') return -1;
    n = n * 10 + (device[i] - u'0');
  }
  // Names count from 1 and indexes from 0: DISPLAY2 is index 1, provided that there are at least
  // two displays.
  return n >= 1 && n <= windowSystem().displayCount() ? n - 1 : -1;
}

// Fields whose bit is not set in dmFields are ignored, so a request without any bits matches the
// first mode of the display.
bool modeMatches(const DEVMODE& want, const DEVMODE& have) {
  if ((want.dmFields & DM_PELSWIDTH) && want.dmPelsWidth != have.dmPelsWidth) return false;
  if ((want.dmFields & DM_PELSHEIGHT) && want.dmPelsHeight != have.dmPelsHeight) return false;
  if ((want.dmFields & DM_BITSPERPEL) && want.dmBitsPerPel != have.dmBitsPerPel) return false;
  if ((want.dmFields & DM_DISPLAYFREQUENCY) && want.dmDisplayFrequency != have.dmDisplayFrequency) return false;
  return true;
}

// The first mode of the display with exactly the fields given; -1 when there is none.
int findDisplayMode(int display, const DEVMODE& want) {
  auto& sys = windowSystem();
  const int n = sys.displayModeCount(display);
  for (int i = 0; i < n; ++i) {
    DEVMODE m;
    if (sys.displayMode(display, i, m) && modeMatches(want, m)) return i;
  }
  return -1;
}

}  // namespace

WindowSystem& windowSystem() {
  auto& s = ws();
  // Made on first use and owned by the state from then on. It is never replaced, not even by
  // resetWindowsForTesting.
  if (!s.system) s.system.reset(backend().makeWindowSystem());
  return *s.system;
}

void notifyWindowResized(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  if (!r || r->destroying) return;
  auto& sys = windowSystem();
  RECT client;
  if (!sys.clientRect(hwnd, client)) return;
  const bool minimized = sys.isMinimized(hwnd);
  // Minimised takes precedence, so a window that was maximised before it was minimised reports
  // SIZE_MINIMIZED.
  const bool maximized = !minimized && sys.isMaximized(hwnd);
  const bool fullscreen = sys.isFullscreen(hwnd);
  const std::uint32_t kind = minimized ? SIZE_MINIMIZED : maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  // Full screen also reports SIZE_RESTORED, but its size must not overwrite normalClient, or
  // leaving full screen would lose the restored size.
  if (kind == SIZE_RESTORED && !fullscreen) {
    if (r->normalPending) {
      // A placement set while maximised or minimised applies now that the window is restored.
      r->normalPending = false;
      // The flag is already cleared here, so a notification raised by these two calls would not
      // apply the placement a second time.
      sys.resizeClient(hwnd, r->normalClient.width(), r->normalClient.height());
      sys.moveClient(hwnd, r->normalClient.left, r->normalClient.top);
      client = r->normalClient;
    } else {
      // Only the size is taken over; the position is left to notifyWindowMoved.
      r->normalClient.right = r->normalClient.left + client.width();
      r->normalClient.bottom = r->normalClient.top + client.height();
    }
  }
  const std::int32_t w = minimized ? 0 : client.width();
  const std::int32_t h = minimized ? 0 : client.height();
  // Nothing new to tell. A change of kind alone still counts, since handlers act on the kind as
  // well as on the size.
  if (kind == r->sizeKind && w == r->sizeW && h == r->sizeH) return;
  r->sizeKind = kind;
  r->sizeW = w;
  r->sizeH = h;
  queueMessage(hwnd, WM_SIZE, kind, makeLParam(w, h));
}

void notifyWindowMoved(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  if (!r || r->destroying) return;
  auto& sys = windowSystem();
  RECT client;
  if (!sys.clientRect(hwnd, client) || sys.isMinimized(hwnd)) return;
  // A pending placement must survive until the window is restored, so moves do not touch it.
  // Otherwise the position is taken and the restored size kept.
  if (!r->normalPending && isNormalState(hwnd)) {
    r->normalClient = RECT{client.left, client.top, client.left + r->normalClient.width(),
                           client.top + r->normalClient.height()};
  }
  if (client.left == r->posX && client.top == r->posY) return;
  r->posX = client.left;
  r->posY = client.top;
  queueMessage(hwnd, WM_MOVE, 0, makeLParam(client.left, client.top));
}

void notifyWindowExposed(HWND hwnd) { invalidateRect(hwnd); }

void notifyWindowCloseRequested(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  if (r && !r->destroying) queueMessage(hwnd, WM_CLOSE, 0, 0);
}

// The messages are queued and not sent: handling WM_CLOSE right here could make defWindowProc
// destroy the window and erase its record from the map being walked.
void notifyQuitRequested() {
  for (auto& [h, r] : ws().windows) {
    if (!r.destroying) queueMessage(h, WM_CLOSE, 0, 0);
  }
}

void notifyWindowFocus(HWND hwnd, bool gained) {
  WindowRecord* r = find(hwnd);
  if (!r || r->destroying) return;
  // The order Windows uses for a top-level window of an application that gains or loses the
  // foreground; WM_ACTIVATE's wParam is exactly 0 on deactivation.
  queueMessage(hwnd, WM_ACTIVATEAPP, gained ? 1 : 0, 0);
  queueMessage(hwnd, WM_ACTIVATE, gained ? WA_ACTIVE : WA_INACTIVE, 0);
  queueMessage(hwnd, gained ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
  if (gained) requestScreenSaverQuery();
}

// Returns a copy, so a caller may send messages that create or destroy windows while going through
// it. A handle in it can therefore be dead by the time its turn comes.
std::vector<HWND> windowHandlesForBroadcast() {
  std::vector<HWND> out;
  for (auto& [h, r] : ws().windows)
    if (!r.destroying) out.push_back(h);
  return out;
}

void onMessageRetrieved(const Msg& msg) {
  updateKeyState(msg);
  if (msg.message == WM_PAINT) {
    if (WindowRecord* r = find(msg.hwnd)) {
      // Without this reset invalidateRect would take a paint to be still on its way and never
      // queue another one.
      r->paintQueued = false;
      r->invalid = false;
    }
  }
}

// Drops the windows without WM_DESTROY or WM_NCDESTROY, so targets get no chance to clean up. The
// window system itself is kept.
void resetWindowsForTesting() {
  auto& s = ws();
  for (auto& [h, r] : s.windows) {
    windowSystem().destroyNative(h);
    unregisterWindowTarget(h);
  }
  s.windows.clear();
  s.classes.clear();
}

}  // namespace detail

using detail::find;
using detail::windowSystem;
using detail::WindowRecord;

bool initializeVideo(std::u16string* whyNot) { return windowSystem().initVideo(whyNot); }

// False for an empty name and also for a name that is registered already.
bool registerWindowClass(const std::u16string& name) {
  if (name.empty()) return false;
  return detail::ws().classes.insert(name).second;
}

bool isWindowClassRegistered(const std::u16string& name) { return detail::ws().classes.count(name) != 0; }

HWND createWindow(const WindowCreateParams& params, WindowTarget* target) {
  if (!target || !isWindowClassRegistered(params.className)) return 0;
  auto& sys = windowSystem();
  if (!sys.initVideo(nullptr)) return 0;
  // A requested WS_VISIBLE is removed here and honoured at the end, after WM_CREATE has been
  // handled.
  const std::uint32_t style = params.style & ~detail::kStateBits;
  const detail::Insets in = detail::insetsFor(style);
  std::int32_t cw = detail::kDefaultClientWidth, ch = detail::kDefaultClientHeight;
  // One default among the two is enough to use the default for both, and the default is a client
  // size. Explicit sizes are outer sizes: 800 with side insets of 8 gives a client width of 784,
  // and never less than 1.
  if (params.width != CW_USEDEFAULT && params.height != CW_USEDEFAULT) {
    cw = std::max<std::int64_t>(1, std::int64_t{params.width} - in.left - in.right);
    ch = std::max<std::int64_t>(1, std::int64_t{params.height} - in.top - in.bottom);
  }
  // As with the size, one default coordinate makes both default, which puts the outer corner at
  // the corner of the primary work area.
  const bool defaultPosition = params.x == CW_USEDEFAULT || params.y == CW_USEDEFAULT;
  RECT client;
  if (defaultPosition) {
    MONITORINFO mi;
    getMonitorInfo(monitorFromRect(RECT{}, MONITOR_DEFAULTTOPRIMARY), mi);
    client.left = mi.rcWork.left + in.left;
    client.top = mi.rcWork.top + in.top;
  } else {
    client.left = static_cast<std::int32_t>(std::int64_t{params.x} + in.left);
    client.top = static_cast<std::int32_t>(std::int64_t{params.y} + in.top);
  }
  client.right = client.left + cw;
  client.bottom = client.top + ch;

  // Registration and record come before the native window, so a notification that arrives during
  // its creation already finds the handle.
  const HWND hwnd = registerWindowTarget(target);
  WindowRecord& r = detail::ws().windows[hwnd];
  r.hwnd = hwnd;
  r.target = target;
  r.className = params.className;
  r.title = params.title;
  r.style = style;
  r.exStyle = params.exStyle;
  r.whiteBackground = params.whiteBackground;
  if (!sys.createNative(hwnd, params, client, defaultPosition)) {
    unregisterWindowTarget(hwnd);
    detail::ws().windows.erase(hwnd);
    return 0;
  }
  sys.applyStyle(hwnd, r.style, r.exStyle);
  // The system may not grant what was asked, so the real area is read back; the requested one
  // stands if that fails. It becomes the baseline against which the notify functions look for
  // changes.
  RECT actual = client;
  sys.clientRect(hwnd, actual);
  r.normalClient = actual;
  r.sizeW = actual.width();
  r.sizeH = actual.height();
  r.posX = actual.left;
  r.posY = actual.top;
  // A handler vetoes the creation by returning -1. It may also have destroyed the window itself,
  // so r is not used from here on and isWindow is asked again.
  if (sendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
    destroyWindow(hwnd);
    return 0;
  }
  if ((params.style & WS_VISIBLE) && isWindow(hwnd)) showWindow(hwnd, SW_SHOW);
  return isWindow(hwnd) ? hwnd : 0;
}

// Returns false for an unknown handle and for a call made from within the window's own
// destruction. WM_DESTROY is handled while the native window still exists, WM_NCDESTROY after it
// has gone but while the handle still resolves.
bool destroyWindow(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  if (!r || r->destroying) return false;
  r->destroying = true;
  // The destruction completes even when a handler throws; the first exception goes on after.
  std::exception_ptr error;
  try {
    sendMessage(hwnd, WM_DESTROY, 0, 0);
  } catch (...) {
    error = std::current_exception();
  }
  windowSystem().destroyNative(hwnd);
  try {
    sendMessage(hwnd, WM_NCDESTROY, 0, 0);
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  unregisterWindowTarget(hwnd);
  detail::ws().windows.erase(hwnd);
  // Thrown only after the target and the record are gone, so no half-destroyed window stays
  // behind. An exception from WM_NCDESTROY is dropped if WM_DESTROY threw first.
  if (error) std::rethrow_exception(error);
  return true;
}

bool isWindow(HWND hwnd) { return find(hwnd) != nullptr; }

// Handles what a window's own procedure passes on. The close and show branches return without
// touching r again, because the window may be gone by then.
LRESULT defWindowProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* r = find(hwnd);
  if (!r) return 0;
  switch (message) {
    case WM_CLOSE:
      destroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The mask removes the system's low four bits, so 0xF063 is treated as SC_CLOSE (0xF060).
      switch (wParam & 0xFFF0) {
        // Sent as WM_CLOSE and not as a direct destroy, so the target can still refuse to close.
        case SC_CLOSE: sendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: showWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: showWindow(hwnd, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: showWindow(hwnd, SW_RESTORE); break;
        case SC_SCREENSAVE:
        // Reached only if the window's procedure let the command through; one that swallows it
        // leaves no note.
        case SC_MONITORPOWER: detail::noteScreenSaverCommandAllowed(); break;
        default: break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (static_cast<std::uint32_t>(lParam) & KF_CONTEXT_BIT))
        sendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_PAINT:
      r->invalid = false;
      if (r->whiteBackground) windowSystem().paintBackground(hwnd);
      return 0;
    default:
      return 0;
  }
}

void setWindowText(HWND hwnd, const std::u16string& text) {
  WindowRecord* r = find(hwnd);
  if (!r) return;
  r->title = text;
  windowSystem().setTitle(hwnd, text);
}

std::u16string getWindowText(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  return r ? r->title : std::u16string();
}

// Minimised and maximised are reported as exclusive, with minimised first, in line with the kinds
// of WM_SIZE.
std::uint32_t getWindowStyle(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  if (!r) return 0;
  auto& sys = windowSystem();
  std::uint32_t s = r->style;
  if (sys.isVisible(hwnd)) s |= WS_VISIBLE;
  if (sys.isMinimized(hwnd)) s |= WS_MINIMIZE;
  else if (sys.isMaximized(hwnd)) s |= WS_MAXIMIZE;
  return s;
}

std::uint32_t getWindowExStyle(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  return r ? r->exStyle : 0;
}

// State bits in the argument are ignored; showing, minimising and maximising go through
// showWindow.
void setWindowStyle(HWND hwnd, std::uint32_t style) {
  WindowRecord* r = find(hwnd);
  if (!r) return;
  r->style = style & ~detail::kStateBits;
  windowSystem().applyStyle(hwnd, r->style, r->exStyle);
}

void setWindowExStyle(HWND hwnd, std::uint32_t exStyle) {
  WindowRecord* r = find(hwnd);
  if (!r) return;
  r->exStyle = exStyle;
  windowSystem().applyStyle(hwnd, r->style, r->exStyle);
}

// The outer rectangle is computed from the stored style's insets and not asked of the system, so
// it agrees with adjustWindowRectEx. On failure rect is left unchanged.
bool getWindowRect(HWND hwnd, RECT& rect) {
  WindowRecord* r = find(hwnd);
  RECT client;
  if (!r || !windowSystem().clientRect(hwnd, client)) return false;
  rect = detail::outerFromClient(client, r->style);
  return true;
}

bool getClientRect(HWND hwnd, RECT& rect) {
  RECT client;
  if (!find(hwnd) || !windowSystem().clientRect(hwnd, client)) return false;
  rect = RECT{0, 0, client.width(), client.height()};
  return true;
}

bool adjustWindowRectEx(RECT& rect, std::uint32_t style, bool hasMenu, std::uint32_t exStyle) {
  (void)hasMenu;  // no window of the system has a menu bar
  (void)exStyle;
  rect = detail::outerFromClient(rect, style);
  return true;
}

// Position and size are those of the outer window and are turned into client values by the insets.
// With insets of 8 on each side, x = 100 and cx = 800 give a client area that starts at 108 and is
// 784 wide.
bool setWindowPos(HWND hwnd, HWND insertAfter, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                  std::uint32_t flags) {
  WindowRecord* r = find(hwnd);
  if (!r) return false;
  auto& sys = windowSystem();
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
      const bool top = insertAfter == HWND_TOPMOST;
      r->exStyle = top ? (r->exStyle | WS_EX_TOPMOST) : (r->exStyle & ~WS_EX_TOPMOST);
      sys.setTopmost(hwnd, top);
    }
  }
  if (flags & SWP_FRAMECHANGED) sys.applyStyle(hwnd, r->style, r->exStyle);
  // Decided once, before the geometry changes. A window that is maximised, minimised, full screen
  // or waiting for a placement keeps its restored rectangle.
  const bool normal = !r->normalPending && detail::isNormalState(hwnd);
  const detail::Insets in = detail::insetsFor(r->style);
  if (!(flags & SWP_NOSIZE)) {
    const auto cw = static_cast<std::int32_t>(std::max<std::int64_t>(1, std::int64_t{cx} - in.left - in.right));
    const auto ch = static_cast<std::int32_t>(std::max<std::int64_t>(1, std::int64_t{cy} - in.top - in.bottom));
    sys.resizeClient(hwnd, cw, ch);
    if (normal) {
      r->normalClient.right = r->normalClient.left + cw;
      r->normalClient.bottom = r->normalClient.top + ch;
    }
  }
  if (!(flags & SWP_NOMOVE)) {
    // Despite the prefix these two are client coordinates, not sizes.
    const auto cxPos = static_cast<std::int32_t>(std::int64_t{x} + in.left);
    const auto cyPos = static_cast<std::int32_t>(std::int64_t{y} + in.top);
    sys.moveClient(hwnd, cxPos, cyPos);
    if (normal) {
      // The resize above has already been entered, so the move carries the new size along.
      const std::int32_t w = r->normalClient.width(), h = r->normalClient.height();
      r->normalClient = RECT{cxPos, cyPos, cxPos + w, cyPos + h};
    }
  }
  if (flags & SWP_SHOWWINDOW) {
    const bool wasVisible = sys.isVisible(hwnd);
    sys.show(hwnd, !(flags & SWP_NOACTIVATE));
    if (!wasVisible) invalidateRect(hwnd);
  } else if (flags & SWP_HIDEWINDOW) {
    sys.hide(hwnd);
  }
  return true;
}

bool getWindowPlacement(HWND hwnd, WINDOWPLACEMENT& placement) {
  WindowRecord* r = find(hwnd);
  if (!r) return false;
  auto& sys = windowSystem();
  placement.flags = 0;
  placement.showCmd = sys.isMinimized(hwnd) ? SW_SHOWMINIMIZED : sys.isMaximized(hwnd) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  // Refreshes the restored rectangle from the live one. With a placement pending this is skipped,
  // so the caller gets back the rectangle that was set last.
  if (!r->normalPending && detail::isNormalState(hwnd)) {
    RECT client;
    if (sys.clientRect(hwnd, client)) r->normalClient = client;
  }
  RECT outer = detail::outerFromClient(r->normalClient, r->style);
  // Placement rectangles are in workspace coordinates, except for tool windows, which use screen
  // coordinates. setWindowPlacement makes the same distinction.
  if (!(r->exStyle & WS_EX_TOOLWINDOW)) {
    const POINT off = detail::workspaceOffset(outer);
    outer = RECT{outer.left - off.x, outer.top - off.y, outer.right - off.x, outer.bottom - off.y};
  }
  placement.rcNormalPosition = outer;
  return true;
}

bool setWindowPlacement(HWND hwnd, const WINDOWPLACEMENT& placement) {
  WindowRecord* r = find(hwnd);
  if (!r) return false;
  auto& sys = windowSystem();
  RECT outer = placement.rcNormalPosition;
  if (!(r->exStyle & WS_EX_TOOLWINDOW)) {
    const POINT off = detail::workspaceOffset(outer);
    outer = RECT{outer.left + off.x, outer.top + off.y, outer.right + off.x, outer.bottom + off.y};
  }
  const detail::Insets in = detail::insetsFor(r->style);
  RECT client{outer.left + in.left, outer.top + in.top, outer.right - in.right, outer.bottom - in.bottom};
  // An empty or inverted rectangle becomes at least one pixel wide and high, so the window system
  // is never asked for a smaller size.
  if (client.width() < 1) client.right = client.left + 1;
  if (client.height() < 1) client.bottom = client.top + 1;
  r->normalClient = client;
  if (detail::isNormalState(hwnd)) {
    r->normalPending = false;
    sys.resizeClient(hwnd, client.width(), client.height());
    sys.moveClient(hwnd, client.left, client.top);
  } else {
    // The window keeps its present state; notifyWindowResized applies the rectangle when it is
    // restored. This is set before the show command below, which may be what restores it.
    r->normalPending = true;
  }
  // A hidden window stays hidden, and its showCmd is then not used.
  if (sys.isVisible(hwnd)) {
    const bool minimized = sys.isMinimized(hwnd), maximized = sys.isMaximized(hwnd);
    switch (placement.showCmd) {
      case SW_SHOWMAXIMIZED:
        if (!maximized) showWindow(hwnd, SW_SHOWMAXIMIZED);
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
        if (!minimized) showWindow(hwnd, SW_MINIMIZE);
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
        if (minimized || maximized) showWindow(hwnd, SW_RESTORE);
        break;
      default:
        break;
    }
  }
  return true;
}

// Returns whether the window was visible before, not whether the command succeeded.
bool showWindow(HWND hwnd, int command) {
  if (!find(hwnd)) return false;
  auto& sys = windowSystem();
  const bool wasVisible = sys.isVisible(hwnd);
  switch (command) {
    case SW_HIDE:
      sys.hide(hwnd);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      sys.show(hwnd, true);
      // Only these two commands undo a minimised or maximised state. SW_SHOW leaves the state as
      // it is.
      if (sys.isMaximized(hwnd) || sys.isMinimized(hwnd)) sys.restore(hwnd);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      // Shown without activation first, so minimising does not take the focus from another window.
      sys.show(hwnd, false);
      sys.minimize(hwnd);
      break;
    case SW_SHOWMAXIMIZED:
      sys.show(hwnd, true);
      sys.maximize(hwnd);
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      sys.show(hwnd, false);
      break;
    default:  // SW_SHOW, SW_SHOWDEFAULT
      sys.show(hwnd, true);
      break;
  }
  // Only a window that has just appeared needs a fresh paint.
  if (!wasVisible && command != SW_HIDE && isWindow(hwnd)) invalidateRect(hwnd);
  return wasVisible;
}

void updateWindow(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  if (!r || !r->invalid) return;
  // Cleared before the handler runs, so an invalidateRect made while painting is kept and not
  // wiped out afterwards.
  r->invalid = false;
  sendMessage(hwnd, WM_PAINT, 0, 0);
}

void invalidateRect(HWND hwnd) {
  WindowRecord* r = find(hwnd);
  if (!r || r->destroying) return;
  r->invalid = true;
  // Requests are merged: three calls before the message is retrieved lead to a single WM_PAINT.
  // onMessageRetrieved opens the way for the next one.
  if (r->paintQueued) return;
  r->paintQueued = true;
  detail::queueMessage(hwnd, WM_PAINT, 0, 0);
}

bool isWindowVisible(HWND hwnd) { return find(hwnd) && windowSystem().isVisible(hwnd); }
bool isZoomed(HWND hwnd) { return find(hwnd) && windowSystem().isMaximized(hwnd); }
bool isIconic(HWND hwnd) { return find(hwnd) && windowSystem().isMinimized(hwnd); }

bool setForegroundWindow(HWND hwnd) {
  if (!find(hwnd)) return false;
  windowSystem().raise(hwnd);
  // True means that the window exists; whether the system really brought it to the front is not
  // known here.
  return true;
}

HWND getFocus() {
  const HWND h = windowSystem().focusWindow();
  return find(h) ? h : 0;
}

bool enumDisplaySettings(const std::u16string& device, std::uint32_t index, DEVMODE& mode) {
  const int d = detail::displayIndexOf(device);
  if (d < 0) return false;
  auto& sys = windowSystem();
  DEVMODE m;
  bool ok;
  // The two special values are tested first, as they share the parameter with ordinary mode
  // indexes. mode is written only on success.
  if (index == ENUM_REGISTRY_SETTINGS) ok = sys.desktopDisplayMode(d, m);
  else if (index == ENUM_CURRENT_SETTINGS) ok = sys.currentDisplayMode(d, m);
  else ok = index < static_cast<std::uint32_t>(std::max(0, sys.displayModeCount(d))) && sys.displayMode(d, static_cast<int>(index), m);
  if (!ok) return false;
  m.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  mode = m;
  return true;
}

std::int32_t changeDisplaySettingsEx(const std::u16string& device, const DEVMODE* mode, HWND window, std::uint32_t flags) {
  auto& sys = windowSystem();
  // No mode means back to the desktop's own. That counts as success even when the handle names no
  // window.
  if (!mode) {
    if (WindowRecord* r = find(window)) {
      sys.leaveFullscreen(window);
      r->modeSelected = false;
      detail::requestScreenSaverQuery();
    }
    return DISP_CHANGE_SUCCESSFUL;
  }
  const int d = detail::displayIndexOf(device);
  if (d < 0) return DISP_CHANGE_FAILED;
  const int index = detail::findDisplayMode(d, *mode);
  if (index < 0) return DISP_CHANGE_BADMODE;
  // A test ends here, after the display and the mode have been found but before anything is
  // changed.
  if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
  if (!(flags & CDS_FULLSCREEN)) return DISP_CHANGE_FAILED;  // lasting changes of the desktop are not made
  WindowRecord* r = find(window);
  // This only stores the choice; setWindowFullscreen switches to it later.
  if (!r || !sys.selectFullscreenMode(window, d, index)) return DISP_CHANGE_FAILED;
  r->modeSelected = true;
  r->modeDisplay = d;
  return DISP_CHANGE_SUCCESSFUL;
}

bool setWindowFullscreen(HWND hwnd, HMONITOR monitor, bool on) {
  WindowRecord* r = find(hwnd);
  if (!r) return false;
  auto& sys = windowSystem();
  detail::requestScreenSaverQuery();
  if (!on) {
    sys.leaveFullscreen(hwnd);
    r->modeSelected = false;
    return true;
  }
  // A chosen mode belongs to one display, so that display wins over the monitor argument. Monitor
  // handles are the index plus 1, so handle 0 becomes -1 and falls back to display 0 below.
  int display = r->modeSelected ? r->modeDisplay : static_cast<int>(monitor) - 1;
  if (display < 0 || display >= sys.displayCount()) display = 0;
  const bool ok = sys.enterFullscreen(hwnd, display, r->modeSelected);
  // A failed attempt discards the choice, as leaving full screen does, so the next attempt does
  // not repeat the same mode.
  if (!ok) r->modeSelected = false;
  return ok;
}

int getSystemMetrics(int index) {
  auto& sys = windowSystem();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      RECT b;
      // The screen metrics describe display 0, which getMonitorInfo reports as the primary one.
      if (!sys.displayBounds(0, b)) return 0;
      return index == SM_CXSCREEN ? b.width() : b.height();
    }
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CMONITORS:
      return sys.displayCount();
    default:
      return 0;
  }
}

HMONITOR monitorFromRect(const RECT& rect, std::uint32_t flags) {
  auto& sys = windowSystem();
  const int n = sys.displayCount();
  if (n <= 0) return 0;
  int best = -1;
  std::int64_t bestArea = 0;
  for (int i = 0; i < n; ++i) {
    RECT b;
    if (!sys.displayBounds(i, b)) continue;
    const std::int64_t a = detail::overlapArea(rect, b);
    // Strictly greater, so of two displays with equal overlap the lower index wins, and one that
    // is merely touched does not count.
    if (a > bestArea) {
      bestArea = a;
      best = i;
    }
  }
  if (best >= 0) return static_cast<HMONITOR>(best + 1);
  if (flags == MONITOR_DEFAULTTOPRIMARY) return 1;
  if (flags != MONITOR_DEFAULTTONEAREST) return 0;
  // Negative stands for "none yet", because 0 is a real distance for a display that touches the
  // rectangle.
  std::int64_t bestDistance = -1;
  for (int i = 0; i < n; ++i) {
    RECT b;
    if (!sys.displayBounds(i, b)) continue;
    const std::int64_t d = detail::distanceSquared(rect, b);
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best >= 0 ? static_cast<HMONITOR>(best + 1) : 1;
}

HMONITOR monitorFromWindow(HWND hwnd, std::uint32_t flags) {
  RECT r;
  // Without a window there is no position to measure from, so "nearest" gives the primary monitor
  // as well.
  if (!getWindowRect(hwnd, r)) {
    if (flags == MONITOR_DEFAULTTONULL || windowSystem().displayCount() <= 0) return 0;
    return 1;
  }
  return monitorFromRect(r, flags);
}

bool getMonitorInfo(HMONITOR monitor, MONITORINFO& info) {
  auto& sys = windowSystem();
  if (monitor == 0 || monitor > static_cast<HMONITOR>(sys.displayCount())) return false;
  const int index = static_cast<int>(monitor - 1);
  RECT bounds, work;
  if (!sys.displayBounds(index, bounds)) return false;
  // Without a known work area the whole monitor is used, which makes the workspace offset zero.
  if (!sys.displayUsableBounds(index, work)) work = bounds;
  info.rcMonitor = bounds;
  info.rcWork = work;
  info.dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  const std::string number = std::to_string(index + 1);
  // Decimal digits are ASCII, so widening them one by one is correct. displayIndexOf parses this
  // same form back into the index.
  info.szDevice = u"\\\\.\\DISPLAY" + std::u16string(number.begin(), number.end());
  return true;
}

}  // namespace vell::platform
