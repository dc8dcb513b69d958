// Sounds of the audio manager played through the real player on the virtual device: what the
// mixer renders, when streams stop, a replay of a finished stream, fade-out stops, waits for a
// sound, and endless sounds restored by a load.
#include <gtest/gtest.h>

#include <memory>

#include "engine/media/audio_commands.h"
#include "engine/media/audio_manager.h"
#include "engine/media/audio_player_direct_sound.h"
#include "engine/media/sound_buffer.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_audio.h"
#include "tests/engine/media/media_fixture.h"
#include "tests/support/audio_signal.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/war_writer.h"
#include "tests/support/wav_writer.h"

namespace kiv {
namespace {

using namespace vell::testsupport;
using vell::platform::headless::kAudioStepFrames;
using vell::platform::headless::pumpAudio;
namespace value = vell::testsupport::value;
namespace kind = vell::testsupport::kind;

constexpr std::uint32_t kSegmentFrames = 16538;

// The source frames a counter clip's output shows, -1 for silence.
std::vector<std::int64_t> framesOf(const std::vector<std::int16_t>& out) {
  std::vector<std::int64_t> f(out.size() / 2);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = counterFrame(out[2 * i], out[2 * i + 1]);
  return f;
}

class Playback : public vell::dsound::testing::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    vell::testsupport::resetFrameworkState();
  }
  void TearDown() override {
    if (commands) commands->cancel();
    commands.reset();
    manager.reset();
    player.reset();
    run.reset();
    MediaTest::TearDown();
  }
  // The scenario with the sound files of the folder as resources 0..n-1, the stream, and the
  // manager over the real player.
  void load(std::vector<ResEntry> resources, const StreamBuilder& s = StreamBuilder().end()) {
    InterpScenarioPlan plan;
    plan.resources = std::move(resources);
    run = std::make_unique<ScenarioRunner>(interpScenario(s, plan).bytes(), folder.wide("game.sec5"));
    ASSERT_TRUE(run->ok());
    player = std::make_shared<AudioPlayerDirectSound>(nullptr, folder.wide(), AudioFader::Timer::kManual);
    ASSERT_TRUE(player->hasDevice());
    manager = std::make_unique<AudioManager>(run->reader);
    manager->setPlayer(player);
    commands = std::make_unique<AudioCmdExecutor>(*manager, run->execSpeed);
    run->decoder->addExecutor(commands.get());
    run->context->addGameHolder(manager.get());
  }
  // Virtual time and the device move on together, one 10 ms device step at a time.
  std::vector<std::int16_t> playFor(std::uint32_t ms) {
    std::vector<std::int16_t> out;
    for (std::uint32_t t = 0; t < ms; t += 10) {
      run->runForMs(10);
      const auto step = pumpAudio(kAudioStepFrames);
      out.insert(out.end(), step.begin(), step.end());
    }
    return out;
  }
  bool playing(std::int32_t id) { return manager->getSoundProperty(id, AudioManager::kPlaying) == 1; }

  std::unique_ptr<ScenarioRunner> run;
  std::shared_ptr<AudioPlayerDirectSound> player;
  std::unique_ptr<AudioManager> manager;
  std::unique_ptr<AudioCmdExecutor> commands;
};

TEST_F(Playback, AStreamedTwoSecondClipStopsAtTheSegmentBoundaryAfterItsData) {
  WarArchive war;
  WarEntryPlan streamed;
  streamed.flags = 1;
  streamed.format = pcmFormatBlock(2, 44100, 16);
  streamed.samples = sampleBytes(counterClip(88200));
  war.entries = {streamed};
  put("a.war", writeWar(war));
  load({{"stream", "audio", "file-war", {{"path", "a.war"}, {"arc-index", 0}}}});
  manager->createSound(1, 0, 0, 10000, 0, 0)->play(true, false);
  ASSERT_TRUE(std::dynamic_pointer_cast<vell::dsound::StreamSoundBuffer>(player->bufferOf(0)));
  // The data end at 2 s; the worker stops the ring at the sixth segment boundary (2.25 s).
  const std::uint32_t boundary = 6 * kSegmentFrames;
  const auto out = pumpAudio(boundary / kAudioStepFrames * kAudioStepFrames);
  EXPECT_TRUE(playing(1));
  pumpAudio(kAudioStepFrames);
  EXPECT_FALSE(playing(1));
  const auto frames = framesOf(out);
  for (std::int64_t i = 0; i < 88200; ++i) ASSERT_EQ(frames[i], i) << i;
  for (std::size_t i = 88200; i < frames.size(); ++i) ASSERT_EQ(frames[i], -1) << i;
  // Stopped at its end: the sound stays, not playing, until something removes it.
  EXPECT_NE(manager->findSound(1), nullptr);
  EXPECT_EQ(manager->getSoundProperty(1, AudioManager::kLength), 88200);
}

TEST_F(Playback, AFinishedStreamPlayedAgainPlaysWholeAgain) {
  // Four seconds: longer than the ring, streamed by default.
  put("long.wav", pcmWav16(counterClip(176400), 2, 44100));
  StreamBuilder s;
  s.command(Command(0x114).option(0, value::integer(3))).end();
  load({{"long", "audio", "file-wav", {{"path", "long.wav"}}}}, s);
  manager->createSound(3, 0, 0, 10000, 0, 0)->play(true, false);
  pumpAudio(200000);
  ASSERT_FALSE(playing(3));
  // 0x114 plays it from its start; past the ring's three seconds it still reads on.
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  ASSERT_TRUE(playing(3));
  const auto frames = framesOf(pumpAudio(176400));
  for (const std::int64_t at : {0, 44100, 132299, 132300, 154350, 176399}) EXPECT_EQ(frames[at], at) << at;
}

TEST_F(Playback, AFadeOutStopFadesInTicksAndStopsOnTheManagersTimer) {
  put("tone.wav", pcmWav16(counterClip(88200), 2, 44100));
  load({{"tone", "audio", "file-wav", {{"path", "tone.wav"}}}});
  manager->createSound(1, 0, 0, 10000, 0, 0)->play(true, true);
  const std::uint64_t t0 = vell::platform::headless::nowMs();
  manager->stopSound(1, 500);
  // Half way through the fade (25 ticks) the clip sounds at 5000, its output about half.
  for (int i = 0; i < 25; ++i) player->fader().tick();
  EXPECT_EQ(player->getVolume(0), attenuationToVolume(volumeToAttenuation(5000)));
  for (int i = 0; i < 25; ++i) player->fader().tick();
  const auto out = pumpAudio(100);
  EXPECT_EQ(out, std::vector<std::int16_t>(200, 0));
  EXPECT_TRUE(playing(1));
  run->runForMs(519);
  EXPECT_NE(manager->findSound(1), nullptr);
  run->runForMs(1);
  EXPECT_EQ(vell::platform::headless::nowMs() - t0, 520u);
  EXPECT_EQ(manager->findSound(1), nullptr);
  EXPECT_EQ(player->bufferOf(0), nullptr);
}

TEST_F(Playback, AWaitEndsOnThePollAfterTheClipEnds) {
  // Half a second, loaded whole: it stops right after its last frame.
  put("half.wav", pcmWav16(counterClip(22050), 2, 44100));
  StreamBuilder s;
  s.command(Command(0x110).option(0, value::integer(1)).option(2, value::integer(0)).option(3, value::boolean(false)))
      .command(Command(0x116).option(0, value::integer(1)).option(1, value::boolean(false)))
      .command(cmd::statement(Expr().assign(0, {0}, Expr().i32(1), kind::i32).halt()))
      .end();
  load({{"half", "audio", "file-wav", {{"path", "half.wav"}}}}, s);
  run->start();
  ASSERT_TRUE(run->runUntilExecuting(AudioCmdExecutor::kWaitCode));
  playFor(500);
  EXPECT_FALSE(playing(1));
  EXPECT_EQ(run->intVar(0), 0);
  playFor(50);
  EXPECT_EQ(run->intVar(0), 1);
}

TEST_F(Playback, ASavedEndlessSoundRestartsFromItsStartAfterALoad) {
  WarArchive war;
  WarEntryPlan once;
  once.format = pcmFormatBlock(2, 44100, 16);
  once.samples = sampleBytes(counterClip(4410));
  WarEntryPlan endless = once;
  endless.loopCount = -1;
  war.entries = {endless, once};
  put("loops.war", writeWar(war));
  load({{"endless", "audio", "file-war", {{"path", "loops.war"}, {"arc-index", 0}}},
        {"once", "audio", "file-war", {{"path", "loops.war"}, {"arc-index", 1}}}});
  manager->createSound(1, 0, 0, 7000, 0, 0)->play(true, true);
  manager->createSound(2, 0, 1, 10000, 0, 0)->play(true, true);
  EXPECT_TRUE(manager->findSound(1)->loopingPlay());
  pumpAudio(3000);
  ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  ASSERT_TRUE(run->load(saved));
  // The one-shot deleteOnStop sound is not restored; the endless one plays from frame 0.
  EXPECT_EQ(manager->findSound(2), nullptr);
  ASSERT_TRUE(playing(1));
  EXPECT_EQ(manager->getVolume(1), 7000);
  player->setVolume(manager->findSound(1)->voice(), 10000);
  const auto frames = framesOf(pumpAudio(5000));
  EXPECT_EQ(frames[0], 0);
  EXPECT_EQ(frames[4409], 4409);
  EXPECT_EQ(frames[4410], 0);
}

}  // namespace
}  // namespace kiv
