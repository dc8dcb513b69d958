#pragma once
// Internal to the SDL backend: the native windows behind handles, and the input translation
// that the window system's event translator hands on.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "framework/platform/window.h"

namespace vell::platform::sdl {

SDL_Window* findSdlWindow(HWND hwnd);
HWND findWindowHandle(std::uint32_t windowId);

// The X11 side of our windows (sdl_x11_window.cpp; nothing under other drivers): another
// client may destroy a window of ours. Before video start-up: the error handler that keeps the
// errors about such a window from ending the process; after it: SDL's system events on (X11).
void x11InstallErrorHandler();
void x11WatchSystemEvents();
// The X window behind an SDL window, 0 when it is not an X11 window.
std::uintptr_t x11WindowOf(SDL_Window* window);
void x11WatchWindow(std::uintptr_t xid);
// Before SDL destroys the window; `destroyedElsewhere`: its X window is gone already.
void x11ForgetWindow(std::uintptr_t xid, bool destroyedElsewhere);
// The X window that a system event says was destroyed, else 0.
std::uintptr_t x11DestroyedWindow(const SDL_Event& ev);
// Watched windows that requests found gone, since the last call.
std::vector<std::uintptr_t> x11TakeLostWindows();

// Keyboard, mouse, text and controller events (sdl_input.cpp).
void translateInputEvent(const SDL_Event& ev);
// Controller axis and button events (sdl_joystick.cpp).
void translateJoystickEvent(const SDL_Event& ev);
// Window events about the pointer (enter, leave) and the display.
void translateInputWindowEvent(HWND hwnd, const SDL_WindowEvent& ev);

}  // namespace vell::platform::sdl
