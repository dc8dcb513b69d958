/*
 * Keeps, per window handle, what was last presented and where the caret rectangle was last put, so
 * that tests can read both back. Presentation works in software: it sizes the surface to the
 * client area, blackens rectangles, then copies picture pixels over them. The free functions
 * return copies, so a result does not change with later presentations.
 */
#include "framework/platform/headless/headless_window_surface.h"

#include <algorithm>
#include <map>

#include "framework/platform/headless/headless_backend.h"

namespace vell::platform {
namespace {

struct Surfaces {
  std::map<HWND, headless::WindowSurface> surfaces;
  std::map<HWND, headless::TextInputRect> carets;
};

// Allocated once and not freed, so it can still be used while other static objects are destroyed
// at exit.
Surfaces& state() {
  static Surfaces* s = new Surfaces;
  return *s;
}

}  // namespace

namespace headless {

bool HeadlessBackend::presentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                                      const std::vector<RECT>& blackRects) {
  RECT client;
  if (!isWindow(hwnd) || !getClientRect(hwnd, client)) return false;
  WindowSurface& s = state().surfaces[hwnd];
  // A first presentation finds a 0 x 0 entry and takes this path too. A new size drops the old
  // pixels and restarts the presentation count.
  if (s.width != client.width() || s.height != client.height()) {
    s = WindowSurface{};
    s.width = std::max(client.width(), 0);
    s.height = std::max(client.height(), 0);
    s.pixels.assign(static_cast<std::size_t>(s.width) * s.height, 0);
  }
  ++s.presents;
  for (const RECT& r : blackRects) {
    // Clips to the surface: on one 8 pixels wide, a rectangle from -5 to 10 blackens columns 0 to
    // 7.
    const int l = std::max(r.left, 0), t = std::max(r.top, 0);
    const int rr = std::min(r.right, s.width), b = std::min(r.bottom, s.height);
    for (int y = t; y < b; ++y)
      for (int x = l; x < rr; ++x) s.pixels[static_cast<std::size_t>(y) * s.width + x] = 0;
  }
  // Without pixels the black rectangles still count as a presentation.
  if (!picture.pixels) return true;
  for (const SurfaceCopy& c : copies) {
    for (std::int64_t j = 0; j < c.height; ++j) {
      // The 64-bit counter makes these sums 64-bit, so extreme coordinates fall to the range check
      // instead of overflowing.
      const std::int64_t sy = c.srcY + j, dy = c.dstY + j;
      if (sy < 0 || sy >= picture.height || dy < 0 || dy >= s.height) continue;
      const std::uint8_t* row = picture.pixels + sy * picture.stride;
      for (std::int64_t i = 0; i < c.width; ++i) {
        const std::int64_t sx = c.srcX + i, dx = c.dstX + i;
        if (sx < 0 || sx >= picture.width || dx < 0 || dx >= s.width) continue;
        const std::uint8_t* p = row + sx * 3;
        // Source bytes are blue, green, red: 10 20 30 (hex) becomes 0x302010.
        s.pixels[static_cast<std::size_t>(dy * s.width + dx)] =
            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
      }
    }
  }
  return true;
}

void HeadlessBackend::setTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width,
                                       std::int32_t height) {
  state().carets[hwnd] = TextInputRect{true, RECT{x, y, x + width, y + height}};
}

WindowSurface windowSurface(HWND hwnd) {
  auto it = state().surfaces.find(hwnd);
  return it == state().surfaces.end() ? WindowSurface{} : it->second;
}

TextInputRect textInputRect(HWND hwnd) {
  auto it = state().carets.find(hwnd);
  return it == state().carets.end() ? TextInputRect{} : it->second;
}

void resetWindowSurfaces() {
  state().surfaces.clear();
  state().carets.clear();
}

}  // namespace headless
}  // namespace vell::platform
