/*
 * Turns a window's raw Win32 messages into keyboard events. The Win32 part joins the window's raw
 * listener chain when constructed; onMessage then fills an event for each message it knows and
 * fires it at the listener list it shares with WindowKeyboard. The event's handled flag decides
 * whether the message stops here or travels on. Characters go through deliverChar, which keeps the
 * first half of a surrogate pair from one message to the next.
 */
#include "framework/core/window_keyboard.h"

namespace vell::core {
namespace pf = platform;

WindowKeyboard::WindowKeyboard(Window& window) : impl_(std::make_unique<WindowKeyboardWin32>(window)) {
  impl_->setListenerList(&listeners_);
}

// The Win32 part goes first, because it holds a pointer to listeners_.
WindowKeyboard::~WindowKeyboard() { impl_.reset(); }

WindowKeyboardWin32::WindowKeyboardWin32(Window& window) : window_(WindowWin32::fromWindow(&window)) {
  if (window_) window_->getRaw().addListener(this);
}

WindowKeyboardWin32::~WindowKeyboardWin32() {
  if (window_) window_->getRaw().removeListener(this);
}

bool WindowKeyboardWin32::isKeyDown(std::int32_t virtualKey) {
  // The high bit means down. The low bit is the toggle state, so a plain non-zero test would
  // report an active Caps Lock as held.
  return (static_cast<std::uint16_t>(pf::getKeyState(virtualKey)) & 0x8000) != 0;
}

bool WindowKeyboardWin32::fire(void (WindowKeyboardListener::*handler)(WindowKeyboardEvent&), WindowKeyboardEvent& event) {
  if (listeners_) listeners_->fire(handler, event);
  return event.handled;
}

LRESULT WindowKeyboardWin32::onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) {
  const bool repeat = (static_cast<std::uint32_t>(lParam) & pf::KF_PREVDOWN_BIT) != 0;
  WindowKeyboardEvent ev;
  switch (message) {
    case pf::WM_KEYDOWN:
      ev.kind = WindowKeyboardEvent::kKey;
      ev.code = static_cast<std::int32_t>(wParam);
      ev.pressed = true;
      ev.repeat = repeat;
      consumed = fire(&WindowKeyboardListener::onKey, ev);
      break;
    case pf::WM_KEYUP:
      ev.kind = WindowKeyboardEvent::kKey;
      ev.code = static_cast<std::int32_t>(wParam);
      consumed = fire(&WindowKeyboardListener::onKey, ev);
      break;
    case pf::WM_CHAR:
      consumed = deliverChar(static_cast<std::uint32_t>(wParam), repeat);
      break;
    case pf::WM_IME_CHAR:
      // Always consumed, so the default handling does not make WM_CHAR messages of it as well.
      deliverChar(static_cast<std::uint32_t>(wParam), repeat);
      consumed = true;
      break;
    case pf::WM_SETFOCUS:
    case pf::WM_KILLFOCUS:
      // wParam names the window on the other side of the change; when it is this one, the focus
      // has not moved and listeners are not told.
      if (wParam == hwnd) {
        consumed = false;
        break;
      }
      ev.kind = message == pf::WM_SETFOCUS ? WindowKeyboardEvent::kFocusGained : WindowKeyboardEvent::kFocusLost;
      consumed = fire(message == pf::WM_SETFOCUS ? &WindowKeyboardListener::onSetFocus : &WindowKeyboardListener::onKillFocus, ev);
      break;
    default:  // WM_SYSKEYDOWN and WM_SYSKEYUP among them: Alt combinations reach the default handling
      consumed = false;
      break;
  }
  return 0;
}

bool WindowKeyboardWin32::deliverChar(std::uint32_t unit, bool repeat) {
  // Example: 0xD83D followed by 0xDE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  if (pendingUnit_ >= 0xD800 && pendingUnit_ <= 0xDBFF && unit >= 0xDC00 && unit <= 0xDFFF)
    unit = 0x10000 + (pendingUnit_ - 0xD800) * 0x400 + (unit - 0xDC00);
  // Overwritten by each unit, so a high half joins only with the unit right after it.
  pendingUnit_ = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) return true;  // the pair completes with the next unit
  WindowKeyboardEvent ev;
  ev.kind = WindowKeyboardEvent::kChar;
  ev.code = static_cast<std::int32_t>(unit);
  ev.repeat = repeat;
  return fire(&WindowKeyboardListener::onChar, ev);
}

}  // namespace vell::core
