#pragma once
// The value widgets: an integer range with a visible extent and a value, moved by keys, by
// dragging the thumb, by clicks beside it and (optionally) by a short animation, posting a
// ChangeEvent for each new value. The look and geometry come from a view: the track of a scroll
// bar or a user slider. A value tip can follow the thumb while the slider is pressed.
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/timer_task.h"
#include "framework/ui/background.h"
#include "framework/ui/button.h"
#include "framework/ui/text_renderer.h"

namespace vell::wul {

class SliderBase;
class SliderTip;

class SliderViewBase {
 public:
  virtual ~SliderViewBase() = default;
  virtual bool isVertical() const = 0;
  virtual bool isInverted() const = 0;
  virtual void attach() {}
  virtual void detach() {}
  virtual void paint(image::Image& canvas, SliderBase& slider) = 0;
  virtual bool hitTest(std::int32_t x, std::int32_t y, SliderBase& slider) = 0;
  virtual bool isOnThumb(std::int32_t x, std::int32_t y, SliderBase& slider) = 0;
  // -1 before the thumb, +1 after it (negated when inverted), 0 off the view.
  virtual std::int32_t getPageDirection(std::int32_t x, std::int32_t y, SliderBase& slider) = 0;
  virtual std::int32_t getTrackPosition(std::int32_t x, std::int32_t y, SliderBase& slider) = 0;
  virtual std::int32_t getTrackStart(SliderBase& slider) = 0;
  virtual std::int32_t getTrackEnd(SliderBase& slider) = 0;
  virtual Size getPreferredSize() = 0;
  virtual Insets getInsets() = 0;
  virtual Point getThumbCenter(SliderBase& slider) = 0;
  virtual Rect getThumbRect(SliderBase& slider) = 0;
};

// The track of a scroll bar: the thumb's length shows the extent's share of the range.
class ScrollTrackView : public SliderViewBase {
 public:
  explicit ScrollTrackView(const ScrollTrackViewProps& props = {}) : props_(props) {}
  bool isVertical() const override { return props_.vertical; }
  bool isInverted() const override { return props_.inverted; }
  void attach() override;
  void detach() override;
  void paint(image::Image& canvas, SliderBase& slider) override;
  bool hitTest(std::int32_t x, std::int32_t y, SliderBase& slider) override;
  bool isOnThumb(std::int32_t x, std::int32_t y, SliderBase& slider) override;
  std::int32_t getPageDirection(std::int32_t x, std::int32_t y, SliderBase& slider) override;
  std::int32_t getTrackPosition(std::int32_t x, std::int32_t y, SliderBase& slider) override;
  std::int32_t getTrackStart(SliderBase& slider) override;
  std::int32_t getTrackEnd(SliderBase& slider) override;
  Size getPreferredSize() override;
  Insets getInsets() override;
  Point getThumbCenter(SliderBase& slider) override;
  Rect getThumbRect(SliderBase& slider) override;

  std::int32_t getThumbLength(SliderBase& slider);
  const ScrollTrackViewProps& props() const { return props_; }

 private:
  Rect area(SliderBase& slider) const;
  ScrollTrackViewProps props_;
};

// A user slider: a thumb of fixed size on a track of fixed width.
class SliderView : public SliderViewBase {
 public:
  explicit SliderView(const SliderViewProps& props = {}) : props_(props) {}
  bool isVertical() const override { return props_.vertical; }
  bool isInverted() const override { return props_.inverted; }
  void attach() override;
  void detach() override;
  void paint(image::Image& canvas, SliderBase& slider) override;
  bool hitTest(std::int32_t x, std::int32_t y, SliderBase& slider) override;
  bool isOnThumb(std::int32_t x, std::int32_t y, SliderBase& slider) override;
  std::int32_t getPageDirection(std::int32_t x, std::int32_t y, SliderBase& slider) override;
  std::int32_t getTrackPosition(std::int32_t x, std::int32_t y, SliderBase& slider) override;
  std::int32_t getTrackStart(SliderBase& slider) override;
  std::int32_t getTrackEnd(SliderBase& slider) override;
  Size getPreferredSize() override;
  Insets getInsets() override { return Insets{}; }
  Point getThumbCenter(SliderBase& slider) override;
  Rect getThumbRect(SliderBase& slider) override;

  Rect getTrackRect(SliderBase& slider);
  const SliderViewProps& props() const { return props_; }

 private:
  SliderViewProps props_;
};

// The view a style value stands for: a view object, or a view record (built here).
std::shared_ptr<SliderViewBase> sliderViewFromStyle(const StyleValue& value);

class SliderBase : public UIComponent,
                   public imagecompo::RoutedMouseEventListener,
                   public imagecompo::FocusListener,
                   public imagecompo::KeyListener,
                   public ChangeListener,
                   public core::TimerTask {
 public:
  static constexpr std::uint32_t kValueEvent = 0x10000;
  static constexpr std::uint32_t kAnimationStepMs = 16;

  SliderBase(imagecompo::Component* parent, std::string id, std::string className, std::string typeName,
             std::int32_t extent);
  ~SliderBase() override;

  // Repairs the range, clamps the value; posts the value event when it changed.
  bool setValue(std::int32_t value, bool stopAnimation);
  bool animateToValue(std::int32_t value);
  void stopAnimation();
  std::int32_t getValue() const { return value_; }
  std::int32_t getMinimum() const { return minimum_; }
  std::int32_t getMaximum() const { return maximum_; }
  std::int32_t getExtent() const { return extent_; }
  void setMinimum(std::int32_t v) { minimum_ = v; }
  void setMaximum(std::int32_t v) { maximum_ = v; }
  void setExtent(std::int32_t v) { extent_ = v; }
  std::int32_t getUnitIncrement() const { return unit_; }
  std::int32_t getBlockIncrement() const { return block_; }
  void setUnitIncrement(std::int32_t v) { unit_ = v; }
  void setBlockIncrement(std::int32_t v) { block_ = v; }
  void setAnimationEnabled(bool on) { animationEnabled_ = on; }
  bool isAnimating() const { return animating_; }
  std::int32_t getAnimationTarget() const { return target_; }
  bool isDragging() const { return dragging_; }

  ButtonModel& thumbModel() { return thumb_; }
  void addChangeListener(ChangeListener* l);
  void removeChangeListener(ChangeListener* l);
  void setOwner(const void* owner) { owner_ = owner; }
  void setView(std::shared_ptr<SliderViewBase> view);
  const std::shared_ptr<SliderViewBase>& getView() const { return view_; }

  std::int32_t getThumbPosition();
  void setValueFromThumbPosition(std::int32_t position);
  void setTipEnabled(bool on);
  SliderTip* getTip() const { return tip_.get(); }
  // The key step of a key-down event (0 without a view).
  std::int32_t getKeyStep(const imagecompo::KeyEvent& e) const;

  // ---- Component
  void paint(imagecompo::Canvas& canvas) override;
  bool hitTest(std::int32_t x, std::int32_t y) override;
  Size getContentSize() override;
  Insets getBorderInsets() override;
  bool isFocusCandidate() const override { return thumb_.isEnabled(); }
  bool acceptKey(const imagecompo::KeyEvent& event) override;

  // ---- Listeners
  void onEntered(imagecompo::RoutedEventArgs& a) override;
  void onExited(imagecompo::RoutedEventArgs& a) override;
  void onLeftPressed(imagecompo::RoutedEventArgs& a) override;
  void onLeftReleased(imagecompo::RoutedEventArgs& a) override;
  void onMoved(imagecompo::RoutedEventArgs& a) override;
  void onFocusGained(const imagecompo::FocusEvent& e) override;
  void onFocusLost(const imagecompo::FocusEvent& e) override;
  void onKeyPressed(const imagecompo::KeyEvent& e) override;
  void onChanged(const ChangeEvent& e) override;
  void run() override;

  // The event's point in this component's coordinates.
  Point localPoint(const imagecompo::RoutedMouseEvent& e) const;

 private:
  void thumbHover(bool leftHeld);
  void thumbUnhover();
  std::int32_t clampToRange(std::int32_t v) const;

  ButtonModel thumb_;
  std::int32_t value_ = 0;
  std::int32_t minimum_ = 0;
  std::int32_t maximum_ = 100;
  std::int32_t extent_ = 0;
  std::int32_t unit_ = 1;
  std::int32_t block_ = 1;
  bool dragging_ = false;
  std::int32_t dragStart_ = 0;
  std::int32_t dragGrab_ = 0;
  std::shared_ptr<SliderViewBase> view_;
  ChangeListenerList valueListeners_;
  const void* owner_ = nullptr;
  bool animationEnabled_ = false;
  bool animating_ = false;
  std::int32_t target_ = 0;
  std::int32_t speed_ = 0;
  std::int32_t carried_ = 0;
  boost::intrusive_ptr<SliderTip> tip_;
};

class ScrollTrack : public SliderBase {
 public:
  ScrollTrack(imagecompo::Component* parent, std::string id, std::string className)
      : SliderBase(parent, std::move(id), std::move(className), "ScrollTrack", 10) {}
};

class Slider : public SliderBase {
 public:
  Slider(imagecompo::Component* parent, std::string id, std::string className)
      : SliderBase(parent, std::move(id), std::move(className), "Slider", 0) {}
};

// The slider's value (and a suffix) over the thumb while the slider is pressed.
class SliderTip : public UIComponentWithBG, public imagecompo::RoutedMouseEventListener, public ChangeListener {
 public:
  SliderTip(imagecompo::Component* parent, std::string id, std::string className);
  ~SliderTip() override;

  void setSlider(SliderBase* slider);
  SliderBase* getSlider() const { return slider_; }
  const std::u16string& getText() const { return text_; }
  void place();

  void paint(imagecompo::Canvas& canvas) override;
  Size getContentSize() override;

  void onLeftPressed(imagecompo::RoutedEventArgs& a) override;
  void onLeftReleased(imagecompo::RoutedEventArgs& a) override;
  void onExited(imagecompo::RoutedEventArgs& a) override;
  void onChanged(const ChangeEvent& e) override;

 private:
  std::shared_ptr<TextRenderer> renderer_;
  std::uint32_t color_ = 0xFF000000;
  std::u16string text_;
  std::u16string suffix_;
  SliderBase* slider_ = nullptr;
};

}  // namespace vell::wul
