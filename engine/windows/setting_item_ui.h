#pragma once
// The widgets of the settings window's general tab, one per setting item, chosen by the item's
// kind: radio buttons for a choice, a slider for a linear integer, a checkbox for a flag, a
// drop-down list for a string from a list and a list of font faces with a drawn sample for a
// font. A change the player makes is written into the item at once (a value outside the item's
// range is not stored); the widget keeps the item's value from when it was built for Cancel.
// Widgets do not watch their items: a change made elsewhere shows after a refresh.
//
// Each widget is built with the id "panel_" + the item's narrow name; its children (id, class):
// "name_<name>" "kiv-config-setting-item-name" (the item's title; not for the checkbox), then
// - radio: a "kiv-config-setting-item-radio-panel" of "choice<v>" "kiv-config-setting-item-radio-button"
//   for v from the minimum to the maximum;
// - slider: a "kiv-config-setting-item-slider-panel" of the minimum caption
//   ("kiv-config-setting-item-slider-dec-text"), "slider_<name>" "kiv-config-setting-item-slider"
//   and the maximum caption ("kiv-config-setting-item-slider-inc-text"); its step is
//   range / 1000 * 10 for a range of 1000 or more, else 1, and the block step twice that;
// - checkbox: "checkbox_<name>" "kiv-config-setting-item-checkbox" with the title;
// - drop-down: "dropdown_<name>" "kiv-config-setting-item-dropdownlist";
// - font: "font_<name>" "kiv-config-setting-item-font", whose entries are radio buttons
//   "kiv-config-setting-item-font-item" with the face's name
//   ("kiv-config-setting-item-font-item-fontname") and its sample
//   ("kiv-config-setting-item-font-item-sample").
//
// Font samples: "ConfigWindow"/"FontSampleText" (default "あアAa01"; empty keeps it) drawn at
// "FontSampleHeight" pixels (default 16; 1 to 1023 taken) into a 4h x h image in the face,
// rendered once per face and process (the colour of the first request stays).
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/windows/config_window.h"
#include "framework/core/event_message.h"
#include "framework/ui/button_group.h"
#include "framework/ui/drop_down.h"
#include "framework/ui/panel.h"
#include "framework/ui/slider.h"

namespace vell::image {
class Image;
}

namespace kiv {

class SecReader;
class SettingItem;

class SettingItemUI : public vell::wul::Panel, public ConfigPanel {
 public:
  class SettingItemValueChangedCallback {
   public:
    virtual ~SettingItemValueChangedCallback() = default;
    virtual void valueChanged(const std::u16string& itemName) = 0;
  };

  SettingItemUI(vell::imagecompo::Component* parent, std::string id, std::string className, SettingItem& item,
                SettingItemValueChangedCallback* callback);

  // Writes the value when it differs and lies in the item's range; tells the callback of every
  // value that differed.
  void setIntValue(std::int32_t value);
  void setStringValue(const std::u16string& value);

  void revert() override;
  void resetToDefaults() override;

  SettingItem& item() const { return item_; }

 protected:
  void addNameLabel();

  SettingItem& item_;
  std::int32_t intAtBuild_;
  std::u16string stringAtBuild_;
  SettingItemValueChangedCallback* callback_;
};

class SettingItemUIRadioButton final : public SettingItemUI, public vell::core::ChangeListener {
 public:
  SettingItemUIRadioButton(vell::imagecompo::Component* parent, std::string id, std::string className,
                           SettingItem& item, SettingItemValueChangedCallback* callback);
  ~SettingItemUIRadioButton() override;
  void refresh() override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  vell::wul::ButtonGroup& group() { return group_; }

 private:
  vell::wul::ButtonGroup group_;
};

class SettingItemUISlider final : public SettingItemUI, public vell::core::ChangeListener {
 public:
  SettingItemUISlider(vell::imagecompo::Component* parent, std::string id, std::string className, SettingItem& item,
                      SettingItemValueChangedCallback* callback);
  ~SettingItemUISlider() override;
  void refresh() override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  vell::wul::Slider* slider() const { return slider_.get(); }
  // The slider's unit step for a range.
  static std::int32_t unitStep(std::int32_t min, std::int32_t max);

 private:
  boost::intrusive_ptr<vell::wul::Slider> slider_;
};

class SettingItemUICheckbox final : public SettingItemUI, public vell::core::ChangeListener {
 public:
  SettingItemUICheckbox(vell::imagecompo::Component* parent, std::string id, std::string className,
                        SettingItem& item, SettingItemValueChangedCallback* callback);
  ~SettingItemUICheckbox() override;
  void refresh() override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  vell::wul::ToggleButton* button() const { return button_.get(); }

 private:
  boost::intrusive_ptr<vell::wul::ToggleButton> button_;
};

// The drop-down list of a string item (the font list shares it, with its own entries).
class SettingItemUIDropDownListString : public SettingItemUI, public vell::core::ChangeListener {
 public:
  SettingItemUIDropDownListString(vell::imagecompo::Component* parent, std::string id, std::string className,
                                  SettingItem& item, SettingItemValueChangedCallback* callback);
  ~SettingItemUIDropDownListString() override;
  void refresh() override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  vell::wul::DropDownList* list() const { return list_.get(); }

 protected:
  SettingItemUIDropDownListString(vell::imagecompo::Component* parent, std::string id, std::string className,
                                  SettingItem& item, SettingItemValueChangedCallback* callback,
                                  const char* listPrefix, const char* listClass);

  boost::intrusive_ptr<vell::wul::DropDownList> list_;
};

class SettingItemUIFontString final : public SettingItemUIDropDownListString {
 public:
  static constexpr std::int32_t kDefaultSampleHeight = 16;

  SettingItemUIFontString(vell::imagecompo::Component* parent, std::string id, std::string className,
                          SettingItem& item, SettingItemValueChangedCallback* callback);

  // "FontSampleText" and "FontSampleHeight" of "ConfigWindow".
  static void loadSampleOptions(const SecReader* scenario);
  static const std::u16string& sampleText();
  static std::int32_t sampleHeight();
  // The entry of a face in the list's drop box.
  static vell::wul::AbstractButtonRef createEntry(vell::wul::Panel* parent, const std::u16string& face);
  // The cached sample of a face, drawn on first request.
  static std::shared_ptr<vell::image::Image> getSampleImage(const std::u16string& face, std::uint32_t argb);
  // Every sample drawn so far (the cache is kept until exit).
  static std::size_t cachedSampleCount();
  // Back to the start-up state (for tests).
  static void resetSamples();
};

// The widget for an item's kind, or null for a kind without one.
boost::intrusive_ptr<SettingItemUI> makeSettingItemUI(vell::imagecompo::Component* parent, SettingItem& item,
                                                      SettingItemUI::SettingItemValueChangedCallback* callback);

}  // namespace kiv
