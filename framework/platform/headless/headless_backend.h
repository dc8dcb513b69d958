#pragma once
// Internal to the headless backend: its row of the backend table. Only code under
// framework/platform/headless includes this; tests use the controls of the other headers here.
#include "framework/platform/backend.h"

namespace vell::platform::headless {

// Each member is defined in the file of its part: the loop and the virtual clock in
// headless_backend.cpp, the simulated desktop in headless_window.cpp, controllers in
// headless_joystick.cpp, the virtual sound device in headless_audio.cpp, surfaces in
// headless_window_surface.cpp, the clipboard, the save dialog and the user name in
// headless_shell.cpp, message boxes in headless_message_box.cpp, movies in headless_movie.cpp.
class HeadlessBackend final : public detail::Backend {
 public:
  BackendKind kind() const override { return BackendKind::Headless; }
  void start() override {}
  void stop() override {}
  std::uint32_t nowMs() override;
  void pumpInput() override;
  void block(std::uint32_t timeoutMs) override;
  void wake() override;
  void debugOutput(const std::string& utf8) override;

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
  // The name a test set, else the system's.
  std::u16string userName() override;
};

}  // namespace vell::platform::headless
