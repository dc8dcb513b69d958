#pragma once
// The input root: the screen component that hears the screen's input, finds the component each
// input is for (capture first, then the hit test), tracks hover and pressed components, and
// posts every delivery as a message. Mouse events run a preview phase from the root down to the
// target, then a normal phase from the target up.
//
// Hover, pressed and captured components are held as raw pointers and never dereferenced
// before a tree-membership test (pointer comparison from the root down), so a component that
// left the tree, or was destroyed, is dropped without an event.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/screen/screen_component.h"

namespace vell::imagecompo {

class ScreenInputComponent : public ScreenComponent, public screen2d::Screen2DInputListener {
 public:
  explicit ScreenInputComponent(std::shared_ptr<screen2d::Screen2D> screen);
  ~ScreenInputComponent() override;

  void onDescendantRemove(Component* component) override;
  bool pushCapture(InputableComponent* component, bool exclusive) override;
  void releaseCapture(InputableComponent* component) override;
  bool hasFocus() override;
  void setImePosition(std::int32_t x, std::int32_t y) override;
  void paintDirtyRects() override;

  // Screen2DInputListener
  void onMouseMoved(std::int32_t x, std::int32_t y, std::uint32_t flags) override;
  void onLeftPressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool doubleClick) override;
  void onLeftReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) override;
  void onRightPressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool doubleClick) override;
  void onRightReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) override;
  void onMiddlePressed(std::int32_t x, std::int32_t y, std::uint32_t flags, bool doubleClick) override;
  void onMiddleReleased(std::int32_t x, std::int32_t y, std::uint32_t flags) override;
  void onWheel(std::int32_t x, std::int32_t y, std::uint32_t flags, std::int32_t delta) override;
  void onMouseLeft() override;
  void onKey(bool& handled, std::int32_t keyCode, bool down, bool repeat) override;
  void onChar(bool& handled, std::int32_t character, bool repeat) override;
  void onFocusGained() override;
  void onFocusLost() override;

  // The target of pointer input at a screen point for one kind bit.
  std::optional<InputTarget> findPointerTarget(std::int32_t x, std::int32_t y, std::uint32_t kindBit);
  void dispatchMouseEvent(const MouseInput& input);
  void updateHover(InputableComponent* target, std::uint32_t flags, std::int32_t x, std::int32_t y);

  InputableComponent* getHovered() const { return hovered_; }
  // button: 0 left, 1 right, 2 middle.
  InputableComponent* getPressed(int button) const { return pressed_[button]; }
  std::size_t getCaptureDepth() const { return capture_.size(); }
  bool isPointerKnown() const { return pointerKnown_; }
  // Where the pointer was last seen, in this component's coordinates ((0, 0) before any).
  Point getLastPointerPosition() const { return Point{lastX_, lastY_}; }

 private:
  struct CaptureEntry {
    InputableComponent* component;
    bool exclusive;
  };
  std::optional<InputTarget> findCaptureTarget(std::int32_t x, std::int32_t y, std::uint32_t kindBit,
                                               std::optional<InputTarget>& hit, bool& hitDone);
  void refreshHover();
  void pressed(int button, std::int32_t x, std::int32_t y, std::uint32_t flags, bool doubleClick);
  void released(int button, std::int32_t x, std::int32_t y, std::uint32_t flags);
  std::int32_t modifiers();

  screen2d::Screen2DInput* input_ = nullptr;
  bool pointerKnown_ = false;
  std::int32_t lastX_ = 0;
  std::int32_t lastY_ = 0;
  std::uint32_t lastFlags_ = 0;
  bool windowFocused_ = true;
  InputableComponent* hovered_ = nullptr;
  InputableComponent* pressed_[3] = {nullptr, nullptr, nullptr};
  std::vector<CaptureEntry> capture_;
};

}  // namespace vell::imagecompo
