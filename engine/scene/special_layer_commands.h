#pragma once
// What the create and change commands of the special layers that are drawn (adjustment and
// mesh layers) share: their options, 0 the layer id, 1 the parent layer id, then the attributes
// (see AttributeTagOptions), and the executor they are carried out by.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/layers/layer_manager.h"
#include "engine/scene/special_layer_options.h"
#include "engine/script/code_cmd_executor.h"

namespace kiv {

struct SpecialLayerOptions {
  std::optional<std::int32_t> id, parent;
  AttributeValues values;
};

// The options at the reader, attributes 0 .. count - 1.
SpecialLayerOptions readSpecialLayerOptions(CodeReader& reader, std::int32_t count);

// A change: the values set and applied on the layer under the id when it is a Layer; that
// layer, or null (no id, or none of that type).
template <class Layer>
std::shared_ptr<Layer> changeSpecialLayer(LayerManager& layers, const SpecialLayerOptions& options) {
  if (!options.id) return nullptr;
  auto layer = std::dynamic_pointer_cast<Layer>(layers.getLayer(*options.id));
  if (layer) setAndApply(*layer, options.values);
  return layer;
}

// The executor of one layer type's create and change commands (T the executor itself).
template <class T>
class SpecialLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<T> {
 public:
  static constexpr std::int32_t kDefaultParent = -3;  // the graph area

  explicit SpecialLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}

 protected:
  LayerManager& layers_;
};

}  // namespace kiv
