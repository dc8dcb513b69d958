#pragma once
// The one screen-transition engine of the program. An owner (the screen area or the graph area)
// attaches its component as the target, captures it before and after its change into two
// screen-sized 24-bit pictures, hides the target's children and starts an effect; the effector
// then draws the frames into a third picture that the target paints instead of its children
// (or, for the crossfade, the push slides and the rule wipe, lets the target mix the two
// pictures itself, see paintFrame), and at the end restores the target and calls back.
//
// Effects are step-based (a fixed number of steps, T / n ms apart) or time-based (the step is
// the elapsed time; firings every 4 ms, late firings drop their frame so the effect keeps its
// pace and ends on time). A type with no steps, a type outside the table, or a time of 0 or less
// is a cut: the end runs inside start, and so does the callback.
//
// Step counts: 1-3, 101-103: 15; 5, 105: W / 2 - 1 (W >= 3); 6, 106: H / 2 - 1 (H >= 3); 9, 109:
// 64; 33, 34, 133, 134: W / 16 + 15; 35, 36, 135, 136: H / 16 + 15; 200, 201: 2; 202: 6.
// Time-based: 4, 8, 10-32, 104, 108, 110-132, 203, 300. Geometry of a step is computed in 64-bit
// arithmetic and saturated, so long times or large pictures cannot overflow.
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/core/rect.h"
#include "framework/core/timer_task.h"

namespace vell::image {
class Image;
class ImageBRGB;
class ImageBS;
}  // namespace vell::image
namespace vell::imagecompo {
class Component;
}

namespace kiv {

class ImageEffector final : public vell::core::TimerTask {
 public:
  enum RunState : std::int32_t { kIdle = 0, kRunning = 1, kPaused = 2 };
  enum Which : std::int32_t { kBefore = 1, kAfter = 2 };
  static constexpr std::int32_t kTimeBasedInterval = 4;
  static constexpr std::int32_t kNoFixedSteps = -1;

  ImageEffector(std::int32_t width, std::int32_t height);
  ~ImageEffector() override;

  // Ends a running transition at once; nothing when idle.
  void finish();
  // True when the component is (now) the target; false when another one is.
  bool attach(vell::imagecompo::Component* target);
  // Draws the target and its subtree over opaque black into the picture (with its children
  // shown while begun). False without a target.
  bool capture(Which which);
  // The before picture into the work picture, when it was captured.
  void copyFromToWork();
  // Hides the target's children and makes it opaque; it shows the effect from now on.
  void begin();
  void start(std::int32_t type, std::int32_t timeMs);
  void pause();
  void resume();
  // The owner gives the effector up without a transition: the target's flags come back and it
  // is forgotten. Nothing unless the component is the target.
  void release(vell::imagecompo::Component* target);

  // The rule wipe's mask source (any image, kept as its grey levels) and edge softness.
  void setRuleImage(const std::shared_ptr<vell::image::Image>& rule, std::int32_t vague);
  void setOnFinished(std::function<void()> callback) { onFinished_ = std::move(callback); }

  // What a target paints while it is the target and no capture runs: the frame it mixes itself,
  // or the work picture once begun. Drawn at (0, 0) of the destination. The rule wipe's mask for
  // the current step is made here, once per step, so steps that no frame shows cost nothing.
  void paintFrame(vell::image::Image& destination) const;

  // The fixed step count of a type for a W x H target, or kNoFixedSteps for time-based types.
  static std::int32_t fixedSteps(std::int32_t type, std::int32_t width, std::int32_t height);

  vell::imagecompo::Component* target() const { return target_; }
  bool isCapturing() const { return capturing_; }
  bool isBegun() const { return begun_; }
  bool isSelfDrawn() const { return selfDrawn_; }
  bool isActive() const { return active_; }
  bool isFromCaptured() const { return fromCaptured_; }
  bool isToCaptured() const { return toCaptured_; }
  std::int32_t type() const { return type_; }
  std::int32_t step() const { return step_; }
  std::int32_t totalSteps() const { return totalSteps_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::int32_t runState() const { return runState_; }
  std::int32_t interval() const { return interval_; }
  bool isStepBased() const { return stepBased_; }
  const std::shared_ptr<vell::image::ImageBRGB>& fromImage() const { return fromImage_; }
  const std::shared_ptr<vell::image::ImageBRGB>& toImage() const { return toImage_; }
  const std::shared_ptr<vell::image::ImageBRGB>& workImage() const { return workImage_; }
  const std::shared_ptr<vell::image::ImageBS>& ruleMask() const { return ruleMask_; }

  // Marks the before picture as captured after the owner filled it itself.
  void markFromCaptured() { fromCaptured_ = true; }

  // The timer firing.
  void run() override;

 private:
  // Draws step s; false when the transition has ended.
  bool stepTo(std::int32_t s);
  void drawEffect();
  void end();
  void restoreTarget();

  // The shared drawing operations, each invalidating what it drew.
  void showTo();
  void copyToRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
  void drawPicture(const vell::image::Image& source, std::int32_t dx, std::int32_t dy, std::int32_t w,
                   std::int32_t h, std::int32_t sx, std::int32_t sy, std::int32_t opacity);
  void fillBlack();
  void markSelfDrawn();
  void stretch(const vell::image::Image& source, vell::Rect to, vell::Rect from);
  void shiftedRows(const vell::image::Image& source, std::int32_t opacity, const std::function<std::int32_t(int)>& shift);
  void invalidateTarget(const vell::Rect& rect);

  vell::imagecompo::Component* target_ = nullptr;
  std::shared_ptr<vell::image::ImageBRGB> fromImage_, toImage_, workImage_;
  bool begun_ = false;
  bool fromCaptured_ = false, toCaptured_ = false;
  bool capturing_ = true;
  bool savedOpaque_ = false, savedChildrenVisible_ = true;
  bool selfDrawn_ = false;
  bool active_ = false;
  std::int32_t type_ = -1;
  std::int32_t totalSteps_ = 0, step_ = 0, previousStep_ = 0;
  std::int32_t width_ = 0, height_ = 0;
  std::shared_ptr<vell::image::ImageBS> ruleImage_;
  std::int32_t vague_ = 0;
  std::shared_ptr<vell::image::ImageBS> ruleMask_;
  // The step the rule mask was last made for (-1: none); the mask is made as frames are painted.
  mutable std::int32_t maskStep_ = -1;
  std::int32_t runState_ = kIdle;
  bool stepBased_ = false;
  std::int32_t interval_ = 10;
  std::int32_t elapsed_ = 0;
  std::function<void()> onFinished_;
};

}  // namespace kiv
