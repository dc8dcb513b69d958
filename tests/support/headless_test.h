#pragma once
// Base fixture for tests on the headless platform: each test starts with an empty script, an
// empty message queue, no timer tasks and a fresh clock.
#include <gtest/gtest.h>

#include <cstdint>

namespace vell::testsupport {

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Sets the virtual clock (milliseconds) and restarts the core clock from it.
  static void setClockMs(std::uint64_t ms);
};

void resetFrameworkState();

}  // namespace vell::testsupport
