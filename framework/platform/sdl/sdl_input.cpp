// The SDL backend's input: keyboard, mouse, text and device events become the messages the
// common input code queues.
#include <SDL.h>

#include "framework/platform/sdl/sdl_window.h"
#include "framework/platform/utf.h"
#include "framework/platform/window_system.h"

namespace vell::platform::sdl {
namespace {

// The text event of a key follows its key event; SDL's modifier state may be later than both
// by the time the batch is read, so the key's own state decides.
bool lastKeyRepeated = false;  // TranslateMessage gives a character the repeat bit of its key
bool lastKeyAltOnly = false;   // Alt without Ctrl: a system key, whose text is no text

std::uint32_t mouseKeys(Uint32 buttons) {
  const SDL_Keymod mod = SDL_GetModState();
  return ((buttons & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0u) | ((buttons & SDL_BUTTON_RMASK) ? MK_RBUTTON : 0u) |
         ((buttons & SDL_BUTTON_MMASK) ? MK_MBUTTON : 0u) | ((mod & KMOD_SHIFT) ? MK_SHIFT : 0u) |
         ((mod & KMOD_CTRL) ? MK_CONTROL : 0u);
}

int buttonIndex(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
  }
}

void translateKey(const SDL_KeyboardEvent& e) {
  const HWND hwnd = findWindowHandle(e.windowID);
  const std::uint32_t vk = detail::virtualKeyForUsbUsage(static_cast<int>(e.keysym.scancode));
  const bool down = e.type == SDL_KEYDOWN;
  if (!hwnd || !vk) {
    if (down) lastKeyAltOnly = false;
    return;
  }
  if (down) {
    lastKeyRepeated = e.repeat != 0;
    lastKeyAltOnly = (e.keysym.mod & KMOD_ALT) && !(e.keysym.mod & KMOD_CTRL);
  }
  detail::queueKey(hwnd, vk, down, down && e.repeat != 0, (e.keysym.mod & KMOD_ALT) != 0, (e.keysym.mod & KMOD_CTRL) != 0);
}

void translateText(const SDL_TextInputEvent& e) {
  const HWND hwnd = findWindowHandle(e.windowID);
  if (!hwnd) return;
  if (lastKeyAltOnly) return;  // system characters, not text
  detail::queueText(hwnd, utf8ToUtf16(e.text), lastKeyRepeated);
}

}  // namespace

void translateInputEvent(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      translateKey(ev.key);
      break;
    case SDL_TEXTINPUT:
      translateText(ev.text);
      break;
    case SDL_MOUSEMOTION:
      if (const HWND h = findWindowHandle(ev.motion.windowID))
        detail::queueMouseMove(h, ev.motion.x, ev.motion.y, mouseKeys(ev.motion.state));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const HWND h = findWindowHandle(ev.button.windowID);
      const int b = buttonIndex(ev.button.button);
      if (!h || b < 0) break;
      const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
      // The class has CS_DBLCLKS: every second click of a quick series is a double click.
      const bool doubleClick = down && ev.button.clicks >= 2 && ev.button.clicks % 2 == 0;
      detail::queueMouseButton(h, b, down, doubleClick, ev.button.x, ev.button.y, mouseKeys(SDL_GetMouseState(nullptr, nullptr)));
      break;
    }
    case SDL_MOUSEWHEEL: {
      const HWND h = findWindowHandle(ev.wheel.windowID);
      if (!h || ev.wheel.y == 0) break;
      int notches = ev.wheel.y;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      int x = 0, y = 0;
      SDL_GetGlobalMouseState(&x, &y);
      detail::queueMouseWheel(h, notches * WHEEL_DELTA, x, y, mouseKeys(SDL_GetMouseState(nullptr, nullptr)));
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      detail::queueDeviceChange();
      break;
    case SDL_DISPLAYEVENT:
      detail::queueDisplayChange();
      break;
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_JOYAXISMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      translateJoystickEvent(ev);
      break;
    default:
      break;
  }
}

void translateInputWindowEvent(HWND hwnd, const SDL_WindowEvent& ev) {
  switch (ev.event) {
    case SDL_WINDOWEVENT_LEAVE:
      detail::notifyMouseLeft(hwnd);
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      detail::queueDisplayChange();
      break;
    default:
      break;
  }
}

}  // namespace vell::platform::sdl
