#pragma once
// Internal to the SDL backend: its row of the backend table, and the hook through which the
// window code turns SDL events into window messages. Only code under framework/platform/sdl
// includes this.
#include <SDL.h>

#include <atomic>

#include "framework/platform/backend.h"

namespace vell::platform::sdl {

// Each member is defined in the file of its part: the loop in sdl_backend.cpp, the window system
// in sdl_window.cpp, controllers in sdl_joystick.cpp, sound in sdl_audio.cpp, surfaces in
// sdl_window_surface.cpp, the clipboard and the save dialog in sdl_shell.cpp, message boxes in
// sdl_message_box.cpp, movies in sdl_movie.cpp.
class SdlBackend final : public detail::Backend {
 public:
  BackendKind kind() const override { return BackendKind::Sdl; }
  void start() override;
  void stop() override;
  std::uint32_t nowMs() override;
  void pumpInput() override;
  void block(std::uint32_t timeoutMs) override;
  void wake() override;

  detail::WindowSystem* makeWindowSystem() override;
  detail::JoystickSystem* makeJoystickSystem() override;
  AudioDevice* openAudioDevice(AudioRenderer& renderer) override;
  MoviePlayer* openMoviePlayer(const MovieOpenRequest& request, const MovieSinks& sinks) override;

  std::uintptr_t makeSystemCursor(SystemCursor which) override;
  std::uintptr_t makeImageCursor(const CursorImage& image) override;
  void selectCursor(std::uintptr_t native) override;

  bool presentToWindow(HWND hwnd, const PictureBGR24& picture, const std::vector<SurfaceCopy>& copies,
                       const std::vector<RECT>& blackRects) override;
  void setTextInputRect(HWND hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;

  bool setClipboardText(const std::u16string& text) override;
  bool getClipboardText(std::u16string& text) override;
  std::u16string askSaveFilePath(const SaveFileRequest& request, std::u16string* whyNot) override;
  int showMessageBox(const MessageBoxRequest& request) override;

 private:
  bool started_ = false;
  std::uint32_t wakeType_ = static_cast<std::uint32_t>(-1);
  std::atomic<bool> wakePending_{false};
};

class EventTranslator {
 public:
  virtual ~EventTranslator() = default;
  // Main thread: queue the window messages an SDL event implies (detail::queueMessage).
  virtual void translate(const SDL_Event& ev) = 0;
  // Main thread: the pending events have all been translated.
  virtual void pumped() {}
};

void setEventTranslator(EventTranslator* translator);
void translateEvent(const SDL_Event& ev);
void translatorPumped();

}  // namespace vell::platform::sdl
