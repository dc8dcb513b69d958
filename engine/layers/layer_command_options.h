#pragma once
// The options the create and change commands of the picture layers (image and text layers)
// share: 0 the layer id, 1 the parent layer id, 16-87 the attributes (attribute tag - 16, real
// values, unscaled). A tag neither these nor the command's own rows list is evaluated and
// ignored.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "engine/layers/layer_attributes.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/command_options.h"

namespace kiv {

struct LayerCommandOptions {
  std::optional<std::int32_t> id, parent;
  LayerAttributeSet attributes;

  // Reads the command's options: these and the command's own rows (tags 2-15).
  void read(CodeReader& reader, std::initializer_list<CommandOption> own = {});

  // A change command's work on the layer under the id when it is a Layer: the attributes set,
  // then more(layer), the values applied, and the layer moved under the parent when one came.
  template <class Layer, class F>
  void change(LayerManager& layers, F more) const {
    if (!id) return;
    const auto layer = std::dynamic_pointer_cast<Layer>(layers.getLayer(*id));
    if (!layer) return;
    applyLayerAttributes(layer.get(), attributes);
    more(*layer);
    layer->applyValues();
    if (parent) layers.attachToLayer(layer.get(), *parent);
  }
  template <class Layer>
  void change(LayerManager& layers) const {
    change<Layer>(layers, [](Layer&) {});
  }
};

}  // namespace kiv
