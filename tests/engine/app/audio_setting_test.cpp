// The audio class settings and parents read from "AudioClasses", and the class switches kept in
// the settings store between runs.
#include "engine/app/audio_setting.h"

#include "engine/app/app_settings.h"
#include "engine/media/audio_manager.h"
#include "tests/support/app_test_env.h"

namespace kiv::testing {
namespace {

class AudioClassSettings : public AppTest {
 protected:
  static Opt audioClass(std::vector<Opt::Entry> fields) { return Opt::map(std::move(fields)); }
  // The scenario also gets "Registry" names, because the stored switches need a key to live in.
  std::shared_ptr<SecReader> scenario(std::vector<Opt> classes) {
    return openScenario(scenarioWith(
        identity({{"Registry", registry(u"M", u"Audio")}, {"AudioClasses", Opt::tuple(std::move(classes))}})));
  }
  std::vector<std::u16string> names(const UserSettingManager& m) {
    std::vector<std::u16string> out;
    for (const auto& item : m.items()) out.push_back(item->getName());
    return out;
  }
};

TEST_F(AudioClassSettings, ClassesOfTheScenarioGiveItemsAndParents) {
  // The list mixes good and bad entries. Ids 0 and 3 give items; 40, the text id and the bare
  // integer 7 give none. Class 5 with an empty name and class 1 without one also add no items,
  // though class 1's parent is still looked at.
  auto r = scenario({
      audioClass({{"Id", Opt::integer(0)}, {"Name", Opt::str(u"Music")}}),
      audioClass({{"Id", Opt::integer(3)}, {"Parent", Opt::integer(0)}, {"Name", Opt::str(u"Voice")}}),
      audioClass({{"Id", Opt::integer(40)}, {"Parent", Opt::integer(0)}, {"Name", Opt::str(u"Out")}}),
      audioClass({{"Id", Opt::integer(5)}, {"Parent", Opt::integer(5)}, {"Name", Opt::str(u"")}}),
      audioClass({{"Id", Opt::str(u"6")}, {"Parent", Opt::integer(0)}, {"Name", Opt::str(u"Text id")}}),
      Opt::integer(7),
      audioClass({{"Id", Opt::integer(3)}, {"Parent", Opt::integer(1)}, {"Name", Opt::str(u"Voice")}}),
      audioClass({{"Id", Opt::integer(1)}, {"Parent", Opt::integer(3)}}),
  });
  AudioManager audio(*r);
  // The audio manager lives on the stack, so the shared pointer gets a deleter that does nothing.
  // The settings are declared after it and therefore destroyed first.
  auto manager = std::shared_ptr<AudioManager>(&audio, [](AudioManager*) {});
  readAudioClassParents(r.get(), audio);
  UserSettingManager settings;
  addAudioClassSettings(r.get(), manager, settings);

  // The later parent of class 3 wins; 1 under 3 would close a cycle and is refused; 40, a
  // class under itself and a text id are skipped.
  EXPECT_EQ(audio.audioClass(3)->parent, 1);
  // Entries are applied in order: 3 went under 0, then under 1. When the last entry asks for 1
  // under 3, the chain 1, 3, 1 would never end, so 1 keeps -1.
  EXPECT_EQ(audio.audioClass(1)->parent, -1);
  EXPECT_EQ(audio.audioClass(5)->parent, -1);
  EXPECT_EQ(audio.audioClass(6)->parent, -1);
  // An entry adds its enabled item and then its volume item. Class 3 is listed twice and so
  // appears with two pairs; the names are not made unique.
  EXPECT_EQ(names(settings), (std::vector<std::u16string>{u"AudioClass0Enabled", u"AudioClass0Volume",
                                                          u"AudioClass3Enabled", u"AudioClass3Volume",
                                                          u"AudioClass3Enabled", u"AudioClass3Volume"}));
  const auto& volume = settings.items()[1];
  // The title comes from the scenario's name for the class, while the name used for storing comes
  // from its id.
  EXPECT_EQ(settings.items()[0]->getTitle(), u"MusicEnabled");
  EXPECT_EQ(volume->getTitle(), u"MusicVolume");
  EXPECT_EQ(volume->getKind(), SettingItem::kLinear);
  EXPECT_EQ(volume->getMax(), 10000);
  EXPECT_EQ(volume->getMinCaption(), std::u16string(u"Small"));
  EXPECT_EQ(volume->getMaxCaption(), std::u16string(u"Big"));
  EXPECT_EQ(settings.items()[0]->getKind(), SettingItem::kBoolean);
}

TEST_F(AudioClassSettings, ItemsReadAndWriteTheClass) {
  // No class is listed here, yet class 3 can be used: the manager has its classes without the
  // scenario's list.
  auto r = scenario({});
  auto manager = std::make_shared<AudioManager>(*r);
  SettingItemAudioEnabled on(manager, u"", 3);
  SettingItemAudioVolume volume(manager, u"", 3);
  // There is no class 40. Reading this item gives 10000, and setting it further down must do no
  // harm.
  SettingItemAudioVolume outside(manager, u"", 40);
  // Volumes are held within 0 to 10000: 12000 becomes 10000, and -5 becomes 0.
  volume.setValue(12000);
  EXPECT_EQ(manager->audioClass(3)->volume, 10000);
  volume.setValue(-5);
  EXPECT_EQ(volume.getValue(), 0);
  // Any value but 0 should switch the class on, so 2 is tried instead of 1.
  on.setValue(2);
  EXPECT_TRUE(manager->audioClass(3)->enabled);
  on.setValue(0);
  EXPECT_FALSE(manager->audioClass(3)->enabled);
  EXPECT_EQ(on.getValue(), 0);
  EXPECT_EQ(outside.getValue(), 10000);
  outside.setValue(10);
  // Defaults are the items' own and copied into the class.
  on.setDefault(1);
  volume.setDefault(4000);
  EXPECT_EQ(on.getDefault(), 1);
  EXPECT_TRUE(manager->audioClass(3)->defaultEnabled);
  EXPECT_EQ(manager->audioClass(3)->defaultVolume, 4000);
  EXPECT_EQ(on.getName(), u"AudioClass3Enabled");
}

TEST_F(AudioClassSettings, SwitchesPersistInTheSettingsStore) {
  auto r = scenario({audioClass({{"Id", Opt::integer(2)}, {"Name", Opt::str(u"Effects")}})});
  {
    // The first run. Its manager and settings end with the block, so the second run can get its
    // values only from the store.
    auto manager = std::make_shared<AudioManager>(*r);
    UserSettingManager settings;
    addAudioClassSettings(r.get(), manager, settings);
    settings.load(r.get());
    // The class is changed directly and not through its item; save must ask the items, which look
    // at the class at that moment.
    manager->audioClass(2)->enabled = false;
    manager->setClassVolume(2, 2500);
    settings.save(r.get());
  }
  AppSettingsReader stored(r.get());
  // The default 9 is neither a switch nor the volume written, so a missing value would show.
  EXPECT_EQ(stored.readInt("AudioClass2Enabled", 9), 0);
  EXPECT_EQ(stored.readInt("AudioClass2Volume", 9), 2500);
  auto manager = std::make_shared<AudioManager>(*r);
  UserSettingManager settings;
  // The items must exist before load, since they are what the stored values are handed to.
  addAudioClassSettings(r.get(), manager, settings);
  settings.load(r.get());
  EXPECT_FALSE(manager->audioClass(2)->enabled);
  EXPECT_EQ(manager->getClassVolume(2), 2500);
  // The defaults are what the classes held before the stored values came.
  EXPECT_TRUE(manager->audioClass(2)->defaultEnabled);
  EXPECT_EQ(manager->audioClass(2)->defaultVolume, 10000);
}

}  // namespace
}  // namespace kiv::testing
