// Writes the seed corpus of the event-state fuzz target: the saved state of the event objects
// with nothing registered, then with handlers of every source and kind, queued events, bound
// arguments, running and stopped timers, counted firings and detached functional handlers, as
// the objects themselves save it.
#include "fuzz/event_state_world.h"
#include "fuzz/seed_files.h"
#include "tests/support/context_blocks.h"

int main(int argc, char** argv) {
  using namespace eventfuzz;
  if (argc < 2) return 2;
  eventfuzz::Scene& s = eventfuzz::sharedScene();
  EventWorld& w = *s.world;
  SeedFiles seeds(argv[1], ".bin");
  const auto seed = [&] {
    ByteVector out;
    if (!saveHolders(s.holders, out)) __builtin_trap();
    seeds(out);
  };
  seed();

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
  seed();

  // A wait with queued events of all three sources and a stop asked for.
  m.beginWait();
  m.pauseWait();
  auto mouse = std::make_shared<kiv::LayerMouseEvent>();
  mouse->layerId = 10;
  mouse->eventCode = 2;
  mouse->x = -4;
  mouse->wheelDelta = 120;
  m.postEvent(mouse);
  auto key = std::make_shared<kiv::LayerKeyEvent>();
  key->layerId = 11;
  key->keyCode = 13;
  key->repeat = true;
  key->modifiers = 5;
  m.postEvent(key);
  m.postEvent(std::make_shared<kiv::TimerEvent>(8, 4));
  m.requestStop();
  seed();
  m.endWait();
  m.requestStop();
  seed();
  return 0;
}
