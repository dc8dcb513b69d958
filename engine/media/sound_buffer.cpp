/*
 * Plays clips through DirectSound buffers, either loaded whole or fed piece by piece. For a
 * stream, `create` sets up the ring and starts a worker run; `play`, `playFromStart` and a seek
 * while playing go through `playRing`, which fills the ring before starting it. From then on
 * `workerLoop` calls `fill` on notifications, and the data pass from the reader through
 * `readClipData` and `fillSegment` into the ring. `segments_` records where each piece came from,
 * so `getPosition` can turn the play cursor back into a clip position. The private stream helpers
 * that touch the ring or the reader expect `lock_` to be held and `buffer_` to be set.
 */
#include "engine/media/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/media/pooled_thread.h"

namespace vell::dsound {

std::uint32_t pitchToFrequency(std::int32_t pitch, std::uint32_t sampleRate) {
  // 12000 is one octave: at 44100 Hz it gives 88200 Hz and -12000 gives 22050 Hz, while 24000
  // would give 176400 and is cut to 100000.
  const double hz = std::pow(2.0, pitch / 12000.0) * static_cast<double>(sampleRate);
  return static_cast<std::uint32_t>(std::clamp(hz, static_cast<double>(DSBFREQUENCY_MIN),
                                               static_cast<double>(DSBFREQUENCY_MAX)));
}

// ---- StaticSoundBuffer

StaticSoundBuffer::~StaticSoundBuffer() {
  if (buffer_) buffer_->stop();
}

bool StaticSoundBuffer::create(DirectSound& device, WaveReader& reader) {
  if (buffer_) return false;
  const WaveFormat format = reader.getFormat();
  const std::uint64_t bytes = static_cast<std::uint64_t>(reader.getLength()) * format.nBlockAlign;
  if (bytes > DSBSIZE_MAX) return false;
  auto buffer = device.createSoundBuffer(BufferDesc{kStaticBufferFlags, static_cast<std::uint32_t>(bytes), format});
  if (!buffer) return false;
  void* piece = nullptr;
  std::uint32_t pieceBytes = 0;
  if (buffer->lock(0, static_cast<std::uint32_t>(bytes), &piece, &pieceBytes, nullptr, nullptr) != LockResult::Ok) {
    return false;
  }
  std::uint32_t got = 0;
  const bool read = reader.read(piece, pieceBytes, &got);
  buffer->unlock(piece, pieceBytes, nullptr, 0);
  if (!read) return false;
  // The members are set only after the read has succeeded, so a failed call leaves the object
  // empty and `create` can be tried again.
  buffer_ = std::move(buffer);
  loop_ = reader.getLoopCount() < 0;
  sampleRate_ = static_cast<std::int32_t>(format.nSamplesPerSec);
  blockAlign_ = format.nBlockAlign;
  return true;
}

bool StaticSoundBuffer::play() { return buffer_ && buffer_->play(loop_ ? DSBPLAY_LOOPING : 0); }

bool StaticSoundBuffer::playFromStart() {
  if (!buffer_) return false;
  buffer_->stop();
  buffer_->setCurrentPosition(0);
  return play();
}

bool StaticSoundBuffer::stop() { return buffer_ && buffer_->stop(); }

bool StaticSoundBuffer::isPlaying() {
  std::uint32_t status = 0;
  return buffer_ && buffer_->getStatus(status) && (status & DSBSTATUS_PLAYING) != 0;
}

bool StaticSoundBuffer::setPosition(std::int32_t frame) {
  if (!buffer_) return false;
  if (frame == -1) frame = 0;
  // Multiplied in 64 bits so that a large frame is refused instead of wrapping to a small offset:
  // frame 1073741824 at 4 bytes a frame is 4294967296, one more than fits.
  const std::uint64_t bytes = static_cast<std::uint64_t>(static_cast<std::uint32_t>(frame)) *
                              static_cast<std::uint32_t>(blockAlign_);
  return bytes <= 0xFFFFFFFFu && buffer_->setCurrentPosition(static_cast<std::uint32_t>(bytes));
}

std::int32_t StaticSoundBuffer::getPosition() {
  std::uint32_t play = 0;
  if (!buffer_ || !buffer_->getCurrentPosition(&play, nullptr)) return -1;
  return static_cast<std::int32_t>(play / static_cast<std::uint32_t>(blockAlign_));
}

bool StaticSoundBuffer::setVolume(std::int32_t raw) { return buffer_ && buffer_->setVolume(raw); }
bool StaticSoundBuffer::getVolume(std::int32_t& raw) { return buffer_ && buffer_->getVolume(raw); }
bool StaticSoundBuffer::setPan(std::int32_t raw) { return buffer_ && buffer_->setPan(raw); }
bool StaticSoundBuffer::getPan(std::int32_t& raw) { return buffer_ && buffer_->getPan(raw); }

bool StaticSoundBuffer::setPitch(std::int32_t pitch) {
  // Kept even when the device refuses the frequency or there is no buffer, so `getPitch` answers
  // the last value asked for.
  pitch_ = pitch;
  return buffer_ && buffer_->setFrequency(pitchToFrequency(pitch, static_cast<std::uint32_t>(sampleRate_)));
}

bool StaticSoundBuffer::getPitch(std::int32_t& pitch) {
  pitch = pitch_;
  return buffer_ != nullptr;
}

// ---- StreamSoundBuffer

StreamSoundBuffer::~StreamSoundBuffer() {
  {
    // This lock has to be released before the wait below, since `workerLoop` needs it to finish
    // its run.
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (buffer_) buffer_->stop();
    quitEvent_.set();
  }
  {
    std::unique_lock<std::mutex> l(runLock_);
    runEnded_.wait(l, [this] { return runs_ == 0; });
  }
  // With `runs_` at 0 no worker uses the ring or the reader any more.
  buffer_.reset();
  reader_.reset();
}

bool StreamSoundBuffer::create(DirectSound& device, std::shared_ptr<WaveReader> reader) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  if (buffer_ || !reader) return false;
  const WaveFormat format = reader->getFormat();
  if (format.nBlockAlign == 0) return false;
  // At least 3/8 of a second a segment, the ring three seconds.
  const std::uint64_t segmentFrames = (3 * static_cast<std::uint64_t>(format.nSamplesPerSec) + 7) / 8;
  const std::uint64_t segmentBytes = segmentFrames * format.nBlockAlign;
  const std::uint64_t ringBytes = kStreamSegments * segmentBytes;
  if (segmentBytes == 0 || ringBytes > DSBSIZE_MAX) return false;
  auto buffer = device.createSoundBuffer(BufferDesc{kStreamBufferFlags, static_cast<std::uint32_t>(ringBytes), format});
  if (!buffer) return false;
  std::vector<NotifyPosition> positions;
  // An event at the start of segments 1 to 7; the ring's last byte, added after the loop, stands
  // for the wrap to segment 0.
  for (std::uint32_t k = 1; k < kStreamSegments; ++k) {
    positions.push_back({static_cast<std::uint32_t>(segmentBytes * k), notifyEvent_});
  }
  positions.push_back({static_cast<std::uint32_t>(ringBytes - 1), notifyEvent_});
  if (!buffer->setNotificationPositions(positions)) return false;

  reader_ = std::move(reader);
  format_ = format;
  blockAlign_ = format.nBlockAlign;
  // Positions are 32-bit byte counts: a longer clip plays its first 4 GiB.
  const std::uint64_t total = static_cast<std::uint64_t>(reader_->getLength()) * blockAlign_;
  // The limit is rounded down to a whole frame, 4294967292 bytes at 4 bytes a frame, so that
  // `totalBytes_` divides evenly by `blockAlign_`.
  totalBytes_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu / blockAlign_ * blockAlign_));
  buffer_ = std::move(buffer);
  ringBytes_ = static_cast<std::uint32_t>(ringBytes);
  segmentBytes_ = static_cast<std::uint32_t>(segmentBytes);
  // Comes after the members are set because the run uses them. The run cannot get past `lock_`
  // until this call returns.
  if (!startWorkerRun()) {
    buffer_.reset();
    reader_.reset();
    return false;
  }
  return true;
}

// Counts the run before handing it over, so that one that ends at once finds its count already
// there. The caller holds `lock_`: `workerLoop` clears `worker_` under the same lock, so the slot
// stored here cannot overwrite that -1.
bool StreamSoundBuffer::startWorkerRun() {
  {
    std::lock_guard<std::mutex> l(runLock_);
    ++runs_;
  }
  worker_ = runPooled([this] { workerLoop(); });
  if (worker_ < 0) endRun();
  return worker_ >= 0;
}

void StreamSoundBuffer::endRun() {
  std::lock_guard<std::mutex> l(runLock_);
  --runs_;
  // Under the lock: once it is released the destructor may free this object.
  runEnded_.notify_all();
}

std::vector<std::uint32_t> StreamSoundBuffer::notificationOffsets() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return buffer_ ? buffer_->notificationOffsets() : std::vector<std::uint32_t>{};
}

bool StreamSoundBuffer::hasWorkerRun() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return worker_ >= 0;
}

void StreamSoundBuffer::workerLoop() {
  for (;;) {
    const bool quit = waitForAny({notifyEvent_.get(), &quitEvent_}) != 0;
    std::lock_guard<std::recursive_mutex> l(lock_);
    std::uint32_t status = 0;
    if (!quit && buffer_ && buffer_->getStatus(status) && (status & DSBSTATUS_PLAYING)) {
      // Refilling comes first because `fill` also drops the played segments: `dataSegments_`
      // reaches 0 only when the last segment with clip data has been passed.
      fill();
      // A reader whose data end before its stated length has nothing more to give either.
      if (dataSegments_ != 0 || loopCount_ != 0 || (readPos_ != totalBytes_ && !reader_->isEnd())) continue;
      // Everything has been played.
      buffer_->stop();
    }
    // In the same hold of the lock as the decision, so a `play` after it starts a new run.
    worker_ = -1;
    break;
  }
  // Outside the scope of `lock_`, which must be free before the count drops: the destructor may
  // then destroy the mutex. Nothing after this call may touch the object.
  endRun();
}

void StreamSoundBuffer::resetLoop() {
  // The reader counts in frames, while the stream's own positions and loop bounds are in bytes.
  loopStart_ = reader_->getLoopStart() * blockAlign_;
  loopEnd_ = reader_->getLoopEnd() * blockAlign_;
  // -1 becomes 4294967295 repeats: without end in practice.
  loopCount_ = static_cast<std::uint32_t>(reader_->getLoopCount());
}

bool StreamSoundBuffer::playRing() {
  fill();
  // A run that ended (the clip played out, or a notification found the buffer stopped) would
  // leave the ring repeating its first fill: the buffer gets a new one.
  if (worker_ < 0 && !startWorkerRun()) return false;
  // The ring itself always loops, whatever the clip does; the end of the clip is found by
  // `workerLoop`, which stops the buffer.
  return buffer_->play(DSBPLAY_LOOPING);
}

bool StreamSoundBuffer::play() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  std::uint32_t status = 0;
  if (!buffer_ || !buffer_->getStatus(status)) return false;
  if (status & DSBSTATUS_PLAYING) return true;
  // `readPos_` is the next byte to read, not the one being heard. The filled segments stay in the
  // ring, so playing resumes where it stopped.
  if (readPos_ != reader_->tell() * blockAlign_) reader_->seek(readPos_ / blockAlign_);
  // A resumed clip gets its full loop count again, whereas `setPosition` keeps what is left.
  resetLoop();
  return playRing();
}

bool StreamSoundBuffer::playFromStart() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  if (!buffer_) return false;
  buffer_->stop();
  setReadPosition(0);
  resetLoop();
  return playRing();
}

bool StreamSoundBuffer::setReadPosition(std::uint32_t frame) {
  frame = std::min(frame, totalBytes_ / blockAlign_);
  if (!reader_->seek(frame)) return false;
  readPos_ = reader_->tell() * blockAlign_;
  // The ring restarts empty at segment 0. The old records remain in `segments_`, but with `count_`
  // at 0 they are not used. The callers stop the buffer first, so the cursor is not moving here.
  if (buffer_->setCurrentPosition(0)) {
    head_ = 0;
    count_ = 0;
    dataSegments_ = 0;
  }
  return true;
}

bool StreamSoundBuffer::setPosition(std::int32_t frame) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  if (!buffer_) return false;
  std::uint32_t status = 0;
  const bool wasPlaying = buffer_->getStatus(status) && (status & DSBSTATUS_PLAYING);
  if (wasPlaying) buffer_->stop();
  const bool sought = setReadPosition(frame == -1 ? 0 : static_cast<std::uint32_t>(frame));
  if (wasPlaying) playRing();
  return sought;
}

// Leaves the ring, its records and the worker run as they are, so that `play` can go on from here;
// the run ends by itself if a notification finds the buffer stopped.
bool StreamSoundBuffer::stop() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return buffer_ && buffer_->stop();
}

bool StreamSoundBuffer::isPlaying() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  std::uint32_t status = 0;
  return buffer_ && buffer_->getStatus(status) && (status & DSBSTATUS_PLAYING) != 0;
}

// Refills the segments that are neither being played nor about to be. `head_` is the oldest filled
// segment and `count_` the number filled from there on, round the ring. False means that nothing
// was changed: the cursors could not be read, or no segment is free.
bool StreamSoundBuffer::fill() {
  std::uint32_t play = 0;
  std::uint32_t write = 0;
  std::uint32_t status = 0;
  if (!buffer_->getCurrentPosition(&play, &write) || !buffer_->getStatus(status)) return false;
  if (status & DSBSTATUS_PLAYING) {
    const std::uint32_t gap = write >= play ? write - play : ringBytes_ - play + write;
    // With less than a segment left between the write cursor and the play cursor ahead of it, the
    // margin added below would run into the play cursor.
    if (gap >= ringBytes_ - segmentBytes_) return false;
    // One segment of margin beyond the write cursor.
    write += segmentBytes_;
    if (write >= ringBytes_) write -= ringBytes_;
  }
  // Example with segments of 66152 bytes: play at 70000 and write at 75000, moved on to 141152,
  // give `playSeg` 1 and `endSeg` 3. Segments 1 and 2 are busy; segment 0 is dropped and filled
  // anew.
  const std::uint32_t playSeg = play / segmentBytes_;
  const std::uint32_t endSeg = (write + segmentBytes_ - 1) / segmentBytes_;
  // `endSeg` is exclusive. When the range wraps, as with `playSeg` 7 and `endSeg` 1, the count is
  // 1 - 7 + 8 = 2, segments 7 and 0. Equal cursors reserve nothing, so a stopped ring can be
  // filled completely.
  const std::uint32_t busy = play < write ? endSeg - playSeg : play > write ? endSeg - playSeg + kStreamSegments : 0;
  if (busy >= kStreamSegments) return false;
  // Drop the played segments.
  while (count_ > 0 && head_ != playSeg) {
    if (segments_[head_].bytes != 0) --dataSegments_;
    segments_[head_] = Segment{};
    --count_;
    head_ = (head_ + 1) % kStreamSegments;
  }
  auto isBusy = [&](std::uint32_t idx) {
    return playSeg < endSeg ? (playSeg <= idx && idx < endSeg) : (idx >= playSeg || idx < endSeg);
  };
  while (count_ < kStreamSegments) {
    const std::uint32_t idx = (head_ + count_) % kStreamSegments;
    if (busy != 0 && isBusy(idx)) break;
    // A segment that could not be locked also counts as filled, with 0 bytes; the reader has not
    // moved, so its data go into the next one.
    segments_[idx] = fillSegment(idx);
    ++count_;
    if (segments_[idx].bytes != 0) ++dataSegments_;
  }
  return true;
}

StreamSoundBuffer::Segment StreamSoundBuffer::fillSegment(std::uint32_t index) {
  void* piece1 = nullptr;
  void* piece2 = nullptr;
  std::uint32_t bytes1 = 0;
  std::uint32_t bytes2 = 0;
  const std::uint32_t offset = index * segmentBytes_;
  LockResult r = buffer_->lock(offset, segmentBytes_, &piece1, &bytes1, &piece2, &bytes2);
  if (r == LockResult::BufferLost) {
    buffer_->restore();
    r = buffer_->lock(offset, segmentBytes_, &piece1, &bytes1, &piece2, &bytes2);
  }
  if (r != LockResult::Ok) return Segment{};
  if (bytes2 != 0 || bytes1 < segmentBytes_) {
    // The segment did not come as one whole piece: it is given back with 0 bytes written.
    buffer_->unlock(piece1, 0, piece2, 0);
    return Segment{};
  }
  // Taken before the read, which moves `readPos_` and may lower `loopCount_`; `getPosition`
  // replays the jumps from these starting values.
  Segment record{readPos_, loopStart_, loopEnd_, loopCount_, 0};
  auto* out = static_cast<std::uint8_t*>(piece1);
  const std::uint32_t n = readClipData(out, segmentBytes_);
  // Silence is 0x80 in unsigned 8-bit samples and 0 in 16-bit ones.
  if (n < segmentBytes_) std::memset(out + n, format_.wBitsPerSample == 8 ? 0x80 : 0, segmentBytes_ - n);
  buffer_->unlock(piece1, segmentBytes_, nullptr, 0);
  record.bytes = n;
  return record;
}

// Reads up to n clip bytes, following the loop jumps, and answers how many it got. Example:
// position 600, loop [400, 800) with one repeat left, clip length 1000, n = 1000. It reads 200
// bytes up to 800, jumps to 400, reads 600 up to 1000 and answers 800; the caller fills the other
// 200 with silence.
std::uint32_t StreamSoundBuffer::readClipData(std::uint8_t* out, std::uint32_t n) {
  std::uint32_t got = 0;
  while (got < n) {
    if (loopCount_ != 0 && (readPos_ == loopEnd_ || reader_->isEnd())) {
      // An empty region: the clip jumps back once and then plays on to its end.
      if (loopStart_ >= loopEnd_) loopCount_ = 0;
      if (!reader_->seek(loopStart_ / blockAlign_)) break;
      readPos_ = loopStart_;
      if (loopCount_ != 0) --loopCount_;
    }
    const std::uint32_t end = loopCount_ != 0 ? loopEnd_ : totalBytes_;
    // From a position beyond `loopEnd_` the unsigned difference wraps to a large number, so
    // reading runs on to the end of the data and jumps back from there.
    const std::uint32_t chunk = std::min(end - readPos_, n - got);
    if (chunk == 0 || (loopCount_ == 0 && reader_->isEnd())) break;
    std::uint32_t read = 0;
    if (!reader_->read(out + got, chunk, &read)) break;
    // Data that end before their stated length: nothing more comes this time.
    if (read == 0) break;
    readPos_ += read;
    got += read;
  }
  return got;
}

std::int32_t StreamSoundBuffer::getPosition() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  if (!buffer_) return -1;
  // Nothing is in the ring, so the next byte to read is also the next to be heard.
  if (count_ == 0) return static_cast<std::int32_t>(readPos_ / blockAlign_);
  std::uint32_t play = 0;
  if (!buffer_->getCurrentPosition(&play, nullptr)) return -1;
  const Segment& record = segments_[play / segmentBytes_];
  if (record.sourcePos == Segment::kEmpty) return static_cast<std::int32_t>(readPos_ / blockAlign_);
  std::uint64_t p = record.sourcePos;
  std::uint64_t off = play % segmentBytes_;
  const std::uint64_t ls = record.loopStart;
  const std::uint64_t le = record.loopEnd;
  std::uint32_t c = record.loopCount;
  // Follow the jumps the reading made inside the segment.
  while (c != 0) {
    std::uint64_t boundary;
    if (p <= le && le < p + off) {
      boundary = le;
    } else if (p <= totalBytes_ && totalBytes_ < p + off) {
      boundary = totalBytes_;
    } else {
      break;
    }
    // A pass that moves nothing (a loop that starts where the data end) ends the walk, as the
    // fill ends on a read that gives nothing; an endless count would otherwise spin here.
    if (boundary == p && ls == p) break;
    off = p + off - boundary;
    // An empty region is jumped once, as in `readClipData`.
    if (ls >= le) c = 0;
    p = ls;
    if (c == 0) break;
    --c;
  }
  // A cursor in the silence after the last data answers the end of the clip.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(p + off, totalBytes_) / blockAlign_);
}

bool StreamSoundBuffer::setVolume(std::int32_t raw) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return buffer_ && buffer_->setVolume(raw);
}

bool StreamSoundBuffer::getVolume(std::int32_t& raw) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return buffer_ && buffer_->getVolume(raw);
}

bool StreamSoundBuffer::setPan(std::int32_t raw) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return buffer_ && buffer_->setPan(raw);
}

bool StreamSoundBuffer::getPan(std::int32_t& raw) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return buffer_ && buffer_->getPan(raw);
}

bool StreamSoundBuffer::setPitch(std::int32_t pitch) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  pitch_ = pitch;
  // The clip's own rate is the base each time, so repeated calls do not add up.
  return buffer_ && buffer_->setFrequency(pitchToFrequency(pitch, format_.nSamplesPerSec));
}

bool StreamSoundBuffer::getPitch(std::int32_t& pitch) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  pitch = pitch_;
  return buffer_ != nullptr;
}

}  // namespace vell::dsound
