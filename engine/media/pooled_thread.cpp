/*
 * Hands functions to worker threads that wait between runs. `runPooled` picks or creates a thread
 * and calls `start`, which stores the function and sets `startEvent_`; `body`, on the worker,
 * wakes, runs it and resets that event. So `startEvent_` is both the request and the busy mark.
 */
#include "engine/media/pooled_thread.h"

#include <system_error>
#include <vector>

namespace vell::dsound {
namespace {

constexpr std::uint32_t kExitWaitMs = 60000;

struct Pool {
  std::vector<std::shared_ptr<PooledThread>> threads;
};

Pool& pool() {
  // Ended at process exit: each idle thread sees its quit event and ends.
  static Pool p;
  return p;
}

}  // namespace

PooledThread::PooledThread() {
  beginSoundWorker();
  try {
    thread_ = std::thread([this] { body(); });
  } catch (const std::system_error&) {
    // `body` never ran, so the count taken above is given back here.
    endSoundWorker();
  }
}

PooledThread::~PooledThread() {
  if (!thread_.joinable()) return;
  quitEvent_.set();
  if (waitForAny({&exitedEvent_}, kExitWaitMs) == 0) {
    thread_.join();
  } else {
    // A run that does not end: the process is ending anyway.
    thread_.detach();
  }
}

bool PooledThread::start(std::function<void()> function) {
  if (startEvent_.isSet()) return false;
  function_ = std::move(function);
  doneEvent_.reset();
  startEvent_.set();
  return true;
}

void PooledThread::body() {
  markSoundWorkerThread();
  // The answer 1 is `startEvent_`; any other ends the loop.
  while (waitForAny({&quitEvent_, &startEvent_}) == 1) {
    std::function<void()> run = std::move(function_);
    function_ = nullptr;
    if (run) run();
    // Frees what the function captured while the thread still counts as busy.
    run = nullptr;
    doneEvent_.set();
    // Last, because from here on `start` may write `function_` again.
    startEvent_.reset();
  }
  endSoundWorker();
  exitedEvent_.set();
}

std::int32_t runPooled(std::function<void()> function) {
  auto& threads = pool().threads;
  std::int32_t slot = -1;
  for (std::size_t i = 0; i < threads.size(); ++i) {
    if (!threads[i]->isBusy()) {
      slot = static_cast<std::int32_t>(i);
      break;
    }
  }
  if (slot < 0) {
    auto t = std::make_shared<PooledThread>();
    if (!t->isStarted()) return -1;
    threads.push_back(std::move(t));
    slot = static_cast<std::int32_t>(threads.size() - 1);
  }
  return threads[static_cast<std::size_t>(slot)]->start(std::move(function)) ? slot : -1;
}

std::size_t pooledThreadCount() { return pool().threads.size(); }

}  // namespace vell::dsound
