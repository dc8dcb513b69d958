#pragma once
// The player's switches of the audio classes: per class "AudioClass" + n + "Enabled" (on/off)
// and "AudioClass" + n + "Volume" (0-10000, captions "Small" and "Big"). They read and write
// the audio manager's class records; a class number outside 0-39 reads as on and full volume.
// Each keeps a default of its own (initially 0) and copies it into the class's default, which
// the settings window's "defaults" restores.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/app/user_setting.h"

namespace kiv {

class AudioManager;
class SecReader;

class SettingItemAudioEnabled final : public SettingItemBool {
 public:
  SettingItemAudioEnabled(std::shared_ptr<AudioManager> manager, std::u16string title, std::int32_t audioClass);
  bool getBool() override;
  // Switches the class, then the manager re-evaluates which sounds may sound.
  void setBool(bool value) override;
  void setDefault(std::int32_t value) override;

 private:
  std::shared_ptr<AudioManager> manager_;
  std::int32_t class_;
};

class SettingItemAudioVolume final : public SettingItemIntLinear {
 public:
  SettingItemAudioVolume(std::shared_ptr<AudioManager> manager, std::u16string title, std::int32_t audioClass);
  // The class volume limited to 0-10000.
  std::int32_t getValue() override;
  // Limited to 0-10000, then sent to every sound.
  void setValue(std::int32_t value) override;
  void setDefault(std::int32_t value) override;

 private:
  std::shared_ptr<AudioManager> manager_;
  std::int32_t class_;
};

// The assembly's audio-class step: for each map of "AudioClasses" with an integer "Id" in 0-39
// and a non-empty "Name", an enabled and a volume item titled with the name and the translated
// "Enabled" or "Volume", in option order.
void addAudioClassSettings(const SecReader* reader, const std::shared_ptr<AudioManager>& manager,
                           UserSettingManager& settings);
// The assembly's class parents from the same option: for each map with integer "Id" and
// "Parent", both in 0-39 and different, the parent link (a later one wins; one that would close a
// cycle is refused, so every chain of parents ends).
void readAudioClassParents(const SecReader* reader, AudioManager& manager);

}  // namespace kiv
