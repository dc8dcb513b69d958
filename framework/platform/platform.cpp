/*
 * Emulates a Win32-style message loop, handle waits and millisecond clock on top of one backend
 * chosen at start. All of it shares a single process-wide state that is created on first use.
 * Posted messages and the quit request go into that state and then wake the backend, so a blocked
 * wait looks again. The main loop waits, peeks (which pumps backend input into the queue), takes a
 * message, translates it and dispatches it to the target registered for its handle.
 */
#include "framework/platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

#include "framework/platform/backend.h"
#include "framework/platform/utf.h"

namespace vell::platform {
namespace detail {
namespace {

// initLock covers choosing, starting and stopping the backend; queueLock covers the queue and the
// quit request. The targets and nextHandle have no lock, so they belong to the main thread.
struct State {
  std::mutex initLock;
  std::unique_ptr<Backend> backend;
  bool headlessChosen = false;
  std::atomic<bool> initialized{false};

  std::mutex queueLock;
  std::deque<Msg> queue;
  bool quitPending = false;
  int quitCode = 0;

  std::unordered_map<HWND, WindowTarget*> targets;
  HWND nextHandle = 0x10010;

  std::atomic<ClockSource*> clock{nullptr};
};

State& state() {
  static State* s = new State;  // never destroyed: threads may still set events at exit
  return *s;
}

}  // namespace

void Backend::debugOutput(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fflush(stderr);
}

// Starts the platform on first use. A backend's `start` must not come back through here, since
// `initialize` still holds the non-recursive initLock at that point.
Backend& backend() {
  State& s = state();
  if (!s.initialized.load(std::memory_order_acquire)) initialize();
  return *s.backend;
}

std::mutex& eventLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::u16string Backend::userName() { return systemUserName(); }

void queueMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  Msg m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  // Stamped before queueLock is taken, because reading the clock may start the platform.
  m.time = timeGetTime();
  State& s = state();
  std::lock_guard<std::mutex> lock(s.queueLock);
  s.queue.push_back(m);
}

// Goes ahead of everything queued and keeps the time already in the message. Unlike `postMessage`
// it wakes nobody.
void enqueueMessageFront(const Msg& msg) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.queueLock);
  s.queue.push_front(msg);
}

bool hasQueuedInput() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.queueLock);
  return !s.queue.empty() || s.quitPending;
}

void notifyEventSet() {
  State& s = state();
  // Reads the flag instead of calling `backend`, so setting an event early does not start the
  // platform and fix the backend choice.
  if (s.initialized.load(std::memory_order_acquire)) s.backend->wake();
}

}  // namespace detail

using detail::state;

void selectHeadless() {
  std::lock_guard<std::mutex> lock(state().initLock);
  // Once the platform has started the choice is fixed and this call has no effect.
  if (!state().initialized) state().headlessChosen = true;
}

void initialize() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.initLock);
  // Checked again under the lock: two threads may both have seen the flag unset in `backend`, and
  // the second must not replace a running backend.
  if (s.initialized) return;
  const char* env = std::getenv("VELL_PLATFORM");
  bool headless = s.headlessChosen || (env && std::strcmp(env, "headless") == 0);
  s.backend.reset(headless ? detail::makeHeadlessBackend() : detail::makeSdlBackend());
  s.backend->start();
  // Published last, so a thread that reads true with acquire also sees the backend pointer and a
  // finished `start`.
  s.initialized.store(true, std::memory_order_release);
}

bool isInitialized() { return state().initialized.load(std::memory_order_acquire); }

BackendKind backendKind() { return detail::backend().kind(); }

void shutdown() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.initLock);
  if (!s.initialized) return;
  // `initialized` stays true and the backend object stays alive, so late calls reach a stopped
  // backend instead of creating a new one. A second shutdown calls `stop` again, which the backend
  // has to tolerate.
  s.backend->stop();
}

std::uint32_t timeGetTime() {
  // An installed source is asked first, so the clock then works without starting a backend.
  ClockSource* c = state().clock.load(std::memory_order_acquire);
  if (c) return c->nowMs();
  return detail::backend().nowMs();
}

void setClockSource(ClockSource* source) { state().clock.store(source, std::memory_order_release); }

bool timeGetDevCaps(TimeCaps& caps) {
  caps.periodMin = 1;
  caps.periodMax = 1000000;
  return true;
}
bool timeBeginPeriod(std::uint32_t) { return true; }
bool timeEndPeriod(std::uint32_t) { return true; }

namespace {

// Stops at the first signalled handle, so only that one is consumed and later ones stay set for
// the next wait. Null entries are skipped but keep their index.
std::uint32_t pollHandles(std::span<Event* const> handles) {
  std::lock_guard<std::mutex> lock(detail::eventLock());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] && handles[i]->consumeIfSignalled()) return static_cast<std::uint32_t>(i);
  }
  return WAIT_TIMEOUT;
}

// Each round checks the handles, then the input if wanted, then the time, and only then blocks.
// The checks are repeated after every wake because `block` does not say why it returned.
std::uint32_t waitCommon(std::span<Event* const> handles, std::uint32_t timeoutMs, bool withInput) {
  auto& be = detail::backend();
  const std::uint32_t start = timeGetTime();
  for (;;) {
    std::uint32_t r = pollHandles(handles);
    if (r != WAIT_TIMEOUT) return r;
    if (withInput) {
      be.pumpInput();
      // Polled again so that a handle signalled during the pump still goes before queued input.
      r = pollHandles(handles);
      if (r != WAIT_TIMEOUT) return r;
      if (detail::hasQueuedInput()) return static_cast<std::uint32_t>(handles.size());
    }
    if (timeoutMs == 0) return WAIT_TIMEOUT;
    std::uint32_t remaining = INFINITE;
    if (timeoutMs != INFINITE) {
      // Unsigned subtraction survives the clock's wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, 32 ms.
      const std::uint32_t elapsed = timeGetTime() - start;
      if (elapsed >= timeoutMs) return WAIT_TIMEOUT;
      remaining = timeoutMs - elapsed;
    }
    be.block(remaining);
  }
}

}  // namespace

std::uint32_t msgWaitForMultipleObjects(std::span<Event* const> handles, std::uint32_t timeoutMs) {
  return waitCommon(handles, timeoutMs, true);
}

std::uint32_t waitForMultipleObjects(std::span<Event* const> handles, std::uint32_t timeoutMs) {
  return waitCommon(handles, timeoutMs, false);
}

HWND registerWindowTarget(WindowTarget* target) {
  auto& s = state();
  // Handles start at 0x10010 and rise by 0x10 (0x10020 next). They are not reused after
  // unregistering, so a message still queued for a removed window finds no target instead of a
  // newer window.
  HWND h = s.nextHandle;
  s.nextHandle += 0x10;
  s.targets[h] = target;
  return h;
}

void unregisterWindowTarget(HWND hwnd) { state().targets.erase(hwnd); }

WindowTarget* findWindowTarget(HWND hwnd) {
  auto& t = state().targets;
  auto it = t.find(hwnd);
  return it == t.end() ? nullptr : it->second;
}

bool peekMessage() {
  // Pumping comes before the queue check, so input that arrived just now is already counted.
  detail::backend().pumpInput();
  detail::windowTick();
  return detail::hasQueuedInput();
}

bool getMessage(Msg& msg) {
  auto& s = state();
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    if (!s.queue.empty()) {
      msg = s.queue.front();
      s.queue.pop_front();
      if (msg.message == WM_QUIT) return false;
    } else {
      msg = Msg{};
      msg.message = WM_QUIT;
      // The request is used up here, so one `postQuitMessage` yields one quit message with its
      // exit code in wParam.
      if (s.quitPending) {
        s.quitPending = false;
        msg.wParam = static_cast<WPARAM>(static_cast<std::intptr_t>(s.quitCode));
      }
      return false;
    }
  }
  // Called after queueLock is released, since the lock is not recursive and queueing a message
  // from the hook would otherwise deadlock.
  detail::onMessageRetrieved(msg);
  return true;
}

void translateMessage(const Msg& msg) {
  detail::translateWindowMessage(msg);
  detail::backend().translate(msg);
}

LRESULT dispatchMessage(const Msg& msg) {
  if (msg.hwnd == 0) return 0;
  WindowTarget* t = findWindowTarget(msg.hwnd);
  return t ? t->windowProc(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

void postMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  detail::queueMessage(hwnd, message, wParam, lParam);
  // The message is queued before the wake; the other way round, the loop could wake, find nothing
  // and block again.
  detail::notifyEventSet();
}

LRESULT sendMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowTarget* t = findWindowTarget(hwnd);
  return t ? t->windowProc(hwnd, message, wParam, lParam) : 0;
}

void postQuitMessage(int exitCode) {
  auto& s = state();
  {
    std::lock_guard<std::mutex> lock(s.queueLock);
    // Kept as a flag rather than a queued message, so messages posted later still come out first.
    // A second call before retrieval only replaces the exit code.
    s.quitPending = true;
    s.quitCode = exitCode;
  }
  detail::notifyEventSet();
}

std::size_t queuedMessageCount() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.queueLock);
  // A pending quit request is not counted, so this can be 0 while `peekMessage` answers true.
  return s.queue.size();
}

void outputDebugString(const std::u16string& text) { detail::backend().debugOutput(utf16ToUtf8(text)); }

namespace detail {
// Test support for the headless backend: empties the queue and the quit request.
void resetQueue() {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.queueLock);
  s.queue.clear();
  s.quitPending = false;
  s.quitCode = 0;
}
}  // namespace detail

}  // namespace vell::platform
