#pragma once
// Keeps the screen saver and monitor power-off away while the window is active.
#include <memory>

#include "framework/core/window_win32.h"

namespace vell::core {

class WindowScreenSaverSuppressorImpl {
 public:
  virtual ~WindowScreenSaverSuppressorImpl() = default;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() = 0;
};

class WindowScreenSaverSuppressor {
 public:
  explicit WindowScreenSaverSuppressor(Window& window);
  void setEnabled(bool enabled) { impl_->setEnabled(enabled); }
  bool isEnabled() { return impl_->isEnabled(); }

 private:
  std::shared_ptr<WindowScreenSaverSuppressorImpl> impl_;
};

class WindowScreenSaverSuppressorWin32 final : public WindowScreenSaverSuppressorImpl, public WindowWin32RawListener {
 public:
  explicit WindowScreenSaverSuppressorWin32(Window& window);
  ~WindowScreenSaverSuppressorWin32() override;

  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isEnabled() override { return enabled_; }
  void onWindowDestroyed() override { window_ = nullptr; }
  // While enabled, consumes WM_SYSCOMMAND for the screen saver (0xF140..0xF14F) and monitor
  // power (0xF170..0xF17F), answering 0.
  LRESULT onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) override;

 private:
  WindowWin32* window_;
  bool enabled_ = true;
};

}  // namespace vell::core
