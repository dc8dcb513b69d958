/*
 * Opens the backend's sound device unless a process-wide flag selects the null one.
 */
#include "framework/platform/audio_device.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "framework/platform/backend.h"

namespace vell::platform {
namespace {

// The environment is read once, on first use; selectNullAudio overrides it from then on.
std::atomic<bool>& nullChosen() {
  static std::atomic<bool> chosen{[] {
    const char* v = std::getenv("VELL_AUDIO");
    return v && std::strcmp(v, "null") == 0;
  }()};
  return chosen;
}

}  // namespace

std::unique_ptr<AudioDevice> openAudioDevice(AudioRenderer& renderer) {
  // The null device: it never opens.
  if (nullChosen().load(std::memory_order_acquire)) return nullptr;
  // The backend hands over a raw pointer, which the caller owns from here.
  return std::unique_ptr<AudioDevice>(detail::backend().openAudioDevice(renderer));
}

void selectNullAudio(bool on) { nullChosen().store(on, std::memory_order_release); }

}  // namespace vell::platform
