#include <SDL.h>
#include <SDL_syswm.h>

#include "framework/platform/sdl/sdl_backend.h"
#include "framework/platform/sdl/sdl_window.h"
#include "framework/platform/utf.h"

namespace vell::platform::sdl {
namespace {

// SDL's clipboard lives in its video part; a process without a window has not started it.
bool videoReady() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void keepAnswering() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
}

// The X11 window behind a handle, for the dialog programs' "--attach"; 0 when there is none.
unsigned long x11WindowOf(HWND owner) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_Window* window = owner ? findSdlWindow(owner) : nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    return static_cast<unsigned long>(info.info.x11.window);
  }
#else
  (void)owner;
#endif
  return 0;
}

}  // namespace

bool SdlBackend::setClipboardText(const std::u16string& text) {
  if (!videoReady()) return false;
  return SDL_SetClipboardText(utf16ToUtf8(text).c_str()) == 0;
}

bool SdlBackend::getClipboardText(std::u16string& text) {
  if (!videoReady() || !SDL_HasClipboardText()) return false;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return false;
  const bool any = utf8[0] != '\0';
  if (any) text = utf8ToUtf16(utf8);
  SDL_free(utf8);
  return any;
}

std::u16string SdlBackend::askSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot) {
  std::u16string path = detail::askSaveFilePathThroughProgram(request, x11WindowOf(request.owner), &keepAnswering, whyNot);
  // What the player typed or clicked at the game's window meanwhile was meant for no one: a
  // modal dialog would have kept it from the window.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
  }
  return path;
}

}  // namespace vell::platform::sdl
