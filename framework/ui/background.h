#pragma once
// Widgets with a background: a shape drawn under their content that also gives them their hit
// area, border insets and minimum size.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/ui/shape.h"
#include "framework/ui/style_objects.h"
#include "framework/ui/ui_component.h"

namespace vell::wul {

class UIComponentWithBG : public UIComponent {
 public:
  UIComponentWithBG(imagecompo::Component* parent, std::string id, std::string className, std::string typeName);
  ~UIComponentWithBG() override;

  void setBackgroundShape(std::shared_ptr<Shape> shape);
  const std::shared_ptr<Shape>& getBackgroundShape() const { return shape_; }
  void setBackgroundOpacity(std::int32_t value);
  // The opacity the shape is drawn with: background opacity x component opacity / 255.
  std::int32_t getEffectiveBackgroundOpacity() const;

  void paint(imagecompo::Canvas& canvas) override;
  bool hitTest(std::int32_t x, std::int32_t y) override;
  Size getContentSize() override { return computePreferredSize(0, 0); }
  Insets getBorderInsets() override;
  // Content plus the content insets (0 x 0 when a border is unbounded), at least the shape's
  // minimum size.
  Size computePreferredSize(std::int32_t contentWidth, std::int32_t contentHeight);

 private:
  std::shared_ptr<Shape> shape_;
  LayoutProperty opacity_{LayoutProperty::Number, 255};
};

}  // namespace vell::wul
