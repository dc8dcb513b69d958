#pragma once
// Internal: what each backend provides to the common platform code. Not for use above the platform.
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/platform/platform.h"

namespace vell::platform::detail {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual BackendKind kind() const = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  // The backend's own clock in milliseconds (wrapping at 2^32).
  virtual std::uint32_t nowMs() = 0;
  // Turns pending backend input into queued messages (never blocks).
  virtual void pumpInput() = 0;
  // Blocks until woken, until input may be pending, or until timeoutMs passes (INFINITE: no limit).
  virtual void block(std::uint32_t timeoutMs) = 0;
  // Any thread: a handle was set or a message was queued.
  virtual void wake() = 0;
  // TranslateMessage's work for a key message.
  virtual void translate(const Msg& msg) { (void)msg; }
  virtual void debugOutput(const std::string& utf8);
};

Backend& backend();
// The lock under which event flags are read and written.
std::mutex& eventLock();
// Queue access for the backends.
void enqueueMessage(const Msg& msg);
bool hasQueuedInput();
// Called by Event::set.
void notifyEventSet();
// Queues a message ahead of every other (TranslateMessage's character messages).
void enqueueMessageFront(const Msg& msg);
// The window code's share of PeekMessage, GetMessage and TranslateMessage (window.cpp,
// window_input.cpp).
void windowTick();
void onMessageRetrieved(const Msg& msg);
void translateWindowMessage(const Msg& msg);

Backend* makeSdlBackend();
Backend* makeHeadlessBackend();

}  // namespace vell::platform::detail
