/*
 * Implements sound buffers that a shared mixer reads, and the device object that opens the output
 * and hands the buffers out. A buffer keeps its samples, cursor, gains and notifications as plain
 * state that calls change under the mixer's own lock, so a mix sees each change whole. A playing
 * buffer sits as a raw pointer in the mixer's list, which play, stop and the destructor keep in
 * step. Writers fill a staging copy between lock and unlock. The output has to be opened with
 * create before buffers can be made.
 */
#include "engine/media/direct_sound.h"

#include <algorithm>
#include <cstring>

#include "engine/media/sound_mixer.h"
#include "framework/platform/audio_device.h"

namespace vell::dsound {

// Divides by nBlockAlign, so the format must have a non-zero one before this runs: 88200 bytes at
// block align 4 give 22050 frames.
DirectSoundBuffer::DirectSoundBuffer(std::shared_ptr<SoundMixer> mixer, const BufferDesc& desc)
    : mixer_(std::move(mixer)),
      flags_(desc.flags),
      format_(desc.format),
      bytes_(desc.bytes),
      frames_(desc.bytes / desc.format.nBlockAlign),
      // An empty buffer holds silence.
      data_(desc.bytes, desc.format.wBitsPerSample == 8 ? 0x80 : 0),
      frequency_(desc.format.nSamplesPerSec) {}

DirectSoundBuffer::~DirectSoundBuffer() {
  // The mixer holds only a raw pointer, which must leave its list before the members go. The
  // buffer shares ownership of the mixer, so this lock still exists after the DirectSound is gone.
  std::lock_guard<std::mutex> l(mixer_->lock_);
  std::erase(mixer_->playing_, this);
}

bool DirectSoundBuffer::play(std::uint32_t flags) {
  std::lock_guard<std::mutex> l(mixer_->lock_);
  // Taken over even while playing, so a second play can switch looping on or off; the check below
  // keeps the buffer in the list just once.
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  if (!playing_) {
    playing_ = true;
    mixer_->playing_.push_back(this);
  }
  return true;
}

// Leaves position_ alone, so a later play resumes where this one stopped.
bool DirectSoundBuffer::stop() {
  std::lock_guard<std::mutex> l(mixer_->lock_);
  if (playing_) {
    playing_ = false;
    std::erase(mixer_->playing_, this);
  }
  return true;
}

bool DirectSoundBuffer::getStatus(std::uint32_t& status) {
  std::lock_guard<std::mutex> l(mixer_->lock_);
  status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
  return true;
}

bool DirectSoundBuffer::setCurrentPosition(std::uint32_t bytes) {
  if (bytes >= bytes_) return false;
  std::lock_guard<std::mutex> l(mixer_->lock_);
  // Whole frames go in the upper 32 bits and the fraction is cleared: byte 4098 at block align 4
  // becomes frame 1024, reported back as byte 4096.
  position_ = static_cast<std::uint64_t>(bytes / format_.nBlockAlign) << 32;
  return true;
}

bool DirectSoundBuffer::getCurrentPosition(std::uint32_t* play, std::uint32_t* write) {
  std::lock_guard<std::mutex> l(mixer_->lock_);
  const auto cursor = static_cast<std::uint32_t>(position_ >> 32) * format_.nBlockAlign;
  if (play) *play = cursor;
  if (write) *write = cursor;
  return true;
}

namespace {

// The gains of a volume and a pan: the side the pan turns from loses as much as the pan says.
void updateGains(std::int32_t volume, std::int32_t pan, std::int32_t& left, std::int32_t& right) {
  // At volume -500 and pan 1000 the left gain is taken at -1500 and the right at -500. The sum can
  // reach -20000, below DSBVOLUME_MIN, so attenuationGain must accept that.
  left = attenuationGain(volume + std::min(0, -pan));
  right = attenuationGain(volume + std::min(0, pan));
}

}  // namespace

bool DirectSoundBuffer::setVolume(std::int32_t volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME) || volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return false;
  std::lock_guard<std::mutex> l(mixer_->lock_);
  volume_ = volume;
  updateGains(volume_, pan_, gainLeft_, gainRight_);
  return true;
}

bool DirectSoundBuffer::getVolume(std::int32_t& volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return false;
  std::lock_guard<std::mutex> l(mixer_->lock_);
  volume = volume_;
  return true;
}

bool DirectSoundBuffer::setPan(std::int32_t pan) {
  if (!(flags_ & DSBCAPS_CTRLPAN) || pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return false;
  std::lock_guard<std::mutex> l(mixer_->lock_);
  pan_ = pan;
  updateGains(volume_, pan_, gainLeft_, gainRight_);
  return true;
}

bool DirectSoundBuffer::getPan(std::int32_t& pan) {
  if (!(flags_ & DSBCAPS_CTRLPAN)) return false;
  std::lock_guard<std::mutex> l(mixer_->lock_);
  pan = pan_;
  return true;
}

bool DirectSoundBuffer::setFrequency(std::uint32_t hz) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return false;
  // Has to come before the range check, which would refuse 0 as below DSBFREQUENCY_MIN.
  if (hz == DSBFREQUENCY_ORIGINAL) hz = format_.nSamplesPerSec;
  if (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX) return false;
  std::lock_guard<std::mutex> l(mixer_->lock_);
  frequency_ = hz;
  return true;
}

bool DirectSoundBuffer::getFrequency(std::uint32_t& hz) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return false;
  std::lock_guard<std::mutex> l(mixer_->lock_);
  hz = frequency_;
  return true;
}

LockResult DirectSoundBuffer::lock(std::uint32_t offset, std::uint32_t bytes, void** piece1, std::uint32_t* bytes1,
                                   void** piece2, std::uint32_t* bytes2) {
  if (!piece1 || !bytes1 || offset >= bytes_ || bytes == 0 || bytes > bytes_) return LockResult::Failed;
  std::lock_guard<std::mutex> l(mixer_->lock_);
  if (locked_) return LockResult::Failed;
  // With a 1000-byte buffer, offset 900 and 300 bytes, the first piece is 100 bytes and the second
  // 200 from the buffer's start. Since bytes never exceeds bytes_, one wrap is enough.
  const std::uint32_t first = std::min(bytes, bytes_ - offset);
  const std::uint32_t second = bytes - first;
  if (second != 0 && (!piece2 || !bytes2)) return LockResult::Failed;
  // Both pieces lie back to back here, outside data_, so the mixer goes on playing the old samples
  // while the caller writes. The locked_ flag keeps a second lock from resizing this memory under
  // the caller.
  staging_.resize(bytes);
  std::memcpy(staging_.data(), data_.data() + offset, first);
  std::memcpy(staging_.data() + first, data_.data(), second);
  locked_ = true;
  lockOffset_ = offset;
  lockBytes1_ = first;
  lockBytes2_ = second;
  *piece1 = staging_.data();
  *bytes1 = first;
  if (piece2) *piece2 = second != 0 ? staging_.data() + first : nullptr;
  if (bytes2) *bytes2 = second;
  return LockResult::Ok;
}

bool DirectSoundBuffer::unlock(void* piece1, std::uint32_t bytes1, void* piece2, std::uint32_t bytes2) {
  std::lock_guard<std::mutex> l(mixer_->lock_);
  // Sizes may be smaller than those locked, and then only that much is copied in. A refused call
  // leaves locked_ set, so the caller can still unlock with the right pieces.
  if (!locked_ || piece1 != staging_.data() || bytes1 > lockBytes1_ || bytes2 > lockBytes2_ ||
      (bytes2 != 0 && piece2 != staging_.data() + lockBytes1_)) {
    return false;
  }
  std::memcpy(data_.data() + lockOffset_, staging_.data(), bytes1);
  std::memcpy(data_.data(), staging_.data() + lockBytes1_, bytes2);
  locked_ = false;
  return true;
}

bool DirectSoundBuffer::restore() { return true; }

bool DirectSoundBuffer::setNotificationPositions(std::span<const NotifyPosition> positions) {
  if (!(flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) return false;
  // The whole set is checked before anything is stored, so one bad entry keeps the previous set.
  // An empty set passes and clears it.
  for (const NotifyPosition& p : positions) {
    if (p.offset >= bytes_ || !p.event) return false;
  }
  std::lock_guard<std::mutex> l(mixer_->lock_);
  // Read under the lock, because play and stop may be called from other threads.
  if (playing_) return false;
  notifications_.assign(positions.begin(), positions.end());
  return true;
}

std::vector<std::uint32_t> DirectSoundBuffer::notificationOffsets() {
  std::lock_guard<std::mutex> l(mixer_->lock_);
  std::vector<std::uint32_t> offsets;
  for (const NotifyPosition& p : notifications_) offsets.push_back(p.offset);
  return offsets;
}

DirectSound::DirectSound() : mixer_(std::make_shared<SoundMixer>()) {}

DirectSound::~DirectSound() {
  // The output first, so nothing renders while the rest goes.
  device_.reset();
}

bool DirectSound::create(platform::HWND) {
  if (device_) return true;
  // The output gets the mixer by reference, not a share in it, which is why the destructor closes
  // the output while mixer_ is still there.
  device_ = platform::openAudioDevice(*mixer_);
  return device_ != nullptr;
}

bool DirectSound::createPrimaryBuffer() {
  if (!device_) return false;
  primary_ = true;
  return true;
}

bool DirectSound::setPrimaryFormat() {
  if (!createPrimaryBuffer()) return false;
  primaryFormat_ = WaveFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16};
  return true;
}

std::shared_ptr<DirectSoundBuffer> DirectSound::createSoundBuffer(const BufferDesc& desc) {
  // Only the device is checked here; the descriptor goes to the mixer unchanged.
  if (!device_) return nullptr;
  return mixer_->createBuffer(desc);
}

}  // namespace vell::dsound
