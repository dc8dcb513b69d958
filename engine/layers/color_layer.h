#pragma once
// A plain rectangle of one colour: attributes 0-28 (WIDTH 24, HEIGHT 25, RED 26, GREEN 27,
// BLUE 28 beside the common ones), scaled about the fixed point (SOX, SOY).
//
// State block "ClrL": tag, u32 version 0, then 29 doubles (getValue 0 to 28). A foreign tag or
// version makes the type's load answer null; short data raises IOFormatException.
#include <cstdint>

#include "engine/layers/component_layer.h"

namespace kiv {

namespace attr {
inline constexpr int kWidth = 24, kHeight = 25, kRed = 26, kGreen = 27, kBlue = 28;
}

class ColorLayer final : public ComponentLayer<ColorLayer, attr::kBasicCount> {
 public:
  static constexpr const char* kTypeName = "ColorLayer";
  static constexpr std::uint32_t kTag = 0x4C726C43;  // "ClrL"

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
  ScaledRectValues placed_;
  std::uint32_t width_ = 0, height_ = 0;
  std::uint32_t red_ = 0, green_ = 0, blue_ = 0;
};

class ColorLayerType final : public ComponentLayerType<ColorLayer> {};

}  // namespace kiv
