#pragma once
// How the audio manager plays clips: through integer voice handles, in the engine's units
// (volume 0-10000, pan -10000 left to 10000 right, pitch in thousandths of a semitone,
// positions and lengths in sample frames). A handle outside the player's table addresses
// nothing: operations on it do nothing and queries give the value each one notes. Callers never
// use a handle after releasing it.
#include <cstdint>

namespace kiv {

class SecReader;
class SecResourceEntry;

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // Whether the clip of the entry opens; stores whether it loops without end. False for a null
  // entry.
  virtual bool getLoopInfo(const SecReader& scenario, const SecResourceEntry* entry, bool* endlessLoop) = 0;
  // A voice for the entry's clip, or -1 when it does not open (null entry, missing or broken
  // file). A voice may exist without a sound device: it is then silent.
  virtual std::int32_t createVoice(const SecReader& scenario, const SecResourceEntry* entry, bool* endlessLoop) = 0;
  virtual void releaseVoice(std::int32_t handle) = 0;
  virtual void play(std::int32_t handle, bool fromStart, bool* endlessLoop) = 0;
  virtual void stop(std::int32_t handle) = 0;
  virtual void setVolume(std::int32_t handle, std::int32_t volume) = 0;
  virtual void setPan(std::int32_t handle, std::int32_t pan) = 0;
  virtual void setPitch(std::int32_t handle, std::int32_t pitch) = 0;
  virtual bool isPlaying(std::int32_t handle) = 0;
  virtual void setPosition(std::int32_t handle, std::int32_t frame) = 0;
  // -1 when the position cannot be had.
  virtual std::int32_t getPosition(std::int32_t handle) = 0;
  virtual std::int32_t getLength(std::int32_t handle) = 0;
  virtual std::int32_t getSampleRate(std::int32_t handle) = 0;
  // Moves the volume to `volume` over `ms` milliseconds; at once when ms < 1.
  virtual void fadeVolume(std::int32_t handle, std::int32_t volume, std::int32_t ms) = 0;
  virtual std::int32_t getVolume(std::int32_t handle) = 0;
};

// What the fader drives: called from the fader's timer thread with the fader's lock held.
class AudioFaderTarget {
 public:
  virtual ~AudioFaderTarget() = default;
  virtual void setFadeVolume(std::int32_t handle, std::int32_t volume) = 0;
  virtual std::int32_t getCurrentVolume(std::int32_t handle) = 0;
};

}  // namespace kiv
