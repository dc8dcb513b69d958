/*
 * Turns scripted keys, text and mouse actions into events of the common input queue. The state
 * kept here is which modifiers and buttons are held: key and button calls update it first, then
 * queue the event with the resulting flags. Moves, buttons and the wheel also place the simulated
 * pointer, so its position agrees with the event.
 */
#include "framework/platform/headless/headless_input.h"

#include "framework/platform/headless/headless_window.h"
#include "framework/platform/window_system.h"

namespace vell::platform::headless {
namespace {

struct Held {
  bool shift = false, ctrl = false, alt = false;
  bool buttons[3] = {false, false, false};
};

Held& held() {
  static Held h;
  return h;
}

std::uint32_t mouseKeys() {
  const Held& h = held();
  return (h.buttons[0] ? MK_LBUTTON : 0u) | (h.buttons[1] ? MK_RBUTTON : 0u) | (h.buttons[2] ? MK_MBUTTON : 0u) |
         (h.shift ? MK_SHIFT : 0u) | (h.ctrl ? MK_CONTROL : 0u);
}

void moveCursorTo(HWND hwnd, std::int32_t x, std::int32_t y) {
  POINT p{x, y};
  if (clientToScreen(hwnd, p)) setCursorPos(p.x, p.y);
}

// Compares the generic codes only; left and right variants and other keys change nothing.
void setModifier(std::uint32_t vk, bool down) {
  if (vk == VK_SHIFT) held().shift = down;
  if (vk == VK_CONTROL) held().ctrl = down;
  if (vk == VK_MENU) held().alt = down;
}

}  // namespace

void keyDown(HWND hwnd, std::uint32_t vk, bool repeat) {
  // Updated before queuing, so the press of Alt itself carries the Alt flag and its release does
  // not.
  setModifier(vk, true);
  detail::queueKey(hwnd, vk, true, repeat, held().alt, held().ctrl);
}

void keyUp(HWND hwnd, std::uint32_t vk) {
  setModifier(vk, false);
  detail::queueKey(hwnd, vk, false, false, held().alt, held().ctrl);
}

void typeText(HWND hwnd, std::u16string_view text, bool repeat) {
  // Ctrl and Alt together still type, being the combination Windows uses for AltGr.
  if (held().alt && !held().ctrl) return;  // Alt combinations give system characters, never text
  detail::queueText(hwnd, text, repeat);
}

void mouseMove(HWND hwnd, std::int32_t x, std::int32_t y) {
  moveCursorTo(hwnd, x, y);
  detail::queueMouseMove(hwnd, x, y, mouseKeys());
}

void mouseButton(HWND hwnd, int button, bool down, std::int32_t x, std::int32_t y, bool doubleClick) {
  if (button < 0 || button > 2) return;
  moveCursorTo(hwnd, x, y);
  // Set before mouseKeys is read, so a press includes its own button in the flags and a release
  // does not.
  held().buttons[button] = down;
  detail::queueMouseButton(hwnd, button, down, doubleClick, x, y, mouseKeys());
}

void mouseWheel(HWND hwnd, int notches, std::int32_t x, std::int32_t y) {
  moveCursorTo(hwnd, x, y);
  POINT p{x, y};
  clientToScreen(hwnd, p);
  // The wheel takes screen coordinates, unlike the other mouse events; with WHEEL_DELTA at 120, -2
  // notches queue -240.
  detail::queueMouseWheel(hwnd, notches * WHEEL_DELTA, p.x, p.y, mouseKeys());
}

void mouseLeave(HWND hwnd) { detail::notifyMouseLeft(hwnd); }

void controllersChanged() { detail::queueDeviceChange(); }

void resetHeldInput() { held() = Held{}; }

}  // namespace vell::platform::headless
