#pragma once
// Scripted game controllers for the headless backend: plug one into id 0 or 1, then set its
// state; while it is open, each change is reported as a sample, as the SDL backend reports
// controller events.
#include <cstdint>

#include "framework/platform/joystick.h"

namespace vell::platform::headless {

// A controller with the axis range min..max (both axes) and 16 buttons, centred, nothing pressed.
void plugJoystick(std::uint32_t id, std::uint32_t axisMin = 0, std::uint32_t axisMax = 65535);
void unplugJoystick(std::uint32_t id);
// The controller's state changes now.
void setJoystickState(std::uint32_t id, std::uint32_t x, std::uint32_t y, std::uint32_t buttons);
// A sample stamped with its own time (timeGetTime's scale), as from a late or early event.
void pushJoystickSample(std::uint32_t id, std::uint32_t timeMs, std::uint32_t x, std::uint32_t y, std::uint32_t buttons);
bool isJoystickOpen(std::uint32_t id);
// Unplugs everything (`resetWindows` does it too).
void resetJoysticks();

}  // namespace vell::platform::headless
