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

bool WindowWin32Raw::handleOwnMessage(HWND, std::uint32_t, WPARAM, LPARAM, LRESULT&) { return false; }

}  // namespace vell::core
