#pragma once
// A played scenario over the real scene root: the screen area (-1) holding the graph area (-3),
// the one effector, the screen and graph commands beside the layer and image layer commands,
// and the layer manager, the areas and the graph executor as game holders after the
// interpreter's own, in the assembly's order.
#include <filesystem>
#include <memory>

#include "engine/layers/graph_area.h"
#include "engine/layers/image_effector.h"
#include "engine/layers/screen_area.h"
#include "tests/support/layer_scene.h"

namespace layerstest {

class AreaScene {
 public:
  // The pictures are appended to the plan's resources.
  AreaScene(const std::filesystem::path& dir, const StreamBuilder& stream, InterpScenarioPlan plan,
            const std::vector<NamedPicture>& pictures, std::int32_t width = 64, std::int32_t height = 48)
      : cameras(width, height), effector(width, height) {
    const std::vector<ResEntry> table = writePictureArchive(dir, pictures);
    plan.resources.insert(plan.resources.end(), table.begin(), table.end());
    assemble(vell::testsupport::interpScenario(stream, plan).bytes(), dir / "game.sec5", width, height);
  }
  // A scenario file written elsewhere, with the resources it names beside it.
  AreaScene(const std::filesystem::path& scenarioFile, std::int32_t width, std::int32_t height)
      : cameras(width, height), effector(width, height) {
    assemble(readScenarioFile(scenarioFile), scenarioFile, width, height);
  }
  ~AreaScene() {
    run.reset();
    effector.cancel();
    layers.deleteAllLayers();
  }
  AreaScene(const AreaScene&) = delete;
  AreaScene& operator=(const AreaScene&) = delete;

  // Plays the scenario to its end; false when it did not get there.
  bool play() { return playToEnd(*run); }

  // The whole tree on a black canvas of the screen's size.
  std::shared_ptr<vell::image::ImageBRGB> render() const { return renderTree(*root); }
  std::uint32_t pixel(int x, int y) const { return render()->getPixelRgb(x, y); }

  kiv::Camera3DManager cameras;
  kiv::ImageEffector effector;
  boost::intrusive_ptr<vell::imagecompo::Component> root;
  boost::intrusive_ptr<kiv::ScreenArea> screenArea;
  boost::intrusive_ptr<kiv::GraphArea> graphArea;
  kiv::LayerManager layers;
  std::unique_ptr<kiv::ImageLayerCmdExecutor> imageCommands;
  std::unique_ptr<kiv::ScreenCmdExecutor> screenCommands;
  std::unique_ptr<kiv::GraphCmdExecutor> graphCommands;
  std::unique_ptr<vell::testsupport::ScenarioRunner> run;

 private:
  void assemble(const vell::testsupport::ByteVector& scenario, const std::filesystem::path& path, std::int32_t width,
                std::int32_t height) {
    cameras.clear();
    root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    root->setRect(vell::Rect(0, 0, width, height));
    root->setVisible(true);
    screenArea = vell::imagecompo::makeComponent<kiv::ScreenArea>(&effector);
    screenArea->setRect(vell::Rect(0, 0, width, height));
    screenArea->setVisible(true);
    root->addChild(screenArea.get());

    run = std::make_unique<vell::testsupport::ScenarioRunner>(
        scenario, path.u16string(), [&](vell::testsupport::ScenarioRunner& r) {
          graphArea = vell::imagecompo::makeComponent<kiv::GraphArea>(&r.reader, &effector);
          graphArea->setZ(1000);
          graphArea->setVisible(true);
          screenArea->addChild(graphArea.get());
          layers.registerType(std::make_shared<kiv::ImageLayerType>(&r.reader, &cameras));
          layers.registerType(std::make_shared<kiv::ColorLayerType>());
          imageCommands = std::make_unique<kiv::ImageLayerCmdExecutor>(layers);
          screenCommands = std::make_unique<kiv::ScreenCmdExecutor>(*screenArea, r.execSpeed);
          graphCommands = std::make_unique<kiv::GraphCmdExecutor>(*graphArea, r.execSpeed, &r.reader, layers);
          r.decoder->addExecutor(imageCommands.get());
          r.decoder->addExecutor(screenCommands.get());
          r.decoder->addExecutor(graphCommands.get());
          r.context->addGameHolder(&layers);
          r.context->addGameHolder(screenArea.get());
          r.context->addGameHolder(graphArea.get());
          r.context->addGameHolder(graphCommands.get());
        });
    layers.registerLayer(-1, true, std::make_shared<kiv::ManagedGlobalLayer>(screenArea.get(), nullptr));
    layers.registerLayer(-3, true, std::shared_ptr<kiv::ManagedLayer>(graphArea.get(), [](kiv::ManagedLayer*) {}));
  }
};

}  // namespace layerstest
