#pragma once
// A played scenario with the stage as the engine assembly has it: image layers for the actors,
// the engine's message window (-2) and text areas, the stage over the layer manager, the
// message window selector and the screen area, and the stage commands. The game context holds
// the message window's holders and then the stage; the system context the stage's static info.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/layers/color_layer.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/image_layer_commands.h"
#include "engine/layers/layer_manager_commands.h"
#include "engine/scene/stage.h"
#include "engine/scene/stage_commands.h"
#include "framework/platform/font.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/layer_scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_window.h"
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

class StageScene : public texttest::MessageWindow {
 public:
  StageScene(const std::filesystem::path& dir, const StreamBuilder& stream, InterpScenarioPlan plan,
             const std::vector<NamedPicture>& pictures, std::int32_t width = 320, std::int32_t height = 240)
      : cameras(width, height) {
    const auto table = layerstest::writePictureArchive(dir, pictures);
    plan.resources.insert(plan.resources.end(), table.begin(), table.end());
    cameras.clear();
    root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    root->setRect(vell::Rect(0, 0, width, height));
    root->setVisible(true);
    screenArea = layerstest::standInArea(*root, 0);
    graphArea = layerstest::standInArea(*screenArea, 1000);
    const auto bytes = vell::testsupport::interpScenario(stream, plan).bytes();
    run = std::make_unique<vell::testsupport::ScenarioRunner>(
        bytes, (dir / "game.sec5").u16string(), [this](vell::testsupport::ScenarioRunner& r) { assemble(r); });
  }
  ~StageScene() {
    run.reset();
    stageCommands.reset();
    textCommands.reset();
    layers.deleteAllLayers();
    detachMessageWindow();
  }
  StageScene(const StageScene&) = delete;
  StageScene& operator=(const StageScene&) = delete;

  bool play() {
    if (!run->ok()) return false;
    run->start();
    return run->runUntilStopped();
  }
  vell::Point positionOf(std::int32_t id) const {
    vell::imagecompo::Component* c = layers.getComponent(id);
    return c ? vell::Point{c->getX(), c->getY()} : vell::Point{-9999, -9999};
  }

  kiv::Camera3DManager cameras;
  boost::intrusive_ptr<vell::imagecompo::Component> root, screenArea, graphArea;
  kiv::LayerManager layers;
  std::unique_ptr<kiv::LayerManagerCmdExecutor> layerCommands;
  std::unique_ptr<kiv::ImageLayerCmdExecutor> imageCommands;
  std::shared_ptr<kiv5stage::Stage> stage;
  std::unique_ptr<kiv5stage::StageCmdExecutor> stageCommands;
  std::unique_ptr<vell::testsupport::ScenarioRunner> run;

 private:
  void assemble(vell::testsupport::ScenarioRunner& r) {
    layers.registerType(std::make_shared<kiv::ImageLayerType>(&r.reader, &cameras));
    layers.registerType(std::make_shared<kiv::ColorLayerType>());
    layers.registerLayer(-1, true, std::make_shared<kiv::ManagedGlobalLayer>(screenArea.get(), nullptr));
    layers.registerLayer(-3, true, std::make_shared<kiv::ManagedGlobalLayer>(graphArea.get(), nullptr));
    layerCommands = std::make_unique<kiv::LayerManagerCmdExecutor>(layers, &r.reader);
    imageCommands = std::make_unique<kiv::ImageLayerCmdExecutor>(layers);
    r.decoder->addExecutor(layerCommands.get());
    r.decoder->addExecutor(imageCommands.get());
    assembleMessageWindow(r, layers, cameras, *screenArea);
    addMessageHolders(r, &layers);
    stage = std::make_shared<kiv5stage::Stage>(&r.reader, &layers, selector.get(), screenArea.get());
    stageCommands = std::make_unique<kiv5stage::StageCmdExecutor>(stage, r.variables.get());
    r.decoder->addExecutor(stageCommands.get());
    r.context->addGameHolder(stage.get());
    r.context->addSystemHolder(&stage->staticInfo());
  }
};

// Strings in scenario options.
inline Expr text(std::u16string_view t) { return value::string(vell::testsupport::interp::kI8, t, 65001); }

}  // namespace stagetest
