#pragma once
// The fixed scenario of the decoder-state fuzz target and its seeder: code zones with and
// without marks, text, instant and blocking commands and a subroutine, written by the fixture
// writers; and the interpreter over it with the stub executors.
#include <memory>
#include <span>

#include "engine/script/decoder.h"
#include "engine/script/decoder_commands.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "framework/io/stream_memory.h"
#include "tests/support/command_builder.h"
#include "tests/support/stub_executors.h"

namespace decoderfuzz {

using namespace vell::testsupport;

inline ByteVector scenarioBytes() {
  StreamBuilder s;
  s.command(cmd::call("sub")).text(u"back").command(0x01);
  s.label("zoneA").text(u"zone A head").label("markA").label("sub")
      .command(Command(0x05).option(0, value::address("inB")))
      .command(Command(0x3C).option(0, value::integer(100)))
      .text(u"after")
      .label("markA2")
      .command(0x60)
      .command(cmd::ret());
  s.label("zoneB").text(u"zone B, long enough for a context window around its positions");
  s.command(0x06).label("inB").text(u"in B").command(cmd::ret());
  InterpScenarioPlan plan;
  ZonePlan::Run marks;
  marks.marks = {"markA", "markA2"};
  plan.zones = {{"A", "zoneA", {marks}}, {"B", "zoneB", {}}};
  return interpScenario(s, plan).bytes();
}

struct Interpreter {
  Interpreter() : file(scenarioBytes()) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    if (!reader.open(in, u"/tmp/decoder-fuzz/game.sec5")) __builtin_trap();
    decoder = std::make_unique<kiv::Decoder>(nullptr, &natives, &reader);
    decoder->addExecutor(&commands);
    decoder->addExecutor(&text);
    decoder->addExecutor(&click);
    decoder->addExecutor(&wait);
    click.delayMs = -1;
  }
  ~Interpreter() {
    decoder->cancel();
    click.cancel();
    wait.cancel();
  }
  ByteVector file;
  kiv::SecReader reader;
  kiv::NativeFunctionManager natives;
  std::unique_ptr<kiv::Decoder> decoder;
  kiv::DecoderCmdExecutor commands;
  StubTextExecutor text;
  StubClickExecutor click;
  StubWaitExecutor wait;
};

}  // namespace decoderfuzz
