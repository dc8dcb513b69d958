#pragma once
// The event tests' world: a scenario played headless with the event objects of the assembly
// (tests/support/event_world.h), thirty-two int32 game variables, a record type for handler
// objects, and script pieces for handlers and dispatchers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/command_builder.h"
#include "tests/support/event_world.h"
#include "tests/support/expr_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/scenario_runner_loop.h"

namespace eventstest {

using vell::testsupport::ByteVector;
using vell::testsupport::Command;
using vell::testsupport::EventWorld;
using vell::testsupport::Expr;
using vell::testsupport::InterpScenarioPlan;
using vell::testsupport::Opt;
using vell::testsupport::ScenarioRunner;
using vell::testsupport::StreamBuilder;
using vell::testsupport::TypeDesc;
namespace cmd = vell::testsupport::cmd;
namespace kind = vell::testsupport::kind;
namespace op = vell::testsupport::op;
namespace value = vell::testsupport::value;

// The record type of handler objects: one int32 "n".
inline constexpr std::uint32_t kBox = vell::testsupport::interp::kFrameType + 1;

// The plan every event scenario starts from: game variables "v0".."v31", the box type and the
// given natives.
inline InterpScenarioPlan eventPlan(std::vector<std::string> imports = {}) {
  InterpScenarioPlan plan;
  for (int i = 0; i < 32; ++i) plan.gameMembers.emplace_back("v" + std::to_string(i), TypeDesc::prim(kind::i32));
  plan.extraTypes.push_back({"Box", TypeDesc::record({{"n", TypeDesc::prim(kind::i32)}})});
  plan.imports = std::move(imports);
  return plan;
}

// v[k] = value, v[k] += n, v[to] = v[from].
inline Command setVar(std::uint32_t k, std::int32_t v) {
  return cmd::statement(Expr().assign(0, {k}, Expr().i32(v), kind::i32).halt());
}
inline Command addVar(std::uint32_t k, std::int32_t n) {
  return cmd::statement(
      Expr().assign(0, {k}, Expr().var(0, {k}).load(kind::i32).i32(n).op(op::add32), kind::i32).halt());
}
inline Command copyVar(std::uint32_t to, std::uint32_t from) {
  return cmd::statement(Expr().assign(0, {to}, Expr().var(0, {from}).load(kind::i32), kind::i32).halt());
}
// v[10 + v9] = v[arg]: the handlers' log of one argument (v9 counts the entries).
inline Command logArgument(std::uint32_t arg) {
  return cmd::statement(Expr()
                            .presetRef(0)
                            .var(0, {9})
                            .load(kind::i32)
                            .i32(10)
                            .op(op::add32)
                            .op(op::recordMember)
                            .var(0, {arg})
                            .load(kind::i32)
                            .store(kind::i32)
                            .halt());
}
// 0x1B3 binding v0..v5 to the six event arguments.
inline Command bindArguments() {
  Command c(0x1B3);
  for (std::uint32_t k = 0; k < 6; ++k) c.option(0, value::variable(0, {k}));
  return c;
}
// A new Box whose n is the value, left on the stack.
inline Expr box(std::int32_t n) {
  return Expr().op(op::newObject).u32(kBox).dup().op(op::objectToRef).member(0).i32(n).store(kind::i32);
}
// A statement calling native `index` and dropping its result.
inline Command callNative(std::uint32_t index, const std::vector<Expr>& args) {
  return cmd::statement(Expr().nativeCall(index, args).pop().halt());
}

// An exported dispatcher at the label: with the stack (object, `count` values, return address)
// it runs `before` (which must leave the stack as it found it), stores the values into
// v[first]..., the object's n into v[first + count], adds 1 to v[counter] and returns.
inline Expr dispatcher(const std::string& label, std::uint32_t count, std::uint32_t first, std::uint32_t counter,
                       const Expr& before = Expr()) {
  Expr e;
  e.label(label).append(before);
  for (std::uint32_t k = 0; k < count; ++k)
    e.var(0, {first + k}).op(op::pick).u8(static_cast<std::uint8_t>(count + 1 - k)).store(kind::i32);
  e.var(0, {first + count})
      .op(op::pick)
      .u8(static_cast<std::uint8_t>(count + 2))
      .op(op::objectToRef)
      .member(0)
      .load(kind::i32)
      .store(kind::i32);
  e.var(0, {counter}).var(0, {counter}).load(kind::i32).i32(1).op(op::add32).store(kind::i32);
  return e.ret();
}

class EventScene : public vell::testsupport::HeadlessTest {
 protected:
  void TearDown() override {
    world.reset();
    run.reset();
    HeadlessTest::TearDown();
  }

  // Opens the scenario with the event objects; false when it did not open.
  bool open(const StreamBuilder& stream, const InterpScenarioPlan& plan) {
    world.reset();
    run = std::make_unique<ScenarioRunner>(
        vell::testsupport::interpScenario(stream, plan).bytes(), u"/tmp/h5-events/game.sec5",
        [this](ScenarioRunner& r) {
          world = std::make_unique<EventWorld>(r.reader, *r.variables, r.natives, *r.decoder, r.pauseState);
          for (kiv::ContextHolder* h : world->holders()) r.context->addGameHolder(h);
        });
    return run->ok();
  }
  // Opens the scenario, adds the layers (id, x, y, width, height) and starts it.
  bool start(const StreamBuilder& stream, const InterpScenarioPlan& plan,
             const std::vector<std::pair<std::int32_t, vell::Rect>>& layers = {{10, vell::Rect(40, 30, 100, 50)}}) {
    if (!open(stream, plan)) return false;
    for (const auto& [id, rect] : layers) world->addLayer(id, rect);
    run->start();
    return true;
  }
  // Injected input reaches the layers once the messages are delivered.
  vell::screen2d::MemoryScreen2DInput& in() { return world->screen->input(); }
  void press(std::int32_t x, std::int32_t y) {
    in().mousePressed(0, x, y, 1);
    run->deliverMessages();
  }
  // Passes until the Decoder waits in 0x1B0 again (true) or stops.
  bool untilWaiting() { return run->runUntilExecuting(0x1B0); }
  std::int32_t v(std::uint32_t k) const { return run->intVar(k); }

  std::unique_ptr<ScenarioRunner> run;
  std::unique_ptr<EventWorld> world;
};

}  // namespace eventstest
