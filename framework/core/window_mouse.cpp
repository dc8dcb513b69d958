/*
 * Turns a window's raw Win32 messages into mouse events. For each message it knows, onMessage
 * picks an event kind and the matching listener method in one switch, and a single fire after the
 * switch delivers both. Messages it does not know leave early with consumed set to false.
 * Otherwise the event's handled flag decides whether the message stops here. The Win32 part is in
 * the window's raw listener chain from construction until it or the window goes.
 */
#include "framework/core/window_mouse.h"

namespace vell::core {
namespace pf = platform;

WindowMouse::WindowMouse(Window& window) : impl_(std::make_unique<WindowMouseWin32>(window)) {
  impl_->setListenerList(&listeners_);
}

WindowMouse::~WindowMouse() { impl_.reset(); }

WindowMouseWin32::WindowMouseWin32(Window& window) : window_(WindowWin32::fromWindow(&window)) {
  if (window_) window_->getRaw().addListener(this);
}

WindowMouseWin32::~WindowMouseWin32() {
  if (window_) window_->getRaw().removeListener(this);
}

WindowPoint WindowMouseWin32::getCursorPosition() {
  if (!window_) return {};
  pf::POINT p;
  if (!pf::getCursorPos(p) || !pf::screenToClient(window_->getRaw().hwnd, p)) return {};
  return WindowPoint{p.x, p.y};
}

LRESULT WindowMouseWin32::onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) {
  using Handler = void (WindowMouseListener::*)(WindowMouseEvent&);
  WindowMouseEvent ev;
  ev.x = pf::getXLParam(lParam);
  ev.y = pf::getYLParam(lParam);
  ev.keys = static_cast<std::uint32_t>(wParam);
  Handler handler = nullptr;
  switch (message) {
    case pf::WM_MOUSEMOVE: ev.kind = WindowMouseEvent::kMove; handler = &WindowMouseListener::onMove; break;
    // The second press of a double click arrives as the DBLCLK message in place of a down message.
    // Both count as a press, so that presses and releases stay paired.
    case pf::WM_LBUTTONDOWN:
    case pf::WM_LBUTTONDBLCLK: ev.kind = WindowMouseEvent::kLeftDown; handler = &WindowMouseListener::onLeftDown; break;
    case pf::WM_LBUTTONUP: ev.kind = WindowMouseEvent::kLeftUp; handler = &WindowMouseListener::onLeftUp; break;
    case pf::WM_RBUTTONDOWN:
    case pf::WM_RBUTTONDBLCLK: ev.kind = WindowMouseEvent::kRightDown; handler = &WindowMouseListener::onRightDown; break;
    case pf::WM_RBUTTONUP: ev.kind = WindowMouseEvent::kRightUp; handler = &WindowMouseListener::onRightUp; break;
    case pf::WM_MBUTTONDOWN:
    case pf::WM_MBUTTONDBLCLK: ev.kind = WindowMouseEvent::kMiddleDown; handler = &WindowMouseListener::onMiddleDown; break;
    case pf::WM_MBUTTONUP: ev.kind = WindowMouseEvent::kMiddleUp; handler = &WindowMouseListener::onMiddleUp; break;
    case pf::WM_MOUSEWHEEL: {
      // The message carries screen coordinates.
      pf::POINT p{ev.x, ev.y};
      pf::screenToClient(hwnd, p);
      ev.x = p.x;
      ev.y = p.y;
      ev.kind = WindowMouseEvent::kWheel;
      ev.keys = pf::loWord(wParam);
      // The high word is signed: 0xFF88 becomes -120, one notch towards the user.
      ev.wheelDelta = static_cast<std::int16_t>(pf::hiWord(wParam));
      handler = &WindowMouseListener::onWheel;
      break;
    }
    case pf::WM_MOUSELEAVE:
      // Drops the position and keys read above, since a leave message carries none.
      ev = WindowMouseEvent{};
      ev.kind = WindowMouseEvent::kLeave;
      handler = &WindowMouseListener::onLeave;
      break;
    default:
      consumed = false;
      return 0;
  }
  if (listeners_) listeners_->fire(handler, ev);
  // Whatever the listeners did, a move arms the leave message.
  if (message == pf::WM_MOUSEMOVE) pf::trackMouseLeave(hwnd);
  consumed = ev.handled;
  return 0;
}

}  // namespace vell::core
