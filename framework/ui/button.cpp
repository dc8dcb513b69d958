/*
 * Turns pointer, key and focus input into state flags, and changes of those flags into posted
 * change events. The widget listens to its own model: the event makes it repaint, and painting
 * picks shape, offsets and text colour by one state index. A release while armed also posts the
 * action, so the handlers decide whether a click counts by the order in which they disarm and
 * release. The repeater is one more change listener and works from the same bits.
 */
#include "framework/ui/button.h"

#include <algorithm>

#include "framework/ui/key_command_map.h"
#include "framework/ui/shape.h"
#include "framework/ui/text_renderer.h"

namespace vell::wul {

namespace {

constexpr std::int32_t kButtonLineSpace = 2;
constexpr std::int32_t kUnboundedInset = 999999;

}  // namespace

// ---------------------------------------------------------------- ButtonModel

void ButtonModel::setActionEvent(std::int32_t a, std::int32_t b, std::int32_t c) {
  actionValues_[0] = a;
  actionValues_[1] = b;
  actionValues_[2] = c;
  actionEnabled_ = true;
}

std::uint32_t ButtonModel::getStateBits() const {
  return (enabled_ ? kEnabled : 0) | (armed_ ? kArmed : 0) | (pressed_ ? kPressed : 0) | (rollover_ ? kRollover : 0) |
         (selected_ ? kSelected : 0) | (focused_ ? kFocused : 0);
}

// Compares with the bits of the previous post, so one event can cover several flags. An armed
// button being pressed goes from 3 to 7 and posts changed 4, value 7. lastBits_ starts at 1 to
// match a new model, which is enabled and nothing else.
void ButtonModel::fireStateChanged() {
  const std::uint32_t bits = getStateBits();
  const ChangeEvent e{source_, 0, lastBits_ ^ bits, static_cast<std::int32_t>(bits)};
  lastBits_ = bits;
  changeListeners_.fire(e);
}

void ButtonModel::fireActionPerformed() {
  if (!actionEnabled_) return;
  ActionEvent e{source_, 0, {actionValues_[0], actionValues_[1], actionValues_[2]}};
  actionListeners_.fire(e);
}

void ButtonModel::setEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // The flags are cleared directly, not through the setters, so that one event covers them all and
  // no action fires. Selected and focused stay as they are.
  if (!on) armed_ = pressed_ = rollover_ = false;
  fireStateChanged();
}

void ButtonModel::setPressed(bool on) {
  if (!enabled_ || pressed_ == on) return;
  pressed_ = on;
  // The state change is posted before the action, so change listeners hear of the release first.
  // Armed stays set after a release.
  fireStateChanged();
  if (!on && armed_) fireActionPerformed();
}

void ButtonModel::setSelected(bool on) {
  if (selected_ == on) return;
  selected_ = on;
  fireStateChanged();
}

void ButtonModel::setArmed(bool on) {
  if (armed_ == on) return;
  armed_ = on;
  fireStateChanged();
}

void ButtonModel::setRollover(bool on) {
  if (rollover_ == on) return;
  rollover_ = on;
  fireStateChanged();
}

void ButtonModel::setFocused(bool on) {
  if (focused_ == on) return;
  focused_ = on;
  fireStateChanged();
}

// ---------------------------------------------------------------- views

std::int32_t ButtonView::getStateIndex(const ButtonModel& m) {
  // Disabled wins over everything, pressed over hover, and focus looks the same as hover.
  if (!m.isEnabled()) return ButtonView::Disabled;
  const bool hover = m.isRollover() || m.isFocused();
  if (m.isSelected()) {
    if (m.isPressed()) return ButtonView::Selpreshov;
    return hover ? ButtonView::Selhov : ButtonView::Selected;
  }
  if (m.isPressed()) return ButtonView::Preshov;
  return hover ? ButtonView::Hovered : ButtonView::Normal;
}

Shape* getButtonStateShape(const ButtonView* view, const ButtonModel& model) {
  if (!view) return nullptr;
  return view->shapes[static_cast<std::size_t>(ButtonView::getStateIndex(model))].get();
}

// Works per slot: a shape used for two states is attached twice, and detachButtonView gives back
// the same number.
void attachButtonView(const ButtonView* view) {
  if (!view) return;
  for (const auto& s : view->shapes)
    if (s) s->attach();
}

void detachButtonView(const ButtonView* view) {
  if (!view) return;
  for (const auto& s : view->shapes)
    if (s) s->detach();
}

// ---------------------------------------------------------------- AbstractButton

AbstractButton::AbstractButton(imagecompo::Component* parent, std::string id, std::string className,
                               std::string typeName)
    : UIComponent(parent, std::move(id), std::move(className), std::move(typeName)) {
  // The model was built with a null source. It is set before any listener is added, since
  // onChanged drops events from another source.
  setSource(eventSourceOf(this));
  setView(getStyleButtonView(this, "view"));
  icon_ = loadImage(getStyleInt(this, "icon-src", -1));
  addChangeListener(this);
  addRoutedListener(imagecompo::kListEntered, this);
  addRoutedListener(imagecompo::kListExited, this);
  addRoutedListener(imagecompo::kListLeftPressed, this);
  addRoutedListener(imagecompo::kListLeftReleased, this);
  addKeyListener(this);
  addFocusListener(this);
  setFocusable(true);
  setVisible(true);
}

AbstractButton::~AbstractButton() {
  detachButtonView(view_.get());
  removeChangeListener(this);
}

void AbstractButton::setText(const std::u16string& text) {
  text_ = text;
  invalidate();
}

void AbstractButton::setView(std::shared_ptr<ButtonView> view) {
  // Attach first: a view shared with the old one keeps its images.
  attachButtonView(view.get());
  detachButtonView(view_.get());
  view_ = std::move(view);
}

void AbstractButton::setIcon(std::shared_ptr<image::Image> icon) {
  icon_ = std::move(icon);
  invalidate();
}

void AbstractButton::paint(imagecompo::Canvas& canvas) {
  image::Image* img = canvas.getImage().get();
  if (!view_ || !img) return;
  const std::int32_t opacity = getOpacityValue();
  const std::size_t state = static_cast<std::size_t>(ButtonView::getStateIndex(*this));
  const Rect& r = getRect();
  if (Shape* shape = view_->shapes[state].get()) shape->draw(*img, r.x, r.y, r.width, r.height, opacity);
  if (!hasBoundedInsets()) return;
  const Insets in = getContentInsets(getContainerSize());
  Rect c(r.x + in.left, r.y + in.top, r.width - in.left - in.right, r.height - in.top - in.bottom);
  if (icon_ && !c.isEmpty()) {
    const std::int32_t x = c.x + view_->textLeft[state];
    // An alignment of 0 puts the icon at the top, 1 in the middle and 2 at the bottom: 40 of
    // height and a 16 high icon give 24 * 1 / 2 = 12, plus the state's offset.
    const std::int32_t y = c.y + (c.height - icon_->height()) * view_->textAlignVer / 2 + view_->textTop[state];
    img->drawImage(icon_.get(), x - icon_->originX(), y - icon_->originY(), -icon_->originX(), -icon_->originY(),
                   icon_->width(), icon_->height());
    const std::int32_t used = icon_->width() - icon_->originX();
    c.x += used;
    c.width -= used;
  }
  if (view_->textRenderer && !c.isEmpty()) {
    view_->textRenderer->setColor(view_->textColor[state]);
    view_->textRenderer->drawTextInRect(*img, c, text_, kButtonLineSpace, view_->textAlignHor, view_->textAlignVer,
                                        view_->textLeft[state], view_->textTop[state]);
  }
}

bool AbstractButton::hitTest(std::int32_t x, std::int32_t y) {
  // Without a view any point hits; with a view but no shape for the state, the rectangle decides.
  if (!view_) return true;
  if (Shape* shape = getButtonStateShape(view_.get(), *this)) return shape->hitTest(x, y, getRect());
  return getRect().contains(x, y);
}

Insets AbstractButton::getBorderInsets() {
  Shape* shape = getButtonStateShape(view_.get(), *this);
  return shape ? shape->getInsets() : Insets{};
}

Size AbstractButton::getContentSize() {
  if (!view_) return Size{};
  Shape* normal = view_->shapes[ButtonView::Normal].get();
  const Size floor{normal ? normal->getMinimumWidth() : 0, normal ? normal->getMinimumHeight() : 0};
  if (!hasBoundedInsets()) return floor;
  std::int32_t iw = 0, ih = 0;
  if (icon_) {
    iw = icon_->width() - icon_->originX();
    ih = icon_->height() - icon_->originY();
  }
  Size t{};
  if (view_->textRenderer) t = view_->textRenderer->measureText(text_, kButtonLineSpace);
  const std::int32_t cw = iw + t.width;
  const std::int32_t ch = std::max(ih, t.height);
  const Insets content = getContentInsets(getContainerSize());
  Insets sides = content;
  if (normal) {
    const Insets s = normal->getInsets();
    auto side = [](std::int32_t shapeInset, std::int32_t contentInset) {
      // An unbounded shape side leaves the content inset alone; otherwise the larger wins, so 8
      // against 5 gives 8. With 60 of content between two such sides the width is 76, or the floor
      // if that is larger.
      return shapeInset > kUnboundedInset ? contentInset : std::max(shapeInset, contentInset);
    };
    sides = Insets{side(s.left, content.left), side(s.top, content.top), side(s.right, content.right),
                   side(s.bottom, content.bottom)};
  }
  return Size{std::max(sides.left + cw + sides.right, floor.width),
              std::max(sides.top + ch + sides.bottom, floor.height)};
}

bool AbstractButton::isEnter(const imagecompo::KeyEvent& e) {
  return e.kind == imagecompo::KeyEvent::kPressed && matchKeyCommand(u"Basic.Enter", e);
}

bool AbstractButton::acceptKey(const imagecompo::KeyEvent& e) {
  if (isEnter(e)) return true;
  // A release is claimed only for the key that pressed this button; 0 means no key is held.
  if (e.kind == imagecompo::KeyEvent::kReleased && pressingKey_ != 0 && e.keyCode == pressingKey_) return true;
  return e.kind == imagecompo::KeyEvent::kPressed && isNavigationKey(e);
}

void AbstractButton::onChanged(const ChangeEvent& event) {
  if (event.source != getSource()) return;
  const Rect v = getVisibleRect();
  if (!v.isEmpty()) invalidate(v);
}

void AbstractButton::onEntered(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  if (isEnabled() && !isRollover()) setRollover(true);
  // After onExited has disarmed the button, coming back with this flag set presses it without
  // arming, so the release then fires no action.
  if (a.event.flags & 1) setPressed(true);
  else if (isArmed()) setArmed(false);
}

void AbstractButton::onExited(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  if (isEnabled() && isRollover()) setRollover(false);
  // Disarm before the release, or setPressed(false) would fire the action; leaving the button
  // cancels the click.
  if (isArmed()) setArmed(false);
  setPressed(false);
}

void AbstractButton::onLeftPressed(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  if (!isEnabled()) return;
  // Armed goes first so that the event for the press carries both bits; ButtonRepeater starts only
  // on such an event.
  setArmed(true);
  setPressed(true);
}

void AbstractButton::onLeftReleased(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  setPressed(false);
}

void AbstractButton::onKeyPressed(const imagecompo::KeyEvent& e) {
  if (isEnter(e)) {
    // Enter is used up here even when the button is disabled and does not reach the navigation
    // keys.
    if (isEnabled()) {
      setArmed(true);
      setPressed(true);
      pressingKey_ = e.keyCode;
    }
    return;
  }
  handleNavigationKey(e);
}

void AbstractButton::onKeyReleased(const imagecompo::KeyEvent& e) {
  if (pressingKey_ != 0 && e.keyCode == pressingKey_) {
    setPressed(false);
    pressingKey_ = 0;
  }
}

void AbstractButton::onFocusGained(const imagecompo::FocusEvent&) {
  setFocused(true);
  setArmed(false);
}

void AbstractButton::onFocusLost(const imagecompo::FocusEvent&) {
  setFocused(false);
  // Same order as in onExited: once disarmed, the release fires nothing. With the key forgotten,
  // its later release is ignored.
  setArmed(false);
  setPressed(false);
  pressingKey_ = 0;
}

// ---------------------------------------------------------------- concrete buttons

void ToggleButton::onLeftPressed(imagecompo::RoutedEventArgs& a) {
  AbstractButton::onLeftPressed(a);
  // Flips after the base has posted armed and pressed, and is not undone if the pointer leaves
  // before the release.
  if (isEnabled()) setSelected(!isSelected());
}

void ToggleButton::onKeyPressed(const imagecompo::KeyEvent& e) {
  AbstractButton::onKeyPressed(e);
  if (isEnter(e) && isEnabled()) setSelected(!isSelected());
}

void RadioButton::onLeftReleased(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  const bool wasArmed = isArmed();
  // Posts the release and the action before the selection, but messages run later, so action
  // listeners already find the button selected.
  setPressed(false);
  if (isEnabled() && wasArmed) setSelected(true);
}

void RadioButton::onKeyPressed(const imagecompo::KeyEvent& e) {
  AbstractButton::onKeyPressed(e);
  if (isEnter(e) && isEnabled()) setSelected(true);
}

// ---------------------------------------------------------------- ButtonRepeater

ButtonRepeater::~ButtonRepeater() {
  if (button_) button_->removeChangeListener(this);
}

void ButtonRepeater::setButton(AbstractButton* button) {
  if (button_) button_->removeChangeListener(this);
  // Stops a repeat that the old button started, as its release will no longer be heard here.
  cancel();
  button_ = button;
  if (button_) button_->addChangeListener(this);
}

void ButtonRepeater::fire() {
  if (!actionEnabled) return;
  actionListeners.fire(ActionEvent{this, 0, {actionValues[0], actionValues[1], actionValues[2]}});
}

void ButtonRepeater::run() { fire(); }

void ButtonRepeater::onChanged(const ChangeEvent& e) {
  if (!button_ || e.source != button_->getSource()) return;
  const std::uint32_t bits = static_cast<std::uint32_t>(e.value);
  const std::uint32_t held = ButtonModel::kArmed | ButtonModel::kPressed;
  // Judges by the bits in the event, not by the live model, which may have moved on since the
  // post. A press with value 7 gives 7 & 6 = 6 and starts the repeat; a later event without the
  // pressed bit stops it, such as the one from disabling.
  if ((e.changed & ButtonModel::kPressed) && (bits & held) == held) {
    fire();
    scheduleFixedDelay(kFirstDelayMs, kIntervalMs);
  } else if (!(bits & ButtonModel::kPressed)) {
    cancel();
  }
}

}  // namespace vell::wul
