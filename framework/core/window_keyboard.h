#pragma once
// The keyboard feature of a window: key presses and releases, characters (from the keyboard and
// the input method) and focus changes, delivered to keyboard listeners.
#include <cstdint>
#include <memory>

#include "framework/core/listener_list.h"
#include "framework/core/window_win32.h"

namespace vell::core {

struct WindowKeyboardEvent {
  enum Kind : std::int32_t { kKey = 0, kChar = 1, kFocusGained = 2, kFocusLost = 3 };
  bool handled = false;  // set by the listener that used the event
  std::int32_t kind = kKey;
  // kKey: the virtual-key code (or a controller key 272..335); kChar: the code point; else -1.
  std::int32_t code = -1;
  bool pressed = false;  // a key press (not a release, a character or a focus event)
  bool repeat = false;   // an automatic repeat of a key already down (presses and characters)
};

class WindowKeyboardListener {
 public:
  virtual ~WindowKeyboardListener() = default;
  virtual void onKey(WindowKeyboardEvent&) {}
  virtual void onChar(WindowKeyboardEvent&) {}
  virtual void onSetFocus(WindowKeyboardEvent&) {}
  virtual void onKillFocus(WindowKeyboardEvent&) {}
};

using WindowKeyboardListenerList = ListenerList<WindowKeyboardListener>;

class WindowKeyboardImpl {
 public:
  virtual ~WindowKeyboardImpl() = default;
  virtual void setListenerList(WindowKeyboardListenerList* list) = 0;
  virtual bool isKeyDown(std::int32_t virtualKey) = 0;
};

class WindowKeyboard {
 public:
  explicit WindowKeyboard(Window& window);
  ~WindowKeyboard();
  WindowKeyboard(const WindowKeyboard&) = delete;
  WindowKeyboard& operator=(const WindowKeyboard&) = delete;

  void addListener(WindowKeyboardListener* listener) { listeners_.add(listener); }
  void removeListener(WindowKeyboardListener* listener) { listeners_.remove(listener); }
  // The key (or mouse button) is down as of the message being processed.
  bool isKeyDown(std::int32_t virtualKey) { return impl_->isKeyDown(virtualKey); }

 private:
  WindowKeyboardListenerList listeners_;
  std::unique_ptr<WindowKeyboardImpl> impl_;
};

class WindowKeyboardWin32 final : public WindowKeyboardImpl, public WindowWin32RawListener {
 public:
  explicit WindowKeyboardWin32(Window& window);
  ~WindowKeyboardWin32() override;

  void setListenerList(WindowKeyboardListenerList* list) override { listeners_ = list; }
  bool isKeyDown(std::int32_t virtualKey) override;
  void onWindowDestroyed() override { window_ = nullptr; }
  LRESULT onMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool& consumed) override;
  // Joins surrogate pairs; true when the unit is consumed.
  bool deliverChar(std::uint32_t unit, bool repeat);

 private:
  bool fire(void (WindowKeyboardListener::*handler)(WindowKeyboardEvent&), WindowKeyboardEvent& event);

  WindowWin32* window_;
  WindowKeyboardListenerList* listeners_ = nullptr;
  std::uint32_t pendingUnit_ = 0;
};

}  // namespace vell::core
