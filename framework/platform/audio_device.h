#pragma once
// The sound output: one stream of 44100 Hz, signed 16-bit, stereo frames that the device pulls
// from a renderer (our mixer stands where DirectSound's was). Three devices serve it:
//   - the SDL backend's: an SDL audio device; the renderer is called on SDL's audio thread;
//   - the headless backend's virtual device: nothing plays until a test pumps it
//     (headless/headless_audio.h), so what it renders is deterministic;
//   - the null device, which never opens: chosen by `selectNullAudio` or the environment
//     variable VELL_AUDIO=null, it stands for a machine without sound (the game stays silent).
#include <cstdint>
#include <memory>

namespace vell::platform {

constexpr std::uint32_t kAudioSampleRate = 44100;
constexpr std::uint32_t kAudioChannels = 2;

class AudioRenderer {
 public:
  virtual ~AudioRenderer() = default;
  // Writes `frames` interleaved stereo frames. Called on the device's thread (the SDL audio
  // thread, or the thread that pumps the virtual device), never on two threads at once.
  virtual void render(std::int16_t* out, std::uint32_t frames) = 0;
  // The virtual device calls this after each step it rendered: return once the work that step
  // started on other threads (refills woken by position notifications) is done. The SDL device
  // never calls it.
  virtual void settle() {}
};

// An open device. Destroying it closes it: once the destructor has returned, the renderer is
// not called again.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
};

// Opens the device of the running backend, rendering from `renderer` (not owned; it must
// outlive the device). Null when no device can be opened.
std::unique_ptr<AudioDevice> openAudioDevice(AudioRenderer& renderer);

// Chooses the null device for every later `openAudioDevice` (false: the backend's again).
void selectNullAudio(bool on);

}  // namespace vell::platform
