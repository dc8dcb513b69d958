#pragma once
// Game controllers as the Windows joystick functions present them (joyGetDevCaps, joyGetPosEx).
// Ids 0 and 1 are the first two controllers the system lists. Axes report 0..65535 (centre
// 32767/32768) and buttons 0..15 are the bits of dwButtons. The SDL backend reads SDL game
// controllers, their left stick and their buttons in SDL's order (A, B, X, Y, Back, Guide,
// Start, left stick, right stick, left shoulder, right shoulder, d-pad up, down, left, right,
// misc), and other joysticks by their first two axes and first 16 buttons. While a controller
// is open, every change of its state is reported as a sample, on the main thread.
#include <cstdint>

namespace vell::platform {

constexpr std::uint32_t JOYERR_NOERROR = 0;
constexpr std::uint32_t JOYERR_PARMS = 165;
constexpr std::uint32_t JOYERR_UNPLUGGED = 167;

struct JOYCAPS {
  std::uint32_t wXmin = 0, wXmax = 0;
  std::uint32_t wYmin = 0, wYmax = 0;
  std::uint32_t wNumButtons = 0;
};

struct JOYINFOEX {
  std::uint32_t dwXpos = 0;
  std::uint32_t dwYpos = 0;
  std::uint32_t dwButtons = 0;
  bool operator==(const JOYINFOEX&) const = default;
};

// Opens the controller (it stays open until `joyRelease`) and describes it.
std::uint32_t joyGetDevCaps(std::uint32_t id, JOYCAPS& caps);
// Its state now.
std::uint32_t joyGetPosEx(std::uint32_t id, JOYINFOEX& info);
void joyRelease(std::uint32_t id);

class JoystickSampleListener {
 public:
  virtual ~JoystickSampleListener() = default;
  // The state of open controller `id` changed at `timeMs` (timeGetTime's scale; may lie ahead
  // of the clock a little).
  virtual void onJoystickSample(std::uint32_t id, std::uint32_t timeMs, const JOYINFOEX& info) = 0;
};
// One listener (null: none). Not owned.
void setJoystickSampleListener(JoystickSampleListener* listener);
JoystickSampleListener* getJoystickSampleListener();

namespace detail {
// The backends' share.
class JoystickSystem {
 public:
  virtual ~JoystickSystem() = default;
  virtual std::uint32_t open(std::uint32_t id, JOYCAPS& caps) = 0;
  virtual std::uint32_t position(std::uint32_t id, JOYINFOEX& info) = 0;
  virtual void release(std::uint32_t id) = 0;
};
void notifyJoystickSample(std::uint32_t id, std::uint32_t timeMs, const JOYINFOEX& info);
}  // namespace detail

}  // namespace vell::platform
