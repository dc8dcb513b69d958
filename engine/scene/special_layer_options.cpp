/*
 * Prepares attribute values and turns them into a registered layer: gaps filled with defaults, all
 * values set before a single apply, then registration.
 */
#include "engine/scene/special_layer_options.h"

#include "engine/layers/layer_attributes.h"
#include "engine/layers/layer_manager.h"
#include "framework/screen/animation.h"

namespace kiv {

void fillCommonDefaults(AttributeValues& values, std::int32_t id) {
  for (int i = 0; i < attr::kCommonDefaultEnd; ++i) {
    if (values.count(i)) continue;
    if (const auto d = defaultPropertyValue(i, -static_cast<double>(id))) values[i] = *d;
  }
}

void setAndApply(ManagedLayer& layer, const AttributeValues& values) {
  vell::animation::AnimationTargetElement* target = layer.getAnimationTarget();
  if (!target) return;
  for (const auto& [index, value] : values) target->setValue(index, value);
  target->applyValues();
}

std::shared_ptr<ManagedLayer> createSpecialLayer(LayerManager& layers, const char* typeName, std::int32_t id,
                                                 const AttributeValues& values, std::optional<std::int32_t> parent) {
  std::shared_ptr<ManagedLayer> layer = layers.createLayer(typeName);
  if (!layer) return nullptr;
  setAndApply(*layer, values);
  // The new layer is built first, so an unknown type returns above with the old layer still in
  // place. The erase spares a system layer, and addLayer then refuses the id.
  layers.eraseNonSystemLayer(id);
  if (!layers.addLayer(id, layer)) return nullptr;
  // A layer without a component has nothing to attach and is still returned.
  if (parent && layer->getComponent()) layers.attachToLayer(layer->getComponent(), *parent);
  return layer;
}

}  // namespace kiv
