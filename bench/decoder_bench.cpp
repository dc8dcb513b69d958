// Instant commands through the Decoder in continuous mode, beside the same options read and
// evaluated by a bare code reader (the cost of the evaluations alone): the difference is what
// stepping, executor lookup and dispatch add per command.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>

#include "engine/script/calc_commands.h"
#include "engine/script/code_reader.h"
#include "engine/script/decoder.h"
#include "engine/script/decoder_commands.h"
#include "engine/script/native_function.h"
#include "engine/script/random_generator.h"
#include "engine/script/sec_reader.h"
#include "engine/script/variable_manager.h"
#include "framework/io/stream_memory.h"
#include "tests/support/command_builder.h"

namespace {

using namespace vell::testsupport;
namespace kind = vell::testsupport::kind;
namespace op = vell::testsupport::op;

constexpr int kCommands = 1000;

// kCommands statements "v0 = v0 + 1" (command 0x10 with one option), then the end.
ByteVector scenario() {
  StreamBuilder s;
  const Expr increment =
      Expr().assign(0, {0}, Expr().var(0, {0}).load(kind::i32).i32(1).op(op::add32), kind::i32).halt();
  for (int i = 0; i < kCommands; ++i) s.command(cmd::statement(increment));
  s.end();
  return interpScenario(s).bytes();
}

struct Engine {
  Engine() : file(scenario()) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    if (!reader.open(in, u"/tmp/bench/game.sec5")) throw std::runtime_error("scenario");
    variables = std::make_unique<kiv::VariableManager>(reader);
    decoder = std::make_unique<kiv::Decoder>(variables.get(), &natives, &reader);
    calc = std::make_unique<kiv::CalcCmdExecutor>(*variables, random, natives);
    decoder->addExecutor(&commands);
    decoder->addExecutor(calc.get());
  }
  ~Engine() { decoder->cancel(); }
  ByteVector file;
  kiv::SecReader reader;
  kiv::NativeFunctionManager natives;
  kiv::RandomGenerator random;
  std::unique_ptr<kiv::VariableManager> variables;
  std::unique_ptr<kiv::Decoder> decoder;
  kiv::DecoderCmdExecutor commands;
  std::unique_ptr<kiv::CalcCmdExecutor> calc;
};

void BM_DecoderContinuous(benchmark::State& state) {
  Engine e;
  for (auto _ : state) {
    e.decoder->start();
    e.decoder->setContinuous(true);
    e.decoder->setTimeSlice(100000);
    e.decoder->tick();
    if (e.decoder->state() != kiv::Decoder::kStopped) state.SkipWithError("did not reach the end");
  }
  e.decoder->cancel();
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_DecoderContinuous);

// Reference: the same options, tag by tag, through a code reader without the Decoder.
void BM_OptionsAlone(benchmark::State& state) {
  Engine e;
  kiv::CodeReader& r = e.decoder->reader();
  for (auto _ : state) {
    r.setPosition(0);
    for (int i = 0; i < kCommands; ++i) {
      r.nextChar();
      r.readCode16();
      for (std::uint8_t tag; (tag = r.readTag()) != kiv::CodeReader::kEndOfOptions;) r.evalVoid();
    }
    benchmark::DoNotOptimize(r.position());
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_OptionsAlone);

}  // namespace
