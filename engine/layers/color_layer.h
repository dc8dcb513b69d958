#pragma once
// A plain rectangle of one colour: attributes 0-28 (WIDTH 24, HEIGHT 25, RED 26, GREEN 27,
// BLUE 28 beside the common ones), scaled about the fixed point (SOX, SOY).
//
// State block "ClrL": tag, u32 version 0, then 29 doubles (getValue 0 to 28). A foreign tag or
// version makes the type's load answer null; short data raises IOFormatException.
#include <cstdint>
#include <memory>

#include "engine/layers/layer_attributes.h"
#include "engine/layers/managed_layer.h"
#include "framework/screen/animation.h"
#include "framework/screen/input_component.h"

namespace kiv {

namespace attr {
inline constexpr int kWidth = 24, kHeight = 25, kRed = 26, kGreen = 27, kBlue = 28;
}

class ColorLayer final : public vell::imagecompo::InputableComponent,
                         public vell::animation::AnimationTargetElement,
                         public ManagedLayer {
 public:
  static constexpr const char* kTypeName = "ColorLayer";
  static constexpr std::uint32_t kTag = 0x4C726C43;  // "ClrL"

  ColorLayer();

  // ---- ManagedLayer
  const char* getTypeName() const override { return kTypeName; }
  vell::imagecompo::Component* getComponent() override { return this; }
  vell::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
  void save(vell::io::OutputStream& out) override;
  const LayerAttributeInfo* getAttributeInfo(int index) override;

  // ---- AnimationTargetElement
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  void paint(vell::imagecompo::Canvas& canvas) override;
  // The ARGB value painted: each of the four values as unsigned, clipped to 255.
  std::uint32_t paintColor() const;

 private:
  BasicLayerAttributeSet pending_;
  std::int32_t blendMode_ = 0;
  std::int32_t opacity_ = 255;
  double scaleX_ = 1.0, scaleY_ = 1.0;
  std::int32_t originX_ = 0, originY_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  std::uint32_t red_ = 0, green_ = 0, blue_ = 0;
};

class ColorLayerType final : public ManagedLayerType {
 public:
  std::shared_ptr<ManagedLayer> create() override;
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return ColorLayer::kTypeName; }
};

}  // namespace kiv
