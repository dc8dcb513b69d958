#pragma once
// Internal to the SDL backend: the native windows behind handles, and the input translation
// that the window system's event translator hands on.
#include <SDL.h>

#include <cstdint>

#include "framework/platform/window.h"

namespace vell::platform::sdl {

SDL_Window* findSdlWindow(HWND hwnd);
HWND findWindowHandle(std::uint32_t windowId);

// Keyboard, mouse, text and controller events (sdl_input.cpp).
void translateInputEvent(const SDL_Event& ev);
// Controller axis and button events (sdl_joystick.cpp).
void translateJoystickEvent(const SDL_Event& ev);
// Window events about the pointer (enter, leave) and the display.
void translateInputWindowEvent(HWND hwnd, const SDL_WindowEvent& ev);

}  // namespace vell::platform::sdl
