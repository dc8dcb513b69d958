/*
 * Edits the toolkit's current key command map through a two-column list mirrored by bindings_,
 * where the vector index is the list row. The constructor copies the map, builds the components,
 * registers as listener and only then fills the lists. Button actions pass through onAction to
 * removeSelected or addSelected, which change the map first and then repeat that one change in
 * bindings_ and the list. Selections pass through onChanged, which enables buttons, re-sorts or
 * scrolls. revert and resetToDefaults switch the map without touching the list themselves; refresh
 * brings it up to date.
 */
#include "engine/windows/key_map_config_panel.h"

#include <algorithm>
#include <tuple>

#include "framework/core/key_names.h"
#include "framework/io/i18n.h"
#include "framework/ui/text_label.h"

namespace kiv {

using vell::i18n::translated;
using vell::imagecompo::makeComponent;
using vell::wul::KeyStroke;

namespace {

template <class T>
boost::intrusive_ptr<T> make(vell::imagecompo::Component* parent, std::string id, std::string className = "") {
  auto c = makeComponent<T>(parent, std::move(id), std::move(className));
  c->setVisible(true);
  return c;
}

// Widens byte by byte, so it is right for ASCII text only; addSelected narrows the key names back
// the same way.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Key code decides first, then modifiers, then press, with false before true: {65, 0, false} <
// {65, 0, true} < {66, 0, false}.
bool strokeLess(const KeyStroke& a, const KeyStroke& b) {
  return std::tie(a.keyCode, a.modifiers, a.press) < std::tie(b.keyCode, b.modifiers, b.press);
}

}  // namespace

// Falls back twice: a command without a catalog title gets the translation of its name, and a name
// without a translation is shown as it is.
std::u16string KeyMapConfigPanel::commandTitle(const std::u16string& name) {
  if (const auto command = vell::wul::getKeyCommandCatalog().find(name); command && !command->title.empty())
    return command->title;
  const char16_t* t = vell::i18n::translateWide(name.c_str());
  return t ? std::u16string(t) : name;
}

// saved_ copies the map before anything here can edit it; revert depends on that copy.
KeyMapConfigPanel::KeyMapConfigPanel(vell::imagecompo::Component* parent, std::string id, std::string className)
    : Panel(parent, std::move(id), std::move(className)), saved_(vell::wul::getKeyCommandMap()) {
  setVisible(true);
  auto current = make<vell::wul::Panel>(this, "current-panel", "kiv-config-keymap-current-panel");
  auto title = make<vell::wul::Panel>(current.get(), "current-list-title");
  sortCommand_ = make<vell::wul::RadioButton>(title.get(), "current-list-title-command");
  sortStroke_ = make<vell::wul::RadioButton>(title.get(), "current-list-title-key");
  bindingList_ = make<vell::wul::ListBox>(current.get(), "current-list-box", "kiv-config-keymap-current-list-box");
  auto currentFooter = make<vell::wul::Panel>(current.get(), "current-footer");
  remove_ = make<vell::wul::PushButton>(currentFooter.get(), "current-button-remove");
  remove_->setText(translated("Remove"));
  remove_->setActionEvent(kRemove, 0, 0);
  // Nothing is selected yet; onChanged enables the button once a valid row is chosen.
  remove_->setEnabled(false);

  auto addition = make<vell::wul::Panel>(this, "addition-panel", "kiv-config-keymap-addition-panel");
  auto body = make<vell::wul::Panel>(addition.get(), "addition-body", "kiv-config-keymap-addition-body");
  auto commandColumn = make<vell::wul::Panel>(body.get(), "addition-command");
  make<vell::wul::TextLabel>(commandColumn.get(), "addition-command-title")->setText(translated("Choice Command:"));
  commandList_ = make<vell::wul::ListBox>(commandColumn.get(), "addition-command-list");
  auto keyColumn = make<vell::wul::Panel>(body.get(), "addition-key");
  make<vell::wul::TextLabel>(keyColumn.get(), "addition-key-title")->setText(translated("Choice Key:"));
  keyList_ = make<vell::wul::ListBox>(keyColumn.get(), "addition-key-list");
  auto modifiers = make<vell::wul::Panel>(body.get(), "addition-modifier");
  ctrl_ = make<vell::wul::ToggleButton>(modifiers.get(), "addition-modifier-ctrl");
  ctrl_->setText(u"Ctrl");
  shift_ = make<vell::wul::ToggleButton>(modifiers.get(), "addition-modifier-shift");
  shift_->setText(u"Shift");
  press_ = make<vell::wul::ToggleButton>(modifiers.get(), "addition-modifier-press");
  press_->setText(translated("Action on key down"));
  // On by default; addSelected returns to this same state after each added binding.
  press_->setSelected(true);
  auto additionFooter = make<vell::wul::Panel>(addition.get(), "addition-footer");
  add_ = make<vell::wul::PushButton>(additionFooter.get(), "addition-button-add");
  add_->setText(translated("Add"));
  add_->setActionEvent(kAdd, 0, 0);
  add_->setEnabled(false);

  // The casts give the two button types one common pointer type, which the braced list needs.
  for (vell::wul::AbstractButton* b : {static_cast<vell::wul::AbstractButton*>(sortCommand_.get()),
                                       static_cast<vell::wul::AbstractButton*>(sortStroke_.get()),
                                       static_cast<vell::wul::AbstractButton*>(remove_.get()),
                                       static_cast<vell::wul::AbstractButton*>(add_.get())})
    b->addActionListener(this);
  // The order of appending fixes the group's indices: 0 is the command button, 1 the stroke
  // button, as onChanged expects.
  sortGroup_.append(sortCommand_);
  sortGroup_.append(sortStroke_);
  // Selected before the panel listens to the group, so this does not reach onChanged; the
  // setSortMode call below does the first fill.
  sortCommand_->setSelected(true);
  sortGroup_.addChangeListener(this);
  bindingList_->addChangeListener(this);
  commandList_->addChangeListener(this);
  keyList_->addChangeListener(this);

  fillCommandList();
  fillKeyList();
  setSortMode(kByCommand, false);
}

// The children are reference-counted and can outlive the panel if someone else holds them, so each
// registration made in the constructor is undone here; otherwise they would keep a pointer to a
// destroyed listener.
KeyMapConfigPanel::~KeyMapConfigPanel() {
  sortGroup_.removeChangeListener(this);
  bindingList_->removeChangeListener(this);
  commandList_->removeChangeListener(this);
  keyList_->removeChangeListener(this);
  for (vell::wul::AbstractButton* b : {static_cast<vell::wul::AbstractButton*>(sortCommand_.get()),
                                       static_cast<vell::wul::AbstractButton*>(sortStroke_.get()),
                                       static_cast<vell::wul::AbstractButton*>(remove_.get()),
                                       static_cast<vell::wul::AbstractButton*>(add_.get())})
    b->removeActionListener(this);
}

// commands_ and commandList_ grow together, so a row of the list indexes commands_ directly. Both
// must change in step.
void KeyMapConfigPanel::fillCommandList() {
  for (const std::u16string& name : vell::wul::getKeyCommandMap().getCommandNames()) {
    commands_.push_back(vell::wul::getKeyCommandCatalog().getOrCreate(name));
    commandList_->addItem(commandTitle(name));
  }
}

void KeyMapConfigPanel::fillKeyList() {
  for (std::int32_t code = 0; code < vell::core::kKeyCodeCount; ++code) {
    const char* name = vell::core::getKeyName(code);
    // Codes without a name are skipped, so a row is not a key code. If codes 0 to 7 had no name
    // and 8 had one, row 0 would stand for code 8; keyCodes_ keeps that mapping.
    if (!name || !*name) continue;
    keyList_->addItem(wide(name));
    keyCodes_.push_back(code);
  }
}

std::vector<KeyMapConfigPanel::Binding> KeyMapConfigPanel::currentBindings() const {
  std::vector<Binding> list = vell::wul::getKeyCommandMap().getAllBindings();
  // The sort is stable, so commands sharing a stroke stay in the map's order.
  if (sortMode_ == kByStroke)
    std::stable_sort(list.begin(), list.end(),
                     [](const Binding& a, const Binding& b) { return strokeLess(a.second, b.second); });
  return list;
}

// Rebuilds the rows from the map and scrolls to the top. bindings_ is replaced first and the rows
// are added in its order, which keeps index and row equal.
void KeyMapConfigPanel::refreshBindings(bool relayout) {
  bindings_ = currentBindings();
  bindingList_->removeAllItems();
  bindingList_->getScrollbar()->getTrack()->setValue(0, true);
  std::int32_t row = 0;
  for (const Binding& b : bindings_)
    bindingList_->addTwoColumnItem(row++, commandTitle(b.first), wide(b.second.toString()), false);
  if (relayout) bindingList_->updateItemLayout();
}

void KeyMapConfigPanel::setSortMode(std::int32_t mode, bool relayout) {
  // Must be set before refreshBindings, since currentBindings reads it to choose the order.
  sortMode_ = mode;
  refreshBindings(relayout);
  sortCommand_->setText(translated(mode == kByCommand ? "Command (Sort)" : "Command"));
  sortStroke_->setText(translated(mode == kByStroke ? "Key stroke (Sort)" : "Key stroke"));
}

void KeyMapConfigPanel::revert() {
  // Skipped when saved_ is itself the current map, as there is then nothing to switch.
  if (&saved_ != &vell::wul::getKeyCommandMap()) saved_.makeCurrent();
}

void KeyMapConfigPanel::resetToDefaults() { vell::wul::getDefaultKeyCommandMap().makeCurrent(); }

void KeyMapConfigPanel::refresh() {
  // The list keeps its place and choice while the bindings are the ones it shows.
  if (currentBindings() != bindings_) refreshBindings(true);
}

// Used to place a single new row; in command order it compares names only, so two bindings of one
// command are equal here.
bool KeyMapConfigPanel::lessInSortOrder(const Binding& a, const Binding& b) const {
  return sortMode_ == kByStroke ? strokeLess(a.second, b.second) : a.first < b.first;
}

void KeyMapConfigPanel::removeSelected() {
  const std::int32_t row = bindingList_->getSelectedIndex();
  // The row must exist in both the vector and the list; -1, meaning no selection, fails here too.
  if (row < 0 || row >= static_cast<std::int32_t>(bindings_.size()) || row >= bindingList_->getItemCount()) return;
  const Binding b = bindings_[static_cast<std::size_t>(row)];
  // If the map refuses, the list stays untouched and still agrees with it.
  if (!vell::wul::getKeyCommandMap().removeBinding(b.first, b.second)) return;
  // The vector shrinks before the list, so a selection event raised by removeItem would be checked
  // against the new size.
  bindings_.erase(bindings_.begin() + row);
  bindingList_->removeItem(row);
  bindingList_->updateItemLayout();
}

void KeyMapConfigPanel::addSelected() {
  const std::int32_t c = commandList_->getSelectedIndex();
  if (c < 0 || c >= static_cast<std::int32_t>(commands_.size()) || commands_[static_cast<std::size_t>(c)]->name.empty())
    return;
  const std::int32_t k = keyList_->getSelectedIndex();
  if (k < 0 || k >= keyList_->getItemCount()) return;
  const std::u16string keyText = keyList_->getItemText(k);
  // The code is looked up from the row's text, undoing wide(); an unknown name gives a negative
  // code and adds nothing.
  const std::int32_t code = vell::core::findKeyCodeByName(std::string(keyText.begin(), keyText.end()));
  if (code < 0) return;
  KeyStroke stroke;
  stroke.keyCode = code;
  stroke.modifiers = (shift_->isSelected() ? KeyStroke::kShift : 0) | (ctrl_->isSelected() ? KeyStroke::kCtrl : 0);
  stroke.press = press_->isSelected();
  const std::u16string& name = commands_[static_cast<std::size_t>(c)]->name;
  // A refusal returns before the choices are cleared, so the player can alter them and try again.
  if (!vell::wul::getKeyCommandMap().addBinding(name, stroke)) return;
  const Binding added{name, stroke};
  // Finds the first row not less than the new one, so it lands ahead of its equals: with commands
  // A, B, B, C, a new B goes to row 1. Without such a row it goes to the end.
  const auto at = std::find_if(bindings_.begin(), bindings_.end(),
                               [&](const Binding& b) { return !lessInSortOrder(b, added); });
  const auto row = static_cast<std::int32_t>(at - bindings_.begin());
  bindings_.insert(at, added);
  bindingList_->addTwoColumnItem(row, commandTitle(name), wide(stroke.toString()), true);
  bindingList_->setSelectedIndex(row);
  // The key and modifiers are reset but the command stays chosen, ready for another key.
  keyList_->getGroup().clearSelection();
  ctrl_->setSelected(false);
  shift_->setSelected(false);
  press_->setSelected(true);
}

void KeyMapConfigPanel::onAction(const vell::core::ActionEvent& event) {
  if (event.values[0] == kRemove)
    removeSelected();
  else if (event.values[0] == kAdd)
    addSelected();
}

// Add needs a valid row in both lists; the modifiers do not matter.
void KeyMapConfigPanel::updateAddEnabled() {
  const std::int32_t c = commandList_->getSelectedIndex(), k = keyList_->getSelectedIndex();
  add_->setEnabled(c >= 0 && c < commandList_->getItemCount() && k >= 0 && k < keyList_->getItemCount());
}

// Tells its sources apart by address. For the list boxes only changes of the selection count;
// other changes are ignored.
void KeyMapConfigPanel::onChanged(const vell::core::ChangeEvent& event) {
  if (event.source == &sortGroup_) {
    setSortMode(sortGroup_.getSelectedIndex() == 1 ? kByStroke : kByCommand, true);
    return;
  }
  if (event.source == vell::wul::eventSourceOf(bindingList_.get())) {
    if (event.changed != vell::wul::ListBox::kSelectedWord) return;
    const std::int32_t row = bindingList_->getSelectedIndex();
    remove_->setEnabled(row >= 0 && row < static_cast<std::int32_t>(bindings_.size()));
    return;
  }
  const bool fromKeys = event.source == vell::wul::eventSourceOf(keyList_.get());
  const bool fromCommands = event.source == vell::wul::eventSourceOf(commandList_.get());
  if ((!fromKeys && !fromCommands) || event.changed != vell::wul::ListBox::kSelectedWord) return;
  updateAddEnabled();
  // Scroll the bindings to the first one of the chosen key (sorted by stroke) or command
  // (sorted by command).
  std::int32_t target = -1;
  // Scrolls only if the chosen list matches the sort order, since only then do the matching
  // bindings stand together and the first one leads the group.
  if (fromKeys && sortMode_ == kByStroke) {
    const std::int32_t k = keyList_->getSelectedIndex();
    if (k < 0 || k >= static_cast<std::int32_t>(keyCodes_.size())) return;
    const std::int32_t code = keyCodes_[static_cast<std::size_t>(k)];
    const auto it = std::find_if(bindings_.begin(), bindings_.end(), [code](const Binding& b) { return b.second.keyCode == code; });
    if (it != bindings_.end()) target = static_cast<std::int32_t>(it - bindings_.begin());
  } else if (fromCommands && sortMode_ == kByCommand) {
    const std::int32_t c = commandList_->getSelectedIndex();
    if (c < 0 || c >= static_cast<std::int32_t>(commands_.size())) return;
    const std::u16string& name = commands_[static_cast<std::size_t>(c)]->name;
    const auto it = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.first == name; });
    if (it != bindings_.end()) target = static_cast<std::int32_t>(it - bindings_.begin());
  }
  // target stays -1 when the key or command has no binding, and the list then keeps its position.
  if (target >= 0) bindingList_->ensureItemVisible(target, true);
}

}  // namespace kiv
