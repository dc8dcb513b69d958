/*
 * Creates and drives a native window. WindowWin32 collects settings in params_ until create(),
 * which registers a class if needed and makes the window; later calls act on the live window or,
 * in full screen, mostly on the saved style, rectangle and client size. Messages enter at
 * WindowWin32Raw::windowProc, pass along the listener chain, then the window's own handling, then
 * the platform's default. Window owns the implementation and the properties attached to it.
 */
#include "framework/core/window_win32.h"

#include <algorithm>
#include <exception>
#include <string>

#include "framework/core/app_win32.h"
#include "framework/core/unhandled.h"

namespace vell::core {
namespace pf = platform;

namespace {

// Numbers the generated class names; a function-local static, so it is ready whenever it is first
// used.
std::int32_t& classCounter() {
  static std::int32_t counter = 0;
  return counter;
}

// Widens char by char, which is right for ASCII only.
std::u16string toU16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The frame AdjustWindowRectEx adds around a client area of w x h.
WindowSize adjustedSize(std::int32_t width, std::int32_t height, std::uint32_t style, bool menu, std::uint32_t exStyle) {
  // The platform grows the rectangle outwards, so left and top turn negative and the size has to
  // come from the differences: (-8, -31, 808, 608) is 816 x 639 for a client area of 800 x 600.
  RECT r{0, 0, width, height};
  pf::adjustWindowRectEx(r, style, menu, exStyle);
  return WindowSize{r.width(), r.height()};
}

constexpr std::uint32_t kWithoutMinMax = 0xDEFFFFFF;  // the style without WS_MINIMIZE and WS_MAXIMIZE

WindowIconLoader& iconLoaderSlot() {
  static WindowIconLoader loader = nullptr;
  return loader;
}

}  // namespace

namespace testing {
void resetWindowClassCounter() { classCounter() = 0; }
}  // namespace testing

void setWindowIconLoader(WindowIconLoader loader) { iconLoaderSlot() = loader; }

// Gives an empty icon when no loader is set or the loader finds nothing.
pf::WindowIcon loadWindowIcon(std::u16string_view resourceName) {
  const WindowIconLoader loader = iconLoaderSlot();
  if (!loader) return {};
  pf::WindowIcon icon = loader(resourceName);
  return icon.empty() ? pf::WindowIcon{} : icon;
}

// ---- WindowWin32RawCreateParam

std::u16string WindowWin32RawCreateParam::registerWindowClass() const {
  // An existing class is used as it is and not registered here.
  if (!existingClassName.empty()) return existingClassName;
  std::u16string name = className;
  // Each unnamed window gets a class of its own, ending in 0, 1, 2 and so on.
  if (name.empty()) name = u"quorbind WindowWin32RawCreateParam " + toU16(std::to_string(classCounter()++));
  // The class carries CS_DBLCLKS, so double clicks arrive as their own messages.
  if (!pf::registerWindowClass(name)) return {};
  return name;
}

pf::WindowCreateParams WindowWin32RawCreateParam::toCreateStruct(const std::u16string& windowClass) const {
  pf::WindowCreateParams cs;
  cs.className = windowClass;
  cs.title = title;
  cs.style = style;
  cs.exStyle = exStyle;
  cs.parent = parent;
  cs.whiteBackground = whiteBackground;
  cs.icon = icon;
  std::int32_t outerW = width, outerH = height;
  // The given size is the client area, so the frame is added; otherwise it is already the outer
  // size, or the platform's default marker, which must not go through the frame calculation.
  if (clientSize) {
    const WindowSize s = adjustedSize(width, height, style, menu != 0, exStyle);
    outerW = s.width;
    outerH = s.height;
  }
  cs.width = outerW;
  cs.height = outerH;
  if (centre && x != pf::CW_USEDEFAULT && y != pf::CW_USEDEFAULT) {
    // When centring, x and y are offsets from the centred position: an 800 wide window on a 1920
    // wide screen lands at 560 + x. The sum is done in 64 bits because a default width is the
    // lowest 32-bit number, and subtracting it would overflow.
    const std::int64_t cx = (std::int64_t{pf::getSystemMetrics(pf::SM_CXSCREEN)} - outerW) / 2 + x;
    std::int64_t cy = (std::int64_t{pf::getSystemMetrics(pf::SM_CYSCREEN)} - outerH) / 2 + y;
    if (cy < 0) cy = 0;  // the caption stays reachable; x is not clamped
    cs.x = static_cast<std::int32_t>(cx);
    cs.y = static_cast<std::int32_t>(cy);
  } else {
    cs.x = x;
    cs.y = y;
  }
  return cs;
}

// ---- WindowWin32Raw

WindowWin32Raw::~WindowWin32Raw() {
  // An exception leaving a destructor would end the program, so it is reported instead.
  try {
    // Full screen is left while the handle is still valid.
    leaveFullscreen();
    if (pf::isWindow(hwnd)) pf::destroyWindow(hwnd);
  } catch (...) {
    reportUnhandledException(std::current_exception());
  }
  hwnd = 0;
  // The list is emptied before anyone is told, so a listener that removes itself in the callback
  // changes neither the copy being walked nor anything else. The callback is where listeners drop
  // their pointer to the window, which their own destructors would otherwise still use.
  const std::vector<WindowWin32RawListener*> told = listeners;
  listeners.clear();
  for (WindowWin32RawListener* l : told) l->onWindowDestroyed();
}

bool WindowWin32Raw::create(const WindowWin32RawCreateParam& params) {
  const std::u16string windowClass = params.registerWindowClass();
  // An empty class name means that registration failed. A window that is already live is not
  // replaced.
  if (windowClass.empty() || hwnd) return false;
  // Stored before the call below, since the platform sends messages to the new window before
  // createWindow returns.
  menu_ = params.menu;
  hwnd = pf::createWindow(params.toCreateStruct(windowClass), this);
  return hwnd != 0;
}

void WindowWin32Raw::addListener(WindowWin32RawListener* listener) {
  // A listener is held at most once, so it hears each message once and a single removal is enough.
  if (listener && !hasListener(listener)) listeners.push_back(listener);
}

void WindowWin32Raw::removeListener(WindowWin32RawListener* listener) {
  auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it != listeners.end()) listeners.erase(it);
}

bool WindowWin32Raw::hasListener(const WindowWin32RawListener* listener) const {
  return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

LRESULT WindowWin32Raw::windowProc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  // The last message a window gets. The handle is cleared before the listeners run; they still
  // receive it as an argument.
  if (message == pf::WM_NCDESTROY) hwnd = 0;
  // Walk a copy, so a listener that adds or removes listeners cannot break the walk; one
  // removed meanwhile is skipped.
  const std::vector<WindowWin32RawListener*> chain = listeners;
  for (WindowWin32RawListener* l : chain) {
    if (!hasListener(l)) continue;
    // Starts as true, so a listener that lets a message pass must set it to false. One that leaves
    // it alone stops the message for the listeners after it and for the default handling.
    bool consumed = true;
    const LRESULT r = l->onMessage(window, message, wParam, lParam, consumed);
    if (consumed) return r;
  }
  LRESULT own = 0;
  if (handleOwnMessage(window, message, wParam, lParam, own)) return own;
  return pf::defWindowProc(window, message, wParam, lParam);
}

WindowSize WindowWin32Raw::getRestoredClientSize() {
  pf::WINDOWPLACEMENT wp;
  if (!pf::getWindowPlacement(hwnd, wp)) return {};
  // The restored frame is wanted, so the minimised and maximised bits must not influence it.
  const std::uint32_t style = pf::getWindowStyle(hwnd) & kWithoutMinMax;
  // The frame is measured on a sample client area: if 100 x 100 becomes 116 x 139, the frame is 16
  // x 39, and a normal rectangle of 816 x 639 holds a client area of 800 x 600.
  const WindowSize frame100 = adjustedSize(100, 100, style, hasMenu(), pf::getWindowExStyle(hwnd));
  const std::int32_t fw = frame100.width - 100, fh = frame100.height - 100;
  const std::int32_t w = wp.rcNormalPosition.width() - fw;
  const std::int32_t h = wp.rcNormalPosition.height() - fh;
  // A rectangle smaller than its frame gives 0, not a negative size.
  return WindowSize{w > 0 ? w : 0, h > 0 ? h : 0};
}

WindowPoint WindowWin32Raw::getRestoredPosition() {
  pf::WINDOWPLACEMENT wp;
  if (!pf::getWindowPlacement(hwnd, wp)) return {};
  WindowPoint p{wp.rcNormalPosition.left, wp.rcNormalPosition.top};
  // Tool windows report screen coordinates already. For the others, with a 40 pixel taskbar at the
  // top of the monitor, a reported y of 100 is 140 on the screen.
  if (!(pf::getWindowExStyle(hwnd) & pf::WS_EX_TOOLWINDOW)) {
    // Workspace coordinates: move them by the work area's offset on the nearest monitor.
    pf::MONITORINFO mi;
    if (pf::getMonitorInfo(pf::monitorFromRect(wp.rcNormalPosition, pf::MONITOR_DEFAULTTONEAREST), mi)) {
      p.x += mi.rcWork.left - mi.rcMonitor.left;
      p.y += mi.rcWork.top - mi.rcMonitor.top;
    }
  }
  return p;
}

// ---- WindowWin32

WindowWin32* WindowWin32::fromWindow(const Window* window) {
  // Null for a null window and for one with another implementation, so callers have to check.
  return window ? dynamic_cast<WindowWin32*>(window->getImpl()) : nullptr;
}

template <class Change>
void WindowWin32::changeStyle(Change change) {
  // The change goes to one place: the creation parameters before create(), the saved style in full
  // screen, so the full screen look is not disturbed, or else the live window. After the window is
  // destroyed there is nothing to change.
  if (!created_) {
    change(params_.style, params_.exStyle);
  } else if (raw_.fullscreen) {
    change(raw_.savedStyle, raw_.savedExStyle);
  } else if (raw_.hwnd) {
    std::uint32_t style = pf::getWindowStyle(raw_.hwnd);
    std::uint32_t exStyle = pf::getWindowExStyle(raw_.hwnd);
    change(style, exStyle);
    pf::setWindowStyle(raw_.hwnd, style);
    pf::setWindowExStyle(raw_.hwnd, exStyle);
  }
  refreshFrame();
}

void WindowWin32::refreshFrame() {
  // The platform caches the frame, so a new style shows properly only after SWP_FRAMECHANGED. The
  // other flags make it ignore the zero position, size and order.
  if (raw_.hwnd)
    pf::setWindowPos(raw_.hwnd, 0, 0, 0, 0, 0, pf::SWP_FRAMECHANGED | pf::SWP_NOZORDER | pf::SWP_NOMOVE | pf::SWP_NOSIZE);
}

void WindowWin32::setTitle(const std::u16string& title) {
  if (!created_) params_.title = title;
  else if (raw_.hwnd) pf::setWindowText(raw_.hwnd, title);
}

void WindowWin32::setStyleOverlapped() {
  // The live window keeps its visibility: the platform takes state bits from ShowWindow only.
  changeStyle([](std::uint32_t& style, std::uint32_t& exStyle) {
    // Replaces the whole style, so changes made by the other style setters before this call are
    // lost.
    style = WindowWin32RawCreateParam::kStyleOverlapped;
    exStyle = 0;
  });
}

void WindowWin32::setStyleFixed() {
  changeStyle([](std::uint32_t& style, std::uint32_t&) {
    style &= ~(pf::WS_THICKFRAME | pf::WS_MAXIMIZEBOX);
    style |= pf::WS_CAPTION;
  });
}

void WindowWin32::setResizable(bool resizable) {
  changeStyle([resizable](std::uint32_t& style, std::uint32_t&) {
    if (resizable) style |= pf::WS_THICKFRAME | pf::WS_MAXIMIZEBOX;
    else style &= ~(pf::WS_THICKFRAME | pf::WS_MAXIMIZEBOX);
  });
}

void WindowWin32::setStylePopup() {
  changeStyle([](std::uint32_t& style, std::uint32_t& exStyle) {
    // Clears the bits 0x00C40000 and keeps the rest.
    style &= 0xFF3BFFFF;
    style |= pf::WS_POPUP;
    exStyle &= ~pf::WS_EX_DLGMODALFRAME;
  });
}

void WindowWin32::setMinimizeBox(bool on) {
  changeStyle([on](std::uint32_t& style, std::uint32_t&) {
    if (on) style |= pf::WS_MINIMIZEBOX;
    else style &= ~pf::WS_MINIMIZEBOX;
  });
}

void WindowWin32::setMaximizeBox(bool on) {
  changeStyle([on](std::uint32_t& style, std::uint32_t&) {
    if (on) style |= pf::WS_MAXIMIZEBOX;
    else style &= ~pf::WS_MAXIMIZEBOX;
  });
}

void WindowWin32::setDefaultPosition() {
  // Position is a creation setting: this and the other position setters do nothing once the window
  // exists.
  if (created_) return;
  params_.centre = false;
  params_.x = params_.y = pf::CW_USEDEFAULT;
}

void WindowWin32::setCenterPosition() {
  if (created_) return;
  params_.centre = true;
  // Zero offsets from the centre; toCreateStruct adds them to the centred position.
  params_.x = params_.y = 0;
}

void WindowWin32::setPosition(std::int32_t x, std::int32_t y) {
  if (created_) return;
  params_.centre = false;
  params_.x = x;
  params_.y = y;
}

void WindowWin32::setDefaultSize() {
  if (created_) return;
  // Keeps toCreateStruct from adding a frame to the default marker.
  params_.clientSize = false;
  params_.width = params_.height = pf::CW_USEDEFAULT;
}

void WindowWin32::setClientSize(std::int32_t width, std::int32_t height) {
  if (!created_) {
    params_.clientSize = true;
    params_.width = width;
    params_.height = height;
    return;
  }
  const HWND h = raw_.hwnd;
  if (!h) return;
  if (raw_.fullscreen) {
    // Full screen: only the saved outer rectangle and client size change, and the two must be kept
    // in step. The top left corner stays.
    const WindowSize s = adjustedSize(width, height, raw_.savedStyle, raw_.hasMenu(), raw_.savedExStyle);
    raw_.savedRect.right = raw_.savedRect.left + s.width;
    raw_.savedRect.bottom = raw_.savedRect.top + s.height;
    raw_.savedClientWidth = width;
    raw_.savedClientHeight = height;
    return;
  }
  if (!pf::isIconic(h) && !pf::isZoomed(h)) {
    const WindowSize s = adjustedSize(width, height, pf::getWindowStyle(h), raw_.hasMenu(), pf::getWindowExStyle(h));
    pf::setWindowPos(h, 0, 0, 0, s.width, s.height, pf::SWP_NOZORDER | pf::SWP_NOMOVE);
    return;
  }
  // Maximised or minimised: only the restored size changes; it applies on restore.
  const WindowSize s =
      adjustedSize(width, height, pf::getWindowStyle(h) & kWithoutMinMax, raw_.hasMenu(), pf::getWindowExStyle(h));
  pf::WINDOWPLACEMENT wp;
  // The placement is read first and written back with only the right and bottom edges changed, so
  // the show state and position stay.
  if (!pf::getWindowPlacement(h, wp)) return;
  wp.rcNormalPosition.right = wp.rcNormalPosition.left + s.width;
  wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + s.height;
  pf::setWindowPlacement(h, wp);
}

void WindowWin32::setWindowSize(std::int32_t width, std::int32_t height) {
  if (!created_) {
    params_.clientSize = false;
    params_.width = width;
    params_.height = height;
    return;
  }
  const HWND h = raw_.hwnd;
  if (!h) return;
  if (raw_.fullscreen) {
    RECT& r = raw_.savedRect;
    // The frame stays the same, so the client size changes by as much as the outer size: from 816
    // to 1016 wide, a client width of 800 becomes 1000. This has to come before r is changed,
    // because it needs the old size.
    raw_.savedClientWidth += width - r.width();
    raw_.savedClientHeight += height - r.height();
    r.right = r.left + width;
    r.bottom = r.top + height;
    return;
  }
  pf::setWindowPos(h, 0, 0, 0, width, height, pf::SWP_NOZORDER | pf::SWP_NOMOVE);
}

void WindowWin32::setParent(Window* parent) {
  if (created_) return;
  WindowWin32* other = fromWindow(parent);
  // Takes the parent's handle as it is now, so the parent must be created first; otherwise the
  // window gets none.
  params_.parent = other ? other->raw_.hwnd : 0;
}

void WindowWin32::setWhiteBackground() {
  if (!created_) params_.whiteBackground = true;
}

void WindowWin32::setIcon(const std::u16string& resourceName) {
  if (!created_) params_.icon = loadWindowIcon(resourceName);
}

bool WindowWin32::hasBaseClientSize() {
  // Multiplied in 64 bits: 65536 x 65536 would overflow 32 bits. A zero in either direction means
  // there is no base size.
  return std::int64_t{baseClientWidth_} * baseClientHeight_ > 0;
}

void WindowWin32::setBaseClientSize(std::int32_t width, std::int32_t height) {
  baseClientWidth_ = width;
  baseClientHeight_ = height;
  // Before creation the base size is also the initial client size. Afterwards it is only
  // remembered, until resetClientSize() applies it.
  if (!created_) {
    params_.clientSize = true;
    params_.width = width;
    params_.height = height;
  }
}

WindowSize WindowWin32::getBaseClientSize() {
  return hasBaseClientSize() ? WindowSize{baseClientWidth_, baseClientHeight_} : getClientSize();
}

WindowSize WindowWin32::getClientSize() {
  // Answers with the size outside full screen and in the restored state; getCurrentClientSize()
  // gives what is on the screen now.
  if (raw_.fullscreen) return WindowSize{raw_.savedClientWidth, raw_.savedClientHeight};
  if (!pf::isIconic(raw_.hwnd) && !pf::isZoomed(raw_.hwnd)) return getCurrentClientSize();
  return raw_.getRestoredClientSize();
}

WindowSize WindowWin32::getCurrentClientSize() {
  RECT r;
  if (!raw_.hwnd || !pf::getClientRect(raw_.hwnd, r)) return {};
  return WindowSize{r.width(), r.height()};
}

void WindowWin32::resetClientSize() {
  // Without a base size this is the window's own restored client size, so the size stays as it is.
  const WindowSize s = getBaseClientSize();
  setClientSize(s.width, s.height);
}

WindowPoint WindowWin32::getPosition() {
  // As with getClientSize(), this is the place the window returns to, not the one it covers in
  // full screen or when maximised.
  if (raw_.fullscreen) return WindowPoint{raw_.savedRect.left, raw_.savedRect.top};
  if (pf::isIconic(raw_.hwnd) || pf::isZoomed(raw_.hwnd)) return raw_.getRestoredPosition();
  return getCurrentPosition();
}

WindowPoint WindowWin32::getCurrentPosition() {
  RECT r;
  if (!raw_.hwnd || !pf::getWindowRect(raw_.hwnd, r)) return {};
  return WindowPoint{r.left, r.top};
}

bool WindowWin32::isResizable() {
  if (!raw_.hwnd) return false;
  // In full screen the live style is not the user's, so the saved one answers.
  const std::uint32_t style = raw_.fullscreen ? raw_.savedStyle : pf::getWindowStyle(raw_.hwnd);
  return (style & pf::WS_THICKFRAME) != 0;
}

bool WindowWin32::isMaximized() { return pf::isZoomed(raw_.hwnd); }
bool WindowWin32::isMinimized() { return pf::isIconic(raw_.hwnd); }

bool WindowWin32::setFullscreen(bool wanted) {
  if (wanted == fullscreenState_) return true;
  // A refused switch leaves the state untouched and tells no one. Without fullscreenImpl_ only the
  // state changes.
  if (fullscreenImpl_ && !fullscreenImpl_->setFullscreen(wanted)) return false;
  // Stored before the listeners are told, so a listener asking for the same state again returns at
  // once instead of starting another round.
  fullscreenState_ = wanted;
  // A copy, as the message chain walks it: a listener may change the chain.
  const std::vector<WindowWin32RawListener*> told = raw_.listeners;
  for (WindowWin32RawListener* l : told)
    if (raw_.hasListener(l)) l->onFullscreenChanged();
  return true;
}

void WindowWin32::setClassName(const std::u16string& name) {
  if (!created_) params_.className = name;
}

bool WindowWin32::create() {
  // destroy() does not reset created_, so a destroyed window is not created a second time.
  if (created_) return false;
  if (raw_.create(params_)) created_ = true;
  return created_;
}

void WindowWin32::show() {
  // The program's start-up show command applies unless the window is to open maximised.
  // updateWindow then paints without waiting for the message queue.
  pf::showWindow(raw_.hwnd, showMaximizedAtShow_ ? pf::SW_SHOWMAXIMIZED : AppWin32::getShowCommand());
  pf::updateWindow(raw_.hwnd);
}

void WindowWin32::showDefault() { pf::showWindow(raw_.hwnd, pf::SW_SHOWDEFAULT); }
void WindowWin32::showMaximized() { pf::showWindow(raw_.hwnd, pf::SW_SHOWMAXIMIZED); }
void WindowWin32::showNormal() { pf::showWindow(raw_.hwnd, pf::SW_SHOWNORMAL); }

void WindowWin32::destroy() {
  // Needs the live handle, so it comes before the window is destroyed. Listeners stay registered
  // here; they get onWindowDestroyed() only from the destructor of WindowWin32Raw.
  raw_.leaveFullscreen();
  if (pf::isWindow(raw_.hwnd)) pf::destroyWindow(raw_.hwnd);
  raw_.hwnd = 0;
}

void WindowWin32::activate() {
  // Bringing a minimised window to the foreground does not restore it, so that is done first.
  if (pf::isIconic(raw_.hwnd)) pf::showWindow(raw_.hwnd, pf::SW_RESTORE);
  pf::setForegroundWindow(raw_.hwnd);
}

// getFocus() gives 0 when no window of the thread has the focus; without the first test, a window
// with no handle would then seem focused.
bool WindowWin32::hasKeyboardFocus() const { return raw_.hwnd != 0 && pf::getFocus() == raw_.hwnd; }

// ---- Window

Window::Window() : impl_(std::make_unique<WindowWin32>()) {}

Window::Window(std::unique_ptr<WindowPlatformImpl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  // The properties go while impl_ still exists, so one that reaches the implementation as it is
  // destroyed, for example to remove a listener, still finds it.
  properties_.clear();
  impl_.reset();
}

}  // namespace vell::core
