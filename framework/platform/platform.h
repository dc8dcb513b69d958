#pragma once
// The platform layer: what stands in for the Win32 process, message queue, waits and clock.
// Two backends implement it: SDL2 (real runs) and headless (tests). The choice is made once,
// by `initialize` (environment variable VELL_PLATFORM=headless) or by `selectHeadless`.
#include <cstdint>
#include <span>
#include <string>

#include "framework/platform/event.h"
#include "framework/platform/win32_defs.h"

namespace vell::platform {

enum class BackendKind { Sdl, Headless };

// Starts the platform (idempotent). Without an earlier selection the backend is headless when
// VELL_PLATFORM is "headless", else SDL.
void initialize();
// Chooses the headless backend; call before `initialize` or any other platform call.
void selectHeadless();
BackendKind backendKind();
bool isInitialized();
// Ends the platform at process exit (idempotent).
void shutdown();

// ---- Clock: milliseconds since an arbitrary start, wrapping at 2^32 (timeGetTime).
std::uint32_t timeGetTime();

// A replaceable millisecond source; the headless backend installs its virtual clock.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual std::uint32_t nowMs() = 0;  // any thread
};
// Replaces the clock source (null restores the backend's own). Not owned.
void setClockSource(ClockSource* source);

// Timer resolution (timeBeginPeriod and friends): nothing to do here; they report success.
struct TimeCaps {
  std::uint32_t periodMin;
  std::uint32_t periodMax;
};
bool timeGetDevCaps(TimeCaps& caps);
bool timeBeginPeriod(std::uint32_t periodMs);
bool timeEndPeriod(std::uint32_t periodMs);

// ---- Waits.
// Waits until a handle is signalled (answers its index, the lowest signalled one), input is
// queued for the main thread (answers handles.size()), or the time-out passes (WAIT_TIMEOUT).
// timeoutMs INFINITE waits without limit; 0 polls. Main thread only.
std::uint32_t msgWaitForMultipleObjects(std::span<Event* const> handles, std::uint32_t timeoutMs);
// Waits for a handle only (no input); timeoutMs 0 polls.
std::uint32_t waitForMultipleObjects(std::span<Event* const> handles, std::uint32_t timeoutMs);

// ---- The main thread's window-message queue.
struct Msg {
  HWND hwnd = 0;
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint32_t time = 0;
};

// Receives the messages of one window (the window procedure).
class WindowTarget {
 public:
  virtual ~WindowTarget() = default;
  virtual LRESULT windowProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

// Gives a target a handle; messages for the handle are dispatched to it. Main thread.
HWND registerWindowTarget(WindowTarget* target);
void unregisterWindowTarget(HWND hwnd);
WindowTarget* findWindowTarget(HWND hwnd);

// True when a message (or the quit message) is waiting; translates pending backend input
// into messages first (PeekMessage with PM_NOREMOVE). Main thread.
bool peekMessage();
// Takes the next message. Answers false for the quit message, which is taken only when no
// other message is waiting (GetMessage). Call only after `peekMessage` answered true.
bool getMessage(Msg& msg);
// Produces the character messages a key message implies (TranslateMessage).
void translateMessage(const Msg& msg);
// Calls the target window's procedure; thread messages (hwnd 0) go nowhere. Answers its result.
LRESULT dispatchMessage(const Msg& msg);
// Queues a message (any thread; wakes the main loop's wait).
void postMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once (SendMessage). Main thread.
LRESULT sendMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Asks for the quit message with the exit code (PostQuitMessage).
void postQuitMessage(int exitCode);
// Number of queued messages (tests and diagnostics).
std::size_t queuedMessageCount();

// ---- Debug output (OutputDebugStringW): UTF-8 to standard error unless a test captures it.
void outputDebugString(const std::u16string& text);

}  // namespace vell::platform
