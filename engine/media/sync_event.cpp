#include "engine/media/sync_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vell::dsound {

// One lock and one condition for every event: the sound threads are few and their events rare
// (a few a second per stream), and one condition lets a wait watch any set of events and the
// idle check watch every wait.
struct SyncState {
  std::mutex lock;
  std::condition_variable changed;
  int workingWorkers = 0;
  // The event sets that workers wait on now.
  std::vector<const std::initializer_list<SyncEvent*>*> workerWaits;

  bool anySet(const std::initializer_list<SyncEvent*>& events) const {
    for (const SyncEvent* e : events) {
      if (e && e->signalled_) return true;
    }
    return false;
  }
};

namespace {

SyncState& state() {
  // Never destroyed: the pool's threads may still wait while statics are torn down.
  static SyncState* s = new SyncState;
  return *s;
}

thread_local bool tlsIsWorker = false;

}  // namespace

void SyncEvent::set() {
  SyncState& s = state();
  std::lock_guard<std::mutex> l(s.lock);
  signalled_ = true;
  s.changed.notify_all();
}

void SyncEvent::reset() {
  std::lock_guard<std::mutex> l(state().lock);
  signalled_ = false;
}

bool SyncEvent::isSet() const {
  std::lock_guard<std::mutex> l(state().lock);
  return signalled_;
}

int waitForAny(std::initializer_list<SyncEvent*> events, std::uint32_t timeoutMs) {
  SyncState& s = state();
  std::unique_lock<std::mutex> l(s.lock);
  auto firstSet = [&]() -> int {
    int i = 0;
    for (SyncEvent* e : events) {
      if (e && e->signalled_) {
        if (!e->manualReset_) e->signalled_ = false;
        return i;
      }
      ++i;
    }
    return -1;
  };
  int found = firstSet();
  if (found >= 0 || timeoutMs == 0) return found;
  if (tlsIsWorker) {
    --s.workingWorkers;
    s.workerWaits.push_back(&events);
    s.changed.notify_all();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    found = firstSet();
    if (found >= 0) break;
    if (timeoutMs == kWaitForever) {
      s.changed.wait(l);
    } else if (s.changed.wait_until(l, deadline) == std::cv_status::timeout) {
      found = firstSet();
      break;
    }
  }
  if (tlsIsWorker) {
    ++s.workingWorkers;
    std::erase(s.workerWaits, &events);
  }
  return found;
}

void beginSoundWorker() {
  std::lock_guard<std::mutex> l(state().lock);
  ++state().workingWorkers;
}

void markSoundWorkerThread() { tlsIsWorker = true; }

void endSoundWorker() {
  SyncState& s = state();
  tlsIsWorker = false;
  std::lock_guard<std::mutex> l(s.lock);
  --s.workingWorkers;
  s.changed.notify_all();
}

void waitForSoundWorkersIdle() {
  SyncState& s = state();
  std::unique_lock<std::mutex> l(s.lock);
  s.changed.wait(l, [&] {
    if (s.workingWorkers > 0) return false;
    for (const auto* events : s.workerWaits) {
      if (s.anySet(*events)) return false;
    }
    return true;
  });
}

}  // namespace vell::dsound
