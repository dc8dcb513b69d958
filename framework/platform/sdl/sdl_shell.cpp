#include <SDL.h>

#include "framework/platform/shell_backends.h"
#include "framework/platform/utf.h"

namespace vell::platform::detail {
namespace {

// SDL's clipboard lives in its video part; a process without a window has not started it.
bool videoReady() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void keepAnswering() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
}

}  // namespace

bool sdlSetClipboardText(const std::u16string& text) {
  if (!videoReady()) return false;
  return SDL_SetClipboardText(utf16ToUtf8(text).c_str()) == 0;
}

bool sdlGetClipboardText(std::u16string& text) {
  if (!videoReady() || !SDL_HasClipboardText()) return false;
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return false;
  const bool any = utf8[0] != '\0';
  if (any) text = utf8ToUtf16(utf8);
  SDL_free(utf8);
  return any;
}

std::u16string sdlAskSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot) {
  std::u16string path = askSaveFilePathThroughProgram(request, &keepAnswering, whyNot);
  // What the player typed or clicked at the game's window meanwhile was meant for no one: a
  // modal dialog would have kept it from the window.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
  }
  return path;
}

}  // namespace vell::platform::detail
