/*
 * Implements a layer that recolours, tints or fills with noise the part of the canvas it covers,
 * and the script commands that create and change it. New attribute values first collect in
 * `pending_`; `applyValues` moves them into the common, placement and own values and works out
 * whether the rectangle or just the picture changed. `paint` then reads the applied values alone.
 * The command executor turns command options into such attribute values and places the layer under
 * a parent.
 */
#include "engine/scene/adjustment_layer.h"

#include <algorithm>
#include <optional>

#include "framework/image/image.h"
#include "framework/screen/canvas.h"

namespace kiv {
namespace {

using namespace adjattr;

// Looked up by index minus `kWidth`, so the rows must stay in the order of the attribute
// constants.
constexpr LayerAttributeInfo kOwnAttributes[kCount - kWidth] = {
    {"WIDTH", 0, 0, 1},      {"HEIGHT", 0, 0, 1},     {"MODE", 1, 0, 1},       {"HUE", 0, 0, 1},
    {"SATURATION", 0, 0, 1}, {"LIGHTNESS", 0, 0, 1},  {"PHASE", 0, 0, 1},      {"COLOR_B", 0, 0, 1},
    {"COLOR_G", 0, 0, 1},    {"COLOR_R", 0, 0, 1},    {"COLOR_A", 0, 0, 1},    {"NOISE_B", 1, 0, 1},
    {"NOISE_G", 1, 0, 1},    {"NOISE_R", 1, 0, 1},    {"NOISE_A", 1, 0, 1},
};

// Clamping keeps a value inside its own byte when `color` packs it: 300 becomes 255 and -5 becomes
// 0, so nothing spills into a neighbouring channel.
std::uint32_t channel(std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); }

}  // namespace

// The colour starts with full alpha, so setting just R, G and B already gives an opaque colour.
AdjustmentLayer::AdjustmentLayer() {
  values_[kColorA - kWidth] = 255;
  values_[kNoiseA - kWidth] = 7;
}

const LayerAttributeInfo* AdjustmentLayer::getAttributeInfo(int index) {
  if (index >= kWidth && index < kCount) return &kOwnAttributes[index - kWidth];
  return getCommonAttributeInfo(index);
}

// Pending values win, so a value reads back as it was set even before it is applied. MODE set to 7
// reads 7 until `applyValues` runs, then 4. After that come the common values, the placement
// values and the layer's own.
double AdjustmentLayer::getValue(std::int32_t index) {
  if (index < 0 || index >= kCount) return 0;
  if (pending_.has(index)) return pending_.get(index);
  if (const auto v = getCommonLayerValue(index, this)) return *v;
  if (const auto v = placed_.value(index)) return *v;
  return index >= kWidth ? values_[index - kWidth] : 0;
}

void AdjustmentLayer::setValue(std::int32_t index, double value) {
  if (index >= 0 && index < kCount) pending_.set(index, value);
}

// The order matters: the own values are stored before the rectangle is built from them, the
// rectangle is set before the commit, and `pending_` is cleared last because `p` refers to it.
void AdjustmentLayer::applyValues() {
  const LayerAttributeSet& p = pending_;
  applyCommonValues(p, this);
  bool repaint = false, geometry = false;
  placed_.apply(p, repaint, geometry);
  for (int i = kWidth; i < kCount; ++i) {
    if (!p.has(i)) continue;
    std::int32_t v = floorToInt32(p.get(i));
    // MODE 7 acts as 4 and -1 as 0: the mode is clamped, not refused.
    if (i == kMode) v = std::clamp(v, 0, 4);
    // Width and height report into the geometry flag, the other attributes into the repaint flag.
    storeIfChanged(values_[i - kWidth], v, i <= kHeight ? geometry : repaint);
  }
  if (geometry) setPendingRect(placed_.rect(values_[0], values_[1]));
  commitAndRepaintShown(repaint);
  pending_.clear();
}

// Packs as 0xAARRGGBB: A 255, R 16, G 32, B 48 give 0xFF102030.
std::uint32_t AdjustmentLayer::color() const {
  return channel(values_[kColorA - kWidth]) << 24 | channel(values_[kColorR - kWidth]) << 16 |
         channel(values_[kColorG - kWidth]) << 8 | channel(values_[kColorB - kWidth]);
}

// The canvas image is both source and target at the same position, so modes 1, 2 and 4 alter what
// has already been drawn there. The result therefore depends on the layers painted earlier. Mode 0
// draws nothing.
void AdjustmentLayer::paint(vell::imagecompo::Canvas& canvas) {
  if (placed_.opacity == 0) return;
  vell::image::Image* img = canvas.getImage().get();
  if (!img) return;
  const vell::Rect& r = getRect();
  const auto v = [&](int index) { return values_[index - kWidth]; };
  switch (v(kMode)) {
    case 1: img->colorize(img, r.x, r.y, r.x, r.y, r.width, r.height, v(kHue), v(kSaturation), v(kLightness)); break;
    case 2: img->adjustHsl(img, r.x, r.y, r.x, r.y, r.width, r.height, v(kHue), v(kSaturation), v(kLightness)); break;
    case 3:
      img->fillNoise(r.x, r.y, r.width, r.height, color(), channelShift(v(kNoiseR)), channelShift(v(kNoiseG)),
                     channelShift(v(kNoiseB)), channelShift(v(kNoiseA)), static_cast<std::uint32_t>(v(kPhase)),
                     placed_.blendMode);
      break;
    case 4: img->drawImageMonotone(img, r.x, r.y, r.x, r.y, r.width, r.height, color()); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------

const AdjustmentLayerCmdExecutor::CommandRow* AdjustmentLayerCmdExecutor::commandTable() {
  // The row with the null handler closes the table; new commands go above it.
  static const CommandRow rows[] = {
      {0x1E0, false, &AdjustmentLayerCmdExecutor::createLayer},
      {0x1E1, false, &AdjustmentLayerCmdExecutor::modifyLayer},
      {0, false, nullptr},
  };
  return rows;
}

void AdjustmentLayerCmdExecutor::createLayer() {
  SpecialLayerOptions o = readSpecialLayerOptions(*reader_, kCount);
  // The options are read before this test, so a command without an id still consumes them from the
  // reader.
  if (!o.id) return;
  const std::int32_t parent = o.parent.value_or(kDefaultParent);
  AttributeValues& values = o.values;
  vell::imagecompo::Component* parentComponent = layers_.getComponent(parent);
  // Defaults go in after the options, and `emplace` leaves a value the command gave untouched.
  fillCommonDefaults(values, *o.id);
  // The layer covers its parent by default; when the parent is not found the size falls back to
  // 100 by 100.
  const vell::Rect size = parentComponent ? parentComponent->getRect() : vell::Rect(0, 0, 100, 100);
  values.emplace(kWidth, size.width);
  values.emplace(kHeight, size.height);
  for (int i : {kMode, kHue, kSaturation, kLightness}) values.emplace(i, 0);
  // The component becomes the parent's child, as attachToLayer does.
  createSpecialLayer(layers_, AdjustmentLayer::kTypeName, *o.id, values, parent);
}

// The parent is set again on each change, so a command that alters just one attribute must also
// name the parent to keep the layer there. When no layer comes back, nothing is attached.
void AdjustmentLayerCmdExecutor::modifyLayer() {
  const SpecialLayerOptions o = readSpecialLayerOptions(*reader_, kCount);
  // Without option 1 the layer goes back under the graph area.
  if (const auto layer = changeSpecialLayer<AdjustmentLayer>(layers_, o))
    layers_.attachToLayer(layer.get(), o.parent.value_or(kDefaultParent));
}

}  // namespace kiv
