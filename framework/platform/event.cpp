/*
 * A flag guarded by the platform's shared event lock, raised by set() and cleared by reset() or by
 * the wait that consumes it.
 */
#include "framework/platform/event.h"

#include "framework/platform/backend.h"

namespace vell::platform {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), signalled_(initiallySet) {}

Event::~Event() = default;

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(detail::eventLock());
    signalled_ = true;
  }
  // Sent after the lock is released, so a woken wait can take it at once.
  detail::notifyEventSet();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(detail::eventLock());
  signalled_ = false;
}

// Takes no lock itself: the caller already holds it, and a std::mutex must not be locked twice by
// one thread.
bool Event::consumeIfSignalled() {
  if (!signalled_) return false;
  if (!manualReset_) signalled_ = false;
  return true;
}

bool Event::isSignalled() const {
  std::lock_guard<std::mutex> lock(detail::eventLock());
  return signalled_;
}

}  // namespace vell::platform
