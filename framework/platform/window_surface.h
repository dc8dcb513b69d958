#pragma once
// Presenting software pixels in a window: parts of a 24-bit picture (bytes B, G, R, top row
// first) are copied 1:1 into the window's client area and black bands are filled, then the
// changed parts are shown at once. Nothing is scaled here, so what the window shows is exactly
// what the caller computed. Also the input method's caret rectangle. Main thread only.
#include <cstdint>
#include <vector>

#include "framework/platform/window.h"

namespace vell::platform {

// Writes `count` pixels of a row (B, G, R bytes) as opaque ARGB words 0xFFRRGGBB.
using RowToArgb = void (*)(std::uint32_t* words, const std::uint8_t* bgr, int count);

struct PictureBGR24 {
  const std::uint8_t* pixels = nullptr;  // pixel (0, 0)
  std::int32_t stride = 0;               // bytes from one row to the next
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The caller's own conversion for a window surface of 32-bit words (null: the backend's).
  RowToArgb toArgb = nullptr;
};

// The picture's rectangle {srcX, srcY, width, height} lands at client point (dstX, dstY).
struct SurfaceCopy {
  std::int32_t srcX = 0;
  std::int32_t srcY = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t dstX = 0;
  std::int32_t dstY = 0;
};

// Copies (each clipped to the picture and to the client area), fills the black rectangles
// (client coordinates, clipped) and shows what changed. False when the window has no surface.
bool presentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                     const std::vector<RECT>& blackRects);

// Where the input method shows its candidates: the caret rectangle in client coordinates.
void setTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace vell::platform
