/*
 * Carries messages from posting threads to the main thread and manages their memory. Storage comes
 * from a ring of fixed blocks, with the heap as fallback. A posted message belongs to the queue
 * until the pump takes it out, invokes it and frees it; a listener being destroyed frees those
 * still waiting for it. Shutdown empties the queue and marks it dead but keeps the object, so late
 * calls still have a state to check.
 */
#include "framework/core/message.h"

#include <bitset>
#include <deque>
#include <new>

namespace vell::core {

// ---- Pool ------------------------------------------------------------------------------------
namespace {

struct Pool {
  alignas(std::max_align_t) unsigned char blocks[messagepool::kBlockSize * messagepool::kBlockCount];
  std::bitset<messagepool::kBlockCount> used;
  std::size_t nextBlock = 0;
  std::mutex lock;
};

Pool& pool() {
  static Pool* p = new Pool;  // messages may be freed by other threads until the very end
  return *p;
}

}  // namespace

void* Message::operator new(std::size_t size) {
  if (size <= messagepool::kBlockSize) {
    Pool& p = pool();
    std::lock_guard<std::mutex> l(p.lock);
    // Only the block under the cursor is tried. If block 0 is still used when the cursor wraps
    // from 127, allocations go to the heap and the cursor stays put until block 0 is freed, even
    // when other blocks are free.
    if (!p.used.test(p.nextBlock)) {
      const std::size_t i = p.nextBlock;
      p.used.set(i);
      p.nextBlock = (i + 1) % messagepool::kBlockCount;
      return p.blocks + i * messagepool::kBlockSize;
    }
  }
  return ::operator new(size);
}

void Message::operator delete(void* ptr) noexcept {
  if (!ptr) return;
  Pool& p = pool();
  if (messagepool::isPoolBlock(ptr)) {
    const std::size_t i = (static_cast<unsigned char*>(ptr) - p.blocks) / messagepool::kBlockSize;
    std::lock_guard<std::mutex> l(p.lock);
    p.used.reset(i);
    return;
  }
  ::operator delete(ptr);
}

namespace messagepool {
bool isPoolBlock(const void* ptr) {
  auto* b = static_cast<const unsigned char*>(ptr);
  const unsigned char* start = pool().blocks;
  return b >= start && b < start + sizeof(pool().blocks);
}
std::size_t blocksInUse() {
  Pool& p = pool();
  std::lock_guard<std::mutex> l(p.lock);
  return p.used.count();
}
}  // namespace messagepool

// ---- Queue -----------------------------------------------------------------------------------
namespace {

struct Queue {
  bool alive = true;
  std::deque<Message*> entries;
  CriticalSection lock;
};

Queue*& queueSlot() {
  static Queue* q = nullptr;
  return q;
}
bool& queueShutDown() {
  static bool down = false;
  return down;
}

// Creates the queue on first use, under a once flag because several threads may post first.
// Answers null when shutdown came before a queue was made.
Queue* queue() {
  Queue*& q = queueSlot();
  if (!q && !queueShutDown()) {
    static std::once_flag once;
    std::call_once(once, [] { queueSlot() = new Queue; });
  }
  return q;
}

// Frees the queue's messages at process exit, after everything else that might post.
struct QueueShutdown {
  ~QueueShutdown() { messagequeue::shutdown(); }
} queueShutdownAtExit;

}  // namespace

void Message::post(Message* message) {
  if (!message) return;
  Queue* q = queue();
  if (q) {
    std::lock_guard<CriticalSection> l(q->lock);
    if (q->alive) {
      // The queue owns the message from here. The pump may free it as soon as the lock is
      // released, so the caller must not touch it again.
      q->entries.push_back(message);
      return;
    }
  }
  delete message;  // after shutdown: never delivered
}

MessageListener::~MessageListener() {
  Queue* q = queueSlot();
  if (!q) return;
  std::lock_guard<CriticalSection> l(q->lock);
  if (!q->alive) return;
  for (Message*& m : q->entries) {
    if (m && m->getTarget() == this) {
      delete m;
      // Nulled rather than erased, so the loop's iterators stay valid; `dispatchOne` skips the
      // null entry. The message's destructor runs under the queue lock, so it must not post.
      m = nullptr;
    }
  }
}

namespace messagequeue {
std::size_t size() {
  Queue* q = queueSlot();
  if (!q) return 0;
  std::lock_guard<CriticalSection> l(q->lock);
  return q->entries.size();
}
bool isAlive() {
  Queue* q = queueSlot();
  if (!q) return false;
  std::lock_guard<CriticalSection> l(q->lock);
  return q->alive;
}
void clearForTesting() {
  Queue* q = queue();
  if (!q) return;
  std::lock_guard<CriticalSection> l(q->lock);
  for (Message* m : q->entries) delete m;
  q->entries.clear();
}
void shutdown() {
  Queue* q = queueSlot();
  if (!q) {
    queueShutDown() = true;
    return;
  }
  for (;;) {
    std::lock_guard<CriticalSection> l(q->lock);
    if (q->entries.empty()) {
      // Set under the same lock that saw the queue empty, so no post can slip in between.
      q->alive = false;
      break;
    }
    Message* m = q->entries.front();
    q->entries.pop_front();
    delete m;
  }
  queueShutDown() = true;
  // The lock and the storage stay: a late listener destructor or post must find a dead queue.
}
}  // namespace messagequeue

// ---- Pump ------------------------------------------------------------------------------------

MessagePump& MessagePump::getInstance() {
  queue();
  static MessagePump* pump = new MessagePump;
  return *pump;
}

std::uint32_t MessagePump::getTimeout(std::uint64_t) {
  Queue* q = queueSlot();
  if (!q) return kNoTimeout;
  std::lock_guard<CriticalSection> l(q->lock);
  if (!q->alive) return kNoTimeout;
  // Any entry, even a null one, gives 0, so the loop doesn't block while the queue still has
  // something to take out.
  return q->entries.empty() ? kNoTimeout : 0;
}

bool MessagePump::process() {
  Queue* q = queueSlot();
  if (!q || !messagequeue::isAlive()) return true;
  // Runs until the queue is empty, so messages posted by an `invoke` are delivered in the same
  // pass.
  while (dispatchOne()) {
  }
  return true;
}

bool MessagePump::dispatchOne() {
  Queue* q = queueSlot();
  if (!q) return false;
  Message* m;
  {
    std::lock_guard<CriticalSection> l(q->lock);
    if (!q->alive || q->entries.empty()) return false;
    m = q->entries.front();
    // Taken out before `invoke`, which runs with the lock released: it may post or destroy a
    // listener without deadlock, and that listener's destructor can't find and free the running
    // message.
    q->entries.pop_front();
  }
  if (!m) return true;
  std::unique_ptr<Message> owned(m);  // freed also when invoke throws
  owned->invoke();
  return true;
}

}  // namespace vell::core
