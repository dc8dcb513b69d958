/*
 * Joins two buttons and a track into one bar. Button actions, forwarded keys and the wheel each
 * become a target value that the track animates to. The range setters write to the track at once
 * and then recheck whether there is anything to scroll.
 */
#include "framework/ui/scroll_bar.h"

namespace vell::wul {

Scrollbar::Scrollbar(imagecompo::Component* parent, std::string id, std::string className, bool vertical)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "Scrollbar"), vertical_(vertical) {
  const std::string axis = vertical ? "-wul-v-scrollbar-" : "-wul-h-scrollbar-";
  up_ = boost::intrusive_ptr<PushButton>(new PushButton(this, "", axis + "up"), false);
  track_ = boost::intrusive_ptr<ScrollTrack>(new ScrollTrack(this, "", axis + "track"), false);
  down_ = boost::intrusive_ptr<PushButton>(new PushButton(this, "", axis + "down"), false);
  // Makes the bar the source of the track's events; ListBox and ScrollablePanel compare against
  // the bar, not the track.
  track_->setOwner(eventSourceOf(this));
  up_->setFocusable(false);
  down_->setFocusable(false);
  // The action value, 0 for up and 1 for down, is how onAction tells the buttons apart.
  upRepeater_.actionValues[0] = 0;
  upRepeater_.actionEnabled = true;
  upRepeater_.actionListeners.add(this);
  upRepeater_.setButton(up_.get());
  downRepeater_.actionValues[0] = 1;
  downRepeater_.actionEnabled = true;
  downRepeater_.actionListeners.add(this);
  downRepeater_.setButton(down_.get());
  addKeyListener(&keys_);
  setFocusable(true);
  setVisible(true);
}

Scrollbar::~Scrollbar() {
  removeKeyListener(&keys_);
  // The buttons are reference counted and may outlive the repeaters, so the two are parted here.
  upRepeater_.setButton(nullptr);
  downRepeater_.setButton(nullptr);
}

void Scrollbar::setEnabled(bool on) {
  track_->thumbModel().setEnabled(on);
  up_->setEnabled(on);
  down_->setEnabled(on);
}

void Scrollbar::autoEnable() {
  if (!autoEnable_) return;
  // The difference is taken in 64 bits so extreme bounds cannot overflow. A range of 100 with an
  // extent of 100 disables the bar; an extent of 99 enables it.
  const std::int64_t range = static_cast<std::int64_t>(track_->getMaximum()) - track_->getMinimum();
  setEnabled(track_->getExtent() < range);
}

void Scrollbar::setMinimum(std::int32_t value) {
  track_->setMinimum(value);
  track_->invalidate();
  autoEnable();
}

void Scrollbar::setMaximum(std::int32_t value) {
  track_->setMaximum(value);
  track_->invalidate();
  autoEnable();
}

void Scrollbar::setVisibleAmount(std::int32_t extent) {
  track_->setExtent(extent);
  track_->invalidate();
  // A block is one unit of value short of the visible amount, and at least 1 even for an extent of
  // 0.
  track_->setBlockIncrement(std::max(extent - 1, 1));
  autoEnable();
}

void Scrollbar::onAction(const ActionEvent& e) {
  const bool inverted = track_->getView() && track_->getView()->isInverted();
  const std::int32_t unit = track_->getUnitIncrement();
  std::int32_t step = 0;
  if (e.values[0] == 0) step = -unit;
  else if (e.values[0] == 1) step = unit;
  else return;
  // With value 50 and unit 10, up aims at 40, or at 60 when the view is inverted.
  track_->animateToValue(track_->getValue() + (inverted ? -step : step));
}

bool Scrollbar::acceptKey(const imagecompo::KeyEvent& e) { return track_->acceptKey(e); }

void Scrollbar::KeyForwarder::onKeyPressed(const imagecompo::KeyEvent& e) {
  ScrollTrack& t = *bar_.track_;
  // A key that starts no move on the track is passed on as a navigation key.
  if (!t.animateToValue(t.getValue() + t.getKeyStep(e))) bar_.handleNavigationKey(e);
}

void scrollTrackByWheel(ScrollTrack& track, std::int32_t wheelDelta) {
  const std::int32_t s = track.getView() && track.getView()->isInverted() ? 1 : -1;
  // Multiplying before dividing keeps partial notches: unit 10 and delta 40 give 10. A delta of
  // -120 gives -30, which raises the value by 30 unless the view is inverted.
  const std::int64_t step = static_cast<std::int64_t>(track.getUnitIncrement()) * wheelDelta * 3 / 120;
  track.animateToValue(static_cast<std::int32_t>(track.getValue() + s * step));
}

}  // namespace vell::wul
