// The sound commands 0x110-0x119 run from written scenarios through the Decoder.
#include "engine/media/audio_commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "engine/media/audio_manager.h"
#include "framework/core/log.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/headless/headless.h"
#include "tests/engine/media/media_fixture.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/recording_player.h"
#include "tests/support/scenario_runner.h"

namespace kiv {
namespace {

using namespace vell::testsupport;
using testing::RecordingPlayer;
namespace value = vell::testsupport::value;
namespace kind = vell::testsupport::kind;

// These are positions in the resource list that load() puts into the plan, so the order there must
// match.
constexpr std::int32_t kLoopSound = 0, kClickSound = 1;

Expr integer(std::int32_t v) { return value::integer(v); }
// Yields the variable itself and not its value, as the target that 0x119 stores into.
Expr ref(std::uint32_t k) { return Expr().var(0, {k}).halt(); }
// Tests use it to preset variables, and as a mark after a command: the variable changes only once
// the scenario has got past that command.
Command set(std::uint32_t k, std::int32_t v) {
  return cmd::statement(Expr().assign(0, {k}, Expr().i32(v), kind::i32).halt());
}
// 0x112: sound `id` of class 0 on a resource, nothing plays.
Command create(std::int32_t id, std::int32_t resource = kClickSound) {
  return Command(0x112).option(0, integer(id)).option(2, integer(resource));
}

class AudioCommands : public HeadlessTest {
 protected:
  void TearDown() override {
    // The engine objects go first, while what the base fixture set up is still there.
    unload();
    HeadlessTest::TearDown();
  }
  void unload() {
    // A test may end with 0x116 still waiting; the wait is ended while the manager and the runner
    // it works with still exist.
    if (commands) commands->cancel();
    // The reverse of the order in load(): the executor was built on the manager, and the manager
    // on the runner's reader.
    commands.reset();
    manager.reset();
    run.reset();
    // A new recorder starts without voices or calls, so voice numbers begin at 0 again for the
    // next load.
    player = std::make_shared<RecordingPlayer>();
  }
  // Builds the runner, the manager over a recording player and the executor; the scenario is
  // not started.
  void load(const StreamBuilder& s, InterpScenarioPlan plan = {}) {
    // Replaces any resources of the caller's plan, while its other fields, such as the imports of
    // the native tests, are kept. The order gives the numbers kLoopSound and kClickSound.
    plan.resources = {{"loop-bgm", "audio", "file-ogg", {{"path", "bgm.ogg"}}},
                      {"click", "audio", "file-wav", {{"path", "click.wav"}}}};
    // The setup function works on its argument r, because `run` is assigned only after the
    // constructor has returned.
    run = std::make_unique<ScenarioRunner>(interpScenario(s, plan).bytes(), u"/tmp/h5-scenario/game.sec5",
                                           [this](ScenarioRunner& r) {
                                             manager = std::make_unique<AudioManager>(r.reader);
                                             manager->setPlayer(player);
                                             commands = std::make_unique<AudioCmdExecutor>(*manager, r.execSpeed);
                                             r.decoder->addExecutor(commands.get());
                                             r.context->addGameHolder(manager.get());
                                             initAudioFunctions(r.natives, *manager);
                                           });
    ASSERT_TRUE(run->ok());
  }
  // Returns once the scenario has stopped, so the checks after it see the final state. Tests that
  // must act before or during the run call load() and start it themselves.
  void play(const StreamBuilder& s, InterpScenarioPlan plan = {}) {
    load(s, std::move(plan));
    run->start();
    ASSERT_TRUE(run->runUntilStopped());
  }
  // The sound must exist, as the result of findSound is used unchecked; an unknown voice number
  // makes at() throw.
  RecordingPlayer::Voice& voiceOf(std::int32_t id) { return player->voices.at(manager->findSound(id)->voice()); }
  std::vector<std::int32_t> ids() const {
    std::vector<std::int32_t> out;
    for (const auto& [id, s] : manager->sounds()) out.push_back(id);
    return out;
  }

  // Shared with the manager, so a test can look into the voices and calls and can end a clip with
  // finish().
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
  // Members are destroyed from the last to the first, so this order also takes down the executor
  // before the manager and the manager before the runner.
  std::unique_ptr<ScenarioRunner> run;
  std::unique_ptr<AudioManager> manager;
  std::unique_ptr<AudioCmdExecutor> commands;
};

TEST_F(AudioCommands, CreateAndPlayWithItsDefaults) {
  StreamBuilder s;
  // The checks below show the tags of 0x110: 0 the id, 1 the class, 2 the resource, 3 whether the
  // sound is deleted on its stop, 4 the volume, 5 the pan and 6 the pitch. With the resource
  // alone, the id is 0, the class 0, the volume 10000 and the sound is deleted on its stop.
  s.command(Command(0x110).option(2, integer(kClickSound)))
      .command(Command(0x110).option(0, integer(4)))  // no resource: nothing
      .command(Command(0x112).option(0, integer(5)).option(1, integer(2)))
      .command(Command(0x110)
                   .option(0, integer(6))
                   .option(1, integer(3))
                   .option(2, integer(kLoopSound))
                   .option(3, value::boolean(false))
                   .option(4, integer(700))
                   .option(5, integer(-20))
                   .option(6, integer(1200)))
      .command(Command(0x112).option(0, integer(7)).option(2, integer(kClickSound)).option(4, integer(300)))
      .end();
  play(s);
  // Ids 4 and 5 are missing because their commands named no resource, whether to play (0x110) or
  // just to create (0x112).
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 6, 7}));
  const Sound& first = *manager->findSound(0);
  EXPECT_EQ(first.audioClass(), 0);
  EXPECT_EQ(first.volume(), 10000);
  EXPECT_TRUE(first.deleteOnStop());
  EXPECT_TRUE(voiceOf(0).playing);
  const Sound& full = *manager->findSound(6);
  EXPECT_EQ(full.audioClass(), 3);
  EXPECT_FALSE(full.deleteOnStop());
  EXPECT_TRUE(full.loopingPlay());
  EXPECT_EQ(voiceOf(6).volume, 700);
  EXPECT_EQ(voiceOf(6).pan, -20);
  EXPECT_EQ(voiceOf(6).pitch, 1200);
  EXPECT_FALSE(voiceOf(7).playing);
  EXPECT_EQ(manager->getVolume(7), 300);
}

TEST_F(AudioCommands, StopOneDeletesWhereStopListKeeps) {
  StreamBuilder s;
  // All three sounds are played by one 0x114 and stopped in three ways. A plain 0x111 deletes
  // sound 1, 0x115 keeps sound 2, and 0x111 with -1 at tag 1 stops sound 3 but keeps it.
  s.command(create(1))
      .command(create(2))
      .command(create(3))
      .command(Command(0x114).option(0, integer(1)).option(0, integer(2)).option(0, integer(3)))
      .command(Command(0x111).option(0, integer(1)))
      .command(Command(0x115).option(0, integer(2)))
      .command(Command(0x111).option(0, integer(3)).option(1, integer(-1)))
      .end();
  play(s);
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{2, 3}));
  EXPECT_FALSE(voiceOf(2).playing);
  EXPECT_FALSE(voiceOf(3).playing);
}

TEST_F(AudioCommands, PlayListTakesIdsAndRangesInOrder) {
  StreamBuilder s;
  // Voices are numbered in the order of creation, so ids 5, 9, 10, 11, 12 and 13 get voices 0 to
  // 5.
  for (const std::int32_t id : {5, 9, 10, 11, 12, 13}) s.command(create(id));
  s.command(Command(0x114)
                .option(0, integer(5))
                .option(2, integer(10))
                .option(3, integer(12))
                .option(4, value::boolean(false)))
      .end();
  load(s);
  // load() and start() are called separately so that the record can be emptied between them. The
  // creations still fall into the run, hence the filter for calls that begin with "play".
  player->calls.clear();
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  std::vector<std::string> plays;
  for (const std::string& c : player->calls)
    if (c.starts_with("play")) plays.push_back(c);
  // Id 5 is voice 0 and the closed range 10 to 12 is voices 2 to 4. Ids 9 and 13, just outside the
  // range, are voices 1 and 5 and do not play.
  EXPECT_EQ(plays, (std::vector<std::string>{"play 0 resume", "play 2 resume", "play 3 resume", "play 4 resume"}));
}

TEST_F(AudioCommands, ListsStopAtFiveHundredTwelveIdsAndRangesEndAtTheLargestId) {
  StreamBuilder s;
  for (const std::int32_t id : {0, 511, 512, INT_MAX - 1, INT_MAX}) s.command(create(id));
  // A range that ends at INT_MAX has to finish without counting past the largest int. The second
  // command's range is cut after 512 ids, 0 to 511, so 511 plays and 512 does not.
  s.command(Command(0x114).option(2, integer(INT_MAX - 1)).option(3, integer(INT_MAX)))
      .command(Command(0x114).option(2, integer(0)).option(3, integer(INT_MAX)).option(0, integer(INT_MAX)))
      .end();
  play(s);
  EXPECT_TRUE(voiceOf(0).playing);
  EXPECT_TRUE(voiceOf(511).playing);
  EXPECT_FALSE(voiceOf(512).playing);
  EXPECT_TRUE(voiceOf(INT_MAX - 1).playing);
  // This comes from the first command, where the range has just two ids; in the second, the list
  // is already full when INT_MAX follows.
  EXPECT_TRUE(voiceOf(INT_MAX).playing);
}

TEST_F(AudioCommands, DeleteTakesIdsAndClosedRanges) {
  struct Case {
    const char* what;
    // Pairs of tag and value for 0x113: 0 is an id, 1 the first and 2 the last of a range. The
    // list commands 0x114 and 0x115 have their range at tags 2 and 3 instead.
    std::vector<std::pair<std::uint8_t, std::int32_t>> options;
    std::vector<std::int32_t> left;
  } const cases[] = {
      {"an id", {{0, 2}}, {-7, 1, 3, INT_MAX}},
      {"a last without a first", {{2, 3}}, {-7, 1, 2, 3, INT_MAX}},
      {"an empty range", {{1, 3}, {2, 1}}, {-7, 1, 2, 3, INT_MAX}},
      {"a range", {{1, 1}, {2, 2}, {0, INT_MAX}}, {-7, 3}},
      {"every id", {{1, INT_MIN}, {2, INT_MAX}}, {}},
  };
  // The range case removes 1 and 2 by its bounds and INT_MAX by its id, which leaves -7 and 3. A
  // range from 3 to 1 is empty and removes nothing.
  for (const Case& c : cases) {
    StreamBuilder s;
    for (const std::int32_t id : {-7, 1, 2, 3, INT_MAX}) s.command(create(id));
    Command del(0x113);
    for (const auto& [tag, v] : c.options) del.option(tag, integer(v));
    s.command(del).end();
    play(s);
    EXPECT_EQ(ids(), c.left) << c.what;
    // Takes the old objects down in their order. load() alone would replace the manager while the
    // previous executor still refers to it.
    unload();
  }
}

TEST_F(AudioCommands, StopListFadesAndStopsAtOnce) {
  StreamBuilder s;
  // Tag 1 of 0x114 makes the sounds go once they have stopped; without it, sound 2 of
  // StopOneDeletesWhereStopListKeeps stayed after its 0x115. In 0x115 tag 1 is the fade time, 200
  // ms.
  s.command(create(1))
      .command(create(2))
      .command(Command(0x114).option(0, integer(1)).option(0, integer(2)).option(1, value::boolean(true)))
      .command(Command(0x115).option(2, integer(1)).option(3, integer(2)).option(1, integer(200)))
      .end();
  play(s);
  // The volume read back is the target of the fade, 0, as soon as the fade has begun, although the
  // sound has yet to stop.
  EXPECT_EQ(manager->getVolume(1), 0);
  EXPECT_TRUE(manager->findSound(2)->fadeOutStopping());
  // 300 ms take the clock past the end of the 200 ms fade, where the sounds stop and are deleted.
  run->runForMs(300);
  EXPECT_TRUE(manager->sounds().empty());
}

TEST_F(AudioCommands, SetPropertiesHonoursConditionsInOrder) {
  StreamBuilder s;
  // For sound 1 the false condition at tag 4 holds back the volume given before it, so that stays
  // 10000, but not the pan after it, which becomes -3000. For sound 2 the conditions come first
  // and hold back neither the position at tag 21 nor the pitch at tag 3.
  s.command(create(1))
      .command(Command(0x117)
                   .option(0, integer(1))
                   .option(1, integer(5000))
                   .option(4, value::boolean(false))
                   .option(2, integer(-3000)))
      .command(create(2))
      .command(Command(0x117)
                   .option(0, integer(2))
                   .option(4, value::boolean(true))
                   .option(4, value::boolean(false))
                   .option(21, integer(640))
                   .option(17, integer(77))
                   .option(3, integer(-1200))
                   .option(9, integer(0)))
      .command(Command(0x118).option(0, integer(2)).option(1, integer(2500)).option(2, integer(400)))
      .end();
  load(s);
  player->calls.clear();
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(manager->getVolume(1), 10000);
  EXPECT_EQ(manager->getPan(1), -3000);
  EXPECT_EQ(voiceOf(2).position, 640);
  // The 77 given at tag 17 does not reach the pan.
  EXPECT_EQ(manager->getPan(2), 0);
  EXPECT_EQ(manager->getPitch(2), -1200);
  // Sound 2 was created second and so has voice 1; 0x118 fades it to 2500 in 400 ms.
  EXPECT_EQ(player->calls.back(), "fade 1 2500 400");
  EXPECT_EQ(manager->getVolume(2), 2500);
}

TEST_F(AudioCommands, GetPropertiesStoresExistenceAndProperties) {
  for (const bool exists : {false, true}) {
    StreamBuilder s;
    // The variables start at 9, so a stored 0 can be told from nothing having been stored.
    s.command(set(0, 9)).command(set(1, 9)).command(set(2, 9)).command(set(3, 9));
    // The first 0x119 asks for sound 8, which exists, and sets the byte variable to 1. In the
    // round that asks for id 7, the 0 found there at the end must therefore have been written by
    // the last command.
    s.command(create(8))
        .command(Command(0x117).option(0, integer(8)).option(1, integer(4321)))
        .command(Command(0x119).option(0, integer(8)).option(1, ref(gv::kB)))
        .command(Command(0x119).option(1, ref(3)).option(16, ref(3)))  // no id: nothing stored
        .command(Command(0x119)
                     .option(0, integer(exists ? 8 : 7))
                     .option(1, ref(3))
                     .option(16, ref(0))
                     .option(22, ref(1))
                     .option(23, ref(2))
                     .option(1, ref(gv::kB)))  // the last variable of tag 1 is the one
        .end();
    play(s);
    EXPECT_EQ(run->byteVar(gv::kB), exists ? 1 : 0);
    // Still 9 for two reasons: the command without an id stored nothing, and in the last command
    // the second variable of tag 1 took the place of this one.
    EXPECT_EQ(run->intVar(3), 9);
    // For an id without a sound the properties are stored as 0 and do not keep their 9.
    EXPECT_EQ(run->intVar(0), exists ? 4321 : 0);
    EXPECT_EQ(run->intVar(1), exists ? 44100 : 0);
    EXPECT_EQ(run->intVar(2), exists ? 22050 : 0);
    unload();
  }
}

// 0x116 between two statements: v0 is 1 once the wait has ended.
StreamBuilder waitFor(std::int32_t id, bool skippable) {
  StreamBuilder s;
  // False at tag 3 keeps the sound after it ends, so it can still be looked up by its id.
  s.command(Command(0x110).option(0, integer(1)).option(2, integer(kClickSound)).option(3, value::boolean(false)))
      .command(Command(0x116).option(0, integer(id)).option(1, value::boolean(skippable)))
      .command(set(0, 1))
      .end();
  return s;
}

TEST_F(AudioCommands, WaitEndsWithinAPollAfterTheSoundStops) {
  load(waitFor(1, true));
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(AudioCmdExecutor::kWaitCode));
  const std::uint64_t started = vell::platform::headless::nowMs();
  run->runForMs(130);
  player->finish(manager->findSound(1)->voice());
  // The clip ends at 130 ms, but the wait looks at the sound only at intervals: at 140 ms it still
  // waits, and at 150 ms it is over.
  run->runForMs(10);
  EXPECT_TRUE(commands->waiting());
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->intVar(0), 1);
  EXPECT_EQ(vell::platform::headless::nowMs() - started, 150u);
  // The ended wait leaves no further poll scheduled.
  EXPECT_FALSE(commands->isScheduled());
}

TEST_F(AudioCommands, WaitEndsAtOnceWithoutAPlayingSoundOrWhenSkipping) {
  struct Case {
    const char* what;
    std::int32_t id;
    bool skippable;
    bool fastForward;
    bool waits;
  } const cases[] = {
      {"no such sound", 2, true, false, false},
      {"fast-forward, skippable", 1, true, true, false},
      {"fast-forward, not skippable", 1, false, true, true},
  };
  for (const Case& c : cases) {
    load(waitFor(c.id, c.skippable));
    // The executor was handed the runner's execSpeed in load(), so the mode is set after that and
    // before the wait command runs.
    run->execSpeed.mode = c.fastForward ? ExecSpeed::kOn : ExecSpeed::kOff;
    run->start();
    // Nothing calls finish() here, so a wait that does not end by itself is still on after 200 ms,
    // and v0 keeps its 0.
    run->runForMs(200);
    EXPECT_EQ(commands->waiting(), c.waits) << c.what;
    EXPECT_EQ(run->intVar(0), c.waits ? 0 : 1) << c.what;
    unload();
  }
  // Without an id the command ends at once.
  StreamBuilder s;
  s.command(Command(0x116)).command(set(0, 1)).end();
  play(s);
  EXPECT_EQ(run->intVar(0), 1);
}

TEST_F(AudioCommands, SkipEndsOnlyASkippableWait) {
  for (const bool skippable : {true, false}) {
    load(waitFor(1, skippable));
    run->start();
    ASSERT_TRUE(run->runUntilExecuting(AudioCmdExecutor::kWaitCode));
    run->decoder->skipFeed();
    // Ten milliseconds are enough for the statement after a skipped wait to run, while the sound
    // itself plays on.
    run->runForMs(10);
    EXPECT_EQ(commands->waiting(), !skippable);
    EXPECT_EQ(run->intVar(0), skippable ? 1 : 0);
    unload();
  }
}

TEST_F(AudioCommands, ASavedWaitWaitsAgainAfterTheLoad) {
  // The wait is not skippable, so its end after the load cannot be put down to skipping.
  load(waitFor(1, false));
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(AudioCmdExecutor::kWaitCode));
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  // The clip is a finite one: after the load it is not playing, so the wait ends at once.
  ASSERT_TRUE(run->load(saved));
  EXPECT_FALSE(commands->waiting());
  ASSERT_TRUE(run->runUntilStopped());
  EXPECT_EQ(run->intVar(0), 1);
}

TEST_F(AudioCommands, ACutSavedWaitIsAFormatError) {
  load(waitFor(1, false));
  const std::uint8_t cut[] = {1, 0, 0, 0};  // the id, without the skippable flag
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(cut, sizeof cut));
  EXPECT_THROW(commands->readState(in, AudioCmdExecutor::kWaitCode, run->decoder->reader(), *run->decoder, false),
               vell::io::IOFormatException);
  // The failed read must not leave the executor waiting for the id it had already read.
  EXPECT_FALSE(commands->waiting());
}

// ---- natives

// The sound natives' GUIDs in import order.
enum Native { kCreate, kDelete, kDeleteRange, kPlay, kStopOne, kSetVolume, kSetProperty, kGetProperty, kExists };
// A Native value is the index of its GUID in this list, which the plan imports as it stands. Both
// orders have to change together, or a call reaches another function.
const std::vector<std::string> kAudioNatives = {
    "{0A964269-A2FC-499E-A83A-EFDFB97664E7}", "{3811F741-B87F-4D1E-8C88-7832BA3E6C70}",
    "{233031DF-31E6-4AEF-AD51-6CFD82464E94}", "{0B1D4E9B-A45C-4AC3-A336-5FBF30AB1425}",
    "{FDCF6871-457F-4175-B614-CABDBD77D468}", "{5E443CC5-C93F-4D4F-AF0D-7F72EBEF98AA}",
    "{A82BFF66-2B1B-4FDA-BBFC-CA213E5F896C}", "{00CA9A09-4BF0-4E79-9601-1492F2FFE5ED}",
    "{AF164862-DE7A-486B-8299-4AFE5D911DC0}"};

Command call(Native n, std::initializer_list<std::int32_t> args) {
  std::vector<Expr> cells;
  for (std::int32_t a : args) cells.push_back(Expr().i32(a));
  // The native leaves a result cell even where nobody wants it; pop() takes it off the stack
  // before the statement ends.
  return cmd::statement(Expr().nativeCall(n, cells).pop().halt());
}
Command store(std::uint32_t k, Native n, std::initializer_list<std::int32_t> args) {
  std::vector<Expr> cells;
  for (std::int32_t a : args) cells.push_back(Expr().i32(a));
  // Here the result cell is the assigned value, so there is no pop().
  return cmd::statement(Expr().assign(0, {k}, Expr().nativeCall(n, cells), kind::i32).halt());
}

class AudioNatives : public AudioCommands {
 protected:
  void SetUp() override {
    AudioCommands::SetUp();
    vell::core::testing::resetLogOutputs();
    vell::core::setLogOutputLevel(u"MessageBox", 1);
    vell::core::setLogOutputLevel(u"DebugString", 1);
    // The recorder keeps the reported lines, so a test can check that the natives reported
    // nothing, or what they did report.
    vell::core::addLogOutput(u"Recorder", reports, 2);
  }
  void TearDown() override {
    // The engine is unloaded first, so whatever it logs on the way still goes to the outputs set
    // up above.
    AudioCommands::TearDown();
    vell::core::testing::resetLogOutputs();
  }
  void playNatives(StreamBuilder& s) {
    InterpScenarioPlan plan;
    plan.imports = kAudioNatives;
    // Adds the end of the scenario itself, so callers pass their commands without one.
    play(s.end(), plan);
  }
  std::shared_ptr<vell::dsound::testing::LogRecorder> reports = std::make_shared<vell::dsound::testing::LogRecorder>();
};

TEST_F(AudioNatives, EachNativeReachesTheManager) {
  StreamBuilder s;
  // The arguments of kCreate are the id, class, resource, volume, pan and pitch. The later calls
  // change the volume to 2000 and the pan to -30, while class 2 and pitch 100 stay as created.
  s.command(call(kCreate, {3, 2, kClickSound, 5000, 10, 100}))
      .command(call(kCreate, {4, 0, kLoopSound, 10000, 0, 0}))
      .command(call(kPlay, {3, 1, 0}))
      .command(call(kSetVolume, {3, 2000, 0}))
      .command(call(kSetProperty, {3, AudioManager::kPan, -30}))
      .command(store(0, kGetProperty, {3, AudioManager::kPan}))
      .command(store(1, kGetProperty, {3, AudioManager::kPlaying}))
      .command(store(2, kExists, {3}))
      .command(store(3, kExists, {9}))
      // Ids without a sound are ignored.
      .command(call(kPlay, {9, 1, 1}))
      .command(call(kSetVolume, {9, 1, 0}))
      .command(call(kStopOne, {3, 0}))
      .command(store(4, kGetProperty, {3, AudioManager::kPlaying}))
      .command(call(kDelete, {4}))
      .command(call(kCreate, {INT_MAX, 0, kClickSound, 10000, 0, 0}))
      .command(call(kCreate, {INT_MAX - 1, 0, kClickSound, 10000, 0, 0}))
      .command(call(kDeleteRange, {INT_MAX - 1, INT_MAX}));
  playNatives(s);
  // The calls for id 9 count here too: an id without a sound is no error and leaves no report.
  EXPECT_TRUE(reports->lines.empty());
  EXPECT_EQ(run->intVar(0), -30);
  EXPECT_EQ(run->intVar(1), 1);
  EXPECT_EQ(run->intVar(2), 1);
  EXPECT_EQ(run->intVar(3), 0);
  EXPECT_EQ(run->intVar(4), 0);
  // Sound 4 went through kDelete, and the two largest ids through kDeleteRange, whose last id is
  // included.
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{3})) << "a stopped sound stays unless it was to go on its stop";
  const Sound& sound = *manager->findSound(3);
  EXPECT_EQ(sound.audioClass(), 2);
  EXPECT_FALSE(sound.deleteOnStop());
  EXPECT_EQ(voiceOf(3).volume, 2000);
  EXPECT_EQ(voiceOf(3).pan, -30);
  EXPECT_EQ(voiceOf(3).pitch, 100);
}

TEST_F(AudioNatives, ShortStacksAndOtherCellTypesAreReported) {
  StreamBuilder s;
  // This sound is the witness: its volume of 5000 must still be readable after the two refused
  // calls.
  s.command(call(kCreate, {3, 0, kClickSound, 5000, 0, 0}))
      // Two arguments, the top cell and the result cell are four; one argument makes three.
      .command(call(kGetProperty, {3}))
      .command(cmd::statement(Expr().nativeCall(kDelete, {Expr().f64(3)}).pop().halt()))
      .command(store(1, kGetProperty, {3, AudioManager::kVolume}));
  playNatives(s);
  // One report for each refused call, in the order of the calls: the missing property argument
  // first, then the delete whose id is a floating-point cell. The scenario runs on after both.
  ASSERT_EQ(reports->lines.size(), 2u);
  EXPECT_NE(reports->lines[0].find(u"Short stack size."), std::u16string::npos);
  EXPECT_NE(reports->lines[1].find(u"Type mismatch."), std::u16string::npos);
  EXPECT_EQ(run->intVar(1), 5000) << "the sound outlives the refused delete";
}

}  // namespace
}  // namespace kiv
