#include "engine/scene/adjustment_layer.h"

#include <algorithm>
#include <optional>

#include "engine/layers/layer_manager.h"
#include "engine/scene/special_layer_options.h"
#include "engine/script/command_options.h"
#include "framework/image/image.h"
#include "framework/io/stream.h"
#include "framework/screen/canvas.h"

namespace kiv {
namespace {

using namespace adjattr;

constexpr LayerAttributeInfo kOwnAttributes[kCount - kWidth] = {
    {"WIDTH", 0, 0, 1},      {"HEIGHT", 0, 0, 1},     {"MODE", 1, 0, 1},       {"HUE", 0, 0, 1},
    {"SATURATION", 0, 0, 1}, {"LIGHTNESS", 0, 0, 1},  {"PHASE", 0, 0, 1},      {"COLOR_B", 0, 0, 1},
    {"COLOR_G", 0, 0, 1},    {"COLOR_R", 0, 0, 1},    {"COLOR_A", 0, 0, 1},    {"NOISE_B", 1, 0, 1},
    {"NOISE_G", 1, 0, 1},    {"NOISE_R", 1, 0, 1},    {"NOISE_A", 1, 0, 1},
};

std::uint32_t channel(std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); }

}  // namespace

AdjustmentLayer::AdjustmentLayer() {
  setInputEnabled(false);
  setPointerTransparent(true);
  values_[kColorA - kWidth] = 255;
  values_[kNoiseA - kWidth] = 7;
}

const LayerAttributeInfo* AdjustmentLayer::getAttributeInfo(int index) {
  if (index >= kWidth && index < kCount) return &kOwnAttributes[index - kWidth];
  return getCommonAttributeInfo(index);
}

double AdjustmentLayer::getValue(std::int32_t index) {
  if (index < 0 || index >= kCount) return 0;
  if (pending_.has(index)) return pending_.get(index);
  if (const auto v = getCommonLayerValue(index, this)) return *v;
  switch (index) {
    case attr::kImage:
    case attr::kHitImage: return -1;
    case attr::kBlendMode: return blendMode_;
    case attr::kOpacity: return opacity_ / 255.0;
    case attr::kSX: return scaleX_;
    case attr::kSY: return scaleY_;
    case attr::kSOX: return originX_;
    case attr::kSOY: return originY_;
    default: return index >= kWidth ? values_[index - kWidth] : 0;
  }
}

void AdjustmentLayer::setValue(std::int32_t index, double value) {
  if (index >= 0 && index < kCount) pending_.set(index, value);
}

void AdjustmentLayer::applyValues() {
  const LayerAttributeSet& p = pending_;
  applyCommonValues(p, this);
  bool repaint = false, geometry = false;
  if (p.has(attr::kBlendMode)) {
    blendMode_ = floorToInt32(p.get(attr::kBlendMode));
    repaint = true;
  }
  if (p.has(attr::kOpacity)) {
    opacity_ = toOpacity255(p.get(attr::kOpacity));
    repaint = true;
  }
  auto storeIf = [&](auto& field, auto value, bool& mark) {
    if (field != value) {
      field = value;
      mark = true;
    }
  };
  if (p.has(attr::kSX)) storeIf(scaleX_, p.get(attr::kSX), geometry);
  if (p.has(attr::kSY)) storeIf(scaleY_, p.get(attr::kSY), geometry);
  if (p.has(attr::kSOX)) storeIf(originX_, floorToInt32(p.get(attr::kSOX)), geometry);
  if (p.has(attr::kSOY)) storeIf(originY_, floorToInt32(p.get(attr::kSOY)), geometry);
  for (int i = kWidth; i < kCount; ++i) {
    if (!p.has(i)) continue;
    std::int32_t v = floorToInt32(p.get(i));
    // MODE 7 acts as 4 and -1 as 0: the mode is clamped, not refused.
    if (i == kMode) v = std::clamp(v, 0, 4);
    storeIf(values_[i - kWidth], v, i <= kHeight ? geometry : repaint);
  }
  if (geometry) {
    const std::int32_t x = truncToInt32(static_cast<double>(originX_) - truncToInt32(originX_ * scaleX_));
    const std::int32_t y = truncToInt32(static_cast<double>(originY_) - truncToInt32(originY_ * scaleY_));
    const std::int32_t w = std::max(0, truncToInt32(values_[0] * scaleX_));
    const std::int32_t h = std::max(0, truncToInt32(values_[1] * scaleY_));
    setPendingRect(vell::Rect(x, y, w, h));
  }
  const bool invalidated = commitPendingChanges();
  if (!invalidated && repaint && !getRect().isEmpty() && !isCoveredByChildren(getRect(), nullptr)) invalidate();
  pending_.clear();
}

std::uint32_t AdjustmentLayer::color() const {
  return channel(values_[kColorA - kWidth]) << 24 | channel(values_[kColorR - kWidth]) << 16 |
         channel(values_[kColorG - kWidth]) << 8 | channel(values_[kColorB - kWidth]);
}

void AdjustmentLayer::paint(vell::imagecompo::Canvas& canvas) {
  if (opacity_ == 0) return;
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
                     blendMode_);
      break;
    case 4: img->drawImageMonotone(img, r.x, r.y, r.x, r.y, r.width, r.height, color()); break;
    default: break;
  }
}

void AdjustmentLayer::save(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, 0);
  for (int i = 0; i < kCount; ++i) vell::io::writeFloat64(out, getValue(i));
}

std::shared_ptr<ManagedLayer> AdjustmentLayerType::create() { return std::make_shared<AdjustmentLayer>(); }

std::shared_ptr<ManagedLayer> AdjustmentLayerType::load(vell::io::InputStream& in) {
  const std::uint32_t tag = vell::io::readUInt32(in);
  const std::uint32_t version = vell::io::readUInt32(in);
  if (tag != AdjustmentLayer::kTag || version != 0) return nullptr;
  auto layer = std::make_shared<AdjustmentLayer>();
  for (int i = 0; i < kCount; ++i) layer->setValue(i, vell::io::readFloat64(in));
  layer->applyValues();
  return layer;
}

// ---------------------------------------------------------------------------------------------

const AdjustmentLayerCmdExecutor::CommandRow* AdjustmentLayerCmdExecutor::commandTable() {
  static const CommandRow rows[] = {
      {0x1E0, false, &AdjustmentLayerCmdExecutor::createLayer},
      {0x1E1, false, &AdjustmentLayerCmdExecutor::modifyLayer},
      {0, false, nullptr},
  };
  return rows;
}

void AdjustmentLayerCmdExecutor::createLayer() {
  std::optional<std::int32_t> id;
  std::int32_t parent = kDefaultParent;
  AttributeValues values;
  const AttributeTagOptions others{values, kCount};
  readOptions(*reader_, {{0, id}, {1, parent}, CommandOption::otherTags(others)});
  if (!id) return;
  vell::imagecompo::Component* parentComponent = layers_.getComponent(parent);
  fillCommonDefaults(values, *id);
  const vell::Rect size = parentComponent ? parentComponent->getRect() : vell::Rect(0, 0, 100, 100);
  values.emplace(kWidth, size.width);
  values.emplace(kHeight, size.height);
  for (int i : {kMode, kHue, kSaturation, kLightness}) values.emplace(i, 0);
  // The component becomes the parent's child, as attachToLayer does.
  createSpecialLayer(layers_, AdjustmentLayer::kTypeName, *id, values, parent);
}

void AdjustmentLayerCmdExecutor::modifyLayer() {
  std::optional<std::int32_t> id;
  std::int32_t parent = kDefaultParent;
  AttributeValues values;
  const AttributeTagOptions others{values, kCount};
  readOptions(*reader_, {{0, id}, {1, parent}, CommandOption::otherTags(others)});
  if (!id) return;
  const auto layer = std::dynamic_pointer_cast<AdjustmentLayer>(layers_.getLayer(*id));
  if (!layer) return;
  setAndApply(*layer, values);
  // Without option 1 the layer goes back under the graph area.
  layers_.attachToLayer(layer.get(), parent);
}

}  // namespace kiv
