/*
 * Forwards joystick calls to the backend's system, which is created on first use and then kept for
 * the rest of the process. Samples travel the other way: `notifyJoystickSample` hands them to the
 * one registered listener, or drops them when there is none.
 */
#include "framework/platform/joystick.h"

#include <memory>

#include "framework/platform/backend.h"

namespace vell::platform {
namespace {

struct JoystickState {
  std::unique_ptr<detail::JoystickSystem> system;
  JoystickSampleListener* listener = nullptr;
};

JoystickState& js() {
  // Allocated once and never deleted, so it still exists while other statics are destroyed at
  // exit.
  static JoystickState* s = new JoystickState;
  return *s;
}

detail::JoystickSystem& system() {
  auto& s = js();
  if (!s.system) s.system.reset(detail::backend().makeJoystickSystem());
  return *s.system;
}

}  // namespace

std::uint32_t joyGetDevCaps(std::uint32_t id, JOYCAPS& caps) {
  // Ids above 1 are turned away before the backend is created.
  if (id > 1) return JOYERR_PARMS;
  return system().open(id, caps);
}

std::uint32_t joyGetPosEx(std::uint32_t id, JOYINFOEX& info) {
  if (id > 1) return JOYERR_PARMS;
  return system().position(id, info);
}

void joyRelease(std::uint32_t id) {
  if (id <= 1) system().release(id);
}

void setJoystickSampleListener(JoystickSampleListener* listener) { js().listener = listener; }
JoystickSampleListener* getJoystickSampleListener() { return js().listener; }

namespace detail {
void notifyJoystickSample(std::uint32_t id, std::uint32_t timeMs, const JOYINFOEX& info) {
  if (JoystickSampleListener* l = js().listener) l->onJoystickSample(id, timeMs, info);
}
}  // namespace detail

}  // namespace vell::platform
