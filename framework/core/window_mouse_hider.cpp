#include "framework/core/window_mouse_hider.h"

namespace vell::core {
namespace pf = platform;

WindowMouseHider::WindowMouseHider(Window& window) : impl_(std::make_shared<WindowMouseHiderWin32>(window)) {}

WindowMouseHiderWin32::WindowMouseHiderWin32(Window& window)
    : window_(WindowWin32::fromWindow(&window) ? &window : nullptr), win32_(WindowWin32::fromWindow(&window)) {
  if (win32_) win32_->getRaw().addListener(this);
  scheduleFixedDelay(kPollMs, kPollMs);
}

WindowMouseHiderWin32::~WindowMouseHiderWin32() {
  if (win32_) win32_->getRaw().removeListener(this);
  showAgain();
}

void WindowMouseHiderWin32::showAgain() {
  if (!hidden_) return;
  pf::showCursor(true);
  hidden_ = false;
}

void WindowMouseHiderWin32::setEnabled(bool enabled) {
  enabled_ = enabled;
  update();
}

void WindowMouseHiderWin32::run() {
  if (!window_) return;
  pf::POINT p;
  if (!pf::getCursorPos(p)) return;
  if (p.x == lastCursorX_ && p.y == lastCursorY_) {
    if (idleMs_ < kHideAfterMs) idleMs_ += kPollMs;  // saturates: only the threshold matters
  } else {
    lastCursorX_ = p.x;
    lastCursorY_ = p.y;
    idleMs_ = 0;
  }
  update();
}

void WindowMouseHiderWin32::update() {
  if (enabled_ && window_ && window_->isFullscreen() && window_->hasFocus() && idleMs_ >= kHideAfterMs) {
    if (!hidden_) {
      pf::showCursor(false);
      hidden_ = true;
    }
    return;
  }
  showAgain();
}

void WindowMouseHiderWin32::onWindowDestroyed() {
  window_ = nullptr;
  win32_ = nullptr;
}

LRESULT WindowMouseHiderWin32::onMessage(HWND, std::uint32_t message, WPARAM, LPARAM, bool& consumed) {
  consumed = false;
  if (message == pf::WM_KILLFOCUS) showAgain();
  return 0;
}

}  // namespace vell::core
