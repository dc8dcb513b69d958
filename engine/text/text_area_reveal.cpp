// Text reveal, inline ranges and highlights.
#include <algorithm>

#include "engine/script/user_settings.h"
#include "engine/text/text_area_layer.h"
#include "framework/core/event_message.h"
#include "framework/screen/text_layout_classes.h"

namespace kiv::textarealayer {
namespace {

// The line-break class the reveal asks about: control codes 0, the spacing controls 23, a ruby
// base 53 (21 above code 255), an image its own, any other character the table's.
std::int32_t revealBreakClass(const Inline& e) {
  const std::int32_t code = e.code;
  if (e.isImage()) return e.breakClass;
  // These three must be tested before the range check below, which would otherwise give them class
  // 0 because they are also under 32.
  if (code == 9 || code == 10 || code == 31) return 23;
  if (code >= 0 && code < 32) return 0;
  if (e.rubyText) return code < 256 ? 53 : 21;
  return vell::textlayout::CharClassTable::classOf(code);
}

}  // namespace

// Moves forward only. The count is clamped to the number of elements and a smaller one changes
// nothing: with 10 elements and 4 shown, 99 shows elements 4 to 9, while 2 does nothing. The
// bounds of what newly appears are gathered in movedRect_.
void TextAreaLayer::setShownCount(std::uint32_t n) {
  n = std::min(n, elementCount());
  for (; shownCount_ < n; ++shownCount_) {
    Inline& e = *elements_[shownCount_];
    if (!e.shown) {
      e.shown = true;
      vell::uniteRect(movedRect_, e.getBounds());
    }
    // Ruby characters are not counted in shownCount_; they appear in the same step as the base
    // they hang from.
    if (e.rubyText) {
      for (const auto& item : e.rubyText->items) {
        auto& c = static_cast<Inline&>(*item);
        if (c.shown) continue;
        c.shown = true;
        vell::uniteRect(movedRect_, c.getBounds());
      }
    }
  }
}

std::int32_t TextAreaLayer::elementWait(std::uint32_t index) const {
  if (index < elementCount()) {
    const Inline& e = *elements_[index];
    // The unsigned comparison makes a negative code fail the test, so only 0 to 31 take no time as
    // control codes.
    if (static_cast<std::uint32_t>(e.code) < 32 || revealBreakClass(e) == 15) return 0;
  }
  if (changePoints_.empty()) return currentWait_;
  // The last change point at or before the index (they are kept in increasing order).
  const auto after = std::upper_bound(changePoints_.begin(), changePoints_.end(), index,
                                      [](std::uint32_t i, const ChangePoint& p) { return i < p.index; });
  // No change point lies at or before the index, so std::prev would step in front of the list.
  // With points {0, 50} and {12, 0}, index 11 waits 50 and index 12 waits 0.
  if (after == changePoints_.begin()) return currentWait_;
  return std::prev(after)->wait;
}

void TextAreaLayer::setRevealWait(std::int32_t ms) {
  // The first change also records the old wait from element 0, so text already added keeps its
  // pace. With 12 elements at wait 50, setting 0 leaves {0, 50} and {12, 0}.
  if (changePoints_.empty()) changePoints_.push_back({0, currentWait_});
  const std::uint32_t n = elementCount();
  // Two changes with no text between them share an index. Overwriting the last one keeps the
  // indices strictly increasing, which the binary search in elementWait relies on.
  if (changePoints_.back().index == n)
    changePoints_.back().wait = ms;
  else if (changePoints_.back().index < n)
    changePoints_.push_back({n, ms});
  currentWait_ = ms;
}

void TextAreaLayer::pushRevealWait(std::int32_t ms) {
  waitStack_.push_back(currentWait_);
  // When the stack is full the oldest wait is dropped, so the innermost pushes can still be
  // undone; popRevealWait ignores a pop too many.
  if (waitStack_.size() > kMaxWaitStack) waitStack_.erase(waitStack_.begin());
  setRevealWait(ms);
}

void TextAreaLayer::popRevealWait() {
  if (waitStack_.empty()) return;
  const std::int32_t ms = waitStack_.back();
  waitStack_.pop_back();
  setRevealWait(ms);
}

void TextAreaLayer::startReveal() {
  if (revealing_ == 1 || shownCount_ >= elementCount()) return;
  revealing_ = 1;
  // Zero differs from the nonzero wait armNextStep stops on, which forces it to schedule the timer
  // for a new reveal.
  period_ = 0;
  revealStep();
}

void TextAreaLayer::stopReveal() {
  if (revealing_ == 0) return;
  cancel();
  period_ = 0;
  revealing_ = 0;
}

void TextAreaLayer::showAll() {
  // The timer is cancelled before the rest is shown. Unlike a reveal that runs to its end, this
  // path posts no kRevealFinished event.
  stopReveal();
  setShownCount(elementCount());
  applyValues();
}

void TextAreaLayer::revealAppended(bool fastForward) {
  if (autoUpdate_ != 1) return;
  applyValues();
  setSpeedScaling(true);
  if (fastForward)
    showAll();
  else
    startReveal();
}

void TextAreaLayer::postRevealFinished() {
  const TextAreaLayerEvent event{this, TextAreaLayerEvent::kRevealFinished, static_cast<std::int32_t>(elementCount())};
  for (TextAreaLayerListener* l : listeners_) vell::core::postEvent(l, event, &TextAreaLayerListener::onTextAreaLayerEvent);
}

void TextAreaLayer::revealStep() {
  if (revealing_ != 1) return;
  setShownCount(shownCount_ + 1);
  armNextStep();
}

void TextAreaLayer::armNextStep() {
  std::int32_t w = 0;
  // Elements whose scaled wait is 0 join the current step; the loop stops at the first one that
  // needs time, with its wait left in w. The speed is 100 when scaling is off or no message speed
  // is set.
  while (shownCount_ < elementCount()) {
    const std::int64_t wait = elementWait(shownCount_);
    // A negative wait (a script's) shows the element at once rather than in 49 days.
    w = kiv::scaledCharacterWait(wait, speedScaling_ && messageSpeed_ ? *messageSpeed_ : 100);
    if (w != 0) break;
    setShownCount(shownCount_ + 1);
  }
  if (shownCount_ >= elementCount()) {
    stopReveal();
    postRevealFinished();
    applyValues();
    return;
  }
  // The fixed-rate timer is left running while the wait stays the same. With scaled waits 50, 50,
  // 0, 80 for elements 1 to 4, it is set at 50 once, and again at 80 after elements 2 and 3 have
  // appeared together.
  if (w != period_) {
    cancel();
    scheduleFixedRate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(w));
    period_ = w;
  }
  applyValues();
}

// Null and repeated listeners are ignored. The list holds plain pointers, so a listener must be
// removed before it is destroyed.
void TextAreaLayer::addListener(TextAreaLayerListener* listener) {
  if (!listener || std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(listener);
}

void TextAreaLayer::removeListener(TextAreaLayerListener* listener) {
  const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it != listeners_.end()) listeners_.erase(it);
}

// ---- Ranges

std::shared_ptr<InlineRange> TextAreaLayer::createInlineRange(std::uint32_t a, std::uint32_t b) {
  // The ends may come in either order and beyond the text: 8 and 3 give first 3 and end 8, and
  // equal ends give an empty range.
  a = std::min(a, elementCount());
  b = std::min(b, elementCount());
  auto range = std::make_shared<InlineRange>();
  range->first = std::min(a, b);
  range->end = std::max(a, b);
  range->layer = this;
  inlineRanges_.push_back(range);
  return range;
}

void TextAreaLayer::clearInlineRanges() {
  // Callers may still hold these ranges. Without a layer they yield no rectangles and are never
  // hit.
  for (const auto& r : inlineRanges_) r->layer = nullptr;
  inlineRanges_.clear();
  clearHighlights();
}

std::vector<vell::Rect> TextAreaLayer::rangeRects(const InlineRange& range) const {
  std::vector<vell::Rect> out;
  if (range.layer != this || range.first >= range.end) return out;
  const vell::Point o = boxOrigin();
  std::int32_t line = 0;
  for (std::uint32_t i = range.first; i < range.end && i < elementCount(); ++i) {
    const Inline& e = *elements_[i];
    // In vertical text the advance runs down and the lines run leftwards. With origin (100, 20), x
    // 30, y 24, ascent 20, height 24 and advance 22, the horizontal cell is (130, 24, 22, 24) and
    // the vertical one (72, 50, 24, 22).
    const vell::Rect cell = vertical_ ? vell::Rect(o.x - e.y + e.ascent - e.height, o.y + e.x, e.height, e.advance)
                                      : vell::Rect(o.x + e.x, o.y + e.y - e.ascent, e.advance, e.height);
    // A line break (in no laid-out line) or a control code covers nothing.
    if (cell.isEmpty()) continue;
    // Cells of one line merge into one rectangle and a new line number starts another, so a range
    // over three lines gives three rectangles.
    if (out.empty() || e.line != line)
      out.push_back(cell);
    else
      out.back() = vell::Rect::unite(out.back(), cell);
    line = e.line;
  }
  return out;
}

void TextAreaLayer::repaintInlineRange(const InlineRange& range) {
  for (const vell::Rect& r : rangeRects(range)) addDirty(r);
}

bool TextAreaLayer::hitInlineRange(const InlineRange& range, std::int32_t x, std::int32_t y) const {
  if (range.layer != this) return false;
  const vell::imagecompo::ImagePoint p = mapToImage(x, y);
  if (!p.valid) return false;
  for (const vell::Rect& r : rangeRects(range))
    if (p.x >= r.x && p.x < r.right() && p.y >= r.y && p.y < r.bottom()) return true;
  return false;
}

// Painted at once: the player moves a highlight while the scenario waits, when nothing else
// applies the layer's values.
void TextAreaLayer::highlightRange(const std::shared_ptr<InlineRange>& range) {
  if (!range) return;
  highlightedRanges_.push_back(range);
  repaintInlineRange(*range);
  repaint();
}

void TextAreaLayer::unhighlightRange(const std::shared_ptr<InlineRange>& range) {
  if (!range) return;
  repaintInlineRange(*range);
  // Only one entry is removed, so a range highlighted twice stays highlighted until the second
  // call.
  const auto it = std::find(highlightedRanges_.begin(), highlightedRanges_.end(), range);
  if (it != highlightedRanges_.end()) highlightedRanges_.erase(it);
  repaint();
}

void TextAreaLayer::clearHighlights() {
  highlightedRanges_.clear();
  // The whole box is marked because clearInlineRanges has already detached its ranges, and
  // rangeRects would return nothing for them.
  addDirty(textBox_);
  addDirty(backgrounds_.coveredRect(textBox_));
}

}  // namespace kiv::textarealayer
