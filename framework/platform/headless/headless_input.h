#pragma once
// Scripted user input for the headless backend: each call queues the messages the SDL backend
// would queue for the same keys, text and mouse actions. Shift, Ctrl and Alt pressed through
// `keyDown` stay held for what follows until `keyUp`; mouse buttons likewise.
#include <cstdint>
#include <string_view>

#include "framework/platform/window.h"

namespace vell::platform::headless {

// Keys by virtual-key code (the code the Japanese-layout key at that place has).
void keyDown(HWND hwnd, std::uint32_t vk, bool repeat = false);
void keyUp(HWND hwnd, std::uint32_t vk);
// Text as the input method commits it (UTF-16; a pair stays two units).
void typeText(HWND hwnd, std::u16string_view text, bool repeat = false);

// Mouse actions at client coordinates; each moves the pointer there.
void mouseMove(HWND hwnd, std::int32_t x, std::int32_t y);
// button: 0 left, 1 right, 2 middle.
void mouseButton(HWND hwnd, int button, bool down, std::int32_t x, std::int32_t y, bool doubleClick = false);
// Notches of the wheel, positive away from the user.
void mouseWheel(HWND hwnd, int notches, std::int32_t x, std::int32_t y);
// The pointer leaves the window.
void mouseLeave(HWND hwnd);

// A game controller was plugged in or removed.
void controllersChanged();

// Releases the held modifiers and buttons without messages (`resetWindows` does it too).
void resetHeldInput();

}  // namespace vell::platform::headless
