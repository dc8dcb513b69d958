/*
 * Plays audio resources through DirectSound buffers addressed by integer handles. createVoice
 * opens a reader that suits the entry's storage, builds a buffer from it and puts both facts and
 * buffer into a slot of voices_, whose index is the handle. Volumes are converted to attenuations
 * on the way to the buffer. Fades run in the fader, which calls back into setFadeVolume from its
 * own thread, so buffers are used under lock_. Calls into the fader are made without lock_, since
 * the fader holds its own lock when it calls back and the opposite order could deadlock.
 */
#include "engine/media/audio_player_direct_sound.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "engine/media/direct_sound.h"
#include "engine/media/sound_buffer.h"
#include "engine/media/wave_reader.h"
#include "engine/script/media_failure.h"
#include "engine/script/sec_reader.h"
#include "engine/script/sec_resource.h"
#include "framework/core/window_win32.h"

namespace kiv {

// Works in hundredths of a decibel: 10000 gives 0, 5000 gives -602 and 1 gives -8000. Zero is
// handled apart because its logarithm is minus infinity, which cannot be converted to an integer.
std::int32_t volumeToAttenuation(std::int32_t volume) {
  if (volume == 0) return vell::dsound::DSBVOLUME_MIN;
  // No attenuation stands for a negative volume; the buffers refuse this one.
  if (volume < 0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(2000.0 * std::log10(volume / 10000.0));
}

// Inverse of volumeToAttenuation up to rounding: -602 gives 5000, and DSBVOLUME_MIN gives 0.1, cut
// to 0.
std::int32_t attenuationToVolume(std::int32_t raw) {
  return static_cast<std::int32_t>(std::pow(10.0, raw / 2000.0) * 10000.0);
}

namespace {

constexpr std::int32_t kFullVolume = 10000;

vell::platform::HWND nativeWindow(const std::shared_ptr<vell::core::Window>& window) {
  vell::core::WindowWin32* w = vell::core::WindowWin32::fromWindow(window.get());
  return w ? w->getRaw().hwnd : 0;
}

}  // namespace

AudioPlayerDirectSound::AudioPlayerDirectSound(const std::shared_ptr<vell::core::Window>& window,
                                               std::u16string baseDirectory, AudioFader::Timer fadeTimer)
    : baseDirectory_(std::move(baseDirectory)),
      device_(std::make_shared<vell::dsound::DirectSound>()),
      fader_(std::make_unique<AudioFader>(fadeTimer)) {
  // Without a device the player still works: makeBuffer returns null and voices are created
  // silent. The fader then gets no target.
  if (device_->create(nativeWindow(window))) {
    deviceStarted_ = true;
    device_->setPrimaryFormat();
    fader_->setTarget(this);
  }
}

AudioPlayerDirectSound::~AudioPlayerDirectSound() {
  // The order matters: the fader calls into the voices from its thread, so it goes before them,
  // and the buffers go before the device they were created on.
  fader_.reset();
  voices_.clear();
  device_.reset();
}

// Returns null without a report when the entry names nothing to open (null, another kind, no path,
// unknown storage); a file that fails to open is reported.
std::unique_ptr<vell::dsound::WaveReader> AudioPlayerDirectSound::openReader(const SecReader& scenario,
                                                                             const SecResourceEntry* entry) const {
  if (!entry || entry->kind != "audio") return nullptr;
  std::u16string path = entry->getPath(scenario).value_or(std::u16string());
  if (path.empty()) return nullptr;
  if (!baseDirectory_.empty()) path = baseDirectory_ + u"/" + path;
  const std::string_view storage = entry->storage;
  if (storage == "file-wav") {
    // A refusal by the first reader is not yet a failure; only when the second refuses the file
    // too is it reported.
    auto plain = std::make_unique<vell::dsound::PlainWavFileReader>();
    if (plain->open(path)) return plain;
    auto compressed = std::make_unique<vell::dsound::AcmWavFileReader>();
    if (compressed->open(path)) return compressed;
    reportMediaFailure(MediaKind::kSound, path);
    return nullptr;
  }
  if (storage == "file-ogg") {
    auto ogg = std::make_unique<vell::dsound::OggFileReader>();
    if (ogg->open(path)) return ogg;
    reportMediaFailure(MediaKind::kSound, path);
    return nullptr;
  }
  if (storage == "file-war") {
    const std::int32_t index = entry->getArcIndex();
    if (index < 0) return nullptr;
    auto war = std::make_unique<vell::dsound::WarFileReader>();
    if (war->open(path, index)) return war;
    reportMediaFailure(MediaKind::kSound, path, index);
    return nullptr;
  }
  return nullptr;
}

// Opens the clip just to read its loop count, where -1 means endless, and needs neither a voice
// nor a device. On failure the caller's flag keeps its value.
bool AudioPlayerDirectSound::getLoopInfo(const SecReader& scenario, const SecResourceEntry* entry,
                                         bool* endlessLoop) {
  const auto reader = openReader(scenario, entry);
  if (!reader) return false;
  if (endlessLoop) *endlessLoop = reader->getLoopCount() == -1;
  return true;
}

std::shared_ptr<vell::dsound::SoundBuffer> AudioPlayerDirectSound::makeBuffer(
    std::unique_ptr<vell::dsound::WaveReader> reader) {
  if (!deviceStarted_) return nullptr;
  // A streamed clip keeps its reader, so ownership passes to the buffer. A static buffer only
  // borrows the reader during create, and the reader is gone when this method returns.
  if (reader->isStreamed()) {
    auto stream = std::make_shared<vell::dsound::StreamSoundBuffer>();
    if (stream->create(*device_, std::shared_ptr<vell::dsound::WaveReader>(std::move(reader)))) return stream;
    return nullptr;
  }
  auto whole = std::make_shared<vell::dsound::StaticSoundBuffer>();
  if (whole->create(*device_, *reader)) return whole;
  return nullptr;
}

std::int32_t AudioPlayerDirectSound::createVoice(const SecReader& scenario, const SecResourceEntry* entry,
                                                 bool* endlessLoop) {
  auto reader = openReader(scenario, entry);
  if (!reader) return -1;
  auto voice = std::make_shared<Voice>();
  voice->inUse = true;
  voice->endlessLoop = reader->getLoopCount() == -1;
  voice->lengthFrames = static_cast<std::int32_t>(reader->getLength());
  voice->sampleRate = static_cast<std::int32_t>(reader->getFormat().nSamplesPerSec);
  // Must follow the queries above, as the move empties reader. A null buffer is accepted: the
  // voice then still answers for its length, rate and looping.
  voice->buffer = makeBuffer(std::move(reader));
  if (endlessLoop) *endlessLoop = voice->endlessLoop;

  // Files and buffers are opened before the lock is taken, so a slow open does not hold up the
  // fader's thread.
  std::lock_guard<std::mutex> guard(lock_);
  // Slots are reused but not removed, because handles are indexes: when 1 of 0 to 2 is released,
  // the next voice gets 1 and handles 0 and 2 stay good.
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    if (!voices_[i]->inUse) {
      voices_[i] = std::move(voice);
      return static_cast<std::int32_t>(i);
    }
  }
  voices_.push_back(std::move(voice));
  return static_cast<std::int32_t>(voices_.size() - 1);
}

// Call it without lock_ held. With finish the fade is completed before its removal, else it is
// abandoned where it stands.
void AudioPlayerDirectSound::dropFade(Voice& voice, bool finish) {
  if (voice.fadeIndex == -1) return;
  if (finish) fader_->finishFade(voice.fadeIndex);
  fader_->removeFade(voice.fadeIndex);
  voice.fadeIndex = -1;
}

void AudioPlayerDirectSound::releaseVoice(std::int32_t handle) {
  if (!valid(handle)) return;
  Voice& voice = *voices_[handle];
  // The fade goes before the slot is freed; otherwise it could go on to change the volume of the
  // next voice given this handle.
  dropFade(voice, false);
  std::shared_ptr<vell::dsound::SoundBuffer> buffer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    voice.inUse = false;
    buffer = std::move(voice.buffer);
  }
  // The last reference stops the clip (and waits for a streaming worker) outside the lock.
  buffer.reset();
}

void AudioPlayerDirectSound::play(std::int32_t handle, bool fromStart, bool* endlessLoop) {
  if (!valid(handle)) return;
  Voice& voice = *voices_[handle];
  // Reported before the buffer is checked, so that the caller can remember an endless clip as
  // playing even on a silent voice.
  if (endlessLoop) *endlessLoop = voice.endlessLoop;
  std::lock_guard<std::mutex> guard(lock_);
  if (!voice.buffer) return;
  if (fromStart)
    voice.buffer->playFromStart();
  else
    voice.buffer->play();
}

void AudioPlayerDirectSound::stop(std::int32_t handle) {
  if (!valid(handle)) return;
  Voice& voice = *voices_[handle];
  // Finishes the fade instead of abandoning it, as the buffer is kept and can be played again.
  dropFade(voice, true);
  std::lock_guard<std::mutex> guard(lock_);
  if (voice.buffer) voice.buffer->stop();
}

void AudioPlayerDirectSound::setVolume(std::int32_t handle, std::int32_t volume) {
  if (!valid(handle)) return;
  // A fade left running would overwrite the new volume with its next step. No lock is held here,
  // because setFadeVolume takes lock_ itself and a std::mutex cannot be locked twice by one
  // thread.
  dropFade(*voices_[handle], false);
  setFadeVolume(handle, volume);
}

// Shared by setVolume and the fader's thread. The handle is checked under the lock, since
// createVoice may be growing voices_ at the same time. It must not touch the fader, whose lock may
// be held by the caller.
void AudioPlayerDirectSound::setFadeVolume(std::int32_t handle, std::int32_t volume) {
  std::lock_guard<std::mutex> guard(lock_);
  if (valid(handle) && voices_[handle]->buffer) voices_[handle]->buffer->setVolume(volumeToAttenuation(volume));
}

void AudioPlayerDirectSound::setPan(std::int32_t handle, std::int32_t pan) {
  std::lock_guard<std::mutex> guard(lock_);
  if (valid(handle) && voices_[handle]->buffer) voices_[handle]->buffer->setPan(pan);
}

void AudioPlayerDirectSound::setPitch(std::int32_t handle, std::int32_t pitch) {
  std::lock_guard<std::mutex> guard(lock_);
  if (valid(handle) && voices_[handle]->buffer) voices_[handle]->buffer->setPitch(pitch);
}

bool AudioPlayerDirectSound::isPlaying(std::int32_t handle) {
  std::lock_guard<std::mutex> guard(lock_);
  return valid(handle) && voices_[handle]->buffer && voices_[handle]->buffer->isPlaying();
}

void AudioPlayerDirectSound::setPosition(std::int32_t handle, std::int32_t frame) {
  std::lock_guard<std::mutex> guard(lock_);
  if (valid(handle) && voices_[handle]->buffer) voices_[handle]->buffer->setPosition(frame);
}

std::int32_t AudioPlayerDirectSound::getPosition(std::int32_t handle) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!valid(handle) || !voices_[handle]->buffer) return -1;
  return voices_[handle]->buffer->getPosition();
}

// Answered from the value noted by createVoice, so it works for a voice without a buffer;
// getSampleRate does the same.
std::int32_t AudioPlayerDirectSound::getLength(std::int32_t handle) {
  return valid(handle) ? voices_[handle]->lengthFrames : -1;
}

std::int32_t AudioPlayerDirectSound::getSampleRate(std::int32_t handle) {
  return valid(handle) ? voices_[handle]->sampleRate : -1;
}

void AudioPlayerDirectSound::fadeVolume(std::int32_t handle, std::int32_t volume, std::int32_t ms) {
  if (ms < 1) {
    setVolume(handle, volume);
    return;
  }
  if (!valid(handle) || !fader_) return;
  Voice& voice = *voices_[handle];
  // A voice has at most one fade, so the old one is removed before its index is overwritten.
  dropFade(voice, false);
  // A released slot stays in the table, so a valid index alone does not show that the voice is in
  // use.
  if (!voice.inUse) return;
  voice.fadeIndex = fader_->addFade(handle, volume, ms);
  fader_->startFade(voice.fadeIndex);
}

// A voice without a buffer, or one whose buffer gives no volume, counts as full. Rounding can
// shift the result: 3000 is stored as -1045 and reads back as 3002.
std::int32_t AudioPlayerDirectSound::getVolume(std::int32_t handle) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!valid(handle)) return 0;
  std::int32_t raw = 0;
  if (!voices_[handle]->buffer || !voices_[handle]->buffer->getVolume(raw)) return kFullVolume;
  return attenuationToVolume(raw);
}

std::int32_t AudioPlayerDirectSound::getCurrentVolume(std::int32_t handle) { return getVolume(handle); }

// The caller shares ownership, so a buffer obtained here outlives releaseVoice until that
// reference is dropped.
std::shared_ptr<vell::dsound::SoundBuffer> AudioPlayerDirectSound::bufferOf(std::int32_t handle) {
  std::lock_guard<std::mutex> guard(lock_);
  return valid(handle) ? voices_[handle]->buffer : nullptr;
}

}  // namespace kiv
