#pragma once
// The pool of worker threads that serves the streaming buffers: one process-wide list, created
// on first use and ended at process exit; a thread is addressed by its index in the list (its
// slot). A thread runs one function at a time and goes back to the pool when it returns, so
// buffers that come and go reuse the same few threads.
//
// Only the main thread touches the list (buffers are created and destroyed there).
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "engine/media/sync_event.h"

namespace vell::dsound {

class PooledThread {
 public:
  // Starts the thread; `isStarted` tells whether it could be.
  PooledThread();
  // Asks the thread to end and waits up to 60 s for it.
  ~PooledThread();
  PooledThread(const PooledThread&) = delete;
  PooledThread& operator=(const PooledThread&) = delete;

  bool isStarted() const { return thread_.joinable(); }
  // Set while a run is requested or active.
  bool isBusy() const { return startEvent_.isSet(); }
  // Hands the thread a run; false when it is busy.
  bool start(std::function<void()> function);

 private:
  void body();

  std::function<void()> function_;
  SyncEvent quitEvent_{true};
  SyncEvent startEvent_{true};
  SyncEvent doneEvent_{true, true};
  SyncEvent exitedEvent_{true};
  std::thread thread_;
};

// Runs `function` on the first idle thread of the pool, or on a new one appended to it;
// answers its slot, or -1 when no thread could be had.
std::int32_t runPooled(std::function<void()> function);
// The number of threads in the pool.
std::size_t pooledThreadCount();

}  // namespace vell::dsound
