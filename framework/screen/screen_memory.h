#pragma once
// A screen in memory with injectable input: the tree draws into a 24-bit canvas like the
// window screen's, presented rectangles are recorded and copied into a second image (what a
// player would see), and input is delivered to the listeners exactly when a test calls for it.
// It needs no window and no platform backend.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "framework/image/image.h"
#include "framework/screen/screen2d.h"

namespace vell::screen2d {

class MemoryScreen2DInput final : public Screen2DInput {
 public:
  void addListener(Screen2DInputListener* listener) override;
  void removeListener(Screen2DInputListener* listener) override;
  void setImePosition(std::int32_t x, std::int32_t y) override {
    imePosition = Point{x, y};
    imePositionSet = true;
  }
  Point getPointerPosition() override { return pointer; }
  bool isKeyDown(std::int32_t virtualKey) override { return keysDown.count(virtualKey) != 0; }

  // ---- Injection: each call reaches every listener in registration order now.
  void mouseMoved(std::int32_t x, std::int32_t y, std::uint32_t flags = 0);
  // button: 0 left, 1 right, 2 middle.
  void mousePressed(int button, std::int32_t x, std::int32_t y, std::uint32_t flags = 0, bool doubleClick = false);
  void mouseReleased(int button, std::int32_t x, std::int32_t y, std::uint32_t flags = 0);
  void wheel(std::int32_t x, std::int32_t y, std::int32_t delta, std::uint32_t flags = 0);
  void mouseLeft();
  // Answers whether a listener handled it (the first one that does ends the walk).
  bool key(std::int32_t keyCode, bool down, bool repeat = false);
  bool character(std::int32_t character, bool repeat = false);
  void focusGained();
  void focusLost();

  const std::vector<Screen2DInputListener*>& listeners() const { return listeners_; }

  Point pointer;
  std::set<std::int32_t> keysDown;  // answers isKeyDown (Shift 16, Ctrl 17, Alt 18, ...)
  Point imePosition;
  bool imePositionSet = false;

 private:
  std::vector<Screen2DInputListener*> listeners_;
};

class MemoryScreen2D final : public Screen2D {
 public:
  // A black 24-bit canvas of width x height (rows padded to 4 bytes).
  MemoryScreen2D(std::int32_t width, std::int32_t height);

  std::shared_ptr<Canvas> getCanvas() override { return canvas_; }
  bool isPresenting() override { return presenting; }
  bool needsFullRedraw() override { return fullRedraw; }
  void presentRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  void presentAll() override;
  void flushPresent() override;
  void endPresent() override;
  bool canPresentRects() override { return rectsSupported; }
  std::int32_t getWidth() override { return width_; }
  std::int32_t getHeight() override { return height_; }
  Screen2DInput* getInput() override { return &input_; }

  MemoryScreen2DInput& input() { return input_; }
  // The picture as presented so far: flushed rectangles copied from the canvas.
  const std::shared_ptr<image::ImageBRGB>& presented() const { return presented_; }

  // What the screen answers; tests change them.
  bool presenting = false;
  bool fullRedraw = false;  // cleared by flushPresent
  bool rectsSupported = true;

  // The record of presentation: rectangles queued since the last flush, every flushed batch,
  // and how often each step ran.
  std::vector<Rect> queued;
  std::vector<std::vector<Rect>> flushed;
  int presentAllCount = 0;
  int flushCount = 0;
  int endPresentCount = 0;

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::shared_ptr<Canvas> canvas_;
  std::shared_ptr<image::ImageBRGB> presented_;
  MemoryScreen2DInput input_;
};

}  // namespace vell::screen2d
