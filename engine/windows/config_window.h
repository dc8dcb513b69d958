#pragma once
// The settings window: the user command "Config" pauses the scenario and opens a modal frame
// with one tab per entry of the scenario's "ConfigWindow"/"Tabs" (maps with "Name", the button's
// label shown as given, and "Type": "General" with its "Items", "Audio" or "Key"; other entries,
// and a lower-case type, are skipped, though each still counts in the panels' ids). Every change
// in a tab reaches the running game at once; OK, Escape and a right click keep them, Cancel
// gives every tab the values it held when the window opened, and "Reset Tab" sets the values
// of its own tab to their defaults after a Yes to a question (a second press while it is asked
// does nothing). Tabs may show the same setting (an audio class on the general and the sound
// tab): a tab shows the current values whenever it comes to the front. The settings reach the
// settings store at exit, not here.
//
// Components (id, class): the frame "kiv-config"; "header" "kiv-config-header" with "caption"
// "kiv-config-caption"; "body" "kiv-config-body" holding "config-tab-header"
// "kiv-config-tab-header" (radio buttons "tab0", "tab1", ... "tab-header-button") and
// "config-tab-body" "tab-body-panel" with the tab panels "tab<i>-panel" (i: the entry's index
// in "Tabs"): "kiv-config-general-panel", "kiv-config-audio-type-panel" (an
// "kiv-config-audio-panel" scrolled panel around "kiv-config-audio-panel-content") or
// "kiv-config-key-map-panel", each ending in a "kiv-config-tab-footer" with "reset-button"
// "kiv-config-reset"; "footer" "kiv-config-footer" with "ok-button" "kiv-config-ok" and
// "cancel-button" "kiv-config-cancel".
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/events/user_cmd.h"
#include "engine/script/message_box_factory.h"
#include "framework/core/event_message.h"
#include "framework/ui/button.h"
#include "framework/ui/button_group.h"
#include "framework/ui/frame.h"
#include "framework/ui/panel.h"
#include "framework/ui/text_label.h"

namespace vell::imagecompo {
class ScreenInputComponent;
}

namespace kiv {

class AudioManager;
class PauseState;
class SecReader;
class UserSettingManager;
class VirtualFontNameTable;

// A tab of the settings window, or a part of one; a panel made of parts forwards each operation
// to them in the order they were added.
class ConfigPanel {
 public:
  virtual ~ConfigPanel() = default;
  // The values held when the panel was built (Cancel).
  virtual void revert() = 0;
  // Every value the panel shows to its default ("Reset Tab"); refresh follows.
  virtual void resetToDefaults() = 0;
  // Shows the current values again.
  virtual void refresh() = 0;
};

// What the panels of one window are built with.
struct ConfigContext {
  const SecReader* scenario = nullptr;
  std::shared_ptr<UserSettingManager> settings;
  std::shared_ptr<AudioManager> audio;
  std::shared_ptr<VirtualFontNameTable> fonts;
};

// The row of tab buttons: choosing one shows the body's tab panel of that position and hides
// the others.
class TabHeader final : public vell::wul::UIComponentWithBG, public vell::core::ChangeListener {
 public:
  TabHeader(vell::imagecompo::Component* parent, std::string id, std::string className);
  ~TabHeader() override;

  vell::wul::RadioButton* addTab(const std::u16string& label);
  // Not owned; its children are the tab panels in tab order.
  void setBody(vell::wul::Panel* body) { body_ = body; }
  void addTabPanel(vell::wul::UIComponent* panel) { tabPanels_.push_back(panel); }
  void showTab(std::int32_t index);
  vell::wul::ButtonGroup& group() { return group_; }

  void onChanged(const vell::core::ChangeEvent& event) override;

 private:
  vell::wul::ButtonGroup group_;
  vell::wul::Panel* body_ = nullptr;
  std::vector<vell::wul::UIComponent*> tabPanels_;
};

class ConfigWindowWul final : public vell::wul::Frame,
                              public vell::core::ActionListener,
                              public vell::core::ChangeListener,
                              public vell::imagecompo::RoutedMouseEventListener {
 public:
  static constexpr std::int32_t kActionOk = 1;
  static constexpr std::int32_t kActionCancel = 2;
  static constexpr std::int32_t kActionReset = 3;

  // Builds the whole content, sized and centred in the parent; not shown yet.
  ConfigWindowWul(vell::imagecompo::Component* parent, const ConfigContext& context,
                  std::shared_ptr<MessageBoxFactory> boxes);
  ~ConfigWindowWul() override;

  // Shown (with the focus when asked) and modal: a press outside the window comes to it.
  void open(bool takeFocus);
  void close() override;
  // Adds the tab's footer with its "Reset Tab" button and keeps the panel (when not null).
  void addTabPanel(vell::wul::UIComponent* tabPanel, ConfigPanel* panel);

  void onAction(const vell::core::ActionEvent& event) override;
  // The tab buttons' choice.
  void onChanged(const vell::core::ChangeEvent& event) override;
  void onRightPressed(vell::imagecompo::RoutedEventArgs& args) override;

  TabHeader* tabHeader() const { return tabHeader_.get(); }
  vell::wul::Panel* tabBody() const { return tabBody_.get(); }
  const std::vector<ConfigPanel*>& panels() const { return panels_; }
  const std::vector<vell::wul::PushButton*>& resetButtons() const { return resetButtons_; }
  vell::wul::PushButton* okButton() const { return ok_.get(); }
  vell::wul::PushButton* cancelButton() const { return cancel_.get(); }
  bool isResetPending() const { return resetPending_; }
  MessageBoxBase* question() const { return question_.get(); }

 private:
  class KeyHandler final : public vell::imagecompo::KeyListener {
   public:
    explicit KeyHandler(ConfigWindowWul& window) : window_(window) {}
    void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
    bool acceptKey(const vell::imagecompo::KeyEvent&) override { return window_.isOpen(); }

   private:
    ConfigWindowWul& window_;
  };
  class AnswerHandler final : public vell::core::MessageListener {
   public:
    explicit AnswerHandler(ConfigWindowWul& window) : window_(window) {}
    void onAnswer(const MessageBoxEvent& event) { window_.onResetAnswer(event); }

   private:
    ConfigWindowWul& window_;
  };

  void buildTabs(const ConfigContext& context);
  boost::intrusive_ptr<vell::wul::PushButton> makeButton(vell::wul::UIComponent* parent, const char* id,
                                                         const char* className, const char* caption,
                                                         std::int32_t action, std::int32_t value);
  void askReset(std::int32_t tab);
  void onResetAnswer(const MessageBoxEvent& event);

  std::shared_ptr<MessageBoxFactory> boxes_;
  boost::intrusive_ptr<vell::wul::Panel> header_;
  boost::intrusive_ptr<vell::wul::TextLabel> caption_;
  boost::intrusive_ptr<vell::wul::Panel> body_;
  boost::intrusive_ptr<TabHeader> tabHeader_;
  boost::intrusive_ptr<vell::wul::Panel> tabBody_;
  boost::intrusive_ptr<vell::wul::Panel> footer_;
  boost::intrusive_ptr<vell::wul::PushButton> ok_;
  boost::intrusive_ptr<vell::wul::PushButton> cancel_;
  std::vector<boost::intrusive_ptr<vell::wul::UIComponent>> tabPanels_;
  std::vector<vell::wul::PushButton*> resetButtons_;
  std::vector<ConfigPanel*> panels_;
  bool resetPending_ = false;
  std::int32_t resetTab_ = -1;
  std::unique_ptr<MessageBoxBase> question_;
  KeyHandler keys_{*this};
  AnswerHandler answers_{*this};
};

// The user command "Config".
class UserCmdConfigWul final : public UserCmd, public vell::core::MessageListener {
 public:
  // Also reads the font samples' options of the scenario.
  UserCmdConfigWul(std::shared_ptr<UserSettingManager> settings, vell::imagecompo::ScreenInputComponent* parent,
                   std::shared_ptr<PauseState> pauseState, std::shared_ptr<AudioManager> audio,
                   const SecReader* scenario, std::shared_ptr<VirtualFontNameTable> fonts,
                   std::shared_ptr<MessageBoxFactory> boxes);
  ~UserCmdConfigWul() override;

  // A new window each time; the command runs (and the scenario stays paused) until it closes.
  void execute() override;
  ConfigWindowWul* getWindow() const { return window_.get(); }

 private:
  void onFrameEvent(const vell::wul::FrameEvent& event);

  ConfigContext context_;
  vell::imagecompo::ScreenInputComponent* parent_;
  std::shared_ptr<PauseState> pauseState_;
  std::shared_ptr<MessageBoxFactory> boxes_;
  boost::intrusive_ptr<ConfigWindowWul> window_;
};

}  // namespace kiv
