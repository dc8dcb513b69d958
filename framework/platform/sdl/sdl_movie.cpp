// Movies on the SDL backend: the player runs its own decode and presentation threads on the
// steady clock, timed by the sound while there is sound.
#include "framework/platform/movie_decoder.h"
#include "framework/platform/sdl/sdl_backend.h"

namespace vell::platform::sdl {

MoviePlayer* SdlBackend::openMoviePlayer(const MovieOpenRequest& request, const MovieSinks& sinks) {
  return detail::openFfmpegMoviePlayer(request, sinks, detail::MovieDrive{});
}

}  // namespace vell::platform::sdl
