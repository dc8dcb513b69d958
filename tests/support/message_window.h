#pragma once
// The message window of the engine assembly for played scenarios: the message history with its
// commands and natives, the text area type, the main text area as system layer -2 under a given
// screen component, the selector on it, and the text command executor as the Decoder's default.
// Clearing asks the runner's context manager for save points; each is counted with the
// Decoder's state when it was asked for.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/layers/camera3d.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/virtual_font.h"
#include "engine/text/message_history.h"
#include "engine/text/text_area_commands.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_area_selector.h"
#include "framework/screen/component.h"
#include "tests/support/scenario_runner.h"

namespace texttest {

using kiv::textarealayer::TextAreaLayer;

class MessageWindow {
 public:
  std::shared_ptr<kiv::VirtualFontNameTable> fonts = std::make_shared<kiv::VirtualFontNameTable>();
  std::shared_ptr<std::int32_t> messageSpeed = std::make_shared<std::int32_t>(100);
  std::shared_ptr<kiv::MessageHistoryBuffer> history = std::make_shared<kiv::MessageHistoryBuffer>();
  std::shared_ptr<TextAreaLayer> area;
  std::unique_ptr<kiv::TextAreaLayerSelector> selector;
  std::unique_ptr<kiv::MessageHistoryCmdExecutor> historyCommands;
  std::unique_ptr<kiv::TextAreaLayerCmdExecutor> textCommands;
  std::uint32_t savePoints = 0;
  std::vector<kiv::Decoder::State> statesAtSavePoint;

 protected:
  void assembleMessageWindow(vell::testsupport::ScenarioRunner& r, kiv::LayerManager& layers,
                             kiv::Camera3DManager& cameras, vell::imagecompo::Component& screen) {
    layers.registerType(std::make_shared<kiv::textarealayer::TextAreaLayerType>(&r.reader, &cameras, messageSpeed,
                                                                                history, fonts));
    area = std::make_shared<TextAreaLayer>(&r.reader, &cameras, messageSpeed, history, fonts);
    area->setZ(0);
    layers.registerLayer(-2, true, area);
    screen.addChild(area.get());
    selector = std::make_unique<kiv::TextAreaLayerSelector>(layers);
    selector->select(-2);
    historyCommands = std::make_unique<kiv::MessageHistoryCmdExecutor>(*history, [&r] { return r.context->getSerial(); });
    kiv::initMessageHistoryFunctions(r.natives, *history, &r.reader);
    textCommands = std::make_unique<kiv::TextAreaLayerCmdExecutor>(layers, *selector, &r.execSpeed, [this, &r] {
      statesAtSavePoint.push_back(r.decoder->state());
      if (r.context->pushSavePoint()) ++savePoints;
    });
    r.decoder->addExecutor(historyCommands.get());
    r.decoder->addExecutor(textCommands.get());
  }
  // The game holders in the assembly's order: the history, the layers (when the caller has not
  // registered them), the area and the selector.
  void addMessageHolders(vell::testsupport::ScenarioRunner& r, kiv::LayerManager* layers) {
    r.context->addGameHolder(history.get());
    if (layers) r.context->addGameHolder(layers);
    r.context->addGameHolder(area.get());
    r.context->addGameHolder(selector.get());
  }
  // Before the screen component goes.
  void detachMessageWindow() {
    if (area && area->getParent()) area->getParent()->removeChild(area.get());
  }
};

}  // namespace texttest
