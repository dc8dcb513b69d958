/*
 * Stops the screen saver and monitor power-off by consuming their system commands in the window's
 * raw listener chain, before the default handling can act on them.
 */
#include "framework/core/window_screen_saver_suppressor.h"

namespace vell::core {
namespace pf = platform;

WindowScreenSaverSuppressor::WindowScreenSaverSuppressor(Window& window)
    : impl_(std::make_shared<WindowScreenSaverSuppressorWin32>(window)) {}

WindowScreenSaverSuppressorWin32::WindowScreenSaverSuppressorWin32(Window& window)
    : window_(WindowWin32::fromWindow(&window)) {
  if (window_) window_->getRaw().addListener(this);
}

WindowScreenSaverSuppressorWin32::~WindowScreenSaverSuppressorWin32() {
  if (window_) window_->getRaw().removeListener(this);
}

LRESULT WindowScreenSaverSuppressorWin32::onMessage(HWND, std::uint32_t message, WPARAM wParam, LPARAM, bool& consumed) {
  // The platform uses the low four bits of a system command itself, so they are masked off: 0xF142
  // is compared as 0xF140.
  const std::uint32_t command = pf::loWord(wParam) & 0xFFF0;
  consumed = enabled_ && message == pf::WM_SYSCOMMAND && (command == pf::SC_SCREENSAVE || command == pf::SC_MONITORPOWER);
  return 0;
}

}  // namespace vell::core
