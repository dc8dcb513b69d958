#pragma once
// Waitable event handles (the counterpart of Win32 event objects): manual or auto reset,
// settable from any thread. Setting one wakes the main loop's wait.
#include <atomic>
#include <cstdint>

namespace vell::platform {

class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Any thread.
  void set();
  void reset();
  bool isManualReset() const { return manualReset_; }

  // True when signalled; an auto-reset event is consumed by being reported.
  // Only the waits of the platform call it (under the platform's wait lock).
  bool consumeIfSignalled();
  bool isSignalled() const;

 private:
  const bool manualReset_;
  bool signalled_;
};

}  // namespace vell::platform
