#pragma once
// The general tab of the settings window and its message preview.
//
// The tab's "Items" (a tuple of strings) lists, in order: setting-item names (exact; each gets
// the widget of its kind, setting_item_ui.h), "-" (a new category panel "<tab id>-cat<n>",
// class "kiv-config-category-panel"), "@MessagePreview" and "@AudioClasses" (the audio rows of
// audio_config_panel.h in a "kiv-config-audio-panel" scrolled panel). Other elements are
// skipped. A change of "UserMessageSpeed" or "AutoClickWait" restarts the previews 100 ms later.
//
// The message preview ("kiv-config-message-preview", its text "kiv-config-message-preview-text")
// reveals a sample message the way the game does: a character every base period x the message
// speed's percentage / 100 ms (at least 1), a surrogate pair at once, then waits for the
// auto-click time of the whole text (characters x the wait per character + 300 ms; 500 ms
// without those settings) and starts again. Options of "ConfigWindow": "MessagePreviewPeriod"
// (base period, default 15 ms), "MessagePreviewVirtualFont", "MessagePreviewMessage",
// "MessagePreviewManualMode" (0 runs by itself; 1 a "Test" button, class
// "kiv-config-message-preview-start", runs it once; other values twice),
// "MessagePreviewBGOpacitySettingItemAnyName" and "MessagePreviewBGOpacityDivisor" (a scenario
// setting whose value x 255 / divisor is the text's background opacity). A click on the
// preview restarts it at once. When the timer falls a whole period behind, steps advance the
// text without drawing it.
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/user_settings.h"
#include "engine/windows/config_window.h"
#include "engine/windows/setting_item_ui.h"
#include "framework/core/timer_task.h"
#include "framework/ui/button.h"
#include "framework/ui/panel.h"
#include "framework/ui/text_label.h"

namespace kiv {

class AudioConfigPanel;
class MessagePreviewPanel;

class MessagePreviewBGOpacityController final : public SettingItemObserver {
 public:
  MessagePreviewBGOpacityController(boost::intrusive_ptr<vell::wul::TextLabel> label, std::int32_t divisor,
                                    const std::shared_ptr<SettingItemAnyInt>& item);
  ~MessagePreviewBGOpacityController() override;
  void settingItemChanged(SettingItemObservable& item) override;
  void apply();

 private:
  boost::intrusive_ptr<vell::wul::TextLabel> label_;
  std::weak_ptr<SettingItemAnyInt> item_;
  std::int32_t divisor_;
};

class MessagePreviewPanel final : public vell::wul::Panel,
                                  public vell::core::TimerTask,
                                  public vell::core::ChangeListener,
                                  public vell::imagecompo::RoutedMouseEventListener {
 public:
  enum State : std::int32_t { kIdle = 0, kRevealing = 1, kWaiting = 2 };
  static constexpr std::int32_t kDefaultBasePeriodMs = 15;

  MessagePreviewPanel(vell::imagecompo::Component* parent, std::string id, std::string className);
  ~MessagePreviewPanel() override;

  void setSettings(std::shared_ptr<UserSettingManager> settings) { settings_ = std::move(settings); }
  void setBasePeriod(std::int32_t ms) { basePeriod_ = ms; }
  void setMessage(const std::u16string& text);
  void setVirtualFont(std::shared_ptr<VirtualFontNameTable> table, const std::u16string& id);
  void setBGOpacitySetting(const std::u16string& name, std::int32_t divisor);
  void setRepeat(std::int32_t repeat) { repeat_ = repeat; }

  void start(std::uint32_t delayMs);
  void stop();
  bool isRunning() const { return state_ != kIdle; }

  // The period of a character and the wait after the whole text, from the settings.
  std::int32_t characterPeriod() const;
  std::int32_t waitTime() const;

  State state() const { return state_; }
  std::int32_t position() const { return position_; }
  std::int32_t periodInUse() const { return periodInUse_; }
  std::int32_t repeat() const { return repeat_; }
  const std::u16string& message() const { return message_; }
  vell::wul::TextLabel* label() const { return label_.get(); }

  void run() override;
  void onChanged(const vell::core::ChangeEvent& event) override;
  void onLeftPressed(vell::imagecompo::RoutedEventArgs& args) override;

 private:
  void showPosition();
  void applyFont();

  std::shared_ptr<UserSettingManager> settings_;
  std::int32_t basePeriod_ = kDefaultBasePeriodMs;
  std::shared_ptr<VirtualFontNameTable> fonts_;
  std::u16string virtualFont_;
  bool ownRenderer_ = false;
  std::u16string message_;
  State state_ = kIdle;
  std::int32_t position_ = 0;
  std::int32_t periodInUse_ = 10;
  std::int32_t repeat_ = -1;
  boost::intrusive_ptr<vell::wul::TextLabel> label_;
  std::unique_ptr<MessagePreviewBGOpacityController> opacity_;
};

// The "Test" button: runs the first preview of its owner's subtree once (first action value 0)
// or twice (1).
class MessagePreviewControlButton final : public vell::wul::PushButton {
 public:
  MessagePreviewControlButton(vell::imagecompo::Component* parent, std::string id, std::string className);
  ~MessagePreviewControlButton() override;
  void setOwner(vell::imagecompo::Component* owner) { owner_ = owner; }

 private:
  class Handler final : public vell::core::ActionListener {
   public:
    explicit Handler(MessagePreviewControlButton& button) : button_(button) {}
    void onAction(const vell::core::ActionEvent& event) override;

   private:
    MessagePreviewControlButton& button_;
  };

  vell::imagecompo::Component* owner_ = nullptr;
  Handler handler_{*this};
};

class GeneralConfigPanel final : public vell::wul::Panel,
                                 public ConfigPanel,
                                 public SettingItemUI::SettingItemValueChangedCallback {
 public:
  GeneralConfigPanel(vell::imagecompo::Component* parent, std::string id, std::string className);

  // Builds the tab's contents from its option map (nothing without one).
  void init(const ConfigContext& context, const SecOptionMapPtr& tab);
  vell::wul::Panel* addCategory();
  MessagePreviewPanel* addMessagePreview(vell::wul::Panel* category, const ConfigContext& context);
  AudioConfigPanel* addAudioClasses(vell::wul::Panel* category, const ConfigContext& context);

  void revert() override;
  void resetToDefaults() override;
  void refresh() override;
  void valueChanged(const std::u16string& itemName) override;

  const std::vector<vell::wul::Panel*>& categories() const { return categories_; }
  const std::vector<ConfigPanel*>& childPanels() const { return children_; }
  const std::vector<MessagePreviewPanel*>& previews() const { return previews_; }

 private:
  std::vector<vell::wul::Panel*> categories_;
  std::vector<ConfigPanel*> children_;
  std::vector<MessagePreviewPanel*> previews_;
};

}  // namespace kiv
