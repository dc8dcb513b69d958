/*
 * Holds the items as strings and builds a list box from them each time the drop box opens, so the
 * box exists only while it is shown. Presses, the wheel, keys and the button all lead to
 * openDropBox(), and a choice comes back through onChanged(), which stores it with
 * setSelectedIndex() and then closes the box. A null dropBox_ is the shared mark for "closed" that
 * the handlers test first. What openDropBox() registers on the box, closeDropBox() must remove.
 */
#include "framework/ui/drop_down.h"

#include <algorithm>

#include "framework/ui/key_command_map.h"

namespace vell::wul {

DropDownList::DropDownList(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "DropDownList") {
  // The false makes the pointer take over the reference the new object already has instead of
  // adding a second one.
  label_ = boost::intrusive_ptr<TextLabel>(new TextLabel(this, "", "-wul-dropdownlist-selected-text"), false);
  button_ = boost::intrusive_ptr<PushButton>(new PushButton(this, "", "-wul-dropdownlist-button"), false);
  button_->setActionEvent(1, 0, 0);
  button_->addActionListener(this);
  setFocusable(true);
  setVisible(true);
  addRoutedListener(imagecompo::kListPreviewLeftPressed, this);
  addRoutedListener(imagecompo::kListWheel, this);
  // This handler stays for the list's whole life; boxKeys_ is attached to the box only while it is
  // open.
  addKeyListener(&listKeys_);
}

DropDownList::~DropDownList() {
  button_->removeActionListener(this);
  removeRoutedListener(imagecompo::kListPreviewLeftPressed, this);
  removeRoutedListener(imagecompo::kListWheel, this);
  removeKeyListener(&listKeys_);
  // An open box holds pointers to this object and to boxKeys_, so it must be detached before they
  // go.
  closeDropBox();
}

void DropDownList::post(std::uint32_t word, std::int32_t value) {
  listeners_.fire(ChangeEvent{eventSourceOf(this), 0, word, value});
}

void DropDownList::addItem(const std::u16string& text) {
  // Runs before the push: in an empty list selected_ is 0, equal to the count, and becomes 1, so
  // the first item is not selected by being added.
  if (selected_ >= getItemCount()) ++selected_;
  items_.push_back(text);
}

// With duplicates the first match wins. The count returned for no match is an index that
// setSelectedIndex() ignores.
std::int32_t DropDownList::findItem(const std::u16string& text) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text) return static_cast<std::int32_t>(i);
  return getItemCount();
}

std::u16string DropDownList::getItemText(std::int32_t index) const {
  return index >= 0 && index < getItemCount() ? items_[static_cast<std::size_t>(index)] : std::u16string();
}

void DropDownList::setSelectedIndex(std::int32_t index) {
  if (index < 0 || index >= getItemCount()) return;
  label_->setText(items_[static_cast<std::size_t>(index)]);
  // Set before the post, so a listener that calls getSelectedIndex() reads the new value.
  selected_ = index;
  post(kSelectedWord, index);
}

void DropDownList::openDropBox() {
  if (dropBox_) return;
  imagecompo::Component* root = this;
  while (root->getParent()) root = root->getParent();
  dropBox_ = boost::intrusive_ptr<ListBox>(
      new ListBox(root, getId() + "--" + getClassName() + "--dropbox", "-wul-dropdownlist-listbox"), false);
  for (const std::u16string& text : items_) {
    if (factory_) {
      if (AbstractButtonRef b = factory_(dropBox_->getContent(), text)) dropBox_->getGroup().append(std::move(b));
    } else {
      dropBox_->addItem(text);
    }
  }
  // Keys move among the items; Enter (or a click) chooses.
  dropBox_->setKeysSelect(false);
  dropBox_->updateItemLayout();
  // The list starts listening to the box further down, so this preselection does not come back
  // through onChanged().
  if (selected_ >= 0 && selected_ < dropBox_->getItemCount()) dropBox_->setSelectedIndex(selected_);
  Point p{getRect().x, getRect().y + getRect().height};
  for (const imagecompo::Component* c = this; c && c != root; c = c->getParent()) p = Point{p.x + c->getX(), p.y + c->getY()};
  // The box stays on the screen: above the list when it does not fit below, else against the
  // bottom edge; moved left when it would run past the right edge.
  const Rect& screen = root->getRect();
  const Rect& box = dropBox_->getRect();
  // Computed in 64 bits so that adding the box size cannot overflow. With a screen from 0 to 600,
  // a list at 560 with height 24 and a box of height 100, y is 584 and 684 passes the bottom;
  // above is 460, so the box ends at the list's top edge.
  std::int64_t x = p.x, y = p.y;
  if (y + box.height > screen.bottom()) {
    const std::int64_t above = y - getRect().height - box.height;
    y = above >= screen.y ? above : std::max<std::int64_t>(screen.y, screen.bottom() - box.height);
  }
  if (x + box.width > screen.right()) x = std::max<std::int64_t>(screen.x, screen.right() - box.width);
  p = Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  dropBox_->setPosition(p.x, p.y);
  dropBox_->requestFocus();
  dropBox_->pushCapture(dropBox_.get(), false);
  dropBox_->addChangeListener(this);
  dropBox_->addRoutedListener(imagecompo::kListLeftPressed, this);
  dropBox_->addRoutedListener(imagecompo::kListRightPressed, this);
  dropBox_->addKeyListener(&boxKeys_);
  post(kOpenWord, 1);
}

void DropDownList::closeDropBox() {
  if (!dropBox_) return;
  // dropBox_ becomes null first, so a nested call made while focus or capture is released returns
  // at once; the local pointer keeps the box alive until it has left its parent.
  boost::intrusive_ptr<ListBox> box = std::move(dropBox_);
  box->removeChangeListener(this);
  box->removeRoutedListener(imagecompo::kListLeftPressed, this);
  box->removeRoutedListener(imagecompo::kListRightPressed, this);
  box->removeKeyListener(&boxKeys_);
  box->setVisible(false);
  box->releaseFocus();
  box->releaseCapture(box.get());
  if (imagecompo::Component* p = box->getParent()) p->removeChild(box.get());
  box.reset();
  post(kOpenWord, 0);
}

void DropDownList::onAction(const ActionEvent& e) {
  if (e.source == button_->getSource() && e.values[0] == 1) openDropBox();
}

void DropDownList::onChanged(const ChangeEvent& e) {
  if (!dropBox_ || e.source != eventSourceOf(dropBox_.get())) return;
  if (e.changed == ListBox::kSelectedWord) {
    // Choosing the item already selected leaves the box open. For another one, listeners get the
    // new index before the closing event.
    if (e.value != selected_ && e.value >= 0) {
      setSelectedIndex(e.value);
      closeDropBox();
      button_->requestFocus();
    }
  } else if (e.changed == ListBox::kCurrentWord) {
    post(kCurrentWord, e.value);
  }
}

void DropDownList::onLeftPressed(imagecompo::RoutedEventArgs& a) {
  // A press that reached the box itself: outside it (through the capture) or on a part of it
  // that no item or scroll-bar part handled.
  if (!dropBox_ || a.current != dropBox_.get()) return;
  a.handled = true;
  closeDropBox();
}

void DropDownList::onRightPressed(imagecompo::RoutedEventArgs& a) { onLeftPressed(a); }

void DropDownList::onPreviewLeftPressed(imagecompo::RoutedEventArgs& a) {
  // Only the list's own press, while closed (an open box takes the presses through its capture).
  if (a.current != this || dropBox_) return;
  a.handled = true;
  openDropBox();
}

// The direction of the turn is not looked at, and the selection stays as it was.
void DropDownList::onWheel(imagecompo::RoutedEventArgs& a) {
  if (a.current != this || dropBox_) return;
  a.handled = true;
  openDropBox();
}

bool DropDownList::KeyHandler::previewKey(const imagecompo::KeyEvent& e) {
  if (e.kind != imagecompo::KeyEvent::kPressed) return false;
  if (forBox_) return list_.dropBox_ && matchKeyCommand(u"Basic.Escape", e);
  // An empty list does not open by key, though a press or the wheel still opens it.
  return !list_.dropBox_ && list_.getItemCount() > 0 &&
         (matchKeyCommand(u"Basic.DirDown", e) || matchKeyCommand(u"Basic.DirUp", e));
}

void DropDownList::KeyHandler::onKeyPressed(const imagecompo::KeyEvent& e) {
  if (!previewKey(e)) return;
  if (forBox_) {
    list_.closeDropBox();
    // The keys go on to the list (its button, which Tab leaves as it leaves any button).
    list_.button_->requestFocus();
  } else {
    list_.openDropBox();
  }
}

}  // namespace vell::wul
