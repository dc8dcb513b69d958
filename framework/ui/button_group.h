#pragma once
// An exclusive group of buttons: selecting one deselects the one selected before, and the group
// reports its new selected index (and, when asked, the index of the button last hovered or
// focused) to its own listeners.
#include <cstdint>
#include <vector>

#include "framework/ui/button.h"

namespace vell::wul {

class ButtonGroup : public ChangeListener {
 public:
  ButtonGroup() = default;
  ~ButtonGroup() override;
  ButtonGroup(const ButtonGroup&) = delete;
  ButtonGroup& operator=(const ButtonGroup&) = delete;

  void addChangeListener(ChangeListener* l) { listeners_.add(l); }
  void removeChangeListener(ChangeListener* l) { listeners_.remove(l); }

  // The index is clamped to the list size; indices at or after it move up by one.
  void insert(std::int32_t index, AbstractButtonRef button);
  void append(AbstractButtonRef button) { insert(size(), std::move(button)); }
  void remove(std::int32_t index);
  void removeAll();
  void setSelectedIndex(std::int32_t index);
  void clearSelection();

  std::int32_t size() const { return static_cast<std::int32_t>(buttons_.size()); }
  AbstractButton* getButton(std::int32_t index) const {
    return index >= 0 && index < size() ? buttons_[static_cast<std::size_t>(index)].get() : nullptr;
  }
  std::int32_t indexOf(const void* source) const;
  std::int32_t getSelectedIndex() const { return selected_; }
  std::int32_t getCurrentIndex() const { return current_; }

  void setSelectedEventWord(std::uint32_t word) { selectedWord_ = word; }
  void setCurrentEventWord(std::uint32_t word) { currentWord_ = word; }
  void setCurrentEventsEnabled(bool on) { currentEvents_ = on; }
  // Null: the group itself.
  void setEventSource(const void* source) { source_ = source; }

  void onChanged(const ChangeEvent& event) override;

 private:
  void setSelected(std::int32_t index);
  void setCurrent(std::int32_t index);
  void report(std::uint32_t word, std::int32_t index);

  ChangeListenerList listeners_;
  std::vector<AbstractButtonRef> buttons_;
  std::int32_t selected_ = -1;
  std::int32_t current_ = -1;
  std::uint32_t selectedWord_ = 0;
  std::uint32_t currentWord_ = 0;
  bool currentEvents_ = false;
  const void* source_ = nullptr;
};

}  // namespace vell::wul
