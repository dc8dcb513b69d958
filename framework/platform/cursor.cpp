/*
 * Keeps one process-wide table that turns the backend's native cursors into small handles. Entries
 * are only appended, so a handle stays valid once given out. The table's mutex guards its fields,
 * while the calls into the backend are made without holding it.
 */
#include "framework/platform/cursor.h"

#include <cmath>
#include <map>
#include <mutex>

#include "framework/platform/backend.h"

namespace vell::platform {
namespace {

constexpr std::int32_t kMaxCursorSize = 256;

struct CursorTable {
  std::mutex lock;
  std::vector<std::uintptr_t> natives;  // handle - 1
  std::map<SystemCursor, HCURSOR> system;
  HCURSOR current = 0;
};

CursorTable& table() {
  static CursorTable t;
  return t;
}

// The caller holds t.lock. The handle is the index plus one, so the first cursor gets 1 and 0
// stays free for "none"; a null native is not stored.
HCURSOR addNative(CursorTable& t, std::uintptr_t native) {
  if (!native) return 0;
  t.natives.push_back(native);
  return t.natives.size();
}

}  // namespace

HCURSOR loadSystemCursor(SystemCursor which) {
  CursorTable& t = table();
  {
    std::lock_guard<std::mutex> g(t.lock);
    const auto it = t.system.find(which);
    if (it != t.system.end()) return it->second;
  }
  std::uintptr_t native = detail::backend().makeSystemCursor(which);
  if (!native && which == SystemCursor::kHelp) native = detail::backend().makeImageCursor(drawnHelpCursor());
  std::lock_guard<std::mutex> g(t.lock);
  const HCURSOR h = addNative(t, native);
  // A failure is not remembered, so the next call asks the backend again.
  if (h) t.system.emplace(which, h);
  return h;
}

HCURSOR createCursor(const CursorImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.width > kMaxCursorSize || image.height > kMaxCursorSize)
    return 0;
  if (image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) return 0;
  if (image.hotX < 0 || image.hotY < 0 || image.hotX >= image.width || image.hotY >= image.height) return 0;
  const std::uintptr_t native = detail::backend().makeImageCursor(image);
  CursorTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return addNative(t, native);
}

HCURSOR setCursor(HCURSOR cursor) {
  CursorTable& t = table();
  std::uintptr_t native = 0;
  HCURSOR previous = 0;
  {
    std::lock_guard<std::mutex> g(t.lock);
    // A handle that was never given out counts as 0: with three cursors stored, 4 selects no
    // cursor.
    if (cursor > t.natives.size()) cursor = 0;
    previous = t.current;
    if (previous == cursor) return previous;
    t.current = cursor;
    native = cursor ? t.natives[cursor - 1] : 0;
  }
  detail::backend().selectCursor(native);
  return previous;
}

HCURSOR currentCursor() {
  CursorTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.current;
}

CursorImage drawnHelpCursor() {
  // A black question mark with a white edge, its hot spot at the top of the hook.
  CursorImage c;
  c.width = c.height = 20;
  c.hotX = 9;
  c.hotY = 1;
  c.pixels.assign(400, 0);
  const auto inMark = [](double x, double y, double grow) {
    // Pixel (10, 2) is tested at its centre (10.5, 2.5), about 4.53 from the ring's centre, so it
    // lies on the ring and turns black.
    const double r = std::hypot(x - 10, y - 7);
    // The hook: the upper part of a ring and its tail down to the middle.
    const bool ring = std::abs(r - 4.5) <= 1.5 + grow && (y <= 8 || x >= 10);
    const bool stem = x >= 8.5 - grow && x <= 11.5 + grow && y >= 10.5 - grow && y <= 14 + grow;
    const bool dot = std::hypot(x - 10, y - 17) <= 1.6 + grow;
    return ring || stem || dot;
  };
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // The black test comes first because the mark grown by 1 covers the black pixels as well;
      // pixels in neither stay transparent.
      if (inMark(px, py, 0)) c.pixels[static_cast<std::size_t>(y * 20 + x)] = 0xFF000000u;
      else if (inMark(px, py, 1.0)) c.pixels[static_cast<std::size_t>(y * 20 + x)] = 0xFFFFFFFFu;
    }
  return c;
}

}  // namespace vell::platform
