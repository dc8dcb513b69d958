#pragma once
// The fixed world of the message-window fuzz targets and their seeders: the layer-state world
// (its picture scenario, cameras, virtual font table and layer manager) with the text area type
// registered, a message history, the default text area as system layer -2 and a second text
// area as layer 7, drawn in the graph area.
#include <cstdint>
#include <memory>

#include "engine/text/message_history.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_area_selector.h"
#include "fuzz/layer_state_world.h"

namespace textfuzz {

using kiv::textarealayer::TextAreaLayer;

struct World {
  World() {
    base.layers.registerType(type);
    base.layers.registerLayer(-2, true, defaultArea);
    base.layers.addLayer(7, area7);
    base.graphArea->addChild(defaultArea.get());
  }
  ~World() {
    base.graphArea->removeChild(defaultArea.get());
    base.layers.deleteAllLayers();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const kiv::SecReader* reader() const { return base.reader(); }

  layerfuzz::World base;
  std::shared_ptr<std::int32_t> speed = std::make_shared<std::int32_t>(100);
  std::shared_ptr<kiv::MessageHistoryBuffer> history = std::make_shared<kiv::MessageHistoryBuffer>();
  std::shared_ptr<kiv::textarealayer::TextAreaLayerType> type =
      std::make_shared<kiv::textarealayer::TextAreaLayerType>(base.reader(), &base.cameras, speed, history, base.fonts);
  std::shared_ptr<TextAreaLayer> defaultArea = std::static_pointer_cast<TextAreaLayer>(type->create());
  std::shared_ptr<TextAreaLayer> area7 = std::static_pointer_cast<TextAreaLayer>(type->create());
};

// The world of the program, made at the first call.
inline World& world() {
  static const layerfuzz::HeadlessPlatform platform;
  static World w;
  if (!w.reader()) __builtin_trap();
  return w;
}

}  // namespace textfuzz
