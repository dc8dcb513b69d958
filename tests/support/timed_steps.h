#pragma once
// Drives an end-to-end test through the program's own main loop: each step runs from a timer,
// and the loop is asked to quit after the last. A plain step is followed by the next one
// `intervalMs` later; a step with a condition is followed by the next one as soon as the
// condition holds (looked at every kPollMs), or after kWaitLimitMs when it never does, so the
// test waits for what the window system does on its own time instead of guessing how long it
// takes (the test's assertions then say what was never seen). Schedule the first step with
// scheduleOnce.
#include <chrono>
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
  static constexpr std::uint32_t kPollMs = 50;
  static constexpr std::chrono::milliseconds kWaitLimitMs{20000};

  struct Step {
    Step(std::function<void()> act) : act(std::move(act)) {}
    Step(std::function<void()> act, std::function<bool()> until) : act(std::move(act)), until(std::move(until)) {}
    std::function<void()> act;
    std::function<bool()> until;
  };

  TimedSteps(std::uint32_t intervalMs, std::vector<Step> steps) : intervalMs_(intervalMs), steps_(std::move(steps)) {}
  TimedSteps(std::uint32_t intervalMs, std::vector<std::function<void()>> steps) : intervalMs_(intervalMs) {
    for (auto& s : steps) steps_.emplace_back(std::move(s));
  }

  void run() override {
    if (waiting_) {
      if (!steps_[next_ - 1].until() && std::chrono::steady_clock::now() < deadline_) {
        scheduleOnce(kPollMs);
        return;
      }
      waiting_ = false;
    } else if (next_ < steps_.size()) {
      Step& step = steps_[next_++];
      if (step.act) step.act();
      if (step.until) {
        waiting_ = true;
        deadline_ = std::chrono::steady_clock::now() + kWaitLimitMs;
        scheduleOnce(0);
        return;
      }
    }
    if (next_ < steps_.size()) scheduleOnce(waitedLast() ? 0 : intervalMs_);
    else platform::postQuitMessage(0);
  }

 private:
  bool waitedLast() const { return next_ > 0 && steps_[next_ - 1].until != nullptr; }

  std::uint32_t intervalMs_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool waiting_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace vell::testsupport
