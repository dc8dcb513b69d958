#pragma once
// Test controls of the headless backend's simulated desktop: its monitors and window
// decoration, the recorded state of each window, and what a user or a window manager would do
// to a window. Every action queues the same window messages the SDL backend would; schedule
// them at virtual times with `headless::scheduleAt`.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/platform/window.h"

namespace vell::platform::headless {

struct Monitor {
  RECT bounds;
  RECT work;  // the usable area (the desktop's panels excluded)
  // The display modes in enumeration order and the desktop mode; no modes: one mode of the
  // bounds' size, 32 bits, 60 Hz, which is also the desktop mode.
  std::vector<DEVMODE> modes;
  DEVMODE desktop;
};
// Primary first. The default desktop is one 1024 x 768 monitor whose work area is all of it,
// with the modes 640 x 480, 800 x 600 and 1024 x 768 (32 bits, 60 Hz).
void setMonitors(const std::vector<Monitor>& monitors);
// The decoration the simulated window manager puts around a bordered window (default none).
void setFrameInsets(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// Makes the window system refuse to put a window into full screen in a chosen display mode
// (as a failing display driver would).
void refuseDisplayModeChanges(bool refuse);
// How often a display has been switched to another mode since the last reset.
int displayModeChangeCount();

enum class Fullscreen { None, Exclusive, Desktop };

struct WindowState {
  bool exists = false;
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool resizable = false;
  bool bordered = false;
  bool topmost = false;
  RECT client;  // screen coordinates
  std::u16string title;
  WindowIcon icon;           // as the window was created with it
  int backgroundPaints = 0;  // default paintings of the white class background
  Fullscreen fullscreen = Fullscreen::None;
};
WindowState windowState(HWND hwnd);
// Our windows in creation order.
std::vector<HWND> windowHandles();

// What the user or the window manager does.
void userClose(HWND hwnd);
void userQuit();  // the process gets a termination signal
void userMove(HWND hwnd, std::int32_t clientX, std::int32_t clientY);
void userResize(HWND hwnd, std::int32_t clientWidth, std::int32_t clientHeight);
void userMaximize(HWND hwnd);
void userMinimize(HWND hwnd);
void userRestore(HWND hwnd);
// Gives the keyboard focus to the window; 0 gives it to another application.
void userFocus(HWND hwnd);
void userExpose(HWND hwnd);

// The pointer, in screen coordinates (the mouse helpers of headless_input.h move it too).
void setCursorPos(std::int32_t screenX, std::int32_t screenY);
// Whether the cursor is shown (the display counter is at least 0).
bool cursorVisible();
// Whether the screen saver may start, as the window layer last told the desktop.
bool screenSaverEnabled();

// Forgets every window and window class, the key state and the cursor counter, and restores
// the default desktop (no messages).
void resetWindows();

}  // namespace vell::platform::headless
