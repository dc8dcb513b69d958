#pragma once
// The screen: the fixed-size picture the component tree draws into, how changed parts of it
// reach the player, and the source of the tree's input in screen coordinates. Abstract: the
// window screen presents to the main window, the memory screen keeps everything for tests.
#include <cstdint>
#include <memory>

#include "framework/core/rect.h"
#include "framework/screen/canvas.h"

namespace vell::screen2d {

// What the input root hears from the screen. Coordinates are screen pixels; `flags` is the
// window's MK_* key-state word of the mouse message.
class Screen2DInputListener {
 public:
  virtual ~Screen2DInputListener() = default;
  virtual void onMouseMoved(std::int32_t x, std::int32_t y, std::uint32_t flags) = 0;
  virtual void onLeftPressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool doubleClick) = 0;
  virtual void onLeftReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) = 0;
  virtual void onRightPressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool doubleClick) = 0;
  virtual void onRightReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) = 0;
  virtual void onMiddlePressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool doubleClick) = 0;
  virtual void onMiddleReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) = 0;
  virtual void onWheel(std::int32_t x, std::int32_t y, std::uint32_t flags, std::int32_t delta) = 0;
  virtual void onMouseLeft() = 0;
  virtual void onKey(bool& handled, std::int32_t keyCode, bool down, bool repeat) = 0;
  virtual void onChar(bool& handled, std::int32_t character, bool repeat) = 0;
  virtual void onFocusGained() = 0;
  virtual void onFocusLost() = 0;
};

class Screen2DInput {
 public:
  virtual ~Screen2DInput() = default;
  // No duplicates.
  virtual void addListener(Screen2DInputListener* listener) = 0;
  virtual void removeListener(Screen2DInputListener* listener) = 0;
  // Places the input method's composition window at a screen point.
  virtual void setImePosition(std::int32_t x, std::int32_t y) = 0;
  virtual Point getPointerPosition() = 0;
  virtual bool isKeyDown(std::int32_t virtualKey) = 0;
};

class Screen2D {
 public:
  virtual ~Screen2D() = default;
  virtual std::shared_ptr<Canvas> getCanvas() = 0;
  virtual bool isPresenting() = 0;
  virtual bool needsFullRedraw() = 0;
  virtual void presentRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
  virtual void presentAll() = 0;
  virtual void flushPresent() = 0;
  virtual void endPresent() = 0;
  virtual bool canPresentRects() = 0;
  // The shortest time between two presents, in nanoseconds: the refresh period of the display
  // that shows the screen. 0: no display paces it (every change is presented at once).
  virtual std::uint64_t getFramePeriodNs() { return 0; }
  virtual std::int32_t getWidth() = 0;
  virtual std::int32_t getHeight() = 0;
  // Null when the screen has no input.
  virtual Screen2DInput* getInput() = 0;
};

}  // namespace vell::screen2d
