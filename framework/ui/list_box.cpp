#include "framework/ui/list_box.h"

#include "framework/ui/text_label.h"

namespace vell::wul {

ListBox::ListBox(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "ListBox") {
  content_ = boost::intrusive_ptr<Panel>(new Panel(this, "", "-wul-listbox-content"), false);
  vscroll_ = boost::intrusive_ptr<Scrollbar>(new Scrollbar(this, "", "-wul-listbox-vscroll", true), false);
  group_.setEventSource(eventSourceOf(this));
  group_.setSelectedEventWord(kSelectedWord);
  group_.setCurrentEventWord(kCurrentWord);
  group_.setCurrentEventsEnabled(true);
  setFocusable(true);
  setVisible(true);
  addRoutedListener(imagecompo::kListWheel, this);
  vscroll_->getTrack()->addChangeListener(this);
}

ListBox::~ListBox() {
  vscroll_->getTrack()->removeChangeListener(this);
  group_.removeAll();
}

void ListBox::addItem(const std::u16string& text) {
  AbstractButtonRef item(new RadioButton(content_.get(), "", "-wul-listbox-item-button"), false);
  item->setText(text);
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
  group_.insert(index, std::move(item));
  if (relayout) updateItemLayout();
}

void ListBox::removeItem(std::int32_t index) {
  const AbstractButtonRef item(group_.getButton(index));
  if (!item) return;
  group_.remove(index);
  item->setVisible(false);
  content_->removeChild(item.get());
}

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
  updateScroll();
}

void ListBox::updateScroll() {
  ScrollTrack* t = vscroll_->getTrack();
  const Rect& p = content_->getRect();
  vscroll_->setMinimum(p.y);
  vscroll_->setMaximum(p.y + p.height);
  vscroll_->setVisibleAmount(getRect().height);
  t->setValue(t->getValue(), true);
  content_->setPosition(content_->getX(), -t->getValue());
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
  updateItemLayout();
  ensureItemVisible(index, false);
}

void ListBox::ensureItemVisible(std::int32_t index, bool toTop) {
  AbstractButton* b = group_.getButton(index);
  if (!b) return;
  ScrollTrack* t = vscroll_->getTrack();
  const std::int32_t y = b->getY() + b->getRect().y;
  const std::int32_t h = b->getRect().height;
  const std::int32_t v = t->getValue();
  const std::int32_t e = t->getExtent();
  if (toTop) t->setValue(y, true);
  else if (y < v) t->setValue(y, true);
  else if (y + h > v + e) t->setValue(y + h - e, true);
}

void ListBox::onChanged(const ChangeEvent& e) {
  if (e.changed == SliderBase::kValueEvent && e.source == eventSourceOf(vscroll_.get()))
    content_->setPosition(content_->getX(), -vscroll_->getTrack()->getValue());
}

void ListBox::onWheel(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  scrollTrackByWheel(*vscroll_->getTrack(), a.event.wheelDelta);
}

}  // namespace vell::wul
