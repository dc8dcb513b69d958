#pragma once
// The frame hider of the fuzz target and its seeder: the layer world with colour layers 1 to 3
// under the graph area, the engine's hider and its executor.
#include <memory>

#include "engine/events/cpm_check_list.h"
#include "engine/events/exec_speed.h"
#include "engine/events/user_cmd.h"
#include "engine/layers/frame_hider.h"
#include "engine/script/native_function.h"
#include "fuzz/layer_state_world.h"

namespace framefuzz {

struct HideCommand final : kiv::UserCmd {
  HideCommand() : UserCmd(u"HideFrames") {}
  void execute() override { finish(1); }
};

struct Frames {
  Frames() {
    for (int id : {1, 2, 3}) {
      auto layer = layerfuzz::world().layers.createLayer(kiv::ColorLayer::kTypeName);
      layer->getAnimationTarget()->setValue(kiv::attr::kVisible, 1);
      layer->getAnimationTarget()->applyValues();
      layerfuzz::world().layers.addLayer(id, layer);
      layerfuzz::world().layers.attachToLayer(layer->getComponent(), -3);
    }
    executor = std::make_unique<kiv::FrameHiderCmdExecutor>(hider, hideCommand, speed, layerfuzz::world().layers,
                                                            natives);
  }
  kiv::KivFrameHider hider;
  std::shared_ptr<HideCommand> hideCommand = std::make_shared<HideCommand>();
  kiv::CpmCheckList checkList{nullptr};
  kiv::ExecSpeed speed{&checkList};
  kiv::NativeFunctionManager natives;
  std::unique_ptr<kiv::FrameHiderCmdExecutor> executor;
};

inline Frames& frames() {
  static Frames f;
  return f;
}

}  // namespace framefuzz
