#pragma once
// The objects whose saved blocks the event-state fuzz target reads, shared with its seeder: a
// scenario with handler code and game variables, the event objects of the assembly over it
// (tests/support/event_world.h) with input layers 10 and 11 and timers 7 and 8, and the game
// holders in the assembly's order: "TIMM", "TEvS", "EvMg" and "FEHM". The blocks name script
// objects by their index among the variables' live references, so the variables' own block is
// read before them: always the same one, saved with every reference that populate() makes.
#include <memory>
#include <utility>

#include "framework/platform/platform.h"
#include "tests/support/command_builder.h"
#include "tests/support/context_blocks.h"
#include "tests/support/event_world.h"

namespace eventfuzz {

using namespace vell::testsupport;

// A wait and two handlers.
inline StreamBuilder scenarioStream() {
  StreamBuilder s;
  s.command(0x1B0).end().label("h1").command(cmd::ret()).label("h2").command(cmd::ret());
  return s;
}

struct Scene : EventScenario {
  Scene() : Scene(scenarioStream()) {}
  explicit Scene(StreamBuilder s) : EventScenario(interpScenario(s).bytes()), stream(std::move(s)) {
    world->addLayer(10, vell::Rect(0, 0, 40, 30));
    world->addLayer(11, vell::Rect(10, 10, 10, 10), 10);
    world->timers->createTimer(7, 100, 0, false);
    world->timers->createTimer(8, 0, 50, true);
    holders = world->holders();
  }

  StreamBuilder stream;
  kiv::ContextHolderList holders;
};

// Handlers of every source and kind (some detached), bound arguments, a running timer with
// firings counted.
inline void populate(Scene& s) {
  EventWorld& w = *s.world;
  const std::uint32_t h1 = s.stream.offsetOf("h1"), h2 = s.stream.offsetOf("h2");
  kiv::EventManager& m = w.events;
  m.addHandler(1, w.mouse->createHandler(h1, 3, 10, 2));
  m.addHandler(m.allocateHandlerId(), w.mouse->createHandler(h2, 0, 11, 12));
  m.addHandler(2, w.keys->createRawHandler(h1, 0, 10, 65, 1));
  m.addHandler(3, w.keys->createCommandHandler(h2, 2, 11, u"Basic.Enter"));
  m.addHandler(4, w.timerEvents->createHandler(h1, 0, 7));
  m.addHandler(5, w.timerEvents->createHandler(h2, 1, 8));
  for (std::uint32_t k = 0; k < 6; ++k) {
    tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(s.variables->gameVariablesRef());
    p.selectMember(k);
    m.bindArgument(s.variables->makeVariableRef(p));
  }
  w.timers->startTimer(8);
  w.timerEvents->timerListeners().at(8)->pendingCount = 3;

  tolvex::Object* object = s.variables->gameVariables();
  w.functional.add(1, w.mouseType->createAttached(w.mouseType->makeRef(object), 10, 3));
  w.functional.add(2, w.keyType->createAttached(w.keyType->makeRef(object), 11, -1, 1));
  w.functional.add(3, w.cmdKeyType->createAttached(w.cmdKeyType->makeRef(nullptr), 10, u"Basic.Cancel"));
  w.functional.add(4, w.timerType->createAttached(w.timerType->makeRef(object), 7));
  w.functional.add(5, w.timerType->createDetached(w.timerType->makeRef(nullptr), 99));
  w.functional.add(6, w.mouseType->createDetached(w.mouseType->makeRef(object), 12, 11));
}

// The variables' block with the references populate() makes.
inline ByteVector variablesBlock(Scene& s) {
  populate(s);
  ByteVector out;
  if (!saveHolders({&s.variables->gameContext()}, out)) __builtin_trap();
  s.world->functional.removeAll();
  s.world->events.clear();
  s.world->timers->clear();
  return out;
}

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
