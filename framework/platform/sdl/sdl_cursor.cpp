// Cursors of the SDL backend: SDL's system cursors (it has no help cursor, so the common code
// draws one) and colour cursors from pictures.
#include "framework/platform/sdl/sdl_backend.h"

namespace vell::platform::sdl {
namespace {

bool videoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

std::uintptr_t SdlBackend::makeSystemCursor(SystemCursor which) {
  if (!videoUp()) return 0;
  SDL_SystemCursor id;
  switch (which) {
    case SystemCursor::kArrow: id = SDL_SYSTEM_CURSOR_ARROW; break;
    case SystemCursor::kCross: id = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    case SystemCursor::kHand: id = SDL_SYSTEM_CURSOR_HAND; break;
    case SystemCursor::kIBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case SystemCursor::kWait: id = SDL_SYSTEM_CURSOR_WAIT; break;
    case SystemCursor::kSizeAll: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case SystemCursor::kSizeNESW: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case SystemCursor::kSizeNS: id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case SystemCursor::kSizeNWSE: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case SystemCursor::kSizeWE: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    default: return 0;  // no help cursor
  }
  return reinterpret_cast<std::uintptr_t>(SDL_CreateSystemCursor(id));
}

std::uintptr_t SdlBackend::makeImageCursor(const CursorImage& image) {
  if (!videoUp()) return 0;
  // SDL reads the pixels while making the cursor only.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(image.pixels.data()), image.width,
                                                            image.height, 32, image.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return 0;
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.hotX, image.hotY);
  SDL_FreeSurface(surface);
  return reinterpret_cast<std::uintptr_t>(cursor);
}

void SdlBackend::selectCursor(std::uintptr_t native) {
  if (!videoUp()) return;
  SDL_Cursor* cursor = native ? reinterpret_cast<SDL_Cursor*>(native) : SDL_GetDefaultCursor();
  if (cursor) SDL_SetCursor(cursor);
}

}  // namespace vell::platform::sdl
