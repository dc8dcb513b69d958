/*
 * Keeps sounds by id and works out which of them hold a player voice and how loud that voice is. A
 * Sound stores its settings with or without a voice, so acquireVoice can rebuild a voice from them
 * and releaseVoice can drop it without losing them. Changed switches reach the voices through
 * updateEnabled, changed class volumes through setClassVolume. Fade-out stops share one timer:
 * stopSound marks the sound, and run finishes the stops that are due and schedules the next check.
 * write stores the settings, and read rebuilds the sounds through createSound.
 */
#include "engine/media/audio_manager.h"

#include <algorithm>
#include <vector>

#include "engine/script/sec_reader.h"
#include "engine/script/sec_resource.h"
#include "framework/core/saturate.h"
#include "framework/io/stream.h"
#include "framework/platform/platform.h"

namespace kiv {

namespace {

// Multiplies before dividing, so the fraction is lost only once: 3333 scaled by 5000 is 16665000 /
// 10000 = 1666. The product of two 32-bit values fits in 64 bits.
std::int32_t scaleVolume(std::int64_t volume, std::int64_t scale) {
  const std::int64_t v = volume * scale / AudioManager::kFullVolume;
  return vell::saturateToInt32(v);
}

}  // namespace

// ---- Sound

Sound::Sound(AudioManager& manager, std::int32_t id, std::int32_t audioClass, std::int32_t resource,
             std::int32_t volume, std::int32_t pan, std::int32_t pitch)
    : manager_(manager),
      id_(id),
      audioClass_(audioClass),
      resource_(resource),
      volume_(volume),
      pan_(pan),
      pitch_(pitch) {}

Sound::~Sound() { releaseVoice(); }

const SecResourceEntry* Sound::entry() const { return manager_.scenario().getResource(resource_); }

// Does nothing while a voice is held, so a repeated call cannot lose a handle. Without a player,
// or when the clip does not open, the sound stays active but voiceless.
void Sound::acquireVoice() {
  const std::shared_ptr<AudioPlayer>& player = manager_.player();
  if (!player || voice_ != -1) return;
  voice_ = player->createVoice(manager_.scenario(), entry(), &endlessLoop_);
  if (voice_ == -1) return;
  voicePlayer_ = player;
  // The stored settings go to the voice before it plays, so a restarted clip is not heard at
  // another volume, pan or pitch.
  player->setVolume(voice_, manager_.effectiveVolume(*this));
  player->setPan(voice_, pan_);
  player->setPitch(voice_, pitch_);
  if (loopingPlay_) player->play(voice_, true, &loopingPlay_);
}

// loopingPlay_ is left as it is: acquireVoice reads it later to restart an endless clip.
void Sound::releaseVoice() {
  if (voice_ != -1 && voicePlayer_) voicePlayer_->releaseVoice(voice_);
  voice_ = -1;
  voicePlayer_.reset();
}

void Sound::play(bool fromStart, bool deleteOnStop) {
  // Starts from the value found when the sound was created, because without a voice no player
  // fills it in. A finite clip played without a voice is therefore not remembered.
  bool endless = endlessLoop_;
  if (voice_ != -1) voicePlayer_->play(voice_, fromStart, &endless);
  deleteOnStop_ = deleteOnStop;
  loopingPlay_ = endless;
}

// deleteOnStop_ stays, since finishStop reads it after this call. The stored volume stays too, so
// after a fade-out stop it is still 0.
void Sound::stop() {
  if (voice_ != -1) voicePlayer_->stop(voice_);
  loopingPlay_ = false;
  fadeOutStopping_ = false;
  fadeOutEnd_ = 0;
}

void Sound::sendVolume(std::int32_t fadeMs) {
  if (voice_ == -1) return;
  if (fadeMs > 0)
    voicePlayer_->fadeVolume(voice_, manager_.effectiveVolume(*this), fadeMs);
  else
    voicePlayer_->setVolume(voice_, manager_.effectiveVolume(*this));
}

void Sound::setVolume(std::int32_t volume, std::int32_t fadeMs) {
  volume_ = volume;
  sendVolume(fadeMs);
}

// Stored even without a voice; acquireVoice sends it later. setPitch works the same way.
void Sound::setPan(std::int32_t pan) {
  pan_ = pan;
  if (voice_ != -1) voicePlayer_->setPan(voice_, pan);
}

void Sound::setPitch(std::int32_t pitch) {
  pitch_ = pitch;
  if (voice_ != -1) voicePlayer_->setPitch(voice_, pitch);
}

void Sound::setPosition(std::int32_t frame) {
  if (voice_ != -1) voicePlayer_->setPosition(voice_, frame);
}

bool Sound::isPlaying() const { return voice_ != -1 && voicePlayer_->isPlaying(voice_); }

std::int32_t Sound::getPosition() const { return voice_ != -1 ? voicePlayer_->getPosition(voice_) : -1; }
std::int32_t Sound::getLength() const { return voice_ != -1 ? voicePlayer_->getLength(voice_) : -1; }
std::int32_t Sound::getSampleRate() const { return voice_ != -1 ? voicePlayer_->getSampleRate(voice_) : -1; }

// ---- AudioManager

AudioManager::AudioManager(const SecReader& scenario) : scenario_(scenario) {}

AudioManager::~AudioManager() {
  // The timer task goes first, so that no run is due while the map is being emptied. Each sound
  // then hands its voice back through its own reference to the player.
  cancel();
  sounds_.clear();
  player_.reset();
}

// Voices already held stay with the player that made them; only later acquireVoice calls see the
// new one.
void AudioManager::setPlayer(std::shared_ptr<AudioPlayer> player) { player_ = std::move(player); }

Sound* AudioManager::createSound(std::int32_t id, std::int32_t audioClass, std::int32_t resource,
                                 std::int32_t volume, std::int32_t pan, std::int32_t pitch) {
  // Must come before the emplace below, which would leave an existing entry of the id in place. It
  // also lets the old voice go before a new one is requested.
  sounds_.erase(id);
  auto sound = std::make_shared<Sound>(*this, id, audioClass, resource, volume, pan, pitch);
  if (isActive(*sound)) {
    sound->active_ = true;
    sound->acquireVoice();
  } else {
    sound->active_ = false;
    // So that a play while inactive knows whether the clip loops without end.
    if (player_) player_->getLoopInfo(scenario_, sound->entry(), &sound->endlessLoop_);
  }
  // Taken before the move empties the pointer; it stays valid for as long as the sound exists.
  Sound* raw = sound.get();
  sounds_.emplace(id, std::move(sound));
  return raw;
}

void AudioManager::deleteSound(std::int32_t id) { sounds_.erase(id); }

void AudioManager::deleteSounds(std::int32_t first, std::int32_t last) {
  // With first 5 and last 3 the lower bound could lie behind the upper one, which is no valid
  // range to erase.
  if (first > last) return;
  // The map's own range: a range up to the largest id walks only the sounds it holds.
  sounds_.erase(sounds_.lower_bound(first), sounds_.upper_bound(last));
}

Sound* AudioManager::findSound(std::int32_t id) const {
  const auto it = sounds_.find(id);
  return it == sounds_.end() ? nullptr : it->second.get();
}

void AudioManager::playSound(std::int32_t id, bool fromStart, bool deleteOnStop) {
  if (Sound* s = findSound(id)) s->play(fromStart, deleteOnStop);
}

// May erase the entry, so the caller must not use the iterator afterwards. The stop comes first,
// as another holder of the sound could keep its voice alive past the erase.
void AudioManager::finishStop(SoundMap::iterator it) {
  it->second->stop();
  if (it->second->deleteOnStop_) sounds_.erase(it);
}

void AudioManager::stopSound(std::int32_t id, std::int32_t fadeMs) {
  const auto it = sounds_.find(id);
  if (it == sounds_.end()) return;
  if (fadeMs < 1) {
    finishStop(it);
    return;
  }
  Sound& s = *it->second;
  s.setVolume(0, fadeMs);
  s.fadeOutStopping_ = true;
  // The sum may wrap with the clock; run subtracts in the same unsigned arithmetic. At 0xFFFFFF00
  // a fade of 500 ms ends at 0x000000F4, and the difference is 500 again.
  s.fadeOutEnd_ = static_cast<std::int32_t>(vell::platform::timeGetTime() + static_cast<std::uint32_t>(fadeMs));
  // Cleared at the start of the fade, so that a save or a class switched off and on does not bring
  // the clip back.
  s.loopingPlay_ = false;
  // Nothing is due yet as a rule; the call is made to schedule the timer for this stop.
  run();
}

// Only the nearest end is scheduled, and each run works out the next. With 300 and 800 ms left the
// timer is set to 320 ms; the second sound then has 480 left and the next delay is 500.
void AudioManager::run() {
  const std::uint32_t now = vell::platform::timeGetTime();
  bool pending = false;
  std::int32_t smallest = 0;
  for (auto it = sounds_.begin(); it != sounds_.end();) {
    // Steps on before finishStop can erase the current entry; erasing from a map leaves the other
    // iterators valid.
    const auto current = it++;
    Sound& s = *current->second;
    if (!s.fadeOutStopping_) continue;
    const auto remaining = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.fadeOutEnd_) - now);
    if (remaining < 1) {
      finishStop(current);
    } else if (!pending || remaining < smallest) {
      pending = true;
      smallest = remaining;
    }
  }
  if (pending) scheduleOnce(static_cast<std::uint32_t>(smallest) + 20);
}

std::int32_t AudioManager::getVolume(std::int32_t id) const {
  const Sound* s = findSound(id);
  return s ? s->volume() : 0;
}

std::int32_t AudioManager::getPan(std::int32_t id) const {
  const Sound* s = findSound(id);
  return s ? s->pan() : 0;
}

std::int32_t AudioManager::getPitch(std::int32_t id) const {
  const Sound* s = findSound(id);
  return s ? s->pitch() : 0;
}

std::int32_t AudioManager::getSoundProperty(std::int32_t id, std::int32_t property) const {
  const Sound* s = findSound(id);
  if (!s) return 0;
  switch (property) {
    case kVolume:
      return s->volume();
    case kPan:
      return s->pan();
    case kPitch:
      return s->pitch();
    case kHasVoice:
      return s->voice() != -1 ? 1 : 0;
    case kPlaying:
      return s->isPlaying() ? 1 : 0;
    case kPosition:
      return s->getPosition();
    case kLength:
      return s->getLength();
    case kSampleRate:
      return s->getSampleRate();
    default:
      return 0;
  }
}

// Having a voice, playing, length and sample rate can only be read; setting them falls through to
// the default and changes nothing.
void AudioManager::setSoundProperty(std::int32_t id, std::int32_t property, std::int32_t value) {
  Sound* s = findSound(id);
  if (!s) return;
  switch (property) {
    case kVolume:
      s->setVolume(value, 0);
      break;
    case kPan:
      s->setPan(value);
      break;
    case kPitch:
      s->setPitch(value);
      break;
    case kPosition:
      s->setPosition(value);
      break;
    default:
      break;
  }
}

// Sets the sounds' own switches, not the class record, so a sound created later starts enabled.
// The class number is compared as it is, so -1 reaches the sounds stored with class -1.
void AudioManager::setFollowClassEnabled(std::int32_t audioClass, bool enabled) {
  for (auto& [id, sound] : sounds_)
    if (sound->audioClass_ == audioClass) sound->enabled_ = enabled;
  updateEnabled();
}

// Touches only voices whose state really changes, so sounds that stay active play on undisturbed.
// Erasing waits for a second pass, because the first walks the map with a range loop.
void AudioManager::updateEnabled() {
  for (auto& [id, sound] : sounds_) {
    const bool active = isActive(*sound);
    if (active == sound->active_) continue;
    sound->active_ = active;
    if (active)
      sound->acquireVoice();
    else
      sound->releaseVoice();
  }
  // A silent one-shot could never finish by itself.
  for (auto it = sounds_.begin(); it != sounds_.end();) {
    const Sound& s = *it->second;
    if (!s.active_ && s.deleteOnStop_ && !s.loopingPlay_)
      it = sounds_.erase(it);
    else
      ++it;
  }
}

void AudioManager::setClassVolume(std::int32_t audioClass, std::int32_t volume) {
  if (!validClass(audioClass)) return;
  classes_[audioClass].volume = volume;
  // Goes through all sounds rather than those of the class, because the volumes of its sub-classes
  // derive from it.
  for (auto& [id, sound] : sounds_) sound->sendVolume(0);
}

bool AudioManager::isClassEnabled(std::int32_t audioClass) const {
  // The walk ends only because the parents form no cycle; getClassVolume relies on the same.
  for (std::int32_t c = audioClass; validClass(c); c = classes_[c].parent)
    if (!classes_[c].enabled) return false;
  return true;
}

std::int32_t AudioManager::getClassVolume(std::int32_t audioClass) const {
  if (!validClass(audioClass)) return kFullVolume;
  // From the root down, each level truncating.
  std::vector<std::int32_t> chain;
  for (std::int32_t c = audioClass; validClass(c); c = classes_[c].parent) chain.push_back(c);
  // The chain holds at least the class itself, so back() exists and is the root. Direction matters
  // for rounding: root 3, child 5000 and grandchild 20000 give 1, then 2, while going upwards
  // would give 3.
  std::int32_t volume = classes_[chain.back()].volume;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) volume = scaleVolume(volume, classes_[*it].volume);
  return volume;
}

// A parent written through this pointer gets no cycle check, unlike one set by setClassParent.
AudioManager::AudioClass* AudioManager::audioClass(std::int32_t audioClass) {
  return validClass(audioClass) ? &classes_[audioClass] : nullptr;
}

bool AudioManager::setClassParent(std::int32_t audioClass, std::int32_t parent) {
  if (!validClass(audioClass) || !validClass(parent) || audioClass == parent) return false;
  // Climbs from the new parent: if 2 already lies under 1, linking 1 under 2 goes from 2 to 1 and
  // is refused. A successful link changes no voice by itself; updateEnabled and the next volume
  // sent take it into account.
  for (std::int32_t c = parent; validClass(c); c = classes_[c].parent)
    if (c == audioClass) return false;
  classes_[audioClass].parent = parent;
  return true;
}

// A class volume of 8000 and a sound volume of 5000 give 4000.
std::int32_t AudioManager::effectiveVolume(const Sound& sound) const {
  if (!validClass(sound.audioClass_)) return sound.volume_;
  return scaleVolume(getClassVolume(sound.audioClass_), sound.volume_);
}

bool AudioManager::isActive(const Sound& sound) const {
  return sound.enabled_ && (!validClass(sound.audioClass_) || isClassEnabled(sound.audioClass_));
}

// Only the sounds go; the player and the class records stay.
bool AudioManager::clear() {
  sounds_.clear();
  return true;
}

void AudioManager::write(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, static_cast<std::uint32_t>(sounds_.size()));
  for (const auto& [id, sound] : sounds_) {
    vell::io::writeInt32(out, id);
    vell::io::writeInt32(out, sound->audioClass_);
    writeResourceRef(out, sound->resource_, scenario_);
    out.writeByte(sound->deleteOnStop_ ? 1 : 0);
    out.writeByte(sound->loopingPlay_ ? 1 : 0);
    // The stored volume, not the effective one, so class volumes are not applied twice after
    // loading. The sound's own switch is not written; a loaded sound starts with it on.
    vell::io::writeInt32(out, sound->volume_);
    vell::io::writeInt32(out, sound->pan_);
    vell::io::writeInt32(out, sound->pitch_);
  }
}

// Does not empty the map first: a record replaces the sound of its id, and sounds with other ids
// stay.
bool AudioManager::read(vell::io::InputStream& in) {
  const std::uint32_t count = vell::io::readUInt32(in);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t id = vell::io::readInt32(in);
    const std::int32_t audioClass = vell::io::readInt32(in);
    const std::int32_t resource = readResourceRef(in, scenario_);
    const bool deleteOnStop = vell::io::readUInt8(in) != 0;
    const bool loopingPlay = vell::io::readUInt8(in) != 0;
    const std::int32_t volume = vell::io::readInt32(in);
    const std::int32_t pan = vell::io::readInt32(in);
    const std::int32_t pitch = vell::io::readInt32(in);
    // Tested only after the whole record is read, so that the next one starts at the right byte.
    if (resource == -1 || (deleteOnStop && !loopingPlay)) continue;
    Sound* s = createSound(id, audioClass, resource, volume, pan, pitch);
    // Otherwise deleteOnStop is false here, as the test above skipped the other case, and the new
    // sound already has that value.
    if (loopingPlay) s->play(true, deleteOnStop);
  }
  return true;
}

}  // namespace kiv
