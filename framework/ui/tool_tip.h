#pragma once
// The small text box that shows near the pointer once the pointer has rested on its owner for
// 100 ms, and hides when the pointer leaves the owner. It never takes the focus and never stands
// in the way of the pointer.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/timer_task.h"
#include "framework/ui/background.h"
#include "framework/ui/text_renderer.h"

namespace vell::wul {

class ToolTip : public UIComponentWithBG,
                public ToolTipLink,
                public imagecompo::RoutedMouseEventListener,
                public core::TimerTask {
 public:
  static constexpr std::uint32_t kShowDelayMs = 100;
  static constexpr std::int32_t kPointerGap = 24;

  ToolTip(imagecompo::Component* parent, std::string id, std::string className);
  ~ToolTip() override;

  void setText(const std::u16string& text) override;
  const std::u16string& getText() const { return text_; }
  void setOwner(UIComponent* owner) override;
  UIComponent* getOwner() const { return owner_; }
  // Places the tip for a pointer at (px, py) in its parent's coordinates.
  void placeAt(std::int32_t px, std::int32_t py);

  void paint(imagecompo::Canvas& canvas) override;
  Size getContentSize() override;

  void onMoved(imagecompo::RoutedEventArgs& a) override;
  void onExited(imagecompo::RoutedEventArgs& a) override;
  void run() override;

 private:
  std::shared_ptr<TextRenderer> renderer_;
  std::uint32_t color_ = 0xFF000000;
  std::u16string text_;
  UIComponent* owner_ = nullptr;
};

// What "tooltip-text" makes by default: a ToolTip that lives under the root of its owner's tree
// and goes from it when its owner lets it go.
ToolTipMaker toolTipWidgetMaker();
// Puts that maker back after another was set.
void installToolTipMaker();

}  // namespace vell::wul
