/*
 * Hides the cursor of a resting mouse and gives it back. Every decision to hide is made in
 * update(), which setEnabled, the timer, mouse moves and full screen changes all lead to; it
 * compares the time since lastMoveNs_ with the limit and either hides or sets the timer for the
 * remainder. The messages are only watched, never consumed.
 */
#include "framework/core/window_mouse_hider.h"

#include "framework/core/clock.h"

namespace vell::core {
namespace pf = platform;

namespace {
// Widened before multiplying: 4,000,000,000 does not fit a signed 32-bit integer.
constexpr std::uint64_t kHideAfterNs = std::uint64_t{WindowMouseHiderWin32::kHideAfterMs} * 1'000'000;
}  // namespace

WindowMouseHider::WindowMouseHider(Window& window) : impl_(std::make_shared<WindowMouseHiderWin32>(window)) {}

WindowMouseHiderWin32::WindowMouseHiderWin32(Window& window)
    : window_(WindowWin32::fromWindow(&window) ? &window : nullptr),
      win32_(WindowWin32::fromWindow(&window)),
      lastMoveNs_(getClockNs()) {
  if (win32_) win32_->getRaw().addListener(this);
  update();
}

WindowMouseHiderWin32::~WindowMouseHiderWin32() {
  if (win32_) win32_->getRaw().removeListener(this);
  showAgain();
}

void WindowMouseHiderWin32::showAgain() {
  // The platform counts show and hide calls, so a show without a hide before it would upset the
  // balance.
  if (!hidden_) return;
  pf::showCursor(true);
  hidden_ = false;
}

void WindowMouseHiderWin32::setEnabled(bool enabled) {
  enabled_ = enabled;
  update();
}

void WindowMouseHiderWin32::run() { update(); }

void WindowMouseHiderWin32::update() {
  const bool mayHide = enabled_ && window_ && window_->isFullscreen() && window_->hasFocus();
  const std::uint64_t rested = getClockNs() - lastMoveNs_;
  // Example: 1500 ms after the last move the timer is set for another 2500 ms. The subtraction
  // below cannot wrap, because rested is under the limit there.
  if (mayHide && rested >= kHideAfterNs) {
    cancel();
    if (!hidden_) {
      pf::showCursor(false);
      hidden_ = true;
    }
    return;
  }
  showAgain();
  if (mayHide)
    scheduleOnceNs(kHideAfterNs - rested);
  else
    cancel();
}

void WindowMouseHiderWin32::onWindowDestroyed() {
  window_ = nullptr;
  win32_ = nullptr;
  cancel();
}

LRESULT WindowMouseHiderWin32::onMessage(HWND, std::uint32_t message, WPARAM, LPARAM lParam, bool& consumed) {
  consumed = false;
  switch (message) {
    case pf::WM_MOUSEMOVE:
      // A move to where the pointer already was (a window that appeared under it) is no movement.
      if (lastPoint_ == lParam) break;
      // Empty until the first move, so that one counts wherever it lands.
      lastPoint_ = lParam;
      lastMoveNs_ = getClockNs();
      update();
      break;
    case pf::WM_KILLFOCUS:
      showAgain();
      cancel();
      break;
    case pf::WM_SETFOCUS:
      // Looked at in the next timer pass, once the focus is the window's.
      scheduleOnce(0);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace vell::core
