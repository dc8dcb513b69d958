#pragma once
// Native top-level windows, monitors and display modes, in the shape the window-protocol layer
// above needs. Handles, messages, styles and results carry their Windows meanings, so that
// layer runs its logic unchanged; the SDL backend maps them onto SDL video, the headless
// backend onto a simulated desktop. Main thread only.
//
// Coordinates: a window rectangle is the outer rectangle (client area plus the decoration the
// window system reports, none when it reports nothing) in screen pixels; the client area's
// top-left is where the window system places the window. Messages reach the window's
// `WindowTarget` through the message queue or, for sent messages, at once.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/platform/platform.h"
#include "framework/platform/win32_defs.h"

namespace vell::platform {

struct RECT {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  constexpr std::int32_t width() const { return right - left; }
  constexpr std::int32_t height() const { return bottom - top; }
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  constexpr bool operator==(const RECT&) const = default;
};

struct POINT {
  std::int32_t x = 0;
  std::int32_t y = 0;
  constexpr bool operator==(const POINT&) const = default;
};

// Monitor handle: 0 means none.
using HMONITOR = std::uintptr_t;

// Starts the video side of the platform (windows, monitors, controllers); false when it
// cannot: no display, or only one that shows nothing (SDL's offscreen and dummy drivers serve
// only when SDL_VIDEODRIVER names them). `whyNot` (may be null) then receives the reason.
// Idempotent once it succeeded.
bool initializeVideo(std::u16string* whyNot = nullptr);

// ---- Window classes: a per-process registry of names (RegisterClassEx).
// False when the name is empty or already registered.
bool registerWindowClass(const std::u16string& name);
bool isWindowClassRegistered(const std::u16string& name);

// A window icon: 32-bit pixels 0xAARRGGBB (not premultiplied), rows top first. Empty: the
// window system's default icon.
struct WindowIcon {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
  bool empty() const { return width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height; }
  bool operator==(const WindowIcon&) const = default;
};

struct WindowCreateParams {
  std::u16string className;
  std::u16string title;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  // Outer rectangle; CW_USEDEFAULT lets the platform choose.
  std::int32_t x = CW_USEDEFAULT;
  std::int32_t y = CW_USEDEFAULT;
  std::int32_t width = CW_USEDEFAULT;
  std::int32_t height = CW_USEDEFAULT;
  HWND parent = 0;
  // The class background: painted by the default handling of WM_PAINT when set.
  bool whiteBackground = false;
  // Shown by the window system for the window (title bar, task switcher).
  WindowIcon icon;
};

// CreateWindowEx: the window is created hidden (WS_VISIBLE is honoured by showing it after
// creation). The target is linked to the handle before WM_CREATE, which is sent while this
// call runs. 0 on failure (unregistered class, no display, WM_CREATE answering -1).
HWND createWindow(const WindowCreateParams& params, WindowTarget* target);
// DestroyWindow: sends WM_DESTROY while the window still exists, destroys it, then sends
// WM_NCDESTROY and unlinks the target. False when the handle is not a window.
bool destroyWindow(HWND hwnd);
bool isWindow(HWND hwnd);
// DefWindowProc: the default handling of a message the window procedure passed on. WM_CLOSE
// destroys the window; WM_SYSCOMMAND(SC_CLOSE) and Alt+F4 ask to close it; WM_PAINT paints
// the class background.
LRESULT defWindowProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);

void setWindowText(HWND hwnd, const std::u16string& text);
std::u16string getWindowText(HWND hwnd);

// The style words. Reading includes WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE as the window's
// state; writing those three bits does not change the state (ShowWindow does).
std::uint32_t getWindowStyle(HWND hwnd);
std::uint32_t getWindowExStyle(HWND hwnd);
void setWindowStyle(HWND hwnd, std::uint32_t style);
void setWindowExStyle(HWND hwnd, std::uint32_t exStyle);

bool getWindowRect(HWND hwnd, RECT& rect);
// Client area in client coordinates: (0, 0, width, height).
bool getClientRect(HWND hwnd, RECT& rect);
// Grows a client rectangle to the outer rectangle of a window with these styles.
bool adjustWindowRectEx(RECT& rect, std::uint32_t style, bool hasMenu, std::uint32_t exStyle);
// SetWindowPos with the SWP_ flags; insertAfter HWND_TOPMOST / HWND_NOTOPMOST changes the
// always-on-top state.
bool setWindowPos(HWND hwnd, HWND insertAfter, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                  std::uint32_t flags);

struct WINDOWPLACEMENT {
  std::uint32_t flags = 0;
  std::uint32_t showCmd = SW_SHOWNORMAL;
  // The outer rectangle of the restored window, in workspace coordinates (screen coordinates
  // minus the offset of its monitor's work area) unless the window has WS_EX_TOOLWINDOW.
  RECT rcNormalPosition;
};
// The restored placement is tracked while the window is neither maximised, minimised nor in
// full screen; setting it on a maximised or minimised window takes effect on restore.
bool getWindowPlacement(HWND hwnd, WINDOWPLACEMENT& placement);
bool setWindowPlacement(HWND hwnd, const WINDOWPLACEMENT& placement);

// ShowWindow with an SW_ command; answers whether the window was visible before.
bool showWindow(HWND hwnd, int command);
// Sends WM_PAINT at once when the window has something to repaint.
void updateWindow(HWND hwnd);
// Marks the window for repainting; a WM_PAINT is queued (once until it is taken).
void invalidateRect(HWND hwnd);
bool isWindowVisible(HWND hwnd);
bool isZoomed(HWND hwnd);
bool isIconic(HWND hwnd);
// Raises the window and asks for the input focus.
bool setForegroundWindow(HWND hwnd);
// The window with the keyboard focus, 0 when none of ours has it.
HWND getFocus();

// ---- Monitors.
int getSystemMetrics(int index);
struct MONITORINFO {
  RECT rcMonitor;
  RECT rcWork;
  std::uint32_t dwFlags = 0;  // MONITORINFOF_PRIMARY
  std::u16string szDevice;
};
constexpr std::uint32_t MONITORINFOF_PRIMARY = 1;
HMONITOR monitorFromRect(const RECT& rect, std::uint32_t flags);
HMONITOR monitorFromWindow(HWND hwnd, std::uint32_t flags);
bool getMonitorInfo(HMONITOR monitor, MONITORINFO& info);

// ---- Display modes and full screen.
struct DEVMODE {
  std::uint32_t dmFields = 0;  // DM_ flags of the fields that are set
  std::uint32_t dmBitsPerPel = 0;
  std::uint32_t dmPelsWidth = 0;
  std::uint32_t dmPelsHeight = 0;
  std::uint32_t dmDisplayFrequency = 0;
};
// Mode `index` of the display `device` (MONITORINFO::szDevice), in the display's order;
// ENUM_REGISTRY_SETTINGS gives its desktop mode, ENUM_CURRENT_SETTINGS the mode it shows now.
// False past the last mode and for an unknown device. True colour counts as 32 bits.
bool enumDisplaySettings(const std::u16string& device, std::uint32_t index, DEVMODE& mode);
// CDS_TEST: DISP_CHANGE_SUCCESSFUL when the display has a mode with exactly the fields given.
// CDS_FULLSCREEN: that mode becomes the one the display shows while `window` is in full screen
// (the change happens as it enters, see setWindowFullscreen). A null mode: the window leaves
// full screen and the display goes back to its desktop mode.
std::int32_t changeDisplaySettingsEx(const std::u16string& device, const DEVMODE* mode, HWND window, std::uint32_t flags);
// The window covers `monitor`: in the mode chosen with CDS_FULLSCREEN when there is one, else
// in the desktop mode, which then does not change. Off: back to a normal window. False when
// the window system refuses.
bool setWindowFullscreen(HWND hwnd, HMONITOR monitor, bool on);

// ---- Keyboard, mouse and cursor.
// GetKeyState: bit 15 set while the key or mouse button (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) is
// down as of the message being processed, bit 0 toggled by each press. The state follows the
// key and button messages as they are taken from the queue.
std::int16_t getKeyState(int virtualKey);
// The pointer in screen coordinates; false when the window system does not tell.
bool getCursorPos(POINT& point);
bool screenToClient(HWND hwnd, POINT& point);
bool clientToScreen(HWND hwnd, POINT& point);
// ShowCursor: a display counter; the cursor is visible while it is at least 0. Answers it.
int showCursor(bool show);
// TrackMouseEvent(TME_LEAVE): WM_MOUSELEAVE follows once when the pointer leaves the window.
bool trackMouseLeave(HWND hwnd);

}  // namespace vell::platform
