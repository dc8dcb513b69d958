/*
 * Runs the main thread's loop and takes window messages off their queue. Each pass gathers handles
 * and time-outs from the registered wait objects, blocks in one combined wait, serves the
 * signalled handles and then gives each time wait object its turn. An object asks to end by
 * answering false, which sets a flag that stays set; the pass still finishes its remaining work.
 */
#include "framework/core/main_loop.h"

#include <algorithm>

#include "framework/core/clock.h"
#include "framework/platform/platform.h"

namespace vell::core {

void MainLoop::addTimeWaitObject(MainLoopTimeWaitObject* object) {
  if (!object) return;
  if (std::find(timeWaitObjects_.begin(), timeWaitObjects_.end(), object) == timeWaitObjects_.end())
    timeWaitObjects_.push_back(object);
}

void MainLoop::removeTimeWaitObject(MainLoopTimeWaitObject* object) {
  auto it = std::find(timeWaitObjects_.begin(), timeWaitObjects_.end(), object);
  if (it != timeWaitObjects_.end()) timeWaitObjects_.erase(it);
}

void MainLoop::addSignalWaitObject(MainLoopSignalWaitObject* object) {
  if (!object) return;
  if (std::find(signalWaitObjects_.begin(), signalWaitObjects_.end(), object) == signalWaitObjects_.end())
    signalWaitObjects_.push_back(object);
}

void MainLoop::removeSignalWaitObject(MainLoopSignalWaitObject* object) {
  if (!object) return;
  auto it = std::find(signalWaitObjects_.begin(), signalWaitObjects_.end(), object);
  if (it != signalWaitObjects_.end()) signalWaitObjects_.erase(it);
}

void MainLoop::run() {
  while (runPass()) {
  }
}

bool MainLoop::runPass() {
  handles_.clear();
  handleOwners_.clear();
  // Iterate by index: a wait object may register others while we ask it.
  for (std::size_t i = 0; i < signalWaitObjects_.size(); ++i) {
    MainLoopSignalWaitObject* o = signalWaitObjects_[i];
    platform::Event* h = nullptr;
    if (o->getHandle(h) && h) {
      handles_.push_back(h);
      handleOwners_.push_back(o);
    }
  }
  const std::uint64_t now = getClockNs();
  std::uint32_t timeout = kNoTimeout;
  for (std::size_t i = 0; i < timeWaitObjects_.size(); ++i) {
    // The shortest time-out wins: kNoTimeout, 16 and 0 give 0, a wait that only polls. kNoTimeout
    // is the largest 32-bit value, so it is a neutral start.
    timeout = std::min(timeout, timeWaitObjects_[i]->getTimeout(now));
  }
  const std::uint32_t r = platform::msgWaitForMultipleObjects(handles_, timeout);
  dispatchSignaled(r);
  for (std::size_t i = 0; i < timeWaitObjects_.size(); ++i) {
    if (!timeWaitObjects_[i]->process()) quit_ = true;
  }
  return !quit_;
}

// A result below the handle count is the index to serve; one equal to it means window input is
// pending, which is left to the time wait objects. With two handles, 0 or 1 calls that owner and 2
// calls none; either way the handles are polled again without blocking until none is signalled.
void MainLoop::dispatchSignaled(std::uint32_t r) {
  // Keep our own copy: an owner may remove itself (or others) while it is served.
  const std::vector<MainLoopSignalWaitObject*> owners = handleOwners_;
  const std::vector<platform::Event*> handles = handles_;
  for (;;) {
    if (handles.empty()) return;
    if (r < handles.size()) {
      if (!owners[r]->onSignaled()) quit_ = true;
    } else if (r != handles.size()) {
      return;  // time-out or failure
    }
    r = platform::waitForMultipleObjects(handles, 0);
  }
}

bool pumpWindowMessages(int& exitCode) {
  while (platform::peekMessage()) {
    platform::Msg msg;
    // False stands for the quit message, whose wParam is the exit code; it isn't dispatched.
    if (!platform::getMessage(msg)) {
      exitCode = static_cast<int>(static_cast<std::intptr_t>(msg.wParam));
      return false;
    }
    platform::translateMessage(msg);
    platform::dispatchMessage(msg);
  }
  return true;
}

bool MainLoopMsgPumpWin32::process() { return pumpWindowMessages(exitCode_); }

}  // namespace vell::core
