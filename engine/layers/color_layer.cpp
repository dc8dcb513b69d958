/*
 * Holds a filled rectangle whose size, colour, blending and scaling are driven by attribute
 * values. setValue only collects; applyValues moves the collected values into the fields, notes
 * whether the picture or the geometry changed, and commits once. Painting uses the component's
 * rectangle and a colour packed from the clipped channels.
 */
#include "engine/layers/color_layer.h"

#include <algorithm>

#include "framework/image/image.h"

namespace kiv {
namespace {

// Looked up by index less kWidth, so the order must follow attributes 24 to 28.
constexpr LayerAttributeInfo kColorAttributes[] = {
    {"WIDTH", 0, 0, 1}, {"HEIGHT", 0, 0, 1}, {"RED", 0, 0, 1}, {"GREEN", 0, 0, 1}, {"BLUE", 0, 0, 1},
};

// A size from a script value: negative sizes are empty.
std::uint32_t sizeOf(double v) { return static_cast<std::uint32_t>(std::max(0, floorToInt32(v))); }

std::uint32_t byteOf(std::uint32_t v) { return std::min<std::uint32_t>(v, 255); }

}  // namespace

const LayerAttributeInfo* ColorLayer::getAttributeInfo(int index) {
  if (index >= attr::kWidth && index <= attr::kBlue) return &kColorAttributes[index - attr::kWidth];
  return getCommonAttributeInfo(index);
}

double ColorLayer::getValue(std::int32_t index) {
  if (index < 0 || index >= attr::kBasicCount) return 0;
  // A value set but not yet applied reads back as given: a width of 10.7 reads 10.7 now and 10
  // once applied.
  if (pending_.has(index)) return pending_.get(index);
  if (const auto v = getCommonLayerValue(index, this)) return *v;
  if (const auto v = placed_.value(index)) return *v;
  switch (index) {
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
  bool repaint = false, geometry = false;
  placed_.apply(p, repaint, geometry);
  if (p.has(attr::kWidth)) storeIfChanged(width_, sizeOf(p.get(attr::kWidth)), geometry);
  if (p.has(attr::kHeight)) storeIfChanged(height_, sizeOf(p.get(attr::kHeight)), geometry);
  // Channels are kept as unsigned: a negative value paints as 255.
  if (p.has(attr::kRed)) storeIfChanged(red_, toUnsigned32(p.get(attr::kRed)), repaint);
  if (p.has(attr::kGreen)) storeIfChanged(green_, toUnsigned32(p.get(attr::kGreen)), repaint);
  if (p.has(attr::kBlue)) storeIfChanged(blue_, toUnsigned32(p.get(attr::kBlue)), repaint);
  // A blend mode or opacity given always asks for a repaint, so this covers them too.
  if (geometry || repaint) {
    const std::int32_t blend = placed_.blendMode, opacity = placed_.opacity;
    // Mode 0 needs only full opacity; mode 20 also needs every colour channel at 255 or more, so a
    // single channel at 254 is enough to lose the opaque mark.
    setOpaque((blend == 0 && opacity > 254) ||
              (blend == 20 && opacity > 254 && red_ > 254 && green_ > 254 && blue_ > 254));
  }
  if (geometry) setPendingRect(placed_.rect(width_, height_));
  commitAndRepaintShown(repaint);
  // Comes last, because p refers to this set.
  pending_.clear();
}

// Clipping, unlike masking, keeps an oversized channel at full: opacity 255, red 300, green 128
// and blue 0 give 0xFFFF8000.
std::uint32_t ColorLayer::paintColor() const {
  return byteOf(static_cast<std::uint32_t>(placed_.opacity)) << 24 | byteOf(red_) << 16 | byteOf(green_) << 8 |
         byteOf(blue_);
}

void ColorLayer::paint(vell::imagecompo::Canvas& canvas) {
  // Stands ahead of the opacity test, so a fully transparent layer clears the depth too.
  canvas.clearDepthUnder(*this);
  if (placed_.opacity == 0) return;
  vell::image::Image* img = canvas.getImage().get();
  if (!img) return;
  const vell::Rect& r = getRect();
  img->fillRectBlend(r.x, r.y, r.width, r.height, paintColor(), placed_.blendMode);
}

}  // namespace kiv
