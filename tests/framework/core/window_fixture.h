#pragma once
// Fixture for tests of windows on the headless desktop: a fresh desktop, no windows, no
// classes, and the class-name counter back at 0.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "framework/core/main_loop.h"
#include "framework/core/window_win32.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_window.h"
#include "tests/support/headless_test.h"

namespace vell::core {
inline void PrintTo(const WindowPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const WindowSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }
}  // namespace vell::core

namespace vell::platform {
inline void PrintTo(const RECT& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace vell::platform

namespace vell::testsupport {

class WindowTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    platform::headless::resetWindows();
    core::testing::resetWindowClassCounter();
  }
  void TearDown() override {
    platform::headless::resetWindows();
    HeadlessTest::TearDown();
  }
};

// A raw listener that records the messages it sees and consumes those it is told to.
class RecordingListener : public core::WindowWin32RawListener {
 public:
  explicit RecordingListener(std::vector<std::string>* log = nullptr, std::string name = {})
      : log_(log), name_(std::move(name)) {}
  void onWindowDestroyed() override {
    ++destroyedCalls;
    if (log_) log_->push_back(name_ + ":destroyed");
  }
  platform::LRESULT onMessage(platform::HWND, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam,
                              bool& consumed) override {
    messages.push_back(message);
    params.emplace_back(wParam, lParam);
    if (log_) log_->push_back(name_ + ":" + std::to_string(message));
    consumed = message == consume;
    return consumed ? result : 0;
  }
  std::vector<std::uint32_t> messages;
  std::vector<std::pair<platform::WPARAM, platform::LPARAM>> params;
  std::uint32_t consume = 0xFFFFFFFF;
  platform::LRESULT result = 0;
  int destroyedCalls = 0;
  void clear() {
    messages.clear();
    params.clear();
  }
  bool saw(std::uint32_t m) const { return std::find(messages.begin(), messages.end(), m) != messages.end(); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Dispatches every queued window message.
inline void pumpAll() {
  int code = 0;
  core::pumpWindowMessages(code);
}

}  // namespace vell::testsupport
