/*
 * Holds radio buttons in a content panel and scrolls by moving that panel to the negative of the
 * scroll track's value. Item changes go to the button group and the panel together;
 * updateItemLayout then resizes the list and refits the bar. The wheel and the keys act on the
 * track, and onChanged turns its new value into the panel's position. addItem and removeItem leave
 * the layout to the caller, so a batch of changes needs just one updateItemLayout at its end.
 */
#include "framework/ui/list_box.h"

#include <algorithm>

#include "framework/ui/key_command_map.h"
#include "framework/ui/text_label.h"

namespace vell::wul {

ListBox::ListBox(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "ListBox") {
  // With false the pointer takes over the reference the new object already has instead of adding
  // another.
  content_ = boost::intrusive_ptr<Panel>(new Panel(this, "", "-wul-listbox-content"), false);
  vscroll_ = boost::intrusive_ptr<Scrollbar>(new Scrollbar(this, "", "-wul-listbox-vscroll", true), false);
  group_.setEventSource(eventSourceOf(this));
  group_.setSelectedEventWord(kSelectedWord);
  group_.setCurrentEventWord(kCurrentWord);
  group_.setCurrentEventsEnabled(true);
  setFocusable(true);
  setVisible(true);
  addRoutedListener(imagecompo::kListWheel, this);
  addRoutedListener(imagecompo::kListPreviewLeftReleased, this);
  addKeyListener(&keys_);
  vscroll_->getTrack()->addChangeListener(this);
}

// The base class and the reference-counted track can outlive the members and this object, so the
// listeners must be gone before either could be called.
ListBox::~ListBox() {
  removeKeyListener(&keys_);
  removeRoutedListener(imagecompo::kListWheel, this);
  removeRoutedListener(imagecompo::kListPreviewLeftReleased, this);
  vscroll_->getTrack()->removeChangeListener(this);
  group_.removeAll();
}

void ListBox::addItem(const std::u16string& text) {
  AbstractButtonRef item(new RadioButton(content_.get(), "", "-wul-listbox-item-button"), false);
  item->setText(text);
  // The size before the append is the new item's index, so z runs 0, -1, -2 down the list.
  item->setZ(-group_.size());
  group_.append(std::move(item));
}

void ListBox::addTwoColumnItem(std::int32_t index, const std::u16string& text, const std::u16string& second,
                               bool relayout) {
  AbstractButtonRef item(new RadioButton(content_.get(), "", "-wul-listbox-item-button"), false);
  auto* first = new TextLabel(item.get(), "", "-wul-listbox-item-text1");
  first->setText(text);
  first->release();  // the item holds it
  auto* other = new TextLabel(item.get(), "", "-wul-listbox-item-text2");
  other->setText(second);
  other->release();
  // Items after the insertion point now have a z that no longer matches their index;
  // updateItemLayout sets it right.
  group_.insert(index, std::move(item));
  if (relayout) updateItemLayout();
}

void ListBox::removeItem(std::int32_t index) {
  // This extra reference keeps the button alive after the group lets go of it, as it is still used
  // below.
  const AbstractButtonRef item(group_.getButton(index));
  if (!item) return;
  group_.remove(index);
  item->setVisible(false);
  content_->removeChild(item.get());
}

// Removing from the end leaves the indices of the remaining items unchanged.
void ListBox::removeAllItems() {
  while (getItemCount() > 0) removeItem(getItemCount() - 1);
}

void ListBox::updateItemLayout() {
  for (std::int32_t j = 0; j < group_.size(); ++j) {
    AbstractButton* b = group_.getButton(j);
    if (b->getZ() != -j) b->setZ(-j);
  }
  Size container{640, 480};
  if (imagecompo::Component* p = getParent()) container = Size{p->getRect().width, p->getRect().height};
  const Size s = computeSize(container);
  setSize(container, Size{clampWidth(s.width, container), clampHeight(s.height, container)});
  // The number of items can change while the list keeps its size, so the bar is refitted here
  // explicitly.
  updateScroll();
}

void ListBox::updateScroll() {
  ScrollTrack* t = vscroll_->getTrack();
  const Rect& p = content_->getRect();
  vscroll_->setMinimum(p.y);
  vscroll_->setMaximum(p.y + p.height);
  vscroll_->setVisibleAmount(getRect().height);
  // Sets the value again under the new bounds; the panel then follows what the track reports, not
  // the value from before.
  t->setValue(t->getValue(), true);
  content_->setPosition(content_->getX(), -t->getValue());
  // One step is the height of the first item, so a bar button moves one row and a wheel notch
  // three.
  if (group_.size() > 0) t->setUnitIncrement(group_.getButton(0)->getRect().height);
}

std::u16string ListBox::getItemText(std::int32_t index) const {
  AbstractButton* b = group_.getButton(index);
  return b ? b->getText() : std::u16string();
}

void ListBox::setSelectedIndex(std::int32_t index) {
  AbstractButton* b = group_.getButton(index);
  if (!b) return;
  b->setSelected(true);
  // Layout comes first because ensureItemVisible reads the item's position and the track's extent.
  updateItemLayout();
  ensureItemVisible(index, false);
}

void ListBox::ensureItemVisible(std::int32_t index, bool toTop) {
  AbstractButton* b = group_.getButton(index);
  if (!b) return;
  ScrollTrack* t = vscroll_->getTrack();
  // Scrolls no further than needed: with value 50 and extent 100, an item at 180 of height 20 ends
  // at 200, past 150, so the value becomes 100. An item already in full view moves nothing unless
  // toTop is set.
  const std::int32_t y = b->getY() + b->getRect().y;
  const std::int32_t h = b->getRect().height;
  const std::int32_t v = t->getValue();
  const std::int32_t e = t->getExtent();
  if (toTop) t->setValue(y, true);
  else if (y < v) t->setValue(y, true);
  else if (y + h > v + e) t->setValue(y + h - e, true);
}

std::int32_t ListBox::getFocusedIndex() const {
  const imagecompo::InputableComponent* focused = content_->getFocusedChild();
  if (!focused) return -1;
  for (std::int32_t j = 0; j < group_.size(); ++j)
    if (group_.getButton(j) == focused) return j;
  return -1;
}

// Serves both previewKey, which claims a key when the result is not negative, and onKeyPressed,
// which acts on it, so the two agree on which keys belong to the list.
std::int32_t ListBox::keyTarget(const imagecompo::KeyEvent& e) const {
  const std::int32_t n = group_.size();
  if (e.kind != imagecompo::KeyEvent::kPressed || n == 0) return -1;
  // The selected item: the group learns of a new one through a posted event, so an item that is
  // already marked and not yet the group's is the newest.
  std::int32_t selected = group_.getSelectedIndex();
  for (std::int32_t j = 0; j < n; ++j)
    if (j != selected && group_.getButton(j)->isSelected()) selected = j;
  // An index past the end, as after removals, counts as no selection.
  if (selected >= n) selected = -1;
  const std::int32_t focused = getFocusedIndex();
  // Movement starts at the selection when keys select, else at the focus, and falls back to the
  // other one. With neither, from is -1 and both Down and Up lead to item 0.
  std::int32_t from = keysSelect_ ? selected : focused;
  if (from < 0) from = keysSelect_ ? focused : selected;
  std::int32_t page = 1;
  // A page is one row less than fits, so a row stays in view: a list 100 high with items of 20
  // gives 5 - 1 = 4.
  if (const AbstractButton* first = group_.getButton(0); first && first->getRect().height > 0)
    page = std::max(1, getRect().height / first->getRect().height - 1);
  std::int32_t to = -1;
  if (matchKeyCommand(u"Basic.DirDown", e)) to = from + 1;
  else if (matchKeyCommand(u"Basic.DirUp", e)) to = from < 0 ? 0 : from - 1;
  else if (matchKeyCommand(u"Basic.Home", e)) to = 0;
  else if (matchKeyCommand(u"Basic.End", e)) to = n - 1;
  else if (e.keyCode == 34 && e.modifiers == 0) to = from + page;  // Page Down
  else if (e.keyCode == 33 && e.modifiers == 0) to = from < 0 ? 0 : from - page;  // Page Up
  else return -1;
  // Moves stop at the ends without wrapping: Down on the last of 5 items gives 5, clamped to 4,
  // and the key still counts as the list's. n is at least 1 here, so the range is valid.
  return std::clamp(to, 0, n - 1);
}

void ListBox::KeyHandler::onKeyPressed(const imagecompo::KeyEvent& e) {
  const std::int32_t to = list_.keyTarget(e);
  AbstractButton* b = list_.group_.getButton(to);
  if (!b) return;
  // The focus moves only if it is already in the list; otherwise the key may select an item but
  // leaves the focus where it is.
  if (list_.hasFocus() || list_.getFocusedIndex() >= 0) b->requestFocus();
  if (list_.keysSelect_ && b->isEnabled() && !b->isSelected()) b->setSelected(true);
  list_.ensureItemVisible(to, false);
}

void ListBox::onChanged(const ChangeEvent& e) {
  if (e.changed == SliderBase::kValueEvent && e.source == eventSourceOf(vscroll_.get()))
    content_->setPosition(content_->getX(), -vscroll_->getTrack()->getValue());
}

void ListBox::onPreviewLeftReleased(imagecompo::RoutedEventArgs& a) {
  // On the release, not the press: a button that gains the focus forgets a press it was given,
  // and its release would not choose it.
  if (a.current != this) return;
  for (std::int32_t j = 0; j < group_.size(); ++j) {
    AbstractButton* b = group_.getButton(j);
    // The source may be a label inside a two-column item, hence the ancestor test.
    if (b == a.event.source || b->isAncestorOf(a.event.source)) {
      if (b->isEnabled()) b->requestFocus();
      return;
    }
  }
  // A click beside the items does not take the focus away from an item that has it.
  if (!hasFocus() && getFocusedIndex() < 0) requestFocus();
}

void ListBox::onWheel(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  scrollTrackByWheel(*vscroll_->getTrack(), a.event.wheelDelta);
}

}  // namespace vell::wul
