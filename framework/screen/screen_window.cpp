/*
 * Shows a fixed-size memory image in a native window and feeds that window's mouse and keyboard
 * events back in screen coordinates. Drawing goes into one shared bitmap; changed rectangles wait
 * in a queue until a flush copies them to the window, directly or through a scaling buffer. The
 * destination area is worked out anew from the client size and the process-wide settings at each
 * flush, paint and input event, so picture and pointer share one mapping. Switching full screen
 * replaces the presentation object while bitmap, canvas and input stay. Once the native window is
 * destroyed, presenting does nothing.
 */
#include "framework/screen/screen_window.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/core/log.h"
#include "framework/core/saturate.h"
#include "framework/image/cpu_features.h"
#include "framework/image/pixel_rows.h"
#include "framework/io/i18n.h"
#include "framework/platform/window.h"
#include "framework/platform/window_surface.h"

namespace vell::screen2d {
namespace pf = vell::platform;

namespace {

constexpr const char* kNoImplementation = "Not found suitable screen implementation.\nPlease check fullscreen settings.";
constexpr const char* kSwitchFailed = "Failed to switch to fullscreen mode.";
constexpr const char* kStartDib = "Start DIBSection screen presentation.";

// The translated text is passed as an argument, not as the format, so a percent sign in a
// translation does no harm.
void logText(int level, const char* id) { core::logPrintf(level, u"%s", vell::i18n::translate(id)); }

// The image library's row kernel: the window surface's 24- to 32-bit conversion is a large part
// of a present.
void rowToArgb(std::uint32_t* words, const std::uint8_t* bgr, int count) {
  image::rows::expandRgbToArgb(words, bgr, count, image::useSseKernels());
}

// Wraps the image's own pixels without copying them, so the image must stay alive and keep its
// buffer for as long as the picture is used.
pf::PictureBGR24 pictureOf(const image::ImageBRGB& img) {
  return pf::PictureBGR24{img.pixelAddress(0, 0), img.rowStride(), img.width(), img.height(), &rowToArgb};
}

}  // namespace

// Created on first use and handed out by mutable reference. Fit and stretch values take effect at
// the next getDestRect, whereas the display mode values are read only when chooseImplementation
// builds an implementation.
ScreenModeSettings& screenModeSettings() {
  static ScreenModeSettings settings;
  return settings;
}

// hh is the height that goes with the full client width, ww the width that goes with the full
// client height. For an 800 x 600 screen in 1920 x 1080 both are 1440. Fitting finds 1440 > 1080
// and gives (240, 0, 1440, 1080); filling gives (0, -180, 1920, 1440), so a negative origin is
// normal; no scaling gives (560, 240, 800, 600). The products are taken in 64 bits because two
// 32-bit sizes can overflow.
Rect stretchArea(std::int32_t method, std::int32_t cw, std::int32_t ch, std::int32_t W, std::int32_t H) {
  if (W <= 0 || H <= 0) return Rect();
  const std::int64_t hh = static_cast<std::int64_t>(H) * cw / W;
  const std::int64_t ww = static_cast<std::int64_t>(W) * ch / H;
  switch (method) {
    case 1:
      if (hh >= ch) return Rect(0, saturateToInt32((ch - hh) / 2), cw, saturateToInt32(hh));
      return Rect(saturateToInt32((cw - ww) / 2), 0, saturateToInt32(ww), ch);
    case 2:
      return Rect(0, 0, cw, ch);
    case 3:
      return Rect(saturateToInt32((static_cast<std::int64_t>(cw) - W) / 2),
                  saturateToInt32((static_cast<std::int64_t>(ch) - H) / 2), W, H);
    default:
      if (hh <= ch) return Rect(0, saturateToInt32((ch - hh) / 2), cw, saturateToInt32(hh));
      return Rect(saturateToInt32((cw - ww) / 2), 0, saturateToInt32(ww), ch);
  }
}

// Negative sizes become 0, which gives an image without pixels.
DibSectionBitmap::DibSectionBitmap(std::int32_t width, std::int32_t height)
    : image_(image::ImageBRGB::create(std::max(width, 0), std::max(height, 0), 4, false)) {}

// ---- Presentation implementations

namespace win32 {

void Screen2DImpl::setMode(bool keepDesktopMode, std::int32_t width, std::int32_t height, std::int32_t bits,
                           std::int32_t frequency) {
  keepDesktopMode_ = keepDesktopMode;
  // Width and height stand or fall together, and neither may be smaller than the screen image. For
  // an 800 x 600 screen, a wish for 1024 x 500 is stored as 0 x 0. Bits and frequency are judged
  // separately.
  const bool sizeOk = width >= width_ && width < 1000000 && height >= height_ && height < 1000000;
  modeWidth_ = sizeOk ? width : 0;
  modeHeight_ = sizeOk ? height : 0;
  modeBits_ = bits >= 16 && bits <= 99 ? bits : 0;
  modeFrequency_ = frequency >= 30 && frequency < 1000 ? frequency : 0;
}

// Only an object whose start succeeded leaves full screen, so a failed candidate changes nothing
// here. After forgetWindow the pointer is null and the raw window is not touched.
Screen2DImplDIBSection::~Screen2DImplDIBSection() {
  if (fullscreen_ && started_ && window_) window_->getRaw().leaveFullscreen();
}

// Needs a live native window. The mode wishes are stored on the raw window before enterFullscreen,
// whose arguments carry only the screen size. started_ is set last, because the destructor takes
// it as proof that full screen was entered.
bool Screen2DImplDIBSection::start() {
  if (!window_ || !hwnd()) return false;
  if (fullscreen_) {
    core::WindowWin32Raw& raw = window_->getRaw();
    raw.noChangeDisplayMode = keepDesktopMode_;
    raw.forcedWidth = static_cast<std::uint32_t>(modeWidth_);
    raw.forcedHeight = static_cast<std::uint32_t>(modeHeight_);
    raw.forcedBits = static_cast<std::uint32_t>(modeBits_);
    raw.forcedFrequency = static_cast<std::uint32_t>(modeFrequency_);
    if (!raw.enterFullscreen(width_, height_)) return false;
  }
  started_ = true;
  logText(4, kStartDib);
  return true;
}

// Grows the rectangle by kMargin on each side and clips it to the screen; what ends up empty is
// dropped. On an 800 x 600 screen, (10, 20, 30, 40) is queued as (0, 0, 90, 110). The 64-bit sums
// keep extreme coordinates from overflowing before the clip.
void Screen2DImplDIBSection::presentRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0) return;
  const std::int64_t l = std::max<std::int64_t>(static_cast<std::int64_t>(x) - kMargin, 0);
  const std::int64_t t = std::max<std::int64_t>(static_cast<std::int64_t>(y) - kMargin, 0);
  const std::int64_t r = std::min<std::int64_t>(static_cast<std::int64_t>(x) + w + kMargin, width_);
  const std::int64_t b = std::min<std::int64_t>(static_cast<std::int64_t>(y) + h + kMargin, height_);
  if (l >= r || t >= b) return;
  queue_.push_back(Rect(static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r - l),
                        static_cast<std::int32_t>(b - t)));
}

// Adds to the queue without removing earlier rectangles, so those are copied as well.
void Screen2DImplDIBSection::presentAll() { queue_.push_back(Rect(0, 0, width_, height_)); }

// A new buffer holds none of the earlier picture. Callers must therefore draw each part before
// presenting it, as flush and onPaint, which share this buffer, both do. The reference is valid
// until a call with another size.
image::ImageBRGB& Screen2DImplDIBSection::buffer(const Rect& area) {
  if (!buffer_ || buffer_->getImage()->width() != area.width || buffer_->getImage()->height() != area.height)
    buffer_ = std::make_unique<DibSectionBitmap>(area.width, area.height);
  return *buffer_->getImage();
}

// Once past the first test, every path empties the queue, including the one with nothing to show,
// so stale rectangles do not pile up while the window has no area.
void Screen2DImplDIBSection::flush(const Rect& area) {
  if (queue_.empty()) return;
  const core::HWND h = hwnd();
  // No window, or a drawing area without pixels (a window shrunk to nothing): nothing to show.
  if (!h || area.isEmpty() || width_ <= 0 || height_ <= 0) {
    queue_.clear();
    return;
  }
  const image::ImageBRGB& screen = *screen_->getImage();
  std::vector<pf::SurfaceCopy> copies;
  copies.reserve(queue_.size());
  // At equal size no scaling is needed: the rectangles are copied straight from the screen image,
  // moved by the area's origin.
  if (area.width == width_ && area.height == height_) {
    for (const Rect& p : queue_)
      copies.push_back(pf::SurfaceCopy{p.x, p.y, p.width, p.height, saturateToInt32(static_cast<std::int64_t>(area.x) + p.x),
                                       saturateToInt32(static_cast<std::int64_t>(area.y) + p.y)});
    pf::presentToWindow(h, pictureOf(screen), copies, {});
    queue_.clear();
    return;
  }
  image::ImageBRGB& buf = buffer(area);
  const std::int64_t aw = area.width, ah = area.height, W = width_, H = height_;
  for (const Rect& p : queue_) {
    // Maps the rectangle, widened by one source pixel on each side, into the area: the start is
    // rounded down and the end up, so partly covered target pixels are included. With 800 scaled
    // to 1440, x 100 and width 50 give x0 = 99 * 1440 / 800 = 178 and x1 = 272 (271.8 rounded up).
    // At x 0 the start would be negative, hence the clamp.
    const std::int64_t x0 = std::max<std::int64_t>(0, (p.x - 1) * aw / W);
    const std::int64_t x1 = std::min<std::int64_t>(aw, ((p.x + static_cast<std::int64_t>(p.width) + 1) * aw - 1 + W) / W);
    const std::int64_t y0 = std::max<std::int64_t>(0, (p.y - 1) * ah / H);
    const std::int64_t y1 = std::min<std::int64_t>(ah, ((p.y + static_cast<std::int64_t>(p.height) + 1) * ah - 1 + H) / H);
    if (x0 >= x1 || y0 >= y1) continue;
    const Rect part(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                    static_cast<std::int32_t>(y1 - y0));
    {
      // Only the clip is narrowed; the call below still describes the whole picture. Each part
      // thus gets the same scale and offset as a full redraw and lines up with pixels presented
      // earlier. Scaling just the part would round its edges differently.
      ImageClipScope clip(buf, part);
      buf.drawImageScaled(&screen, 0, 0, static_cast<double>(aw), static_cast<double>(ah), 0, 0,
                          static_cast<double>(W), static_cast<double>(H), 255);
    }
    // The source position lies in the buffer, the target position in the client area. With an area
    // starting at x 240, a part at 178 goes to 418.
    copies.push_back(pf::SurfaceCopy{part.x, part.y, part.width, part.height,
                                     saturateToInt32(static_cast<std::int64_t>(area.x) + part.x),
                                     saturateToInt32(static_cast<std::int64_t>(area.y) + part.y)});
  }
  pf::presentToWindow(h, pictureOf(buf), copies, {});
  queue_.clear();
}

// Redraws the whole client area from the last screen image, with black around it. The queue is
// left alone, so rectangles still waiting are copied by the next flush.
void Screen2DImplDIBSection::onPaint(core::HWND hwnd, const Rect& area) {
  pf::RECT client;
  if (!hwnd || !pf::getClientRect(hwnd, client)) return;
  const std::int32_t cw = client.width(), ch = client.height();
  std::vector<pf::RECT> black;
  // Clips to the client area and drops empty bands. This matters when the picture is larger than
  // the window, since its edges then lie outside and some bands come out inverted.
  auto band = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    l = std::max<std::int64_t>(l, 0);
    t = std::max<std::int64_t>(t, 0);
    r = std::min<std::int64_t>(r, cw);
    b = std::min<std::int64_t>(b, ch);
    if (l < r && t < b)
      black.push_back(pf::RECT{static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r),
                               static_cast<std::int32_t>(b)});
  };
  if (area.isEmpty() || width_ <= 0 || height_ <= 0) {
    band(0, 0, cw, ch);
    pf::presentToWindow(hwnd, pf::PictureBGR24{}, {}, black);
    return;
  }
  const std::int64_t ax = area.x, ay = area.y, ar = area.right(), ab = area.bottom();
  // Top, left, right and bottom bands do not overlap. For a 1920 x 1080 client and the area (240,
  // 0, 1440, 1080), only the left band, x 0 to 240, and the right one, x 1680 to 1920, remain.
  band(0, 0, cw, ay);
  band(0, ay, ax, ab);
  band(ar, ay, cw, ab);
  band(0, ab, cw, ch);
  const image::ImageBRGB& screen = *screen_->getImage();
  if (area.width == width_ && area.height == height_) {
    pf::presentToWindow(hwnd, pictureOf(screen), {pf::SurfaceCopy{0, 0, width_, height_, area.x, area.y}}, black);
    return;
  }
  image::ImageBRGB& buf = buffer(area);
  // The whole buffer is redrawn here, so the clip must cover all of it, unlike the narrow clips
  // that flush uses on the same buffer.
  buf.setClipRect(Rect(0, 0, buf.width(), buf.height()));
  buf.drawImageScaled(&screen, 0, 0, area.width, area.height, 0, 0, width_, height_, 255);
  pf::presentToWindow(hwnd, pictureOf(buf), {pf::SurfaceCopy{0, 0, area.width, area.height, area.x, area.y}}, black);
}

}  // namespace win32

// ---- Input

Screen2DInputByWindow::~Screen2DInputByWindow() { unbind(); }

// Null and already registered listeners are ignored, so a listener gets each event once. The
// pointers are not owned: a listener must remove itself before it dies.
void Screen2DInputByWindow::addListener(Screen2DInputListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void Screen2DInputByWindow::removeListener(Screen2DInputListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

Point Screen2DInputByWindow::getPointerPosition() {
  if (!mouse_) return Point{};
  const core::WindowPoint p = mouse_->getCursorPosition();
  return Point{p.x, p.y};
}

bool Screen2DInputByWindow::isKeyDown(std::int32_t virtualKey) { return keyboard_ && keyboard_->isKeyDown(virtualKey); }

// Gives no point when the area is empty, which also avoids dividing by zero. The result is not
// limited to the screen; callers check or clamp it. With an area at x 240, 1440 wide, and an
// 800-wide screen, window x 960 becomes 720 * 800 / 1440 = 400.
std::optional<Point> Screen2DInputByWindow::windowToScreen(std::int32_t x, std::int32_t y) {
  const Rect a = getDestRect();
  if (a.isEmpty()) return std::nullopt;
  const core::WindowSize s = getScreenSize();
  return Point{saturateToInt32((static_cast<std::int64_t>(x) - a.x) * s.width / a.width),
               saturateToInt32((static_cast<std::int64_t>(y) - a.y) * s.height / a.height)};
}

// The reverse mapping: screen x 400 gives 400 * 1440 / 800 + 240 = 960. A screen without area
// yields the corner of the drawing area instead of a division by zero.
Point Screen2DInputByWindow::screenToWindow(std::int32_t x, std::int32_t y) {
  const Rect a = getDestRect();
  const core::WindowSize s = getScreenSize();
  if (s.width <= 0 || s.height <= 0) return Point{a.x, a.y};
  return Point{saturateToInt32(static_cast<std::int64_t>(x) * a.width / s.width + a.x),
               saturateToInt32(static_cast<std::int64_t>(y) * a.height / s.height + a.y)};
}

bool Screen2DInputByWindow::isInsideScreen(Point p) {
  const core::WindowSize s = getScreenSize();
  return p.x >= 0 && p.x < s.width && p.y >= 0 && p.y < s.height;
}

std::optional<Screen2DInputByWindow::ClampedPoint> Screen2DInputByWindow::windowToScreenClamped(std::int32_t x,
                                                                                                 std::int32_t y) {
  const std::optional<Point> p = windowToScreen(x, y);
  const core::WindowSize s = getScreenSize();
  // The size test must come before the clamp, because std::clamp requires the upper bound not to
  // be below the lower one.
  if (!p || s.width <= 0 || s.height <= 0) return std::nullopt;
  ClampedPoint c{std::clamp(p->x, 0, s.width - 1), std::clamp(p->y, 0, s.height - 1), false};
  // Outside means that clamping moved the point: on an 800-wide screen, x 900 becomes 799 and is
  // marked.
  c.outside = c.x != p->x || c.y != p->y;
  return c;
}

// Unbinding first keeps this object from staying registered with the previous window. A window may
// lack either feature; its pointer then stays null. The focus flag starts from the window's
// present state, so that the first focus event is reported only if it is a real change.
void Screen2DInputByWindow::bind(std::shared_ptr<core::Window> window) {
  unbind();
  window_ = std::move(window);
  if (!window_) return;
  if (auto* m = window_->findProperty<std::shared_ptr<core::WindowMouse>>()) mouse_ = *m;
  if (auto* k = window_->findProperty<std::shared_ptr<core::WindowKeyboard>>()) keyboard_ = *k;
  if (mouse_) mouse_->addListener(this);
  if (keyboard_) keyboard_->addListener(this);
  core::WindowWin32* w = core::WindowWin32::fromWindow(window_.get());
  keyboardFocused_ = w && w->hasKeyboardFocus();
}

// Can be called repeatedly, since the pointers are reset. The screen listeners stay registered and
// carry over to the next bind.
void Screen2DInputByWindow::unbind() {
  if (mouse_) mouse_->removeListener(this);
  if (keyboard_) keyboard_->removeListener(this);
  mouse_.reset();
  keyboard_.reset();
  window_.reset();
}

// Walks a copy, because a listener may add or remove listeners while it is called. The second
// lookup skips those removed during the walk, whose pointers may be dangling; those added
// meanwhile wait for the next event.
template <class F>
void Screen2DInputByWindow::forEach(F f) {
  const std::vector<Screen2DInputListener*> snapshot = listeners_;
  for (Screen2DInputListener* l : snapshot)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) f(l);
}

// Leaving the picture for the black border counts as leaving the screen, and is reported once, not
// on each further move.
void Screen2DInputByWindow::onMove(core::WindowMouseEvent& e) {
  const std::optional<Point> p = windowToScreen(e.x, e.y);
  if (p && isInsideScreen(*p)) {
    pointerInside_ = true;
    forEach([&](Screen2DInputListener* l) { l->onMouseMoved(p->x, p->y, e.keys); });
  } else if (pointerInside_) {
    pointerInside_ = false;
    forEach([&](Screen2DInputListener* l) { l->onMouseLeft(); });
  }
}

void Screen2DInputByWindow::button(core::WindowMouseEvent& e) {
  const std::optional<ClampedPoint> c = windowToScreenClamped(e.x, e.y);
  if (!c) return;  // no drawing area: no input
  // A button or wheel event on the border is delivered at the nearest edge pixel, between a move
  // to that pixel and a leave. On an 800 x 600 screen, a left press mapped to (900, 100) arrives
  // as a move to (799, 100), a press there, then a leave.
  if (c->outside) {
    pointerInside_ = true;
    forEach([&](Screen2DInputListener* l) { l->onMouseMoved(c->x, c->y, e.keys); });
  }
  forEach([&](Screen2DInputListener* l) {
    switch (e.kind) {
      case core::WindowMouseEvent::kLeftDown: l->onLeftPressed(c->x, c->y, e.keys, e.flag); break;
      case core::WindowMouseEvent::kLeftUp: l->onLeftReleased(c->x, c->y, e.keys); break;
      case core::WindowMouseEvent::kRightDown: l->onRightPressed(c->x, c->y, e.keys, e.flag); break;
      case core::WindowMouseEvent::kRightUp: l->onRightReleased(c->x, c->y, e.keys); break;
      case core::WindowMouseEvent::kMiddleDown: l->onMiddlePressed(c->x, c->y, e.keys, e.flag); break;
      case core::WindowMouseEvent::kMiddleUp: l->onMiddleReleased(c->x, c->y, e.keys); break;
      case core::WindowMouseEvent::kWheel: l->onWheel(c->x, c->y, e.keys, e.wheelDelta); break;
      default: break;
    }
  });
  // The flag is tested again because a listener's reaction may already have led to onLeave, and
  // the leave would then be sent twice.
  if (c->outside && pointerInside_) {
    pointerInside_ = false;
    forEach([&](Screen2DInputListener* l) { l->onMouseLeft(); });
  }
}

// The button and wheel callbacks share one path; the event's kind selects the listener method
// there.
void Screen2DInputByWindow::onLeftDown(core::WindowMouseEvent& e) { button(e); }
void Screen2DInputByWindow::onLeftUp(core::WindowMouseEvent& e) { button(e); }
void Screen2DInputByWindow::onRightDown(core::WindowMouseEvent& e) { button(e); }
void Screen2DInputByWindow::onRightUp(core::WindowMouseEvent& e) { button(e); }
void Screen2DInputByWindow::onMiddleDown(core::WindowMouseEvent& e) { button(e); }
void Screen2DInputByWindow::onMiddleUp(core::WindowMouseEvent& e) { button(e); }
void Screen2DInputByWindow::onWheel(core::WindowMouseEvent& e) { button(e); }

void Screen2DInputByWindow::onLeave(core::WindowMouseEvent&) {
  if (!pointerInside_) return;
  pointerInside_ = false;
  forEach([&](Screen2DInputListener* l) { l->onMouseLeft(); });
}

// Does not use forEach, because the walk must stop at the first listener that handles the key. The
// result is passed back through the event's handled flag. The copy and the lookup serve the same
// purpose as in forEach.
void Screen2DInputByWindow::onKey(core::WindowKeyboardEvent& e) {
  const std::vector<Screen2DInputListener*> snapshot = listeners_;
  for (Screen2DInputListener* l : snapshot) {
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    bool handled = false;
    l->onKey(handled, e.code, e.pressed, e.repeat);
    if (handled) {
      e.handled = true;
      return;
    }
  }
}

void Screen2DInputByWindow::onChar(core::WindowKeyboardEvent& e) {
  const std::vector<Screen2DInputListener*> snapshot = listeners_;
  for (Screen2DInputListener* l : snapshot) {
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    bool handled = false;
    l->onChar(handled, e.code, e.repeat);
    if (handled) {
      e.handled = true;
      return;
    }
  }
}

// Repeated focus events are swallowed, so gained and lost strictly alternate for the listeners.
void Screen2DInputByWindow::onSetFocus(core::WindowKeyboardEvent&) {
  if (keyboardFocused_) return;
  keyboardFocused_ = true;
  forEach([&](Screen2DInputListener* l) { l->onFocusGained(); });
}

void Screen2DInputByWindow::onKillFocus(core::WindowKeyboardEvent&) {
  if (!keyboardFocused_) return;
  keyboardFocused_ = false;
  forEach([&](Screen2DInputListener* l) { l->onFocusLost(); });
}

Screen2DInputByWindowWin32::Screen2DInputByWindowWin32(Screen2DByWindowWin32* screen,
                                                       std::shared_ptr<core::Window> window)
    : screen_(screen) {
  // Binding happens here and not in the base constructor, because incoming events need the
  // getDestRect and getScreenSize of this class.
  bind(std::move(window));
}

// Unbinds while this class's overrides still exist: in the base destructor getDestRect is pure
// virtual again, and an event arriving then could not be mapped. The base's own unbind afterwards
// finds nothing left to do.
Screen2DInputByWindowWin32::~Screen2DInputByWindowWin32() { unbind(); }

Rect Screen2DInputByWindowWin32::getDestRect() { return screen_ ? screen_->getDestRect() : Rect(); }

core::WindowSize Screen2DInputByWindowWin32::getScreenSize() {
  return screen_ ? core::WindowSize{screen_->getWidth(), screen_->getHeight()} : core::WindowSize{};
}

// Input methods work in window coordinates, so the point is mapped first. Without a native window
// the call is ignored.
void Screen2DInputByWindowWin32::setImePosition(std::int32_t x, std::int32_t y) {
  core::WindowWin32* w = screen_ ? screen_->getWindowWin32() : nullptr;
  if (!w || !w->getRaw().hwnd) return;
  const Point p = screenToWindow(x, y);
  pf::setTextInputRect(w->getRaw().hwnd, p.x, p.y, 1, 1);
}

// ---- The window screen

Screen2DByWindowWin32::Screen2DByWindowWin32(std::shared_ptr<core::Window> window) : window_(std::move(window)) {
  win32_ = core::WindowWin32::fromWindow(window_.get());
  // For any other kind of window the object stays empty, and isValid tells so.
  if (!win32_) return;
  const core::WindowSize size = win32_->getBaseClientSize();
  width_ = std::max(size.width, 0);
  height_ = std::max(size.height, 0);
  bitmap_ = std::make_unique<DibSectionBitmap>(width_, height_);
  canvas_ = std::make_shared<Canvas>(bitmap_->getImage());
  input_ = std::make_unique<Screen2DInputByWindowWin32>(this, window_);
  // Registered before an implementation is chosen, because the fallback below asks the window to
  // switch, and the window does that through this object. If the current mode cannot start, the
  // opposite one is tried.
  win32_->setFullscreenImpl(this);
  if (!chooseImplementation(win32_->isFullscreen())) win32_->setFullscreen(!win32_->isFullscreen());
  // Comes last, so this object receives no raw messages until it is fully set up. listening_
  // records that there is something to unlink.
  win32_->getRaw().addListener(this);
  listening_ = true;
}

// Unlinks from the window first, so nothing calls in during the teardown. The implementation goes
// before the bitmap, to which it holds a plain pointer. After onWindowDestroyed there is no window
// left to unlink from.
Screen2DByWindowWin32::~Screen2DByWindowWin32() {
  if (win32_) {
    if (listening_) win32_->getRaw().removeListener(this);
    win32_->setFullscreenImpl(nullptr);
  }
  input_.reset();
  impl_.reset();
  canvas_.reset();
  bitmap_.reset();
}

bool Screen2DByWindowWin32::isFullscreen() const { return win32_ && win32_->isFullscreen(); }

Rect Screen2DByWindowWin32::getDestRect() {
  if (!win32_) return Rect();
  // The client rectangle as it is now (in full screen: the monitor), not the saved windowed one.
  const core::WindowSize c = win32_->getCurrentClientSize();
  const ScreenModeSettings& s = screenModeSettings();
  const bool fs = win32_->isFullscreen();
  // With fitting switched off for the current state, method 3 shows the picture unscaled and
  // centred.
  const std::int32_t method = fs && s.fullscreenFit ? s.fullscreenStretchMethod : !fs && s.windowFit ? s.windowStretchMethod : 3;
  return stretchArea(method, c.width, c.height, width_, height_);
}

// isLost returns whether the implementation can tell at all, and the argument carries the answer;
// both must be true. The pause blocks the calling thread for a second before the rebuild. A new
// implementation starts with an empty queue, so the whole screen is presented at once.
void Screen2DByWindowWin32::checkLost() {
  bool lost = false;
  if (!impl_ || !impl_->isLost(lost) || !lost) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const bool fs = isFullscreen();
  if (!chooseImplementation(fs)) {
    if (win32_) win32_->setFullscreen(!fs);
  }
  if (impl_) {
    impl_->presentAll();
    impl_->flush(getDestRect());
    impl_->endPresent();
  }
}

bool Screen2DByWindowWin32::isPresenting() {
  checkLost();
  return impl_ && impl_->isPresenting();
}

void Screen2DByWindowWin32::endPresent() {
  if (impl_) impl_->endPresent();
  if (canvas_) canvas_->depthCleared = false;
}

std::uint64_t Screen2DByWindowWin32::getFramePeriodNs() {
  if (framePeriod_) return framePeriod_;
  constexpr std::uint32_t kUnknownHz = 60;
  std::uint32_t hz = 0;
  const core::HWND h = win32_ ? win32_->getRaw().hwnd : 0;
  pf::MONITORINFO info;
  pf::DEVMODE mode;
  if (h && pf::getMonitorInfo(pf::monitorFromWindow(h, pf::MONITOR_DEFAULTTONEAREST), info) &&
      pf::enumDisplaySettings(info.szDevice, pf::ENUM_CURRENT_SETTINGS, mode))
    hz = mode.dmDisplayFrequency;
  // 0 and 1 are Windows' "the hardware's default"; nothing refreshes slower than 20 Hz.
  if (hz < 20 || hz > 1000) hz = kUnknownHz;
  // Rounds to the nearest nanosecond: 60 Hz gives 16666667. The range check above rules out a zero
  // divisor and a zero result, so 0 can mean "not known yet".
  framePeriod_ = (1'000'000'000ull + hz / 2) / hz;
  return framePeriod_;
}

bool Screen2DByWindowWin32::chooseImplementation(bool fullscreen) {
  framePeriod_ = 0;
  // The old implementation is destroyed before the new one starts, because its destructor may
  // leave full screen and would otherwise undo the mode just entered. If the start fails, impl_
  // stays null and presenting is skipped.
  impl_.reset();
  if (!win32_) return false;
  auto candidate =
      std::make_unique<win32::Screen2DImplDIBSection>(win32_, bitmap_.get(), width_, height_, fullscreen);
  const ScreenModeSettings& s = screenModeSettings();
  candidate->setMode(!s.useDisplayMode, s.width, s.height, s.bits, s.frequency);
  if (candidate->start()) {
    impl_ = std::move(candidate);
    return true;
  }
  candidate.reset();
  logText(3, kNoImplementation);
  return false;
}

// The result tells whether the wanted mode is in force. It is false even when going back to the
// other mode succeeded.
bool Screen2DByWindowWin32::switchFullscreen(bool fullscreen) {
  if (chooseImplementation(fullscreen)) return true;
  if (!chooseImplementation(!fullscreen)) logText(3, kSwitchFailed);
  return false;
}

void Screen2DByWindowWin32::setScreenModeSettings(const ScreenModeSettings& settings) {
  ScreenModeSettings& current = screenModeSettings();
  if (win32_ && win32_->getRaw().hwnd) {
    const bool fs = win32_->isFullscreen();
    // Compares with the old record, so the assignment has to come last. Only the fit flag for the
    // window's current state asks for a repaint.
    if ((fs && settings.fullscreenFit != current.fullscreenFit) || (!fs && settings.windowFit != current.windowFit))
      pf::invalidateRect(win32_->getRaw().hwnd);
  }
  current = settings;
}

void Screen2DByWindowWin32::onWindowDestroyed() {
  // The raw window is going away: forget it, and do not unlink later.
  listening_ = false;
  // Without this, the implementation's destructor would still try to leave full screen on a window
  // that is gone.
  if (impl_) impl_->forgetWindow();
  win32_ = nullptr;
}

// Cases that return early leave consumed as it came in; those that break reach the end, where it
// is set to false so that the window goes on handling the message.
core::LRESULT Screen2DByWindowWin32::onMessage(core::HWND hwnd, std::uint32_t message, core::WPARAM wParam,
                                              core::LPARAM lParam, bool& consumed) {
  switch (message) {
    case pf::WM_PAINT:
      checkLost();
      // The last screen image again: the tree is not redrawn.
      if (impl_) impl_->onPaint(hwnd, getDestRect());
      return 0;
    case pf::WM_SYSKEYDOWN:
      if (wParam == pf::VK_RETURN) {
        // Holding the keys down does not flip the window back and forth.
        const bool repeat = (static_cast<std::uint32_t>(lParam) & pf::KF_PREVDOWN_BIT) != 0;
        if (win32_ && !repeat) win32_->setFullscreen(!win32_->isFullscreen());
        // Repeats of Alt+Enter end here too, although they switch nothing.
        return 0;
      }
      break;
    case pf::WM_DESTROY:
      // Dropped while the native window still exists, so that full screen can be left properly.
      impl_.reset();
      break;
    case pf::WM_SIZE:
      // A new size changes the drawing area, and with it the black bands, so the whole window
      // needs painting.
      framePeriod_ = 0;
      pf::invalidateRect(hwnd);
      break;
    case pf::WM_MOVE:
    case pf::WM_DISPLAYCHANGE:
      framePeriod_ = 0;  // maybe on another display, or in another mode
      break;
    case pf::WM_MOUSEMOVE:
      if (impl_) impl_->onMouseMove();
      break;
    default:
      break;
  }
  consumed = false;
  return 0;
}

// ---- Screen2DByWindow

Screen2DByWindow::Screen2DByWindow(std::shared_ptr<core::Window> window) : window_(std::move(window)) {
  if (core::WindowWin32::fromWindow(window_.get())) win32_ = std::make_unique<Screen2DByWindowWin32>(window_);
}

Screen2DByWindow::~Screen2DByWindow() { win32_.reset(); }

// Returns a copy, so changes to it do not reach the shared record; without a Win32 window it holds
// the defaults.
ScreenModeSettings Screen2DByWindow::getScreenModeSettings() const {
  return win32_ ? screenModeSettings() : ScreenModeSettings{};
}

}  // namespace vell::screen2d
