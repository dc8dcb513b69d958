#pragma once
// A vertical list of selectable items (radio buttons in one group) in a content panel scrolled
// by a vertical scroll bar. Listeners get the group's events {list box, 0, 1 or 2, index}: 1 for
// a new selected index, 2 for the item last hovered or focused.
//
// While the list or one of its items has the focus (a click in the list gives it), the up and
// down keys, Home, End, Page Up and Page Down move to another item (focused and scrolled into
// view). They select it too, unless the list is set to leave the choice to the Enter key (a
// drop box).
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "framework/ui/button_group.h"
#include "framework/ui/panel.h"
#include "framework/ui/scroll_bar.h"

namespace vell::wul {

class ListBox : public UIComponentWithBG, public ChangeListener, public imagecompo::RoutedMouseEventListener {
 public:
  static constexpr std::uint32_t kSelectedWord = 1;
  static constexpr std::uint32_t kCurrentWord = 2;

  ListBox(imagecompo::Component* parent, std::string id, std::string className);
  ~ListBox() override;

  void addChangeListener(ChangeListener* l) { group_.addChangeListener(l); }
  void removeChangeListener(ChangeListener* l) { group_.removeChangeListener(l); }
  // Appends a plain item (no relayout).
  void addItem(const std::u16string& text);
  void addTwoColumnItem(std::int32_t index, const std::u16string& text, const std::u16string& second, bool relayout);
  void updateItemLayout();
  // Takes the item out of the list and the tree (no relayout); nothing outside the items.
  void removeItem(std::int32_t index);
  void removeAllItems();
  void updateScroll();
  std::u16string getItemText(std::int32_t index) const;
  void setSelectedIndex(std::int32_t index);
  std::int32_t getSelectedIndex() const { return group_.getSelectedIndex(); }
  void ensureItemVisible(std::int32_t index, bool toTop);
  void setKeysSelect(bool on) { keysSelect_ = on; }
  bool getKeysSelect() const { return keysSelect_; }
  // The index of the item holding the focus, -1 when none does.
  std::int32_t getFocusedIndex() const;

  Panel* getContent() const { return content_.get(); }
  Scrollbar* getScrollbar() const { return vscroll_.get(); }
  ButtonGroup& getGroup() { return group_; }
  std::int32_t getItemCount() const { return group_.size(); }

  void onResized() override { updateScroll(); }
  void onChanged(const ChangeEvent& e) override;
  void onWheel(imagecompo::RoutedEventArgs& a) override;
  // A click in the list gives it the focus (the item's, when on one), so the keys follow.
  void onPreviewLeftReleased(imagecompo::RoutedEventArgs& a) override;

 private:
  class KeyHandler : public imagecompo::KeyListener {
   public:
    explicit KeyHandler(ListBox& list) : list_(list) {}
    bool previewKey(const imagecompo::KeyEvent& e) override { return list_.keyTarget(e) >= 0; }
    void onKeyPressed(const imagecompo::KeyEvent& e) override;

   private:
    ListBox& list_;
  };
  // The item a key moves to, -1 for a key the list leaves to others.
  std::int32_t keyTarget(const imagecompo::KeyEvent& e) const;

  KeyHandler keys_{*this};
  bool keysSelect_ = true;
  boost::intrusive_ptr<Panel> content_;
  boost::intrusive_ptr<Scrollbar> vscroll_;
  ButtonGroup group_;
};

}  // namespace vell::wul
