#pragma once
// What the headless backend's windows show: every window has a client-sized surface of
// 0xRRGGBB pixels (black when made, made again when the client size changes) that
// presentation writes into, and the last input-method caret rectangle.
#include <cstdint>
#include <vector>

#include "framework/platform/window.h"

namespace vell::platform::headless {

struct WindowSurface {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
  int presents = 0;                   // presentations since the surface was made
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
// An empty surface when the window never presented.
WindowSurface windowSurface(HWND hwnd);

struct TextInputRect {
  bool set = false;
  RECT rect;  // client coordinates
};
TextInputRect textInputRect(HWND hwnd);

// Forgets every surface and caret rectangle.
void resetWindowSurfaces();

}  // namespace vell::platform::headless
