// The audio manager's rules over a player that records what it is asked: activity by class,
// class volumes down the chain, fade-out stops on the manager's timer, and the saved record.
#include "engine/media/audio_manager.h"

#include <gtest/gtest.h>

#include <climits>
#include <span>

#include "engine/script/sec_reader.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/headless/headless.h"
#include "tests/support/headless_test.h"
#include "tests/support/recording_player.h"
#include "tests/support/scenario_runner_loop.h"
#include "tests/support/sec_writer.h"

namespace kiv {
namespace {

using testing::RecordingPlayer;
using vell::testsupport::ResEntry;

// Checks the audio manager against a player that records its calls, with the resource table read
// from a small scenario and time taken from a virtual clock. Sounds belong to classes, and classes
// form parent chains that decide both how loud a sound is and whether it has a voice at all. Tests
// change a class or a sound, then compare the manager's own state with the voice in the player,
// since the two may differ on purpose. Later tests advance the clock to complete fade-out stops
// and round-trip the saved record. These constants are resource indexes and must follow the order
// of the table below.
constexpr std::int32_t kLoop = 0, kClick = 1, kMissing = 2, kVoice = 3;

// The order gives the indexes used above. The tests rely on entry 0 being an endless clip and on
// entry 2 yielding no voice.
std::vector<ResEntry> audioResources() {
  return {
      {"loop-bgm", "audio", "file-ogg", {{"path", "bgm.ogg"}}},
      {"click", "audio", "file-wav", {{"path", "click.wav"}}},
      {"missing-voice", "audio", "file-wav", {{"path", "gone.wav"}}},
      {"voice", "audio", "file-wav", {{"path", "v.wav"}}},
  };
}

// The reader is opened before the manager is built on it, and it is declared first, so it also
// outlives the manager.
class AudioManagerTest : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    const auto file = vell::testsupport::basicScenario().resources(audioResources()).bytes();
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    ASSERT_TRUE(reader.open(in, u"/tmp/audio-manager/game.sec5"));
    manager = std::make_unique<AudioManager>(reader);
    manager->setPlayer(player);
  }
  void TearDown() override {
    // Released by hand so that the manager, which may still have a timer scheduled, is gone before
    // the base class takes its environment down.
    manager.reset();
    HeadlessTest::TearDown();
  }
  // Runs the timer tasks due up to virtual time `ms`.
  void runTimersAt(std::uint64_t ms) { vell::testsupport::runPassesForMs(ms - vell::platform::headless::nowMs()); }
  // For sounds that exist and have a voice. Voice -1 makes at() throw, but an unknown id would
  // dereference null.
  RecordingPlayer::Voice& voiceOf(std::int32_t id) { return player->voices.at(manager->findSound(id)->voice()); }

  SecReader reader;
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
  std::unique_ptr<AudioManager> manager;
};

// Volumes run to a full scale of 10000. With both classes at 3333 and the sound at 10000, the
// first level gives 3333 and the second 3333 * 3333 / 10000 = 1110.88, cut to 1110.
TEST_F(AudioManagerTest, ClassVolumesMultiplyDownTheChainTruncatingAtEachLevel) {
  struct Case {
    std::int32_t root, child, sound, expected;
  };
  for (const Case& c : {Case{5000, 5000, 10000, 2500}, Case{3333, 3333, 10000, 1110}, Case{10000, 7777, 5000, 3888},
                        Case{0, 10000, 10000, 0}}) {
    ASSERT_TRUE(manager->setClassParent(1, 0));
    manager->setClassVolume(0, c.root);
    manager->setClassVolume(1, c.child);
    manager->createSound(7, 1, kClick, c.sound, 0, 0);
    EXPECT_EQ(voiceOf(7).volume, c.expected) << c.root << " x " << c.child << " x " << c.sound;
    // The sound's own volume stays unscaled; the product goes to the voice alone. Otherwise
    // repeated class changes would wear the volume down.
    EXPECT_EQ(manager->getVolume(7), c.sound);
  }
  // A class volume change reaches every voice at once; a sound without a class is not scaled.
  manager->createSound(8, -1, kClick, 6000, 0, 0);
  // The loop left class 1 at 10000 and sound 7 at 10000, so halving class 0 yields 5000. Sound 8
  // has class -1 and keeps 6000.
  manager->setClassVolume(0, 5000);
  EXPECT_EQ(voiceOf(7).volume, 5000);
  EXPECT_EQ(voiceOf(8).volume, 6000);
  // Script volumes far above full scale reach the player large, not wrapped.
  manager->setClassVolume(0, 10000);
  manager->setClassVolume(1, 10000);
  // With both classes at full scale the result is INT_MAX itself, but the product on the way,
  // INT_MAX * 10000, does not fit in 32 bits.
  manager->findSound(7)->setVolume(INT_MAX, 0);
  EXPECT_EQ(voiceOf(7).volume, INT_MAX);
}

// After the first two links the chain is 2 to 1 to 0. Making 2 the parent of 0 would close a ring,
// and a walk up the chain would never end. A class cannot be its own parent either, and neither
// class 40 nor parent -1 is accepted.
TEST_F(AudioManagerTest, ParentLinksRefuseCyclesAndForeignClasses) {
  EXPECT_TRUE(manager->setClassParent(1, 0));
  EXPECT_TRUE(manager->setClassParent(2, 1));
  EXPECT_FALSE(manager->setClassParent(0, 2));
  EXPECT_FALSE(manager->setClassParent(3, 3));
  EXPECT_FALSE(manager->setClassParent(40, 0));
  EXPECT_FALSE(manager->setClassParent(3, -1));
  // The refused link left no trace: class 0 still has no parent.
  EXPECT_EQ(manager->audioClass(0)->parent, -1);
  // A later parent replaces an earlier one.
  EXPECT_TRUE(manager->setClassParent(2, 0));
  EXPECT_EQ(manager->audioClass(2)->parent, 0);
}

// Class 1 is on itself but hangs below class 0, which is off, so its sounds are inactive and hold
// no voice. Playing an endless clip in that state is remembered as an intent; a finite clip's play
// is forgotten.
TEST_F(AudioManagerTest, AnEndlessClipInASwitchedOffClassStartsWhenTheClassComesOn) {
  manager->setClassParent(1, 0);
  manager->audioClass(0)->enabled = false;
  Sound* s = manager->createSound(3, 1, kLoop, 10000, 0, 0);
  EXPECT_FALSE(s->active());
  EXPECT_EQ(s->voice(), -1);
  EXPECT_TRUE(s->endlessLoop());
  EXPECT_EQ(manager->getSoundProperty(3, AudioManager::kHasVoice), 0);
  EXPECT_EQ(manager->getSoundProperty(3, AudioManager::kLength), -1);
  s->play(false, true);
  EXPECT_TRUE(s->loopingPlay());
  // A finite clip started while silent is simply not heard.
  manager->createSound(4, 1, kVoice, 10000, 0, 0)->play(true, false);
  EXPECT_FALSE(manager->findSound(4)->loopingPlay());

  // Cleared so that the list below holds just what the switch causes.
  player->calls.clear();
  manager->audioClass(0)->enabled = true;
  // Setting the flag does not touch the sounds by itself; this call brings the voices in line with
  // it.
  manager->updateEnabled();
  ASSERT_NE(s->voice(), -1);
  EXPECT_TRUE(voiceOf(3).playing);
  // Both sounds get a voice, but only the endless one is started. Sound 3 is created and started
  // before sound 4 is created.
  EXPECT_EQ(player->calls, (std::vector<std::string>{"create", "play 0 start", "create"}));
  EXPECT_FALSE(voiceOf(4).playing);

  // Off again: the voices go, the endless sound stays and keeps its intent.
  manager->audioClass(1)->enabled = false;
  manager->updateEnabled();
  EXPECT_EQ(player->voicesInUse(), 0);
  EXPECT_TRUE(manager->findSound(3)->loopingPlay());
}

// The four sounds differ in one respect each. Sound 1 is finite and marked for deletion on stop,
// so it goes; sound 2 is marked too but endless, sound 3 is finite but not marked, and sound 4 is
// in another class.
TEST_F(AudioManagerTest, SwitchingAClassOffDiscardsItsSilentOneShots) {
  manager->createSound(1, 2, kClick, 10000, 0, 0)->play(true, true);
  manager->createSound(2, 2, kLoop, 10000, 0, 0)->play(true, true);
  manager->createSound(3, 2, kVoice, 10000, 0, 0)->play(true, false);
  manager->createSound(4, 5, kClick, 10000, 0, 0)->play(true, true);
  manager->audioClass(2)->enabled = false;
  manager->updateEnabled();
  EXPECT_EQ(manager->findSound(1), nullptr);
  ASSERT_NE(manager->findSound(2), nullptr);
  EXPECT_NE(manager->findSound(3), nullptr);
  EXPECT_NE(manager->findSound(4), nullptr);
  // The panel's test sample: the sounds of one class follow a switch of their own.
  manager->audioClass(2)->enabled = true;
  manager->updateEnabled();
  // Class 5 itself is still enabled; the switch alone silences sound 4, which goes as a finite
  // sound marked for deletion on stop. Sound 2 in class 2 is unaffected and has its voice back.
  manager->setFollowClassEnabled(5, false);
  EXPECT_EQ(manager->findSound(4), nullptr);
  EXPECT_NE(manager->findSound(2)->voice(), -1);
}

// The stop is due at 10000 + 500 + 20 = 10520 ms. At 10519 the sound must still exist, and one
// millisecond later it is gone, because it was started with deletion on stop.
TEST_F(AudioManagerTest, FadeOutStopCompletesOnTheTimerTwentyMillisecondsLate) {
  setClockMs(10000);
  manager->createSound(5, 0, kVoice, 8000, 0, 0)->play(true, true);
  const std::int32_t voice = manager->findSound(5)->voice();
  manager->stopSound(5, 500);
  // The sound's volume is the fade's target from the start, while the player does the gradual
  // change and the voice plays on.
  EXPECT_EQ(manager->getVolume(5), 0);
  EXPECT_EQ(player->calls.back(), "fade " + std::to_string(voice) + " 0 500");
  EXPECT_TRUE(manager->findSound(5)->fadeOutStopping());
  EXPECT_TRUE(player->voices[voice].playing);
  EXPECT_EQ(manager->due() / 1000000, 10520u);
  runTimersAt(10519);
  EXPECT_NE(manager->findSound(5), nullptr);
  runTimersAt(10520);
  EXPECT_EQ(manager->findSound(5), nullptr);
  EXPECT_EQ(player->voicesInUse(), 0);
  EXPECT_FALSE(manager->isScheduled());
}

// The one timer is set for the earliest stop, 2000 + 300 + 20 = 2320, and set again at each pass
// for what remains. The second fade ends at 3000, so at 2320 it has 680 ms left, and 20 more give
// 3020.
TEST_F(AudioManagerTest, TwoFadeOutStopsShareOneTimer) {
  setClockMs(2000);
  manager->createSound(1, 0, kVoice, 10000, 0, 0)->play(true, false);
  manager->createSound(2, 0, kLoop, 10000, 0, 0)->play(true, false);
  manager->stopSound(1, 300);
  manager->stopSound(2, 1000);
  EXPECT_EQ(manager->due() / 1000000, 2320u);
  runTimersAt(2320);
  // Neither sound was marked for deletion on stop, so both can still be looked up after their
  // stops complete.
  EXPECT_FALSE(manager->findSound(1)->fadeOutStopping());
  EXPECT_FALSE(voiceOf(1).playing);
  EXPECT_TRUE(manager->findSound(2)->fadeOutStopping());
  // 680 ms remain for the second: the next pass 20 ms after.
  EXPECT_EQ(manager->due() / 1000000, 2320u + 700u);
  runTimersAt(3020);
  EXPECT_FALSE(voiceOf(2).playing);
  // Completing the stop also clears the looping intent; otherwise the endless clip would start
  // again when its class is next switched on.
  EXPECT_FALSE(manager->findSound(2)->loopingPlay());
  EXPECT_FALSE(manager->isScheduled());
}

// Zero and a negative time both mean no fade. The volume therefore stays at 10000 instead of going
// to 0 as in a fade-out stop.
TEST_F(AudioManagerTest, ImmediateStopsKeepTheSoundUnlessItIsDeletedOnStop) {
  for (const std::int32_t ms : {0, -5}) {
    manager->createSound(1, 0, kVoice, 10000, 0, 0)->play(true, false);
    manager->createSound(2, 0, kVoice, 10000, 0, 0)->play(true, true);
    manager->stopSound(1, ms);
    manager->stopSound(2, ms);
    ASSERT_NE(manager->findSound(1), nullptr);
    EXPECT_FALSE(voiceOf(1).playing);
    EXPECT_EQ(manager->getVolume(1), 10000);
    EXPECT_EQ(manager->findSound(2), nullptr);
  }
  // Stopping an id that does not exist is ignored and must not leave a timer behind.
  manager->stopSound(99, 100);
  EXPECT_FALSE(manager->isScheduled());
}

TEST_F(AudioManagerTest, PropertiesByNumber) {
  manager->createSound(1, 0, kVoice, 4000, -300, 1200);
  manager->setSoundProperty(1, AudioManager::kPosition, 777);
  manager->setSoundProperty(1, AudioManager::kPan, 2500);
  manager->setSoundProperty(1, AudioManager::kLength, 5);  // read-only
  // In order of property number. The pan reads 2500, not the -300 it was created with, and no
  // entry reads 5, since the write to the length was ignored.
  const std::vector<std::int32_t> expected = {4000, 2500, 1200, 1, 0, 777, 44100, 22050, 0};
  for (std::int32_t p = 0; p < 9; ++p) EXPECT_EQ(manager->getSoundProperty(1, p), expected[p]) << p;
  manager->playSound(1, false, false);
  EXPECT_EQ(manager->getSoundProperty(1, AudioManager::kPlaying), 1);
  // An unknown id answers 0, whereas a sound that exists without a voice answers -1 for its
  // position.
  EXPECT_EQ(manager->getSoundProperty(42, AudioManager::kPosition), 0);
  // A voice that could not be made: the sound keeps its state and answers -1.
  manager->createSound(2, 0, kMissing, 10000, 0, 0);
  EXPECT_EQ(manager->getSoundProperty(2, AudioManager::kPosition), -1);
  EXPECT_EQ(manager->getSoundProperty(2, AudioManager::kVolume), 10000);
}

// The new sound starts fresh under the old id: it does not inherit the playing state, and one
// voice in use shows that the old one was given back.
TEST_F(AudioManagerTest, ReplacingAnIdReleasesTheOldVoice) {
  manager->createSound(1, 0, kVoice, 10000, 0, 0)->play(true, false);
  manager->createSound(1, 0, kClick, 10000, 0, 0);
  EXPECT_EQ(player->voicesInUse(), 1);
  EXPECT_EQ(voiceOf(1).name, "click");
  EXPECT_FALSE(voiceOf(1).playing);
}

// The ids sit at both ends of the 32-bit range. Counting from the first id to the last would take
// billions of steps and overflow past INT_MAX, so deletion has to go through the sounds held.
TEST_F(AudioManagerTest, RangeDeletionWalksOnlyTheSoundsItHolds) {
  for (const std::int32_t id : {INT_MIN, -4, 5, 9, INT_MAX - 1, INT_MAX}) manager->createSound(id, 0, kClick, 1, 0, 0);
  // A range whose start lies after its end deletes nothing.
  manager->deleteSounds(6, 5);
  EXPECT_EQ(manager->sounds().size(), 6u);
  // Both ends are included: 5, 9, INT_MAX - 1 and INT_MAX go, INT_MIN and -4 stay.
  manager->deleteSounds(5, INT_MAX);
  EXPECT_EQ(manager->sounds().size(), 2u);
  manager->deleteSounds(INT_MIN, INT_MAX);
  EXPECT_TRUE(manager->sounds().empty());
  EXPECT_EQ(player->voicesInUse(), 0);
}

std::vector<std::uint8_t> saveOf(AudioManager& m) {
  vell::io::ByteArrayOutputStream out;
  m.write(out);
  return std::vector<std::uint8_t>(out.buffer(), out.buffer() + out.length());
}

// Clearing comes first, so what is found afterwards came from the record. The previous sounds are
// gone even when reading throws.
bool loadInto(AudioManager& m, const std::vector<std::uint8_t>& bytes) {
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  m.clear();
  return m.read(in);
}

// The record is a count, then the sounds by ascending id, whatever order they were created in: id,
// class, resource name, the delete-on-stop and looping flags, volume, pan, pitch. A finite clip
// has looping 0 even while it plays, so it comes back stopped.
TEST_F(AudioManagerTest, SavedRecordByResourceName) {
  manager->createSound(2, 4, kLoop, 7000, -100, 300)->play(true, true);
  manager->createSound(-1, 3, kClick, 5000, 0, 0)->play(true, true);
  manager->createSound(9, 1, kVoice, 6000, 50, -60)->play(true, false);
  manager->createSound(12, 1, 77, 6000, 0, 0);  // no resource with that index
  vell::testsupport::Bytes expected;
  expected.u32(4);
  expected.i32(-1).i32(3).sized("click").u8(1).u8(0).i32(5000).i32(0).i32(0);
  expected.i32(2).i32(4).sized("loop-bgm").u8(1).u8(1).i32(7000).i32(-100).i32(300);
  expected.i32(9).i32(1).sized("voice").u8(0).u8(0).i32(6000).i32(50).i32(-60);
  expected.i32(12).i32(1).sized("").u8(0).u8(0).i32(6000).i32(0).i32(0);
  const auto bytes = saveOf(*manager);
  ASSERT_EQ(bytes, expected.data());

  // Loading restores the endless sound playing from its start and the stopped finite one;
  // the one-shot deleteOnStop sound and the one without resource are gone.
  player->calls.clear();
  ASSERT_TRUE(loadInto(*manager, bytes));
  ASSERT_EQ(manager->sounds().size(), 2u);
  EXPECT_TRUE(voiceOf(2).playing);
  EXPECT_TRUE(manager->findSound(2)->deleteOnStop());
  EXPECT_TRUE(manager->findSound(2)->loopingPlay());
  EXPECT_EQ(voiceOf(2).pan, -100);
  EXPECT_FALSE(voiceOf(9).playing);
  EXPECT_EQ(manager->getPitch(9), -60);
  EXPECT_EQ(player->voicesInUse(), 2);
}

TEST_F(AudioManagerTest, BrokenRecordsRaise) {
  manager->createSound(1, 0, kLoop, 10000, 0, 0)->play(true, false);
  const auto bytes = saveOf(*manager);
  // Cuts the record at each possible length, from no bytes at all to one byte short, so no field
  // may be read past the end without an error.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(loadInto(*manager, cut), vell::io::IOFormatException) << n;
  }
  vell::testsupport::Bytes renamed;
  // Complete in form, but its name is not in the resource table. That raises, unlike the sound
  // saved without a resource in the test above, which is quietly left out.
  renamed.u32(1).i32(1).i32(0).sized("renamed-bgm").u8(0).u8(1).i32(1).i32(0).i32(0);
  EXPECT_THROW(loadInto(*manager, renamed.data()), vell::io::IOFormatException);
}

// Creating and playing must work with no player at all: values that would come from a voice answer
// -1, and nothing counts as playing.
TEST_F(AudioManagerTest, WithoutPlayerSoundsKeepTheirState) {
  manager->setPlayer(nullptr);
  Sound* s = manager->createSound(1, 0, kLoop, 3000, 0, 0);
  s->play(true, false);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->getPosition(), -1);
  EXPECT_EQ(manager->getSoundProperty(1, AudioManager::kSampleRate), -1);
  // The endless flag is not known without a player, so nothing is remembered as playing.
  EXPECT_FALSE(s->loopingPlay());
  // A player installed later gives voices to sounds that become active from then on.
  manager->setPlayer(player);
  // The class is switched off and on to make the sound inactive and then active again, since
  // gaining a voice is tied to that change.
  manager->audioClass(0)->enabled = false;
  manager->updateEnabled();
  manager->audioClass(0)->enabled = true;
  manager->updateEnabled();
  EXPECT_NE(manager->findSound(1)->voice(), -1);
}

}  // namespace
}  // namespace kiv
