#pragma once
// The key tab of the settings window: the player's bindings of key commands (the toolkit's
// current key command map) in a two-column list, sorted by command (the map's order) or by key
// stroke; a binding is removed with "Remove", and added from a command, a key, Ctrl, Shift and
// "Action on key down" with "Add" (a stroke the command has already is refused). Edits change
// the current map at once; Cancel gives back the map of when the panel was built, "Reset Tab"
// the default map. The bindings reach the settings store at exit (engine/app/key_bindings.h).
//
// Components (id, class): "current-panel" "kiv-config-keymap-current-panel" with
// "current-list-title" (radio buttons "current-list-title-command" and
// "current-list-title-key"), "current-list-box" "kiv-config-keymap-current-list-box" and
// "current-footer" ("current-button-remove"); "addition-panel"
// "kiv-config-keymap-addition-panel" with "addition-body" "kiv-config-keymap-addition-body"
// ("addition-command": "addition-command-title", "addition-command-list"; "addition-key":
// "addition-key-title", "addition-key-list"; "addition-modifier": "addition-modifier-ctrl",
// "addition-modifier-shift", "addition-modifier-press") and "addition-footer"
// ("addition-button-add").
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/windows/config_window.h"
#include "framework/core/event_message.h"
#include "framework/ui/button.h"
#include "framework/ui/button_group.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/list_box.h"
#include "framework/ui/panel.h"

namespace kiv {

class KeyMapConfigPanel final : public vell::wul::Panel,
                                public vell::core::ActionListener,
                                public vell::core::ChangeListener,
                                public ConfigPanel {
 public:
  enum Action : std::int32_t { kRemove = 1, kAdd = 2 };
  enum SortMode : std::int32_t { kByCommand = 0, kByStroke = 1 };
  using Binding = std::pair<std::u16string, vell::wul::KeyStroke>;

  KeyMapConfigPanel(vell::imagecompo::Component* parent, std::string id, std::string className);
  ~KeyMapConfigPanel() override;

  void revert() override;
  void resetToDefaults() override;
  void refresh() override;
  void onAction(const vell::core::ActionEvent& event) override;
  void onChanged(const vell::core::ChangeEvent& event) override;

  void setSortMode(std::int32_t mode, bool relayout);
  std::int32_t sortMode() const { return sortMode_; }
  const std::vector<Binding>& bindings() const { return bindings_; }
  const std::vector<std::int32_t>& keyCodes() const { return keyCodes_; }
  const std::vector<std::shared_ptr<vell::wul::KeyCommand>>& commands() const { return commands_; }
  vell::wul::ListBox* bindingList() const { return bindingList_.get(); }
  vell::wul::ListBox* commandList() const { return commandList_.get(); }
  vell::wul::ListBox* keyList() const { return keyList_.get(); }
  vell::wul::ToggleButton* ctrlButton() const { return ctrl_.get(); }
  vell::wul::ToggleButton* shiftButton() const { return shift_.get(); }
  vell::wul::ToggleButton* pressButton() const { return press_.get(); }
  vell::wul::PushButton* removeButton() const { return remove_.get(); }
  vell::wul::PushButton* addButton() const { return add_.get(); }
  vell::wul::RadioButton* commandSortButton() const { return sortCommand_.get(); }
  vell::wul::RadioButton* strokeSortButton() const { return sortStroke_.get(); }

  // The title shown for a command: its catalog title, else the translation of its name.
  static std::u16string commandTitle(const std::u16string& name);

 private:
  void fillCommandList();
  void fillKeyList();
  void refreshBindings(bool relayout);
  void removeSelected();
  void addSelected();
  bool lessInSortOrder(const Binding& a, const Binding& b) const;
  // The key map's bindings in the list's order.
  std::vector<Binding> currentBindings() const;
  void updateAddEnabled();

  boost::intrusive_ptr<vell::wul::ListBox> bindingList_;
  boost::intrusive_ptr<vell::wul::ListBox> commandList_;
  boost::intrusive_ptr<vell::wul::ListBox> keyList_;
  boost::intrusive_ptr<vell::wul::ToggleButton> ctrl_;
  boost::intrusive_ptr<vell::wul::ToggleButton> shift_;
  boost::intrusive_ptr<vell::wul::ToggleButton> press_;
  boost::intrusive_ptr<vell::wul::PushButton> remove_;
  boost::intrusive_ptr<vell::wul::PushButton> add_;
  vell::wul::ButtonGroup sortGroup_;
  boost::intrusive_ptr<vell::wul::RadioButton> sortCommand_;
  boost::intrusive_ptr<vell::wul::RadioButton> sortStroke_;
  std::vector<Binding> bindings_;
  std::vector<std::shared_ptr<vell::wul::KeyCommand>> commands_;
  std::vector<std::int32_t> keyCodes_;
  std::int32_t sortMode_ = kByCommand;
  vell::wul::KeyCommandMap saved_;
};

}  // namespace kiv
