#pragma once
// The engine's registry of sounds: every sound the scenario, the engine windows or the message
// system plays is a Sound kept under a script-chosen integer id. A sound names a scenario
// resource of kind "audio", belongs to one of 40 audio classes (music, effects, voices, as the
// scenario's "AudioClasses" define them) and carries a volume, a pan and a pitch.
//
// Rules (class indexes outside 0-39, negative ones too, mean "no class"):
// - classVolume(c) = c.volume without a parent, else classVolume(parent) x c.volume / 10000,
//   truncated toward zero at each level.
// - isClassEnabled(c): c and every ancestor enabled.
// - effective volume = volume without a class, else classVolume(class) x volume / 10000. Products
//   are taken in 64 bits and the result limited to the int range, so script volumes of any size
//   reach the player as a large value, never as an overflow.
// - A sound is active when its own switch is on and it has no class or its class chain is
//   enabled. Only an active sound holds a player voice; the manager releases and re-creates
//   voices as classes are switched off and on, restarting endless clips from their start.
// - A stop with a fade-out sets the stored volume to 0 at once, fades the audible volume and
//   completes on the manager's timer, which checks every pending stop (smallest remaining time
//   + 20 ms later; timeGetTime's clock).
//
// Saved record (little-endian): u32 count, then per sound in ascending id: i32 id, i32 class,
// the resource name (u32 length + bytes; empty when no resource has the index), u8
// deleteOnStop, u8 loopingPlay, i32 volume, i32 pan, i32 pitch. Loading skips records without a
// resource and one-shot deleteOnStop sounds, and restarts endless sounds from their start;
// fade-outs, positions and finite clips that were playing are not restored. A resource name
// missing from the scenario raises IOFormatException, as does short data.
//
// Main thread only; the player locks its own data.
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "engine/media/audio_player.h"
#include "engine/script/context_holder.h"
#include "framework/core/timer_task.h"

namespace kiv {

class AudioManager;
class SecReader;

class Sound {
 public:
  Sound(AudioManager& manager, std::int32_t id, std::int32_t audioClass, std::int32_t resource, std::int32_t volume,
        std::int32_t pan, std::int32_t pitch);
  // Releases the voice, which stops the clip.
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Plays the voice (from the first frame when fromStart, else from where it stands) and keeps
  // both flags. Without a voice an endless clip is remembered as playing and starts when the
  // sound becomes active.
  void play(bool fromStart, bool deleteOnStop);
  // Stops the voice (kept) and forgets a pending fade-out stop.
  void stop();
  // Stores the volume and sends the effective one: faded over fadeMs when positive.
  void setVolume(std::int32_t volume, std::int32_t fadeMs);
  void setPan(std::int32_t pan);
  void setPitch(std::int32_t pitch);
  // Not stored.
  void setPosition(std::int32_t frame);
  bool isPlaying() const;
  // -1 without a voice.
  std::int32_t getPosition() const;
  std::int32_t getLength() const;
  std::int32_t getSampleRate() const;

  std::int32_t id() const { return id_; }
  std::int32_t audioClass() const { return audioClass_; }
  std::int32_t resource() const { return resource_; }
  bool endlessLoop() const { return endlessLoop_; }
  std::int32_t volume() const { return volume_; }
  std::int32_t pan() const { return pan_; }
  std::int32_t pitch() const { return pitch_; }
  bool deleteOnStop() const { return deleteOnStop_; }
  bool loopingPlay() const { return loopingPlay_; }
  bool enabled() const { return enabled_; }
  bool active() const { return active_; }
  std::int32_t voice() const { return voice_; }
  bool fadeOutStopping() const { return fadeOutStopping_; }
  std::int32_t fadeOutEnd() const { return fadeOutEnd_; }

 private:
  friend class AudioManager;
  const SecResourceEntry* entry() const;
  // A voice for an active sound, set up with the sound's values; an endless clip that was
  // playing restarts from its beginning.
  void acquireVoice();
  void releaseVoice();
  void sendVolume(std::int32_t fadeMs);

  AudioManager& manager_;
  std::int32_t id_;
  std::int32_t audioClass_;
  std::int32_t resource_;
  bool endlessLoop_ = false;
  std::int32_t volume_;
  std::int32_t pan_;
  std::int32_t pitch_;
  bool deleteOnStop_ = false;
  bool loopingPlay_ = false;
  bool enabled_ = true;
  bool active_ = true;
  std::int32_t voice_ = -1;
  bool fadeOutStopping_ = false;
  std::int32_t fadeOutEnd_ = 0;
  // The player that gave the voice: the voice goes back to it even when another player was
  // installed since.
  std::shared_ptr<AudioPlayer> voicePlayer_;
};

class AudioManager final : public ContextHolder, public vell::core::TimerTask {
 public:
  static constexpr std::int32_t kClassCount = 40;
  static constexpr std::int32_t kFullVolume = 10000;

  struct AudioClass {
    bool enabled = true;
    bool defaultEnabled = true;
    std::int32_t volume = kFullVolume;
    std::int32_t defaultVolume = kFullVolume;
    std::int32_t parent = -1;  // outside 0-39: none
  };

  // Properties of getSoundProperty / setSoundProperty.
  enum Property : std::int32_t {
    kVolume = 0,
    kPan = 1,
    kPitch = 2,
    kHasVoice = 3,
    kPlaying = 4,
    kPosition = 5,
    kLength = 6,
    kSampleRate = 7,
  };

  using SoundMap = std::map<std::int32_t, std::shared_ptr<Sound>>;

  // The scenario resolves resource indexes; it outlives the manager.
  explicit AudioManager(const SecReader& scenario);
  // Empties the map, then lets the player go.
  ~AudioManager() override;
  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;

  // Every later voice comes from this player; empty: every sound is silent but keeps its state.
  void setPlayer(std::shared_ptr<AudioPlayer> player);
  const std::shared_ptr<AudioPlayer>& player() const { return player_; }
  const SecReader& scenario() const { return scenario_; }

  // Replaces any sound of the id (whose voice goes with its last reference).
  Sound* createSound(std::int32_t id, std::int32_t audioClass, std::int32_t resource, std::int32_t volume,
                     std::int32_t pan, std::int32_t pitch);
  void deleteSound(std::int32_t id);
  // Every sound with an id from first to last inclusive (none when first > last).
  void deleteSounds(std::int32_t first, std::int32_t last);
  Sound* findSound(std::int32_t id) const;
  const SoundMap& sounds() const { return sounds_; }

  void playSound(std::int32_t id, bool fromStart, bool deleteOnStop);
  // fadeMs < 1: stops at once (and erases a deleteOnStop sound); else a fade-out stop.
  void stopSound(std::int32_t id, std::int32_t fadeMs);
  // The stored values; 0 for an id without a sound.
  std::int32_t getVolume(std::int32_t id) const;
  std::int32_t getPan(std::int32_t id) const;
  std::int32_t getPitch(std::int32_t id) const;
  // 0 for an id without a sound or another property; 5-7 give -1 while the sound has no voice.
  std::int32_t getSoundProperty(std::int32_t id, std::int32_t property) const;
  void setSoundProperty(std::int32_t id, std::int32_t property, std::int32_t value);

  // Switches every sound of the class (not those of its sub-classes), then updateEnabled.
  void setFollowClassEnabled(std::int32_t audioClass, bool enabled);
  // Re-evaluates which sounds are active after a switch changed.
  void updateEnabled();
  // Ignored outside 0-39; resends every voice's effective volume (without fade).
  void setClassVolume(std::int32_t audioClass, std::int32_t volume);
  // For classes 0-39 (others: enabled, full volume).
  bool isClassEnabled(std::int32_t audioClass) const;
  std::int32_t getClassVolume(std::int32_t audioClass) const;

  // The class record for the setting items; null outside 0-39.
  AudioClass* audioClass(std::int32_t audioClass);
  // Links a class under a parent; refused (false, nothing changed) when either lies outside
  // 0-39, when they are equal, or when the link would close a cycle of parents.
  bool setClassParent(std::int32_t audioClass, std::int32_t parent);

  std::int32_t effectiveVolume(const Sound& sound) const;
  bool isActive(const Sound& sound) const;

  // ContextHolder
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

  // TimerTask: completes the fade-out stops that are due.
  void run() override;

 private:
  static bool validClass(std::int32_t c) { return c >= 0 && c < kClassCount; }
  void finishStop(SoundMap::iterator it);

  const SecReader& scenario_;
  std::shared_ptr<AudioPlayer> player_;
  SoundMap sounds_;
  std::array<AudioClass, kClassCount> classes_{};
};

}  // namespace kiv
