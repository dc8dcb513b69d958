#pragma once
// Internal: what a backend's window system provides to the common window code (window.cpp),
// and the notifications through which the backend reports what the window system did.
// The common code keeps the Win32-shaped state (styles, restored placement, repaint flags) and
// turns notifications into window messages, so both backends produce the same messages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/platform/window.h"

namespace vell::platform::detail {

struct Insets {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // See initializeVideo; `whyNot` may be null.
  virtual bool initVideo(std::u16string* whyNot) = 0;

  // Creates the native window, hidden, with its client area at `client` (screen coordinates);
  // `defaultPosition`: the window system may choose the position.
  virtual bool createNative(HWND hwnd, const WindowCreateParams& params, const RECT& client, bool defaultPosition) = 0;
  virtual void destroyNative(HWND hwnd) = 0;
  virtual void setTitle(HWND hwnd, const std::u16string& title) = 0;
  // The style words as the window system can show them: resizable, bordered, always on top.
  virtual void applyStyle(HWND hwnd, std::uint32_t style, std::uint32_t exStyle) = 0;

  // The client area in screen coordinates, as the window system has it now.
  virtual bool clientRect(HWND hwnd, RECT& client) = 0;
  // The decoration of a bordered window (0 when the window system does not tell).
  virtual Insets frameInsets() = 0;
  virtual void moveClient(HWND hwnd, std::int32_t x, std::int32_t y) = 0;
  virtual void resizeClient(HWND hwnd, std::int32_t width, std::int32_t height) = 0;
  virtual void setTopmost(HWND hwnd, bool topmost) = 0;

  virtual void show(HWND hwnd, bool activate) = 0;
  virtual void hide(HWND hwnd) = 0;
  virtual void maximize(HWND hwnd) = 0;
  virtual void minimize(HWND hwnd) = 0;
  virtual void restore(HWND hwnd) = 0;
  virtual void raise(HWND hwnd) = 0;
  virtual bool isVisible(HWND hwnd) = 0;
  virtual bool isMaximized(HWND hwnd) = 0;
  virtual bool isMinimized(HWND hwnd) = 0;
  // Covering a display in the window system's own full-screen state.
  virtual bool isFullscreen(HWND hwnd) { (void)hwnd; return false; }
  // The window of ours with the keyboard focus, 0 when none.
  virtual HWND focusWindow() = 0;

  // Displays, primary first.
  virtual int displayCount() = 0;
  virtual bool displayBounds(int index, RECT& bounds) = 0;
  virtual bool displayUsableBounds(int index, RECT& bounds) = 0;

  // The default painting of the class background (white).
  virtual void paintBackground(HWND hwnd) = 0;

  // Display modes, in the display's order; the desktop mode; the mode a window will show in
  // full screen; entering (exclusive: in that mode) and leaving full screen.
  virtual int displayModeCount(int display) = 0;
  virtual bool displayMode(int display, int index, DEVMODE& mode) = 0;
  virtual bool desktopDisplayMode(int display, DEVMODE& mode) = 0;
  virtual bool currentDisplayMode(int display, DEVMODE& mode) = 0;
  virtual bool selectFullscreenMode(HWND hwnd, int display, int modeIndex) = 0;
  virtual bool enterFullscreen(HWND hwnd, int display, bool exclusive) = 0;
  virtual void leaveFullscreen(HWND hwnd) = 0;

  // The pointer in screen coordinates.
  virtual bool cursorPos(POINT& point) = 0;
  virtual void setCursorVisible(bool visible) = 0;
  // Whether the screen saver and display power saving may start.
  virtual void setScreenSaverEnabled(bool enabled) = 0;
};

// The running backend's window system (made on first use).
WindowSystem& windowSystem();

// ---- Notifications from the window system (main thread). Each queues the messages Windows
// would send for the change.
// The size or the maximised/minimised state may have changed: WM_SIZE when it did.
void notifyWindowResized(HWND hwnd);
// The position may have changed: WM_MOVE when it did.
void notifyWindowMoved(HWND hwnd);
// Part of the window must be painted again: WM_PAINT.
void notifyWindowExposed(HWND hwnd);
// The user asked to close the window: WM_CLOSE.
void notifyWindowCloseRequested(HWND hwnd);
// The process was asked to end (a signal): WM_CLOSE to every window.
void notifyQuitRequested();
// The window gained or lost the keyboard focus: activation and focus messages.
void notifyWindowFocus(HWND hwnd, bool gained);

// Our live windows (for messages that go to every window).
std::vector<HWND> windowHandlesForBroadcast();
// Forgets every window and class without messages (headless tests).
void resetWindowsForTesting();

// ---- Input (window_input.cpp): what both backends queue for user input.
// A key of the Windows virtual-key code `vk`; Alt without Ctrl (and F10, and Alt itself) make
// system keys.
void queueKey(HWND hwnd, std::uint32_t vk, bool down, bool repeat, bool altHeld, bool ctrlHeld);
// Text as UTF-16 units, one WM_CHAR each.
void queueText(HWND hwnd, std::u16string_view units, bool repeat);
// Mouse messages in client coordinates; `keys` are the MK_ flags of the moment.
void queueMouseMove(HWND hwnd, std::int32_t x, std::int32_t y, std::uint32_t keys);
// button: 0 left, 1 right, 2 middle.
void queueMouseButton(HWND hwnd, int button, bool down, bool doubleClick, std::int32_t x, std::int32_t y,
                      std::uint32_t keys);
// `delta` in multiples of 120, positive away from the user; the point in screen coordinates.
void queueMouseWheel(HWND hwnd, std::int32_t delta, std::int32_t screenX, std::int32_t screenY, std::uint32_t keys);
// The pointer left the window: WM_MOUSELEAVE when leave tracking is armed.
void notifyMouseLeft(HWND hwnd);
// Controllers came or went: WM_DEVICECHANGE(DBT_DEVNODES_CHANGED) to every window.
void queueDeviceChange();
// The display configuration changed: WM_DISPLAYCHANGE to every window.
void queueDisplayChange();
// The virtual-key code of a key by its position (USB HID usage, which SDL's scancodes are),
// after the Japanese 106/109-key layout; 0 for keys without one.
std::uint32_t virtualKeyForUsbUsage(int usage);
// The key-state array's update as a message is taken from the queue.
void updateKeyState(const Msg& msg);
// A WM_SYSCOMMAND for the screen saver or monitor power reached the default handling.
void noteScreenSaverCommandAllowed();
// Asks the next pump for a fresh screen-saver query (focus or full-screen changes).
void requestScreenSaverQuery();
// The work the window layer does whenever the queue is looked at (PeekMessage).
void windowTick();
void resetInputForTesting();

}  // namespace vell::platform::detail
