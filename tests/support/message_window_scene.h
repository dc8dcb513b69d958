#pragma once
// A played scenario with the engine's message window over a stand-in screen: the layer manager
// with the image and colour layer types, stand-in screen (-1) and graph (-3) areas, the layer
// manager's commands and natives, the image layer commands, then the message window and its game
// holders (the history, the layers, the default area, the selector). The text and the stage
// tests build their scenes on it; a scene adds its own parts after this assembly.
//
// The runner is made by the scene's own constructor (`load`), not here: the assembly runs while
// the runner is being made, and a scene's parts must exist by then.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/layers/camera3d.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/image_layer_commands.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/layer_manager_commands.h"
#include "framework/image/image.h"
#include "framework/screen/component.h"
#include "tests/support/command_builder.h"
#include "tests/support/layer_scene.h"
#include "tests/support/message_window.h"
#include "tests/support/scenario_runner.h"

namespace texttest {

class MessageWindowScene : public MessageWindow {
 public:
  ~MessageWindowScene() {
    // The decoder first: nothing may run a command on what goes next.
    run.reset();
    textCommands.reset();
    layers.deleteAllLayers();
    detachMessageWindow();
  }
  MessageWindowScene(const MessageWindowScene&) = delete;
  MessageWindowScene& operator=(const MessageWindowScene&) = delete;

  bool start() {
    if (!run->ok()) return false;
    run->start();
    return true;
  }
  // Plays the scenario to its end; false when it did not get there.
  bool play() { return start() && run->runUntilStopped(); }

  // The whole tree drawn on a black 24-bit canvas of the screen's size.
  std::shared_ptr<vell::image::ImageBRGB> render() const { return layerstest::renderTree(*root); }

  template <class T>
  std::shared_ptr<T> layer(std::int32_t id) const {
    return std::dynamic_pointer_cast<T>(layers.getLayer(id));
  }

  kiv::Camera3DManager cameras;
  boost::intrusive_ptr<vell::imagecompo::Component> root, screenArea, graphArea;
  kiv::LayerManager layers;
  std::unique_ptr<kiv::LayerManagerCmdExecutor> layerCommands;
  std::unique_ptr<kiv::ImageLayerCmdExecutor> imageCommands;
  std::unique_ptr<vell::testsupport::ScenarioRunner> run;

 protected:
  // The stand-in screen of that size, the cameras on it.
  MessageWindowScene(std::int32_t width, std::int32_t height) : cameras(width, height) {
    cameras.clear();
    root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    root->setRect(vell::Rect(0, 0, width, height));
    root->setVisible(true);
    screenArea = layerstest::standInArea(*root, 0);
    graphArea = layerstest::standInArea(*screenArea, 1000);
  }

  // The scenario written as `dir`/game.sec5, the pictures appended to the plan's resources, and
  // the runner made on it; `assembleMore` runs after the shared assembly, before the imports are
  // bound.
  void load(const std::filesystem::path& dir, const vell::testsupport::StreamBuilder& stream,
            vell::testsupport::InterpScenarioPlan plan, const std::vector<layerstest::NamedPicture>& pictures,
            std::function<void(vell::testsupport::ScenarioRunner&)> assembleMore) {
    const auto table = layerstest::writePictureArchive(dir, pictures);
    plan.resources.insert(plan.resources.end(), table.begin(), table.end());
    const auto bytes = vell::testsupport::interpScenario(stream, plan).bytes();
    const auto assembleAll = [this, more = std::move(assembleMore)](vell::testsupport::ScenarioRunner& r) {
      assemble(r);
      if (more) more(r);
    };
    run = std::make_unique<vell::testsupport::ScenarioRunner>(bytes, (dir / "game.sec5").u16string(), assembleAll);
  }

 private:
  void assemble(vell::testsupport::ScenarioRunner& r) {
    layers.registerType(std::make_shared<kiv::ImageLayerType>(&r.reader, &cameras));
    layers.registerType(std::make_shared<kiv::ColorLayerType>());
    layers.registerLayer(-1, true, std::make_shared<kiv::ManagedGlobalLayer>(screenArea.get(), nullptr));
    layers.registerLayer(-3, true, std::make_shared<kiv::ManagedGlobalLayer>(graphArea.get(), nullptr));
    layerCommands = std::make_unique<kiv::LayerManagerCmdExecutor>(layers, &r.reader);
    imageCommands = std::make_unique<kiv::ImageLayerCmdExecutor>(layers);
    layerCommands->initNativeFunction(r.natives);
    r.decoder->addExecutor(layerCommands.get());
    r.decoder->addExecutor(imageCommands.get());
    assembleMessageWindow(r, layers, cameras, *screenArea);
    addMessageHolders(r, &layers);
  }
};

// Strings in scenario options.
inline vell::testsupport::Expr text(std::u16string_view t) {
  return vell::testsupport::value::string(vell::testsupport::interp::kI8, t, 65001);
}

}  // namespace texttest
