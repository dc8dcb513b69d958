/*
 * Simulates two game controller slots whose state tests set directly. The joystick system and the
 * test functions work on the same static slots: plugging fills in the capabilities and a centred
 * state, opening marks the slot, and a new sample is stored for polling and, while the slot is
 * open, also reported as a notification.
 */
#include "framework/platform/headless/headless_joystick.h"

#include "framework/platform/headless/headless_backend.h"

namespace vell::platform {
namespace {

struct SimJoystick {
  bool plugged = false;
  bool open = false;
  JOYCAPS caps;
  JOYINFOEX state;
};

SimJoystick& sim(std::uint32_t id) {
  static SimJoystick sticks[2];
  // The mask keeps the index inside the array (id 2 lands on slot 0); the test functions refuse
  // ids above 1 themselves.
  return sticks[id & 1];
}

class HeadlessJoystickSystem final : public detail::JoystickSystem {
 public:
  std::uint32_t open(std::uint32_t id, JOYCAPS& caps) override {
    SimJoystick& s = sim(id);
    if (!s.plugged) return JOYERR_UNPLUGGED;
    s.open = true;
    caps = s.caps;
    return JOYERR_NOERROR;
  }
  std::uint32_t position(std::uint32_t id, JOYINFOEX& info) override {
    const SimJoystick& s = sim(id);
    // Polling needs a plugged controller, not an opened one.
    if (!s.plugged) return JOYERR_UNPLUGGED;
    info = s.state;
    return JOYERR_NOERROR;
  }
  void release(std::uint32_t id) override { sim(id).open = false; }
};

}  // namespace

namespace headless {

detail::JoystickSystem* HeadlessBackend::makeJoystickSystem() { return new HeadlessJoystickSystem; }

void plugJoystick(std::uint32_t id, std::uint32_t axisMin, std::uint32_t axisMax) {
  if (id > 1) return;
  SimJoystick& s = sim(id);
  s.plugged = true;
  // Plugging in again closes the slot, so samples are reported only after a new open.
  s.open = false;
  s.caps = JOYCAPS{axisMin, axisMax, axisMin, axisMax, 16};
  // Adding half the span to the minimum avoids overflowing axisMin + axisMax; 0 to 65535 gives
  // 32767.
  const std::uint32_t centre = axisMin + (axisMax - axisMin) / 2;
  s.state = JOYINFOEX{centre, centre, 0};
}

void unplugJoystick(std::uint32_t id) {
  if (id <= 1) sim(id) = SimJoystick{};
}

void pushJoystickSample(std::uint32_t id, std::uint32_t timeMs, std::uint32_t x, std::uint32_t y, std::uint32_t buttons) {
  if (id > 1 || !sim(id).plugged) return;
  SimJoystick& s = sim(id);
  s.state = JOYINFOEX{x, y, buttons};
  if (s.open) detail::notifyJoystickSample(id, timeMs, s.state);
}

void setJoystickState(std::uint32_t id, std::uint32_t x, std::uint32_t y, std::uint32_t buttons) {
  pushJoystickSample(id, timeGetTime(), x, y, buttons);
}

bool isJoystickOpen(std::uint32_t id) { return id <= 1 && sim(id).open; }

void resetJoysticks() {
  sim(0) = SimJoystick{};
  sim(1) = SimJoystick{};
}

}  // namespace headless
}  // namespace vell::platform
