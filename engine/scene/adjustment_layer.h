#pragma once
// A layer without a picture of its own that recolours what was painted beneath it, inside its
// rectangle: MODE 1 colorize (HUE, SATURATION, LIGHTNESS), 2 the HSL adjustment, 3 noise in the
// colour COLOR_B..COLOR_A with channel sources NOISE_B..NOISE_A and PHASE, drawn by BLEND_MODE,
// 4 monochrome in the colour; 0 nothing. OPACITY 0 switches it off and has no other effect.
//
// Attributes: the common ones 1-14, WIDTH 24, HEIGHT 25 (scaled about SOX, SOY), then 26-38 as
// listed below. Channel sources: 1-7 pick byte m of the 64-bit word noise | colour << 32, any
// other value byte 0 of the noise.
//
// State block "AdjL" (little-endian): tag, u32 version 0, 39 doubles (getValue 0 to 38). A
// foreign tag or version gives no layer; short data raises IOFormatException.
//
// Commands 0x1E0 (create) and 0x1E1 (change and move under a parent): option 0 layer id, 1
// parent layer id (default -3, the graph area), 16-54 attribute tag - 16. Both end at once.
#include <cstdint>

#include "engine/layers/component_layer.h"
#include "engine/scene/special_layer_commands.h"

namespace kiv {

namespace adjattr {
inline constexpr int kWidth = 24, kHeight = 25, kMode = 26, kHue = 27, kSaturation = 28, kLightness = 29, kPhase = 30,
                     kColorB = 31, kColorG = 32, kColorR = 33, kColorA = 34, kNoiseB = 35, kNoiseG = 36, kNoiseR = 37,
                     kNoiseA = 38;
inline constexpr int kCount = 39;
}  // namespace adjattr

class AdjustmentLayer final : public ComponentLayer<AdjustmentLayer, adjattr::kCount> {
 public:
  static constexpr const char* kTypeName = "AdjustmentLayer";
  static constexpr std::uint32_t kTag = 0x4C6A6441;  // "AdjL"

  AdjustmentLayer();

  const LayerAttributeInfo* getAttributeInfo(int index) override;

  // ---- AnimationTargetElement
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  void paint(vell::imagecompo::Canvas& canvas) override;

  // The colour as one word, bytes B, G, R, A in memory order (ARGB as a number).
  std::uint32_t color() const;
  // The bit shift a channel source stands for.
  static int channelShift(std::int32_t source) { return source >= 1 && source <= 7 ? 8 * source : 0; }
  std::int32_t mode() const { return values_[adjattr::kMode - adjattr::kWidth]; }

 private:
  LayerAttributeSet pending_;  // indexes 0-38 used
  ScaledRectValues placed_;
  // WIDTH .. NOISE_A, indexed by attribute - 24.
  std::int32_t values_[adjattr::kCount - adjattr::kWidth] = {};
};

class AdjustmentLayerType final : public ComponentLayerType<AdjustmentLayer> {};

class AdjustmentLayerCmdExecutor final : public SpecialLayerCmdExecutor<AdjustmentLayerCmdExecutor> {
 public:
  using SpecialLayerCmdExecutor::SpecialLayerCmdExecutor;
  static const CommandRow* commandTable();

  void createLayer();  // 0x1E0
  void modifyLayer();  // 0x1E1
};

}  // namespace kiv
