// Reference for the start-up benchmark: a program that loads the game's shared libraries (SDL2,
// the font, sound and movie libraries, Xlib and the C++ runtime, with everything they load in
// turn) and does nothing else. The benchmark checks that the dynamic loader gives it the same
// set as the game.
#include <SDL.h>
#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <string>

int main(int argc, char**) {
  // Keeps each library needed (the linker drops one nothing refers to) without calling into it.
  const void* volatile keep[] = {
      reinterpret_cast<const void*>(&SDL_Init),           reinterpret_cast<const void*>(&XOpenDisplay),
      reinterpret_cast<const void*>(&FcInit),             reinterpret_cast<const void*>(&FT_Init_FreeType),
      reinterpret_cast<const void*>(&hb_buffer_create),   reinterpret_cast<const void*>(&ov_clear),
      reinterpret_cast<const void*>(&avcodec_version),    reinterpret_cast<const void*>(&avformat_version),
      reinterpret_cast<const void*>(&avutil_version),     reinterpret_cast<const void*>(&swresample_version),
      reinterpret_cast<const void*>(&swscale_version),
  };
  const std::string text(static_cast<std::size_t>(argc), 'x');
  return argc > 100 && keep[0] ? static_cast<int>(text.size() + std::lround(std::cbrt(argc))) : 0;
}
