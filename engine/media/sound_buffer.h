#pragma once
// Sound buffers: a clip from a `WaveReader` playing through one secondary buffer of the device
// (direct_sound.h). Values are DirectSound's (volume and pan raw), positions sample frames.
//
// `StaticSoundBuffer` holds the whole clip; a looping clip (loop count -1) repeats whole, loop
// regions are ignored.
//
// `StreamSoundBuffer` plays a long clip through a ring of 8 segments of (3 x rate + 7) / 8
// frames each (3/8 s; 16538 frames, 66152 bytes at 44100 Hz 16-bit stereo; ring 529216 bytes),
// with position notifications at segmentBytes x k for k = 1..7 and at the ring's last byte. A
// worker of the pool (pooled_thread.h) refills the played segments from the reader on each
// notification, and plays the loop region [loopStart, loopEnd) loopCount more times (-1: without
// end) before the clip runs on to its end. The buffer stops at the first segment boundary after
// the last clip data (also when the reader's data end before its stated length), so up to one
// segment of silence is heard. Playing a buffer whose worker run has ended (it played to its
// end, or a notification found it stopped) starts a new run.
//
// Pitch (both buffers) is in thousandths of a semitone: the frequency is
// 2^(pitch / 12000) x the clip's rate, limited to 100-100000 Hz and truncated.
//
// Threads: the player calls every operation under its own lock (main thread; `setVolume` also on
// the fader's thread). A stream buffer's own lock is re-entrant and guards everything below it;
// its worker takes it too. Lock order: player, stream buffer, mixer.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/media/direct_sound.h"
#include "engine/media/sync_event.h"
#include "engine/media/wave_reader.h"

namespace vell::dsound {

class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;
  virtual bool play() = 0;
  virtual bool playFromStart() = 0;
  virtual bool stop() = 0;
  virtual bool isPlaying() = 0;
  virtual bool setPosition(std::int32_t frame) = 0;
  // -1 when the position cannot be had.
  virtual std::int32_t getPosition() = 0;
  virtual bool setVolume(std::int32_t raw) = 0;
  virtual bool getVolume(std::int32_t& raw) = 0;
  virtual bool setPan(std::int32_t raw) = 0;
  virtual bool getPan(std::int32_t& raw) = 0;
  virtual bool setPitch(std::int32_t pitch) = 0;
  virtual bool getPitch(std::int32_t& pitch) = 0;
};

// The frequency for a pitch at a clip's rate.
std::uint32_t pitchToFrequency(std::int32_t pitch, std::uint32_t sampleRate);

// The capability flags of every buffer a clip plays through, and of a stream's ring.
constexpr std::uint32_t kStaticBufferFlags =
    DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE;
constexpr std::uint32_t kStreamBufferFlags = kStaticBufferFlags | DSBCAPS_CTRLPOSITIONNOTIFY;
static_assert(kStaticBufferFlags == 0x80E8 && kStreamBufferFlags == 0x81E8);

constexpr std::uint32_t kStreamSegments = 8;

class StaticSoundBuffer final : public SoundBuffer {
 public:
  StaticSoundBuffer() = default;
  ~StaticSoundBuffer() override;
  // Loads the whole clip; false when the buffer cannot be made or the read fails.
  bool create(DirectSound& device, WaveReader& reader);

  bool play() override;
  bool playFromStart() override;
  bool stop() override;
  bool isPlaying() override;
  bool setPosition(std::int32_t frame) override;
  std::int32_t getPosition() override;
  bool setVolume(std::int32_t raw) override;
  bool getVolume(std::int32_t& raw) override;
  bool setPan(std::int32_t raw) override;
  bool getPan(std::int32_t& raw) override;
  bool setPitch(std::int32_t pitch) override;
  bool getPitch(std::int32_t& pitch) override;

 private:
  std::shared_ptr<DirectSoundBuffer> buffer_;
  bool loop_ = false;
  std::int32_t sampleRate_ = 44100;
  std::int32_t pitch_ = 0;
  std::int32_t blockAlign_ = 1;
};

class StreamSoundBuffer final : public SoundBuffer {
 public:
  StreamSoundBuffer() = default;
  // Stops, ends the worker run and waits for it (never for a run serving another buffer).
  ~StreamSoundBuffer() override;
  // Keeps the reader for its whole life; false when the ring, its notifications or a worker
  // cannot be had.
  bool create(DirectSound& device, std::shared_ptr<WaveReader> reader);

  bool play() override;
  bool playFromStart() override;
  bool stop() override;
  bool isPlaying() override;
  // Limited to the clip's end (-1 is the start, as for a static buffer); the loop counter is kept.
  bool setPosition(std::int32_t frame) override;
  std::int32_t getPosition() override;
  bool setVolume(std::int32_t raw) override;
  bool getVolume(std::int32_t& raw) override;
  bool setPan(std::int32_t raw) override;
  bool getPan(std::int32_t& raw) override;
  bool setPitch(std::int32_t pitch) override;
  bool getPitch(std::int32_t& pitch) override;

  std::uint32_t segmentBytes() const { return segmentBytes_; }
  std::uint32_t ringBytes() const { return ringBytes_; }
  // Where the ring signals its worker.
  std::vector<std::uint32_t> notificationOffsets();
  // Whether a worker run serves the buffer now.
  bool hasWorkerRun();

  // What was written into one ring segment.
  struct Segment {
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    std::uint32_t sourcePos = kEmpty;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::uint32_t loopCount = 0;
    // Clip bytes written; the rest of the segment is silence.
    std::uint32_t bytes = 0;
  };

 private:
  bool startWorkerRun();
  void workerLoop();
  bool playRing();
  void resetLoop();
  bool setReadPosition(std::uint32_t frame);
  bool fill();
  Segment fillSegment(std::uint32_t index);
  std::uint32_t readClipData(std::uint8_t* out, std::uint32_t n);
  void endRun();

  std::recursive_mutex lock_;
  std::shared_ptr<WaveReader> reader_;
  WaveFormat format_;
  std::uint32_t blockAlign_ = 0;
  std::uint32_t totalBytes_ = 0;
  std::shared_ptr<DirectSoundBuffer> buffer_;
  std::uint32_t ringBytes_ = 0;
  std::uint32_t segmentBytes_ = 0;
  std::shared_ptr<SyncEvent> notifyEvent_ = std::make_shared<SyncEvent>(false);
  SyncEvent quitEvent_{true};
  std::int32_t worker_ = -1;
  std::int32_t pitch_ = 0;
  std::uint32_t readPos_ = 0;
  std::uint32_t loopStart_ = 0;
  std::uint32_t loopEnd_ = 0;
  std::uint32_t loopCount_ = 0;
  std::uint32_t head_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t dataSegments_ = 0;
  std::array<Segment, kStreamSegments> segments_{};
  // Worker runs not yet ended; the destructor waits for 0.
  std::mutex runLock_;
  std::condition_variable runEnded_;
  int runs_ = 0;
};

}  // namespace vell::dsound
