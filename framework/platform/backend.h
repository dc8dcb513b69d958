#pragma once
// Internal: the backend table, everything a backend provides to the common platform code. Not for
// use above the platform.
//
// Each backend is one class deriving from `Backend` (sdl/sdl_backend.h, headless/headless_backend.h)
// whose members are defined in the backend's files for each part (window, joystick, shell,
// message box, surface, movie). The common code reaches a backend only through `backend()`; nothing
// outside this table asks which backend runs. A new part (audio, movies, cursors) is one entry
// here and one override in each backend class.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/platform/audio_device.h"
#include "framework/platform/cursor.h"
#include "framework/platform/dialog.h"
#include "framework/platform/message_box.h"
#include "framework/platform/movie_player.h"
#include "framework/platform/platform.h"
#include "framework/platform/window_surface.h"

namespace vell::platform::detail {

class WindowSystem;
class JoystickSystem;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual BackendKind kind() const = 0;

  // ---- The process and its loop.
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
  // OutputDebugStringW: standard error.
  virtual void debugOutput(const std::string& utf8);

  // ---- The parts with state of their own, made once on first use (owned by the caller).
  virtual WindowSystem* makeWindowSystem() = 0;
  virtual JoystickSystem* makeJoystickSystem() = 0;

  // ---- Sound (audio_device.h): the backend's device over `renderer`; null when none opens.
  virtual AudioDevice* openAudioDevice(AudioRenderer& renderer) = 0;

  // ---- Movies (movie_player.h): a player driven the backend's way; null when the movie cannot be
  // used.
  virtual MoviePlayer* openMoviePlayer(const MovieOpenRequest& request, const MovieSinks& sinks) = 0;

  // ---- Cursors (cursor.h): native cursors, 0 when there is none; selecting 0 shows the arrow.
  virtual std::uintptr_t makeSystemCursor(SystemCursor which) = 0;
  virtual std::uintptr_t makeImageCursor(const CursorImage& image) = 0;
  virtual void selectCursor(std::uintptr_t native) = 0;

  // ---- Window surfaces (window_surface.h).
  virtual bool presentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                               const std::vector<RECT>& blackRects) = 0;
  virtual void setTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height) = 0;

  // ---- The user and the shell (clipboard.h, dialog.h, message_box.h, shell.h).
  // `text` holds no NUL.
  virtual bool setClipboardText(const std::u16string& text) = 0;
  virtual bool getClipboardText(std::u16string& text) = 0;
  // `whyNot` (may be null) arrives empty.
  virtual std::u16string askSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot) = 0;
  // The chosen button's id; 0 when no box could be shown.
  virtual int showMessageBox(const MessageBoxRequest& request) = 0;
  // The login name: the password database's.
  virtual std::u16string userName();
};

Backend& backend();
Backend* makeSdlBackend();
Backend* makeHeadlessBackend();

// The login name of the effective user from the password database; empty on failure (shell.cpp).
std::u16string systemUserName();

// The lock under which event flags are read and written.
std::mutex& eventLock();
// Queues a message for the main thread, stamped with the time now. It does not wake the main
// loop's wait (postMessage does).
void queueMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues a message ahead of every other (TranslateMessage's character messages).
void enqueueMessageFront(const Msg& msg);
bool hasQueuedInput();
// Called by Event::set.
void notifyEventSet();
// The window code's share of PeekMessage, GetMessage and TranslateMessage (window.cpp,
// window_input.cpp).
void windowTick();
void onMessageRetrieved(const Msg& msg);
void translateWindowMessage(const Msg& msg);

}  // namespace vell::platform::detail
