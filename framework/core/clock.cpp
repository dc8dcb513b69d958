/*
 * Extends the platform's 32-bit millisecond count to a 64-bit nanosecond clock and manages the
 * raised timer resolution. One mutex guards the state of both.
 */
#include "framework/core/clock.h"

#include <algorithm>
#include <mutex>

#include "framework/platform/platform.h"

namespace vell::core {
namespace {

struct ClockState {
  std::mutex lock;
  std::uint32_t lastReading = 0;
  std::uint64_t carry = 0;
  bool clockStarted = false;
  bool periodBegun = false;
  std::uint32_t period = 0;
};

ClockState& cs() {
  static ClockState* s = new ClockState;  // read from other threads until the very end
  return *s;
}

// The raised timer resolution ends with the process.
struct TimerResolutionAtExit {
  // Runs during static destruction, which works because the state it locks is never deleted.
  ~TimerResolutionAtExit() { endTimerResolution(); }
} timerResolutionAtExit;

}  // namespace

// The count is read under the lock; read outside it, an older value could be compared with a newer
// one and pass for a wrap. After 4294967295 a reading of 5 adds 2^32 ms to the carry and gives
// 4294967301 ms in nanoseconds.
std::uint64_t getClockNs() {
  auto& s = cs();
  std::lock_guard<std::mutex> l(s.lock);
  const std::uint32_t r = platform::timeGetTime();
  // A wrap of the 32-bit count, or any reading that goes backwards, is carried.
  if (r < s.lastReading) s.carry += 4294967296ull * 1000000ull;
  s.lastReading = r;
  return static_cast<std::uint64_t>(r) * 1000000ull + s.carry;
}

void initClock() {
  // Called before the lock is taken, since it locks the same non-recursive mutex.
  beginTimerResolution();
  auto& s = cs();
  std::lock_guard<std::mutex> l(s.lock);
  if (!s.clockStarted) {
    s.lastReading = platform::timeGetTime();
    s.clockStarted = true;
  }
}

void beginTimerResolution() {
  auto& s = cs();
  std::lock_guard<std::mutex> l(s.lock);
  if (s.periodBegun) return;
  platform::TimeCaps caps{};
  if (!platform::timeGetDevCaps(caps)) return;
  // Raises the minimum to at least 1, then caps it at the device maximum: a minimum of 0 gives 1.
  const std::uint32_t period = std::min(std::max<std::uint32_t>(caps.periodMin, 1), caps.periodMax);
  if (platform::timeBeginPeriod(period)) {
    s.period = period;
    s.periodBegun = true;
  }
}

void endTimerResolution() {
  auto& s = cs();
  std::lock_guard<std::mutex> l(s.lock);
  // Ending needs the same period that was begun, hence the stored value.
  if (s.periodBegun) platform::timeEndPeriod(s.period);
  s.periodBegun = false;
}

namespace testing {
void resetClock() {
  auto& s = cs();
  std::lock_guard<std::mutex> l(s.lock);
  s.lastReading = 0;
  s.carry = 0;
  s.clockStarted = false;
}
}  // namespace testing

}  // namespace vell::core
