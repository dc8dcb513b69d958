#pragma once
// The interface every script-addressable layer implements beside its other bases (a layer is
// usually also a drawing component and an animation target), the factory of one layer kind,
// the listener told before a layer goes, and the wrapper that makes an engine-owned component
// a layer.
#include <memory>

#include "engine/layers/layer_attributes.h"

namespace vell::animation {
class AnimationTargetElement;
}
namespace vell::imagecompo {
class Component;
}
namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {

class ManagedLayer {
 public:
  virtual ~ManagedLayer() = default;
  // The name its type is registered under ("ColorLayer", "ImageLayer", ...).
  virtual const char* getTypeName() const = 0;
  // The component that draws the layer; null for a layer without a visual part.
  virtual vell::imagecompo::Component* getComponent() = 0;
  // What attributes are read and changed through; null when there is none.
  virtual vell::animation::AnimationTargetElement* getAnimationTarget() = 0;
  // The layer's own state block.
  virtual void save(vell::io::OutputStream& out) = 0;
  // The descriptor of an attribute index; the common ones 0-17 by default.
  virtual const LayerAttributeInfo* getAttributeInfo(int index) { return getCommonAttributeInfo(index); }
};

class ManagedLayerType {
 public:
  virtual ~ManagedLayerType() = default;
  // A new layer in its initial state.
  virtual std::shared_ptr<ManagedLayer> create() = 0;
  // A layer restored from what its save wrote; null when the block is not of this type (a
  // malformed block may also raise IOFormatException, as each type says).
  virtual std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) = 0;
  virtual const char* getTypeName() const = 0;
};

class ManagedLayerDeleteListener {
 public:
  virtual ~ManagedLayerDeleteListener() = default;
  // Called while the layer is still registered.
  virtual void layerDeleted(int id, ManagedLayer* layer) = 0;
};

// An engine-owned component as a layer: found, used as a parent and read, never saved.
class ManagedGlobalLayer final : public ManagedLayer {
 public:
  static constexpr const char* kTypeName = "ManagedGlobalLayer";

  // The owner is kept alive as long as the wrapper.
  ManagedGlobalLayer(vell::imagecompo::Component* component, std::shared_ptr<void> owner)
      : component_(component), owner_(std::move(owner)) {}

  const char* getTypeName() const override { return kTypeName; }
  vell::imagecompo::Component* getComponent() override { return component_; }
  vell::animation::AnimationTargetElement* getAnimationTarget() override { return nullptr; }
  void save(vell::io::OutputStream&) override {}

 private:
  vell::imagecompo::Component* component_;
  std::shared_ptr<void> owner_;
};

}  // namespace kiv
