/*
 * Clears the shared platform, message queue, clock and timer state before and after a test,
 * through the one function both hooks call.
 */
#include "tests/support/headless_test.h"

#include "framework/core/clock.h"
#include "framework/core/message.h"
#include "framework/core/timer_task.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_shell.h"

namespace vell::testsupport {

void resetFrameworkState() {
  platform::headless::reset();
  platform::headless::resetShell();
  core::messagequeue::clearForTesting();
  core::testing::resetClock();
  core::GlobalTimerTaskManager::getInstance().resetForTesting();
}

void HeadlessTest::SetUp() { resetFrameworkState(); }
void HeadlessTest::TearDown() { resetFrameworkState(); }

void HeadlessTest::setClockMs(std::uint64_t ms) {
  // Set before resetClock, which restarts the core clock from the platform time and would
  // otherwise pick up the old one.
  platform::headless::setTimeMs(ms);
  core::testing::resetClock();
  core::GlobalTimerTaskManager::getInstance().resetForTesting();
}

}  // namespace vell::testsupport
