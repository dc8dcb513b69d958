#pragma once
// What the layers share that are their own drawing component and animation target and whose
// whole state is their attribute values (colour, adjustment and mesh layers): the base that
// answers the ManagedLayer side and saves, the factory that makes and loads them, and the
// blending and scaling of the layers that fill a rectangle of their own size.
//
// Value block (little-endian): u32 tag, u32 version 0, then count 8-byte doubles, getValue(0)
// to getValue(count - 1). Loading reads the tag and the version and makes no layer for a foreign
// one; otherwise the values go to a new layer through setValue in index order and one
// applyValues. Short data raises IOFormatException.
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>

#include "engine/layers/layer_attributes.h"
#include "engine/layers/managed_layer.h"
#include "framework/core/rect.h"
#include "framework/screen/animation.h"
#include "framework/screen/input_component.h"

namespace kiv {

void writeValueBlock(vell::io::OutputStream& out, std::uint32_t tag, vell::animation::AnimationTargetElement& values,
                     int count);
// Reads the tag and the version; true when they are this tag's and version 0.
bool readValueBlockHead(vell::io::InputStream& in, std::uint32_t tag);
// Reads count doubles into setValue in index order, then applyValues.
void readValueBlockValues(vell::io::InputStream& in, vell::animation::AnimationTargetElement& values, int count);

// Sets the field and the mark when the value differs from it.
template <class T, class V>
void storeIfChanged(T& field, V value, bool& mark) {
  if (field != value) {
    field = value;
    mark = true;
  }
}

// Layer names its type (Layer::kTypeName) and block tag (Layer::kTag); Count values make its
// block. A new one takes no input and lets the pointer through.
template <class Layer, int Count>
class ComponentLayer : public vell::imagecompo::InputableComponent,
                       public vell::animation::AnimationTargetElement,
                       public ManagedLayer {
 public:
  static constexpr int kValueCount = Count;

  // ---- ManagedLayer
  const char* getTypeName() const override { return Layer::kTypeName; }
  vell::imagecompo::Component* getComponent() override { return this; }
  vell::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
  void save(vell::io::OutputStream& out) override { writeValueBlock(out, Layer::kTag, *this, Count); }

 protected:
  ComponentLayer() {
    setInputEnabled(false);
    setPointerTransparent(true);
  }

  // Commits the pending component changes; a repaint the commit did not bring invalidates the
  // rectangle (invalidate leaves out an empty one and one the children cover).
  void commitAndRepaintShown(bool repaint) {
    if (!commitPendingChanges() && repaint) invalidate();
  }
};

// The factory of a ComponentLayer: every layer it makes gets the arguments it was given.
template <class Layer, class... Args>
class ComponentLayerType : public ManagedLayerType {
 public:
  explicit ComponentLayerType(Args... args) : args_(args...) {}

  std::shared_ptr<ManagedLayer> create() override { return make(); }
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override {
    if (!readValueBlockHead(in, Layer::kTag)) return nullptr;
    std::shared_ptr<Layer> layer = make();
    readValueBlockValues(in, *layer, Layer::kValueCount);
    return layer;
  }
  const char* getTypeName() const override { return Layer::kTypeName; }

 private:
  std::shared_ptr<Layer> make() const {
    return std::apply([](auto&... args) { return std::make_shared<Layer>(args...); }, args_);
  }

  std::tuple<Args...> args_;
};

// BLEND_MODE, OPACITY and the scaling about a fixed point (SX, SY about SOX, SOY) of the layers
// that fill a rectangle of their own size.
struct ScaledRectValues {
  std::int32_t blendMode = 0;
  std::int32_t opacity = 255;  // 0-255
  double scaleX = 1.0, scaleY = 1.0;
  std::int32_t originX = 0, originY = 0;

  // These six, and IMAGE and HITIMAGE as -1 (no picture); none for any other index.
  std::optional<double> value(int index) const;
  // Takes the given ones: a blend mode or an opacity given asks for a repaint, a scale or
  // origin that changes for new geometry.
  void apply(const LayerAttributeSet& pending, bool& repaint, bool& geometry);
  void apply(const BasicLayerAttributeSet& pending, bool& repaint, bool& geometry);
  // A width x height area scaled about the fixed point, each size truncated and not below 0.
  vell::Rect rect(double width, double height) const;
};

}  // namespace kiv
