#include "samples/sample_scenario.h"

#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"

namespace vell::samples {

using testsupport::Command;
using testsupport::Expr;
using testsupport::Opt;
using testsupport::StreamBuilder;
namespace cmd = testsupport::cmd;
namespace kind = testsupport::kind;
namespace op = testsupport::op;

namespace {

// Preset 0: the game variables, 1: the system variables.
Expr intOf(std::uint32_t member, std::uint8_t preset = 0) { return Expr().var(preset, {member}).load(kind::i32); }
Command set(std::uint32_t member, const Expr& value, std::uint8_t preset = 0) {
  return cmd::statement(Expr().assign(preset, {member}, value, kind::i32).halt());
}

}  // namespace

testsupport::SecWriter sampleScenario(const std::u16string& application) {
  StreamBuilder s;
  s.command(set(kSeen, intOf(kSeen, 1).i32(1).op(op::add32), 1))
      .command(set(kCounter, Expr().i32(0)))
      .label("loop")
      .command(set(kCounter, intOf(kCounter).i32(1).op(op::add32)))
      .command(cmd::jumpIf(Expr().append(intOf(kCounter)).i32(kLoopCount).op(op::lt32).halt(), "loop"))
      .command(cmd::call("double"))
      .command(Command(0x40).option(1, testsupport::value::string(testsupport::interp::kI8, kSaveName, 65001)))
      .command(set(kDone, Expr().i32(1)))
      .command(0x01)
      .label("double")
      .command(set(kDoubled, intOf(kCounter).i32(2).op(op::mul32)))
      .command(cmd::ret());

  testsupport::InterpScenarioPlan plan;
  plan.extraOptions = {
      {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
      {"Title", Opt::str(kSampleTitle)},
      {"Registry", Opt::map({{"Manufacturer", Opt::str(u"Vell")},
                             {"Application", Opt::str(application)},
                             {"Category", Opt::str(u"Sample")}})},
      {"MainWindow",
       Opt::map({{"ClientWidth", Opt::integer(kSampleWidth)}, {"ClientHeight", Opt::integer(kSampleHeight)}})},
  };
  return testsupport::interpScenario(s, plan);
}

}  // namespace vell::samples
