/*
 * Holds the descriptor tables of the layer attributes and moves attribute values between value
 * sets, animation targets and components. A set collected by a command goes through applyTo into
 * the layer's animation target, one setValue for each present index. applyCommonValues carries
 * indexes 1-8 of a pending set on to the component, and getCommonLayerValue reads the same indexes
 * back from it. Script numbers pass through the conversion functions on their way to integers or
 * floats, because C++ leaves the cast of an out-of-range double undefined.
 */
#include "engine/layers/layer_attributes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/layers/managed_layer.h"
#include "framework/screen/animation.h"
#include "framework/screen/input_component.h"

namespace kiv {
namespace {

// A row's position is its attribute index, so inserting or moving a row renumbers the ones after
// it and breaks the match with the constants in attr. The last column is the scale: with 255 for
// OPACITY a script integer 51 means 51 / 255 = 0.2, and with 2048 for SX 512 means 0.25.
constexpr LayerAttributeInfo kCommon[attr::kCommonCount] = {
    {"IMAGE", 1, 1, 1},
    {"X", 0, 0, 1},
    {"Y", 0, 0, 1},
    {"Z", 0, 0, 1},
    {"VISIBLE", 1, 0, 1},
    {"MOUSE_ENABLED", 1, 0, 1},
    {"MOUSE_TRANSPARENT", 1, 0, 1},
    {"MOUSE_TRANSPARENT_SPECS", 1, 0, 1},
    {"KEY_ENABLED", 1, 0, 1},
    {"BLEND_MODE", 1, 0, 1},
    {"OPACITY", 0, 0, 255},
    {"SX", 0, 0, 2048},
    {"SY", 0, 0, 2048},
    {"SOX", 0, 0, 1},
    {"SOY", 0, 0, 1},
    {"ANGLE", 0, 0, 10},
    {"HITOPACITY", 0, 0, 255},
    {"HITIMAGE", 1, 1, 1},
};

// Indexes 24-71.
constexpr LayerAttributeInfo kImageLayer[attr::kImageLayerCount - 24] = {
    {"SRC_CLIP_ENABLED", 1, 0, 1},
    {"SRC_CLIP_X", 0, 0, 1},
    {"SRC_CLIP_Y", 0, 0, 1},
    {"SRC_CLIP_W", 0, 0, 1},
    {"SRC_CLIP_H", 0, 0, 1},
    {"INTERPOLATION_MODE", 1, 0, 1},
    {"MOVE_X", 0, 0, 2048},
    {"MOVE_Y", 0, 0, 2048},
    {"LOCAL_X", 0, 0, 2048},
    {"LOCAL_Y", 0, 0, 2048},
    {"TFORM", 1, 0, 1},
    {"SKX", 0, 0, 10},
    {"SKY", 0, 0, 10},
    {"P0X", 0, 0, 2048},
    {"P0Y", 0, 0, 2048},
    {"P1X", 0, 0, 2048},
    {"P1Y", 0, 0, 2048},
    {"P2X", 0, 0, 2048},
    {"P2Y", 0, 0, 2048},
    {"P3X", 0, 0, 2048},
    {"P3Y", 0, 0, 2048},
    {"3D_CAMERA_ID", 1, 0, 1},
    {"X3D", 0, 0, 2048},
    {"Y3D", 0, 0, 2048},
    {"Z3D", 0, 0, 2048},
    {"MX3D", 0, 0, 2048},
    {"MY3D", 0, 0, 2048},
    {"MZ3D", 0, 0, 2048},
    {"LX3D", 0, 0, 2048},
    {"LY3D", 0, 0, 2048},
    {"LZ3D", 0, 0, 2048},
    {"SOX3D", 0, 0, 2048},
    {"SOY3D", 0, 0, 2048},
    {"SOZ3D", 0, 0, 2048},
    {"SX3D", 0, 0, 2048},
    {"SY3D", 0, 0, 2048},
    {"SZ3D", 0, 0, 2048},
    {"RX3D", 0, 0, 10},
    {"RY3D", 0, 0, 10},
    {"RZ3D", 0, 0, 10},
    {"ORX3D", 0, 0, 10},
    {"ORY3D", 0, 0, 10},
    {"ORZ3D", 0, 0, 10},
    {"3D_AUTO_ORIENT", 1, 0, 1},
    {"3D_AUTO_Z_ENABLED", 1, 0, 1},
    {"3D_AUTO_Z_MIN", 0, 0, 1},
    {"3D_AUTO_Z_MAX", 0, 0, 1},
    {"DEPTH_TEST_ENABLED", 1, 0, 1},
};

// Truncates toward zero, so -2.7 gives -2. NaN and both bounds are tested before the cast, which
// is undefined for them; 3e9 gives 2147483647.
std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

template <int N>
void applyTo(ManagedLayer* layer, const LayerValueSet<N>& set) {
  if (!layer) return;
  vell::animation::AnimationTargetElement* target = layer->getAnimationTarget();
  if (!target) return;
  // The index stays below N, so the range check in has cannot throw here.
  for (int i = 0; i < N; ++i)
    if (set.has(i)) target->setValue(i, set.get(i));
}

}  // namespace

const LayerAttributeInfo* getCommonAttributeInfo(int index) {
  return index >= 0 && index < attr::kCommonCount ? &kCommon[index] : nullptr;
}

// Index 30 becomes row 6, MOVE_X. The reserved 18-23 go on to the common lookup, whose bound of 18
// turns them into null.
const LayerAttributeInfo* getImageLayerAttributeInfo(int index) {
  if (index >= 24 && index < attr::kImageLayerCount) return &kImageLayer[index - 24];
  return getCommonAttributeInfo(index);
}

std::optional<double> defaultPropertyValue(int index, double z) {
  switch (index) {
    case attr::kImage:
    case attr::kHitImage:
      return -1.0;
    case attr::kZ:
      return z;
    case attr::kVisible:
    case attr::kOpacity:
    case attr::kSX:
    case attr::kSY:
      return 1.0;
    case attr::kX:
    case attr::kY:
    case attr::kBlendMode:
    case attr::kSOX:
    case attr::kSOY:
    case attr::kAngle:
    case attr::kHitOpacity:
      return 0.0;
    // No default is not the same as 0: fillCommonDefaults leaves such an attribute absent, so
    // applyTo sends nothing for it to the layer.
    default:
      return std::nullopt;
  }
}

// Rounds toward negative infinity, so -0.5 becomes -1 where truncToInt32 gives 0.
std::int32_t floorToInt32(double v) { return saturate(std::floor(v)); }
std::int32_t truncToInt32(double v) { return saturate(v); }
// 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255. The result is not capped at 255:
// 2.0 gives 510.
std::int32_t toOpacity255(double v) { return std::max(0, saturate(v * 255 + 0.5)); }
std::uint32_t toUnsigned32(double v) {
  const double f = std::floor(v);
  if (f >= 4294967295.0) return 0xFFFFFFFFu;
  if (f >= 0) return static_cast<std::uint32_t>(f);
  // Reached by negative values and by NaN, which fails both comparisons. The detour through int32
  // is needed because casting a negative double straight to unsigned is undefined; values below
  // -2147483648 end at 0x80000000.
  return static_cast<std::uint32_t>(saturate(f));
}
float toTransformFloat(double v) {
  // NaN has to be caught first, since clamp would hand it back unchanged. The clamp then comes
  // before the cast, because a value such as 1e300 does not fit a float.
  if (std::isnan(v)) return 0;
  constexpr double kMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -kMax, kMax));
}

void applyLayerAttributes(ManagedLayer* layer, const LayerAttributeSet& set) { applyTo(layer, set); }
void applyBasicLayerAttributes(ManagedLayer* layer, const BasicLayerAttributeSet& set) { applyTo(layer, set); }

std::optional<double> getCommonLayerValue(int index, const vell::imagecompo::Component* component) {
  if (!component) return std::nullopt;
  // Null for a component that takes no input; indexes 5-8 then answer none instead of 0.
  const auto* input = dynamic_cast<const vell::imagecompo::InputableComponent*>(component);
  auto flag = [](bool b) { return b ? 1.0 : 0.0; };
  switch (index) {
    case attr::kX:
      return component->getX();
    case attr::kY:
      return component->getY();
    case attr::kZ:
      return component->getZ();
    case attr::kVisible:
      return flag(component->isVisible());
    case attr::kMouseEnabled:
      return input ? std::optional<double>(flag(input->isInputEnabled())) : std::nullopt;
    case attr::kMouseTransparent:
      return input ? std::optional<double>(flag(input->isPointerTransparent())) : std::nullopt;
    case attr::kMouseTransparentSpecs:
      return input ? std::optional<double>(input->getInputMask()) : std::nullopt;
    case attr::kKeyEnabled:
      return input ? std::optional<double>(flag(input->isFocusable())) : std::nullopt;
    default:
      return std::nullopt;
  }
}

void applyCommonValues(const BasicLayerAttributeSet& pending, vell::imagecompo::Component* component) {
  if (!component) return;
  if (pending.has(attr::kVisible)) component->setPendingVisible(pending.get(attr::kVisible) != 0);
  const bool hasX = pending.has(attr::kX);
  const bool hasY = pending.has(attr::kY);
  // Both coordinates go over in one call, so X 10.7 alone gives 10 together with the component's
  // present Y.
  if (hasX || hasY) {
    // A coordinate not given stays where the component is.
    component->setPendingPosition(hasX ? floorToInt32(pending.get(attr::kX)) : component->getX(),
                                  hasY ? floorToInt32(pending.get(attr::kY)) : component->getY());
  }
  if (auto* input = dynamic_cast<vell::imagecompo::InputableComponent*>(component)) {
    if (pending.has(attr::kMouseEnabled)) input->setInputEnabled(pending.get(attr::kMouseEnabled) != 0);
    if (pending.has(attr::kMouseTransparent)) input->setPointerTransparent(pending.get(attr::kMouseTransparent) != 0);
    if (pending.has(attr::kMouseTransparentSpecs))
      input->setInputMask(toUnsigned32(pending.get(attr::kMouseTransparentSpecs)));
    if (pending.has(attr::kKeyEnabled)) input->setFocusable(pending.get(attr::kKeyEnabled) != 0);
  }
  // The comparison is made after flooring: 5.8 for a component at 5 gives 5, so setZ is not called
  // and the component is not placed anew among its siblings.
  if (pending.has(attr::kZ)) {
    const std::int32_t z = floorToInt32(pending.get(attr::kZ));
    if (z != component->getZ()) component->setZ(z);
  }
}

}  // namespace kiv
