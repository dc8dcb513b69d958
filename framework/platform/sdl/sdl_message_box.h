#pragma once
// Internal to the SDL backend: how a message box finds the SDL window of its owner handle. The
// window code installs the lookup; without one (or for an unknown handle) boxes have no parent.
#include <SDL.h>

#include "framework/platform/win32_defs.h"

namespace vell::platform::sdl {

using MessageBoxOwnerLookup = SDL_Window* (*)(HWND owner);
void setMessageBoxOwnerLookup(MessageBoxOwnerLookup lookup);

}  // namespace vell::platform::sdl
