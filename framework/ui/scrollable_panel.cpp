/*
 * Shows a component through a window by shifting it against the values of two scroll tracks.
 * onResized passes the content's rectangle and the window's size to the bars, and value events
 * from either bar lead to placeContent. Setting the content does not refit the bars; that waits
 * for the next onResized.
 */
#include "framework/ui/scrollable_panel.h"

#include "framework/ui/layout.h"

namespace vell::wul {

ScrollablePanel::ScrollablePanel(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "ScrollablePanel") {
  // The order of creation matters: ScrollableLayout takes the first three children as window,
  // vertical bar and horizontal bar.
  window_ = boost::intrusive_ptr<Panel>(new Panel(this, "", "-wul-scrollablepanel-window"), false);
  vscroll_ = boost::intrusive_ptr<Scrollbar>(new Scrollbar(this, "", "-wul-scrollablepanel-vscroll", true), false);
  hscroll_ = boost::intrusive_ptr<Scrollbar>(new Scrollbar(this, "", "-wul-scrollablepanel-hscroll", false), false);
  if (!getLayout()) setLayout(std::make_shared<ScrollableLayout>());
  setFocusable(true);
  setVisible(true);
  addRoutedListener(imagecompo::kListWheel, this);
  vscroll_->getTrack()->addChangeListener(this);
  hscroll_->getTrack()->addChangeListener(this);
}

ScrollablePanel::~ScrollablePanel() {
  vscroll_->getTrack()->removeChangeListener(this);
  hscroll_->getTrack()->removeChangeListener(this);
}

void ScrollablePanel::placeContent() {
  if (!content_) return;
  // Values of 30 across and 120 down put the content at (-30, -120).
  content_->setPosition(-hscroll_->getTrack()->getValue(), -vscroll_->getTrack()->getValue());
}

void ScrollablePanel::onResized() {
  if (!content_) return;
  const Rect& p = content_->getRect();
  ScrollTrack* v = vscroll_->getTrack();
  ScrollTrack* h = hscroll_->getTrack();
  vscroll_->setMinimum(p.y);
  vscroll_->setMaximum(p.y + p.height);
  // The window's size counts here, not the panel's, since the content is seen through the window.
  vscroll_->setVisibleAmount(window_->getRect().height);
  v->setValue(v->getValue(), true);
  hscroll_->setMinimum(p.x);
  hscroll_->setMaximum(p.x + p.width);
  hscroll_->setVisibleAmount(window_->getRect().width);
  h->setValue(h->getValue(), true);
  placeContent();
  // With a fixed unit of 10, a wheel notch scrolls by 30.
  v->setUnitIncrement(10);
  h->setUnitIncrement(10);
}

void ScrollablePanel::onChanged(const ChangeEvent& e) {
  if (e.changed != SliderBase::kValueEvent) return;
  if (e.source == eventSourceOf(vscroll_.get()) || e.source == eventSourceOf(hscroll_.get())) placeContent();
}

void ScrollablePanel::onWheel(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  scrollTrackByWheel(*vscroll_->getTrack(), a.event.wheelDelta);
}

}  // namespace vell::wul
