#pragma once
// The window screen: a fixed-size 24-bit screen image bound to the main window. Changed
// rectangles are queued and copied to the window, scaled in software (bilinear, the image
// code's own drawImageScaled) when the window's drawing area differs from the screen size, so
// the window shows exactly the pixels the tests compute. It also repaints on expose, switches
// full screen on Alt+Enter, and turns the window's mouse and keyboard events into screen
// coordinates for the input root.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/window.h"
#include "framework/core/window_keyboard.h"
#include "framework/core/window_mouse.h"
#include "framework/core/window_win32.h"
#include "framework/image/image.h"
#include "framework/screen/screen2d.h"

namespace vell::screen2d {

// The presentation settings that the settings window edits (one process-wide record).
struct ScreenModeSettings {
  bool useDisplayMode = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 0;
  std::int32_t frequency = 0;
  bool fullscreenFit = true;
  std::int32_t fullscreenStretchMethod = 0;
  bool windowFit = true;
  std::int32_t windowStretchMethod = 0;
  bool operator==(const ScreenModeSettings&) const = default;
};
ScreenModeSettings& screenModeSettings();

// The drawing area of a W x H screen inside a cw x ch client area: 0 (and any unknown value)
// fit keeping the aspect, 1 fill keeping the aspect (cropped), 2 stretch, 3 none (centred).
// Divisions truncate towards zero. Empty for a screen without area.
Rect stretchArea(std::int32_t method, std::int32_t cw, std::int32_t ch, std::int32_t W, std::int32_t H);

// The screen image: B, G, R, top row first, rows (width x 3 + 3) & ~3 bytes apart, black.
class DibSectionBitmap {
 public:
  DibSectionBitmap(std::int32_t width, std::int32_t height);
  const std::shared_ptr<image::ImageBRGB>& getImage() const { return image_; }

 private:
  std::shared_ptr<image::ImageBRGB> image_;
};

namespace win32 {

class Screen2DImpl {
 public:
  Screen2DImpl(core::WindowWin32* window, DibSectionBitmap* screen, std::int32_t width, std::int32_t height)
      : window_(window), screen_(screen), width_(width), height_(height) {}
  virtual ~Screen2DImpl() = default;
  Screen2DImpl(const Screen2DImpl&) = delete;
  Screen2DImpl& operator=(const Screen2DImpl&) = delete;

  // Out-of-range values become 0 (not given).
  virtual void setMode(bool keepDesktopMode, std::int32_t width, std::int32_t height, std::int32_t bits,
                       std::int32_t frequency);
  virtual bool start() = 0;
  virtual bool isLost(bool& lost) {
    lost = false;
    return false;
  }
  virtual bool isPresenting() { return false; }
  virtual bool needsFullRedraw() { return false; }
  virtual void presentRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
  virtual void presentAll() = 0;
  virtual void flush(const Rect& area) = 0;
  virtual void endPresent() {}
  virtual void onPaint(core::HWND hwnd, const Rect& area) = 0;
  virtual void onMouseMove() {}

  // The window was destroyed: forget it.
  void forgetWindow() { window_ = nullptr; }

  bool keepDesktopMode() const { return keepDesktopMode_; }
  std::int32_t modeWidth() const { return modeWidth_; }
  std::int32_t modeHeight() const { return modeHeight_; }
  std::int32_t modeBits() const { return modeBits_; }
  std::int32_t modeFrequency() const { return modeFrequency_; }

 protected:
  core::HWND hwnd() const { return window_ ? window_->getRaw().hwnd : 0; }

  core::WindowWin32* window_;
  DibSectionBitmap* screen_;
  std::int32_t width_;
  std::int32_t height_;
  bool keepDesktopMode_ = true;
  std::int32_t modeWidth_ = 0;
  std::int32_t modeHeight_ = 0;
  std::int32_t modeBits_ = 0;
  std::int32_t modeFrequency_ = 0;
};

// Copies queued rectangles to the window surface, scaled through a kept buffer when needed.
class Screen2DImplDIBSection final : public Screen2DImpl {
 public:
  static constexpr std::int32_t kMargin = 50;  // neighbours that bilinear scaling reads

  Screen2DImplDIBSection(core::WindowWin32* window, DibSectionBitmap* screen, std::int32_t width,
                         std::int32_t height, bool fullscreen)
      : Screen2DImpl(window, screen, width, height), fullscreen_(fullscreen) {}
  ~Screen2DImplDIBSection() override;

  bool start() override;
  void presentRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  void presentAll() override;
  void flush(const Rect& area) override;
  void onPaint(core::HWND hwnd, const Rect& area) override;

  const std::vector<Rect>& queue() const { return queue_; }
  // The scaling buffer, null until a scaled present needed it.
  const DibSectionBitmap* scalingBuffer() const { return buffer_.get(); }

 private:
  // The scaling buffer at the area's size (re-created only when that changes).
  image::ImageBRGB& buffer(const Rect& area);

  bool fullscreen_;
  bool started_ = false;
  std::vector<Rect> queue_;
  std::unique_ptr<DibSectionBitmap> buffer_;
};

}  // namespace win32

class Screen2DByWindowWin32;

// Window mouse and keyboard events in screen coordinates.
class Screen2DInputByWindow : public Screen2DInput, public core::WindowMouseListener,
                              public core::WindowKeyboardListener {
 public:
  struct ClampedPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool outside = false;
  };

  Screen2DInputByWindow() = default;
  ~Screen2DInputByWindow() override;

  void addListener(Screen2DInputListener* listener) override;
  void removeListener(Screen2DInputListener* listener) override;
  void setImePosition(std::int32_t x, std::int32_t y) override { (void)x, (void)y; }
  Point getPointerPosition() override;
  bool isKeyDown(std::int32_t virtualKey) override;

  virtual Rect getDestRect() = 0;
  virtual core::WindowSize getScreenSize() = 0;
  // With a drawing area of zero width or height every point is outside (no input).
  virtual std::optional<Point> windowToScreen(std::int32_t x, std::int32_t y);
  virtual Point screenToWindow(std::int32_t x, std::int32_t y);
  virtual bool isInsideScreen(Point p);
  virtual std::optional<ClampedPoint> windowToScreenClamped(std::int32_t x, std::int32_t y);

  // Leaves the previous window's features and listens to this one's.
  void bind(std::shared_ptr<core::Window> window);
  void unbind();

  // WindowMouseListener
  void onMove(core::WindowMouseEvent& e) override;
  void onLeftDown(core::WindowMouseEvent& e) override;
  void onLeftUp(core::WindowMouseEvent& e) override;
  void onRightDown(core::WindowMouseEvent& e) override;
  void onRightUp(core::WindowMouseEvent& e) override;
  void onMiddleDown(core::WindowMouseEvent& e) override;
  void onMiddleUp(core::WindowMouseEvent& e) override;
  void onWheel(core::WindowMouseEvent& e) override;
  void onLeave(core::WindowMouseEvent& e) override;
  // WindowKeyboardListener
  void onKey(core::WindowKeyboardEvent& e) override;
  void onChar(core::WindowKeyboardEvent& e) override;
  void onSetFocus(core::WindowKeyboardEvent& e) override;
  void onKillFocus(core::WindowKeyboardEvent& e) override;

  bool isKeyboardFocused() const { return keyboardFocused_; }
  bool isPointerInside() const { return pointerInside_; }

 protected:
  std::shared_ptr<core::Window> window_;

 private:
  template <class F>
  void forEach(F f);
  void button(core::WindowMouseEvent& e);

  std::shared_ptr<core::WindowMouse> mouse_;
  std::shared_ptr<core::WindowKeyboard> keyboard_;
  std::vector<Screen2DInputListener*> listeners_;
  bool keyboardFocused_ = false;
  bool pointerInside_ = false;
};

class Screen2DInputByWindowWin32 final : public Screen2DInputByWindow {
 public:
  Screen2DInputByWindowWin32(Screen2DByWindowWin32* screen, std::shared_ptr<core::Window> window);
  ~Screen2DInputByWindowWin32() override;
  Rect getDestRect() override;
  core::WindowSize getScreenSize() override;
  void setImePosition(std::int32_t x, std::int32_t y) override;

 private:
  Screen2DByWindowWin32* screen_;
};

class Screen2DByWindowWin32 final : public Screen2D, public core::WindowWin32RawListener,
                                    public core::WindowWin32FullscreenImpl {
 public:
  explicit Screen2DByWindowWin32(std::shared_ptr<core::Window> window);
  ~Screen2DByWindowWin32() override;

  // Screen2D
  std::shared_ptr<Canvas> getCanvas() override { return canvas_; }
  bool isPresenting() override;
  bool needsFullRedraw() override { return impl_ && impl_->needsFullRedraw(); }
  void presentRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override {
    if (impl_) impl_->presentRect(x, y, width, height);
  }
  void presentAll() override {
    if (impl_) impl_->presentAll();
  }
  void flushPresent() override {
    if (impl_) impl_->flush(getDestRect());
  }
  void endPresent() override;
  bool canPresentRects() override { return true; }
  // The refresh of the display the window is on (60 Hz when the display does not tell).
  std::uint64_t getFramePeriodNs() override;
  std::int32_t getWidth() override { return width_; }
  std::int32_t getHeight() override { return height_; }
  Screen2DInput* getInput() override { return input_.get(); }

  // WindowWin32RawListener
  void onWindowDestroyed() override;
  core::LRESULT onMessage(core::HWND hwnd, std::uint32_t message, core::WPARAM wParam, core::LPARAM lParam,
                          bool& consumed) override;
  // WindowWin32FullscreenImpl: the full-screen switch of the window.
  bool setFullscreen(bool wanted) override { return switchFullscreen(wanted); }

  bool switchFullscreen(bool fullscreen);
  bool chooseImplementation(bool fullscreen);
  void setScreenModeSettings(const ScreenModeSettings& settings);
  // The drawing area of the stretch method in force, in client coordinates.
  Rect getDestRect();
  bool isFullscreen() const;

  bool isValid() const { return win32_ != nullptr; }
  win32::Screen2DImpl* getImpl() const { return impl_.get(); }
  core::WindowWin32* getWindowWin32() const { return win32_; }

 private:
  void checkLost();

  std::shared_ptr<core::Window> window_;
  core::WindowWin32* win32_ = nullptr;
  std::unique_ptr<DibSectionBitmap> bitmap_;
  std::shared_ptr<Canvas> canvas_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::unique_ptr<win32::Screen2DImpl> impl_;
  std::unique_ptr<Screen2DInputByWindowWin32> input_;
  bool listening_ = false;
  // Learnt on demand, forgotten when the window moves or the displays change.
  std::uint64_t framePeriod_ = 0;
};

// The screen of the main window; empty (every operation skipped) when the window is not a
// Win32 window.
class Screen2DByWindow final : public Screen2D {
 public:
  explicit Screen2DByWindow(std::shared_ptr<core::Window> window);
  ~Screen2DByWindow() override;

  ScreenModeSettings getScreenModeSettings() const;
  Screen2DByWindowWin32* getWin32() const { return win32_.get(); }

  std::shared_ptr<Canvas> getCanvas() override { return win32_ ? win32_->getCanvas() : nullptr; }
  bool isPresenting() override { return win32_ && win32_->isPresenting(); }
  bool needsFullRedraw() override { return win32_ && win32_->needsFullRedraw(); }
  void presentRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override {
    if (win32_) win32_->presentRect(x, y, width, height);
  }
  void presentAll() override {
    if (win32_) win32_->presentAll();
  }
  void flushPresent() override {
    if (win32_) win32_->flushPresent();
  }
  void endPresent() override {
    if (win32_) win32_->endPresent();
  }
  bool canPresentRects() override { return win32_ && win32_->canPresentRects(); }
  std::uint64_t getFramePeriodNs() override { return win32_ ? win32_->getFramePeriodNs() : 0; }
  std::int32_t getWidth() override { return win32_ ? win32_->getWidth() : 0; }
  std::int32_t getHeight() override { return win32_ ? win32_->getHeight() : 0; }
  Screen2DInput* getInput() override { return win32_ ? win32_->getInput() : nullptr; }

 private:
  std::shared_ptr<core::Window> window_;
  std::unique_ptr<Screen2DByWindowWin32> win32_;
};

}  // namespace vell::screen2d
