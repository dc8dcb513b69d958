// Resource, fast-forward, image-resource and pause commands and natives in played scenarios,
// and the read marks saved by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/events/resource_read_check_list.h"
#include "engine/script/sec_image_resource.h"
#include "framework/image/image.h"
#include "tests/support/runner_harness.h"
#include "tests/support/iar_writer.h"
#include "tests/support/image_dump.h"

namespace interptest {
namespace {

namespace gv = vell::testsupport::gv;

// A fixed table that covers three load outcomes. In ImageResources, images.iar holds a single
// image, so r0 (arc-index 0) loads, r1 fails because no test writes missing.iar, and r2 asks for
// arc-index 5 in an archive of one. Tests name these entries by position, 0 to 2, so reordering
// them changes the expected counts.
std::vector<ResEntry> threeResources() {
  return {{"r0", "image", "file-iar", {{"path", "images.iar"}, {"arc-index", 0}}},
          {"r1", "image", "file-iar", {{"path", "missing.iar"}, {"arc-index", 0}}},
          {"r2", "image", "file-iar", {{"path", "images.iar"}, {"arc-index", 5}}}};
}

class CommandsTest : public RunnerTest {
 protected:
  // Any resources already in the plan are replaced; its other fields pass through. The scenario is
  // set up but not started, so a test can still prepare state before run->start().
  void playWith(const StreamBuilder& s, InterpScenarioPlan plan = {}) {
    plan.resources = threeResources();
    play(s, plan);
  }
};

TEST_F(CommandsTest, SeenResources) {
  StreamBuilder s;
  // Each jump is checked by an assignment placed where a taken jump steps over it. Of the indexes
  // -1, 3 and 2 given to 0x32, just 2 names a resource, so resource 1 stays unseen for the later
  // 0x31. The first 0x30 then gets 2, 2 and -1 and stores 2: the repeated index counts each time
  // and -1 adds nothing. Out-of-range indexes raise no report.
  s.command(Command(0x31).option(0, value::address("a")).option(1, value::address("b")))
      .label("b").command(set(0, 1))
      .label("a")
      .command(Command(0x32).option(0, value::integer(-1)).option(1, value::integer(3)).option(2, value::integer(2)))
      .command(Command(0x30).option(0, ref(1)).option(1, value::integer(2)).option(2, value::integer(2))
                   .option(3, value::integer(-1)))
      .command(Command(0x31).option(0, value::address("c")).option(2, value::integer(2)).option(3, value::integer(1)))
      .command(set(2, 1))
      .label("c")
      .command(Command(0x32).option(3, value::boolean(true)))
      .command(Command(0x30).option(0, ref(3)).option(1, value::integer(0)).option(2, value::integer(1))
                   .option(3, value::integer(2)))
      .command(0x01);
  playWith(s);
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->intVar(0), 0) << "no index options: all seen, jump to A";
  EXPECT_EQ(run->intVar(1), 2) << "the same index twice counts twice";
  EXPECT_EQ(run->intVar(2), 1) << "resource 1 unseen and no B: no jump";
  EXPECT_EQ(run->intVar(3), 3) << "all marked";
  EXPECT_TRUE(reports->lines.empty());
}

TEST_F(CommandsTest, ReadMarksAreSavedByName) {
  const ByteVector file = interpScenario(StreamBuilder().end(), [] {
                            InterpScenarioPlan plan;
                            plan.resources = threeResources();
                            return plan;
                          }()).bytes();
  ScenarioRunner first(file);
  // Marked in the order 2, 0 but expected in the file as r0, r2: the saved order follows the
  // resource table, not the order of marking.
  first.readMarks->markRead(std::int32_t{2});
  first.readMarks->markRead(std::int32_t{0});
  ByteVector saved;
  ASSERT_TRUE(saveHolders({first.readMarks.get()}, saved));
  // The names are followed by a zero where another name's length would stand, and this ends the
  // list.
  EXPECT_EQ(saved, Bytes().sized("r0").sized("r2").u32(0).take());

  // Into a scenario whose table was renumbered and lost a name.
  InterpScenarioPlan other;
  // Here r2 sits at index 0 and r0 at index 2, so marks restored by number instead of by name
  // would land on the wrong entries.
  other.resources = {{"r2", "image", "file-iar", {}}, {"new", "image", "file-iar", {}}, {"r0", "image", "file-iar", {}}};
  ScenarioRunner second(interpScenario(StreamBuilder().end(), other).bytes());
  // Marks "new", which the saved list does not hold, so that the restore has something to clear.
  second.readMarks->markRead(std::int32_t{1});
  // The name "gone" has no entry in this table. It must be passed over without failing the load,
  // and r2 after it must still be read.
  const ByteVector withUnknown = Bytes().sized("r0").sized("gone").sized("r2").u32(0).take();
  ASSERT_TRUE(restoreHolders({second.readMarks.get()}, withUnknown));
  EXPECT_TRUE(second.readMarks->isRead(0));
  EXPECT_FALSE(second.readMarks->isRead(1)) << "cleared before reading";
  EXPECT_TRUE(second.readMarks->isRead(2));
  // Without the closing zero the list is cut short, and the restore reports failure.
  EXPECT_FALSE(restoreHolders({second.readMarks.get()}, Bytes().sized("r0").take()));
  // A fetch by index marks the resource.
  EXPECT_NE(second.reader.getResource(1), nullptr);
  EXPECT_TRUE(second.readMarks->isRead(1));
}

TEST_F(CommandsTest, FastForwardCommands) {
  // Flags go into 8-bit slots; the one of the default record is read after each part.
  StreamBuilder s;
  // The two 0x3C waits of -1 are stopping points: the test runs up to each one, checks the state
  // and ends it with run->wait.finish(). Both 0x3A commands write the same slot, one before 0x38
  // switches fast-forward off and one after the second wait, so the slot must be checked between
  // them.
  s.command(Command(0x3B).option(0, ref(0)))  // a flag into an int32 slot: not stored
      .command(Command(0x39).option(0, value::integer(-1)))
      .command(Command(0x39).option(0, value::integer(1)))
      .command(Command(0x3B).option(0, ref(gv::kB)))
      .command(Command(0x3C).option(0, value::integer(-1)))
      .command(Command(0x3A).option(0, ref(gv::kB)))
      .command(Command(0x38).option(0, value::boolean(false)))
      .command(Command(0x3C).option(0, value::integer(-1)))
      .command(Command(0x3A).option(0, ref(gv::kB)))
      .command(0x01);
  InterpScenarioPlan plan;
  plan.extraOptions = {{"CPM_COUNT", vell::testsupport::Opt::integer(3)}};
  play(s, plan);
  // State is set between play() and start(), so the first commands already see it. Check point 1
  // is marked read while 0 is not; the move from 0 to 1 must therefore mark 0 by itself.
  run->checkList.markRead(1);
  run->execSpeed.checkPoint = 0;
  run->execSpeed.alwaysFastForward = true;
  run->execSpeed.mode = kiv::ExecSpeed::kOn;
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(0x3C));
  EXPECT_EQ(run->intVar(0), 0);
  EXPECT_EQ(run->execSpeed.checkPoint, 1u) << "-1 changes nothing, 1 moves";
  EXPECT_TRUE(run->checkList.isRead(0)) << "the point left counts as read";
  EXPECT_EQ(run->byteVar(gv::kB), 1) << "check point 1 is read";
  run->wait.finish();
  ASSERT_TRUE(run->runUntilExecuting(0x3C));
  EXPECT_FALSE(run->execSpeed.enabled);
  EXPECT_EQ(run->execSpeed.mode, kiv::ExecSpeed::kOff) << "disabling ends fast-forward";
  EXPECT_EQ(run->byteVar(gv::kB), 1) << "it was on before";
  run->wait.finish();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->byteVar(gv::kB), 0);
}

TEST_F(CommandsTest, ImageResources) {
  namespace image = vell::image;
  const std::filesystem::path dir = vell::testsupport::testOutputDir() / "h5-images";
  // Clears out files left by an earlier run, so the images found are the ones this test writes.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Width 3, height 2 and origin (1, 2) come back through tags 2 to 5 of 0x35 in variables 3 to 6,
  // in that order.
  auto picture = image::ImageBRGB::create(3, 2);
  picture->setOrigin(1, 2);
  const auto iar = vell::testsupport::writeIar({vell::testsupport::iarPlain(*picture)});
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the scenario opens the archive.
  std::ofstream(dir / "images.iar", std::ios::binary)
      .write(reinterpret_cast<const char*>(iar.data()), static_cast<std::streamsize>(iar.size()));

  StreamBuilder s;
  // Indexes 0 and 1 give one success and one failure, so control goes to someFailed and variable 2
  // stays 0. The second 0x34 asks for index 0 alone and jumps over set(7, 1). The last 0x35 has no
  // index and overwrites the flag in kB, which is why the final check expects 0 although the first
  // 0x35 had a loaded image.
  s.command(Command(0x34)
                .option(0, value::integer(0))
                .option(0, value::integer(1))
                .option(1, ref(0))
                .option(2, ref(1))
                .option(3, value::address("allLoaded"))
                .option(4, value::address("someFailed")))
      .label("allLoaded").command(set(2, 1))
      .label("someFailed")
      .command(Command(0x35).option(0, value::integer(0)).option(1, ref(gv::kB)).option(2, ref(3)).option(3, ref(4))
                   .option(4, ref(5)).option(5, ref(6)))
      .command(Command(0x34).option(0, value::integer(0)).option(3, value::address("ok")))
      .command(set(7, 1))
      .label("ok")
      .command(Command(0x35).option(1, ref(gv::kB)).option(2, ref(8)))
      .command(0x01);
  InterpScenarioPlan plan;
  plan.resources = threeResources();
  const std::string path = (dir / "game.sec5").string();
  // The runner is built directly because it needs a path: images.iar is relative and is found
  // beside the scenario. The scenario itself comes from the bytes, and no game.sec5 is written.
  run = std::make_unique<ScenarioRunner>(interpScenario(s, plan).bytes(), std::u16string(path.begin(), path.end()));
  ASSERT_TRUE(run->ok());
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->intVar(0), 1) << "loaded";
  EXPECT_EQ(run->intVar(1), 1) << "failed";
  EXPECT_EQ(run->intVar(2), 0) << "one failed: the tag-4 address";
  EXPECT_EQ(run->intVar(3), 3);
  EXPECT_EQ(run->intVar(4), 2);
  EXPECT_EQ(run->intVar(5), 1);
  EXPECT_EQ(run->intVar(6), 2);
  EXPECT_EQ(run->intVar(7), 0) << "all loaded: the tag-3 address";
  EXPECT_EQ(run->byteVar(gv::kB), 0) << "no index: not loaded";
  EXPECT_EQ(run->intVar(8), 0);
  EXPECT_TRUE(run->readMarks->isRead(0)) << "loading marks the resource seen";
}

TEST_F(CommandsTest, ResourceSpeedAndImageNatives) {
  InterpScenarioPlan plan;
  plan.resources = threeResources();
  plan.imports = {"{C6649D54-A341-459F-BD5B-9F78825E333A}", "{8AC87D14-5FC2-4BB9-B402-9FB67084F949}",
                  "{F481CDC6-CB9D-4B51-89D7-03F7F6B844D7}", "{B25A1C84-8602-4244-B884-7961126A32A5}",
                  "{1C609885-BA7B-4B03-BAE7-92FCCCE384B3}"};
  // Builds a statement that calls a native and stores its result in game variable k. The import
  // number is a position in plan.imports, so the order of that list must match the calls below.
  auto store = [](std::uint32_t k, std::uint32_t import, std::vector<Expr> args) {
    return cmd::statement(Expr().assign(0, {k}, Expr().nativeCall(import, args), kind::i32).halt());
  };
  StreamBuilder s;
  // The first and last calls use the same native with the value 1, once as an integer and once as
  // a double. The integer gives 1; the double gives 0 and the single type mismatch report, and the
  // scenario still runs to its end.
  s.command(store(0, 0, {Expr().i32(1)}))
      .command(store(1, 1, {Expr().i32(0)}))
      .command(store(2, 2, {Expr().i32(1)}))
      .command(store(3, 2, {Expr().i32(-1)}))
      .command(store(4, 3, {}))
      .command(store(5, 4, {Expr().i32(1)}))
      .command(store(6, 0, {Expr().f64(1)}))
      .command(0x01);
  play(s, plan);
  run->readMarks->markRead(std::int32_t{1});
  // The automatic mode also counts as fast-forward being on for the native at import 3.
  run->execSpeed.mode = kiv::ExecSpeed::kAuto;
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->intVar(0), 1);
  EXPECT_EQ(run->intVar(1), 0);
  EXPECT_EQ(run->intVar(2), 1);
  EXPECT_EQ(run->intVar(3), 0);
  EXPECT_EQ(run->intVar(4), 1) << "fast-forward on";
  EXPECT_EQ(run->intVar(5), 0) << "the image archive is missing";
  EXPECT_EQ(run->intVar(6), 0);
  ASSERT_EQ(reports->lines.size(), 1u);
  EXPECT_NE(reports->lines[0].find(u"Type mismatch."), std::u16string::npos);
}

TEST_F(CommandsTest, TheScriptPausesTheScenarioThroughItsNative) {
  InterpScenarioPlan plan;
  plan.imports = {"{EDC06A31-7F96-493F-963D-12371DB4692A}", "{33116C1A-5C57-4D81-A558-A199859FAB8D}"};
  StreamBuilder s;
  // The first call sets the script's pause and returns the value before it, 0; the second native
  // reads back 1. Both statements after the first still run, since the pause takes effect when its
  // message is delivered, not inside the call.
  s.command(cmd::statement(Expr().assign(0, {0}, Expr().nativeCall(0, {Expr().i32(1)}), kind::i32).halt()))
      .command(cmd::statement(Expr().assign(0, {1}, Expr().nativeCall(1, {}), kind::i32).halt()))
      .command(cmd::statement(Expr().assign(0, {2}, Expr().nativeCall(0, {Expr().f64(0)}), kind::i32).halt()))
      .command(Command(0x3C).option(0, value::integer(10)))
      .text(u"later")
      .command(0x01);
  play(s, plan);
  run->start();
  // The paused event arrives as a message: the command running then is paused with it.
  run->runForMs(100);
  EXPECT_EQ(run->decoder->state(), kiv::Decoder::kExecutingPaused);
  EXPECT_TRUE(run->wait.isPaused());
  EXPECT_EQ(run->intVar(0), 0) << "the previous value";
  EXPECT_EQ(run->intVar(1), 1);
  EXPECT_TRUE(run->scenarioPause->pausedByScript()) << "a float argument changes nothing";
  ASSERT_EQ(reports->lines.size(), 1u);
  EXPECT_NE(reports->lines[0].find(u"Type mismatch."), std::u16string::npos);
  EXPECT_TRUE(run->text.texts.empty());

  // Saved paused, loaded paused; cleared, the scenario goes on.
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  ASSERT_TRUE(run->load(saved));
  run->deliverMessages();
  // The run was already paused when it was loaded, and the count is still 1: loading does not
  // stack a second pause, so clearing the script's pause once is enough to go on.
  EXPECT_EQ(run->pauseState->count(), 1);
  EXPECT_EQ(run->decoder->state(), kiv::Decoder::kExecutingPaused);
  run->runForMs(100);
  EXPECT_TRUE(run->text.texts.empty());
  run->scenarioPause->setPausedByScript(false);
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->text.joined(), u"later");
  // A single reason 1 shows that the scenario ended normally and that the load in between added no
  // stop of its own.
  EXPECT_EQ(run->stopReasons, (std::vector<std::int32_t>{1}));
}

}  // namespace
}  // namespace interptest
