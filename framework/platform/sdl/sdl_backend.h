#pragma once
// Internal to the SDL backend: the hook through which the window code turns SDL events into
// window messages. Only code under framework/platform/sdl includes this.
#include <SDL.h>

namespace vell::platform::sdl {

class EventTranslator {
 public:
  virtual ~EventTranslator() = default;
  // Main thread: queue the window messages an SDL event implies (detail::enqueueMessage).
  virtual void translate(const SDL_Event& ev) = 0;
};

void setEventTranslator(EventTranslator* translator);
void translateEvent(const SDL_Event& ev);

}  // namespace vell::platform::sdl
