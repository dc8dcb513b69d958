// The Decoder: registration, the step rules, its state table under pauses and blocking
// commands, continuous mode, skipping, failures inside commands, and its saved block.
#include "engine/script/decoder.h"

#include <gtest/gtest.h>

#include "engine/script/vm_exception.h"
#include "framework/core/timer_task.h"
#include "framework/io/stream.h"
#include "framework/platform/headless/headless.h"
#include "tests/support/interp_harness.h"

namespace interptest {
namespace {

namespace value = vell::testsupport::value;
using kiv::Decoder;

// An executor of three codes whose handlers count and complete at once; 0x32 skips its options
// first and records where the reader stood.
class Counting final : public kiv::NoBlockCodeCmdExecutorImpl<Counting> {
 public:
  static const CommandRow* commandTable() {
    static const CommandRow rows[] = {{0x30, false, &Counting::a}, {0x31, false, &Counting::b},
                                      {0x32, true, &Counting::c},  {0, false, nullptr}};
    return rows;
  }
  void a() { ++calls; reader_->skipArgs(); }
  void b() {
    ++calls;
    reader_->skipArgs();
    // Ends the command itself: the template must not end it again.
    endBlockingCommand();
  }
  void c() { ++calls; positionInHandler = reader_->position(); }
  int calls = 0;
  std::uint32_t positionInHandler = 0;
};

// Text that blocks until skipped, as the message window does while it types.
class BlockingText final : public kiv::CodeCmdExecutorImpl<BlockingText> {
 public:
  static const CommandRow* commandTable() {
    static const CommandRow rows[] = {{-1, false, &BlockingText::show}, {0, false, nullptr}};
    return rows;
  }
  void show() {
    std::u16string t;
    reader_->readText(t);
    shown += t;
  }
  void skipFeed() override { endBlockingCommand(); }
  std::u16string shown;
};

// Blocking text whose running state (the text being shown) is saved with the game.
class SavedText final : public kiv::CodeCmdExecutorImpl<SavedText> {
 public:
  static const CommandRow* commandTable() {
    static const CommandRow rows[] = {{-1, false, &SavedText::show}, {0, false, nullptr}};
    return rows;
  }
  void show() { reader_->readText(showing); }
  void skipFeed() override { endBlockingCommand(); }
  void abort() override { endBlockingCommand(); }
  void writeState(vell::io::OutputStream& out) override { vell::io::writeWString(out, showing); }
  void readState(vell::io::InputStream& in, std::int32_t code, kiv::CodeReader& reader, kiv::Decoder& decoder,
                 bool) override {
    showing = vell::io::readWString(in, 1000);
    restoredCode = code;
    attach(reader, decoder);
  }
  std::u16string showing;
  std::int32_t restoredCode = 0;
};

class DecoderTest : public InterpTest {};

TEST_F(DecoderTest, ExecutorsRegisterUnderEachCodeAndLaterOnesReplace) {
  load(StreamBuilder().end());
  Counting counting;
  decoder->addExecutor(&counting);
  EXPECT_EQ(decoder->getExecutor(0x30), &counting);
  EXPECT_EQ(decoder->getExecutor(0x32), &counting);
  EXPECT_EQ(decoder->getExecutor(0x33), nullptr);
  EXPECT_EQ(decoder->getExecutor(-1), &text);
  EXPECT_EQ(decoder->getExecutor(-5), nullptr);
  EXPECT_EQ(decoder->getExecutor(1 << 20), nullptr);
  BlockingText other;
  decoder->addExecutor(&other);
  EXPECT_EQ(decoder->getExecutor(-1), &other);

  class Far final : public kiv::NoBlockCodeCmdExecutorImpl<Far> {
   public:
    static const CommandRow* commandTable() {
      static const CommandRow rows[] = {{2000, false, &Far::f}, {0, false, nullptr}};
      return rows;
    }
    void f() {}
  } far;
  EXPECT_EQ(decoder->executorSlots(), 1024u);
  decoder->addExecutor(&far);
  EXPECT_EQ(decoder->executorSlots(), 2010u);
  EXPECT_EQ(decoder->getExecutor(2000), &far);
}

TEST_F(DecoderTest, EndUnitStopsWithReasonOne) {
  load(StreamBuilder().end());
  decoder->start();
  EXPECT_TRUE(runToStop());
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{1}));
  // The end of the code reads as the end too.
  load(StreamBuilder().text(u"x"));
  decoder->start();
  EXPECT_TRUE(runToStop());
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{1, 1}));
  // The end command stops from inside its handler and is not ended afterwards: the current
  // command stays as it was.
  load(StreamBuilder().text(u"x").command(0x01).text(u"never"));
  decoder->start();
  EXPECT_TRUE(runToStop());
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(decoder->currentCode(), 0x01);
  EXPECT_EQ(text.joined(), u"xx");
  // A jump beyond the code reads the end there.
  load(StreamBuilder().command(Command(0x02).option(1, Expr().addressAt(0x7FFFFFF0).halt())).text(u"never"));
  decoder->start();
  EXPECT_TRUE(runToStop());
  EXPECT_EQ(stops.reasons.back(), 1);
  EXPECT_EQ(text.joined(), u"xx");
}

TEST_F(DecoderTest, CommandsWithoutExecutorAreSkippedAndTextGoesOn) {
  load(StreamBuilder()
           .filler()
           .command(Command(0x7FFF).option(3, value::integer(1)).option(4, value::integer(2)))
           .text(u"after")
           .end());
  decoder->start();
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(text.texts, (std::vector<std::u16string>{u"after"}));
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{1}));
}

TEST_F(DecoderTest, DispatchRules) {
  StreamBuilder s;
  s.command(Command(0x30).option(0, value::integer(1)))
      .command(Command(0x31))
      .command(Command(0x32).option(0, value::integer(1)).option(1, value::integer(2)))
      .label("afterC")
      .end();
  load(s);
  Counting counting;
  decoder->addExecutor(&counting);
  decoder->start();
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(counting.calls, 3);
  EXPECT_EQ(counting.positionInHandler, s.offsetOf("afterC")) << "a skip-first row's handler starts after the end tag";
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{1})) << "0x31 ended its command once";
  EXPECT_TRUE(reports->lines.empty());
}

TEST_F(DecoderTest, EndingABlockingCommandTwiceEndsItOnce) {
  load(StreamBuilder().command(0x60).text(u"a").command(0x60).text(u"b").end());
  click.delayMs = -1;
  decoder->start();
  ASSERT_TRUE(runToCode(0x60));
  click.finish();
  EXPECT_EQ(decoder->state(), Decoder::kRunning);
  // The command is over: a second end does nothing (the next command has not begun).
  static_cast<kiv::CodeCmdExecutorImpl<StubClickExecutor>&>(click).endBlockingCommand();
  EXPECT_EQ(decoder->state(), Decoder::kRunning);
  ASSERT_TRUE(runToCode(0x60));
  EXPECT_EQ(text.joined(), u"a");
  click.finish();
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(text.joined(), u"ab");
  EXPECT_EQ(click.completed, 2);
}

TEST_F(DecoderTest, PauseDuringABlockingCommand) {
  load(StreamBuilder().command(0x60).text(u"next").end());
  click.delayMs = -1;
  decoder->start();
  ASSERT_TRUE(runToCode(0x60));
  pause();
  EXPECT_EQ(decoder->state(), Decoder::kExecutingPaused);
  EXPECT_EQ(click.pauses, 1);
  click.finish();
  EXPECT_EQ(decoder->state(), Decoder::kPaused);
  runPassesForMs(100);
  EXPECT_TRUE(text.texts.empty()) << "paused: no step";
  resume();
  EXPECT_EQ(decoder->state(), Decoder::kRunning);
  EXPECT_EQ(click.resumes, 0) << "no command runs any more";
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(text.joined(), u"next");
}

TEST_F(DecoderTest, TwoPausesAndOneResumeStayPaused) {
  load(StreamBuilder().command(0x60).text(u"next").end());
  click.delayMs = -1;
  decoder->start();
  ASSERT_TRUE(runToCode(0x60));
  pause();
  pause();
  EXPECT_EQ(click.pauses, 1) << "only the first pause reaches the command";
  resume();
  EXPECT_EQ(decoder->state(), Decoder::kExecutingPaused);
  EXPECT_EQ(click.resumes, 0);
  resume();
  EXPECT_EQ(decoder->state(), Decoder::kExecuting);
  EXPECT_EQ(click.resumes, 1);
  // While stopped the decoder only counts.
  click.finish();
  ASSERT_TRUE(runToStop());
  pause();
  EXPECT_EQ(decoder->state(), Decoder::kStopped);
  EXPECT_EQ(decoder->pauseCount(), 1);
}

TEST_F(DecoderTest, PausedByTheCounterBeforeACommandBegins) {
  load(StreamBuilder().text(u"a").end());
  decoder->start();
  pause();
  EXPECT_EQ(decoder->state(), Decoder::kPaused);
  runPassesForMs(50);
  EXPECT_TRUE(text.texts.empty());
  resume();
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(text.joined(), u"a");
}

TEST_F(DecoderTest, ContinuousModeRunsStepsWithinItsSlice) {
  // Ten instant commands then the end.
  StreamBuilder s;
  for (int i = 0; i < 10; ++i) s.command(0x06);
  s.end();
  load(s);
  decoder->start();
  decoder->setContinuous(true);
  decoder->setTimeSlice(0);
  decoder->tick();
  EXPECT_EQ(decoder->reader().position(), 4u) << "slice 0: exactly one step per run";
  decoder->setTimeSlice(200);
  decoder->tick();
  EXPECT_EQ(decoder->state(), Decoder::kStopped) << "the virtual clock stands: the slice covers everything";
  // Without the flag: one step per run.
  load(s);
  decoder->start();
  decoder->tick();
  decoder->tick();
  EXPECT_EQ(decoder->reader().position(), 8u);
}

TEST_F(DecoderTest, SkipFeedRunsTextAndInstantCommandsToTheNextBlockingOne) {
  load(StreamBuilder().text(u"one").command(0x06).text(u"two").command(0x60).text(u"three").end());
  BlockingText blocking;
  decoder->addExecutor(&blocking);
  click.delayMs = -1;
  decoder->start();
  ASSERT_TRUE(runToCode(-1));
  decoder->skipFeed();
  EXPECT_EQ(blocking.shown, u"onetwo");
  EXPECT_EQ(decoder->currentCode(), 0x60);
  EXPECT_EQ(decoder->state(), Decoder::kExecuting);
  // Another command running: its own skip.
  decoder->skipFeed();
  EXPECT_EQ(click.skips, 1);
  EXPECT_EQ(decoder->state(), Decoder::kRunning);
}

TEST_F(DecoderTest, SkipFeedOverAPollingLoopYieldsToTheMainLoop) {
  // Text, then a loop of instant commands that never blocks.
  load(StreamBuilder().text(u"t").label("loop").command(0x06).command(cmd::jump("loop")));
  BlockingText blocking;
  decoder->addExecutor(&blocking);
  decoder->start();
  ASSERT_TRUE(runToCode(-1));
  decoder->skipFeed();  // must come back
  EXPECT_EQ(decoder->state(), Decoder::kRunning);
  EXPECT_TRUE(decoder->isScheduled()) << "the skip goes on at the next run";
  // Each later run of the task goes on skipping for a bounded time and comes back again.
  // (The test runs the task itself: on the virtual clock a self-rescheduling task would keep
  // its firing pass going, since the clock does not move within a pass.)
  decoder->cancel();
  decoder->run();
  EXPECT_TRUE(decoder->isScheduled());
  decoder->cancel();
  // A pause still stops it.
  pause();
  decoder->run();
  EXPECT_EQ(decoder->state(), Decoder::kPaused);
  EXPECT_FALSE(decoder->isScheduled());
}

TEST_F(DecoderTest, ScriptErrorsInsideACommandStopTheScenario) {
  // A jump whose option is cut off by the end of the code: the evaluator cannot even read the
  // expression's length.
  load(StreamBuilder().text(u"a").raw(CodeBuilder().bytes({27, 0x02, 0x00, 0x01, 0x05})));
  decoder->start();
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{0}));
  ASSERT_EQ(reports->lines.size(), 1u);
  EXPECT_NE(reports->lines[0].find(u"Instruction buffer overrun."), std::u16string::npos);
  EXPECT_EQ(decoder->currentExecutor(), nullptr);
}

TEST_F(DecoderTest, AJumpWhoseTargetFailsDoesNotRestartTheScenario) {
  // The target option pops an empty stack: a script error, no address.
  load(StreamBuilder()
           .text(u"start")
           .command(Command(0x02).option(1, Expr().pop().halt()))
           .text(u"after")
           .end());
  decoder->start();
  ASSERT_TRUE(runToStop(1000));
  EXPECT_EQ(text.joined(), u"start") << "no jump to address 0";
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{0}));
  EXPECT_FALSE(reports->lines.empty());
  // The same for a call whose target is not an address.
  load(StreamBuilder().text(u"s").command(Command(0x03).option(1, value::integer(0))).end());
  decoder->start();
  ASSERT_TRUE(runToStop(1000));
  EXPECT_EQ(stops.reasons.back(), 0);
}

TEST_F(DecoderTest, ControlFlowCommands) {
  StreamBuilder s;
  s.command(cmd::jumpIf(value::boolean(false), "never"))
      .text(u"A")
      .command(cmd::call("sub"))
      .text(u"C")
      .command(Command(0x05)
                   .option(0, value::address("r1"))
                   .option(0, value::address("r2"))
                   .option(0, value::address("r3")))
      .command(0x06)  // drops r3
      .command(cmd::ret())
      .label("r3").text(u"X").end()
      .label("r1").text(u"E").command(cmd::retIf(value::boolean(false))).command(cmd::ret())
      .label("r2").text(u"D").command(cmd::ret())
      .label("sub").text(u"B").command(cmd::ret())
      .label("never").text(u"N").end();
  load(s);
  decoder->start();
  ASSERT_TRUE(runToStop());
  // r2 then r1 (newest first); r1's conditional return does nothing, its return finds the
  // stack empty: the scenario stops with reason 0.
  EXPECT_EQ(text.joined(), u"ABCDE");
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{0}));
}

TEST_F(DecoderTest, PaceCommandSetsTheDecodersMode) {
  load(StreamBuilder().command(cmd::pace(true, 35)).command(0x60).end());
  click.delayMs = -1;
  decoder->start();
  ASSERT_TRUE(runToCode(0x60));
  EXPECT_TRUE(decoder->continuous());
  EXPECT_EQ(decoder->timeSlice(), 35u);
  EXPECT_TRUE(decoder->clear());
  EXPECT_FALSE(decoder->continuous());
  EXPECT_EQ(decoder->timeSlice(), 200u);
  EXPECT_EQ(click.aborted, 1);
  EXPECT_EQ(decoder->state(), Decoder::kRunning) << "the aborted wait ended its command";
  EXPECT_EQ(decoder->reader().position(), 0u);
}

// ---- saved block

class DecoderSaveTest : public InterpTest {
 protected:
  ByteVector save() {
    ByteVector b;
    EXPECT_TRUE(saveHolders({decoder.get()}, b));
    return b;
  }
  bool restore(const ByteVector& b) { return restoreHolders({decoder.get()}, b); }
};

TEST_F(DecoderSaveTest, ASaveDuringABlockingCommandResumesIt) {
  load(StreamBuilder().text(u"before").command(Command(0x3C).option(0, value::integer(500))).text(u"after").end());
  decoder->start();
  ASSERT_TRUE(runToCode(0x3C));
  runPassesForMs(200);
  decoder->setContinuous(true);
  const auto saved = save();

  // Play on to the end, then load the save: the wait resumes with its remaining time.
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(text.joined(), u"beforeafter");
  // Loading needs a decoder that runs.
  decoder->start();
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(decoder->state(), Decoder::kExecuting);
  EXPECT_EQ(decoder->currentCode(), 0x3C);
  EXPECT_TRUE(decoder->continuous());
  EXPECT_TRUE(wait.running());
  const std::uint64_t loadedAt = vell::platform::headless::nowMs();
  ASSERT_TRUE(runToCode(-1) || decoder->state() == Decoder::kStopped);
  EXPECT_EQ(vell::platform::headless::nowMs() - loadedAt, 300u) << "the remaining 300 ms";
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(text.joined(), u"beforeafterafter");
}

TEST_F(DecoderSaveTest, ASaveWhilePausedLoadsPausedAndTheCommandKnowsIt) {
  load(StreamBuilder().command(0x60).text(u"z").end());
  click.delayMs = -1;
  decoder->start();
  ASSERT_TRUE(runToCode(0x60));
  const auto saved = save();
  pause();
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(decoder->state(), Decoder::kExecutingPaused);
  EXPECT_TRUE(click.isPaused());
  resume();
  EXPECT_EQ(decoder->state(), Decoder::kExecuting);
  click.finish();
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(text.joined(), u"z");
}

TEST_F(DecoderSaveTest, ASaveDuringTextResumesTheTextExecutor) {
  load(StreamBuilder().text(u"typing").command(0x06).end());
  SavedText saving;
  decoder->addExecutor(&saving);
  decoder->start();
  ASSERT_TRUE(runToCode(-1));
  const auto saved = save();
  // The block after the reader's: code -1, the start, the state's length and the state.
  const ByteVector state = Bytes().u32(6).raw(encodeText(u"typing", 1200)).take();
  ASSERT_GE(saved.size(), state.size() + 13);
  EXPECT_EQ(ByteVector(saved.end() - static_cast<std::ptrdiff_t>(state.size() + 13), saved.end()),
            Bytes().i32(-1).u8(0).u32(0).u32(static_cast<std::uint32_t>(state.size())).raw(state).take());
  saving.showing.clear();
  ASSERT_TRUE(restore(saved));
  EXPECT_EQ(saving.showing, u"typing");
  EXPECT_EQ(saving.restoredCode, -1);
  EXPECT_TRUE(decoder->isExecutingDefault());
  decoder->skipFeed();
  ASSERT_TRUE(runToStop());
  EXPECT_EQ(stops.reasons, (std::vector<std::int32_t>{1}));
}

TEST_F(DecoderSaveTest, NoRunningCommandSavesMinusTwo) {
  load(StreamBuilder().text(u"a").end());
  const auto saved = save();
  // flag, slice, "CoRd", kind 0 position, count 0, then -2.
  ASSERT_EQ(saved.size(), 1u + 4 + 4 + 5 + 4 + 4);
  EXPECT_EQ(ByteVector(saved.end() - 4, saved.end()), (ByteVector{0xFE, 0xFF, 0xFF, 0xFF}));
  ASSERT_TRUE(restore(saved));
  EXPECT_FALSE(decoder->hasSavedCommand());
}

TEST_F(DecoderSaveTest, ACommandThatCannotBeSavedFailsTheSave) {
  load(StreamBuilder().text(u"a").end());
  BlockingText blocking;  // keeps the template's refusing writeState
  decoder->addExecutor(&blocking);
  decoder->start();
  ASSERT_TRUE(runToCode(-1));
  ByteVector b;
  EXPECT_FALSE(saveHolders({decoder.get()}, b));
}

TEST_F(DecoderSaveTest, BadSavedCommandsFailTheLoad) {
  load(StreamBuilder().command(0x60).end());
  auto block = [](std::int32_t code, std::uint32_t length, const ByteVector& state) {
    Bytes b;
    b.u8(0).u32(200).raw("CoRd").u8(0).u32(0).u32(0).i32(code).u8(0).u32(0).u32(length).raw(state);
    return b.take();
  };
  decoder->start();
  const ByteVector clickState = Bytes().u32(StubClickExecutor::kStateMagic).i32(-1).take();
  EXPECT_TRUE(restore(block(0x60, 8, clickState)));
  EXPECT_EQ(decoder->currentCode(), 0x60);
  EXPECT_TRUE(decoder->clear());

  // A code without an executor, inside and beyond the executor table.
  EXPECT_FALSE(restore(block(0x61, 8, clickState)));
  EXPECT_FALSE(restore(block(0xFFFF, 8, clickState)));
  // A length the data does not hold: refused without taking that much memory first.
  EXPECT_FALSE(restore(block(0x60, 0xFFFFFFF0u, clickState)));
  // State the executor refuses: the command counts as completed, the load fails.
  EXPECT_FALSE(restore(block(0x60, 4, Bytes().u32(1234).take())));
  EXPECT_EQ(decoder->state(), Decoder::kRunning);
  EXPECT_EQ(decoder->currentExecutor(), nullptr);
  // Codes outside -1..65535 mean no saved command.
  EXPECT_TRUE(restore(block(70000, 0, {})));
  EXPECT_FALSE(decoder->hasSavedCommand());
}

}  // namespace
}  // namespace interptest
