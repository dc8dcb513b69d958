#pragma once
// Deferred and cross-thread event delivery: messages posted from any thread into one FIFO
// queue and delivered on the main thread by the MessagePump.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/core/main_loop.h"

namespace vell::core {

class MessageListener {
 public:
  MessageListener() = default;
  MessageListener(const MessageListener&) = default;
  MessageListener& operator=(const MessageListener&) = default;
  // Removes (and frees) the messages still queued for this listener.
  virtual ~MessageListener();
};

class Message {
 public:
  virtual ~Message() = default;
  virtual void invoke() = 0;
  virtual MessageListener* getTarget() = 0;

  // Small messages come from a fixed pool of 128 blocks of 128 bytes; any thread.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  // Takes ownership and queues the message (any thread). Does not wake the main loop.
  static void post(Message* message);
};

// Owns one lock; the message queue and the sound code share the holder type.
class CriticalSection {
 public:
  CriticalSection() : m_(std::make_unique<std::mutex>()) {}
  void lock() { if (m_) m_->lock(); }
  void unlock() { if (m_) m_->unlock(); }
  bool owns() const { return m_ != nullptr; }
  void reset() { m_.reset(); }

 private:
  std::unique_ptr<std::mutex> m_;
};

class MessagePump final : public MainLoopTimeWaitObject {
 public:
  static MessagePump& getInstance();
  std::uint32_t getTimeout(std::uint64_t now) override;
  bool process() override;
  bool dispatchOne();

 private:
  MessagePump() = default;
};

namespace messagepool {
constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kBlockCount = 128;
// Tests: whether a pointer lies in the pool, and how many blocks are in use.
bool isPoolBlock(const void* p);
std::size_t blocksInUse();
}  // namespace messagepool

namespace messagequeue {
// Number of entries (null entries of removed messages included).
std::size_t size();
bool isAlive();
// Tests: frees every queued message and empties the queue.
void clearForTesting();
// Process exit: frees every queued message and stops accepting posts.
void shutdown();
}  // namespace messagequeue

}  // namespace vell::core
