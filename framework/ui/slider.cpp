/*
 * Turns mouse, keyboard and timer input into an integer value within a range and shows it as a
 * thumb on a track, with an optional tip that displays the number. SliderBase owns the value, the
 * range, the thumb's button state and the running drag or animation, while the view supplies the
 * geometry and the painting and is handed the slider on every call. Input is converted to track
 * positions by the view, then to a value by SliderBase, and changes end in setValue, which
 * corrects the range, repaints and tells the listeners. A view has to be attached while in use,
 * because thumb and track shapes may hold pictures only then, and setView and the destructor keep
 * those calls paired.
 */
#include "framework/ui/slider.h"

#include <algorithm>
#include <cstdlib>

#include "framework/io/number_text.h"
#include "framework/io/text_encoding.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/shape.h"
#include "framework/ui/text_label.h"

namespace vell::wul {

namespace {

// Insets from this size up mean "unbounded" and are left out when a preferred size is added up.
constexpr std::int32_t kInsetLimit = 1000000;
// In nanoseconds, so 16 ms: how late a timer call may be before run() merely banks its time.
constexpr std::uint64_t kLateNs = 16'000'000;

// Multiplies in 64 bits before dividing, so products of pixel and value ranges do not overflow.
// The result is cut towards 0, and c must not be 0, which the callers check first.
std::int32_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) { return static_cast<std::int32_t>(a * b / c); }

void drawThumb(const ButtonView* view, image::Image& canvas, const Rect& r, const ButtonModel& model,
               std::int32_t opacity) {
  // No shape for the current state simply means that no thumb is painted.
  if (Shape* s = getButtonStateShape(view, model)) s->draw(canvas, r.x, r.y, r.width, r.height, opacity);
}

// Tells on which side of the thumb a point lies, in terms of value: -1 lowers it, 1 raises it and
// 0 means level with the thumb. The end is exclusive, so for a thumb covering 40 to 55 the point
// 39 gives -1 and 56 gives 1. Inversion swaps the signs because the value then grows the other
// way.
std::int32_t pageDirectionFor(const Rect& thumb, bool vertical, bool inverted, std::int32_t x, std::int32_t y) {
  const std::int32_t c = vertical ? y : x;
  const std::int32_t start = vertical ? thumb.y : thumb.x;
  const std::int64_t end = vertical ? thumb.bottom() : thumb.right();
  std::int32_t d = 0;
  if (c < start) d = -1;
  else if (c >= end) d = 1;
  return inverted ? -d : d;
}

}  // namespace

// ---------------------------------------------------------------- ScrollTrackView

void ScrollTrackView::attach() {
  if (props_.trackShape) props_.trackShape->attach();
  attachButtonView(props_.thumbButtonView.get());
}

void ScrollTrackView::detach() {
  if (props_.trackShape) props_.trackShape->detach();
  detachButtonView(props_.thumbButtonView.get());
}

// The part of the slider inside the track shape's insets. The thumb is sized and moved within it,
// while the track itself is painted over the whole rectangle.
Rect ScrollTrackView::area(SliderBase& s) const {
  const Rect& r = s.getRect();
  if (!props_.trackShape) return r;
  const Insets in = props_.trackShape->getInsets();
  return Rect(r.x + in.left, r.y + in.top, r.width - in.left - in.right, r.height - in.top - in.bottom);
}

// The thumb covers the share of the track that the extent has of the range: a track of 200, range
// 100 and extent 20 give 40.
std::int32_t ScrollTrackView::getThumbLength(SliderBase& s) {
  const Rect a = area(s);
  const std::int32_t L = props_.vertical ? a.height : a.width;
  const std::int64_t range = static_cast<std::int64_t>(s.getMaximum()) - s.getMinimum();
  if (range <= 0) return L;
  std::int32_t m = props_.thumbMinLength;
  // The look of the normal state sets a lower bound, which keeps the length the same when the
  // thumb is hovered or pressed. A picture shape reports 0 here until it is attached.
  if (props_.thumbButtonView)
    if (Shape* normal = props_.thumbButtonView->shapes[ButtonView::Normal].get())
      m = std::max(m, props_.vertical ? normal->getMinimumHeight() : normal->getMinimumWidth());
  const std::int32_t len = static_cast<std::int32_t>(static_cast<std::int64_t>(L) * s.getExtent() / range);
  // The track length is applied last and beats the minimum, so the thumb cannot outgrow a short
  // track.
  return std::min(std::max(len, m), L);
}

// Scales the value's travel, which ends at maximum - extent, onto the free pixels of the track.
// With range 0-100, extent 20, value 20, track 200 and thumb 40, the offset is 160 * 20 / 80 = 40.
// Inverted, the distance is measured from the far end: 160 * 60 / 80 = 120.
Rect ScrollTrackView::getThumbRect(SliderBase& s) {
  const Rect a = area(s);
  const std::int64_t d = static_cast<std::int64_t>(s.getMaximum()) - s.getExtent() - s.getMinimum();
  // With nothing to scroll the thumb fills the track, and this return also avoids a division by 0
  // below.
  if (d <= 0) return a;
  const std::int32_t L = props_.vertical ? a.height : a.width;
  const std::int32_t tl = getThumbLength(s);
  const std::int64_t along = props_.inverted ? static_cast<std::int64_t>(s.getMaximum()) - s.getExtent() - s.getValue()
                                             : static_cast<std::int64_t>(s.getValue()) - s.getMinimum();
  const std::int32_t offset =
      std::clamp(static_cast<std::int32_t>(static_cast<std::int64_t>(L - tl) * along / d), 0, std::max(0, L - tl));
  return props_.vertical ? Rect(a.x, a.y + offset, a.width, tl) : Rect(a.x + offset, a.y, tl, a.height);
}

std::int32_t ScrollTrackView::getTrackStart(SliderBase& s) {
  const Rect a = area(s);
  return props_.vertical ? a.y : a.x;
}

std::int32_t ScrollTrackView::getTrackEnd(SliderBase& s) {
  const Rect a = area(s);
  const std::int64_t d = static_cast<std::int64_t>(s.getMaximum()) - s.getExtent() - s.getMinimum();
  if (d <= 0) return static_cast<std::int32_t>(props_.vertical ? a.bottom() : a.right());
  const std::int32_t L = props_.vertical ? a.height : a.width;
  const std::int64_t range = static_cast<std::int64_t>(s.getMaximum()) - s.getMinimum();
  // Not the edge of the track but the pixel where `maximum` itself would fall at the thumb's pace,
  // since SliderBase spreads the full range between start and end. With range 100, extent 20,
  // track 200 and a thumb held at 50, the end is 100 * 150 / 80 = 187 past the start, so value 80
  // maps to 149, about the 150 pixels the thumb can really move.
  return getTrackStart(s) + static_cast<std::int32_t>(range * (L - getThumbLength(s)) / d);
}

std::int32_t ScrollTrackView::getTrackPosition(std::int32_t x, std::int32_t y, SliderBase& s) {
  const std::int32_t c = props_.vertical ? y : x;
  // Mirrors the pointer for inverted tracks, so that a growing position stands for a growing value
  // and the drag code needs no special case.
  return props_.inverted ? getTrackStart(s) + getTrackEnd(s) - c : c;
}

bool ScrollTrackView::isOnThumb(std::int32_t x, std::int32_t y, SliderBase& s) { return getThumbRect(s).contains(x, y); }

std::int32_t ScrollTrackView::getPageDirection(std::int32_t x, std::int32_t y, SliderBase& s) {
  // Outside the view's hit area there is no paging, so a click on a transparent part of a track
  // picture does nothing.
  if (!hitTest(x, y, s)) return 0;
  return pageDirectionFor(getThumbRect(s), props_.vertical, props_.inverted, x, y);
}

Point ScrollTrackView::getThumbCenter(SliderBase& s) {
  const Rect t = getThumbRect(s);
  return Point{t.x + t.width / 2, t.y + t.height / 2};
}

void ScrollTrackView::paint(image::Image& canvas, SliderBase& s) {
  const Rect& r = s.getRect();
  if (props_.trackShape) props_.trackShape->draw(canvas, r.x, r.y, r.width, r.height, s.getOpacityValue());
  drawThumb(props_.thumbButtonView.get(), canvas, getThumbRect(s), s.thumbModel(), s.getOpacityValue());
}

bool ScrollTrackView::hitTest(std::int32_t x, std::int32_t y, SliderBase& s) {
  // The track shape decides when there is one, so its transparent pixels can let the pointer
  // through.
  if (props_.trackShape) return props_.trackShape->hitTest(x, y, s.getRect());
  return s.getRect().contains(x, y);
}

Size ScrollTrackView::getPreferredSize() {
  Size size = props_.vertical ? Size{16, 64} : Size{64, 16};
  if (props_.trackShape) {
    const Insets in = props_.trackShape->getInsets();
    // An unbounded inset would blow up the size, so it counts as 0 and the plain 16 by 64 base
    // remains on that side.
    auto b = [](std::int32_t v) { return v < kInsetLimit ? v : 0; };
    size.width += b(in.left) + b(in.right);
    size.height += b(in.top) + b(in.bottom);
  }
  return size;
}

Insets ScrollTrackView::getInsets() { return props_.trackShape ? props_.trackShape->getInsets() : Insets{}; }

// ---------------------------------------------------------------- SliderView

void SliderView::attach() {
  if (props_.trackShape) props_.trackShape->attach();
  attachButtonView(props_.thumbButtonView.get());
}

void SliderView::detach() {
  if (props_.trackShape) props_.trackShape->detach();
  detachButtonView(props_.thumbButtonView.get());
}

// The track runs between the thumb's first and last centre instead of from edge to edge. For a
// slider 120 wide with a thumb 20 wide centred at 10, it goes from 10 to 110, and the thumb still
// stays inside the slider at both ends. getTrackStart and getTrackEnd use the same numbers and
// must change along with this.
Rect SliderView::getTrackRect(SliderBase& s) {
  const Rect& R = s.getRect();
  const SliderViewProps& p = props_;
  if (p.vertical) return Rect(R.x + R.width / 2 - p.trackWidth / 2, R.y + p.thumbCenterY, p.trackWidth, R.height - p.thumbHeight);
  return Rect(R.x + p.thumbCenterX, R.y + R.height / 2 - p.trackWidth / 2, R.width - p.thumbWidth, p.trackWidth);
}

std::int32_t SliderView::getTrackStart(SliderBase& s) {
  const Rect& R = s.getRect();
  return props_.vertical ? R.y + props_.thumbCenterY : R.x + props_.thumbCenterX;
}

std::int32_t SliderView::getTrackEnd(SliderBase& s) {
  const Rect& R = s.getRect();
  return getTrackStart(s) + (props_.vertical ? R.height - props_.thumbHeight : R.width - props_.thumbWidth);
}

// Spreads minimum to maximum over the track without regard to the extent. On a track from 10 to
// 110 with range 0-50, value 20 lies at 10 + 100 * 20 / 50 = 50, or at 70 when inverted.
Point SliderView::getThumbCenter(SliderBase& s) {
  const Rect& R = s.getRect();
  const std::int32_t start = getTrackStart(s);
  const std::int32_t end = getTrackEnd(s);
  const std::int64_t range = static_cast<std::int64_t>(s.getMaximum()) - s.getMinimum();
  std::int32_t along = start;
  // An empty range (which setValue allows) keeps the thumb at the start instead of dividing by 0.
  if (range > 0) {
    const std::int64_t v = props_.inverted ? static_cast<std::int64_t>(s.getMaximum()) - s.getValue()
                                           : static_cast<std::int64_t>(s.getValue()) - s.getMinimum();
    along = start + mulDiv(end - start, v, range);
  }
  return props_.vertical ? Point{R.x + R.width / 2, along} : Point{along, R.y + R.height / 2};
}

// Steps back from the centre by the thumb's own centre offset, which need not be half its size.
Rect SliderView::getThumbRect(SliderBase& s) {
  const Point c = getThumbCenter(s);
  return Rect(c.x - props_.thumbCenterX, c.y - props_.thumbCenterY, props_.thumbWidth, props_.thumbHeight);
}

std::int32_t SliderView::getTrackPosition(std::int32_t x, std::int32_t y, SliderBase& s) {
  const std::int32_t c = props_.vertical ? y : x;
  return props_.inverted ? getTrackStart(s) + getTrackEnd(s) - c : c;
}

bool SliderView::isOnThumb(std::int32_t x, std::int32_t y, SliderBase& s) { return getThumbRect(s).contains(x, y); }

std::int32_t SliderView::getPageDirection(std::int32_t x, std::int32_t y, SliderBase& s) {
  if (!hitTest(x, y, s)) return 0;
  return pageDirectionFor(getThumbRect(s), props_.vertical, props_.inverted, x, y);
}

void SliderView::paint(image::Image& canvas, SliderBase& s) {
  const Rect t = getTrackRect(s);
  if (props_.trackShape) props_.trackShape->draw(canvas, t.x, t.y, t.width, t.height, s.getOpacityValue());
  drawThumb(props_.thumbButtonView.get(), canvas, getThumbRect(s), s.thumbModel(), s.getOpacityValue());
}

bool SliderView::hitTest(std::int32_t x, std::int32_t y, SliderBase& s) { return s.getRect().contains(x, y); }

// The thumb's size is added to the track length because getTrackRect takes it off again, so a
// slider of this size gets a track of exactly trackLength.
Size SliderView::getPreferredSize() {
  const SliderViewProps& p = props_;
  if (p.vertical) return Size{std::max(p.thumbWidth, p.trackWidth), p.trackLength + p.thumbHeight};
  return Size{p.trackLength + p.thumbWidth, std::max(p.thumbHeight, p.trackWidth)};
}

// Accepts a finished view, handed out as it is and so possibly shared by several sliders, or one
// of two property sets, from which a new view is built at each call. Null properties and other
// types give no view, and the slider then paints nothing.
std::shared_ptr<SliderViewBase> sliderViewFromStyle(const StyleValue& value) {
  if (const auto* v = styleValueAs<std::shared_ptr<SliderViewBase>>(value)) return *v;
  if (const auto* r = styleValueAs<std::shared_ptr<const ScrollTrackViewProps>>(value))
    return *r ? std::make_shared<ScrollTrackView>(**r) : nullptr;
  if (const auto* r = styleValueAs<std::shared_ptr<const SliderViewProps>>(value))
    return *r ? std::make_shared<SliderView>(**r) : nullptr;
  return nullptr;
}

// ---------------------------------------------------------------- SliderBase

SliderBase::SliderBase(imagecompo::Component* parent, std::string id, std::string className, std::string typeName,
                       std::int32_t extent)
    : UIComponent(parent, std::move(id), std::move(className), std::move(typeName)), extent_(extent) {
  // Thumb events name the slider as their source, and the slider listens to its own thumb so that
  // a change of state repaints it.
  thumb_.setSource(eventSourceOf(this));
  thumb_.addChangeListener(this);
  setView(sliderViewFromStyle(getStyleSheet().findProperty(this, "view")));
  addRoutedListener(imagecompo::kListEntered, this);
  addRoutedListener(imagecompo::kListExited, this);
  addRoutedListener(imagecompo::kListLeftPressed, this);
  addRoutedListener(imagecompo::kListLeftReleased, this);
  addRoutedListener(imagecompo::kListMoved, this);
  addFocusListener(this);
  addKeyListener(this);
  setFocusable(true);
  setVisible(true);
  // Left to the end because creating the tip already reads the slider's id, class name, parents
  // and value.
  if (styleNumber(this, "number-tip-enabled", 0) != 0) setTipEnabled(true);
}

SliderBase::~SliderBase() {
  // The timer and the tip both refer back to this object, so they are cut off while its members
  // are still alive. The view's detach pairs with the attach in setView.
  cancel();
  setTipEnabled(false);
  if (view_) view_->detach();
}

void SliderBase::setView(std::shared_ptr<SliderViewBase> view) {
  // The new view is attached before the old one is released. If both are the same view or share
  // shapes, the use count does not touch 0 and the pictures are not dropped and loaded again.
  if (view) view->attach();
  if (view_) view_->detach();
  view_ = std::move(view);
}

// The listener joins two sources, the value and the thumb's button state, so it is also called
// when nothing but hover or press changes. Value changes carry kValueEvent.
void SliderBase::addChangeListener(ChangeListener* l) {
  valueListeners_.add(l);
  thumb_.addChangeListener(l);
}

void SliderBase::removeChangeListener(ChangeListener* l) {
  valueListeners_.remove(l);
  thumb_.removeChangeListener(l);
}

// The top value is maximum - extent: with 0-100 and extent 20, 95 becomes 80. The extent must
// already fit the range, which setValue and animateToValue see to first, or the result could drop
// below the minimum.
std::int32_t SliderBase::clampToRange(std::int32_t v) const {
  if (v < minimum_) return minimum_;
  return std::min(v, maximum_ - extent_);
}

// Returns whether the value changed, and repaints and notifies just in that case. `stop` ends a
// running animation; the animation's own steps pass false so as not to end themselves.
bool SliderBase::setValue(std::int32_t v, bool stop) {
  if (stop) stopAnimation();
  // Range fields that contradict each other are put right here: a maximum below the minimum is
  // raised to it, and the extent is then cut to the range that is left.
  maximum_ = std::max(maximum_, minimum_);
  extent_ = static_cast<std::int32_t>(std::min<std::int64_t>(extent_, static_cast<std::int64_t>(maximum_) - minimum_));
  v = clampToRange(v);
  if (v == value_) return false;
  // Stored before the listeners run, so they read the new value from the slider.
  value_ = v;
  invalidate();
  valueListeners_.fire(ChangeEvent{owner_ ? owner_ : eventSourceOf(this), 0, kValueEvent, v});
  return true;
}

// Moves to the value over time and returns false when there is nowhere to go, which onKeyPressed
// relies on. With animation switched off it sets the value at once and reports the same way.
bool SliderBase::animateToValue(std::int32_t v) {
  if (!animationEnabled_) return setValue(v, true);
  // A target outside the range could never be reached, and the 60 Hz timer would run on for
  // ever: aim at the nearest reachable value instead.
  maximum_ = std::max(maximum_, minimum_);
  extent_ = static_cast<std::int32_t>(std::min<std::int64_t>(extent_, static_cast<std::int64_t>(maximum_) - minimum_));
  v = clampToRange(v);
  if (v == value_) {
    stopAnimation();
    return false;
  }
  // A call during a running move replaces target and speed and keeps the timer going. The banked
  // time is dropped, as it belonged to the old speed.
  target_ = v;
  carried_ = 0;
  const std::int64_t d = std::abs(static_cast<std::int64_t>(v) - value_);
  // Distances under half of block plus unit take about 90 ms, longer ones about 180. With block 10
  // and unit 1, a move of 1 runs at 1000 / 90 = 11 units per second and a move of 10 at 55. As the
  // distance is at least 1 here, the speed cannot be 0.
  const std::int64_t k = d < (static_cast<std::int64_t>(block_) + unit_) / 2 ? 90 : 180;
  speed_ = static_cast<std::int32_t>(std::min<std::int64_t>(d * 1000 / k, 0x7FFFFFFF));
  if (!animating_) {
    animating_ = true;
    scheduleFixedRate(kAnimationStepMs, kAnimationStepMs);
  }
  return true;
}

void SliderBase::stopAnimation() {
  // Leaves the timer alone unless an animation is running, so calling it repeatedly does no harm.
  if (!animating_) return;
  animating_ = false;
  cancel();
}

void SliderBase::run() {
  // A call that still arrives after the animation was stopped cancels the timer and changes
  // nothing.
  if (!animating_) {
    cancel();
    return;
  }
  carried_ += static_cast<std::int32_t>(kAnimationStepMs);
  // A call that comes too late just keeps its time in carried_, and the next punctual one covers
  // it with a larger step.
  if (firedPass() - firedDue() >= kLateNs) return;
  // Distance for the banked milliseconds. At speed 11 it stays 0 until 91 ms have gathered and
  // then becomes 1.
  const std::int64_t a = static_cast<std::int64_t>(carried_) * speed_ / 1000;
  // A step too short to move keeps its time, so slow moves still arrive.
  if (a == 0) return;
  carried_ = 0;
  // Limits the target again, because the range may have changed since the move began. Otherwise
  // the target could lie where the value cannot go.
  const std::int32_t target = clampToRange(target_);
  const std::int64_t r = static_cast<std::int64_t>(target) - value_;
  // The last step lands exactly on the target instead of passing it.
  if (std::abs(r) <= a) {
    setValue(target, true);
    stopAnimation();
    return;
  }
  setValue(value_ + static_cast<std::int32_t>(std::clamp<std::int64_t>(r, -a, a)), false);
}

// The value as a position between the view's track start and end, counted in the direction of
// growing value even on inverted tracks. Returns 0 without a view or when track or range is empty.
std::int32_t SliderBase::getThumbPosition() {
  if (!view_) return 0;
  const std::int32_t s = view_->getTrackStart(*this), e = view_->getTrackEnd(*this);
  const std::int64_t range = static_cast<std::int64_t>(maximum_) - minimum_;
  if (e - s <= 0 || range <= 0) return 0;
  return s + mulDiv(static_cast<std::int64_t>(value_) - minimum_, e - s, range);
}

// The inverse of getThumbPosition. Positions beyond the track are pulled to its ends, and an empty
// track or range leaves the value as it is.
void SliderBase::setValueFromThumbPosition(std::int32_t p) {
  if (!view_) return;
  const std::int32_t s = view_->getTrackStart(*this), e = view_->getTrackEnd(*this);
  const std::int64_t len = static_cast<std::int64_t>(e) - s;
  const std::int64_t range = static_cast<std::int64_t>(maximum_) - minimum_;
  if (len < 1 || range < 1) return;
  const std::int64_t c = std::clamp<std::int64_t>(static_cast<std::int64_t>(p) - s, 0, len);
  // Adds half the pixels of one value before dividing, so the thumb snaps to the nearest value.
  // With 200 pixels for a range of 10, position 50 gives 10 * 60 / 200 = 3 and position 49 gives
  // 2. Where values outnumber pixels the addition is 0.
  setValue(static_cast<std::int32_t>(range * (c + len / range / 2) / len + minimum_), true);
}

void SliderBase::setTipEnabled(bool on) {
  if (on == (tip_ != nullptr)) return;
  if (!on) {
    // The local pointer keeps the tip alive until it has let go of the slider and left its parent.
    // Taking it out of tip_ first also makes the slider count as having no tip meanwhile.
    boost::intrusive_ptr<SliderTip> tip = std::move(tip_);
    tip->setSlider(nullptr);
    if (imagecompo::Component* p = tip->getParent()) p->removeChild(tip.get());
    return;
  }
  // The tip becomes a child of the topmost component, so its position is in that component's
  // coordinates and place() has to convert.
  imagecompo::Component* root = this;
  while (root->getParent()) root = root->getParent();
  // `false` makes the pointer take over the reference the new object starts with instead of adding
  // one, which would keep the tip from being freed.
  tip_ = boost::intrusive_ptr<SliderTip>(
      new SliderTip(root, getId() + "_CurrentValueTip", getClassName() + "_CurrentValueTip"), false);
  tip_->setSlider(this);
}

// The signed change a key press asks for, or 0 if the key means nothing to this slider. Direction
// keys count just along the slider's own axis and move by unit_, while key codes 33 and 34 move by
// block_. Inversion flips the sign so that the thumb still follows the arrow.
std::int32_t SliderBase::getKeyStep(const imagecompo::KeyEvent& e) const {
  if (!view_ || e.kind != imagecompo::KeyEvent::kPressed) return 0;
  const std::int32_t s = view_->isInverted() ? -1 : 1;
  if (view_->isVertical()) {
    if (matchKeyCommand(u"Basic.DirUp", e)) return -unit_ * s;
    if (matchKeyCommand(u"Basic.DirDown", e)) return unit_ * s;
  } else {
    if (matchKeyCommand(u"Basic.DirLeft", e)) return -unit_ * s;
    if (matchKeyCommand(u"Basic.DirRight", e)) return unit_ * s;
  }
  if (e.keyCode == 33) return -block_ * s;
  if (e.keyCode == 34) return block_ * s;
  return 0;
}

// Navigation keys are claimed too, because onKeyPressed passes them on when the value does not
// move.
bool SliderBase::acceptKey(const imagecompo::KeyEvent& e) {
  return (e.kind == imagecompo::KeyEvent::kPressed && isNavigationKey(e)) || getKeyStep(e) != 0;
}

void SliderBase::onKeyPressed(const imagecompo::KeyEvent& e) {
  const std::int32_t step = getKeyStep(e);
  // A key without a step, or one pressing against the end of the range, produces no move and is
  // treated as navigation instead. The step counts from the current value, even in the middle of
  // an animation.
  if (!animateToValue(value_ + step)) handleNavigationKey(e);
}

void SliderBase::paint(imagecompo::Canvas& canvas) {
  if (view_ && canvas.getImage()) view_->paint(*canvas.getImage(), *this);
}

bool SliderBase::hitTest(std::int32_t x, std::int32_t y) { return view_ ? view_->hitTest(x, y, *this) : true; }

Size SliderBase::getContentSize() { return view_ ? view_->getPreferredSize() : Size{}; }

Insets SliderBase::getBorderInsets() { return view_ ? view_->getInsets() : Insets{}; }

// Mouse positions are relative to the component that raised the event, so they are converted when
// that is not the slider itself.
Point SliderBase::localPoint(const imagecompo::RoutedMouseEvent& e) const {
  Point p{e.x, e.y};
  if (e.source && e.source != this) convertPointFrom(e.source, p);
  return p;
}

// Shows the thumb as hovered, and as pressed too if the left button is down. Focus uses it as
// well, to highlight the thumb without a mouse.
void SliderBase::thumbHover(bool leftHeld) {
  if (thumb_.isEnabled()) thumb_.setRollover(true);
  if (leftHeld) thumb_.setPressed(true);
  else thumb_.setArmed(false);
}

void SliderBase::thumbUnhover() {
  if (thumb_.isEnabled() && thumb_.isRollover()) thumb_.setRollover(false);
  thumb_.setArmed(false);
  thumb_.setPressed(false);
}

void SliderBase::onEntered(imagecompo::RoutedEventArgs& a) {
  const Point p = localPoint(a.event);
  if (view_ && view_->isOnThumb(p.x, p.y, *this)) thumbHover((a.event.flags & 1) != 0);
}

void SliderBase::onExited(imagecompo::RoutedEventArgs&) { thumbUnhover(); }

void SliderBase::onLeftPressed(imagecompo::RoutedEventArgs& a) {
  // Marked as handled before the checks, so a press on a disabled slider or one without a view is
  // also consumed.
  a.handled = true;
  if (!view_ || !thumb_.isEnabled()) return;
  const Point p = localPoint(a.event);
  if (view_->isOnThumb(p.x, p.y, *this)) {
    thumb_.setArmed(true);
    thumb_.setPressed(true);
    // Remembers where the thumb and the pointer were, so dragging moves by the difference and the
    // thumb does not jump to the pointer. A second press during a drag keeps the first grab point,
    // and the capture is taken once.
    if (!dragging_) {
      dragging_ = true;
      dragStart_ = getThumbPosition();
      dragGrab_ = view_->getTrackPosition(p.x, p.y, *this);
      pushCapture(this, true);
    }
    return;
  }
  // A press beside the thumb moves one block towards the pointer, and animateToValue keeps the
  // target within the range.
  const std::int32_t dir = view_->getPageDirection(p.x, p.y, *this);
  if (dir != 0) animateToValue(value_ + dir * block_);
}

void SliderBase::onLeftReleased(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  // The drag ends and the capture is given back before the view is consulted, so this happens even
  // if the view was removed during the drag.
  if (dragging_) {
    dragging_ = false;
    releaseCapture(this);
  }
  thumb_.setPressed(false);
  const Point p = localPoint(a.event);
  // The thumb keeps its hover look if the button was released over it.
  if (!view_ || !view_->isOnThumb(p.x, p.y, *this)) thumbUnhover();
}

void SliderBase::onMoved(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  if (!view_) return;
  const Point p = localPoint(a.event);
  if (dragging_) {
    // Thumb start plus pointer travel: a thumb at 60 grabbed at 65 goes to 70 when the pointer
    // reaches 75. Hovering is not looked at while dragging, as the pointer may be far from the
    // thumb.
    setValueFromThumbPosition(dragStart_ + view_->getTrackPosition(p.x, p.y, *this) - dragGrab_);
    return;
  }
  if (view_->isOnThumb(p.x, p.y, *this)) thumbHover((a.event.flags & 1) != 0);
  else thumbUnhover();
}

void SliderBase::onFocusGained(const imagecompo::FocusEvent&) { thumbHover(false); }

void SliderBase::onFocusLost(const imagecompo::FocusEvent&) { thumbUnhover(); }

void SliderBase::onChanged(const ChangeEvent&) { invalidate(); }

// ---------------------------------------------------------------- SliderTip

SliderTip::SliderTip(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "SliderTip") {
  renderer_ = getStyleTextRenderer(this, "text-renderer");
  // styleNumber takes a signed default, so opaque black is passed as a negative number and cast
  // back without changing its bits.
  color_ = static_cast<std::uint32_t>(styleNumber(this, "text-color", static_cast<std::int32_t>(0xFF000000u)));
  suffix_ = text::stringToWide(getStyleValueOr<std::string>(this, "text-suffix", std::string()), 932);
  // Starts hidden until the slider is pressed. It takes neither focus nor pointer because it lies
  // over the thumb being dragged.
  setVisible(false);
  setFocusable(false);
  setPointerTransparent(true);
}

// Removes its listeners through slider_, so the slider must still exist or have cleared this link,
// as its own destructor does.
SliderTip::~SliderTip() { setSlider(nullptr); }

// Leaves the old slider completely before joining the new one, so the tip is not registered with
// two. The pointer is not owned, and null just disconnects.
void SliderTip::setSlider(SliderBase* slider) {
  if (slider_) {
    slider_->removeRoutedListener(imagecompo::kListLeftPressed, this);
    slider_->removeRoutedListener(imagecompo::kListLeftReleased, this);
    slider_->removeRoutedListener(imagecompo::kListExited, this);
    slider_->removeChangeListener(this);
  }
  slider_ = slider;
  if (!slider_) return;
  slider_->addRoutedListener(imagecompo::kListLeftPressed, this, true);
  slider_->addRoutedListener(imagecompo::kListLeftReleased, this, true);
  slider_->addRoutedListener(imagecompo::kListExited, this, true);
  slider_->addChangeListener(this);
  // Later changes arrive through onChanged, so the text has to be set once here for the value the
  // slider already has.
  text_ = text::intToWString(slider_->getValue(), 0, u' ') + suffix_;
}

void SliderTip::place() {
  imagecompo::Component* parent = getParent();
  if (!slider_ || !parent || !slider_->getView()) return;
  const Size container{parent->getRect().width, parent->getRect().height};
  // The size comes first, since the text's width changes with its digits and the centring below
  // needs the final width.
  setSize(container, computeSize(container));
  Point c = slider_->getView()->getThumbCenter(*slider_);
  // If the thumb's centre cannot be converted to the parent's coordinates, the tip stays where it
  // is.
  if (!parent->convertPointFrom(slider_, c)) return;
  const Rect& r = getRect();
  // Passes the distance from the present corner to the wanted one: centre 100, width 30 and
  // current x 40 give 45, which leads to x 85.
  setLocation(c.x - r.width / 2 - r.x, c.y - r.height / 2 - r.y);
}

void SliderTip::onLeftPressed(imagecompo::RoutedEventArgs&) {
  if (!slider_ || !getParent()) return;
  // Placed before it is shown, so it does not appear at the spot of the last press.
  place();
  setVisible(true);
}

void SliderTip::onLeftReleased(imagecompo::RoutedEventArgs&) { setVisible(false); }

void SliderTip::onExited(imagecompo::RoutedEventArgs&) { setVisible(false); }

// Called for changes of the thumb's state as well as of the value, so the text may be rebuilt
// unchanged. It must be set before place(), which fits the tip's size to it.
void SliderTip::onChanged(const ChangeEvent&) {
  if (!slider_) return;
  text_ = text::intToWString(slider_->getValue(), 0, u' ') + suffix_;
  invalidate();
  place();
}

void SliderTip::paint(imagecompo::Canvas& canvas) {
  UIComponentWithBG::paint(canvas);
  image::Image* img = canvas.getImage().get();
  // The text needs finite insets, because its position comes from the content rectangle.
  if (!img || !renderer_ || !hasBoundedInsets()) return;
  const Rect c = getContentRect();
  renderer_->setColor(color_);
  renderer_->drawTextAt(*img, c.x, c.y, text_, 2);
}

Size SliderTip::getContentSize() {
  // Uses the same last argument as the drawing call in paint, so the measured size belongs to the
  // text as drawn. Without a renderer the text counts as empty.
  const Size s = renderer_ ? renderer_->measureText(text_, 2) : Size{};
  return computePreferredSize(s.width, s.height);
}

}  // namespace vell::wul
