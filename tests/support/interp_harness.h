#pragma once
// The interpreter on the headless platform without script variables: a scenario opened from
// written bytes, a Decoder with the control-flow commands and the stub executors, the stop
// reasons and the level-2 reports captured.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/script/decoder.h"
#include "engine/script/decoder_commands.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "framework/core/log.h"
#include "framework/io/stream_memory.h"
#include "tests/support/command_builder.h"
#include "tests/support/context_blocks.h"
#include "tests/support/headless_test.h"
#include "tests/support/scenario_runner_loop.h"
#include "tests/support/stub_executors.h"

namespace interptest {

using namespace vell::testsupport;

class Reports : public vell::core::Output {
 public:
  void write(const char16_t*, const char16_t* text) override { lines.emplace_back(text); }
  std::vector<std::u16string> lines;
};

struct StopRecorder : kiv::DecoderListener {
  std::vector<std::int32_t> reasons;
  void onDecoderStopped(kiv::Decoder&, std::int32_t reason) override { reasons.push_back(reason); }
};

class InterpTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    vell::core::testing::resetLogOutputs();
    // The player's message box stays out of the tests; the recorder sees level 2.
    vell::core::setLogOutputLevel(u"MessageBox", 1);
    vell::core::setLogOutputLevel(u"DebugString", 1);
    reports = std::make_shared<Reports>();
    vell::core::addLogOutput(u"Recorder", reports, 2);
  }
  void TearDown() override {
    if (decoder) decoder->cancel();
    click.cancel();
    wait.cancel();
    decoder.reset();
    vell::core::testing::resetLogOutputs();
    HeadlessTest::TearDown();
  }

  // Opens the scenario and builds the decoder with the control-flow commands and the stubs.
  void load(const StreamBuilder& stream, const InterpScenarioPlan& plan = {}) { loadBytes(interpScenario(stream, plan).bytes()); }
  void loadBytes(const ByteVector& file) {
    bytes = file;
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    ASSERT_TRUE(reader.open(in, u"/tmp/h5-interp/game.sec5"));
    decoder = std::make_unique<kiv::Decoder>(nullptr, &natives, &reader);
    decoder->addExecutor(&commands);
    decoder->addExecutor(&text);
    decoder->addExecutor(&click);
    decoder->addExecutor(&wait);
    decoder->addListener(&stops);
  }
  bool runToStop(std::size_t maxPasses = 100000) {
    return runPassesUntil([this] { return decoder->state() == kiv::Decoder::kStopped; }, maxPasses);
  }
  bool runToCode(std::int32_t code, std::size_t maxPasses = 100000) {
    runPassesUntil(
        [this, code] {
          const auto s = decoder->state();
          return s == kiv::Decoder::kStopped ||
                 ((s == kiv::Decoder::kExecuting || s == kiv::Decoder::kExecutingPaused) &&
                  decoder->currentCode() == code);
        },
        maxPasses);
    return decoder->state() != kiv::Decoder::kStopped && decoder->currentCode() == code;
  }
  // Pause events as the pause counter delivers them.
  void pause() { decoder->paused({nullptr, kiv::PauseEvent::kPaused}); }
  void resume() { decoder->resumed({nullptr, kiv::PauseEvent::kResumed}); }

  std::shared_ptr<Reports> reports;
  ByteVector bytes;
  kiv::SecReader reader;
  kiv::NativeFunctionManager natives;
  std::unique_ptr<kiv::Decoder> decoder;
  kiv::DecoderCmdExecutor commands;
  StubTextExecutor text;
  StubClickExecutor click;
  StubWaitExecutor wait;
  StopRecorder stops;
};

}  // namespace interptest
