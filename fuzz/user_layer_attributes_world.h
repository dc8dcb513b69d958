#pragma once
// The user layer attributes of the fuzz target and its seeder: colour layers 1 and 2, the
// settings "Brightness" and "Depth" (0 to 100), and the manager over them.
#include <memory>
#include <vector>

#include "engine/app/user_layer_attributes.h"
#include "engine/app/user_setting.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/layer_manager.h"

namespace attrfuzz {

struct World {
  World() {
    for (const char16_t* name : {u"Brightness", u"Depth"})
      settings.add(std::make_shared<kiv::SettingItemAnyInt>(name, u"", kiv::SettingItem::kLinear, 0, 100, u"", u"",
                                                            std::vector<std::u16string>{}, 50));
    for (int id : {1, 2}) layers.addLayer(id, std::make_shared<kiv::ColorLayer>());
  }
  ~World() {
    manager.reset();
    layers.deleteAllLayers();
  }
  kiv::UserSettingManager settings;
  kiv::LayerManager layers;
  std::unique_ptr<kiv::UserLayerAttributeManager> manager =
      std::make_unique<kiv::UserLayerAttributeManager>(layers, settings);
};

inline World& world() {
  static World w;
  return w;
}

}  // namespace attrfuzz
