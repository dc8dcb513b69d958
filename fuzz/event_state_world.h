#pragma once
// The objects whose saved blocks the event-state fuzz target reads, shared with its seeder: a
// scenario with handler code and game variables, the event objects of the assembly over it
// (tests/support/event_world.h) with input layers 10 and 11 and timers 7 and 8, and the game
// holders in the assembly's order: the variables (whose references the blocks name), "TIMM",
// "TEvS", "EvMg" and "FEHM".
#include <memory>
#include <span>

#include "engine/script/decoder.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/variable_manager.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/platform.h"
#include "tests/support/command_builder.h"
#include "tests/support/event_world.h"

namespace eventfuzz {

using namespace vell::testsupport;

// A wait and two handlers.
inline StreamBuilder scenarioStream() {
  StreamBuilder s;
  s.command(0x1B0).end().label("h1").command(cmd::ret()).label("h2").command(cmd::ret());
  return s;
}

struct Scene {
  Scene() : stream(scenarioStream()), file(interpScenario(stream).bytes()) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    if (!reader.open(in, u"/tmp/event-fuzz/game.sec5")) __builtin_trap();
    variables = std::make_unique<kiv::VariableManager>(reader);
    decoder = std::make_unique<kiv::Decoder>(variables.get(), &natives, &reader);
    world = std::make_unique<EventWorld>(reader, *variables, natives, *decoder, pause);
    world->addLayer(10, vell::Rect(0, 0, 40, 30));
    world->addLayer(11, vell::Rect(10, 10, 10, 10), 10);
    world->timers->createTimer(7, 100, 0, false);
    world->timers->createTimer(8, 0, 50, true);
    holders = {&variables->gameContext()};
    for (kiv::ContextHolder* h : world->holders()) holders.push_back(h);
  }

  StreamBuilder stream;
  ByteVector file;
  kiv::SecReader reader;
  kiv::NativeFunctionManager natives;
  std::unique_ptr<kiv::VariableManager> variables;
  std::unique_ptr<kiv::Decoder> decoder;
  std::shared_ptr<kiv::PauseState> pause = std::make_shared<kiv::PauseState>();
  std::unique_ptr<EventWorld> world;
  kiv::ContextHolderList holders;
};

// The one scene of a process, on the headless platform, built at the first call.
inline Scene& sharedScene() {
  static Scene* s = [] {
    vell::platform::selectHeadless();
    vell::platform::initialize();
    return new Scene();
  }();
  return *s;
}

}  // namespace eventfuzz
