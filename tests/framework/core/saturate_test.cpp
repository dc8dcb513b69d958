/*
 * Checks that a 64-bit value narrows to 32 bits unchanged when it fits and otherwise stops at the
 * nearer limit.
 */
#include "framework/core/saturate.h"

#include <gtest/gtest.h>

#include <climits>

namespace vell {
namespace {

TEST(SaturateToInt32, KeepsWhatFitsAndCutsTheRestAtTheNearestEnd) {
  EXPECT_EQ(saturateToInt32(0), 0);
  EXPECT_EQ(saturateToInt32(INT32_MAX), INT32_MAX);
  EXPECT_EQ(saturateToInt32(INT32_MIN), INT32_MIN);
  // One step past each limit, where a plain cast would flip the sign.
  EXPECT_EQ(saturateToInt32(std::int64_t{INT32_MAX} + 1), INT32_MAX);
  EXPECT_EQ(saturateToInt32(std::int64_t{INT32_MIN} - 1), INT32_MIN);
  EXPECT_EQ(saturateToInt32(INT64_MAX), INT32_MAX);
  EXPECT_EQ(saturateToInt32(INT64_MIN), INT32_MIN);
  EXPECT_EQ(saturateToInt32(-123456789), -123456789);
}

}  // namespace
}  // namespace vell
