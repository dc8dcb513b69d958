/*
 * Streams decoded sound from a queue into a looping ring buffer and reads the movie clock back
 * from the play cursor. Writers append to queue_ and call fillLocked(), and the worker calls it
 * again at segment boundaries; it first lets advanceLocked() release the segments behind the
 * cursor, then writes new ones and starts the voice if it may. written_ counts from the cursor's
 * segment on, so it means something only together with cursorSegment_. Methods ending in Locked
 * expect lock_ to be held; runLock_ serves only the worker's shutdown.
 */
#include "engine/media/movie_audio_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/media/direct_sound.h"
#include "engine/media/pooled_thread.h"
#include "engine/media/sound_buffer.h"

namespace vell::movie {
namespace {

constexpr std::uint32_t kFrameBytes = 4;
constexpr std::uint32_t kSegmentBytes = MovieAudioRenderer::kSegmentFrames * kFrameBytes;
// With 4-byte stereo frames a segment is 8192 bytes and the ring 65536; whole segments let a byte
// position be split by plain division.
constexpr std::uint32_t kRingBytes = MovieAudioRenderer::kSegments * kSegmentBytes;

// Multiplies before dividing, so the fraction is cut only once: 2048 frames at 44100 Hz give
// 464399 units of 100 ns.
platform::MovieTime framesToTime(std::uint64_t frames) {
  return static_cast<platform::MovieTime>(frames * platform::kMovieTimePerSecond / platform::kMovieAudioRate);
}

}  // namespace

std::unique_ptr<MovieAudioRenderer> MovieAudioRenderer::create(dsound::DirectSound& device) {
  dsound::WaveFormat format;
  format.wFormatTag = dsound::WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = platform::kMovieAudioRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = kFrameBytes;
  format.nAvgBytesPerSec = platform::kMovieAudioRate * kFrameBytes;
  auto buffer = device.createSoundBuffer(dsound::BufferDesc{dsound::kStreamBufferFlags, kRingBytes, format});
  if (!buffer) return nullptr;
  std::unique_ptr<MovieAudioRenderer> r(new MovieAudioRenderer);
  std::vector<dsound::NotifyPosition> positions;
  // The boundaries share one event, so a wake does not tell which one was passed; the worker finds
  // out from the cursor.
  for (std::uint32_t k = 0; k < kSegments; ++k) positions.push_back({k * kSegmentBytes, r->notifyEvent_});
  if (!buffer->setNotificationPositions(positions)) return nullptr;
  r->buffer_ = std::move(buffer);
  {
    std::lock_guard<std::mutex> l(r->lock_);
    r->resetLocked();
  }
  // Set before the worker starts, because the worker clears it on its way out and the destructor
  // waits for that.
  r->workerRunning_ = true;
  MovieAudioRenderer* self = r.get();
  if (dsound::runPooled([self] { self->workerLoop(); }) < 0) {
    // No worker exists to clear the flag, and the destructor run by this return would wait
    // forever.
    r->workerRunning_ = false;
    return nullptr;
  }
  return r;
}

MovieAudioRenderer::~MovieAudioRenderer() {
  {
    std::lock_guard<std::mutex> l(lock_);
    if (buffer_) buffer_->stop();
    quitEvent_.set();
  }
  // lock_ is released by now: the worker may need it for one more refill before it sees
  // quitEvent_, and waiting with it held would deadlock.
  std::unique_lock<std::mutex> l(runLock_);
  runEnded_.wait(l, [this] { return !workerRunning_; });
}

void MovieAudioRenderer::workerLoop() {
  // notifyEvent_ is first in the list, so 0 means a refill; any other result ends the loop.
  while (dsound::waitForAny({notifyEvent_.get(), &quitEvent_}) == 0) {
    std::lock_guard<std::mutex> l(lock_);
    fillLocked();
  }
  std::lock_guard<std::mutex> l(runLock_);
  workerRunning_ = false;
  // Under the lock: once it is released the destructor may free this object.
  runEnded_.notify_all();
}

void MovieAudioRenderer::write(const std::int16_t* pcm, std::uint32_t frames, platform::MovieTime start) {
  if (frames == 0) return;
  std::lock_guard<std::mutex> l(lock_);
  Chunk chunk;
  chunk.start = start;
  chunk.pcm.assign(pcm, pcm + static_cast<std::size_t>(frames) * 2);
  queue_.push_back(std::move(chunk));
  queued_ += frames;
  fillLocked();
}

void MovieAudioRenderer::endOfStream() {
  std::lock_guard<std::mutex> l(lock_);
  endOfStream_ = true;
  // A tail shorter than a segment may be written from now on, and no further write() will come to
  // trigger it.
  fillLocked();
}

void MovieAudioRenderer::resetLocked() {
  buffer_->stop();
  voicePlaying_ = false;
  buffer_->setCurrentPosition(0);
  void* piece1 = nullptr;
  void* piece2 = nullptr;
  std::uint32_t bytes1 = 0;
  std::uint32_t bytes2 = 0;
  if (buffer_->lock(0, kRingBytes, &piece1, &bytes1, &piece2, &bytes2) == dsound::LockResult::Ok) {
    std::memset(piece1, 0, bytes1);
    buffer_->unlock(piece1, bytes1, piece2, 0);
  }
  segments_ = {};
  written_ = 0;
  cursorSegment_ = 0;
  // lastTime_ keeps its old value, so clock() still returns a time but marks it invalid until
  // sound is heard.
  heard_ = false;
}

// Leaves running_ as it is: after a flush during play, the next fill that puts sound in the ring
// restarts the voice.
void MovieAudioRenderer::flush() {
  std::lock_guard<std::mutex> l(lock_);
  queue_.clear();
  queued_ = 0;
  endOfStream_ = false;
  resetLocked();
}

void MovieAudioRenderer::run() {
  std::lock_guard<std::mutex> l(lock_);
  running_ = true;
  fillLocked();
}

void MovieAudioRenderer::pause() {
  std::lock_guard<std::mutex> l(lock_);
  running_ = false;
  buffer_->stop();
  voicePlaying_ = false;
}

void MovieAudioRenderer::setRate(double rate) {
  // Rate 1.5 gives 66150 Hz; rate 3 would give 132300 and is held at 100000. The clock counts
  // frames, so it needs no correction for the rate.
  const double hz = std::clamp(rate * platform::kMovieAudioRate, static_cast<double>(dsound::DSBFREQUENCY_MIN),
                               static_cast<double>(dsound::DSBFREQUENCY_MAX));
  std::lock_guard<std::mutex> l(lock_);
  buffer_->setFrequency(static_cast<std::uint32_t>(hz));
}

bool MovieAudioRenderer::setVolume(std::int32_t volume) {
  std::lock_guard<std::mutex> l(lock_);
  return buffer_->setVolume(volume);
}

bool MovieAudioRenderer::setBalance(std::int32_t balance) {
  std::lock_guard<std::mutex> l(lock_);
  return buffer_->setPan(balance);
}

std::uint32_t MovieAudioRenderer::queuedFrames() {
  std::lock_guard<std::mutex> l(lock_);
  return queued_;
}

std::uint32_t MovieAudioRenderer::advanceLocked(std::uint32_t* offset) {
  std::uint32_t cursor = 0;
  buffer_->getCurrentPosition(&cursor, nullptr);
  if (offset) *offset = (cursor % kSegmentBytes) / kFrameBytes;
  const std::uint32_t segment = cursor / kSegmentBytes;
  // Adding kSegments keeps the difference positive across the wrap: from segment 6 to 1 is (1 + 8
  // - 6) % 8 = 3. A full lap looks like no move, so this has to run at least once per lap.
  const std::uint32_t moved = (segment + kSegments - cursorSegment_) % kSegments;
  if (moved != 0) {
    for (std::uint32_t i = 0; i < moved; ++i) segments_[(cursorSegment_ + i) % kSegments] = Segment{};
    // Stops at 0 when the cursor has passed beyond the written part, as with 2 written and 3
    // moved.
    written_ = written_ > moved ? written_ - moved : 0;
    cursorSegment_ = segment;
  }
  return segment;
}

void MovieAudioRenderer::fillLocked() {
  const std::uint32_t segment = advanceLocked(nullptr);
  if (voicePlaying_ && written_ == 0) {
    // The cursor ran into a segment nobody wrote (a late refill): it holds silence or old sound,
    // and counts as written without sound.
    segments_[segment] = Segment{};
    // The loop below then starts behind the cursor's segment, with that next one due, instead of
    // overwriting what is being played.
    written_ = 1;
  }
  while (written_ < kSegments) {
    const std::uint32_t index = (segment + written_) % kSegments;
    // The cursor is about to reach it: it must be written now.
    const bool due = voicePlaying_ && written_ == 1;
    // With 5000 frames queued and no end of stream, two segments are written and 904 frames wait
    // until a segment falls due or more sound arrives.
    const bool whole = queued_ >= kSegmentFrames || (endOfStream_ && queued_ > 0);
    if (!whole && !due) break;
    writeSegmentLocked(index);
    ++written_;
  }
  if (running_ && !voicePlaying_ && soundAheadLocked(segment, 0)) {
    buffer_->play(dsound::DSBPLAY_LOOPING);
    voicePlaying_ = true;
  }
}

bool MovieAudioRenderer::soundAheadLocked(std::uint32_t segment, std::uint32_t offset) const {
  for (std::uint32_t i = 0; i < written_; ++i) {
    const Segment& s = segments_[(segment + i) % kSegments];
    // In the cursor's own segment only frames past the offset count: 500 frames with the offset at
    // 500 leave nothing to hear.
    if (s.frames > (i == 0 ? offset : 0)) return true;
  }
  return false;
}

void MovieAudioRenderer::writeSegmentLocked(std::uint32_t index) {
  void* piece1 = nullptr;
  void* piece2 = nullptr;
  std::uint32_t bytes1 = 0;
  std::uint32_t bytes2 = 0;
  Segment record;
  if (buffer_->lock(index * kSegmentBytes, kSegmentBytes, &piece1, &bytes1, &piece2, &bytes2) != dsound::LockResult::Ok) {
    // The empty record marks the segment as soundless and the queue is left untouched; the caller
    // still counts it as written, so its loop ends.
    segments_[index] = record;
    return;
  }
  auto* out = static_cast<std::int16_t*>(piece1);
  std::uint32_t filled = 0;
  while (filled < kSegmentFrames && !queue_.empty()) {
    Chunk& chunk = queue_.front();
    const std::size_t left = chunk.pcm.size() / 2 - chunk.offset;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left, kSegmentFrames - filled));
    // Only the first frame's time is kept; the clock takes the rest of the segment as continuous,
    // even when it comes from several chunks.
    if (filled == 0) record.start = chunk.start + framesToTime(chunk.offset);
    std::memcpy(out + static_cast<std::size_t>(filled) * 2, chunk.pcm.data() + chunk.offset * 2,
                static_cast<std::size_t>(n) * kFrameBytes);
    filled += n;
    chunk.offset += n;
    queued_ -= n;
    if (chunk.offset * 2 == chunk.pcm.size()) queue_.pop_front();
  }
  std::memset(out + static_cast<std::size_t>(filled) * 2, 0, static_cast<std::size_t>(kSegmentFrames - filled) * kFrameBytes);
  buffer_->unlock(piece1, bytes1, piece2, 0);
  record.frames = filled;
  segments_[index] = record;
}

platform::MovieAudioSink::Clock MovieAudioRenderer::clock() {
  std::lock_guard<std::mutex> l(lock_);
  std::uint32_t offset = 0;
  const std::uint32_t segment = advanceLocked(&offset);
  const Segment& s = segments_[segment];
  // At offset 0 with the voice stopped nothing of this segment has been played, so the last time
  // stands.
  if (written_ != 0 && s.frames != 0 && (offset != 0 || voicePlaying_)) {
    // The cap holds the clock through trailing silence: with 904 frames of sound, offset 1500
    // still reads as 904.
    lastTime_ = s.start + framesToTime(std::min(offset, s.frames));
    heard_ = heard_ || offset != 0;
  }
  Clock c;
  c.valid = heard_;
  c.time = lastTime_;
  // Nothing of the sound is left ahead of the cursor.
  c.drained = endOfStream_ && queued_ == 0 && !soundAheadLocked(segment, offset);
  return c;
}

}  // namespace vell::movie
