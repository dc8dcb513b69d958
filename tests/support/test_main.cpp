// Test entry: test binaries run on the headless platform unless VELL_PLATFORM=sdl asks for the
// real backend (the end-to-end binaries that run inside Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "framework/platform/platform.h"

int main(int argc, char** argv) {
  const char* env = std::getenv("VELL_PLATFORM");
  if (!env || std::strcmp(env, "sdl") != 0) vell::platform::selectHeadless();
  vell::platform::initialize();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  vell::platform::shutdown();
  return rc;
}
