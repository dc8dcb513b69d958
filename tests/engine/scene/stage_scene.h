#pragma once
// A played scenario with the stage as the engine assembly has it: image layers for the actors,
// the engine's message window (-2) and text areas, the stage over the layer manager, the
// message window selector and the screen area, and the stage commands. The game context holds
// the message window's holders and then the stage; the system context the stage's static info.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/scene/stage.h"
#include "engine/scene/stage_commands.h"
#include "framework/platform/font.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/layer_scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_window_scene.h"
#include "tests/support/scenario_runner.h"

namespace stagetest {

using layerstest::filled;
using layerstest::NamedPicture;
using layerstest::TempFolder;
using vell::testsupport::Command;
using vell::testsupport::Expr;
using vell::testsupport::InterpScenarioPlan;
using vell::testsupport::StreamBuilder;
using vell::testsupport::TypeDesc;
namespace value = vell::testsupport::value;
namespace kind = vell::testsupport::kind;

class StageScene : public texttest::MessageWindowScene {
 public:
  StageScene(const std::filesystem::path& dir, const StreamBuilder& stream, InterpScenarioPlan plan,
             const std::vector<NamedPicture>& pictures, std::int32_t width = 320, std::int32_t height = 240)
      : MessageWindowScene(width, height) {
    load(dir, stream, std::move(plan), pictures, [this](vell::testsupport::ScenarioRunner& r) {
      stage = std::make_shared<kiv5stage::Stage>(&r.reader, &layers, selector.get(), screenArea.get());
      stageCommands = std::make_unique<kiv5stage::StageCmdExecutor>(stage, r.variables.get());
      r.decoder->addExecutor(stageCommands.get());
      r.context->addGameHolder(stage.get());
      r.context->addSystemHolder(&stage->staticInfo());
    });
  }
  ~StageScene() {
    // The decoder first: nothing may run a stage command once its executor is gone.
    run.reset();
    stageCommands.reset();
  }

  vell::Point positionOf(std::int32_t id) const {
    vell::imagecompo::Component* c = layers.getComponent(id);
    return c ? vell::Point{c->getX(), c->getY()} : vell::Point{-9999, -9999};
  }

  std::shared_ptr<kiv5stage::Stage> stage;
  std::unique_ptr<kiv5stage::StageCmdExecutor> stageCommands;
};

using texttest::text;

}  // namespace stagetest
