#pragma once
// The process-wide monotonic clock, in nanoseconds at whole-millisecond steps.
#include <cstdint>

namespace vell::core {

// Any thread. Not zero-based: it starts at the system's millisecond count.
std::uint64_t getClockNs();
void initClock();
void beginTimerResolution();
// Ends the raised timer resolution (process exit).
void endTimerResolution();

namespace testing {
// Forgets the carried wrap-arounds and the last reading, so a test can start the clock anew.
void resetClock();
}  // namespace testing

}  // namespace vell::core
