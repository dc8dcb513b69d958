#pragma once
// Hides the mouse cursor after 4000 ms without movement while the window is in full screen and
// has the focus; shows it again on movement, on losing the focus or when disabled. Movement is
// the window's mouse moves to another point; the hider wakes only when the cursor is due to
// hide, never while it cannot hide (disabled, hidden, in a window or without the focus).
#include <cstdint>
#include <memory>
#include <optional>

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
  static constexpr std::int32_t kHideAfterMs = 4000;

  explicit WindowMouseHiderWin32(Window& window);
  // Gives back a cursor it hid, so its hiding stays balanced.
  ~WindowMouseHiderWin32() override;

  void setEnabled(bool enabled) override;
  bool isEnabled() override { return enabled_; }
  // The moment the cursor was due to hide.
  void run() override;
  // Hides the cursor when it may and has rested long enough, else shows it; then looks again when
  // it is due to hide, if it may.
  void update();
  void onWindowDestroyed() override;
  LRESULT onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) override;
  void onFullscreenChanged() override { update(); }

  bool isHidden() const { return hidden_; }

 private:
  void showAgain();

  Window* window_;
  WindowWin32* win32_;
  bool enabled_ = true;
  bool hidden_ = false;
  std::uint64_t lastMoveNs_;
  std::optional<LPARAM> lastPoint_;  // where the last mouse move went
};

}  // namespace vell::core
