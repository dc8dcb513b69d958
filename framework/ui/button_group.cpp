/*
 * Keeps a selected and a current index over a list of buttons, with -1 for none, and tells its own
 * listeners when they move. The group listens to the buttons it holds, so a selection starts at
 * the button: its posted event reaches onChanged, which clears the old button and then moves the
 * index.
 */
#include "framework/ui/button_group.h"

#include <algorithm>

namespace vell::wul {

ButtonGroup::~ButtonGroup() {
  for (const AbstractButtonRef& b : buttons_) b->removeChangeListener(this);
}

std::int32_t ButtonGroup::indexOf(const void* source) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->getSource() == source) return static_cast<std::int32_t>(i);
  return -1;
}

void ButtonGroup::report(std::uint32_t word, std::int32_t index) {
  listeners_.fire(ChangeEvent{source_ ? source_ : this, 0, word, index});
}

// Moves the index and reports it; the buttons' own flags are untouched.
void ButtonGroup::setSelected(std::int32_t index) {
  if (selected_ == index) return;
  selected_ = index;
  report(selectedWord_, index);
}

void ButtonGroup::setCurrent(std::int32_t index) {
  if (current_ == index) return;
  current_ = index;
  if (currentEvents_) report(currentWord_, index);
}

void ButtonGroup::insert(std::int32_t index, AbstractButtonRef button) {
  if (!button) return;
  index = std::clamp(index, 0, size());
  // The indices move with their buttons: with 2 selected, inserting at 1 reports 3. A value of -1
  // never shifts, as index is at least 0.
  if (selected_ >= index) setSelected(selected_ + 1);
  if (current_ >= index) setCurrent(current_ + 1);
  buttons_.insert(buttons_.begin() + index, button);
  button->addChangeListener(this);
}

void ButtonGroup::remove(std::int32_t index) {
  if (index < 0 || index >= size()) return;
  AbstractButtonRef b = buttons_[static_cast<std::size_t>(index)];
  buttons_.erase(buttons_.begin() + index);
  // A button that is in the list twice still reports through the other entry.
  if (indexOf(b->getSource()) < 0) b->removeChangeListener(this);
  // Removing entry 1 turns 1 into -1 and 3 into 2, and leaves 0 and -1 alone.
  auto follow = [index](std::int32_t v) { return v == index ? -1 : v > index ? v - 1 : v; };
  setSelected(follow(selected_));
  setCurrent(follow(current_));
}

void ButtonGroup::removeAll() {
  for (const AbstractButtonRef& b : buttons_) b->removeChangeListener(this);
  buttons_.clear();
  current_ = -1;
  if (selected_ != -1) setSelected(-1);
}

void ButtonGroup::setSelectedIndex(std::int32_t index) {
  if (index < 0 || index >= size() || index == selected_) return;
  // selected_ follows only when the button's posted event arrives in onChanged.
  buttons_[static_cast<std::size_t>(index)]->setSelected(true);
}

void ButtonGroup::clearSelection() {
  if (selected_ != -1) setSelected(-1);
  for (const AbstractButtonRef& b : std::vector<AbstractButtonRef>(buttons_))
    if (b->isSelected()) b->setSelected(false);
}

void ButtonGroup::onChanged(const ChangeEvent& e) {
  const std::int32_t i = indexOf(e.source);
  if (i < 0) return;
  const std::uint32_t bits = static_cast<std::uint32_t>(e.value);
  // Only a flag turning on counts, so the event from deselecting the old button changes nothing
  // here.
  if ((e.changed & ButtonModel::kSelected) && (bits & ButtonModel::kSelected) && i != selected_) {
    if (AbstractButton* old = getButton(selected_)) old->setSelected(false);
    setSelected(i);
  }
  // Losing hover or focus keeps the current index.
  if (((e.changed & ButtonModel::kRollover) && (bits & ButtonModel::kRollover)) ||
      ((e.changed & ButtonModel::kFocused) && (bits & ButtonModel::kFocused)))
    setCurrent(i);
}

}  // namespace vell::wul
