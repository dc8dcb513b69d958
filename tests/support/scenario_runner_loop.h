#pragma once
// The main loop of headless scenario tests: queued messages, then due timers, with the virtual
// clock moved on to the next due timer whenever nothing is due now.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vell::testsupport {

// Delivers every queued message.
void deliverMessages();
// One pass; false when nothing is left to do (no message queued, no timer scheduled).
bool mainLoopPass();
// Passes until `done` holds (checked before each pass), nothing is left, or maxPasses; answers
// `done` at the end.
bool runPassesUntil(const std::function<bool()>& done, std::size_t maxPasses = 1'000'000);
// Passes for `ms` of virtual time; the clock ends exactly `ms` later.
void runPassesForMs(std::uint64_t ms);

}  // namespace vell::testsupport
