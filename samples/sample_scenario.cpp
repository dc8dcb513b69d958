#include "samples/sample_scenario.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/layers/layer_attributes.h"
#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"
#include "tests/support/iar_writer.h"

namespace vell::samples {

using testsupport::Command;
using testsupport::Expr;
using testsupport::Opt;
using testsupport::StreamBuilder;
namespace cmd = testsupport::cmd;
namespace kind = testsupport::kind;
namespace op = testsupport::op;
namespace value = testsupport::value;

namespace {

Expr intOf(std::uint32_t member) { return Expr().var(0, {member}).load(kind::i32); }
Command set(std::uint32_t member, const Expr& value) {
  return cmd::statement(Expr().assign(0, {member}, value, kind::i32).halt());
}

Expr integer(std::int32_t v) { return value::integer(v); }

// A wipe between equal pictures: the scene stands still for that long.
Command hold(std::int32_t ms) { return Command(0xA6).option(2, integer(3)).option(5, integer(ms)); }

}  // namespace

std::vector<std::uint8_t> sampleArchive() {
  std::vector<testsupport::IarEntry> entries;
  for (const auto& p : samplePictures()) entries.push_back(testsupport::iarPlain(*p, true));
  return testsupport::writeIar(entries);
}

testsupport::SecWriter sampleScenario() {
  namespace attr = kiv::attr;
  auto attribute = [](Command c, int index, double v) {
    return c.option(static_cast<std::uint8_t>(index + 16), value::real(v));  // attribute tags: index + 16
  };
  Command character(0x180);
  character.option(0, integer(kCharacterLayer));
  character = attribute(character, attr::kImage, kCharacterPicture);
  character = attribute(character, attr::kX, kCharacterX);
  character = attribute(character, attr::kY, kCharacterY);

  StreamBuilder s;
  // The graph area over the whole window; background 0 at once, a crossfade to 1, then 2
  // prepared and shown through the rule wipe, and held.
  s.command(Command(0xA0).option(0, integer(0)).option(1, integer(0)).option(2, integer(kSampleWidth))
                .option(3, integer(kSampleHeight)))
      .command(Command(0xA1).option(0, integer(0)))
      .command(Command(0xA1).option(0, integer(1)).option(1, integer(4)).option(6, integer(kSampleCrossfadeMs / 10)))
      .command(Command(0xA1).option(0, integer(2)).option(1, integer(-1)))
      .command(Command(0xA6).option(2, integer(3)).option(3, integer(kRulePicture)).option(5, integer(kSampleWipeMs)))
      .command(hold(kSampleHoldMs))
      .command(character)
      .command(hold(kSampleHoldMs))
      .command(set(kCounter, Expr().i32(0)))
      .label("loop")
      .command(set(kCounter, intOf(kCounter).i32(1).op(op::add32)))
      .command(cmd::jumpIf(Expr().append(intOf(kCounter)).i32(kLoopCount).op(op::lt32).halt(), "loop"))
      .command(cmd::call("double"))
      .command(set(kDone, Expr().i32(1)))
      .command(0x01)
      .label("double")
      .command(set(kDoubled, intOf(kCounter).i32(2).op(op::mul32)))
      .command(cmd::ret());

  testsupport::InterpScenarioPlan plan;
  const char* names[] = {"background0", "background1", "background2", "rule", "chara"};
  for (std::int32_t i = 0; const char* name : names)
    plan.resources.push_back({name, "image", "file-iar", {{"path", kSampleArchive}, {"arc-index", i++}}});
  plan.extraOptions = {
      {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
      {"Title", Opt::str(kSampleTitle)},
      {"Registry", Opt::map({{"Manufacturer", Opt::str(u"Vell")},
                             {"Application", Opt::str(u"tessaro09sys")},
                             {"Category", Opt::str(u"Sample")}})},
      {"MainWindow",
       Opt::map({{"ClientWidth", Opt::integer(kSampleWidth)}, {"ClientHeight", Opt::integer(kSampleHeight)}})},
  };
  return testsupport::interpScenario(s, plan);
}

void writeSample(const std::string& scenarioPath) {
  sampleScenario().writeFile(scenarioPath);
  const std::filesystem::path archive = std::filesystem::path(scenarioPath).parent_path() / kSampleArchive;
  const std::vector<std::uint8_t> bytes = sampleArchive();
  std::ofstream out(archive, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + archive.string());
}

}  // namespace vell::samples
