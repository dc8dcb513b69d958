#pragma once
// A window manager (openbox) for the X server of an end-to-end test binary, for the tests whose
// steps are the window manager's work (full screen, dialogs placed and framed): register it as
// a global environment; it ends with the binary's tests.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/x11_screenshot.h"

namespace vell::testsupport {

class WindowManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(runBashScript("openbox --sm-disable >/dev/null 2>&1 &\n"
                            "echo $! > '" + pidFile_ + "'\n"
                            "for i in $(seq 600); do\n"
                            "  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && exit 0\n"
                            "  sleep 0.05\n"
                            "done\n"
                            "exit 1\n"),
              0)
        << "the window manager did not start";
  }
  void TearDown() override { runBashScript("kill $(cat '" + pidFile_ + "') 2>/dev/null; rm -f '" + pidFile_ + "'"); }

 private:
  std::string pidFile_ = "/tmp/vell-e2e-wm-" + std::to_string(std::random_device{}()) + ".pid";
};

}  // namespace vell::testsupport
