// Functional event handlers: input on a layer and timer firings call the scenario's exported
// dispatchers at once with the handler's object and the event's values; what "EXPORT_FUNS" must
// name; sendEvent; handlers that remove themselves, share an id, or outlive their layer or timer;
// the saved block "FEHM".
#include "engine/events/functional_event_handler.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/events/layer_functional_handlers.h"
#include "engine/events/timer_functional_handler.h"
#include "framework/platform/headless/headless.h"
#include "framework/ui/key_command_map.h"
#include "tests/engine/events/event_scene.h"
#include "tests/support/log_capture.h"

namespace eventstest {
namespace {

namespace ic = vell::imagecompo;

// Natives by import index.
enum : std::uint32_t { kAddMouse, kSendEvent, kAddKey, kAddTimer, kRemove, kCreateTimer, kStartTimer, kAddCmdKey };
// The order has to match the enum above, whose values are the import indices; a new native goes
// into the same place in both.
const std::vector<std::string> kNatives = {
    "{8BA4E2E2-E292-479F-BBA1-32BE67181B4A}", "{CE1B28A2-F80C-417F-9483-4A8628C97B1A}",
    "{7C689853-BB71-45EE-BC41-3742E70B5E67}", "{7439141C-54CB-4E42-8D01-5076C1145601}",
    "{13D3B977-734A-449F-AE1A-3C74131BD9B8}", "{B92D7CBC-6DDA-4F9F-94FA-B9AB4316447C}",
    "{563FD47E-8D95-40BF-AB5F-7C690981B153}", "{48504E66-4AC1-410C-9A05-B5A09DA62A6B}"};

// Records for sendEvent: seven and six int32 members.
constexpr std::uint32_t kEvent7 = kBox + 1, kEvent6 = kBox + 2;

// The game variables the dispatchers fill.
enum : std::uint32_t {
  // dispatcher() stores the object's n right behind the values, so each group takes one variable
  // more than it has values: 10 + 6 = v16, 17 + 5 = v22, 23 + 2 = v25. The groups must not
  // overlap, or one kind of event would overwrite another's record.
  kMouseCalls = 9,   // mouse: values v10-v15, object v16
  kMouseValues = 10,
  kKeyCalls = 8,     // key: values v17-v21, object v22
  kKeyValues = 17,
  kTimerCalls = 7,   // timer: values v23-v24, object v25
  kTimerValues = 23,
  // Game variables not set by the setup are 0, and no handler here has the id 0, so the removal
  // finds nothing unless a test sets v30.
  kRemoveId = 30,    // the mouse dispatcher first removes the handler of this id (0: none)
};

Expr i32(std::int32_t v) { return Expr().i32(v); }
// Each store works on a duplicate of the object, so after the last member the object itself is
// still on the stack as the argument. The list must not be longer than the type has members.
Expr record(std::uint32_t type, const std::vector<std::int32_t>& members) {
  Expr e;
  e.op(op::newObject).u32(type);
  for (std::uint32_t k = 0; k < members.size(); ++k)
    e.dup().op(op::objectToRef).member(k).i32(members[k]).store(kind::i32);
  return e;
}

// What "EXPORT_FUNS" leaves out.
enum class Missing { kNothing, kMouseDispatcher, kStopExec, kWholeMap };

// The scenario: `setup`, then the end; after it the three dispatchers and the halt they return
// to, exported as far as `missing` allows.
struct FunctionalScenario {
  // The plan's exports are offsets into this stream, so the two are only valid together.
  StreamBuilder stream;
  InterpScenarioPlan plan;
};
FunctionalScenario functionalScenario(const std::function<void(StreamBuilder&)>& setup,
                                      Missing missing = Missing::kNothing) {
  FunctionalScenario f{StreamBuilder(), eventPlan(kNatives)};
  setup(f.stream);
  // The dispatchers lie behind the end and are never reached by the setup running on; they are
  // entered through their exported offsets.
  f.stream.end();
  // The pop drops the native's result, since dispatcher() reads its values by stack depth. With
  // six values the first is picked at depth 7 and the object at 8; one item left over would shift
  // them all.
  const Expr removeFirst = Expr().nativeCall(kRemove, {Expr().var(0, {kRemoveId}).load(kind::i32)}).pop();
  f.stream.raw(dispatcher("dMouse", 6, kMouseValues, kMouseCalls, removeFirst).code());
  f.stream.raw(dispatcher("dKey", 5, kKeyValues, kKeyCalls).code());
  f.stream.raw(dispatcher("dTimer", 2, kTimerValues, kTimerCalls).code());
  // Where a dispatcher returns to: the halt ends the called script there.
  f.stream.raw(Expr().label("stopExec").halt().code());
  std::vector<Opt::Entry> exports;
  // Offsets can be asked for only once the labelled code is in the stream, so the exports are
  // collected after the raw pieces.
  const auto add = [&](const char* name, const char* label) {
    exports.emplace_back(name, Opt::integer(static_cast<std::int32_t>(f.stream.offsetOf(label))));
  };
  if (missing != Missing::kMouseDispatcher) add("__std_dispatch_mouse_event", "dMouse");
  add("__std_dispatch_key_event", "dKey");
  add("__std_dispatch_timer_event", "dTimer");
  if (missing != Missing::kStopExec) add("__std_stop_exec", "stopExec");
  // For kWholeMap the option is absent altogether, while the dispatchers' code is still in the
  // stream.
  if (missing != Missing::kWholeMap) f.plan.extraOptions.emplace_back("EXPORT_FUNS", Opt::map(exports));
  const auto ints = [](int n) {
    std::vector<TypeDesc::Member> m;
    for (int i = 0; i < n; ++i) m.emplace_back("m" + std::to_string(i), TypeDesc::prim(kind::i32));
    return TypeDesc::record(m);
  };
  // eventPlan has already added Box, so these two become kBox + 1 and kBox + 2. Swapping the lines
  // would give kEvent7 the type with six members.
  f.plan.extraTypes.push_back({"Event7", ints(7)});
  f.plan.extraTypes.push_back({"Event6", ints(6)});
  return f;
}

// Registers a key command handler on layer 10 by the command's name, not by a key code; which key
// sets it off depends on the current key map.
Command addEnter(std::int32_t id, std::int32_t n) {
  return callNative(kAddCmdKey,
                    {i32(id), i32(10), Expr().str(vell::testsupport::interp::kI8, u"Basic.Enter", 65001), box(n)});
}

// The object's n serves as a mark: the dispatcher copies it to v16, so a test can tell which
// handler was called.
Command addMouse(std::int32_t id, std::int32_t code, std::int32_t n, std::int32_t layer = 10) {
  return callNative(kAddMouse, {i32(id), i32(layer), i32(code), box(n)});
}

class Functional : public EventScene {
 protected:
  // Starts the scenario with layer 10 and runs its setup to the end.
  bool play(const FunctionalScenario& f) {
    // The script has ended by the time this returns, so dispatcher calls seen afterwards come from
    // the input itself and not from a script still running or waiting.
    if (!EventScene::start(f.stream, f.plan)) return false;
    return run->runUntilStopped();
  }
  std::vector<std::int32_t> values(std::uint32_t first, std::uint32_t n) const {
    std::vector<std::int32_t> out;
    for (std::uint32_t k = 0; k < n; ++k) out.push_back(v(first + k));
    return out;
  }
  ic::InputableComponent* layer10() const {
    // The cast is unchecked, so this is for tests in which layer 10 is present.
    return static_cast<ic::InputableComponent*>(world->layers.getComponent(10));
  }
};

// Counts the left presses that reach the root after the layer.
struct RootPresses final : ic::RoutedMouseEventListener {
  // Leaves the event as it is and only counts, so listening does not change how the press is
  // routed.
  void onLeftPressed(ic::RoutedEventArgs&) override { ++count; }
  int count = 0;
};

TEST_F(Functional, MouseKeyAndTimerInputCallTheDispatchersAtOnce) {
  ASSERT_TRUE(play(functionalScenario([](StreamBuilder& s) {
    s.command(addMouse(1, 2, 42));
    // Key code -1 takes each key, and phase 1 stands for the release where 0 is the press.
    s.command(callNative(kAddKey, {i32(2), i32(10), i32(-1), i32(1), box(7)}));
    s.command(callNative(kCreateTimer, {i32(7), i32(100), i32(100), i32(1)}));
    s.command(callNative(kAddTimer, {i32(3), i32(7), box(9)}));
    s.command(callNative(kStartTimer, {i32(7)}));
  })));
  RootPresses root;
  // The listener lives on the test's stack, so it has to be taken off the root again at the end of
  // the test.
  world->root->addRoutedListener(ic::kListLeftPressed, &root);
  press(50, 40);
  EXPECT_EQ(v(kMouseCalls), 1);
  // Six event values and then the object's n: layer 10, code 2, position (10, 10) within the
  // layer, two more values, and 42.
  EXPECT_EQ(values(kMouseValues, 7), (std::vector<std::int32_t>{10, 2, 10, 10, 0, 1, 42}));
  EXPECT_EQ(root.count, 0) << "the press was taken";

  world->layers.setFocusLayer(10);
  in().key(65, true);
  // Both the press and the release of key 65 are sent, and only the release may be counted.
  in().key(65, false);
  run->deliverMessages();
  EXPECT_EQ(v(kKeyCalls), 1) << "key code -1, phase 1: every release";
  EXPECT_EQ(values(kKeyValues, 6), (std::vector<std::int32_t>{10, 65, 1, 0, 0, 7}));

  // With an interval of 100, 250 ms hold the firings at 100 and 200.
  run->runForMs(250);
  EXPECT_EQ(v(kTimerCalls), 2);
  EXPECT_EQ(values(kTimerValues, 3), (std::vector<std::int32_t>{7, 0, 9}));
  // Two intervals behind: one pass, three firings, each its own call.
  vell::platform::headless::advanceMs(250);
  ASSERT_TRUE(run->pass());
  // The clock now stands at 500, so the firings of 300, 400 and 500 are made up in one pass: 2 + 3
  // = 5. The variables keep the last call's values, whose second value is 0.
  EXPECT_EQ(v(kTimerCalls), 5);
  EXPECT_EQ(values(kTimerValues, 2), (std::vector<std::int32_t>{7, 0})) << "the last firing was on time";
  world->root->removeRoutedListener(ic::kListLeftPressed, &root);
}

TEST_F(Functional, WithoutADispatcherOrItsReturnNoScriptRuns) {
  // Any one gap is enough: no dispatcher, no halt to return to, or no map at all.
  for (Missing m : {Missing::kMouseDispatcher, Missing::kStopExec, Missing::kWholeMap}) {
    SCOPED_TRACE(static_cast<int>(m));
    ASSERT_TRUE(play(functionalScenario([](StreamBuilder& s) { s.command(addMouse(1, 2, 42)); }, m)));
    // The press does reach a registered handler; the call is given up for want of an export, and
    // v9 stays 0.
    press(50, 40);
    EXPECT_EQ(v(kMouseCalls), 0);
    EXPECT_TRUE(world->functional.find(1)) << "the handler stays";
  }
}

TEST_F(Functional, ADispatcherThatRemovesItsOwnHandlerIsSafe) {
  ASSERT_TRUE(play(functionalScenario([](StreamBuilder& s) {
    // v30 = 1 makes the mouse dispatcher remove handler 1 while that handler's own call is
    // running. Handler 2 listens for code 3, the release, and is there to show that others are
    // left alone.
    s.command(setVar(kRemoveId, 1)).command(addMouse(1, 2, 42)).command(addMouse(2, 3, 43));
  })));
  press(50, 40);
  EXPECT_EQ(v(kMouseCalls), 1);
  // The dispatcher removes the handler before it reads the object's n, so 42 can only arrive if
  // the call itself keeps the object alive.
  EXPECT_EQ(v(kMouseValues + 6), 42) << "the object outlived its handler for the call";
  EXPECT_FALSE(world->functional.find(1));
  // The listener must be gone from the layer too, not just the id from the list, or the second
  // press would still find it.
  EXPECT_TRUE(layer10()->routedListeners(ic::kListLeftPressed).empty());
  press(50, 40);
  EXPECT_EQ(v(kMouseCalls), 1);
  // v30 still holds 1 during this call; removing an id that is already gone does not disturb the
  // dispatch.
  in().mouseReleased(0, 50, 40);
  run->deliverMessages();
  EXPECT_EQ(v(kMouseCalls), 2) << "handler 2 still answers";
}

TEST_F(Functional, TwoHandlersUnderOneIdKeepTheFirst) {
  ASSERT_TRUE(play(functionalScenario([](StreamBuilder& s) {
    // Handler 1 is registered twice with different objects, 5 has a code that is not accepted, and
    // 6 names a layer that does not exist.
    s.command(addMouse(1, 2, 42)).command(addMouse(1, 2, 99)).command(addMouse(5, 4, 1)).command(addMouse(6, 2, 1, 77));
  })));
  EXPECT_EQ(layer10()->routedListeners(ic::kListLeftPressed).size(), 1u) << "the second was let go";
  EXPECT_FALSE(world->functional.find(5)) << "code 4 is not a mouse code";
  EXPECT_FALSE(world->functional.find(6)) << "no layer 77";
  // Had the second handler stayed on the layer, there would be two calls, or the 99 in place of
  // the 42.
  press(50, 40);
  EXPECT_EQ(v(kMouseCalls), 1);
  EXPECT_EQ(v(kMouseValues + 6), 42);
}

// sendEvent goes to the screen input as if it had made the event over the layer.
TEST_F(Functional, SendEventNeedsSevenMembersAndAMouseCode) {
  struct Case {
    const char* name;
    Expr event;
    std::int32_t calls;
    const char16_t* report;  // null: none
  };
  // Members 1 to 4 are layer, code, x and y and come back as the dispatcher's first four values. A
  // wrong member count, an unknown code, a missing layer or null is dropped in silence; only an
  // argument of the wrong type is reported.
  const Case cases[] = {
      {"a left press at (5, 6)", record(kEvent7, {0, 10, 2, 5, 6, 0, 1}), 1, nullptr},
      {"six members", record(kEvent6, {0, 10, 2, 5, 6, 0}), 0, nullptr},
      {"kind 4", record(kEvent7, {0, 10, 4, 5, 6, 0, 1}), 0, nullptr},
      {"no layer 77", record(kEvent7, {0, 77, 2, 5, 6, 0, 1}), 0, nullptr},
      {"a null record", Expr().null(), 0, nullptr},
      {"an integer", i32(2), 0, u"Type mismatch."},
      {"a string, no record", Expr().str(vell::testsupport::interp::kI8, u"left", 65001), 0, u"Not composition type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set up before the scenario plays, because sendEvent already runs inside play().
    kiv::testing::LogCapture reports(2);
    ASSERT_TRUE(play(functionalScenario(
        [&](StreamBuilder& s) { s.command(addMouse(1, 2, 42)).command(callNative(kSendEvent, {c.event})); })));
    // sendEvent only hands the event to the input; like real input it reaches the layer when
    // messages are delivered.
    run->deliverMessages();
    EXPECT_EQ(v(kMouseCalls), c.calls);
    if (c.calls) {
      EXPECT_EQ(values(kMouseValues, 4), (std::vector<std::int32_t>{10, 2, 5, 6}));
    }
    if (c.report) {
      EXPECT_TRUE(reports.contains(c.report));
    } else {
      // The silent cases are held to this as well: a refused event must not leave a line in the
      // log.
      EXPECT_TRUE(reports.lines().empty());
    }
  }
}

TEST_F(Functional, KeyCommandHandlersFollowTheCurrentMap) {
  vell::wul::KeyCommandMap map;
  map.addBasicBindings();
  // The handler knows only the name "Basic.Enter", so the bindings that tie it to a key have to be
  // current before keys arrive.
  map.makeCurrent();
  ASSERT_TRUE(play(functionalScenario([](StreamBuilder& s) { s.command(addEnter(4, 5)); })));
  world->layers.setFocusLayer(10);
  // Key 13 is bound to the command and calls the dispatcher, key 65 is not; one call is expected
  // from the two.
  in().key(13, true);
  in().key(65, true);
  run->deliverMessages();
  EXPECT_EQ(v(kKeyCalls), 1);
  EXPECT_EQ(values(kKeyValues, 6), (std::vector<std::int32_t>{10, 13, 0, 0, 0, 5}));
  // The current map is shared beyond this test and this one is a local, so the default map is put
  // back before it goes away.
  vell::wul::getDefaultKeyCommandMap().makeCurrent();
}

// The handlers of all four kinds come back from a save, attached; those whose layer or timer
// went come back detached and silent; an attached one whose layer is missing fails the load.
TEST_F(Functional, HandlersRoundTripAttachedOrNot) {
  // Ids by kind: 1 mouse, 3 key, 4 and 5 timers, 6 key command. Id 2 is left free for the handler
  // added from C++ below.
  ASSERT_TRUE(play(functionalScenario([](StreamBuilder& s) {
    s.command(addMouse(1, 2, 42));
    s.command(callNative(kAddKey, {i32(3), i32(10), i32(65), i32(0), box(7)}));
    s.command(callNative(kCreateTimer, {i32(7), i32(100), i32(100), i32(1)}));
    s.command(callNative(kCreateTimer, {i32(8), i32(100), i32(100), i32(1)}));
    s.command(callNative(kAddTimer, {i32(4), i32(7), box(9)}));
    s.command(callNative(kAddTimer, {i32(5), i32(8), box(9)}));
    s.command(callNative(kStartTimer, {i32(7)})).command(addEnter(6, 8));
  })));
  world->addLayer(11, vell::Rect(200, 0, 50, 50));
  ASSERT_TRUE(world->functional.find(1) && world->functional.find(3) && world->functional.find(4));
  // Put on the extra layer 11 with a null object, so that deleting this layer detaches handler 2
  // and leaves the others on layer 10 attached.
  world->functional.add(2, world->mouseType->createAttached(world->mouseType->makeRef(nullptr), 11, 2));
  world->layers.deleteLayer(11);
  world->timers->createTimer(8, 0, 100, true);  // silences handler 5 for good
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  ASSERT_TRUE(run->load(saved));
  // Saving again right after the load must give the same bytes, which covers the detached handlers
  // as well.
  ByteVector again;
  ASSERT_TRUE(run->save(again));
  EXPECT_EQ(again, saved);
  // Five from the script and one from C++; being detached does not remove a handler from the list.
  EXPECT_EQ(world->functional.handlers().size(), 6u);
  const auto attached = [&](std::int32_t id) {
    // The two dynamic casts sort out the layer kinds, and what remains is taken for a timer
    // handler unchecked. The id must therefore exist.
    const auto h = world->functional.find(id);
    if (auto* m = dynamic_cast<kiv::LayerMouseFunctionalEventHandler*>(h.get())) return m->isAttached();
    if (auto* k = dynamic_cast<kiv::LayerKeyFunctionalEventHandlerBase*>(h.get())) return k->isAttached();
    return static_cast<kiv::TimerFunctionalEventHandler*>(h.get())->isAttached();
  };
  EXPECT_TRUE(attached(1) && attached(3) && attached(4) && attached(6));
  EXPECT_FALSE(attached(2) || attached(5));

  press(50, 40);
  world->layers.setFocusLayer(10);
  in().key(65, true);
  run->deliverMessages();
  // Timer 8 does run, so the silence of handler 5 comes from its being detached and not from a
  // timer that stands still.
  world->timers->startTimer(8);
  // 150 ms hold one firing at an interval of 100, so a second call could only come from handler 5.
  run->runForMs(150);
  EXPECT_EQ(v(kMouseCalls), 1);
  EXPECT_EQ(v(kMouseValues + 6), 42) << "the restored handler's object";
  EXPECT_EQ(v(kKeyCalls), 1);
  EXPECT_EQ(v(kKeyValues + 5), 7);
  EXPECT_EQ(v(kTimerCalls), 1) << "timer 7 only: handler 5 stays silent on the new timer 8";

  // The same save loaded before, while layer 10 was there. Handler 2 lacks its layer as well, but
  // was saved detached and did not stop that load.
  world->layers.deleteLayer(10);
  EXPECT_FALSE(run->load(saved)) << "handlers 1, 3 and 6 need layer 10";
}

}  // namespace
}  // namespace eventstest
