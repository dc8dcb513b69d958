// Game controllers over SDL: game controllers by their left stick and buttons, other joysticks
// by their first two axes and buttons. Their events become samples of the open controllers.
#include <SDL.h>

#include <algorithm>

#include "framework/platform/joystick.h"
#include "framework/platform/platform.h"
#include "framework/platform/sdl/sdl_backend.h"
#include "framework/platform/sdl/sdl_window.h"

namespace vell::platform {
namespace {

// Limits both button loops in position(), so only bits 0 to 15 of dwButtons can be set; open()
// reports the same count in the caps.
constexpr int kButtons = 16;

// Shifts SDL's signed range onto the 0 to 65535 that open() reports: -32768 becomes 0, a centred 0
// becomes 32768 and 32767 becomes 65535.
std::uint32_t axisValue(Sint16 v) { return static_cast<std::uint32_t>(static_cast<int>(v) + 32768); }

// A non-null joystick marks the slot as open. When controller is set too, joystick is borrowed
// from it and must not be closed separately.
struct Slot {
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;
  // Events name a device by this id, not by the index it was opened with, so onEvent() matches on
  // it.
  SDL_JoystickID instance = -1;
};

class SdlJoystickSystem final : public detail::JoystickSystem {
 public:
  // The id is both the slot and SDL's device index, so it must be 0 or 1. A slot that is already
  // open keeps its device and only has the caps filled in again.
  std::uint32_t open(std::uint32_t id, JOYCAPS& caps) override {
    Slot& s = slots_[id];
    if (!s.joystick) {
      if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return JOYERR_UNPLUGGED;
      const int index = static_cast<int>(id);
      if (index >= SDL_NumJoysticks()) return JOYERR_UNPLUGGED;
      if (SDL_IsGameController(index)) {
        s.controller = SDL_GameControllerOpen(index);
        s.joystick = s.controller ? SDL_GameControllerGetJoystick(s.controller) : nullptr;
      } else {
        s.joystick = SDL_JoystickOpen(index);
      }
      if (!s.joystick) {
        release(id);
        return JOYERR_UNPLUGGED;
      }
      s.instance = SDL_JoystickInstanceID(s.joystick);
    }
    caps = JOYCAPS{0, 65535, 0, 65535, kButtons};
    return JOYERR_NOERROR;
  }

  std::uint32_t position(std::uint32_t id, JOYINFOEX& info) override {
    const Slot& s = slots_[id];
    if (!s.joystick || !SDL_JoystickGetAttached(s.joystick)) return JOYERR_UNPLUGGED;
    // Starts centred with no buttons down, so a joystick with one axis or none still reads 32768
    // on the missing ones.
    info = JOYINFOEX{32768, 32768, 0};
    if (s.controller) {
      info.dwXpos = axisValue(SDL_GameControllerGetAxis(s.controller, SDL_CONTROLLER_AXIS_LEFTX));
      info.dwYpos = axisValue(SDL_GameControllerGetAxis(s.controller, SDL_CONTROLLER_AXIS_LEFTY));
      for (int b = 0; b < kButtons && b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        // Bit b is SDL's button number b: buttons 0 and 2 held together give 1 + 4 = 5.
        if (SDL_GameControllerGetButton(s.controller, static_cast<SDL_GameControllerButton>(b))) info.dwButtons |= 1u << b;
      }
    } else {
      if (SDL_JoystickNumAxes(s.joystick) > 0) info.dwXpos = axisValue(SDL_JoystickGetAxis(s.joystick, 0));
      if (SDL_JoystickNumAxes(s.joystick) > 1) info.dwYpos = axisValue(SDL_JoystickGetAxis(s.joystick, 1));
      const int n = std::min(kButtons, SDL_JoystickNumButtons(s.joystick));
      for (int b = 0; b < n; ++b) {
        if (SDL_JoystickGetButton(s.joystick, b)) info.dwButtons |= 1u << b;
      }
    }
    return JOYERR_NOERROR;
  }

  // Closing a controller also closes the joystick under it, hence one call or the other. On an
  // empty slot this does nothing but reset it.
  void release(std::uint32_t id) override {
    Slot& s = slots_[id];
    if (s.controller) SDL_GameControllerClose(s.controller);
    else if (s.joystick) SDL_JoystickClose(s.joystick);
    s = Slot{};
  }

  // A controller event: the open controller it belongs to reports its new state.
  void onEvent(SDL_JoystickID instance, bool controllerEvent, Uint32 timestamp) {
    for (std::uint32_t id = 0; id < 2; ++id) {
      const Slot& s = slots_[id];
      // A game controller also sends raw joystick events; its own events are enough.
      if (!s.joystick || s.instance != instance || (s.controller != nullptr) != controllerEvent) continue;
      JOYINFOEX info;
      // The sample is the state read now, not the value carried in the event, so buttons and both
      // axes are reported together.
      if (position(id, info) != JOYERR_NOERROR) return;
      // The event's own time, on timeGetTime's scale.
      const std::uint32_t age = SDL_GetTicks() - timestamp;
      // With an event stamped 1000, SDL's ticks at 1016 and timeGetTime() at 5016, the age is 16
      // and the sample is dated 5000.
      detail::notifyJoystickSample(id, timeGetTime() - age, info);
      return;
    }
  }

 private:
  Slot slots_[2];
};

// Links the event path to the object handed out by makeJoystickSystem(); it stays null until then,
// and translateJoystickEvent() drops events meanwhile.
SdlJoystickSystem*& instance() {
  static SdlJoystickSystem* s = nullptr;
  return s;
}

}  // namespace

namespace sdl {
detail::JoystickSystem* SdlBackend::makeJoystickSystem() {
  auto* s = new SdlJoystickSystem;
  instance() = s;
  return s;
}

void translateJoystickEvent(const SDL_Event& ev) {
  SdlJoystickSystem* s = instance();
  if (!s) return;
  switch (ev.type) {
    case SDL_CONTROLLERAXISMOTION: s->onEvent(ev.caxis.which, true, ev.caxis.timestamp); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: s->onEvent(ev.cbutton.which, true, ev.cbutton.timestamp); break;
    case SDL_JOYAXISMOTION: s->onEvent(ev.jaxis.which, false, ev.jaxis.timestamp); break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: s->onEvent(ev.jbutton.which, false, ev.jbutton.timestamp); break;
    default: break;
  }
}
}  // namespace sdl

}  // namespace vell::platform
