/*
 * Mixes the open virtual sound devices into one buffer when a test pumps, in place of a sound
 * card's own timing. A device does no work itself: it joins a shared list when constructed and
 * leaves it when destroyed, and the pump walks that list calling each renderer. One mutex covers
 * the list and the whole pump, so devices cannot open or close halfway through.
 */
#include "framework/platform/headless/headless_audio.h"

#include <algorithm>
#include <mutex>

#include "framework/platform/headless/headless_backend.h"

namespace vell::platform {
namespace {

class VirtualAudioDevice;

struct VirtualAudioState {
  // Held while a device renders, so a device being closed waits for its step to end.
  std::mutex lock;
  std::vector<VirtualAudioDevice*> open;
};

// Allocated once and never freed, so a device destroyed during static destruction still finds its
// mutex and list.
VirtualAudioState& vas() {
  static VirtualAudioState* s = new VirtualAudioState;
  return *s;
}

class VirtualAudioDevice final : public AudioDevice {
 public:
  explicit VirtualAudioDevice(AudioRenderer& renderer) : renderer_(renderer) {
    std::lock_guard<std::mutex> l(vas().lock);
    vas().open.push_back(this);
  }
  ~VirtualAudioDevice() override {
    std::lock_guard<std::mutex> l(vas().lock);
    auto& v = vas().open;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  AudioRenderer& renderer() { return renderer_; }

 private:
  AudioRenderer& renderer_;
};

}  // namespace

namespace headless {

AudioDevice* HeadlessBackend::openAudioDevice(AudioRenderer& renderer) { return new VirtualAudioDevice(renderer); }

std::vector<std::int16_t> pumpAudio(std::uint32_t frames, std::uint32_t stepFrames, bool settle) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * kAudioChannels, 0);
  if (stepFrames == 0) stepFrames = kAudioStepFrames;
  std::vector<std::int16_t> step;
  // Summed in 32 bits: two devices at 30000 give 60000, which the clamp below brings to 32767.
  std::vector<std::int32_t> sum;
  // Held through render and settle, so a renderer must not open or close a device from either.
  std::lock_guard<std::mutex> l(vas().lock);
  for (std::uint32_t done = 0; done < frames;) {
    // The last step may be shorter: 1000 frames in steps of 441 run as 441, 441 and 118.
    const std::uint32_t n = std::min(stepFrames, frames - done);
    const std::size_t samples = static_cast<std::size_t>(n) * kAudioChannels;
    sum.assign(samples, 0);
    for (VirtualAudioDevice* d : vas().open) {
      step.assign(samples, 0);
      d->renderer().render(step.data(), n);
      for (std::size_t i = 0; i < samples; ++i) sum[i] += step[i];
    }
    for (std::size_t i = 0; i < samples; ++i) {
      out[static_cast<std::size_t>(done) * kAudioChannels + i] =
          static_cast<std::int16_t>(std::clamp<std::int32_t>(sum[i], -32768, 32767));
    }
    if (settle) {
      for (VirtualAudioDevice* d : vas().open) d->renderer().settle();
    }
    done += n;
  }
  return out;
}

std::size_t openAudioDeviceCount() {
  std::lock_guard<std::mutex> l(vas().lock);
  return vas().open.size();
}

}  // namespace headless
}  // namespace vell::platform
