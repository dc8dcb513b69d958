// The sound device over SDL: one playback device at 44100 Hz, signed 16-bit, stereo, that SDL
// converts to whatever the hardware takes. The renderer runs on SDL's audio thread. SDL's sound
// subsystem is up only while the device is open: its drivers keep threads of their own (ALSA's
// polls for hot-plugged devices ten times a second), which a game without a device should not pay.
#include <SDL.h>

#include <cstring>

#include "framework/platform/audio_device.h"
#include "framework/platform/sdl/sdl_backend.h"

namespace vell::platform {
namespace {

// About 11.6 ms a callback: short enough for prompt notifications, long enough for every driver.
constexpr Uint16 kCallbackFrames = 512;

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice(SDL_AudioDeviceID id) : id_(id) {}
  ~SdlAudioDevice() override {
    // SDL_CloseAudioDevice waits for a callback in progress, so the renderer is free after it.
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  static void callback(void* userdata, Uint8* stream, int len) {
    auto* renderer = static_cast<AudioRenderer*>(userdata);
    const auto frames = static_cast<std::uint32_t>(len) / (kAudioChannels * sizeof(std::int16_t));
    renderer->render(reinterpret_cast<std::int16_t*>(stream), frames);
  }

 private:
  SDL_AudioDeviceID id_;
};

}  // namespace

namespace sdl {

AudioDevice* SdlBackend::openAudioDevice(AudioRenderer& renderer) {
  // Counted by SDL: each device's close quits what its open started.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec want;
  std::memset(&want, 0, sizeof want);
  want.freq = static_cast<int>(kAudioSampleRate);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(kAudioChannels);
  want.samples = kCallbackFrames;
  want.callback = &SdlAudioDevice::callback;
  want.userdata = &renderer;
  SDL_AudioSpec have;
  // No changes allowed: SDL converts our format to the hardware's.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(id, 0);
  return new SdlAudioDevice(id);
}

}  // namespace sdl
}  // namespace vell::platform
