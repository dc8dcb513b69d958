// The SDL backend's input: keyboard, mouse, text and controller events.
#include "framework/platform/sdl/sdl_window.h"

namespace vell::platform::sdl {

void translateInputEvent(const SDL_Event& ev) { (void)ev; }

void translateInputWindowEvent(HWND hwnd, const SDL_WindowEvent& ev) {
  (void)hwnd;
  (void)ev;
}

}  // namespace vell::platform::sdl
