#pragma once
// The audio player on the sound device (direct_sound.h): it opens the reader a scenario resource
// asks for, gives the clip a static buffer (clips loaded whole) or a streaming one, keeps a table
// of voices whose handles are indexes into it, converts volumes to the device's attenuation and
// runs volume fades through its AudioFader.
//
// Resources: kind "audio"; the file is the entry's "path" (behind the base directory and "/"
// when that is not empty); storage "file-wav" (PCM, else a compressed WAV), "file-ogg", or
// "file-war" with an "arc-index" of 0 or more. Anything else, or a file that does not open,
// gives no voice.
//
// Volume 0-10000 to attenuation (hundredths of a dB): 0 gives -10000, any other v
// trunc(2000 x log10(v / 10000)); back, r gives trunc(10^(r / 2000) x 10000). So 5000 is -602
// (back 5000), 7500 -249 (back 7507), 1 -8000. Volumes above 10000 give a positive attenuation
// and negative ones none at all: the buffer refuses both and keeps its previous volume.
//
// Without a sound device the game stays silent and working: voices exist without buffers, play
// and stop do nothing, isPlaying is false, getVolume 10000 and timed fades do nothing.
//
// Threads and locks: every AudioPlayer operation runs on the main thread. The fader's timer
// thread calls setFadeVolume, which takes the player's lock inside the fader's. The player
// therefore removes or finishes fades before it takes its own lock: the order is always fader,
// player, buffer, mixer.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/audio_fader.h"
#include "engine/media/audio_player.h"

namespace vell::core {
class Window;
}
namespace vell::dsound {
class DirectSound;
class SoundBuffer;
class WaveReader;
}  // namespace vell::dsound

namespace kiv {

// Volume 0-10000 to the device's attenuation and back (see above).
std::int32_t volumeToAttenuation(std::int32_t volume);
std::int32_t attenuationToVolume(std::int32_t raw);

class AudioPlayerDirectSound final : public AudioPlayer, public AudioFaderTarget {
 public:
  // `window` may be null (no native window). The fader's timer is a thread unless a test drives
  // the ticks itself.
  AudioPlayerDirectSound(const std::shared_ptr<vell::core::Window>& window, std::u16string baseDirectory,
                         AudioFader::Timer fadeTimer = AudioFader::Timer::kThread);
  // The fader first (no tick runs after it), then the voices (which stops every clip and ends
  // the streaming workers), then the device.
  ~AudioPlayerDirectSound() override;
  AudioPlayerDirectSound(const AudioPlayerDirectSound&) = delete;
  AudioPlayerDirectSound& operator=(const AudioPlayerDirectSound&) = delete;

  bool getLoopInfo(const SecReader& scenario, const SecResourceEntry* entry, bool* endlessLoop) override;
  std::int32_t createVoice(const SecReader& scenario, const SecResourceEntry* entry, bool* endlessLoop) override;
  void releaseVoice(std::int32_t handle) override;
  void play(std::int32_t handle, bool fromStart, bool* endlessLoop) override;
  // A running fade jumps to its target first.
  void stop(std::int32_t handle) override;
  // Cancels a running fade without applying its target.
  void setVolume(std::int32_t handle, std::int32_t volume) override;
  void setPan(std::int32_t handle, std::int32_t pan) override;
  void setPitch(std::int32_t handle, std::int32_t pitch) override;
  bool isPlaying(std::int32_t handle) override;
  void setPosition(std::int32_t handle, std::int32_t frame) override;
  std::int32_t getPosition(std::int32_t handle) override;
  std::int32_t getLength(std::int32_t handle) override;
  std::int32_t getSampleRate(std::int32_t handle) override;
  // Replaces the voice's fade; the new one starts from the volume the buffer reports now.
  void fadeVolume(std::int32_t handle, std::int32_t volume, std::int32_t ms) override;
  std::int32_t getVolume(std::int32_t handle) override;

  // AudioFaderTarget (the fader's timer thread).
  void setFadeVolume(std::int32_t handle, std::int32_t volume) override;
  std::int32_t getCurrentVolume(std::int32_t handle) override;

  // The reader of an entry's clip, or null (the rules above).
  std::unique_ptr<vell::dsound::WaveReader> openReader(const SecReader& scenario, const SecResourceEntry* entry) const;

  bool hasDevice() const { return deviceStarted_; }
  // The sound device, null without one: movies play their sound on it too.
  std::shared_ptr<vell::dsound::DirectSound> device() const { return deviceStarted_ ? device_ : nullptr; }
  AudioFader& fader() { return *fader_; }
  // The voice's buffer (null without one); tests look at what the device plays.
  std::shared_ptr<vell::dsound::SoundBuffer> bufferOf(std::int32_t handle);

 private:
  struct Voice {
    bool inUse = false;
    bool endlessLoop = false;
    std::shared_ptr<vell::dsound::SoundBuffer> buffer;  // empty without a device or when it failed
    std::int32_t lengthFrames = 0;
    std::int32_t sampleRate = 0;
    std::int32_t fadeIndex = -1;  // main thread only
  };

  bool valid(std::int32_t handle) const {
    return handle >= 0 && static_cast<std::size_t>(handle) < voices_.size();
  }
  // The voice's fade leaves the fader (applying its target first when `finish`).
  void dropFade(Voice& voice, bool finish);
  std::shared_ptr<vell::dsound::SoundBuffer> makeBuffer(std::unique_ptr<vell::dsound::WaveReader> reader);

  std::u16string baseDirectory_;
  std::shared_ptr<vell::dsound::DirectSound> device_;
  bool deviceStarted_ = false;
  std::vector<std::shared_ptr<Voice>> voices_;
  std::mutex lock_;
  std::unique_ptr<AudioFader> fader_;
};

}  // namespace kiv
