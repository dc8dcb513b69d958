// Presentation on SDL: the window surface is the window system's framebuffer (or, where the
// driver has none, SDL's texture behind it); pixels are copied 1:1 (a format conversion at most,
// never a scale: the caller's own into 32-bit words, else SDL's blit) and shown with
// SDL_UpdateWindowSurfaceRects.
#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "framework/platform/sdl/sdl_backend.h"
#include "framework/platform/sdl/sdl_window.h"

namespace vell::platform::sdl {
namespace {

// Clips a copy to the picture and to a w x h surface; false when nothing is left.
bool clipCopy(SurfaceCopy& c, const PictureBGR24& p, int w, int h) {
  // The sums run in 64 bits, since adding or negating extreme 32-bit coordinates could overflow.
  std::int64_t sx = c.srcX, sy = c.srcY, dx = c.dstX, dy = c.dstY, cw = c.width, ch = c.height;
  auto cut = [](std::int64_t& s, std::int64_t& d, std::int64_t& n, std::int64_t sLimit, std::int64_t dLimit) {
    // A start that lies outside moves the other start by the same amount, so pixels keep their 1:1
    // pairing. For example source -3, destination 10 and length 20 become 0, 13 and 17; with a
    // surface 15 wide the length then drops to 2.
    if (s < 0) { d -= s; n += s; s = 0; }
    if (d < 0) { s -= d; n += d; d = 0; }
    n = std::min(n, sLimit - s);
    n = std::min(n, dLimit - d);
  };
  cut(sx, dx, cw, p.width, w);
  cut(sy, dy, ch, p.height, h);
  // A start beyond its limit leaves a negative length, not just zero. Past this test both starts
  // lie inside their limits, so the narrowing below loses nothing.
  if (cw <= 0 || ch <= 0) return false;
  c = SurfaceCopy{static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy), static_cast<std::int32_t>(cw),
                  static_cast<std::int32_t>(ch), static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)};
  return true;
}

}  // namespace

bool SdlBackend::presentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                                 const std::vector<RECT>& blackRects) {
  SDL_Window* window = findSdlWindow(hwnd);
  if (!window) return false;
  // Fetched anew on each call, because resizing the window invalidates the surface SDL returned
  // earlier.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) {
    std::fprintf(stderr, "SDL_GetWindowSurface failed: %s\n", SDL_GetError());
    return false;
  }
  std::vector<SDL_Rect> shown;
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  for (const RECT& r : blackRects) {
    const int l = std::max(r.left, 0), t = std::max(r.top, 0);
    const int rr = std::min(r.right, surface->w), b = std::min(r.bottom, surface->h);
    if (l >= rr || t >= b) continue;
    SDL_Rect fill{l, t, rr - l, b - t};
    SDL_FillRect(surface, &fill, black);
    shown.push_back(fill);
  }
  // A surface of 0x??RRGGBB words takes the rows through the caller's conversion.
  const Uint32 format = surface->format->format;
  // The lock comes last in the condition, so it is held only when this branch runs; a failed lock
  // falls through to the blit below.
  if (picture.pixels && picture.toArgb && (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) &&
      SDL_LockSurface(surface) == 0) {
    for (SurfaceCopy c : copies) {
      if (!clipCopy(c, picture, surface->w, surface->h)) continue;
      for (std::int32_t j = 0; j < c.height; ++j) {
        // The pitch is in bytes, so the row is stepped on a byte pointer before the cast; dstX
        // then counts 32-bit words, while srcX is multiplied by 3 for packed 24-bit pixels.
        auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                    static_cast<std::ptrdiff_t>(c.dstY + j) * surface->pitch) +
                   c.dstX;
        picture.toArgb(to, picture.pixels + static_cast<std::ptrdiff_t>(c.srcY + j) * picture.stride + c.srcX * 3,
                       c.width);
      }
      shown.push_back(SDL_Rect{c.dstX, c.dstY, c.width, c.height});
    }
    SDL_UnlockSurface(surface);
  } else if (picture.pixels && picture.width > 0 && picture.height > 0) {
    // This wraps the caller's pixels without copying them. They are only read, which makes the
    // const_cast harmless, and freeing the surface leaves them alone.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(picture.pixels), picture.width,
                                                             picture.height, 24, picture.stride,
                                                             SDL_PIXELFORMAT_BGR24);
    if (source) {
      SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
      for (SurfaceCopy c : copies) {
        if (!clipCopy(c, picture, surface->w, surface->h)) continue;
        SDL_Rect from{c.srcX, c.srcY, c.width, c.height};
        SDL_Rect to{c.dstX, c.dstY, c.width, c.height};
        SDL_BlitSurface(source, &from, surface, &to);
        // Built from the copy, not from `to`, because SDL_BlitSurface writes its clipped result
        // into the destination rectangle.
        shown.push_back(SDL_Rect{c.dstX, c.dstY, c.width, c.height});
      }
      SDL_FreeSurface(source);
    }
  }
  // Having nothing visible to draw counts as success.
  if (shown.empty()) return true;
  return SDL_UpdateWindowSurfaceRects(window, shown.data(), static_cast<int>(shown.size())) == 0;
}

void SdlBackend::setTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  if (!findSdlWindow(hwnd)) return;
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  SDL_Rect r{x, y, width, height};
  SDL_SetTextInputRect(&r);
}

}  // namespace vell::platform::sdl
