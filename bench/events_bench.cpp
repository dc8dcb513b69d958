// Mouse motion over a scripted layer: 1000 pointer moves over a layer with a functional mouse
// handler for moves, each delivered by the message pump, routed to the layer, and calling the
// scenario's exported "__std_dispatch_mouse_event" once (six values stored into game variables,
// a count kept); against the same number of bare calls of that function, started by the script
// machine the Decoder runs commands with (ExpressionEvaluator) on the same stack; and, as a
// third figure, the same moves over a layer without handler (the input's routing alone).
// Goals: the event path adds under 20% over the bare call (ratio above 0.83) and one event
// costs under 20 us, so pointer motion over a scripted layer never drops frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/pair_timing.h"
#include "engine/script/expression_evaluator.h"
#include "engine/script/sec_option.h"
#include "framework/core/message.h"
#include "framework/platform/platform.h"
#include "tests/support/command_builder.h"
#include "tests/support/event_world.h"

namespace {

using namespace vell::testsupport;

constexpr int kMoves = 1000;
constexpr std::uint32_t kCalls = 6;  // the game variable counting the dispatcher's calls

// The dispatcher: with the stack (object, six values, return address) it stores the values into
// v0..v5, counts in v6 and returns to the halt exported as "__std_stop_exec".
StreamBuilder scenarioStream() {
  StreamBuilder s;
  s.end();
  Expr d;
  d.label("dispatch");
  for (std::uint32_t k = 0; k < 6; ++k)
    d.var(0, {k}).op(op::pick).u8(static_cast<std::uint8_t>(7 - k)).store(kind::i32);
  d.var(0, {kCalls}).var(0, {kCalls}).load(kind::i32).i32(1).op(op::add32).store(kind::i32).ret();
  s.raw(d.code()).raw(Expr().label("stop").halt().code());
  return s;
}

struct Scene {
  Scene() : stream(scenarioStream()), scenario(file(stream), 640, 480) {
    scenario.world->addLayer(10, vell::Rect(100, 100, 300, 200));
    scenario.world->addLayer(20, vell::Rect(100, 300, 300, 100));
    kiv::LayerMouseFunctionalEventHandlerType& type = *scenario.world->mouseType;
    scenario.world->functional.add(1, type.createAttached(type.makeRef(scenario.variables->gameVariables()), 10, 11));
  }
  static ByteVector file(const StreamBuilder& stream) {
    const auto at = [&](const char* label) { return Opt::integer(static_cast<std::int32_t>(stream.offsetOf(label))); };
    InterpScenarioPlan plan;
    plan.extraOptions.emplace_back(
        "EXPORT_FUNS", Opt::map({{"__std_dispatch_mouse_event", at("dispatch")}, {"__std_stop_exec", at("stop")}}));
    return interpScenario(stream, plan).bytes();
  }

  std::int32_t calls() const {
    tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(scenario.variables->gameVariablesRef());
    p.selectMember(kCalls);
    return tolvex::loadRaw<std::int32_t>(p.primitiveDataKind2());
  }

  StreamBuilder stream;
  EventScenario scenario;
};

void BM_MouseMovesThroughAFunctionalHandler(benchmark::State& state) {
  vell::platform::selectHeadless();
  vell::platform::initialize();
  Scene scene;
  auto& input = scene.scenario.world->screen->input();
  auto& pump = vell::core::MessagePump::getInstance();
  int step = 0;
  const auto moves = [&] {
    for (int i = 0; i < kMoves; ++i, ++step) {
      input.mouseMoved(150 + step % 200, 150 + step % 100);
      pump.process();
    }
  };
  // The same moves over a layer without handler: what the input's routing costs alone.
  const auto unhandled = [&] {
    for (int i = 0; i < kMoves; ++i, ++step) {
      input.mouseMoved(150 + step % 200, 320 + step % 50);
      pump.process();
    }
  };
  const std::uint32_t entry = static_cast<std::uint32_t>(scene.stream.offsetOf("dispatch"));
  const std::uint32_t stop = static_cast<std::uint32_t>(scene.stream.offsetOf("stop"));
  EventScenario& sc = scene.scenario;
  const kiv::SecCodeBlock& code = sc.reader.code();
  tolvex::Object* object = sc.variables->gameVariables();
  const auto bare = [&] {
    for (int i = 0; i < kMoves; ++i, ++step) {
      kiv::ExpressionEvaluator evaluator(sc.variables.get(), code.data(), code.length(), entry, sc.reader.types(),
                                         &sc.natives);
      tolvex::ExecutionContext& c = evaluator.context();
      c.push(tolvex::StackValue::ofObject(object));
      for (std::int32_t v : {10, 11, 50 + step % 200, 50 + step % 100, 0, 0}) c.pushInt32(v);
      c.push(tolvex::StackValue::ofCodeAddress(stop));
      evaluator.run();
    }
  };
  moves();
  const std::int32_t before = scene.calls();
  moves();
  if (scene.calls() - before != kMoves) {
    state.SkipWithError("a move did not reach the dispatcher once");
    return;
  }
  vell::bench::timeInterleaved(state, 1,
                               {{"event", moves, {}}, {"bare_call", bare, {}}, {"routing_only", unhandled, {}}});
  state.counters["event_per_move_us"] = state.counters["event_us"] / kMoves;
  state.counters["bare_per_call_us"] = state.counters["bare_call_us"] / kMoves;
  state.counters["routing_per_move_us"] = state.counters["routing_only_us"] / kMoves;
}
BENCHMARK(BM_MouseMovesThroughAFunctionalHandler)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
