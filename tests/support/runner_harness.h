#pragma once
// Whole scenarios through the headless runner, with small expression helpers over the default
// game-variable record.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/interp_harness.h"
#include "tests/support/scenario_runner.h"

namespace interptest {

namespace value = vell::testsupport::value;
namespace kind = vell::testsupport::kind;
namespace op = vell::testsupport::op;

// Game variable k (preset 0, member k) as a reference, its int32 value, and statements.
inline Expr ref(std::uint32_t k) { return Expr().var(0, {k}).halt(); }
inline Expr intOf(std::uint32_t k) { return Expr().var(0, {k}).load(kind::i32); }
inline Expr setInt(std::uint32_t k, std::int32_t v) { return Expr().assign(0, {k}, Expr().i32(v), kind::i32).halt(); }
inline Expr addInt(std::uint32_t k, std::int32_t by) {
  return Expr().assign(0, {k}, intOf(k).i32(by).op(op::add32), kind::i32).halt();
}
inline Command set(std::uint32_t k, std::int32_t v) { return cmd::statement(setInt(k, v)); }

class RunnerTest : public InterpTest {
 protected:
  void TearDown() override {
    run.reset();
    InterpTest::TearDown();
  }
  void play(const StreamBuilder& s, const InterpScenarioPlan& plan = {}) {
    run = std::make_unique<ScenarioRunner>(interpScenario(s, plan).bytes());
    ASSERT_TRUE(run->ok());
  }
  std::unique_ptr<ScenarioRunner> run;
};

}  // namespace interptest
