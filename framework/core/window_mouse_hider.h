#pragma once
// Hides the mouse cursor after 4000 ms without movement while the window is in full screen and
// has the focus; shows it again on movement, on losing the focus or when disabled.
#include <memory>

#include "framework/core/timer_task.h"
#include "framework/core/window_win32.h"

namespace vell::core {

class WindowMouseHiderImpl {
 public:
  virtual ~WindowMouseHiderImpl() = default;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() = 0;
};

class WindowMouseHider {
 public:
  explicit WindowMouseHider(Window& window);
  void setEnabled(bool enabled) { impl_->setEnabled(enabled); }
  bool isEnabled() { return impl_->isEnabled(); }

 private:
  std::shared_ptr<WindowMouseHiderImpl> impl_;
};

class WindowMouseHiderWin32 final : public WindowMouseHiderImpl, public TimerTask, public WindowWin32RawListener {
 public:
  static constexpr std::int32_t kPollMs = 200;
  static constexpr std::int32_t kHideAfterMs = 4000;

  explicit WindowMouseHiderWin32(Window& window);
  // Gives back a cursor it hid, so its hiding stays balanced.
  ~WindowMouseHiderWin32() override;

  void setEnabled(bool enabled) override;
  bool isEnabled() override { return enabled_; }
  void run() override;
  void update();
  void onWindowDestroyed() override;
  LRESULT onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) override;

  bool isHidden() const { return hidden_; }

 private:
  void showAgain();

  Window* window_;
  WindowWin32* win32_;
  bool enabled_ = true;
  bool hidden_ = false;
  std::int32_t idleMs_ = 0;
  std::int32_t lastCursorX_ = 0;
  std::int32_t lastCursorY_ = 0;
};

}  // namespace vell::core
