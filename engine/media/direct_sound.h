#pragma once
// The sound device in place of DirectSound: `DirectSound` opens the platform's audio output
// (framework/platform/audio_device.h) and mixes into it every playing `DirectSoundBuffer`, the
// secondary buffers of DirectSound with the calls and values the sound buffers rely on.
//
// The mix (sound_mixer.h): the output is 44100 Hz, signed 16-bit stereo. A buffer holds PCM of
// 8 bits (unsigned, silence 0x80) or 16 bits (signed), one or two channels, and is read at its
// frequency (100-100000 Hz) by linear interpolation. Volume is an attenuation in hundredths of
// a decibel (-10000 silence to 0); pan attenuates one side by as much (negative: the right
// side, positive: the left). A buffer's gain on each side is thus 10^((volume + side) / 2000);
// at 0 and 0 and the output rate, samples pass unchanged.
//
// Cursors are bytes into the buffer: the play cursor is the next frame the mixer takes, and
// the write cursor equals it (the mixer reads a buffer only while it mixes, under its lock, so
// every byte beside the play cursor is safe to write). A position notification at offset X
// signals its event once the frame holding byte X has been mixed. A buffer played without
// DSBPLAY_LOOPING stops after its last frame, with its cursor back at 0.
//
// Lock order: every call here takes the mixer's lock last (below the sound buffers' own locks);
// events are signalled after it is released.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/media/sync_event.h"
#include "engine/media/wave_reader.h"
#include "framework/platform/win32_defs.h"

namespace vell::platform {
class AudioDevice;
}

namespace vell::dsound {

class SoundMixer;

// Buffer capabilities (DSBUFFERDESC dwFlags).
constexpr std::uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr std::uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr std::uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr std::uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr std::uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr std::uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr std::uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
// Play flags and status bits.
constexpr std::uint32_t DSBPLAY_LOOPING = 0x00000001;
constexpr std::uint32_t DSBSTATUS_PLAYING = 0x00000001;
constexpr std::uint32_t DSBSTATUS_LOOPING = 0x00000004;
// Ranges.
constexpr std::int32_t DSBVOLUME_MIN = -10000;
constexpr std::int32_t DSBVOLUME_MAX = 0;
constexpr std::int32_t DSBPAN_LEFT = -10000;
constexpr std::int32_t DSBPAN_RIGHT = 10000;
constexpr std::uint32_t DSBFREQUENCY_ORIGINAL = 0;
constexpr std::uint32_t DSBFREQUENCY_MIN = 100;
constexpr std::uint32_t DSBFREQUENCY_MAX = 100000;
constexpr std::uint32_t DSBSIZE_MIN = 4;
constexpr std::uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

// What DSBUFFERDESC carried.
struct BufferDesc {
  std::uint32_t flags = 0;
  std::uint32_t bytes = 0;
  WaveFormat format;
};

struct NotifyPosition {
  std::uint32_t offset = 0;
  std::shared_ptr<SyncEvent> event;
};

enum class LockResult { Ok, BufferLost, Failed };

// One secondary buffer. Any thread; every call is atomic against the mix.
class DirectSoundBuffer {
 public:
  ~DirectSoundBuffer();
  DirectSoundBuffer(const DirectSoundBuffer&) = delete;
  DirectSoundBuffer& operator=(const DirectSoundBuffer&) = delete;

  // Starts (or keeps) playing from the play cursor; flags DSBPLAY_LOOPING or 0.
  bool play(std::uint32_t flags);
  bool stop();
  bool getStatus(std::uint32_t& status);
  // Moves the play cursor (rounded down to a whole frame); false beyond the buffer.
  bool setCurrentPosition(std::uint32_t bytes);
  bool getCurrentPosition(std::uint32_t* play, std::uint32_t* write);
  // Each control needs its DSBCAPS_CTRL flag; values outside their range are refused and the
  // setting kept. Frequency DSBFREQUENCY_ORIGINAL restores the format's rate.
  bool setVolume(std::int32_t volume);
  bool getVolume(std::int32_t& volume);
  bool setPan(std::int32_t pan);
  bool getPan(std::int32_t& pan);
  bool setFrequency(std::uint32_t hz);
  bool getFrequency(std::uint32_t& hz);
  // Gives the bytes [offset, offset + bytes) (wrapping at the end: two pieces) to write; they
  // hold what the buffer holds. `unlock` with the same pieces copies them in.
  LockResult lock(std::uint32_t offset, std::uint32_t bytes, void** piece1, std::uint32_t* bytes1, void** piece2,
                  std::uint32_t* bytes2);
  bool unlock(void* piece1, std::uint32_t bytes1, void* piece2, std::uint32_t bytes2);
  // Gives back lost memory; ours is never lost, so there is nothing to do.
  bool restore();
  // IDirectSoundNotify: needs DSBCAPS_CTRLPOSITIONNOTIFY and a stopped buffer; offsets within
  // the buffer. Replaces the previous set.
  bool setNotificationPositions(std::span<const NotifyPosition> positions);
  std::vector<std::uint32_t> notificationOffsets();

  const WaveFormat& format() const { return format_; }
  std::uint32_t bytes() const { return bytes_; }

 private:
  friend class SoundMixer;
  DirectSoundBuffer(std::shared_ptr<SoundMixer> mixer, const BufferDesc& desc);

  const std::shared_ptr<SoundMixer> mixer_;
  const std::uint32_t flags_;
  const WaveFormat format_;
  const std::uint32_t bytes_;
  const std::uint32_t frames_;
  // Everything below is guarded by the mixer's lock.
  std::vector<std::uint8_t> data_;
  // The pieces handed out by `lock`: [lockOffset_, +lockBytes1_) and [0, lockBytes2_).
  std::vector<std::uint8_t> staging_;
  bool locked_ = false;
  std::uint32_t lockOffset_ = 0;
  std::uint32_t lockBytes1_ = 0;
  std::uint32_t lockBytes2_ = 0;
  bool playing_ = false;
  bool looping_ = false;
  // Play position in frames, 32.32 fixed point.
  std::uint64_t position_ = 0;
  std::uint32_t frequency_ = 0;
  std::int32_t volume_ = 0;
  std::int32_t pan_ = 0;
  std::int32_t gainLeft_ = 0x10000;
  std::int32_t gainRight_ = 0x10000;
  std::vector<NotifyPosition> notifications_;
};

class DirectSound {
 public:
  DirectSound();
  // Closes the output; buffers still held afterwards keep their calls but no longer play.
  ~DirectSound();
  DirectSound(const DirectSound&) = delete;
  DirectSound& operator=(const DirectSound&) = delete;

  // Opens the platform's audio output; false (and another try on the next call) when it cannot.
  // The window plays no part here: the output follows no focus.
  bool create(platform::HWND hwnd);
  bool isCreated() const { return device_ != nullptr; }
  // False without a device, else true.
  bool createPrimaryBuffer();
  // The primary format: PCM, 2 channels, 44100 Hz, 16 bits, block align 4, 176400 bytes a
  // second, which is what the output always plays.
  bool setPrimaryFormat();
  const WaveFormat& primaryFormat() const { return primaryFormat_; }

  // A secondary buffer: null without a device, for DSBCAPS_PRIMARYBUFFER, for a size outside
  // DSBSIZE_MIN..DSBSIZE_MAX or not a whole number of frames, or for a format the mixer does not
  // take (see above: PCM of 8 or 16 bits, 1 or 2 channels, block align channels x bits / 8,
  // rate DSBFREQUENCY_MIN..DSBFREQUENCY_MAX).
  std::shared_ptr<DirectSoundBuffer> createSoundBuffer(const BufferDesc& desc);

  const std::shared_ptr<SoundMixer>& mixer() const { return mixer_; }

 private:
  std::shared_ptr<SoundMixer> mixer_;
  std::unique_ptr<platform::AudioDevice> device_;
  bool primary_ = false;
  WaveFormat primaryFormat_;
};

}  // namespace vell::dsound
