#pragma once
// The areas' scene (the real screen and graph areas, image layers) with the engine's message
// window: what the game draws, played headless. The message window's holders follow the scene's.
#include <filesystem>

#include "tests/support/area_scene.h"
#include "tests/support/message_window.h"

namespace texttest {

class MessageAreaScene : public MessageWindow {
 public:
  // A scenario file written elsewhere, with the resources it names beside it.
  MessageAreaScene(const std::filesystem::path& scenarioFile, std::int32_t width, std::int32_t height)
      : scene(scenarioFile, width, height) {
    assembleMessageWindow(*scene.run, scene.layers, scene.cameras, *scene.screenArea);
    addMessageHolders(*scene.run, nullptr);
  }
  ~MessageAreaScene() {
    scene.run.reset();
    detachMessageWindow();
  }
  MessageAreaScene(const MessageAreaScene&) = delete;
  MessageAreaScene& operator=(const MessageAreaScene&) = delete;

  layerstest::AreaScene scene;
};

}  // namespace texttest
