#pragma once
// The selected item's text with a drop button; the button opens a list box (the drop box) under
// the list at the root of the tree (over it where the screen ends below, moved left where it ends
// on the right), and choosing a different item, or a press outside the box, closes it. Listeners get {list, 0, word, value}: 1 the new selected index, 2 the drop box's
// current index, 16 with 1 or 0 when the drop box opened or closed.
//
// The box opens as soon as the left button goes down on the list (the button still held), on
// the wheel turned over it, and on the up or down key while the list has the focus. In the open
// box those keys move among the items, Enter chooses and Escape closes it; after a choice or
// Escape the list has the keys.
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/ui/list_box.h"
#include "framework/ui/text_label.h"

namespace vell::wul {

class DropDownList : public UIComponentWithBG,
                     public ActionListener,
                     public ChangeListener,
                     public imagecompo::RoutedMouseEventListener {
 public:
  static constexpr std::uint32_t kSelectedWord = 1;
  static constexpr std::uint32_t kCurrentWord = 2;
  static constexpr std::uint32_t kOpenWord = 16;
  using ItemFactory = std::function<AbstractButtonRef(Panel* content, const std::u16string& text)>;

  DropDownList(imagecompo::Component* parent, std::string id, std::string className);
  ~DropDownList() override;

  void addChangeListener(ChangeListener* l) { listeners_.add(l); }
  void removeChangeListener(ChangeListener* l) { listeners_.remove(l); }
  // An index beyond the end (no selection) stays beyond it.
  void addItem(const std::u16string& text);
  // The item count when no item equals the text.
  std::int32_t findItem(const std::u16string& text) const;
  std::u16string getItemText(std::int32_t index) const;
  std::u16string getSelectedText() const { return getItemText(selected_); }
  std::int32_t getSelectedIndex() const { return selected_; }
  std::int32_t getItemCount() const { return static_cast<std::int32_t>(items_.size()); }
  // Ignored outside the items (negative indices included); posts even when unchanged.
  void setSelectedIndex(std::int32_t index);
  void setItemFactory(ItemFactory factory) { factory_ = std::move(factory); }

  void openDropBox();
  void closeDropBox();
  ListBox* getDropBox() const { return dropBox_.get(); }
  TextLabel* getSelectedTextLabel() const { return label_.get(); }
  PushButton* getDropButton() const { return button_.get(); }

  void onAction(const ActionEvent& e) override;
  void onChanged(const ChangeEvent& e) override;
  void onLeftPressed(imagecompo::RoutedEventArgs& a) override;
  void onRightPressed(imagecompo::RoutedEventArgs& a) override;
  void onPreviewLeftPressed(imagecompo::RoutedEventArgs& a) override;
  void onWheel(imagecompo::RoutedEventArgs& a) override;

 private:
  // The keys of the closed list (up and down open it) and of the open box (Escape closes it).
  class KeyHandler : public imagecompo::KeyListener {
   public:
    KeyHandler(DropDownList& list, bool forBox) : list_(list), forBox_(forBox) {}
    bool previewKey(const imagecompo::KeyEvent& e) override;
    void onKeyPressed(const imagecompo::KeyEvent& e) override;

   private:
    DropDownList& list_;
    bool forBox_;
  };

  void post(std::uint32_t word, std::int32_t value);

  KeyHandler listKeys_{*this, false};
  KeyHandler boxKeys_{*this, true};

  boost::intrusive_ptr<TextLabel> label_;
  boost::intrusive_ptr<PushButton> button_;
  boost::intrusive_ptr<ListBox> dropBox_;
  std::vector<std::u16string> items_;
  std::int32_t selected_ = 0;
  ChangeListenerList listeners_;
  ItemFactory factory_;
};

}  // namespace vell::wul
