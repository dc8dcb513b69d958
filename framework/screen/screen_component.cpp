/*
 * Collects changed areas of the screen in a list, repaints them and hands them on for display.
 * Invalidation clips a rectangle and stores it, or falls back to one full-screen entry when the
 * list grows too long or too large. The flipper's process() then calls paintDirtyRects() and
 * present() in that order: painting leaves the list alone because presenting still reads it, and
 * presenting empties it. getTimeout() applies the same work and frame-time tests as process(), so
 * the loop wakes when there is something to do.
 */
#include "framework/screen/screen_component.h"

#include <limits>

#include "framework/core/clock.h"

namespace vell::imagecompo {

ScreenComponent::ScreenComponent(std::shared_ptr<screen2d::Screen2D> screen) : screen_(std::move(screen)) {
  if (screen_) {
    width_ = screen_->getWidth();
    height_ = screen_->getHeight();
  }
  setRect(Rect(0, 0, width_, height_));  // still hidden: nothing is reported
  areaLimit_ = static_cast<std::int64_t>(width_) * height_;
  dirty_.clear();
  invalidateAll();
}

void ScreenComponent::invalidateAll() {
  dirty_.assign(1, Rect(0, 0, width_, height_));
  dirtyArea_ = static_cast<std::int64_t>(width_) * height_;
}

bool ScreenComponent::isFullScreenDirty() const {
  return dirty_.size() == 1 && dirty_[0] == Rect(0, 0, width_, height_);
}

void ScreenComponent::invalidateRect(const Rect& rect) {
  if (isFullScreenDirty() || rect.isEmpty()) return;
  const Rect r = Rect::intersection(rect, Rect(0, 0, width_, height_));
  if (r.isEmpty()) return;
  if (useDirtyRects_) addDirtyRect(r);
  else invalidateAll();
}

// The area is a plain sum, so overlaps count twice. On a 100x100 screen the limit is 10,000: two
// 60x60 entries (7,200) stay separate, a third (10,800) turns the list into one full-screen entry.
void ScreenComponent::addDirtyRect(const Rect& r) {
  if (r.isEmpty()) return;
  bool placed = false;
  for (Rect& p : dirty_) {
    if (p.containsRect(r)) return;
    if (r.containsRect(p)) {
      dirtyArea_ += r.area() - p.area();
      p = r;
      placed = true;
      break;
    }
  }
  if (!placed) {
    dirty_.push_back(r);
    dirtyArea_ += r.area();
  }
  if (dirty_.size() > kMaxDirtyRects || dirtyArea_ > areaLimit_) invalidateAll();
}

void ScreenComponent::mergeDirtyRects() {
  const Rect own = getRect();
  std::size_t a = 0;
  bool merged = false;
  while (a < dirty_.size()) {
    Component* coverA = nullptr;
    bool coverAKnown = false;
    std::size_t best = dirty_.size();
    std::int64_t bestArea = std::numeric_limits<std::int64_t>::max();
    Rect bestBox;
    // After a merge the scan restarts at 0, because the grown box may now reach entries that were
    // already passed.
    for (std::size_t j = merged ? 0 : a + 1; j < dirty_.size(); ++j) {
      if (j == a) continue;
      const Rect& ra = dirty_[a];
      const Rect& rj = dirty_[j];
      if (!ra.intersects(rj)) continue;
      const Rect box = Rect::unite(ra, rj);
      const std::int64_t boxArea = box.area();
      // Joining must not add pixels. Two 10x10 squares shifted by 5 in x give a 150 box against
      // 200 and merge; shifted by 5 both ways the box is 225 and they stay apart.
      if (boxArea > ra.area() + rj.area() || boxArea >= bestArea) continue;
      // Never join areas whose drawing would start at different opaque components.
      if (!coverAKnown) {
        coverA = findTopmostOpaqueCover(ra, own);
        coverAKnown = true;
      }
      if (findTopmostOpaqueCover(rj, own) != coverA) continue;
      best = j;
      bestArea = boxArea;
      bestBox = box;
    }
    if (best < dirty_.size()) {
      dirtyArea_ -= dirty_[a].area() + dirty_[best].area();
      dirtyArea_ += bestArea;
      dirty_[a] = bestBox;
      // A later partner is overwritten by the last entry, which the scan has yet to settle. An
      // earlier one is erased in order, which shifts the grown entry down by one, so a follows it.
      if (best > a) {
        dirty_[best] = dirty_.back();
        dirty_.pop_back();
      } else {
        dirty_.erase(dirty_.begin() + static_cast<std::ptrdiff_t>(best));
        --a;
      }
      merged = true;
    } else {
      ++a;
      merged = false;
    }
  }
}

void ScreenComponent::paintDirtyRects() {
  mergeDirtyRects();
  if (!screen_) return;
  std::shared_ptr<screen2d::Canvas> canvas = screen_->getCanvas();
  if (!canvas || !canvas->getImage()) return;
  image::Image& img = *canvas->getImage();
  const Rect saved = img.clipRect();
  for (std::size_t i = 0; i < dirty_.size(); ++i) {
    img.setClipRect(dirty_[i]);
    render(*canvas);
  }
  img.setClipRect(saved);
}

void ScreenComponent::present() {
  if (!screen_) {
    // Nothing can show the list: drop it, or the flipper would never let the loop sleep.
    dirty_.clear();
    dirtyArea_ = 0;
    return;
  }
  const bool full = screen_->needsFullRedraw();
  if (dirty_.empty() && !full) return;
  if (full || !useDirtyRects_ || isFullScreenDirty() || !screen_->canPresentRects()) {
    screen_->presentAll();
    screen_->flushPresent();
  } else {
    for (const Rect& r : dirty_) screen_->presentRect(r.x, r.y, r.width, r.height);
    screen_->flushPresent();
  }
  dirty_.clear();
  dirtyArea_ = 0;
  areaLimit_ = static_cast<std::int64_t>(width_) * height_;
}

bool ScreenComponentFliper::hasWork() const {
  if (!screen_->getDirtyRects().empty()) return true;
  screen2d::Screen2D* s = screen_->getScreen().get();
  return s && s->needsFullRedraw();
}

std::uint64_t ScreenComponentFliper::untilFrame(std::uint64_t now) const {
  if (!presented_) return 0;
  // The unsigned difference is read as signed, so a frame time already past comes out negative and
  // means now.
  const std::int64_t d = static_cast<std::int64_t>(nextFrame_ - now);
  return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

std::uint32_t ScreenComponentFliper::getTimeout(std::uint64_t now) {
  if (!screen_) return core::kNoTimeout;
  // Rounded up to whole milliseconds: 1 ns gives 1, 16,666,667 ns gives 17. Rounding down would
  // wake the loop before the frame is due.
  if (hasWork()) return static_cast<std::uint32_t>((untilFrame(now) + 999'999) / 1'000'000);
  screen2d::Screen2D* s = screen_->getScreen().get();
  if (!presentPending_) return core::kNoTimeout;
  // While the screen is still presenting, it is polled every 2 ms so that endPresent() follows
  // soon after.
  return s && s->isPresenting() ? 2 : 0;
}

bool ScreenComponentFliper::process() {
  if (!screen_) return true;
  screen2d::Screen2D* s = screen_->getScreen().get();
  if (presentPending_ && (!s || !s->isPresenting())) {
    if (s) s->endPresent();
    presentPending_ = false;
  }
  const std::uint64_t now = core::getClockNs();
  if (hasWork() && untilFrame(now) == 0) {
    screen_->paintDirtyRects();
    screen_->present();
    presentPending_ = true;
    const std::uint64_t period = s ? s->getFramePeriodNs() : 0;
    // On the grid while frames follow each other; from now after a quiet spell.
    const bool onGrid = presented_ && period && static_cast<std::int64_t>(now - nextFrame_) < static_cast<std::int64_t>(period);
    nextFrame_ = (onGrid ? nextFrame_ : now) + period;
    presented_ = period != 0;
  }
  if (presentPending_ && (!s || !s->isPresenting())) {
    if (s) s->endPresent();
    presentPending_ = false;
  }
  return true;
}

}  // namespace vell::imagecompo
