/*
 * Drives the main loop on virtual time. pumpInput runs the scripted actions that are due, and
 * block jumps the clock to the nearer of its timeout and the next action instead of sleeping. Real
 * waiting happens only when neither exists; then a wake from another thread or the stall handler
 * ends it. Clock, script, wake flag and captured lines share one mutex, which is released before
 * an action or handler runs.
 */
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_backend.h"
#include "framework/platform/headless/headless_message_box.h"

namespace vell::platform {
namespace detail {
void resetQueue();
}

namespace {

struct HeadlessState {
  std::mutex lock;
  std::condition_variable woken;
  // Stays set until a block consumes it or reset clears it, so a wake that comes before the wait
  // starts is not lost.
  bool wakePending = false;
  std::uint64_t now = 1'000'000;  // not zero-based, like a system millisecond count
  // Keyed by due time; a multimap keeps equal keys in insertion order, which gives actions due
  // together their scheduled order.
  std::multimap<std::uint64_t, std::function<void()>> script;
  std::function<void()> stallHandler;
  std::uint32_t graceMs = 5000;
  bool capture = false;
  std::vector<std::string> debugLines;
};

HeadlessState& hs() {
  static HeadlessState* s = new HeadlessState;
  return *s;
}

void defaultStall() {
  std::fprintf(stderr,
               "headless platform: a wait without limit found nothing scripted and no other thread "
               "woke it; the program would hang here\n");
  std::abort();
}

// Runs the scripted actions due at the current virtual time, outside the lock.
void runDue() {
  auto& s = hs();
  for (;;) {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> l(s.lock);
      // The front is looked at afresh on each pass, because an action may schedule others: one
      // that is due already runs in this same call.
      if (s.script.empty() || s.script.begin()->first > s.now) return;
      action = std::move(s.script.begin()->second);
      // Erased before the call, so the action may schedule more or reset the script without
      // disturbing its own entry.
      s.script.erase(s.script.begin());
    }
    if (action) action();
  }
}

}  // namespace

namespace headless {

std::uint32_t HeadlessBackend::nowMs() {
  std::lock_guard<std::mutex> l(hs().lock);
  return static_cast<std::uint32_t>(hs().now);
}

void HeadlessBackend::pumpInput() { runDue(); }

void HeadlessBackend::block(std::uint32_t timeoutMs) {
  auto& s = hs();
  std::unique_lock<std::mutex> l(s.lock);
  // A wake already recorded ends the wait at once, and virtual time does not move.
  if (s.wakePending) {
    s.wakePending = false;
    return;
  }
  bool haveTarget = false;
  std::uint64_t target = 0;
  if (timeoutMs != INFINITE) {
    target = s.now + timeoutMs;
    haveTarget = true;
  }
  if (!s.script.empty()) {
    std::uint64_t next = s.script.begin()->first;
    // With the clock at 1000000, a timeout of 50 and an action at 1000020, the target is 1000020.
    // The action itself runs at the next pumpInput.
    if (!haveTarget || next < target) target = next;
    haveTarget = true;
  }
  if (haveTarget) {
    // An overdue action gives a target behind the clock, and a wait must not turn time back.
    if (target > s.now) s.now = target;
    return;
  }
  // Nothing in virtual time can end this wait: only another thread can.
  if (s.woken.wait_for(l, std::chrono::milliseconds(s.graceMs), [&] { return s.wakePending; })) {
    s.wakePending = false;
    return;
  }
  // Copied and called unlocked, because a handler that schedules an action or wakes the loop takes
  // the same lock.
  auto handler = s.stallHandler;
  l.unlock();
  if (handler) handler(); else defaultStall();
}

void HeadlessBackend::wake() {
  auto& s = hs();
  {
    std::lock_guard<std::mutex> l(s.lock);
    s.wakePending = true;
  }
  s.woken.notify_all();
}

void HeadlessBackend::debugOutput(const std::string& utf8) {
  {
    std::lock_guard<std::mutex> l(hs().lock);
    if (hs().capture) {
      hs().debugLines.push_back(utf8);
      return;
    }
  }
  Backend::debugOutput(utf8);
}

}  // namespace headless

namespace detail {
Backend* makeHeadlessBackend() { return new headless::HeadlessBackend; }
}  // namespace detail

namespace headless {

std::uint64_t nowMs() {
  std::lock_guard<std::mutex> l(hs().lock);
  return hs().now;
}
void setTimeMs(std::uint64_t ms) {
  std::lock_guard<std::mutex> l(hs().lock);
  hs().now = ms;
}
void advanceMs(std::uint64_t ms) {
  std::lock_guard<std::mutex> l(hs().lock);
  hs().now += ms;
}
void scheduleAt(std::uint64_t atMs, std::function<void()> action) {
  std::lock_guard<std::mutex> l(hs().lock);
  hs().script.emplace(atMs, std::move(action));
}
void scheduleAfter(std::uint64_t delayMs, std::function<void()> action) {
  std::lock_guard<std::mutex> l(hs().lock);
  hs().script.emplace(hs().now + delayMs, std::move(action));
}
std::size_t scriptedCount() {
  std::lock_guard<std::mutex> l(hs().lock);
  return hs().script.size();
}
void setStallHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> l(hs().lock);
  hs().stallHandler = std::move(handler);
}
void setRealWaitGraceMs(std::uint32_t graceMs) {
  std::lock_guard<std::mutex> l(hs().lock);
  hs().graceMs = graceMs;
}
void captureDebugOutput(bool on) {
  std::lock_guard<std::mutex> l(hs().lock);
  hs().capture = on;
}
std::vector<std::string> debugOutput() {
  std::lock_guard<std::mutex> l(hs().lock);
  return hs().debugLines;
}
void clearDebugOutput() {
  std::lock_guard<std::mutex> l(hs().lock);
  hs().debugLines.clear();
}
// Leaves the capture switch as it is and clears only the lines.
void reset() {
  {
    std::lock_guard<std::mutex> l(hs().lock);
    hs().script.clear();
    hs().stallHandler = nullptr;
    hs().graceMs = 5000;
    hs().wakePending = false;
    hs().debugLines.clear();
  }
  detail::resetQueue();
  resetMessageBoxes();
}

}  // namespace headless
}  // namespace vell::platform
