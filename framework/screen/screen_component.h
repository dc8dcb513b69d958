#pragma once
// The root of the component tree: it covers the screen and turns every dirty rectangle that
// reaches it into an entry of a short list, which the flipper (a main-loop wait object) paints
// and presents later. Nothing is drawn when a component changes.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/main_loop.h"
#include "framework/screen/input_component.h"
#include "framework/screen/screen2d.h"

namespace vell::imagecompo {

class ScreenComponent : public InputableComponent {
 public:
  static constexpr std::size_t kMaxDirtyRects = 128;

  explicit ScreenComponent(std::shared_ptr<screen2d::Screen2D> screen);

  void invalidateRect(const Rect& rect) override;
  // Merges the list and renders each rectangle into the screen canvas (the list stays).
  virtual void paintDirtyRects();

  void invalidateAll();
  void addDirtyRect(const Rect& rect);
  bool isFullScreenDirty() const;
  void mergeDirtyRects();
  // Hands the dirty area to the screen and empties the list.
  void present();

  const std::shared_ptr<screen2d::Screen2D>& getScreen() const { return screen_; }
  std::int32_t getScreenWidth() const { return width_; }
  std::int32_t getScreenHeight() const { return height_; }
  const std::vector<Rect>& getDirtyRects() const { return dirty_; }
  std::int64_t getDirtyArea() const { return dirtyArea_; }
  bool isUseDirtyRects() const { return useDirtyRects_; }
  void setUseDirtyRects(bool on) { useDirtyRects_ = on; }

 private:
  std::shared_ptr<screen2d::Screen2D> screen_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool useDirtyRects_ = true;
  std::vector<Rect> dirty_;
  // Summed in 64 bits: 128 screen-sized rectangles overflow 32.
  std::int64_t dirtyArea_ = 0;
  std::int64_t areaLimit_ = 0;
};

// Paints and presents the dirty list in the main loop, at most once per frame period of the
// screen (its display's refresh): a change waits for the next frame at most one period away and
// is painted then as it is, so the frames shown are the latest state and none is older than a
// period, however often the scene changes in between. Frames keep to a grid one period apart
// while changes go on, and the first change after a quiet spell is presented at once. No time
// limit while idle.
class ScreenComponentFliper final : public core::MainLoopTimeWaitObject {
 public:
  explicit ScreenComponentFliper(ScreenComponent* screen) : screen_(screen) {}
  std::uint32_t getTimeout(std::uint64_t now) override;
  bool process() override;
  bool isPresentPending() const { return presentPending_; }

 private:
  bool hasWork() const;
  // Nanoseconds until the next frame may be presented (0: now).
  std::uint64_t untilFrame(std::uint64_t now) const;

  ScreenComponent* screen_;
  bool presentPending_ = false;
  bool presented_ = false;
  std::uint64_t nextFrame_ = 0;  // clock ns, once presented_
};

}  // namespace vell::imagecompo
