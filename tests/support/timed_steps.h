#pragma once
// Drives an end-to-end test through the program's own main loop: each step runs from a timer,
// `intervalMs` after the one before (time for the window system to answer), and the loop is
// asked to quit after the last. Schedule the first step with scheduleOnce.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "framework/core/timer_task.h"
#include "framework/platform/platform.h"

namespace vell::testsupport {

class TimedSteps : public core::TimerTask {
 public:
  TimedSteps(std::uint32_t intervalMs, std::vector<std::function<void()>> steps)
      : intervalMs_(intervalMs), steps_(std::move(steps)) {}
  void run() override {
    if (next_ < steps_.size()) steps_[next_++]();
    if (next_ < steps_.size()) scheduleOnce(intervalMs_);
    else platform::postQuitMessage(0);
  }

 private:
  std::uint32_t intervalMs_;
  std::vector<std::function<void()>> steps_;
  std::size_t next_ = 0;
};

}  // namespace vell::testsupport
