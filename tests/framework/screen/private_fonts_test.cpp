// Every test of this binary sees only the fonts the project's setup installs, whatever else the
// machine has: the build writes a fontconfig file listing just those folders.
#include <gtest/gtest.h>

#include "framework/platform/font.h"

namespace {

class PrivateFonts : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE)); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateFonts);

TEST(PrivateFontsTest, OnlyTheProjectsFontsAreSeen) {
  EXPECT_TRUE(vell::platform::hasFontFamily(u"IPAGothic"));
  EXPECT_TRUE(vell::platform::hasFontFamily(u"DejaVu Sans"));
  EXPECT_FALSE(vell::platform::hasFontFamily(u"Noto Sans CJK JP"));
}

}  // namespace
