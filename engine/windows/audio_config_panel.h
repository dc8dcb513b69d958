#pragma once
// The audio rows of the settings window: one row per element of the scenario's "AudioClasses"
// (maps with "Id" and "Name", both required; "Icon", "TestAudioId", "TestResource" and
// "TestVolume" optional), ordered along the audio manager's class tree (a parent before its
// children, siblings by number). A row has a switch (the class's own, on or off), a slider of
// the class's own volume (not as its parents scale it) in percent (0 to 100, steps of 2 and 4),
// optional "-", "+", "Min" and "Max" buttons and the "0%"/"100%" labels, and a test button that
// plays the row's test sound alone. Changes go to the audio manager at once; the panel keeps
// every class's state from when it was built for Cancel, and gives the classes their defaults on
// "Reset Tab".
//
// Style properties of the panel (numbers): "tree-line-color" (ARGB, default 0xFFAAAAAA; alpha 0
// draws no lines), "nested-class-panel" (0; rows of child classes inside their parent's row),
// "slider-label-enabled" (0), "minmax-button-enabled" (1), "updown-button-enabled" (1).
// Components (id with the class number, class): "sound-class<c>-name"
// "kiv-config-sound-class-name-l<level>" with "sound-class<c>-icon" and "sound-class<c>-text";
// "sound-class<c>-enabled", "-down", "-min", "-dec-text", "-volume", "-inc-text", "-max", "-up",
// "-test" (classes "kiv-config-sound-class-enabled" and so on); nested:
// "sound-class<c>-panel", "sound-class<c>-control" and "sound-class<c>-children".
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/windows/config_window.h"
#include "framework/core/event_message.h"
#include "framework/ui/button.h"
#include "framework/ui/panel.h"
#include "framework/ui/slider.h"

namespace kiv {

class AudioManager;
class SecReader;

class AudioConfigPanel final : public vell::wul::Panel,
                               public vell::core::ChangeListener,
                               public vell::core::ActionListener,
                               public ConfigPanel {
 public:
  enum Command : std::int32_t { kTest = 1, kDown = 2, kUp = 3, kMin = 4, kMax = 5 };
  static constexpr std::int32_t kMaxLevel = 10;

  struct Row {
    std::int32_t audioClass = 0;
    std::int32_t parent = -1;
    std::int32_t icon = -1;
    std::u16string name;
    std::int32_t testSoundId = 0;
    std::int32_t testResource = -1;
    std::int32_t testVolume = 10000;
    bool enabledAtBuild = true;
    std::int32_t volumeAtBuild = 10000;
    vell::wul::Panel* nameCell = nullptr;
    vell::wul::ToggleButton* enabled = nullptr;
    vell::wul::Slider* volume = nullptr;
    std::int32_t level = 0;
  };

  AudioConfigPanel(vell::imagecompo::Component* parent, std::string id, std::string className);
  ~AudioConfigPanel() override;

  void init(std::shared_ptr<AudioManager> audio, const SecReader* scenario);
  // Rows of "AudioClasses" in tree order.
  static std::vector<Row> readClasses(AudioManager* audio, const SecReader* scenario);
  // The class's chain from its root down to itself, a byte a class from the top.
  static std::uint64_t ancestryKey(AudioManager* audio, std::int32_t audioClass);

  void revert() override;
  void resetToDefaults() override;
  void refresh() override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  void onAction(const vell::core::ActionEvent& event) override;
  void paint(vell::imagecompo::Canvas& canvas) override;

  const std::vector<Row>& rows() const { return rows_; }
  bool isNested() const { return nested_; }
  std::uint32_t treeLineColor() const { return treeLineColor_; }

 private:
  void buildRow(Row& row, vell::wul::UIComponent* controlParent, const SecReader* scenario);
  Row* rowOfClass(std::int32_t audioClass);
  // The class's own switch and volume (on and full outside 0-39 or without a manager).
  bool ownEnabled(std::int32_t audioClass) const;
  std::int32_t ownVolume(std::int32_t audioClass) const;
  vell::wul::PushButton* makeButton(vell::wul::UIComponent* parent, const Row& row, const char* suffix,
                                    const char16_t* text, std::int32_t command);

  std::uint32_t treeLineColor_ = 0xFFAAAAAA;
  bool nested_ = false;
  bool sliderLabels_ = false;
  bool minMaxButtons_ = true;
  bool upDownButtons_ = true;
  std::vector<Row> rows_;
  std::vector<vell::wul::PushButton*> buttons_;
  std::shared_ptr<AudioManager> audio_;
};

}  // namespace kiv
