#pragma once
// The movie's sound in place of DirectShow's audio renderer: one streaming voice of our mixer
// (direct_sound.h), fed with the 44100 Hz signed 16-bit stereo the movie player decodes.
//
// The voice is a ring of 8 segments of 2048 frames (46 ms each) with a position notification at
// every segment boundary; a worker of the sound pool (pooled_thread.h) refills the segments the
// play cursor has left from a queue the decoder writes into. Every segment remembers the movie
// time of its first frame, so the time of the frame under the play cursor is the movie's clock.
// A segment is written when the queue holds a whole segment, at the end of the sound, or when
// the cursor is about to reach it (then whatever is queued, and silence after it): the voice
// never replays stale sound, and while it runs dry the clock stands still.
//
// After a flush the voice starts only once sound has been written, so the clock is not valid
// until the first sound of the run is heard. Rates change the voice's frequency (44100 x rate,
// 100 to 100000 Hz); volume and balance are the voice's attenuation and pan.
//
// Threads: the decoder writes, the player's threads and the main thread control and read the
// clock, the pool worker refills; one lock guards everything (above the mixer's lock).
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/media/sync_event.h"
#include "framework/platform/movie_player.h"

namespace vell::dsound {
class DirectSound;
class DirectSoundBuffer;
}  // namespace vell::dsound

namespace vell::movie {

class MovieAudioRenderer final : public platform::MovieAudioSink {
 public:
  static constexpr std::uint32_t kSegmentFrames = 2048;
  static constexpr std::uint32_t kSegments = 8;

  // Null when the device gives no voice.
  static std::unique_ptr<MovieAudioRenderer> create(dsound::DirectSound& device);
  // Stops the voice and waits for its worker.
  ~MovieAudioRenderer() override;

  void write(const std::int16_t* pcm, std::uint32_t frames, platform::MovieTime start) override;
  void endOfStream() override;
  void flush() override;
  void run() override;
  void pause() override;
  void setRate(double rate) override;
  std::uint32_t queuedFrames() override;
  Clock clock() override;

  // IBasicAudio: hundredths of a decibel (-10000 to 0) and -10000 (left) to 10000 (right).
  bool setVolume(std::int32_t volume);
  bool setBalance(std::int32_t balance);

 private:
  MovieAudioRenderer() = default;
  struct Chunk {
    platform::MovieTime start = 0;
    std::vector<std::int16_t> pcm;
    std::size_t offset = 0;  // frames taken
  };
  struct Segment {
    platform::MovieTime start = 0;
    std::uint32_t frames = 0;  // sound in it; the rest is silence
  };

  void workerLoop();
  // Frees the segments the cursor has left; answers the cursor's segment (and the frames into it).
  std::uint32_t advanceLocked(std::uint32_t* offset);
  // Frees the segments the cursor has left and writes the ones that may be written now.
  void fillLocked();
  void writeSegmentLocked(std::uint32_t index);
  // Whether a written segment from `segment` on (from `offset` frames into it) holds sound.
  bool soundAheadLocked(std::uint32_t segment, std::uint32_t offset) const;
  void resetLocked();

  std::mutex lock_;
  std::shared_ptr<dsound::DirectSoundBuffer> buffer_;
  std::shared_ptr<dsound::SyncEvent> notifyEvent_ = std::make_shared<dsound::SyncEvent>(false);
  dsound::SyncEvent quitEvent_{true};
  std::deque<Chunk> queue_;
  std::uint32_t queued_ = 0;
  bool endOfStream_ = false;
  // Wanted to run; the voice itself plays once it holds sound.
  bool running_ = false;
  bool voicePlaying_ = false;
  std::array<Segment, kSegments> segments_{};
  // Segments written from the cursor's one on, and the cursor's segment at the last look.
  std::uint32_t written_ = 0;
  std::uint32_t cursorSegment_ = 0;
  bool heard_ = false;
  platform::MovieTime lastTime_ = 0;
  std::mutex runLock_;
  std::condition_variable runEnded_;
  bool workerRunning_ = false;
};

}  // namespace vell::movie
