#pragma once
// The single main loop of the main thread and the two kinds of wait objects it serves.
#include <cstdint>
#include <vector>

#include "framework/platform/event.h"

namespace vell::core {

// Asked for a time-out and then given its work in every pass of the loop.
class MainLoopTimeWaitObject {
 public:
  virtual ~MainLoopTimeWaitObject() = default;
  // `now`: the clock in nanoseconds. Answers milliseconds; 0xFFFFFFFF means no limit.
  virtual std::uint32_t getTimeout(std::uint64_t now) = 0;
  // False asks the loop to end.
  virtual bool process() = 0;
};

// Gives the loop a handle to wait on.
class MainLoopSignalWaitObject {
 public:
  virtual ~MainLoopSignalWaitObject() = default;
  // False when there is nothing to wait on in this pass.
  virtual bool getHandle(platform::Event*& handle) = 0;
  // Called when the handle is signalled; false asks the loop to end. Must leave the handle
  // unsignalled once it has consumed the event, or the pass does not end.
  virtual bool onSignaled() = 0;
};

constexpr std::uint32_t kNoTimeout = 0xFFFFFFFF;

class MainLoop {
 public:
  void addTimeWaitObject(MainLoopTimeWaitObject* object);
  void removeTimeWaitObject(MainLoopTimeWaitObject* object);
  void addSignalWaitObject(MainLoopSignalWaitObject* object);
  void removeSignalWaitObject(MainLoopSignalWaitObject* object);
  // Runs passes until one of them asks to end.
  void run();
  // One pass (the body of `run`); answers false once the loop has been asked to end.
  bool runPass();

  bool isQuit() const { return quit_; }
  const std::vector<MainLoopTimeWaitObject*>& timeWaitObjects() const { return timeWaitObjects_; }
  const std::vector<MainLoopSignalWaitObject*>& signalWaitObjects() const { return signalWaitObjects_; }

 private:
  void dispatchSignaled(std::uint32_t result);

  std::vector<MainLoopSignalWaitObject*> signalWaitObjects_;
  std::vector<MainLoopTimeWaitObject*> timeWaitObjects_;
  std::vector<platform::Event*> handles_;
  std::vector<MainLoopSignalWaitObject*> handleOwners_;
  bool quit_ = false;
};

// The window-message pump as a time wait object: takes and dispatches every queued message.
class MainLoopMsgPumpWin32 : public MainLoopTimeWaitObject {
 public:
  std::uint32_t getTimeout(std::uint64_t) override { return kNoTimeout; }
  bool process() override;
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_ = 0;
};

// Takes and dispatches queued window messages until none is left; false when the quit message
// was taken (its code in `exitCode`). Never blocks.
bool pumpWindowMessages(int& exitCode);

}  // namespace vell::core
