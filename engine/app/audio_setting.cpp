/*
 * Turns the "AudioClasses" option into settings the player can change and into parent links
 * between classes. One walk over the list serves both jobs and hands each usable entry to a
 * callback. The items made here hold no current value of their own: they go to the shared
 * AudioManager by class number, so a change made elsewhere shows at the next read, and a class
 * without a record reads as on and at full volume.
 */
#include "engine/app/audio_setting.h"

#include <algorithm>

#include "engine/media/audio_manager.h"
#include "engine/script/sec_reader.h"
#include "framework/io/i18n.h"

namespace kiv {

namespace {

// Class 3 with "Enabled" gives "AudioClass3Enabled". The digits are ASCII, so widening them one by
// one to UTF-16 is exact.
std::u16string classSettingName(std::int32_t audioClass, const char16_t* what) {
  std::string n = std::to_string(audioClass);
  return u"AudioClass" + std::u16string(n.begin(), n.end()) + what;
}

// With a full volume of 10000, -5 becomes 0 and 12000 becomes 10000.
std::int32_t limitVolume(std::int32_t v) { return std::clamp(v, 0, AudioManager::kFullVolume); }

// Calls f(map, id) for each map element of "AudioClasses" whose "Id" is an integer.
template <class F>
void forEachAudioClass(const SecReader* reader, F f) {
  const SecOptionTuplePtr classes = reader ? reader->getOptionTuple("AudioClasses") : nullptr;
  if (!classes) return;
  for (const SecOptionPtr& e : classes->items) {
    const auto map = secOptionAs<SecOptionMap>(e);
    // The id is passed on without a range check, which is left to the callback or to what it
    // calls.
    const auto id = map ? map->findAs<SecOptionInteger>("Id") : nullptr;
    if (id) f(*map, id->value);
  }
}

}  // namespace

SettingItemAudioEnabled::SettingItemAudioEnabled(std::shared_ptr<AudioManager> manager, std::u16string title,
                                                 std::int32_t audioClass)
    : SettingItemBool(classSettingName(audioClass, u"Enabled"), std::move(title)),
      manager_(std::move(manager)),
      class_(audioClass) {}

bool SettingItemAudioEnabled::getBool() {
  const AudioManager::AudioClass* c = manager_->audioClass(class_);
  return !c || c->enabled;
}

void SettingItemAudioEnabled::setBool(bool value) {
  AudioManager::AudioClass* c = manager_->audioClass(class_);
  if (!c) return;
  // The flag must be set before updateEnabled, which gets no arguments and so has to find the
  // change in the record.
  c->enabled = value;
  manager_->updateEnabled();
}

void SettingItemAudioEnabled::setDefault(std::int32_t value) {
  SettingItemBool::setDefault(value);
  // The default comes as an integer: 0 means off, everything else on.
  if (AudioManager::AudioClass* c = manager_->audioClass(class_)) c->defaultEnabled = value != 0;
}

SettingItemAudioVolume::SettingItemAudioVolume(std::shared_ptr<AudioManager> manager, std::u16string title,
                                               std::int32_t audioClass)
    : SettingItemIntLinear(classSettingName(audioClass, u"Volume"), std::move(title), 0, AudioManager::kFullVolume,
                           vell::i18n::translate("Small"), vell::i18n::translate("Big")),
      manager_(std::move(manager)),
      class_(audioClass) {}

std::int32_t SettingItemAudioVolume::getValue() {
  const AudioManager::AudioClass* c = manager_->audioClass(class_);
  return limitVolume(c ? c->volume : AudioManager::kFullVolume);
}

void SettingItemAudioVolume::setValue(std::int32_t value) { manager_->setClassVolume(class_, limitVolume(value)); }

void SettingItemAudioVolume::setDefault(std::int32_t value) {
  SettingItemIntLinear::setDefault(value);
  if (AudioManager::AudioClass* c = manager_->audioClass(class_)) c->defaultVolume = value;
}

void addAudioClassSettings(const SecReader* reader, const std::shared_ptr<AudioManager>& manager,
                           UserSettingManager& settings) {
  forEachAudioClass(reader, [&](const SecOptionMap& map, std::int32_t id) {
    const auto name = map.findAs<SecOptionString>("Name");
    // kClassCount itself is already out of range. Entries without a name are dropped because both
    // titles start with it.
    if (id < 0 || id >= AudioManager::kClassCount || !name || name->value.empty()) return;
    // The parts are joined with nothing between them, so a space has to come from the name or the
    // translation.
    const auto title = [&](const char* what) { return name->value + vell::i18n::translate(what); };
    settings.add(std::make_shared<SettingItemAudioEnabled>(manager, title("Enabled"), id));
    settings.add(std::make_shared<SettingItemAudioVolume>(manager, title("Volume"), id));
  });
}

void readAudioClassParents(const SecReader* reader, AudioManager& manager) {
  forEachAudioClass(reader, [&](const SecOptionMap& map, std::int32_t id) {
    // No name is needed here, so a class the player gets no items for can still have a parent.
    if (const auto parent = map.findAs<SecOptionInteger>("Parent")) manager.setClassParent(id, parent->value);
  });
}

}  // namespace kiv
