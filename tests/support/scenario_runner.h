#pragma once
// Plays a written scenario headless: the scenario reader, script variables, natives, the
// random generator, the read marks, the pause counter and the Decoder with the interpreter's
// own executors, the save commands, the stub text, click and wait executors, and the engine's
// context manager (its folder is the test's to set before the scenario saves).
// Time is the headless platform's virtual clock, moved on to the next timer whenever nothing
// is due, so a scenario with waits runs at once. Use it inside a HeadlessTest.
//
//   ScenarioRunner run(interpScenario(stream).bytes());
//   ASSERT_TRUE(run.ok());
//   run.start();
//   run.runUntilStopped();
//   EXPECT_EQ(run.text.joined(), u"Hello");
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/context_commands.h"
#include "engine/context/context_manager.h"
#include "engine/context/summary.h"
#include "engine/events/cpm_check_list.h"
#include "engine/events/exec_speed.h"
#include "engine/events/pause_state.h"
#include "engine/events/resource_commands.h"
#include "engine/events/resource_read_check_list.h"
#include "engine/events/user_cmd.h"
#include "engine/script/calc_commands.h"
#include "engine/script/decoder.h"
#include "engine/script/decoder_commands.h"
#include "engine/script/native_function.h"
#include "engine/script/random_generator.h"
#include "engine/script/sec_reader.h"
#include "engine/script/variable_manager.h"
#include "tests/support/sec_writer.h"
#include "tests/support/stub_executors.h"

namespace vell::testsupport {

class ScenarioRunner : public kiv::DecoderListener {
 public:
  // Opens the scenario (path only names its folder) and assembles everything; ok() tells
  // whether the scenario opened and its imports bound. `prepare` runs just before the imports
  // are bound, so a test can add its subsystem's executors and natives.
  explicit ScenarioRunner(const ByteVector& file, const std::u16string& path = u"/tmp/h5-scenario/game.sec5",
                          const std::function<void(ScenarioRunner&)>& prepare = {});
  ~ScenarioRunner() override;
  bool ok() const { return ok_; }

  void start() { decoder->start(); }
  // One pass of the main loop: queued messages, then due timers. False when nothing is left to
  // do (nothing queued, no timer scheduled).
  bool pass();
  // Passes, moving the virtual clock to the next due timer, until the decoder stops, nothing
  // is left to do, or maxPasses were taken. True when the decoder stopped.
  bool runUntilStopped(std::size_t maxPasses = 1'000'000);
  // Passes until the decoder is executing a command of that code (-1 text), or stopped.
  bool runUntilExecuting(std::int32_t code, std::size_t maxPasses = 1'000'000);
  // Passes for `ms` of virtual time.
  void runForMs(std::uint64_t ms);
  // Posted messages delivered (pause events reach the decoder this way).
  void deliverMessages();

  void onDecoderStopped(kiv::Decoder& decoder, std::int32_t reason) override;

  // The game context as a save point holds it; false when a holder refused.
  bool save(ByteVector& out);
  bool load(const ByteVector& data);

  // Game-variable member k as int32 / double / string / flag (default record layout).
  std::int32_t intVar(std::uint32_t member) const;
  double doubleVar(std::uint32_t member) const;
  std::u16string stringVar(std::uint32_t member) const;
  std::int32_t byteVar(std::uint32_t member) const;
  // System-variable member k as int32 (default record: "seen").
  std::int32_t systemIntVar(std::uint32_t member) const;

  kiv::SecReader reader;
  kiv::NativeFunctionManager natives;
  std::unique_ptr<kiv::VariableManager> variables;
  kiv::RandomGenerator random;
  std::unique_ptr<kiv::ResourceReadCheckList> readMarks;
  std::shared_ptr<kiv::PauseState> pauseState = std::make_shared<kiv::PauseState>();
  kiv::CpmCheckList checkList{&reader};
  kiv::ExecSpeed execSpeed{&checkList};
  std::unique_ptr<kiv::Decoder> decoder;
  std::unique_ptr<kiv::ScenarioPauseState> scenarioPause;

  kiv::DecoderCmdExecutor decoderCommands;
  std::unique_ptr<kiv::CalcCmdExecutor> calcCommands;
  std::unique_ptr<kiv::ResourceCmdExecutor> resourceCommands;
  std::unique_ptr<kiv::ImageResourceCmdExecutor> imageCommands;
  std::unique_ptr<kiv::ExecSpeedCmdExecutor> execSpeedCommands;
  StubTextExecutor text;
  StubClickExecutor click;
  StubWaitExecutor wait;

  std::shared_ptr<kiv::ContextManager> context = std::make_shared<kiv::ContextManager>();
  std::shared_ptr<kiv::UserCmdManager> userCmds = std::make_shared<kiv::UserCmdManager>();
  std::shared_ptr<kiv::ContextSummarizerChapter> chapter = std::make_shared<kiv::ContextSummarizerChapter>();
  std::shared_ptr<kiv::UserSaveLoadProxy> proxy;
  // What the date summarizer reads as the time, in seconds since 1970.
  std::int64_t wallClock = 1'700'000'000;
  std::unique_ptr<kiv::ContextCmdExecutor> contextCommands;
  std::vector<std::int32_t> stopReasons;

 private:
  bool ok_ = false;
};

}  // namespace vell::testsupport
