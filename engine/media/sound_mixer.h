#pragma once
// The mixer behind `DirectSound` (direct_sound.h says what it does): it sums every playing
// secondary buffer into the platform's output, one render at a time, under one lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/media/direct_sound.h"
#include "framework/platform/audio_device.h"

namespace vell::dsound {

// Gain of an attenuation (hundredths of a decibel) in 1/65536: 65536 at 0, 0 at -10000 and below.
std::int32_t attenuationGain(std::int32_t attenuation);

class SoundMixer final : public platform::AudioRenderer, public std::enable_shared_from_this<SoundMixer> {
 public:
  // A buffer mixed here; null when the description is refused (DirectSound::createSoundBuffer).
  std::shared_ptr<DirectSoundBuffer> createBuffer(const BufferDesc& desc);

  void render(std::int16_t* out, std::uint32_t frames) override;
  // Waits until the stream workers have done what the last render's notifications asked.
  void settle() override;

 private:
  friend class DirectSoundBuffer;
  // Mixes one buffer into `acc` (interleaved stereo); records the events it crossed.
  void mixBuffer(DirectSoundBuffer& b, std::int32_t* acc, std::uint32_t frames);

  std::mutex lock_;
  // Guarded by lock_.
  std::vector<DirectSoundBuffer*> playing_;
  // The render's own (render thread only).
  std::vector<std::int32_t> acc_;
  std::vector<std::shared_ptr<SyncEvent>> fired_;
};

}  // namespace vell::dsound
