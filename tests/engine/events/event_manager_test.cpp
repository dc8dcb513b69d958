// The event wait: handlers of the scenario's own code run as subroutines with the six argument
// variables set, in the order the events come; the manager's rules for ids, use counts and
// nested waits; the saved block "EvMg" and a restored running wait.
#include "engine/events/event_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "engine/script/native_function.h"
#include "framework/io/stream_memory.h"
#include "tests/engine/events/event_scene.h"
#include "tests/support/context_blocks.h"

namespace eventstest {
namespace {

using kiv::EventManager;

// A handler command for the layer's left press: 0x1C0 with id (absent: automatic), code, use
// count, layer 10, code 2.
Command mouseHandler(std::optional<std::int32_t> id, const std::string& code, std::int32_t useCount = 0) {
  // The tags are those the manager reads: 0 id, 1 code, 2 use count, 3 layer, 4 mouse code. The
  // later tests rely on leaving out tag 0 being different from passing a number there.
  Command c(0x1C0);
  if (id) c.option(0, value::integer(*id));
  // The code goes in by label, so the label may be defined later in the stream. The default use
  // count of 0 does not wear out: a handler made with it answers two presses in a row in the use
  // count test below.
  return c.option(1, value::address(code)).option(2, value::integer(useCount)).option(3, value::integer(10)).option(
      4, value::integer(2));
}

// Binds the arguments (unless told not to), runs `setup`, waits; after the wait v31 = 99.
// Handlers: "first" counts in v6 and copies argument 0 to v7, "second" counts in v8, "stop" asks
// for the end.
StreamBuilder waiter(const std::function<void(StreamBuilder&)>& setup = {}, bool bind = true) {
  // With `bind` false, v0 to v5 are not bound to the event arguments. The block test uses that to
  // get empty references of a known size in the save.
  StreamBuilder s;
  if (bind) s.command(bindArguments());
  // Setup sits between the binding and 0x1B0, so each handler it registers is in place before the
  // Decoder starts to wait.
  if (setup) setup(s);
  // The end comes before the labels, so the main flow cannot fall into the handlers' code; they
  // are reached by dispatch alone. v31 stays 0 as long as the wait lasts, which makes it the
  // tests' sign that the script got past 0x1B0.
  s.command(0x1B0).command(setVar(31, 99)).end();
  // Argument 0 arrives in v0 through the binding and is copied to v7 here, so a test can still
  // read it after the handler has returned.
  s.label("first").command(addVar(6, 1)).command(copyVar(7, 0)).command(cmd::ret());
  s.label("second").command(addVar(8, 1)).command(cmd::ret());
  // 0x1B1 only asks for the end. The handler still runs to its return, and only then does the
  // script go on to set v31.
  s.label("stop").command(Command(0x1B1)).command(cmd::ret());
  return s;
}

// Where the block of that tag begins in a save.
std::size_t blockAt(const ByteVector& save, std::uint32_t tag) {
  // The tag is split low byte first, the order in which it stands in the save: 0x44332211 would be
  // searched as 11 22 33 44.
  const std::uint8_t t[4] = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
                             static_cast<std::uint8_t>(tag >> 16), static_cast<std::uint8_t>(tag >> 24)};
  // When the tag does not occur, std::search gives the end and the result equals save.size().
  // Callers have to check the range before they index with it.
  return static_cast<std::size_t>(std::search(save.begin(), save.end(), t, t + 4) - save.begin());
}

// Adds nothing to the scene; it only gives these tests their suite name.
class EventWait : public EventScene {};

TEST_F(EventWait, MouseKeyAndTimerHandlersRunAsSubroutinesWithTheSixArguments) {
  StreamBuilder s;
  // The binding comes first, then one handler for each kind of source: id 1 for the mouse, 2 for
  // key 65 on layer 10, 3 for timer 7. The timer is created with an interval of 100 before its
  // handler is registered, and is started last.
  s.command(bindArguments())
      .command(mouseHandler(1, "onMouse"))
      .command(Command(0x1C1)
                   .option(0, value::integer(2))
                   .option(1, value::address("onKey"))
                   .option(3, value::integer(10))
                   .option(4, value::integer(65)))
      .command(Command(0x1D1).option(0, value::integer(7)).option(1, value::integer(100)))
      .command(Command(0x1D0)
                   .option(0, value::integer(3))
                   .option(1, value::address("onTimer"))
                   .option(3, value::integer(7)))
      .command(Command(0x1D3).option(0, value::integer(7)))
      .command(0x1B0)
      .command(setVar(31, 99))
      .end();
  // The three handlers share v0 to v5, so each copies its arguments to variables of its own: mouse
  // v10 to v15, key v16 to v20, timer v21 and v22. Otherwise the next event would overwrite what
  // the checks at the end read.
  s.label("onMouse");
  for (std::uint32_t k = 0; k < 6; ++k) s.command(copyVar(10 + k, k));
  s.command(cmd::ret()).label("onKey");
  // Five arguments and not six, since v21 already belongs to the timer's handler.
  for (std::uint32_t k = 0; k < 5; ++k) s.command(copyVar(16 + k, k));
  s.command(cmd::ret()).label("onTimer").command(copyVar(21, 0)).command(copyVar(22, 1));
  // No other handler here asks for the end, so the wait has to survive the mouse and the key
  // event.
  s.command(Command(0x1B1)).command(cmd::ret());
  ASSERT_TRUE(start(s, eventPlan()));
  ASSERT_TRUE(untilWaiting());

  // The layer's corner is at (40, 30), so the screen point (50, 40) becomes (50 - 40, 40 - 30).
  press(50, 40);  // (10, 10) in the layer
  // Delivering the press has already chosen the handler and changed the state, although the
  // Decoder has not yet run a command of its code.
  EXPECT_EQ(world->events.getState(), EventManager::kInHandler);
  ASSERT_TRUE(untilWaiting());
  // A key carries no position, so the layer must have the focus before the key is sent.
  world->layers.setFocusLayer(10);
  in().key(65, true);
  run->deliverMessages();
  ASSERT_TRUE(untilWaiting());
  EXPECT_EQ(v(31), 0) << "still waiting: the stop comes from the timer's handler";
  // No input is injected any more; the run goes on until timer 7 fires and its handler ends the
  // wait.
  ASSERT_TRUE(run->runUntilStopped());

  // Argument 0 names the source, layer 10 or timer 7, and argument 1 of the first two is the mouse
  // code 2 and the key code 65. For the mouse, arguments 2 and 3 are the position within the
  // layer.
  const std::vector<std::int32_t> mouse{10, 2, 10, 10, 0, 1}, key{10, 65, 0, 0, 0}, timer{7, 1};
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(v(10 + k), mouse[k]) << "mouse argument " << k;
  for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(v(16 + k), key[k]) << "key argument " << k;
  EXPECT_EQ(v(21), timer[0]);
  EXPECT_EQ(v(22), timer[1]);
  EXPECT_EQ(v(31), 99) << "0x1B1 ended the wait after the handler returned";
  EXPECT_EQ(world->events.getState(), EventManager::kIdle);
}

TEST_F(EventWait, AnEventPostedWhileIdleIsDiscarded) {
  // The stream is kept in a variable because the handler is made from C++ here and needs the
  // offset of "first" as its code.
  const StreamBuilder s = waiter();
  // The scenario is opened but not started, so no script has reached 0x1B0 and the manager is idle
  // when the press comes. The layer must then be added by hand, which start() would have done.
  ASSERT_TRUE(open(s, eventPlan()));
  world->addLayer(10, vell::Rect(40, 30, 100, 50));
  world->events.addHandler(1, world->mouse->createHandler(s.offsetOf("first"), 0, 10, 2));
  press(50, 40);
  EXPECT_EQ(world->events.queueSize(), 0u);
  run->start();
  ASSERT_TRUE(untilWaiting());
  // Looked at again inside the wait: had the press been held back somewhere, it would turn up now
  // and v6 would count it.
  EXPECT_EQ(world->events.queueSize(), 0u);
  EXPECT_EQ(v(6), 0);
}

// Which handler runs, and what is left registered, after one left press.
TEST_F(EventWait, TheFirstAcceptingHandlerRunsAndAUseCountOfOneGoesBeforeItsCode) {
  struct Case {
    const char* name;
    std::function<void(StreamBuilder&)> setup;
    std::int32_t firstRuns, secondRuns;
    bool oneKept;  // handler 1 still registered once the event is dispatched
  };
  // Registration order decides, not the id: with id 1 registered twice the earlier one is kept,
  // which is why that case puts "second" first and expects v8 to count. With a use count of 1 the
  // handler still runs its code, but is no longer found under its id.
  const Case cases[] = {
      {"two accepting handlers",
       [](StreamBuilder& s) { s.command(mouseHandler(1, "first")).command(mouseHandler(2, "second")); }, 1, 0, true},
      {"a second handler under the same id",
       [](StreamBuilder& s) { s.command(mouseHandler(1, "second")).command(mouseHandler(1, "first")); }, 0, 1, true},
      {"use count 1",
       [](StreamBuilder& s) { s.command(mouseHandler(1, "first", 1)).command(mouseHandler(2, "second")); }, 1, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens a new scenario, so counters and handlers start afresh.
    ASSERT_TRUE(start(waiter(c.setup), eventPlan()));
    ASSERT_TRUE(untilWaiting());
    press(50, 40);
    EXPECT_EQ(v(6) + v(8), 0) << "dispatched: the handler's code has not run yet";
    // Checked between the dispatch and the handler's first command; a use count taken off only at
    // the return would still show handler 1 here.
    EXPECT_EQ(world->events.findHandler(1) != nullptr, c.oneKept);
    ASSERT_TRUE(untilWaiting());
    EXPECT_EQ(v(6), c.firstRuns);
    EXPECT_EQ(v(8), c.secondRuns);
    // Only "first" writes v7, so it stays 0 in the case where "second" runs.
    EXPECT_EQ(v(7), c.firstRuns ? 10 : 0) << "argument 0, the layer id";
  }
}

TEST_F(EventWait, AUseCountOfOneLetsTheNextEventFindTheLaterHandler) {
  ASSERT_TRUE(start(waiter([](StreamBuilder& s) {
                      s.command(mouseHandler(1, "first", 1)).command(mouseHandler(2, "second"));
                    }),
                    eventPlan()));
  ASSERT_TRUE(untilWaiting());
  // The first press uses up handler 1, so presses two and three go on to handler 2: 1 run against
  // 2. Each press waits for the script to be back in 0x1B0 before the next one is sent.
  for (int i = 0; i < 3; ++i) {
    press(50, 40);
    ASSERT_TRUE(untilWaiting());
  }
  EXPECT_EQ(v(6), 1);
  EXPECT_EQ(v(8), 2);
}

// Automatic ids count from 0x40000000 and start there again once no handler is left.
TEST_F(EventWait, TheAutomaticIdStartsAgainWhenTheLastHandlerGoes) {
  ASSERT_TRUE(open(waiter(), eventPlan()));
  world->addLayer(10, vell::Rect(40, 30, 100, 50));
  EventManager& m = world->events;
  // The code offset is 0 because the script is never started in this test and no handler gets to
  // run.
  const auto add = [&] { m.addHandler(m.allocateHandlerId(), world->mouse->createHandler(0, 0, 10, 2)); };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::int32_t next;
    std::size_t handlers;
  };
  // The steps share one manager and build on each other. Two adds hand out 0x40000000 and
  // 0x40000001, so the next is 0x40000002, and removing the first does not give its id back. Only
  // the empty list resets the counter. The range 5 to 4 removes nothing, which leaves one handler
  // for the last step, where deleting the layer takes its handler along.
  const Step steps[] = {
      {"two added", [&] { add(), add(); }, 0x40000002, 2},
      {"the first removed", [&] { m.removeHandler(0x40000000); }, 0x40000002, 1},
      {"the last removed", [&] { m.removeHandler(0x40000001); }, 0x40000000, 0},
      {"one added, all removed", [&] { add(), m.removeAllHandlers(); }, 0x40000000, 0},
      {"a range with low above high", [&] { add(), m.removeHandlersInRange(5, 4); }, 0x40000001, 1},
      {"the layer deleted", [&] { world->layers.deleteLayer(10); }, 0x40000000, 0},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(m.nextHandlerId(), s.next) << s.what;
    // No step hands out more than these two ids, so looking for both tells whether a handler is
    // left.
    EXPECT_EQ(m.findHandler(0x40000000) != nullptr || m.findHandler(0x40000001) != nullptr, s.handlers > 0) << s.what;
  }
}

TEST_F(EventWait, AWaitReachedWhileAWaitIsActiveStopsTheDecoder) {
  ASSERT_TRUE(open(waiter(), eventPlan()));
  // The manager is put into its wait from outside, so the script's own 0x1B0 is the second one. It
  // must stop the Decoder, and v31 stays 0 because the command after it never runs.
  world->events.beginWait();
  run->start();
  EXPECT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->stopReasons, std::vector<std::int32_t>{0});
  EXPECT_EQ(v(31), 0);
}

TEST_F(EventWait, BindingsTakeTheFirstSixVariablesAndAnEmptyBindClearsThem) {
  StreamBuilder s;
  Command eight(0x1B3);
  // Option 0 is repeated, one variable each time, for v20 to v27; the manager has room for six
  // arguments.
  for (std::uint32_t k = 0; k < 8; ++k) eight.option(0, value::variable(0, {20 + k}));
  s.command(eight).command(Command(0x1B1)).end();
  ASSERT_TRUE(start(s, eventPlan()));
  ASSERT_TRUE(run->runUntilStopped());
  for (std::size_t i = 0; i < 6; ++i) EXPECT_FALSE(world->events.argument(i).empty()) << i;
  // A request kept from an idle moment would end the next wait as soon as it began.
  EXPECT_FALSE(world->events.isStopRequested()) << "0x1B1 while idle does nothing";
  StreamBuilder clear;
  clear.command(Command(0x1B3)).end();
  ASSERT_TRUE(start(clear, eventPlan()));
  ASSERT_TRUE(run->runUntilStopped());
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(world->events.argument(i).empty()) << i;
}

// Handlers 1-5 registered, then removed by 0x1B2 (options in order) or a native.
TEST_F(EventWait, HandlersGoByIdRangeOrAll) {
  // The position in this list is the import index that callNative uses below: 0 removes one id, 1
  // a range, 2 all.
  const std::vector<std::string> natives = {"{278ECF3E-70CD-4687-B271-059606BE66FB}",
                                            "{9CC97E1B-54D4-47C2-81E7-2C5678536DCE}",
                                            "{54AFBD4B-72F7-4A87-8139-5CB216D5B104}"};
  // A list of pairs and not a map, since the order counts and a tag may come twice. Tag 0 is one
  // id, 1 all, 2 the low end and 3 the high end, which carries out the removal.
  const auto remove = [](std::initializer_list<std::pair<std::uint8_t, std::int32_t>> options) {
    Command c(0x1B2);
    for (const auto& [tag, v] : options) c.option(tag, value::integer(v));
    return c;
  };
  struct Case {
    const char* name;
    Command removal;
    std::vector<std::int32_t> left;
  };
  // Traced for the forgotten low end: 2 sets low 1, the first 3 removes 1 to 1, and the second 3
  // finds no low end any more, so 5 removes nothing and 2 to 5 stay. Both ends of a range belong
  // to it: 2 to 4 leaves 1 and 5.
  const Case cases[] = {
      {"one id", remove({{0, 2}}), {1, 3, 4, 5}},
      {"a range", remove({{2, 2}, {3, 4}}), {1, 5}},
      {"a high end alone", remove({{3, 4}}), {1, 2, 3, 4, 5}},
      {"the low end is forgotten after its range", remove({{2, 1}, {3, 1}, {3, 5}}), {2, 3, 4, 5}},
      {"low above high", remove({{2, 4}, {3, 2}}), {1, 2, 3, 4, 5}},
      {"all", remove({{1, 1}}), {}},
      {"all: false", remove({{1, 0}}), {1, 2, 3, 4, 5}},
      {"the native for one id", callNative(0, {Expr().i32(3)}), {1, 2, 4, 5}},
      {"the native for a range", callNative(1, {Expr().i32(2), Expr().i32(3)}), {1, 4, 5}},
      {"the native for all", callNative(2, {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder s;
    for (std::int32_t id = 1; id <= 5; ++id) s.command(mouseHandler(id, "first"));
    // The removal runs in the same script right after the five registrations. There is no 0x1B0,
    // so the script simply ends and the handlers left over can be counted.
    s.command(c.removal).end().label("first").command(cmd::ret());
    ASSERT_TRUE(start(s, eventPlan(natives)));
    ASSERT_TRUE(run->runUntilStopped());
    std::vector<std::int32_t> left;
    for (std::int32_t id = 1; id <= 5; ++id)
      if (world->events.findHandler(id)) left.push_back(id);
    EXPECT_EQ(left, c.left);
  }
}

// The natives that make handlers answer the id, a negative one taking the next automatic id,
// also when no handler could be made.
TEST_F(EventWait, HandlerNativesAnswerTheirIds) {
  // Index 0 makes mouse handlers, 1 key handlers, 2 key command handlers and 3 timer handlers; the
  // calls below refer to them by these numbers.
  const std::vector<std::string> natives = {"{3B5D5E73-043F-4742-92E8-5E656AF24670}",
                                            "{DB8EE566-CA0B-465A-818D-802560FEBE3B}",
                                            "{8CE8E014-5132-44CF-BC2E-5C8CA5F7DC3E}",
                                            "{2E858F16-FBCB-43A4-8191-15228F004838}"};
  const auto i32 = [](std::int32_t v) { return Expr().i32(v); };
  const Expr code = Expr().address("first");
  const Expr enter = Expr().str(vell::testsupport::interp::kI8, u"Basic.Enter", 65001);
  struct Call {
    std::uint32_t native;
    std::vector<Expr> args;
    std::int32_t id;
    bool made;
  };
  // A failed call still uses up its automatic id: -5 gets 0x40000001 although mouse code 4 yields
  // no handler, so the key handler after it gets 0x40000002. Given ids such as 7 and 8 do not move
  // the counter, and the timer handler gets 0x40000003. Layer 99 and timer 70 do not exist.
  const Call calls[] = {
      {0, {i32(-1), code, i32(10), i32(2), i32(0)}, 0x40000000, true},
      {0, {i32(7), code, i32(99), i32(2), i32(0)}, 7, false},
      {0, {i32(-5), code, i32(10), i32(4), i32(0)}, 0x40000001, false},
      {1, {i32(-1), code, i32(10), i32(65), i32(1), i32(0)}, 0x40000002, true},
      {2, {i32(8), code, i32(10), enter, i32(0)}, 8, true},
      {3, {i32(-1), code, i32(7), i32(0)}, 0x40000003, true},
      {3, {i32(9), code, i32(70), i32(0)}, 9, false},
  };
  StreamBuilder s;
  // Timer 7 has to exist before the sixth call, which is expected to make a handler for it.
  s.command(Command(0x1D1).option(0, value::integer(7)));
  // The answer of call k is stored in v[20 + k], so the seven calls fill v20 to v26.
  for (std::uint32_t k = 0; k < std::size(calls); ++k)
    s.command(cmd::statement(
        Expr().assign(0, {20 + k}, Expr().nativeCall(calls[k].native, calls[k].args), kind::i32).halt()));
  s.end().label("first").command(cmd::ret());
  ASSERT_TRUE(start(s, eventPlan(natives)));
  ASSERT_TRUE(run->runUntilStopped());
  for (std::uint32_t k = 0; k < std::size(calls); ++k) {
    EXPECT_EQ(v(20 + k), calls[k].id) << k;
    EXPECT_EQ(world->events.findHandler(calls[k].id) != nullptr, calls[k].made) << k;
  }
}

// A game saved during the wait loads into a wait that dispatches the next press.
TEST_F(EventWait, ASavedWaitIsRestoredAndDispatchesAgain) {
  ASSERT_TRUE(start(waiter([](StreamBuilder& s) {
                      s.command(mouseHandler(1, "first")).command(mouseHandler(2, "stop"));
                    }),
                    eventPlan()));
  ASSERT_TRUE(untilWaiting());
  ByteVector saved;
  // Saved before the first press, so the save holds v6 = 0 and both handlers.
  ASSERT_TRUE(run->save(saved));
  press(50, 40);
  ASSERT_TRUE(untilWaiting());
  EXPECT_EQ(v(6), 1);

  ASSERT_TRUE(run->load(saved));
  // The press made after saving is undone, which shows that the variables come from the save and
  // not from the run so far.
  EXPECT_EQ(v(6), 0);
  EXPECT_EQ(world->events.getState(), EventManager::kWaiting);
  ASSERT_TRUE(world->events.findHandler(2));
  press(50, 40);
  ASSERT_TRUE(untilWaiting());
  EXPECT_EQ(v(6), 1) << "the restored wait dispatched to the restored handler";
  // Handler 1 has taken each press so far. With it gone the same press reaches handler 2, whose
  // 0x1B1 ends the restored wait, and the script goes on to v31.
  world->events.removeHandler(1);
  press(50, 40);
  EXPECT_TRUE(run->runUntilStopped());
  EXPECT_EQ(v(31), 99);
}

// The manager's block against its own output with one change each; without bindings the six
// references are one byte each, right after the binding count.
TEST_F(EventWait, RestoresOfInconsistentBlocksFail) {
  ASSERT_TRUE(start(waiter([](StreamBuilder& s) { s.command(mouseHandler(1, "first")); }, false), eventPlan()));
  ASSERT_TRUE(untilWaiting());
  // The manager alone is saved, so the block starts at offset 0 and the positions below can be
  // counted from both its ends.
  const kiv::ContextHolderList holders{&world->events};
  ByteVector block;
  ASSERT_TRUE(vell::testsupport::saveHolders(holders, block));
  // The unchanged block has to load first and give the same bytes again; otherwise the failures
  // below would say nothing about the changed byte.
  ASSERT_TRUE(vell::testsupport::restoreHolders(holders, block));
  ByteVector again;
  ASSERT_TRUE(vell::testsupport::saveHolders(holders, again));
  EXPECT_EQ(again, block);

  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  // From the end backwards: six reference bytes, then the four bytes of the count, whose lowest
  // comes first, hence size - 6 - 4. From the front: four bytes of tag, then the state at 4. Only
  // the count 6 is accepted, neither less nor more.
  const Case cases[] = {
      {"binding count 5", block.size() - 6 - 4, 5},
      {"binding count 7", block.size() - 6 - 4, 7},
      {"state 4", 4, 4},
      {"a foreign tag", 0, 'X'},
  };
  for (const Case& c : cases) {
    ByteVector changed = block;
    changed[c.at] = c.value;
    EXPECT_FALSE(vell::testsupport::restoreHolders(holders, changed)) << c.name;
  }
  // The good block still loads after the refused ones, so the failure that follows comes from the
  // deleted layer alone.
  ASSERT_TRUE(vell::testsupport::restoreHolders(holders, block));
  world->layers.deleteLayer(10);
  EXPECT_FALSE(vell::testsupport::restoreHolders(holders, block)) << "the handler's layer is missing";
}

// A save whose Decoder sits in 0x1B0 while the manager's block says idle fails to load instead
// of leaving the Decoder blocked for good.
TEST_F(EventWait, ARunningWaitWithoutAWaitingManagerFailsTheLoad) {
  ASSERT_TRUE(start(waiter([](StreamBuilder& s) { s.command(mouseHandler(1, "first")); }), eventPlan()));
  ASSERT_TRUE(untilWaiting());
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  const std::size_t at = blockAt(saved, EventManager::kTag);
  // Also catches a missing tag, for which blockAt returns the size of the save.
  ASSERT_LT(at + 8, saved.size());
  // Makes sure that the byte after the four tag bytes really is the state before it is
  // overwritten.
  ASSERT_EQ(saved[at + 4], EventManager::kWaiting);
  // Idle is a valid state by itself; the load can only fail because it does not fit the Decoder's
  // running 0x1B0.
  saved[at + 4] = EventManager::kIdle;
  EXPECT_FALSE(run->load(saved));
}

}  // namespace
}  // namespace eventstest
