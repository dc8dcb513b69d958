/*
 * Gives attribute-driven layers their saved form and their scaled rectangle. A block is written
 * from getValue and restored by feeding setValue and applying once. The rectangle values answer
 * reads, take in pending attributes and work out the final area.
 */
#include "engine/layers/component_layer.h"

#include <algorithm>

#include "framework/io/stream.h"

namespace kiv {
namespace {

template <int N>
void applyScaled(ScaledRectValues& s, const LayerValueSet<N>& p, bool& repaint, bool& geometry) {
  if (p.has(attr::kBlendMode)) {
    s.blendMode = floorToInt32(p.get(attr::kBlendMode));
    repaint = true;
  }
  if (p.has(attr::kOpacity)) {
    s.opacity = toOpacity255(p.get(attr::kOpacity));
    repaint = true;
  }
  if (p.has(attr::kSX)) storeIfChanged(s.scaleX, p.get(attr::kSX), geometry);
  if (p.has(attr::kSY)) storeIfChanged(s.scaleY, p.get(attr::kSY), geometry);
  // Floored, not truncated, so an origin of -0.5 becomes -1.
  if (p.has(attr::kSOX)) storeIfChanged(s.originX, floorToInt32(p.get(attr::kSOX)), geometry);
  if (p.has(attr::kSOY)) storeIfChanged(s.originY, floorToInt32(p.get(attr::kSOY)), geometry);
}

}  // namespace

void writeValueBlock(vell::io::OutputStream& out, std::uint32_t tag, vell::animation::AnimationTargetElement& values,
                     int count) {
  vell::io::writeUInt32(out, tag);
  vell::io::writeUInt32(out, 0);
  for (int i = 0; i < count; ++i) vell::io::writeFloat64(out, values.getValue(i));
}

bool readValueBlockHead(vell::io::InputStream& in, std::uint32_t tag) {
  // Both words are read before either is judged, so the stream moves on eight bytes whatever the
  // answer.
  const std::uint32_t read = vell::io::readUInt32(in);
  const std::uint32_t version = vell::io::readUInt32(in);
  return read == tag && version == 0;
}

void readValueBlockValues(vell::io::InputStream& in, vell::animation::AnimationTargetElement& values, int count) {
  for (int i = 0; i < count; ++i) values.setValue(i, vell::io::readFloat64(in));
  // One apply after the last value lets the element take its whole state together.
  values.applyValues();
}

std::optional<double> ScaledRectValues::value(int index) const {
  switch (index) {
    case attr::kImage:
    case attr::kHitImage: return -1;
    case attr::kBlendMode: return blendMode;
    // Goes back to the 0 to 1 scale: a stored 51 reads as 0.2.
    case attr::kOpacity: return opacity / 255.0;
    case attr::kSX: return scaleX;
    case attr::kSY: return scaleY;
    case attr::kSOX: return originX;
    case attr::kSOY: return originY;
    default: return std::nullopt;
  }
}

void ScaledRectValues::apply(const LayerAttributeSet& pending, bool& repaint, bool& geometry) {
  applyScaled(*this, pending, repaint, geometry);
}
void ScaledRectValues::apply(const BasicLayerAttributeSet& pending, bool& repaint, bool& geometry) {
  applyScaled(*this, pending, repaint, geometry);
}

vell::Rect ScaledRectValues::rect(double width, double height) const {
  // With origin 100, scale 0.5 and width 200 the area runs from 50 to 150, and 100 stays put. The
  // scaled origin is truncated before the subtraction: 15 at scale 0.5 gives 15 - 7 = 8, where
  // truncating only the difference would give 7.
  const std::int32_t x = truncToInt32(static_cast<double>(originX) - truncToInt32(originX * scaleX));
  const std::int32_t y = truncToInt32(static_cast<double>(originY) - truncToInt32(originY * scaleY));
  return vell::Rect(x, y, std::max(0, truncToInt32(width * scaleX)), std::max(0, truncToInt32(height * scaleY)));
}

}  // namespace kiv
