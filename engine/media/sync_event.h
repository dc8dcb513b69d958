#pragma once
// Event objects for the sound threads, in place of the Win32 events the streaming workers and
// their pool waited on: manual or auto reset, set from any thread, waited for in any set.
//
// The threads of the worker pool (pooled_thread.h) are counted while they work, so that the
// virtual sound device can wait until the refills a mixing step woke are done
// (`waitForSoundWorkersIdle`): that is what makes its renders deterministic.
#include <cstdint>
#include <initializer_list>

namespace vell::dsound {

class SyncEvent {
 public:
  explicit SyncEvent(bool manualReset, bool initiallySet = false)
      : manualReset_(manualReset), signalled_(initiallySet) {}
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  // Any thread. `set` touches the event no more once a waiter can see it set, so a waiter may
  // destroy it as soon as its wait returns.
  void set();
  void reset();
  bool isSet() const;

 private:
  friend int waitForAny(std::initializer_list<SyncEvent*> events, std::uint32_t timeoutMs);
  friend struct SyncState;
  const bool manualReset_;
  bool signalled_;
};

constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

// Waits until one of the events is set, and answers the index of the first set one (an
// auto-reset event is consumed by it); -1 when `timeoutMs` passed first (0 polls).
int waitForAny(std::initializer_list<SyncEvent*> events, std::uint32_t timeoutMs = kWaitForever);

// A worker thread is counted as working from `beginSoundWorker` (called by the thread that
// starts it, before it starts) to `endSoundWorker` (its last act), except while it waits in
// `waitForAny` on events none of which is set.
void beginSoundWorker();
void markSoundWorkerThread();
void endSoundWorker();
// Returns once no worker is working.
void waitForSoundWorkersIdle();

}  // namespace vell::dsound
