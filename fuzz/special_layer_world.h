#pragma once
// The world of the special-layer fuzz targets and their seeder: the layer-state world with an
// image layer 1 (the animations' target) and two user commands "On" and "Off", the button layer
// type over them, the keyframe animation controller and the layer cursors (no window, no input).
#include <memory>

#include "engine/events/user_cmd.h"
#include "engine/scene/dynamic_layer_controller.h"
#include "engine/scene/layer_cursor.h"
#include "engine/scene/user_cmd_layer.h"
#include "fuzz/layer_state_world.h"

namespace specialfuzz {

class NamedCmd final : public kiv::UserCmd {
 public:
  explicit NamedCmd(std::u16string name) : UserCmd(std::move(name)) {}
  void execute() override { finish(0); }
};

struct SpecialWorld {
  explicit SpecialWorld(layerfuzz::World& w)
      : world(w), buttons(w.reader(), &w.cameras, &commands), controller(w.layers, w.reader()),
        cursors(nullptr, nullptr, &w.layers) {
    commands.add(std::make_shared<NamedCmd>(u"On"));
    commands.add(std::make_shared<NamedCmd>(u"Off"));
    target = w.layers.createLayer(kiv::ImageLayer::kTypeName);
    w.layers.addLayer(1, target);
    w.layers.attachToLayer(target->getComponent(), -3);
    w.layers.addDeleteListener(&controller);
  }
  ~SpecialWorld() { world.layers.removeDeleteListener(&controller); }
  SpecialWorld(const SpecialWorld&) = delete;
  SpecialWorld& operator=(const SpecialWorld&) = delete;

  layerfuzz::World& world;
  kiv::UserCmdManager commands;
  kiv::UserCmdLayerType buttons;
  kiv::DynamicLayerController controller;
  kiv::LayerCursorManager cursors;
  std::shared_ptr<kiv::ManagedLayer> target;
};

inline SpecialWorld& specialWorld() {
  static SpecialWorld w(layerfuzz::world());
  return w;
}

}  // namespace specialfuzz
