/*
 * Drives the message pump and the global timers against the headless platform's virtual clock, so
 * a test waits by moving that clock on. Both runners deliver messages before asking for the next
 * timeout, because a handler may have scheduled a timer.
 */
#include "tests/support/scenario_runner_loop.h"

#include "framework/core/clock.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/headless/headless.h"

namespace vell::testsupport {

void deliverMessages() { vell::core::MessagePump::getInstance().process(); }

bool mainLoopPass() {
  deliverMessages();
  auto& timers = vell::core::GlobalTimerTaskManager::getInstance();
  const std::uint32_t timeout = timers.getTimeout(vell::core::getClockNs());
  // With no timer scheduled, messages still queued after the delivery are the only reason for
  // another pass.
  if (timeout == vell::core::kNoTimeout) return vell::core::messagequeue::size() != 0;
  if (timeout > 0) vell::platform::headless::advanceMs(timeout);
  timers.process();
  return true;
}

bool runPassesUntil(const std::function<bool()>& done, std::size_t maxPasses) {
  for (std::size_t i = 0; i < maxPasses; ++i) {
    if (done()) return true;
    if (!mainLoopPass()) break;
  }
  return done();
}

void runPassesForMs(std::uint64_t ms) {
  const std::uint64_t until = vell::platform::headless::nowMs() + ms;
  auto& timers = vell::core::GlobalTimerTaskManager::getInstance();
  for (;;) {
    deliverMessages();
    const std::uint64_t now = vell::platform::headless::nowMs();
    const std::uint32_t timeout = timers.getTimeout(vell::core::getClockNs());
    // A timer due exactly at `until` still takes the loop path: now 100, timeout 50, until 150
    // gives 150 > 150, false.
    if (timeout == vell::core::kNoTimeout || now + timeout > until) {
      if (until > now) vell::platform::headless::advanceMs(until - now);
      timers.process();
      deliverMessages();
      return;
    }
    if (timeout > 0) vell::platform::headless::advanceMs(timeout);
    timers.process();
  }
}

}  // namespace vell::testsupport
