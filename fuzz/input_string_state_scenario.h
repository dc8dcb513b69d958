#pragma once
// The fixed world of the string-input state fuzz target and its seeder: a scenario whose first
// command is the string input into a game variable, its variables and decoder, the executor over
// a headless screen, and the game variables saved while that command runs (so the reference the
// state names can be found again).
#include <boost/intrusive_ptr.hpp>
#include <memory>
#include <span>

#include "engine/script/decoder.h"
#include "engine/script/decoder_commands.h"
#include "engine/script/native_function.h"
#include "engine/script/sec_reader.h"
#include "engine/script/variable_manager.h"
#include "engine/windows/input_string.h"
#include "framework/core/message.h"
#include "framework/io/stream_memory.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_memory.h"
#include "tests/support/command_builder.h"
#include "tests/support/context_blocks.h"

namespace inputstringfuzz {

using namespace vell::testsupport;

inline ByteVector scenarioBytes(const std::u16string& prompt, std::int32_t maxLength) {
  StreamBuilder s;
  s.command(Command(0x150)
                .option(0, value::string(interp::kI8, prompt, 65001))
                .option(1, Expr().var(0, {gv::kS}).halt())
                .option(3, value::integer(maxLength)))
      .command(0x01);
  return interpScenario(s).bytes();
}

inline void drainMessages() {
  while (vell::core::MessagePump::getInstance().dispatchOne()) {
  }
}

struct World {
  explicit World(const std::u16string& prompt = u"Name?", std::int32_t maxLength = 20)
      : file(scenarioBytes(prompt, maxLength)) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    if (!reader.open(in, u"/tmp/input-string-fuzz/game.sec5")) __builtin_trap();
    variables = std::make_unique<kiv::VariableManager>(reader);
    decoder = std::make_unique<kiv::Decoder>(variables.get(), &natives, &reader);
    screen = std::make_shared<vell::screen2d::MemoryScreen2D>(640, 480);
    root = vell::imagecompo::makeComponent<vell::imagecompo::ScreenInputComponent>(screen);
    root->setVisible(true);
    executor = std::make_unique<kiv::InputStringCmdExecutorWul>(variables.get(), root.get());
    decoder->addExecutor(&commands);
    decoder->addExecutor(executor.get());
    decoder->start();
    for (int i = 0; i < 16 && !executor->isRunning(); ++i) decoder->step();
    if (!executor->isRunning()) __builtin_trap();
    if (!saveHolders({&variables->gameContext()}, gameVariables)) __builtin_trap();
  }
  ~World() {
    decoder->cancel();
    executor.reset();
    root.reset();
    drainMessages();
  }
  ByteVector file;
  kiv::SecReader reader;
  kiv::NativeFunctionManager natives;
  std::unique_ptr<kiv::VariableManager> variables;
  std::unique_ptr<kiv::Decoder> decoder;
  kiv::DecoderCmdExecutor commands;
  std::shared_ptr<vell::screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<vell::imagecompo::ScreenInputComponent> root;
  std::unique_ptr<kiv::InputStringCmdExecutorWul> executor;
  ByteVector gameVariables;
};

}  // namespace inputstringfuzz
