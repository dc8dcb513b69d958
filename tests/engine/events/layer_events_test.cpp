// Layer events: injected mouse and key input on a layer becomes events of the layer's handlers;
// mouse actions are taken from what lies behind the layer (not while the game is paused), key
// actions never are; handlers go with their layer; the handler bodies round-trip.
#include "engine/events/layer_events.h"

#include <gtest/gtest.h>

#include <functional>

#include "framework/ui/key_command_map.h"
#include "tests/engine/events/event_scene.h"
#include "tests/support/context_blocks.h"

namespace eventstest {
namespace {

using kiv::EventManager;
namespace ic = vell::imagecompo;

// Counts the left presses that reach the root in the normal phase.
struct RootLayerPresses final : ic::RoutedMouseEventListener {
  void onLeftPressed(ic::RoutedEventArgs&) override { ++count; }
  int count = 0;
};

// Counts the key presses that reach a component.
struct KeyCount final : ic::KeyListener {
  void onKeyPressed(const ic::KeyEvent&) override { ++count; }
  int count = 0;
};

// Waits with the arguments bound; the handler "log" appends argument 1 (the code) to
// v10, v11, ... (v9 counts) and copies arguments 2-5 to v26-v29 each time.
StreamBuilder logger(const std::function<void(StreamBuilder&)>& setup) {
  StreamBuilder s;
  s.command(bindArguments());
  setup(s);
  s.command(0x1B0).end();
  s.label("log").command(logArgument(1));
  for (std::uint32_t k = 2; k < 6; ++k) s.command(copyVar(24 + k, k));
  return s.command(addVar(9, 1)).command(cmd::ret());
}

Command layerHandler(std::int32_t code) {
  return Command(0x1C0).option(1, value::address("log")).option(3, value::integer(10)).option(4, value::integer(code));
}

// 0x1C1 for the key on layer 10, 0x1C2 for "Basic.Enter" on it; both run "log".
Command rawKeyHandler(std::int32_t key) {
  return Command(0x1C1).option(1, value::address("log")).option(3, value::integer(10)).option(4, value::integer(key));
}
Command enterHandler() {
  return Command(0x1C2)
      .option(1, value::address("log"))
      .option(3, value::integer(10))
      .option(4, value::string(vell::testsupport::interp::kI8, u"Basic.Enter", 65001));
}

class LayerEvents : public EventScene {};

// Every mouse code of the table, from input on the layer at (40, 30).
TEST_F(LayerEvents, EachMouseActionOnTheLayerBecomesTheEventOfItsCode) {
  ASSERT_TRUE(start(logger([](StreamBuilder& s) {
                      for (std::int32_t code : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12}) s.command(layerHandler(code));
                    }),
                    eventPlan()));
  ASSERT_TRUE(untilWaiting());
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::int32_t> codes;
  };
  const Step steps[] = {
      {"move in", [&] { in().mouseMoved(45, 35); }, {0, 11}},
      {"left", [&] { in().mousePressed(0, 45, 35, 1), in().mouseReleased(0, 45, 35); }, {2, 3}},
      {"right", [&] { in().mousePressed(1, 45, 35, 2), in().mouseReleased(1, 45, 35); }, {5, 6}},
      {"middle", [&] { in().mousePressed(2, 45, 35, 16), in().mouseReleased(2, 45, 35); }, {8, 9}},
      {"wheel", [&] { in().wheel(46, 37, -120); }, {12}},
      {"move out", [&] { in().mouseMoved(5, 5); }, {1}},
  };
  std::vector<std::int32_t> expected;
  for (const Step& s : steps) {
    s.act();
    run->deliverMessages();
    ASSERT_TRUE(untilWaiting()) << s.what;
    expected.insert(expected.end(), s.codes.begin(), s.codes.end());
    std::vector<std::int32_t> logged;
    for (std::int32_t i = 0; i < v(9); ++i) logged.push_back(v(10 + static_cast<std::uint32_t>(i)));
    EXPECT_EQ(logged, expected) << s.what;
    if (s.codes.back() == 12) {
      EXPECT_EQ(v(26), 6) << "x in the layer";
      EXPECT_EQ(v(27), 7) << "y in the layer";
      EXPECT_EQ(v(28), -120) << "the wheel delta";
    }
  }
  // A press on a child layer is the parent's event, at the parent's coordinates.
  world->addLayer(11, vell::Rect(20, 10, 30, 20), 10);
  in().mousePressed(0, 65, 45, 1);
  run->deliverMessages();
  ASSERT_TRUE(untilWaiting());
  EXPECT_EQ(v(10 + static_cast<std::uint32_t>(v(9)) - 1), 2);
  EXPECT_EQ(v(26), 25);
  EXPECT_EQ(v(27), 15);
}

// Whether a left press on the layer still reaches the root behind it.
TEST_F(LayerEvents, MouseActionsAreTakenEvenWhileIdleButPassWhilePaused) {
  struct Case {
    const char* name;
    std::int32_t handlerCode;
    bool paused;
    bool rootSees;
  };
  const Case cases[] = {
      {"a press handler, idle", 2, false, false},
      {"a press handler, paused", 2, true, true},
      {"a release handler only", 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder s;
    s.command(layerHandler(c.handlerCode)).end();
    s.label("log").command(cmd::ret());
    ASSERT_TRUE(start(s, eventPlan()));
    ASSERT_TRUE(run->runUntilStopped());
    RootLayerPresses root;
    world->root->addRoutedListener(ic::kListLeftPressed, &root);
    if (c.paused) run->pauseState->pause();
    press(50, 40);
    EXPECT_EQ(root.count, c.rootSees ? 1 : 0);
    EXPECT_EQ(world->events.queueSize(), 0u);
    if (c.paused) run->pauseState->resume();
    world->root->removeRoutedListener(ic::kListLeftPressed, &root);
  }
}

// Key handlers: which keys reach the raw and the command handler; the key goes on to every other
// listener of the layer; during a pause it waits in the queue.
TEST_F(LayerEvents, KeysReachTheirHandlersAreNeverTakenAndQueueDuringAPause) {
  vell::wul::KeyCommandMap basic;
  basic.addBasicBindings();
  basic.makeCurrent();
  ASSERT_TRUE(start(logger([](StreamBuilder& s) {
                      s.command(rawKeyHandler(65).option(5, value::integer(1))).command(enterHandler());
                    }),
                    eventPlan()));
  ASSERT_TRUE(untilWaiting());
  world->layers.setFocusLayer(10);
  KeyCount other;
  auto* layer = static_cast<ic::InputableComponent*>(world->layers.getComponent(10));
  layer->addKeyListener(&other);
  struct Step {
    std::int32_t key;
    bool down;
    std::int32_t logged;  // events taken so far
  };
  const Step steps[] = {{65, true, 0}, {65, false, 1}, {66, false, 1}, {13, true, 2}, {13, false, 2}};
  for (const Step& s : steps) {
    in().key(s.key, s.down);
    run->deliverMessages();
    ASSERT_TRUE(untilWaiting());
    EXPECT_EQ(v(9), s.logged) << s.key << (s.down ? " down" : " up");
  }
  EXPECT_EQ(other.count, 2) << "the presses went on to the other listener";

  run->pauseState->pause();
  run->deliverMessages();
  EXPECT_EQ(world->events.getState(), EventManager::kWaitingPaused);
  in().key(13, true);
  run->deliverMessages();
  EXPECT_EQ(world->events.queueSize(), 1u);
  run->pauseState->resume();
  run->deliverMessages();
  ASSERT_TRUE(untilWaiting());
  EXPECT_EQ(v(9), 3);
  EXPECT_EQ(v(11), 13) << "argument 1, the key code";
  layer->removeKeyListener(&other);
  vell::wul::getDefaultKeyCommandMap().makeCurrent();
}

TEST_F(LayerEvents, HandlersGoWithTheirLayerAndNeedItToBeMade) {
  const StreamBuilder s = logger([](StreamBuilder& b) {
    b.command(layerHandler(2)).command(rawKeyHandler(65).option(0, value::integer(5)));
    b.command(layerHandler(2).option(0, value::integer(6)).option(3, value::integer(99)));
  });
  ASSERT_TRUE(start(s, eventPlan()));
  ASSERT_TRUE(untilWaiting());
  EXPECT_TRUE(world->events.findHandler(0x40000000));
  EXPECT_TRUE(world->events.findHandler(5));
  EXPECT_FALSE(world->events.findHandler(6)) << "no layer 99";
  EXPECT_EQ(world->events.nextHandlerId(), 0x40000001);
  auto* layer = static_cast<ic::InputableComponent*>(world->layers.getComponent(10));
  EXPECT_EQ(layer->routedListeners(ic::kListLeftPressed).size(), 1u);
  EXPECT_EQ(layer->keyListeners().size(), 1u);
  world->events.removeHandler(5);
  EXPECT_EQ(layer->keyListeners().size(), 0u) << "the layer's last key handler went";
  world->events.addHandler(7, world->mouse->createHandler(s.offsetOf("log"), 0, 10, 2));
  world->events.removeHandler(7);
  EXPECT_EQ(layer->routedListeners(ic::kListLeftPressed).size(), 1u) << "one press handler is left";
  world->events.removeHandler(0x40000000);
  EXPECT_EQ(layer->routedListeners(ic::kListLeftPressed).size(), 0u) << "the last press handler went";
  world->events.addHandler(8, world->mouse->createHandler(s.offsetOf("log"), 0, 10, 2));
  world->events.addHandler(9, world->keys->createRawHandler(s.offsetOf("log"), 0, 10, 65, 0));
  world->layers.deleteLayer(10);
  EXPECT_FALSE(world->events.findHandler(8));
  EXPECT_FALSE(world->events.findHandler(9));
}

// The saved handlers and queued events of both sources come back as they were.
TEST_F(LayerEvents, HandlersAndQueuedEventsRoundTrip) {
  const StreamBuilder s = logger([](StreamBuilder& b) {
    b.command(layerHandler(2).option(2, value::integer(3)));
    b.command(rawKeyHandler(65).option(5, value::integer(1))).command(enterHandler());
  });
  ASSERT_TRUE(start(s, eventPlan()));
  ASSERT_TRUE(untilWaiting());
  world->layers.setFocusLayer(10);
  run->pauseState->pause();
  run->deliverMessages();
  in().key(65, true);
  in().key(65, false);
  run->deliverMessages();
  ASSERT_EQ(world->events.queueSize(), 2u);
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  ASSERT_TRUE(run->load(saved));
  EXPECT_EQ(world->events.queueSize(), 2u);
  ByteVector again;
  ASSERT_TRUE(run->save(again));
  EXPECT_EQ(again, saved);
  run->pauseState->resume();
  run->deliverMessages();
  ASSERT_TRUE(untilWaiting());
  EXPECT_EQ(v(9), 1) << "the release reached the raw handler; the press no handler";
}

}  // namespace
}  // namespace eventstest
