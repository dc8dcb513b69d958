/*
 * Edits one line of text stored as code points, with the caret and both selection ends kept as
 * indices into it. Typed characters pass through onKeyTyped() to insertCodePoint(), while editing
 * keys, mouse and clipboard use the same selection and caret methods. setCaretPosition() is where
 * the caret, selection, scroll offset and blinking are brought into line, so code that changes
 * text_ directly must follow it with that call or with updateCaretRect(). Painting, hit testing
 * and the caret rectangle each add up character advances from the same start, the text area's left
 * edge less scrollX_, and must go on agreeing.
 */
#include "framework/ui/edit_box.h"

#include <algorithm>

#include "framework/io/shell.h"
#include "framework/screen/canvas.h"
#include "framework/ui/shape.h"
#include "framework/ui/text_renderer.h"

namespace vell::wul {

namespace {

// getContentSize() counts an inset of this size or more as 0.
constexpr std::int32_t kShapeInsetLimit = 1000000;

bool isHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The event's point in the box's own coordinates.
Point localPoint(const imagecompo::Component& self, const imagecompo::RoutedMouseEvent& e) {
  Point p{e.x, e.y};
  if (e.source && e.source != &self) self.convertPointFrom(e.source, p);
  return p;
}

}  // namespace

std::vector<char32_t> utf16ToCodePoints(const std::u16string& text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (isHigh(u)) {
      if (i + 1 < text.size() && isLow(text[i + 1])) {
        // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
        ++i;
      } else {
        // Never a NUL, and the next unit stays: a broken pair must not eat a good character.
        out.push_back(EditBox::kReplacement);
      }
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// The reverse of utf16ToCodePoints(): 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
// D83D and lower bits 0x200 give DE00. Values above 0x10FFFF are dropped, and a lone surrogate is
// written out as it stands.
std::u16string codePointsToUtf16(const char32_t* begin, const char32_t* end) {
  std::u16string out;
  for (const char32_t* p = begin; p != end; ++p) {
    const char32_t c = *p;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// ---------------------------------------------------------------- construction

EditBox::EditBox(imagecompo::Component* parent, std::string id, std::string className)
    : UIComponent(parent, std::move(id), std::move(className), "EditBox") {
  setView(getStyleValueOr<std::shared_ptr<EditBoxView>>(this, "view", nullptr));
  addKeyListener(this);
  addRoutedListener(imagecompo::kListLeftPressed, this);
  addRoutedListener(imagecompo::kListLeftReleased, this);
  addRoutedListener(imagecompo::kListMoved, this);
  addFocusListener(this);
  setFocusable(true);
  setVisible(true);
}

EditBox::~EditBox() {
  // Stops the blink timer, whose run() would otherwise touch this object after it is gone.
  cancel();
  setView(nullptr);
}

void EditBox::setView(std::shared_ptr<EditBoxView> view) {
  auto each = [](const EditBoxView* v, bool attach) {
    if (!v) return;
    for (const std::shared_ptr<Shape>& s : {v->shapeNormal, v->shapeFocused, v->shapeDisabled})
      if (s) attach ? s->attach() : s->detach();
  };
  // The new view is attached before the old one is detached, so a shape used by both, or the same
  // view set again, does not pass through a moment with no user.
  each(view.get(), true);
  each(view_.get(), false);
  view_ = std::move(view);
}

void EditBox::setEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  invalidate();
}

// ---------------------------------------------------------------- text

void EditBox::setText(const std::u16string& text) {
  text_.clear();
  // The caret stays at the start of the new text; insertText() does not move it.
  caret_ = anchor_ = end_ = 0;
  scrollX_ = 0;
  insertText(0, text);
  updateCaretRect();
  invalidate();
}

std::u16string EditBox::getText() const { return codePointsToUtf16(text_.data(), text_.data() + text_.size()); }

std::u16string EditBox::getTextRange(std::int32_t from, std::int32_t to) const {
  const std::int32_t n = getLength();
  from = std::clamp(from, 0, n);
  // The lower bound is from, so a reversed range is empty: in five characters, 4 to 2 becomes 4 to
  // 4.
  to = std::clamp(to, from, n);
  return codePointsToUtf16(text_.data() + from, text_.data() + to);
}

std::u16string EditBox::getSelectedText() const {
  if (!hasSelection()) return {};
  const std::int32_t n = getLength();
  const std::int32_t a = std::min(n, anchor_), b = std::min(n, end_);
  return getTextRange(std::min(a, b), std::max(a, b));
}

// Changes the text only; the caret, selection and repaint are left to the caller. A surrogate pair
// counts once towards maxLength_, and text that does not fit is cut: with a limit of 5 and 3
// characters present, "abcd" adds "ab" and returns 2.
std::int32_t EditBox::insertText(std::int32_t index, const std::u16string& text) {
  std::int32_t at = std::clamp(index, 0, getLength());
  std::int32_t inserted = 0;
  for (char32_t c : utf16ToCodePoints(text)) {
    if (getLength() >= maxLength_) break;
    text_.insert(text_.begin() + at, c);
    ++at;
    ++inserted;
  }
  return inserted;
}

void EditBox::insertAtCaret(const std::u16string& text) {
  // Goes first even for an empty text, so the selection is removed in that case too; it also moves
  // the caret to where the selection began and makes room under maxLength_.
  deleteSelection();
  if (text.empty() || getLength() >= maxLength_) return;
  const std::int32_t n = insertText(caret_, text);
  invalidate();
  setCaretPosition(caret_ + n, false);
}

void EditBox::clear() {
  caret_ = anchor_ = end_ = 0;
  text_.clear();
  scrollX_ = 0;
  updateCaretRect();
  invalidate();
}

// Leaves caret_ alone, so it can point past the end until the caller corrects it. A range whose
// end lies before its start erases nothing.
void EditBox::eraseRange(std::int32_t from, std::int32_t to) {
  const std::int32_t n = getLength();
  from = std::clamp(from, 0, n);
  to = std::clamp(to, from, n);
  text_.erase(text_.begin() + from, text_.begin() + to);
}

// ---------------------------------------------------------------- caret and selection

bool EditBox::hasSelection() const {
  // The ends are stored as given and may lie past the text after it shrinks, so both are cut to
  // the length first: with 3 characters, 5 and 3 both become 3 and nothing is selected.
  const std::int32_t n = getLength();
  return std::min(n, anchor_) != std::min(n, end_);
}

void EditBox::setSelection(std::int32_t anchor, std::int32_t end) {
  anchor_ = anchor;
  end_ = end;
  invalidate();
}

void EditBox::clearSelection() { setSelection(0, 0); }

void EditBox::deleteSelection() {
  if (!hasSelection()) return;
  const std::int32_t n = getLength();
  const std::int32_t a = std::min(n, anchor_), b = std::min(n, end_);
  const std::int32_t lo = std::min(a, b), hi = std::max(a, b);
  eraseRange(lo, hi);
  clearSelection();
  // The caret lands where the selection began.
  caret_ = std::min(caret_, getLength());
  if (caret_ != lo) setCaretPosition(lo, false);
  else updateCaretRect();
}

void EditBox::setCaretPosition(std::int32_t index, bool extend) {
  if (extend) {
    // An existing selection keeps its anchor, otherwise the old caret becomes it: extending left
    // from 4 gives 4 to 3, then 4 to 2.
    const std::int32_t anchor = hasSelection() ? anchor_ : caret_;
    setSelection(anchor, index);
  } else if (anchor_ != 0 || end_ != 0) {
    clearSelection();
  }
  // The selection has been dealt with by now, so a plain move to the caret's own index still
  // clears it.
  if (index < 0 || index > getLength() || index == caret_) return;
  caret_ = index;
  updateCaretRect();
  restartBlink();
  const Rect area = getTextArea();
  // Scrolls just far enough to show the whole caret. With an area from 10 to 110 and a caret of
  // width 3 at 108, its right edge is 111, so scrollX_ grows by 1.
  if (caretRect_.x < area.x) {
    scrollX_ = std::max(0, scrollX_ + caretRect_.x - area.x);
  } else if (caretRect_.x + caretRect_.width > area.x + area.width) {
    scrollX_ += caretRect_.x + caretRect_.width - (area.x + area.width);
  }
  // A changed scrollX_ shifts every character, so the rectangle from the first call may be stale.
  updateCaretRect();
  const Rect v = getVisibleRect();
  if (!v.isEmpty()) invalidate(v);
}

void EditBox::restartBlink() {
  if (!focused_) return;
  // Makes the caret visible at once after a move, whatever phase the blinking was in. Without
  // focus this is skipped, because the timer belongs to the focused state.
  caretVisible_ = true;
  scheduleFixedDelay(kBlinkMs, kBlinkMs);
}

std::int32_t EditBox::caretWidth() const {
  // A negative width in the view selects the default, while 0 is taken as given; the height below
  // treats negative values alike, trying the font height before 16.
  if (!view_ || view_->caretWidth < 0) return 3;
  return view_->caretWidth;
}

std::int32_t EditBox::caretHeight() const {
  if (view_ && view_->caretHeight >= 0) return view_->caretHeight;
  if (view_ && view_->textRenderer) return view_->textRenderer->getFontHeight();
  return 16;
}

std::int32_t EditBox::advanceOf(char32_t c) const {
  if (!view_ || !view_->textRenderer) return 0;
  return view_->textRenderer->getCharMetrics(static_cast<std::int32_t>(c)).advance();
}

std::int32_t EditBox::penXAt(std::int32_t index) {
  index = std::clamp(index, 0, getLength());
  std::int32_t x = getTextArea().x - scrollX_;
  for (std::int32_t i = 0; i < index; ++i) x += advanceOf(text_[static_cast<std::size_t>(i)]);
  return x;
}

void EditBox::updateCaretRect() {
  caret_ = std::clamp(caret_, 0, getLength());
  const Rect area = getTextArea();
  const Rect r(penXAt(caret_), area.y - scrollY_, caretWidth(), caretHeight());
  // Both the old and the new place are repainted, or the old caret would remain on the screen. The
  // input method is told the position even when the rectangle is unchanged.
  if (r != caretRect_) {
    invalidate(caretRect_);
    invalidate(r);
    caretRect_ = r;
  }
  setImePosition(r.x, r.y);
}

// ---------------------------------------------------------------- clipboard

void EditBox::copy() {
  if (!hasSelection()) return;
  util::copyTextToClipboard(getSelectedText());
  // Copying also drops the selection, without moving the caret.
  clearSelection();
}

void EditBox::cut() {
  if (!hasSelection()) return;
  util::copyTextToClipboard(getSelectedText());
  deleteSelection();
  invalidate();
}

void EditBox::paste() {
  std::u16string text;
  // Returns before anything is deleted, so a failed read of the clipboard leaves the selection and
  // text untouched.
  if (!util::pasteTextFromClipboard(text)) return;
  deleteSelection();
  insertAtCaret(text);
}

// ---------------------------------------------------------------- geometry

EditBox::State EditBox::currentState() {
  if (!enabled_) return kDisabled;
  return hasFocus() ? kFocusedState : kNormal;
}

Shape* EditBox::currentShape() {
  if (!view_) return nullptr;
  switch (currentState()) {
    case kDisabled: return view_->shapeDisabled.get();
    case kFocusedState: return view_->shapeFocused.get();
    default: return view_->shapeNormal.get();
  }
}

// The insets come from the shape of the current state, so the area, and with it the text position,
// can change when the box gains focus or is disabled.
Rect EditBox::getTextArea() {
  Shape* shape = currentShape();
  const Rect& r = getRect();
  if (!shape) return Rect(r.x, r.y, 0, 0);
  const Insets in = shape->getInsets();
  return Rect(r.x + in.left, r.y + in.top, r.width - in.left - in.right, r.height - in.top - in.bottom);
}

std::int32_t EditBox::getHitIndex(std::int32_t x) {
  if (text_.empty()) return -1;
  std::int32_t pen = getTextArea().x - scrollX_;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const std::int32_t adv = advanceOf(text_[i]);
    // The left half of a character gives its own index, the right half the next one: with advances
    // of 10 starting at 0, x = 4 gives 0 and x = 5 gives 1.
    if (pen + adv / 2 > x) return static_cast<std::int32_t>(i);
    pen += adv;
  }
  return getLength();
}

bool EditBox::hitTest(std::int32_t x, std::int32_t y) {
  if (!view_) return true;
  if (Shape* shape = currentShape()) return shape->hitTest(x, y, getRect());
  return getRect().contains(x, y);
}

Insets EditBox::getBorderInsets() {
  Shape* shape = currentShape();
  return shape ? shape->getInsets() : Insets{};
}

Size EditBox::getContentSize() {
  if (!view_) return Size{};
  Size s{};
  if (view_->textRenderer) s = view_->textRenderer->measureText(u"ABCDEFGHIJKLMN", 2);
  // The normal shape is measured in every state, so the wanted size does not change with focus or
  // enabling. The shape's minimum applies after the insets are added.
  if (Shape* normal = view_->shapeNormal.get()) {
    const Insets in = normal->getInsets();
    auto bounded = [](std::int32_t v) { return v < kShapeInsetLimit ? v : 0; };
    s.width += bounded(in.left) + bounded(in.right);
    s.height += bounded(in.top) + bounded(in.bottom);
    s.width = std::max(s.width, normal->getMinimumWidth());
    s.height = std::max(s.height, normal->getMinimumHeight());
  }
  return s;
}

void EditBox::paint(imagecompo::Canvas& canvas) {
  image::Image* img = canvas.getImage().get();
  if (!img || !view_) return;
  const Rect& r = getRect();
  const State state = currentState();
  if (Shape* shape = currentShape()) shape->draw(*img, r.x, r.y, r.width, r.height, getOpacityValue());
  const Rect area = getTextArea();
  if (area.isEmpty()) return;
  // The shape above is drawn unclipped; from here to the end of the method, text, caret and
  // selection stay inside the text area.
  screen2d::ImageClipScope clip(*img, area.translated(img->originX(), img->originY()));
  TextRenderer* tr = view_->textRenderer.get();
  if (tr)
    tr->setColor(state == kDisabled       ? view_->textColorDisabled
                 : state == kFocusedState ? view_->textColorFocused
                                          : view_->textColorNormal);
  const std::int32_t n = getLength();
  const std::int32_t caretAt = std::min(caret_, n);
  const std::int32_t selA = std::min(anchor_, n), selB = std::min(end_, n);
  std::int32_t pen = area.x - scrollX_;
  const std::int32_t top = area.y - scrollY_;
  std::int32_t caretX = pen, aX = pen, bX = pen;
  // Runs one step past the last character, so a caret or selection end at n gets its position
  // before the break.
  for (std::int32_t i = 0; i <= n; ++i) {
    if (i == caretAt) caretX = pen;
    if (i == selA) aX = pen;
    if (i == selB) bX = pen;
    if (i == n) break;
    const char32_t c = text_[static_cast<std::size_t>(i)];
    if (tr) tr->drawChar(*img, pen, top, static_cast<std::int32_t>(c));
    pen += advanceOf(c);
  }
  // The inversions act on pixels already drawn, so they must follow the characters. The selection
  // is shown without focus as well, unlike the caret.
  if (caretVisible_) img->invertRect(caretX, caretRect_.y, caretRect_.width, caretRect_.height);
  if (selA != selB) img->invertRect(std::min(aX, bX), area.y, std::abs(bX - aX), area.height);
}

// ---------------------------------------------------------------- input

bool EditBox::acceptKey(const imagecompo::KeyEvent& e) {
  return enabled_ && e.keyCode != 27 && e.keyCode != 13;
}

void EditBox::onKeyPressed(const imagecompo::KeyEvent& e) {
  if (!enabled_) return;
  const bool shift = (e.modifiers & imagecompo::kModifierShift) != 0;
  const bool ctrl = (e.modifiers & imagecompo::kModifierCtrl) != 0;
  const std::int32_t k = e.keyCode;
  switch (k) {
    case 35:
      if (caret_ < getLength()) setCaretPosition(getLength(), shift);
      return;
    case 36:
      if (caret_ != 0) setCaretPosition(0, shift);
      return;
    case 37:
      // At the start of the text the key is passed on as navigation instead; 39 does the same at
      // the end.
      if (caret_ != 0) setCaretPosition(caret_ - 1, shift);
      else handleNavigationKey(e);
      return;
    case 39:
      if (caret_ < getLength()) setCaretPosition(caret_ + 1, shift);
      else handleNavigationKey(e);
      return;
    case 46:
      if (hasSelection()) {
        deleteSelection();
      } else if (caret_ < getLength()) {
        // The character after the caret goes, so the caret index stays valid without a move.
        eraseRange(caret_, caret_ + 1);
        updateCaretRect();
      }
      invalidate();
      return;
    default: break;
  }
  if (ctrl && k == 67) return copy();
  if (ctrl && k == 86) return paste();
  if (ctrl && k == 88) return cut();
  // These codes are kept from handleNavigationKey(). The clipboard checks must stand above, since
  // 67, 86 and 88 fall within 65 to 90.
  if ((k >= 48 && k <= 57) || (k >= 65 && k <= 90) || (k >= 96 && k <= 111)) return;
  handleNavigationKey(e);
}

void EditBox::insertCodePoint(char32_t c) {
  deleteSelection();
  if (getLength() < maxLength_) {
    // Unlike insertText(), nothing clamps here: caret_ must lie between 0 and the length. When the
    // text is full the character is dropped.
    text_.insert(text_.begin() + caret_, c);
    setCaretPosition(caret_ + 1, false);
  }
  invalidate();
}

void EditBox::onKeyTyped(const imagecompo::KeyEvent& e) {
  if (!enabled_) return;
  const std::int32_t code = e.keyCode;
  if (code == 8) {
    pendingHigh_ = 0;
    if (hasSelection()) {
      deleteSelection();
    } else if (caret_ > 0) {
      eraseRange(caret_ - 1, caret_);
      setCaretPosition(caret_ - 1, false);
    }
    invalidate();
    return;
  }
  if (code < 32 || code > 0x10FFFF) return;
  const char32_t c = static_cast<char32_t>(code);
  // Characters arrive as code points; a layer that hands over UTF-16 units gets its pairs
  // joined here, so a supplementary character never lands as two halves.
  if (isHigh(c)) {
    // A second high half means the first will get no partner, so the first is entered as U+FFFD
    // and the new one waits.
    if (pendingHigh_) insertCodePoint(kReplacement);
    pendingHigh_ = c;
    return;
  }
  if (isLow(c) && pendingHigh_) {
    const char32_t joined = 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (c - 0xDC00);
    pendingHigh_ = 0;
    insertCodePoint(joined);
    return;
  }
  // The waiting half is settled before the new character to keep the typing order: D83D followed
  // by "A" gives U+FFFD and then "A".
  if (pendingHigh_) {
    pendingHigh_ = 0;
    insertCodePoint(kReplacement);
  }
  insertCodePoint(c);
}

void EditBox::onLeftPressed(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  if (!enabled_) return;
  requestFocus();
  const std::int32_t i = getHitIndex(localPoint(*this, a.event).x);
  if (i >= 0) setCaretPosition(i, (a.event.modifiers & imagecompo::kModifierShift) != 0);
  // The capture is held until the release, or until a move arrives with bit 0 of its flags clear.
  pushCapture(this, true);
}

void EditBox::onMoved(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  if (a.event.flags & 1) {
    if (!enabled_) return;
    const std::int32_t i = getHitIndex(localPoint(*this, a.event).x);
    // The press has set the caret, so the first move makes that index the anchor: a press at 2
    // dragged to 5 selects 2 to 5, and dragging back to 2 selects nothing.
    if (i >= 0) setCaretPosition(i, true);
  } else {
    releaseCapture(this);
  }
}

void EditBox::onLeftReleased(imagecompo::RoutedEventArgs& a) {
  a.handled = true;
  releaseCapture(this);
}

void EditBox::onFocusGained(const imagecompo::FocusEvent&) {
  focused_ = true;
  caretVisible_ = true;
  scheduleFixedDelay(kBlinkMs, kBlinkMs);
  // The focused shape may have other insets than the normal one, which moves the caret rectangle.
  updateCaretRect();
  invalidate();
}

void EditBox::onFocusLost(const imagecompo::FocusEvent&) {
  focused_ = false;
  cancel();
  caretVisible_ = false;
  // Otherwise a half typed before the focus left could join a low half typed after it returns.
  pendingHigh_ = 0;
  invalidate();
}

void EditBox::run() {
  caretVisible_ = !caretVisible_;
  invalidate(caretRect_);
}

}  // namespace vell::wul
