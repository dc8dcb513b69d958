#pragma once
// The mouse feature of a window: pointer movement, the three buttons, the wheel and the pointer
// leaving the window, delivered to mouse listeners in client coordinates.
#include <cstdint>
#include <memory>

#include "framework/core/listener_list.h"
#include "framework/core/window_win32.h"

namespace vell::core {

struct WindowMouseEvent {
  enum Kind : std::int32_t {
    kMove = 0, kLeftDown = 1, kLeftUp = 2, kRightDown = 3, kRightUp = 4,
    kMiddleDown = 5, kMiddleUp = 6, kWheel = 7, kLeave = 8,
  };
  bool handled = false;
  std::int32_t kind = kMove;
  std::int32_t x = 0;  // client coordinates (0 for leave)
  std::int32_t y = 0;
  std::uint32_t keys = 0;  // MK_ flags
  bool flag = false;       // passed on with button events by the screen input; false here
  std::int32_t wheelDelta = 0;  // multiples of 120, positive away from the user
};

class WindowMouseListener {
 public:
  virtual ~WindowMouseListener() = default;
  virtual void onMove(WindowMouseEvent&) {}
  virtual void onLeftDown(WindowMouseEvent&) {}
  virtual void onLeftUp(WindowMouseEvent&) {}
  virtual void onRightDown(WindowMouseEvent&) {}
  virtual void onRightUp(WindowMouseEvent&) {}
  virtual void onMiddleDown(WindowMouseEvent&) {}
  virtual void onMiddleUp(WindowMouseEvent&) {}
  virtual void onWheel(WindowMouseEvent&) {}
  virtual void onLeave(WindowMouseEvent&) {}
};

using WindowMouseListenerList = ListenerList<WindowMouseListener>;

class WindowMouseImpl {
 public:
  virtual ~WindowMouseImpl() = default;
  virtual void setListenerList(WindowMouseListenerList* list) = 0;
  virtual WindowPoint getCursorPosition() = 0;
};

class WindowMouse {
 public:
  explicit WindowMouse(Window& window);
  ~WindowMouse();
  WindowMouse(const WindowMouse&) = delete;
  WindowMouse& operator=(const WindowMouse&) = delete;

  void addListener(WindowMouseListener* listener) { listeners_.add(listener); }
  void removeListener(WindowMouseListener* listener) { listeners_.remove(listener); }
  // The pointer in client coordinates; (0, 0) without a window or when it cannot be had.
  WindowPoint getCursorPosition() { return impl_->getCursorPosition(); }

 private:
  WindowMouseListenerList listeners_;
  std::unique_ptr<WindowMouseImpl> impl_;
};

class WindowMouseWin32 final : public WindowMouseImpl, public WindowWin32RawListener {
 public:
  explicit WindowMouseWin32(Window& window);
  ~WindowMouseWin32() override;

  void setListenerList(WindowMouseListenerList* list) override { listeners_ = list; }
  WindowPoint getCursorPosition() override;
  void onWindowDestroyed() override { window_ = nullptr; }
  LRESULT onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) override;

 private:
  WindowWin32* window_;
  WindowMouseListenerList* listeners_ = nullptr;
};

}  // namespace vell::core
