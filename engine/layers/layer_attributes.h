#pragma once
// Numbered layer attributes: the index space, the descriptors (name, kind, resource kind, script
// scale), the defaults of new layers, the two value sets commands collect attributes in, and how
// the common attributes 1-8 reach a layer's component.
//
// Index space of one layer
//   0-17    common attributes, answered by every layer (getCommonAttributeInfo)
//   18-23   reserved: no descriptor, no value
//   24-71   per layer type: colour layers 24-28, image-drawing layers 24-71
//   100 up  on image-drawing layers: the parameters of the layer's filter sequence
//
// Values are doubles in the attribute's own units (OPACITY 0-1, SX 1.0 for 100 %, angles in
// degrees). Only the by-index commands convert script integers: real = integer / scale.
//
// Script values reach the layers unchecked, so every conversion here is defined for all of
// them: a value that is not finite is refused where it would be stored, and every conversion
// to an integer saturates at the int32 range.
#include <bitset>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace vell::imagecompo {
class Component;
}

namespace kiv {

struct LayerAttributeInfo {
  const char* name;
  std::uint8_t kind;          // 0 real, 1 integer (flags, modes, ids, resources)
  std::int32_t resourceKind;  // 0 none, 1 image resource, 3 video resource
  std::int32_t scale;         // integer steps of one unit of the real value
};

namespace attr {
inline constexpr int kImage = 0, kX = 1, kY = 2, kZ = 3, kVisible = 4, kMouseEnabled = 5, kMouseTransparent = 6,
                     kMouseTransparentSpecs = 7, kKeyEnabled = 8, kBlendMode = 9, kOpacity = 10, kSX = 11, kSY = 12,
                     kSOX = 13, kSOY = 14, kAngle = 15, kHitOpacity = 16, kHitImage = 17;
inline constexpr int kSrcClipEnabled = 24, kSrcClipX = 25, kSrcClipY = 26, kSrcClipW = 27, kSrcClipH = 28,
                     kInterpolationMode = 29, kMoveX = 30, kMoveY = 31, kLocalX = 32, kLocalY = 33, kTform = 34,
                     kSKX = 35, kSKY = 36, kP0X = 37, kP3Y = 44, k3DCameraId = 45, kX3D = 46, kOrientZ3D = 66,
                     k3DAutoOrient = 67, k3DAutoZEnabled = 68, k3DAutoZMin = 69, k3DAutoZMax = 70,
                     kDepthTestEnabled = 71;
inline constexpr int kCommonCount = 18;       // 0-17
inline constexpr int kCommonDefaultEnd = 24;  // fillCommonDefaults covers 0-23
inline constexpr int kImageLayerCount = 72;   // 0-71
inline constexpr int kBasicCount = 29;        // 0-28
inline constexpr int kFirstFilterParameter = 100;
}  // namespace attr

// The common descriptor of 0-17, null otherwise; the default of ManagedLayer::getAttributeInfo.
const LayerAttributeInfo* getCommonAttributeInfo(int index);
// 0-23 as the common table (18-23 null), 24-71 the image-drawing table, null otherwise.
const LayerAttributeInfo* getImageLayerAttributeInfo(int index);
// The default a new layer gets for an index (Z: the given z); none for 5-8 and outside 0-17.
std::optional<double> defaultPropertyValue(int index, double z);

// ---- Conversions of script values (saturating; a value that is not a number gives 0)
std::int32_t floorToInt32(double v);
std::int32_t truncToInt32(double v);
// int(v x 255 + 0.5), truncated: the 0-255 form of OPACITY and HITOPACITY. A negative value is
// 0: it draws as nothing either way, and truncation toward zero would move a negative value
// read back from a save by one step each time.
std::int32_t toOpacity255(double v);
// The unsigned 32-bit form colour channels and the input mask are kept in: floored, a negative
// value as its two's complement (so -1 is 4294967295, which reads back as itself), saturated at
// both ends.
std::uint32_t toUnsigned32(double v);
// The single-precision form the transforms keep, saturated at the largest finite float (an
// infinite value could not be saved and read back).
float toTransformFloat(double v);
// Values that may be stored; a layer ignores a setValue with any other.
inline bool isStorableValue(double v) { return std::isfinite(v); }

// N attribute values and which of them are present.
template <int N>
class LayerValueSet {
 public:
  // Ignored for an index outside 0..N-1 and for a value that is not finite.
  void set(int index, double value) {
    if (index < 0 || index >= N || !isStorableValue(value)) return;
    values_[static_cast<std::size_t>(index)] = value;
    present_.set(static_cast<std::size_t>(index));
  }
  // std::out_of_range "invalid bitset<N> position" for an index outside 0..N-1.
  bool has(int index) const {
    if (index < 0 || index >= N) throw std::out_of_range("invalid bitset<N> position");
    return present_.test(static_cast<std::size_t>(index));
  }
  // The stored value; 0 when absent.
  double get(int index) const { return has(index) ? values_[static_cast<std::size_t>(index)] : 0.0; }
  bool any() const { return present_.any(); }
  void clear() { present_.reset(); }
  // For each index 0-23 with a default that is not present, sets it (Z: z).
  void fillCommonDefaults(double z) {
    for (int i = 0; i < attr::kCommonDefaultEnd && i < N; ++i) {
      if (present_.test(static_cast<std::size_t>(i))) continue;
      if (const auto d = defaultPropertyValue(i, z)) set(i, *d);
    }
  }

  static constexpr int size() { return N; }

 private:
  double values_[N] = {};
  std::bitset<N> present_;
};

using LayerAttributeSet = LayerValueSet<attr::kImageLayerCount>;
using BasicLayerAttributeSet = LayerValueSet<attr::kBasicCount>;

class ManagedLayer;

// setValue on the layer's animation target for every present index in ascending order, without
// applyValues; nothing for a null layer or one without animation target.
void applyLayerAttributes(ManagedLayer* layer, const LayerAttributeSet& set);
void applyBasicLayerAttributes(ManagedLayer* layer, const BasicLayerAttributeSet& set);

// The current state of the common attributes 1-8 read from a layer's component; none for every
// other index (or a null component).
std::optional<double> getCommonLayerValue(int index, const vell::imagecompo::Component* component);
// Commits the pending common attributes 1-8: visibility and position as pending changes of the
// component, the input flags at once, Z with a re-placement among the parent's children.
void applyCommonValues(const BasicLayerAttributeSet& pending, vell::imagecompo::Component* component);
// The same for a value set of another size, through its common attributes.
template <int N>
void applyCommonValues(const LayerValueSet<N>& pending, vell::imagecompo::Component* component) {
  BasicLayerAttributeSet common;
  for (int i = attr::kX; i <= attr::kKeyEnabled; ++i)
    if (pending.has(i)) common.set(i, pending.get(i));
  applyCommonValues(common, component);
}

}  // namespace kiv
