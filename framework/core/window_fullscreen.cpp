// The full-screen switch of the raw window.
#include "framework/core/window_win32.h"

namespace vell::core {

bool WindowWin32Raw::enterFullscreen(std::int32_t width, std::int32_t height) {
  (void)width;
  (void)height;
  return fullscreen;
}

void WindowWin32Raw::leaveFullscreen() {
  if (!fullscreen) return;
  fullscreen = false;
}

bool WindowWin32Raw::handleOwnMessage(HWND, std::uint32_t message, WPARAM wParam, LPARAM, LRESULT& result) {
  // In full screen the screen saver does not start (exactly SC_SCREENSAVE; other low bits pass).
  if (message == platform::WM_SYSCOMMAND && fullscreen && wParam == platform::SC_SCREENSAVE) {
    result = 1;
    return true;
  }
  return false;
}

}  // namespace vell::core
