#include "engine/layers/color_layer.h"

#include <algorithm>

#include "framework/image/image.h"
#include "framework/io/stream.h"

namespace kiv {
namespace {

constexpr LayerAttributeInfo kColorAttributes[] = {
    {"WIDTH", 0, 0, 1}, {"HEIGHT", 0, 0, 1}, {"RED", 0, 0, 1}, {"GREEN", 0, 0, 1}, {"BLUE", 0, 0, 1},
};

// A size from a script value: negative sizes are empty.
std::uint32_t sizeOf(double v) { return static_cast<std::uint32_t>(std::max(0, floorToInt32(v))); }

// int(v x scale), truncated, saturated, and not below 0.
std::int32_t scaledSize(std::uint32_t v, double scale) {
  return std::max(0, truncToInt32(static_cast<double>(v) * scale));
}

std::uint32_t byteOf(std::uint32_t v) { return std::min<std::uint32_t>(v, 255); }

}  // namespace

ColorLayer::ColorLayer() {
  setInputEnabled(false);
  setPointerTransparent(true);
}

const LayerAttributeInfo* ColorLayer::getAttributeInfo(int index) {
  if (index >= attr::kWidth && index <= attr::kBlue) return &kColorAttributes[index - attr::kWidth];
  return getCommonAttributeInfo(index);
}

double ColorLayer::getValue(std::int32_t index) {
  if (index < 0 || index >= attr::kBasicCount) return 0;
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
    case attr::kWidth: return width_;
    case attr::kHeight: return height_;
    case attr::kRed: return red_;
    case attr::kGreen: return green_;
    case attr::kBlue: return blue_;
    default: return 0;
  }
}

void ColorLayer::setValue(std::int32_t index, double value) { pending_.set(index, value); }

void ColorLayer::applyValues() {
  const BasicLayerAttributeSet& p = pending_;
  applyCommonValues(p, this);
  bool opacityTest = false, repaint = false, geometry = false;
  if (p.has(attr::kBlendMode)) {
    blendMode_ = floorToInt32(p.get(attr::kBlendMode));
    opacityTest = repaint = true;
  }
  if (p.has(attr::kOpacity)) {
    opacity_ = toOpacity255(p.get(attr::kOpacity));
    opacityTest = repaint = true;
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
  if (p.has(attr::kWidth)) storeIf(width_, sizeOf(p.get(attr::kWidth)), geometry);
  if (p.has(attr::kHeight)) storeIf(height_, sizeOf(p.get(attr::kHeight)), geometry);
  // Channels are kept as unsigned: a negative value paints as 255.
  if (p.has(attr::kRed)) storeIf(red_, toUnsigned32(p.get(attr::kRed)), repaint);
  if (p.has(attr::kGreen)) storeIf(green_, toUnsigned32(p.get(attr::kGreen)), repaint);
  if (p.has(attr::kBlue)) storeIf(blue_, toUnsigned32(p.get(attr::kBlue)), repaint);
  if (opacityTest || geometry || repaint) {
    setOpaque((blendMode_ == 0 && opacity_ > 254) ||
              (blendMode_ == 20 && opacity_ > 254 && red_ > 254 && green_ > 254 && blue_ > 254));
  }
  if (geometry) {
    const std::int32_t w = scaledSize(width_, scaleX_);
    const std::int32_t h = scaledSize(height_, scaleY_);
    const std::int32_t x = truncToInt32(static_cast<double>(originX_) - truncToInt32(originX_ * scaleX_));
    const std::int32_t y = truncToInt32(static_cast<double>(originY_) - truncToInt32(originY_ * scaleY_));
    setPendingRect(vell::Rect(x, y, w, h));
  }
  const bool invalidated = commitPendingChanges();
  if (!invalidated && repaint) invalidate();
  pending_.clear();
}

std::uint32_t ColorLayer::paintColor() const {
  return byteOf(static_cast<std::uint32_t>(opacity_)) << 24 | byteOf(red_) << 16 | byteOf(green_) << 8 | byteOf(blue_);
}

void ColorLayer::paint(vell::imagecompo::Canvas& canvas) {
  canvas.clearDepthUnder(*this);
  if (opacity_ == 0) return;
  vell::image::Image* img = canvas.getImage().get();
  if (!img) return;
  const vell::Rect& r = getRect();
  img->fillRectBlend(r.x, r.y, r.width, r.height, paintColor(), blendMode_);
}

void ColorLayer::save(vell::io::OutputStream& out) {
  vell::io::writeUInt32(out, kTag);
  vell::io::writeUInt32(out, 0);
  for (int i = 0; i < attr::kBasicCount; ++i) vell::io::writeFloat64(out, getValue(i));
}

std::shared_ptr<ManagedLayer> ColorLayerType::create() { return std::make_shared<ColorLayer>(); }

std::shared_ptr<ManagedLayer> ColorLayerType::load(vell::io::InputStream& in) {
  const std::uint32_t tag = vell::io::readUInt32(in);
  const std::uint32_t version = vell::io::readUInt32(in);
  if (tag != ColorLayer::kTag || version != 0) return nullptr;
  auto layer = std::make_shared<ColorLayer>();
  for (int i = 0; i < attr::kBasicCount; ++i) layer->setValue(i, vell::io::readFloat64(in));
  layer->applyValues();
  return layer;
}

}  // namespace kiv
