// Writes the seed corpus of the event-state fuzz target: the saved blocks of the event objects
// with nothing registered, then with handlers of every source and kind, bound arguments, running
// and stopped timers, counted firings and detached functional handlers, then with queued events
// of all three sources during a paused wait, as the objects themselves save them.
#include "fuzz/event_state_world.h"
#include "fuzz/seed_files.h"

int main(int argc, char** argv) {
  using namespace eventfuzz;
  if (argc < 2) return 2;
  Scene& s = sharedScene();
  SeedFiles seeds(argv[1], ".bin");
  const auto seed = [&] {
    ByteVector out;
    if (!saveHolders(s.holders, out)) __builtin_trap();
    seeds(out);
  };
  seed();
  populate(s);
  seed();

  kiv::EventManager& m = s.world->events;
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
  seed();
  return 0;
}
