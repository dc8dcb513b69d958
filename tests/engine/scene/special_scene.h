#pragma once
// A played scenario with the layers of the layer scene and the special layers beside them: the
// adjustment, camera and mesh layer types with their commands and the camera commands.
#include <gtest/gtest.h>

#include <memory>

#include "engine/scene/adjustment_layer.h"
#include "engine/scene/camera3d_layer.h"
#include "engine/scene/dynamic_layer_commands.h"
#include "engine/scene/dynamic_layer_controller.h"
#include "tests/support/headless_test.h"
#include "tests/support/layer_scene.h"

namespace scenetest {

using layerstest::attrTag;
using layerstest::LayerScene;
using layerstest::NamedPicture;
using layerstest::TempFolder;
using vell::testsupport::Command;
using vell::testsupport::Expr;
using vell::testsupport::InterpScenarioPlan;
using vell::testsupport::StreamBuilder;
namespace value = vell::testsupport::value;
namespace gv = vell::testsupport::gv;

inline Expr ref(std::uint32_t k) { return value::variable(0, {k}); }

// The special layer types and commands joined to a layer scene before it plays.
struct SpecialLayers {
  explicit SpecialLayers(LayerScene& scene)
      : adjustmentCommands(scene.layers),
        cameraCommands(scene.cameras),
        cameraLayerCommands(scene.layers),
        controller(scene.layers, &scene.run->reader),
        animationCommands(controller, &scene.run->execSpeed, &scene.run->reader) {
    scene.layers.addDeleteListener(&controller);
    scene.layers.registerType(std::make_shared<kiv::AdjustmentLayerType>());
    scene.layers.registerType(std::make_shared<kiv::Camera3DLayerType>(scene.cameras));
    scene.run->decoder->addExecutor(&adjustmentCommands);
    scene.run->decoder->addExecutor(&cameraCommands);
    scene.run->decoder->addExecutor(&cameraLayerCommands);
    scene.run->decoder->addExecutor(&animationCommands);
    layers = &scene.layers;
  }
  ~SpecialLayers() { layers->removeDeleteListener(&controller); }
  kiv::AdjustmentLayerCmdExecutor adjustmentCommands;
  kiv::Camera3DCmdExecutor cameraCommands;
  kiv::Camera3DLayerCmdExecutor cameraLayerCommands;
  kiv::DynamicLayerController controller;
  kiv::DynamicLayerControllerCmdExecutor animationCommands;
  kiv::LayerManager* layers = nullptr;
};

class SpecialSceneTest : public vell::testsupport::HeadlessTest {
 protected:
  void TearDown() override {
    special.reset();
    scene.reset();
    HeadlessTest::TearDown();
  }
  // Builds the scene of the stream (an end command is added) without playing it.
  void build(StreamBuilder& s, InterpScenarioPlan plan = {}, std::vector<NamedPicture> pictures = {},
             std::int32_t width = 320, std::int32_t height = 240) {
    s.command(0x01);
    scene = std::make_unique<LayerScene>(folder.path, s, std::move(plan), pictures, width, height);
    ASSERT_TRUE(scene->run->ok());
    special = std::make_unique<SpecialLayers>(*scene);
  }
  void play(StreamBuilder& s, InterpScenarioPlan plan = {}, std::vector<NamedPicture> pictures = {},
            std::int32_t width = 320, std::int32_t height = 240) {
    build(s, std::move(plan), std::move(pictures), width, height);
    ASSERT_TRUE(scene->play());
  }

  TempFolder folder;
  std::unique_ptr<LayerScene> scene;
  std::unique_ptr<SpecialLayers> special;
};

}  // namespace scenetest
