#pragma once
// The event objects of the engine assembly over a scenario's reader, variables, natives and
// Decoder: the script timers and their event source, the event manager with the layer mouse and
// key sources, their commands and natives, and the functional handlers with their four kinds.
// Their layers are colour layers under a screen input root on a memory screen (the root is the
// screen layer -1), so input injected into the screen reaches them. The tests, the fuzz seeder
// and the benchmark build their scenes on it.
//
//   std::unique_ptr<EventWorld> world;
//   ScenarioRunner run(bytes, path, [&](ScenarioRunner& r) {
//     world = std::make_unique<EventWorld>(r.reader, *r.variables, r.natives, *r.decoder, r.pauseState);
//   });
//   world->addLayer(10, vell::Rect(40, 30, 100, 50));
//   world->screen->input().mousePressed(0, 50, 40);
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/events/event_manager.h"
#include "engine/events/functional_event_handler.h"
#include "engine/events/layer_events.h"
#include "engine/events/layer_functional_handlers.h"
#include "engine/events/pause_state.h"
#include "engine/events/timer.h"
#include "engine/events/timer_events.h"
#include "engine/events/timer_functional_handler.h"
#include "engine/layers/color_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/script/decoder.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/variable_manager.h"
#include "framework/io/stream_memory.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_memory.h"

namespace vell::testsupport {

class EventWorld {
 public:
  // The executors join the Decoder and the natives the manager, in the assembly's order.
  EventWorld(kiv::SecReader& reader, kiv::VariableManager& variables, kiv::NativeFunctionManager& natives,
             kiv::Decoder& decoder, std::shared_ptr<kiv::PauseState> pauseState, std::int32_t width = 320,
             std::int32_t height = 240)
      : pause(std::move(pauseState)),
        screen(std::make_shared<screen2d::MemoryScreen2D>(width, height)),
        root(imagecompo::makeComponent<imagecompo::ScreenInputComponent>(screen)),
        timerEvents(std::make_shared<kiv::TimerEventSource>(&reader, timers)),
        events(&variables, &decoder),
        eventCommands(events),
        mouse(std::make_shared<kiv::LayerMouseEventSource>(&events, &layers, &reader, pause)),
        keys(std::make_shared<kiv::LayerKeyEventSource>(&events, &layers, &reader)),
        layerCommands(events, *mouse, *keys),
        timerCommands(events, *timerEvents, *timers) {
    root->setVisible(true);
    root->setFocusable(true);
    layers.registerType(std::make_shared<kiv::ColorLayerType>());
    layers.registerLayer(-1, true, std::make_shared<kiv::ManagedGlobalLayer>(root.get(), nullptr));

    pause->addListener(timers.get());
    kiv::initTimerFunctions(natives, *timers);
    decoder.addExecutor(&eventCommands);
    kiv::initEventManagerFunctions(natives, events);
    kiv::initFunctionalEventHandlerFunctions(natives, functional);
    events.addEventType(mouse);
    events.addEventType(keys);
    decoder.addExecutor(&layerCommands);
    kiv::initLayerEventFunctions(natives, events, *mouse, *keys, &reader);
    mouseType = std::make_shared<kiv::LayerMouseFunctionalEventHandlerType>(&variables, &natives, &reader, &layers);
    keyType = std::make_shared<kiv::LayerKeyFunctionalEventHandlerType>(&variables, &natives, &reader, &layers);
    cmdKeyType = std::make_shared<kiv::LayerCmdKeyFunctionalEventHandlerType>(&variables, &natives, &reader, &layers);
    timerType = std::make_shared<kiv::TimerFunctionalEventHandlerType>(&variables, &natives, &reader, timers.get());
    functional.addType(mouseType);
    kiv::initLayerMouseFunctionalEventHandlerFunctions(natives, functional, mouseType, layers, root.get());
    functional.addType(keyType);
    kiv::initLayerKeyFunctionalEventHandlerFunctions(natives, functional, keyType);
    functional.addType(cmdKeyType);
    kiv::initLayerCmdKeyFunctionalEventHandlerFunctions(natives, functional, cmdKeyType, &reader);
    timerEvents->setEventManager(&events);
    events.addEventType(timerEvents);
    decoder.addExecutor(&timerCommands);
    functional.addType(timerType);
    kiv::initTimerFunctionalEventHandlerFunctions(natives, functional, timerType);
    kiv::initTimerEventFunctions(natives, events, *timerEvents);
  }
  ~EventWorld() {
    // The handlers before the layers and timers they listen to.
    functional.removeAll();
    events.clear();
    layers.deleteAllLayers();
    timers->deleteAllTimers();
    pause->removeListener(timers.get());
  }
  EventWorld(const EventWorld&) = delete;
  EventWorld& operator=(const EventWorld&) = delete;

  // A visible colour layer at the rectangle of its parent (the root by default) that takes the
  // mouse and keys (focusable, not pointer-transparent).
  kiv::ColorLayer& addLayer(std::int32_t id, Rect rect, std::int32_t parent = -1) {
    auto layer = std::make_shared<kiv::ColorLayer>();
    const std::pair<int, std::int32_t> values[] = {
        {kiv::attr::kX, rect.x},          {kiv::attr::kY, rect.y},          {kiv::attr::kWidth, rect.width},
        {kiv::attr::kHeight, rect.height}, {kiv::attr::kVisible, 1},         {kiv::attr::kMouseEnabled, 1},
        {kiv::attr::kMouseTransparent, 0}, {kiv::attr::kKeyEnabled, 1}};
    for (const auto& [index, v] : values) layer->setValue(index, v);
    layer->applyValues();
    layers.addLayer(id, layer);
    layers.attachToLayer(layer.get(), parent);
    return *layer;
  }

  // The holders in the assembly's order: "TIMM", "TEvS", "EvMg", "FEHM".
  kiv::ContextHolderList holders() { return {timers.get(), timerEvents.get(), &events, &functional}; }

  std::shared_ptr<kiv::PauseState> pause;
  std::shared_ptr<screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<imagecompo::ScreenInputComponent> root;
  kiv::LayerManager layers;
  std::shared_ptr<kiv::TimerManager> timers = std::make_shared<kiv::TimerManager>();
  std::shared_ptr<kiv::TimerEventSource> timerEvents;
  kiv::EventManager events;
  kiv::EventManagerCmdExecutor eventCommands;
  kiv::FunctionalEventHandlerManager functional;
  std::shared_ptr<kiv::LayerMouseEventSource> mouse;
  std::shared_ptr<kiv::LayerKeyEventSource> keys;
  kiv::LayerEventCmdExecutor layerCommands;
  std::shared_ptr<kiv::LayerMouseFunctionalEventHandlerType> mouseType;
  std::shared_ptr<kiv::LayerKeyFunctionalEventHandlerType> keyType;
  std::shared_ptr<kiv::LayerCmdKeyFunctionalEventHandlerType> cmdKeyType;
  kiv::TimerEventCmdExecutor timerCommands;
  std::shared_ptr<kiv::TimerFunctionalEventHandlerType> timerType;
};

// A scenario opened from its bytes with the variables, natives and Decoder the event objects
// need, and the event world over them: for programs without a scenario runner (the fuzz target,
// the benchmark). A scenario that does not open aborts.
struct EventScenario {
  explicit EventScenario(const std::vector<std::uint8_t>& file, std::int32_t width = 320, std::int32_t height = 240) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    if (!reader.open(in, u"/tmp/vell-events/game.sec5")) std::abort();
    variables = std::make_unique<kiv::VariableManager>(reader);
    decoder = std::make_unique<kiv::Decoder>(variables.get(), &natives, &reader);
    world = std::make_unique<EventWorld>(reader, *variables, natives, *decoder, pause, width, height);
  }
  ~EventScenario() { world.reset(); }
  EventScenario(const EventScenario&) = delete;
  EventScenario& operator=(const EventScenario&) = delete;

  kiv::SecReader reader;
  kiv::NativeFunctionManager natives;
  std::unique_ptr<kiv::VariableManager> variables;
  std::unique_ptr<kiv::Decoder> decoder;
  std::shared_ptr<kiv::PauseState> pause = std::make_shared<kiv::PauseState>();
  std::unique_ptr<EventWorld> world;
};

}  // namespace vell::testsupport
