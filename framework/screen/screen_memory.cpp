/*
 * Simulates a screen and its input in memory, with no window behind them. Calls on the input
 * object record the pointer and go straight to the registered listeners. On the screen side,
 * rectangles are queued by the present calls and copied from the canvas to a second image by
 * flushPresent(), which also logs each batch. Counters record how often the steps ran.
 */
#include "framework/screen/screen_memory.h"

#include <algorithm>

namespace vell::screen2d {

// Null and repeated listeners are ignored, so one removal is enough to unregister.
void MemoryScreen2DInput::addListener(Screen2DInputListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void MemoryScreen2DInput::removeListener(Screen2DInputListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Listeners may unregister while they are told: walk a snapshot and skip the departed.
template <class F>
static void forEachListener(const std::vector<Screen2DInputListener*>& live, F f) {
  // live refers to the member list itself, so the check before each call sees removals made by
  // earlier listeners. A listener added during the walk waits for the next event.
  const std::vector<Screen2DInputListener*> snapshot = live;
  for (Screen2DInputListener* l : snapshot)
    if (std::find(live.begin(), live.end(), l) != live.end()) f(l);
}

void MemoryScreen2DInput::mouseMoved(std::int32_t x, std::int32_t y, std::uint32_t flags) {
  pointer = Point{x, y};
  forEachListener(listeners_, [&](Screen2DInputListener* l) { l->onMouseMoved(x, y, flags); });
}

// A button other than 0, 1 or 2 still moves the pointer but reaches no listener.
void MemoryScreen2DInput::mousePressed(int button, std::int32_t x, std::int32_t y, std::uint32_t flags,
                                       bool doubleClick) {
  pointer = Point{x, y};
  forEachListener(listeners_, [&](Screen2DInputListener* l) {
    if (button == 0) l->onLeftPressed(x, y, flags, doubleClick);
    else if (button == 1) l->onRightPressed(x, y, flags, doubleClick);
    else if (button == 2) l->onMiddlePressed(x, y, flags, doubleClick);
  });
}

void MemoryScreen2DInput::mouseReleased(int button, std::int32_t x, std::int32_t y, std::uint32_t flags) {
  pointer = Point{x, y};
  forEachListener(listeners_, [&](Screen2DInputListener* l) {
    if (button == 0) l->onLeftReleased(x, y, flags);
    else if (button == 1) l->onRightReleased(x, y, flags);
    else if (button == 2) l->onMiddleReleased(x, y, flags);
  });
}

void MemoryScreen2DInput::wheel(std::int32_t x, std::int32_t y, std::int32_t delta, std::uint32_t flags) {
  pointer = Point{x, y};
  // The listener takes flags before delta, the reverse of this method's own order.
  forEachListener(listeners_, [&](Screen2DInputListener* l) { l->onWheel(x, y, flags, delta); });
}

void MemoryScreen2DInput::mouseLeft() {
  forEachListener(listeners_, [&](Screen2DInputListener* l) { l->onMouseLeft(); });
}

// Offers the key to the listeners in order of registration and stops at the first that handles it.
// Each starts with handled false, and the result tells whether one accepted.
bool MemoryScreen2DInput::key(std::int32_t keyCode, bool down, bool repeat) {
  bool any = false;
  const std::vector<Screen2DInputListener*> snapshot = listeners_;
  for (Screen2DInputListener* l : snapshot) {
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    bool handled = false;
    l->onKey(handled, keyCode, down, repeat);
    if (handled) {
      any = true;
      break;
    }
  }
  return any;
}

bool MemoryScreen2DInput::character(std::int32_t ch, bool repeat) {
  bool any = false;
  const std::vector<Screen2DInputListener*> snapshot = listeners_;
  for (Screen2DInputListener* l : snapshot) {
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    bool handled = false;
    l->onChar(handled, ch, repeat);
    if (handled) {
      any = true;
      break;
    }
  }
  return any;
}

void MemoryScreen2DInput::focusGained() {
  forEachListener(listeners_, [&](Screen2DInputListener* l) { l->onFocusGained(); });
}

void MemoryScreen2DInput::focusLost() {
  forEachListener(listeners_, [&](Screen2DInputListener* l) { l->onFocusLost(); });
}

MemoryScreen2D::MemoryScreen2D(std::int32_t width, std::int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  // Two separate images of equal size: drawing changes the canvas, and presented_ shows it after a
  // flush. Negative sizes have become 0 by now.
  canvas_ = std::make_shared<Canvas>(image::ImageBRGB::create(width_, height_, 4));
  presented_ = image::ImageBRGB::create(width_, height_, 4);
}

void MemoryScreen2D::presentRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  queued.push_back(Rect(x, y, width, height));
}

void MemoryScreen2D::presentAll() {
  ++presentAllCount;
  queued.push_back(Rect(0, 0, width_, height_));
}

// Pixels are read here and not when a rectangle is queued, so drawing done in between is included.
// Each rectangle is copied to the same position it came from.
void MemoryScreen2D::flushPresent() {
  ++flushCount;
  const image::Image* source = canvas_->getImage().get();
  for (const Rect& r : queued) presented_->drawImage(source, r.x, r.y, r.x, r.y, r.width, r.height);
  // Each flush adds one batch, even an empty one, so batches line up with flushes. A moved-from
  // vector has no specified content, hence the clear() after it.
  flushed.push_back(std::move(queued));
  queued.clear();
  fullRedraw = false;
}

void MemoryScreen2D::endPresent() {
  ++endPresentCount;
  canvas_->depthCleared = false;
}

}  // namespace vell::screen2d
