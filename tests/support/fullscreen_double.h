#pragma once
// A stand-in for the screen's side of full screen, doing what the screen does: it sets the
// raw window's options, enters full screen with the base client size and arms re-entry, or
// disarms it and leaves; a failed switch goes back to the other mode; Alt+Enter toggles.
#include "framework/core/log.h"
#include "framework/core/window.h"
#include "framework/core/window_win32.h"

namespace vell::testsupport {

class ScreenFullscreenDouble : public core::WindowWin32FullscreenImpl, public core::WindowWin32RawListener {
 public:
  explicit ScreenFullscreenDouble(core::Window& window) : window_(window), win32_(core::WindowWin32::fromWindow(&window)) {
    win32_->setFullscreenImpl(this);
    win32_->getRaw().addListener(this);
  }
  ~ScreenFullscreenDouble() override {
    if (win32_) {
      win32_->getRaw().removeListener(this);
      win32_->setFullscreenImpl(nullptr);
    }
  }

  bool setFullscreen(bool wanted) override {
    if (switchTo(wanted)) return true;
    if (!switchTo(!wanted)) core::logPrintf(3, u"Failed to switch to fullscreen mode.");
    return false;
  }

  void onWindowDestroyed() override { win32_ = nullptr; }
  platform::LRESULT onMessage(platform::HWND, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM,
                              bool& consumed) override {
    consumed = message == platform::WM_SYSKEYDOWN && wParam == platform::VK_RETURN;
    if (consumed) window_.setFullscreen(!window_.isFullscreen());
    return 0;
  }

  bool noChangeDisplayMode = false;
  std::uint32_t forcedWidth = 0, forcedHeight = 0, forcedBits = 0, forcedFrequency = 0;

 private:
  bool switchTo(bool full) {
    if (!win32_) return false;
    core::WindowWin32Raw& raw = win32_->getRaw();
    if (!full) {
      raw.reenterFullscreen = false;
      raw.leaveFullscreen();
      return true;
    }
    raw.noChangeDisplayMode = noChangeDisplayMode;
    raw.forcedWidth = forcedWidth;
    raw.forcedHeight = forcedHeight;
    raw.forcedBits = forcedBits;
    raw.forcedFrequency = forcedFrequency;
    const core::WindowSize base = window_.getBaseClientSize();
    if (!raw.enterFullscreen(base.width, base.height)) return false;
    raw.reenterFullscreen = true;
    raw.reenterWidth = base.width;
    raw.reenterHeight = base.height;
    return true;
  }

  core::Window& window_;
  core::WindowWin32* win32_;
};

}  // namespace vell::testsupport
