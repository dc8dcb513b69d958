#pragma once
// A played scenario with the layers beside the interpreter: the cameras, the layer manager
// with the image, colour, text and composite layer types, the commands of the layer manager and
// of each of these types with their natives, and a drawing tree whose root holds plain stand-ins for the screen area (-1)
// and the graph area (-3), as the engine assembly has them. The pictures go into an IAR archive
// beside the scenario and are its image resources, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/layers/camera3d.h"
#include "engine/layers/color_composite_commands.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/composite_layer.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/image_layer_commands.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/layer_manager_commands.h"
#include "engine/layers/text_layer.h"
#include "engine/layers/text_layer_commands.h"
#include "engine/layers/virtual_font.h"
#include "framework/image/image.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"
#include "tests/support/picture_scenario.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/iar_writer.h"
#include "tests/support/scenario_runner.h"

namespace layerstest {

using vell::testsupport::Command;
using vell::testsupport::Expr;
using vell::testsupport::InterpScenarioPlan;
using vell::testsupport::ResEntry;
using vell::testsupport::StreamBuilder;
namespace value = vell::testsupport::value;
namespace kind = vell::testsupport::kind;

// A fresh folder below the temporary one, removed with the object.
struct TempFolder {
  TempFolder()
      : path(std::filesystem::temp_directory_path() / ("vell-layers-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path path;
};

// Writes <dir>/<archive> holding the pictures and answers their resource entries, in order.
inline std::vector<ResEntry> writePictureArchive(const std::filesystem::path& dir,
                                                 const std::vector<NamedPicture>& pictures,
                                                 const std::string& archive = "pictures.iar") {
  std::vector<vell::testsupport::IarEntry> entries;
  std::vector<ResEntry> table;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    entries.push_back(vell::testsupport::iarPlain(*pictures[i].picture));
    table.push_back({pictures[i].name, "image", "file-iar",
                     {{"path", archive}, {"arc-index", static_cast<std::int32_t>(i)}}});
  }
  const std::vector<std::uint8_t> bytes = vell::testsupport::writeIar(entries);
  std::ofstream(dir / archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return table;
}

// The bytes of a scenario file written elsewhere.
inline vell::testsupport::ByteVector readScenarioFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return vell::testsupport::ByteVector((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Plays the runner's scenario to its end; false when it did not get there.
inline bool playToEnd(vell::testsupport::ScenarioRunner& run) {
  if (!run.ok()) return false;
  run.start();
  return run.runUntilStopped();
}

// The tree drawn on a black 24-bit canvas of the root's size.
inline std::shared_ptr<vell::image::ImageBRGB> renderTree(vell::imagecompo::Component& root) {
  auto picture = vell::image::ImageBRGB::create(root.getRect().width, root.getRect().height, 4);
  picture->setRect(0, 0, picture->width(), picture->height(), 0);
  vell::imagecompo::Canvas canvas(picture);
  root.render(canvas);
  return picture;
}

// A plain component over the whole of its parent, in the place of a screen or graph area.
inline boost::intrusive_ptr<vell::imagecompo::Component> standInArea(vell::imagecompo::Component& parent,
                                                                     std::int32_t z) {
  auto area = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  area->setRect(vell::Rect(0, 0, parent.getRect().width, parent.getRect().height));
  area->setZ(z);
  area->setVisible(true);
  parent.addChild(area.get());
  return area;
}

class LayerScene {
 public:
  // The pictures are appended to the plan's resources.
  LayerScene(const std::filesystem::path& dir, const StreamBuilder& stream, InterpScenarioPlan plan,
             const std::vector<NamedPicture>& pictures, std::int32_t width = 320, std::int32_t height = 240)
      : cameras(width, height) {
    const std::vector<ResEntry> table = writePictureArchive(dir, pictures);
    plan.resources.insert(plan.resources.end(), table.begin(), table.end());
    assemble(vell::testsupport::interpScenario(stream, plan).bytes(), dir / "game.sec5", width, height);
  }
  // A scenario file written elsewhere, with the resources it names beside it.
  LayerScene(const std::filesystem::path& scenarioFile, std::int32_t width, std::int32_t height)
      : cameras(width, height) {
    assemble(readScenarioFile(scenarioFile), scenarioFile, width, height);
  }
  ~LayerScene() {
    // The decoder first: nothing may run a command on what goes next.
    run.reset();
    layers.deleteAllLayers();
  }
  LayerScene(const LayerScene&) = delete;
  LayerScene& operator=(const LayerScene&) = delete;

  // Plays the scenario to its end; false when it did not get there.
  bool play() { return playToEnd(*run); }

  // The whole tree drawn on a black 24-bit canvas of the screen's size.
  std::shared_ptr<vell::image::ImageBRGB> render() const { return renderTree(*root); }

  template <class T>
  std::shared_ptr<T> layer(std::int32_t id) const {
    return std::dynamic_pointer_cast<T>(layers.getLayer(id));
  }

  kiv::Camera3DManager cameras;
  std::shared_ptr<kiv::VirtualFontNameTable> fonts = std::make_shared<kiv::VirtualFontNameTable>();
  boost::intrusive_ptr<vell::imagecompo::Component> root, screenArea, graphArea;
  kiv::LayerManager layers;
  std::unique_ptr<kiv::LayerManagerCmdExecutor> layerCommands;
  std::unique_ptr<kiv::ImageLayerCmdExecutor> imageCommands;
  std::unique_ptr<kiv::ColorLayerCmdExecutor> colorCommands;
  std::unique_ptr<kiv::TextLayerCmdExecutor> textCommands;
  std::unique_ptr<kiv::CompositeLayerCmdExecutor> compositeCommands;
  std::unique_ptr<vell::testsupport::ScenarioRunner> run;

 private:
  void assemble(const vell::testsupport::ByteVector& scenario, const std::filesystem::path& path, std::int32_t width,
                std::int32_t height) {
    cameras.clear();
    root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    root->setRect(vell::Rect(0, 0, width, height));
    root->setVisible(true);
    screenArea = standInArea(*root, 0);
    graphArea = standInArea(*screenArea, 1000);

    run = std::make_unique<vell::testsupport::ScenarioRunner>(
        scenario, path.u16string(), [this](vell::testsupport::ScenarioRunner& r) {
          layers.registerType(std::make_shared<kiv::ImageLayerType>(&r.reader, &cameras));
          layers.registerType(std::make_shared<kiv::ColorLayerType>());
          layers.registerType(std::make_shared<kiv::TextLayerType>(&r.reader, &cameras, fonts));
          layerCommands = std::make_unique<kiv::LayerManagerCmdExecutor>(layers, &r.reader);
          imageCommands = std::make_unique<kiv::ImageLayerCmdExecutor>(layers);
          layerCommands->initNativeFunction(r.natives);
          kiv::initImageFilterFunctions(r.natives, layers, &r.reader);
          r.decoder->addExecutor(layerCommands.get());
          r.decoder->addExecutor(imageCommands.get());
          layers.registerType(std::make_shared<kiv::CompositeLayerType>(&r.reader, &cameras));
          colorCommands = std::make_unique<kiv::ColorLayerCmdExecutor>(layers);
          textCommands = std::make_unique<kiv::TextLayerCmdExecutor>(layers);
          compositeCommands = std::make_unique<kiv::CompositeLayerCmdExecutor>(layers);
          r.decoder->addExecutor(colorCommands.get());
          r.decoder->addExecutor(textCommands.get());
          r.decoder->addExecutor(compositeCommands.get());
          kiv::initTextLayerFunctions(r.natives, layers, &r.reader);
        });
    layers.registerLayer(-1, true, std::make_shared<kiv::ManagedGlobalLayer>(screenArea.get(), nullptr));
    layers.registerLayer(-3, true, std::make_shared<kiv::ManagedGlobalLayer>(graphArea.get(), nullptr));
  }

};

using vell::testsupport::attrTag;

}  // namespace layerstest
