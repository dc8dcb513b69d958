#pragma once
// The fixed world of the layer-state fuzz targets and their seeders: the picture scenario of the
// filter fuzz target, the cameras of a 64 x 48 screen, an empty virtual font table, and a layer
// manager with the image, colour, text and composite layer types and plain components as the system
// layers -1 and -3, on the headless platform.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/layers/camera3d.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/composite_layer.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/text_layer.h"
#include "engine/layers/virtual_font.h"
#include "framework/image/image.h"
#include "framework/platform/platform.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"
#include "fuzz/filter_sequence_scenario.h"
#include "fuzz/saved_state.h"

// The font stack keeps caches for the life of the process (the tests suppress the same).
// Included once per program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace layerfuzz {

constexpr int kScreenWidth = 64, kScreenHeight = 48;

struct HeadlessPlatform {
  HeadlessPlatform() {
    vell::platform::selectHeadless();
    vell::platform::initialize();
  }
};

struct World {
  World() {
    cameras.clear();
    root->setRect(vell::Rect(0, 0, kScreenWidth, kScreenHeight));
    root->setVisible(true);
    graphArea->setRect(root->getRect());
    graphArea->setVisible(true);
    root->addChild(graphArea.get());
    layers.registerType(std::make_shared<kiv::ImageLayerType>(reader(), &cameras));
    layers.registerType(std::make_shared<kiv::ColorLayerType>());
    layers.registerType(std::make_shared<kiv::TextLayerType>(reader(), &cameras, fonts));
    layers.registerType(std::make_shared<kiv::CompositeLayerType>(reader(), &cameras));
    layers.registerLayer(-1, true, std::make_shared<kiv::ManagedGlobalLayer>(root.get(), nullptr));
    layers.registerLayer(-3, true, std::make_shared<kiv::ManagedGlobalLayer>(graphArea.get(), nullptr));
  }
  ~World() { layers.deleteAllLayers(); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const kiv::SecReader* reader() const { return scenario.reader.get(); }
  // The whole tree drawn on a small canvas.
  void draw() {
    auto picture = vell::image::ImageBRGB::create(kScreenWidth, kScreenHeight, 4);
    vell::imagecompo::Canvas canvas(picture);
    root->render(canvas);
  }

  filterfuzz::Scenario scenario;
  kiv::Camera3DManager cameras{kScreenWidth, kScreenHeight};
  std::shared_ptr<kiv::VirtualFontNameTable> fonts = std::make_shared<kiv::VirtualFontNameTable>();
  boost::intrusive_ptr<vell::imagecompo::Component> root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  boost::intrusive_ptr<vell::imagecompo::Component> graphArea =
      vell::imagecompo::makeComponent<vell::imagecompo::Component>();
  kiv::LayerManager layers;
};

// The world of the program, made at the first call.
inline World& world() {
  static const HeadlessPlatform platform;
  static World w;
  if (!w.reader()) __builtin_trap();
  return w;
}

// One layer's block read by its type (null when it is refused) and written again.
inline std::shared_ptr<kiv::ManagedLayer> loadLayer(kiv::ManagedLayerType& type, const std::uint8_t* data,
                                                    std::size_t size) {
  return readOr(std::shared_ptr<kiv::ManagedLayer>(), data, size, [&](auto& in) { return type.load(in); });
}
inline std::vector<std::uint8_t> saveLayer(kiv::ManagedLayer& layer) {
  return bytesOf([&](auto& out) { layer.save(out); });
}

}  // namespace layerfuzz
