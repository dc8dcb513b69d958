#pragma once
// Test controls of the headless backend: a virtual clock that only moves when a wait needs it
// to, scripted actions at virtual times, and captured debug output.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vell::platform::headless {

// Virtual time in milliseconds (64-bit; timeGetTime reports its low 32 bits).
std::uint64_t nowMs();
void setTimeMs(std::uint64_t ms);
void advanceMs(std::uint64_t ms);

// Runs `action` on the main thread once virtual time reaches `atMs` (actions due at the same
// time run in the order they were scheduled). Actions typically post messages or set events.
void scheduleAt(std::uint64_t atMs, std::function<void()> action);
void scheduleAfter(std::uint64_t delayMs, std::function<void()> action);
std::size_t scriptedCount();

// A wait without limit with nothing scripted: after waiting `graceMs` of real time for another
// thread to set a handle or post a message, the stall handler runs. The default one prints
// what happened and aborts, so a test that would hang fails loudly instead.
void setStallHandler(std::function<void()> handler);
void setRealWaitGraceMs(std::uint32_t graceMs);

// Lines written through outputDebugString (UTF-8), when capturing; capturing also keeps them
// off standard error.
void captureDebugOutput(bool on);
std::vector<std::string> debugOutput();
void clearDebugOutput();

// Starts a test from a clean state: empties the script, the message queue and the quit
// request, and restores the default handlers. The clock keeps its value.
void reset();

}  // namespace vell::platform::headless
