// The audio player on the virtual sound device: readers chosen by the resource entry, the voice
// table, volumes in the device's attenuation, fades in fader ticks, and what the mixer renders.
#include "engine/media/audio_player_direct_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "engine/media/sound_buffer.h"
#include "engine/media/wave_reader.h"
#include "engine/script/sec_reader.h"
#include "framework/io/stream_memory.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/headless/headless_audio.h"
#include "tests/engine/media/media_fixture.h"
#include "tests/support/audio_encoder.h"
#include "tests/support/audio_signal.h"
#include "tests/support/log_capture.h"
#include "tests/support/sec_writer.h"
#include "tests/support/war_writer.h"
#include "tests/support/wav_writer.h"

namespace kiv {
namespace {

using namespace vell::testsupport;
using vell::platform::headless::pumpAudio;

// Checks the conversion between script volumes and device attenuation, then drives a player over
// resource entries read from a scenario built in memory. A test puts sound files in its folder,
// calls open to fill the reader and makePlayer to build the player over a base folder, and then
// addresses voices by the handle createVoice returns. Time moves only when a test asks for it:
// render advances the virtual device by a number of frames, and fader().tick() advances the fades.
// The two clocks are independent, so a fade can run to its end without a single frame being
// rendered.
TEST(VolumeConversion, TheTableOfTheDevicesAttenuation) {
  struct Case {
    std::int32_t volume, raw, back;
  };
  // The raw value is 2000 * log10(volume / 10000) cut toward zero, and the way back is cut as
  // well, so a round trip can drift upward: 7500 gives -249.88, kept as -249, which returns as
  // 7507. Volume 0 has no logarithm and maps to the floor of -10000.
  for (const Case& c : {Case{10000, 0, 10000}, Case{5000, -602, 5000}, Case{7500, -249, 7507}, Case{1000, -2000, 1000},
                        Case{1, -8000, 1}, Case{0, -10000, 0}, Case{9900, -8, 9908}}) {
    EXPECT_EQ(volumeToAttenuation(c.volume), c.raw) << c.volume;
    EXPECT_EQ(attenuationToVolume(c.raw), c.back) << c.raw;
  }
  // Not clamped: above full scale the attenuation turns positive (the buffer refuses it), and a
  // negative volume has none at all.
  EXPECT_EQ(volumeToAttenuation(20000), 602);
  // Strictly below the minimum, so a negative volume stays distinct from volume 0, which gives
  // exactly -10000.
  EXPECT_LT(volumeToAttenuation(-1), vell::dsound::DSBVOLUME_MIN);
}

// A scenario whose resources name the fixture files of the test's folder.
class PlayerTest : public vell::dsound::testing::MediaTest {
 protected:
  // The player goes first, while the device its voices belong to is still there. The null device
  // switch is global, so it is cleared here for every test; otherwise the silent test would mute
  // those that follow it.
  void TearDown() override {
    player.reset();
    vell::platform::selectNullAudio(false);
    MediaTest::TearDown();
  }
  // Call it before voice or openReader, which look resources up in the reader. The file bytes and
  // the stream are local, so the reader must have taken what it needs when this returns. A failed
  // ASSERT leaves only this helper, and the test itself carries on.
  void open(std::vector<ResEntry> resources) {
    const auto file = basicScenario().resources(std::move(resources)).bytes();
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(file.data(), file.size()));
    ASSERT_TRUE(reader.open(in, folder.wide("game.sec5")));
  }
  // The assembly's base is the scenario's folder (or a folder below it).
  void makePlayer() { makePlayer(folder.wide()); }
  // The manual timer leaves every fade step to the test's own tick calls, which makes the volumes
  // between steps exact. Calling it again replaces the earlier player and its voices.
  void makePlayer(std::u16string base) {
    player = std::make_unique<AudioPlayerDirectSound>(nullptr, std::move(base), AudioFader::Timer::kManual);
  }
  // Gives the voice's handle, or -1 when the sound does not open. The optional endless pointer is
  // handed on to createVoice.
  std::int32_t voice(std::int32_t resource, bool* endless = nullptr) {
    return player->createVoice(reader, reader.getResource(resource), endless);
  }
  // Interleaved stereo output of the device, `frames` long.
  static std::vector<std::int16_t> render(std::uint32_t frames) { return pumpAudio(frames); }

  SecReader reader;
  std::unique_ptr<AudioPlayerDirectSound> player;
};

TEST_F(PlayerTest, ReadersFollowTheEntrysStorage) {
  const auto pcm = sineWave(4410, 2, 44100, 441, 8000);
  put("a.wav", pcmWav16(pcm, 2, 44100));
  put("ima.wav", encodeWavFile(0x0011, pcm, 2, 44100));
  put("b.ogg", encodeOggVorbis(pcm, 2, 44100));
  WarArchive war;
  WarEntryPlan plain;
  plain.format = pcmFormatBlock(2, 44100, 16);
  plain.samples = sampleBytes(pcm);
  // Differs from the plain entry only in its loop: frames 100 to 2000, repeated without end
  // because the count is -1. Entry 3 below selects it through arc-index 1.
  WarEntryPlan looped = plain;
  looped.loopStart = 100;
  looped.loopEnd = 2000;
  looped.loopCount = -1;
  war.entries = {plain, looped};
  put("c.war", writeWar(war));
  put("sub/d.wav", pcmWav16(pcm, 2, 22050));
  open({
      {"pcm", "audio", "file-wav", {{"path", "a.wav"}}},                      // 0
      {"compressed", "audio", "file-wav", {{"path", "ima.wav"}}},             // 1
      {"ogg", "audio", "file-ogg", {{"path", "b.ogg"}}},                      // 2
      {"war", "audio", "file-war", {{"path", "c.war"}, {"arc-index", 1}}},    // 3
      {"war-no-index", "audio", "file-war", {{"path", "c.war"}}},             // 4
      {"not-audio", "image", "file-wav", {{"path", "a.wav"}}},                // 5
      {"other-storage", "audio", "file-mp3", {{"path", "a.wav"}}},            // 6
      {"missing", "audio", "file-wav", {{"path", "gone.wav"}}},               // 7
      {"no-path", "audio", "file-wav", {}},                                   // 8
      {"ogg-as-wav", "audio", "file-wav", {{"path", "b.ogg"}}},               // 9
      {"in-folder", "audio", "file-wav", {{"path", "sub\\d.wav"}}},           // 10
  });
  makePlayer();
  // Names the concrete reader class. "war" is what remains after the three casts fail, so a new
  // reader type would be reported as "war" until it gets a cast of its own.
  const auto kindOf = [&](std::int32_t i) -> std::string {
    const auto r = player->openReader(reader, reader.getResource(i));
    if (!r) return "none";
    if (dynamic_cast<vell::dsound::PlainWavFileReader*>(r.get())) return "plain";
    if (dynamic_cast<vell::dsound::AcmWavFileReader*>(r.get())) return "compressed";
    if (dynamic_cast<vell::dsound::OggFileReader*>(r.get())) return "ogg";
    return "war";
  };
  // Position i belongs to resource i above. An archive without an arc-index yields no reader
  // instead of falling back to sound 0, and the storage name decides the reader, so an Ogg file
  // declared as file-wav is not recognised by its content.
  const std::vector<std::string> expected = {"plain", "compressed", "ogg",  "war",  "none", "none",
                                             "none",  "none",       "none", "none", "plain"};
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(expected.size()); ++i) EXPECT_EQ(kindOf(i), expected[i]) << i;
  EXPECT_EQ(kindOf(99), "none");

  bool endless = false;
  EXPECT_TRUE(player->getLoopInfo(reader, reader.getResource(3), &endless));
  EXPECT_TRUE(endless);
  // The flag is still true from the archive clip, so the false below shows that the call writes it
  // for sounds without a loop too.
  EXPECT_TRUE(player->getLoopInfo(reader, reader.getResource(0), &endless));
  EXPECT_FALSE(endless);
  EXPECT_FALSE(player->getLoopInfo(reader, reader.getResource(7), &endless));
  EXPECT_FALSE(player->getLoopInfo(reader, nullptr, &endless));
  EXPECT_EQ(voice(4), -1);
  // The samples are 4410 frames labelled 22050 Hz. The length stays 4410 and is not turned into
  // the 8820 frames the clip lasts at the device's 44100 Hz.
  const std::int32_t h = voice(10);
  EXPECT_EQ(player->getSampleRate(h), 22050);
  EXPECT_EQ(player->getLength(h), 4410) << "frames, at the file's own rate";
}

// A sound that does not open is logged as a warning with its file's name and why, once.
TEST_F(PlayerTest, SoundsThatDoNotOpenAreLoggedWithTheirNameAndWhy) {
  const auto pcm = sineWave(441, 1, 44100, 441, 8000);
  const std::vector<std::uint8_t> wav = pcmWav16(pcm, 1, 44100);
  // Twenty bytes end inside the header, before any sample.
  put("cut.wav", std::vector<std::uint8_t>(wav.begin(), wav.begin() + 20));
  // One byte repeated 300 times can never form the "OggS" mark that starts an Ogg page.
  put("noise.ogg", std::vector<std::uint8_t>(300, 0x4F));
  WarArchive war;
  WarEntryPlan plain;
  plain.format = pcmFormatBlock(1, 44100, 16);
  plain.samples = sampleBytes(pcm);
  war.entries = {plain};
  put("one.war", writeWar(war));
  // A folder with a sound's name exists on disk but cannot be read as a file, which must be told
  // apart from a missing one.
  std::filesystem::create_directories(folder.path() / "folder.wav");
  open({
      {"cut", "audio", "file-wav", {{"path", "cut.wav"}}},                  // 0
      {"noise", "audio", "file-ogg", {{"path", "noise.ogg"}}},              // 1
      {"beyond", "audio", "file-war", {{"path", "one.war"}, {"arc-index", 3}}},  // 2
      {"missing", "audio", "file-wav", {{"path", "gone.wav"}}},             // 3
      {"folder", "audio", "file-wav", {{"path", "folder.wav"}}},            // 4
  });
  makePlayer();
  const std::u16string damaged = u": its data are damaged or in a format this program does not read.";
  // Indexed like the resources above. An archive sound is named by its index as well as its file,
  // since the archive's name alone would not say which sound failed.
  const std::u16string told[] = {
      u"Cannot play the sound " + folder.wide("cut.wav") + damaged,
      u"Cannot play the sound " + folder.wide("noise.ogg") + damaged,
      u"Cannot play the sound 3 of the archive " + folder.wide("one.war") + damaged,
      u"Cannot play the sound " + folder.wide("gone.wav") + u": the file is missing.",
      u"Cannot play the sound " + folder.wide("folder.wav") + u": it is not a regular file.",
  };
  for (std::int32_t i = 0; i < 5; ++i) {
    // A fresh capture for each resource keeps the warnings of one from being counted for the next.
    const kiv::testing::LogCapture warnings(3);
    EXPECT_EQ(voice(i), -1) << i;
    // The second try must fail like the first but add no line to the log.
    EXPECT_EQ(voice(i), -1) << i;
    std::vector<std::u16string> named;
    // Other warnings may be logged on the way, so only lines that begin with the player's own
    // wording are compared.
    for (const auto& line : warnings.lines())
      if (line.rfind(u"Cannot play", 0) == 0) named.push_back(line);
    EXPECT_EQ(named, std::vector<std::u16string>{told[i]}) << "once, for two tries: " << i;
  }
}

TEST_F(PlayerTest, TheBaseFolderComesBeforeThePath) {
  put("sound/bgm/a.wav", pcmWav16(sineWave(100, 1, 44100, 441, 100), 1, 44100));
  open({{"a", "audio", "file-wav", {{"path", "bgm/a.wav"}}}});
  makePlayer(folder.wide("sound"));
  EXPECT_NE(player->openReader(reader, reader.getResource(0)), nullptr);
  // The same entry now resolves to bgm/a.wav directly under the test's folder, where nothing was
  // written.
  makePlayer();
  EXPECT_EQ(player->openReader(reader, reader.getResource(0)), nullptr);
  // Without a base the path is taken as it stands (relative to the working folder).
  makePlayer(u"");
  EXPECT_EQ(player->openReader(reader, reader.getResource(0)), nullptr);
}

TEST_F(PlayerTest, AReleasedSlotIsTheNextVoice) {
  put("a.wav", pcmWav16(sineWave(100, 2, 44100, 441, 100), 2, 44100));
  open({{"a", "audio", "file-wav", {{"path", "a.wav"}}}});
  makePlayer();
  EXPECT_EQ(voice(0), 0);
  EXPECT_EQ(voice(0), 1);
  EXPECT_EQ(voice(0), 2);
  // Frees a slot in the middle. The next voice takes 1, the lowest free handle, and with 0 to 2 in
  // use again the one after it extends the table to 3.
  player->releaseVoice(1);
  EXPECT_EQ(voice(0), 1);
  EXPECT_EQ(voice(0), 3);
  // Handles outside the table address nothing.
  EXPECT_EQ(player->getVolume(9), 0);
  // The fallbacks differ by query: the volume is 0, while position and length give -1 because 0
  // would be a valid answer for them.
  EXPECT_EQ(player->getPosition(-1), -1);
  EXPECT_EQ(player->getLength(9), -1);
  EXPECT_FALSE(player->isPlaying(9));
}

TEST_F(PlayerTest, TheClipComesOutUnchangedAtFullVolumeAndScaledBelow) {
  // 2000 stereo frames are 4000 interleaved samples. Rendering 2100 frames therefore leaves 200
  // samples that must be silent.
  const auto clip = counterClip(2000);
  put("a.wav", pcmWav16(clip, 2, 44100));
  open({{"a", "audio", "file-wav", {{"path", "a.wav"}}}});
  makePlayer();
  ASSERT_TRUE(player->hasDevice());
  const std::int32_t h = voice(0);
  player->play(h, true, nullptr);
  EXPECT_TRUE(player->isPlaying(h));
  auto out = render(2100);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 4000), clip);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 4000, out.end()), std::vector<std::int16_t>(200, 0));
  EXPECT_FALSE(player->isPlaying(h));

  // At 5000 (-602) every sample is about half; the mixer rounds its gain, so within one step.
  player->setVolume(h, 5000);
  EXPECT_EQ(player->getVolume(h), 5000);
  player->play(h, true, nullptr);
  out = render(2000);
  // Taken from the whole-number attenuation, not from 5000 / 10000: the result is about 0.500035,
  // the gain the device is really given.
  const double gain = std::pow(10.0, -602 / 2000.0);
  for (std::size_t i = 0; i < clip.size(); ++i) EXPECT_NEAR(out[i], clip[i] * gain, 1.0) << i;
}

TEST_F(PlayerTest, FadesAdvanceInFaderTicks) {
  put("a.wav", pcmWav16(sineWave(44100, 2, 44100, 441, 8000), 2, 44100));
  open({{"a", "audio", "file-wav", {{"path", "a.wav"}}}});
  makePlayer();
  const std::int32_t h = voice(0);
  // From 10000 to 0 in 1000 ms takes 100 ticks of 10 ms, so each tick lowers the volume by 100:
  // 9900 after the first, 100 after the 99th, 0 after the last.
  player->fadeVolume(h, 0, 1000);
  EXPECT_TRUE(player->fader().isTimerRunning());
  player->fader().tick();
  // Read back through the attenuation, 9900 appears as 9908, hence the round trip in the expected
  // value.
  EXPECT_EQ(player->getVolume(h), attenuationToVolume(volumeToAttenuation(9900)));
  for (int i = 0; i < 98; ++i) player->fader().tick();
  EXPECT_EQ(player->getVolume(h), attenuationToVolume(volumeToAttenuation(100)));
  player->fader().tick();
  EXPECT_EQ(player->getVolume(h), 0);
  EXPECT_FALSE(player->fader().isTimerRunning());

  // A stop during a fade lands on its target; a volume set during one cancels it.
  player->setVolume(h, 10000);
  player->fadeVolume(h, 2000, 1000);
  // One tick of this fade reaches only 9920, so the 2000 found after the stop must come from the
  // jump to the target.
  player->fader().tick();
  player->play(h, true, nullptr);
  player->stop(h);
  EXPECT_EQ(player->getVolume(h), attenuationToVolume(volumeToAttenuation(2000)));
  EXPECT_FALSE(player->isPlaying(h));
  player->fadeVolume(h, 10000, 1000);
  player->fader().tick();
  player->setVolume(h, 3000);
  EXPECT_FALSE(player->fader().isTimerRunning());
  // With the fade cancelled this tick must change nothing. The volume stays at 3000, read back as
  // 3002.
  player->fader().tick();
  EXPECT_EQ(player->getVolume(h), attenuationToVolume(volumeToAttenuation(3000)));
  // Releasing a fading voice drops its fade.
  player->fadeVolume(h, 0, 1000);
  player->releaseVoice(h);
  // Slots are reused, so a fade left behind could act on the next voice given this handle.
  EXPECT_EQ(player->fader().runningCount(), 0);
}

TEST_F(PlayerTest, WithoutADeviceVoicesAreSilentAndKeepWorking) {
  // Must come before makePlayer, since the player looks for its device when it is built.
  vell::platform::selectNullAudio(true);
  put("a.wav", pcmWav16(sineWave(4410, 2, 44100, 441, 8000), 2, 44100));
  open({{"a", "audio", "file-wav", {{"path", "a.wav"}}}});
  makePlayer();
  EXPECT_FALSE(player->hasDevice());
  const std::int32_t h = voice(0);
  ASSERT_EQ(h, 0);
  player->play(h, true, nullptr);
  EXPECT_FALSE(player->isPlaying(h));
  EXPECT_EQ(player->getVolume(h), 10000);
  EXPECT_EQ(player->getPosition(h), -1);
  // Length comes from the sound file and is known without a device, while the position needs a
  // playing buffer and stays -1.
  EXPECT_EQ(player->getLength(h), 4410);
  player->fadeVolume(h, 0, 500);
  // With no buffer to fade, the fader is not started at all.
  EXPECT_FALSE(player->fader().isTimerRunning());
  EXPECT_EQ(player->bufferOf(h), nullptr);
}

}  // namespace
}  // namespace kiv
