// The device and its mixer on the virtual sound device: what a secondary buffer takes, what it
// plays (exactly where the arithmetic is exact), volume and pan, frequency, notifications, and
// the static sound buffer over a reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/media/direct_sound.h"
#include "engine/media/sound_buffer.h"
#include "engine/media/sound_mixer.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/headless/headless_audio.h"
#include "tests/engine/media/media_fixture.h"
#include "tests/support/audio_signal.h"
#include "tests/support/war_writer.h"
#include "tests/support/wav_writer.h"

namespace vell::dsound {
namespace {

using platform::headless::pumpAudio;
using namespace vell::testsupport;

// Exercises the device, its buffers and the static sound buffer by filling them with known
// samples, advancing the virtual device by an exact number of frames and comparing the output.
// Nothing sounds until pumpAudio is called, so positions, notifications and stops can be checked
// to the frame. Counter clips carry their frame number in the samples, which lets a test read from
// the output which source frame was played. Buffer sizes and offsets are in bytes, while
// StaticSoundBuffer positions are in frames; in this format a frame is 4 bytes, giving 44100 * 4 =
// 176400 bytes a second.
constexpr WaveFormat kStereo16{1, 2, 44100, 176400, 4, 16};

// Holds one open device for each test. Buffers are locals of the tests and so go away before the
// device does.
class DirectSoundTest : public testing::MediaTest {
 protected:
  // The base fixture is set up first, so that the device opened here is the virtual one. A failure
  // to open it ends the test before its body runs.
  void SetUp() override {
    MediaTest::SetUp();
    ASSERT_TRUE(device.create(0));
  }

  // A buffer holding the samples (16-bit), in `format`.
  std::shared_ptr<DirectSoundBuffer> bufferOf(const std::vector<std::int16_t>& samples, WaveFormat format = kStereo16,
                                              std::uint32_t flags = kStaticBufferFlags) {
    // The buffer is made exactly as large as the samples, so a one-shot play ends with the last of
    // them. A refused format or flag gives null, which the caller has to check.
    const auto bytes = sampleBytes(samples);
    auto b = device.createSoundBuffer(BufferDesc{flags, static_cast<std::uint32_t>(bytes.size()), format});
    if (!b) return b;
    fillBuffer(*b, bytes);
    return b;
  }

  // A lock from offset 0 over the whole buffer cannot wrap, so the second piece is not asked for.
  // The pointer is good only until unlock.
  static void fillBuffer(DirectSoundBuffer& b, const std::vector<std::uint8_t>& bytes) {
    void* p = nullptr;
    std::uint32_t n = 0;
    ASSERT_EQ(b.lock(0, static_cast<std::uint32_t>(bytes.size()), &p, &n, nullptr, nullptr), LockResult::Ok);
    std::memcpy(p, bytes.data(), n);
    ASSERT_TRUE(b.unlock(p, n, nullptr, 0));
  }

  DirectSound device;
};

TEST_F(DirectSoundTest, TheOutputIsFortyFourKiloHertzSixteenBitStereo) {
  // The count is 1 because SetUp has already created the device.
  EXPECT_EQ(platform::headless::openAudioDeviceCount(), 1u);
  EXPECT_TRUE(device.createPrimaryBuffer());
  EXPECT_TRUE(device.setPrimaryFormat());
  EXPECT_EQ(device.primaryFormat(), kStereo16);
}

TEST_F(DirectSoundTest, WithoutADeviceTheGameStaysSilent) {
  platform::selectNullAudio(true);
  // A second object is needed, because the fixture's own device was opened before the null device
  // was selected.
  DirectSound none;
  EXPECT_FALSE(none.create(0));
  EXPECT_FALSE(none.createPrimaryBuffer());
  EXPECT_FALSE(none.setPrimaryFormat());
  EXPECT_EQ(none.createSoundBuffer(BufferDesc{kStaticBufferFlags, 400, kStereo16}), nullptr);
  PlainWavFileReader reader;
  // Reading a file needs no device, so the failure of create below is down to the missing device
  // and not to the reader.
  ASSERT_TRUE(reader.open(put("a.wav", pcmWav16(counterClip(100), 2, 44100))));
  StaticSoundBuffer sb;
  EXPECT_FALSE(sb.create(none, reader));
  EXPECT_FALSE(sb.play());
  EXPECT_FALSE(sb.isPlaying());
  platform::selectNullAudio(false);
  // The same object is used again, so a failed create must leave it able to open later.
  EXPECT_TRUE(none.create(0)) << "a device that could not open is tried again";
}

TEST_F(DirectSoundTest, BuffersTakeEightOrSixteenBitPcmOfOneOrTwoChannels) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint32_t bytes;
    WaveFormat format;
    bool made;
  };
  // A refused row breaks just the rule it is named for and keeps its other numbers consistent:
  // three channels have a block align of 6 and 264600 bytes a second, and 402 bytes are 100.5
  // frames of 4 bytes. The mono row may have an odd size because its frame is one byte.
  const Case cases[] = {
      {"16-bit stereo", kStaticBufferFlags, 400, kStereo16, true},
      {"8-bit mono", kStaticBufferFlags, 401, WaveFormat{1, 1, 11025, 11025, 1, 8}, true},
      {"24-bit", kStaticBufferFlags, 600, WaveFormat{1, 2, 44100, 264600, 6, 24}, false},
      {"three channels", kStaticBufferFlags, 600, WaveFormat{1, 3, 44100, 264600, 6, 16}, false},
      {"block align off", kStaticBufferFlags, 400, WaveFormat{1, 2, 44100, 176400, 2, 16}, false},
      {"compressed", kStaticBufferFlags, 400, WaveFormat{2, 2, 44100, 176400, 4, 16}, false},
      {"rate below 100 Hz", kStaticBufferFlags, 400, WaveFormat{1, 2, 99, 396, 4, 16}, false},
      {"rate above 100 kHz", kStaticBufferFlags, 400, WaveFormat{1, 2, 100001, 400004, 4, 16}, false},
      {"no bytes", kStaticBufferFlags, 0, kStereo16, false},
      {"part of a frame", kStaticBufferFlags, 402, kStereo16, false},
      {"the primary buffer", DSBCAPS_PRIMARYBUFFER, 400, kStereo16, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device.createSoundBuffer(BufferDesc{c.flags, c.bytes, c.format}) != nullptr, c.made) << c.name;
  }
}

TEST_F(DirectSoundTest, AtFullVolumeAndTheOutputRateSamplesPassUnchanged) {
  // The peak of 30000 stays inside 16 bits, so no clipping can hide a change to the samples.
  const auto clip = sineWave(3000, 2, 44100, 1000.0, 30000.0, 1.0);
  auto b = bufferOf(clip);
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->play(0));
  const auto out = pumpAudio(4000);
  EXPECT_TRUE(std::equal(clip.begin(), clip.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + clip.size(), out.end(), [](std::int16_t s) { return s == 0; }));
  // Starts at 1, as do the positions below, so the expected zeros must have been written by the
  // calls.
  std::uint32_t status = 1;
  ASSERT_TRUE(b->getStatus(status));
  EXPECT_EQ(status, 0u) << "a one-shot buffer stops after its last frame";
  std::uint32_t play = 1, write = 1;
  ASSERT_TRUE(b->getCurrentPosition(&play, &write));
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);
}

TEST_F(DirectSoundTest, VolumeAndPanAttenuateInHundredthsOfADecibel) {
  struct Case {
    std::int32_t volume;
    std::int32_t pan;
    double left;
    double right;
  };
  // Volume and pan add up as attenuation: a positive pan of 2000 weakens only the left side, so
  // with volume -1000 the left gets -3000 (about 0.032) and the right keeps -1000 (about 0.316).
  // At -10000 a side is fully silent instead of merely very faint.
  const Case cases[] = {
      {0, 0, 1.0, 1.0},
      {-602, 0, 0.5, 0.5},
      {-2000, 0, 0.1, 0.1},
      {0, -10000, 1.0, 0.0},
      {0, 10000, 0.0, 1.0},
      {-1000, 2000, std::pow(10.0, -3000 / 2000.0), std::pow(10.0, -1000 / 2000.0)},
      {-10000, 0, 0.0, 0.0},
  };
  const auto clip = sineWave(2000, 2, 44100, 700.0, 30000.0, 0.3);
  for (const Case& c : cases) {
    auto b = bufferOf(clip);
    ASSERT_TRUE(b->setVolume(c.volume));
    ASSERT_TRUE(b->setPan(c.pan));
    // No row of the table uses 1, so a getter that wrote nothing would be noticed.
    std::int32_t v = 1, p = 1;
    EXPECT_TRUE(b->getVolume(v) && v == c.volume);
    EXPECT_TRUE(b->getPan(p) && p == c.pan);
    ASSERT_TRUE(b->play(0));
    const auto out = pumpAudio(2000);
    int worst = 0;
    for (std::size_t i = 0; i < clip.size(); i += 2) {
      worst = std::max(worst, static_cast<int>(std::abs(out[i] - clip[i] * c.left)));
      worst = std::max(worst, static_cast<int>(std::abs(out[i + 1] - clip[i + 1] * c.right)));
    }
    // The cast drops the fraction, so a difference below 2 passes. That room is needed: -602 is
    // really 0.500035, which at a peak of 30000 is already about 1 away from the 0.5 in the table.
    EXPECT_LE(worst, 1) << c.volume << "/" << c.pan;
  }
  auto b = bufferOf(clip);
  EXPECT_FALSE(b->setVolume(1)) << "no gain above the clip";
  EXPECT_FALSE(b->setVolume(-10001));
  EXPECT_FALSE(b->setPan(10001));
  std::int32_t v = 7;
  EXPECT_TRUE(b->getVolume(v) && v == 0) << "a refused value keeps the setting";
  // Flags of 0 ask for no controls, so even values within range are refused.
  auto plain = bufferOf(clip, kStereo16, 0);
  EXPECT_FALSE(plain->setVolume(-100)) << "no control without its capability";
  EXPECT_FALSE(plain->setFrequency(22050));
}

TEST_F(DirectSoundTest, EightBitMonoGoesToBothSidesAroundSilenceAt0x80) {
  // Eight-bit samples are unsigned around 0x80 and become (byte - 0x80) * 256: 0x00 gives -32768,
  // 0xFF gives 127 * 256 = 32512 and 0x7F gives -256. The sixth frame pumped lies past the data
  // and is silent.
  std::vector<std::uint8_t> bytes = {0x80, 0x00, 0xFF, 0x81, 0x7F};
  auto b = device.createSoundBuffer(BufferDesc{kStaticBufferFlags, 5, WaveFormat{1, 1, 44100, 44100, 1, 8}});
  ASSERT_TRUE(b);
  fillBuffer(*b, bytes);
  ASSERT_TRUE(b->play(0));
  const auto out = pumpAudio(6);
  const std::int16_t expected[] = {0, -32768, 32512, 256, -256, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out[2 * i], expected[i]) << i;
    EXPECT_EQ(out[2 * i + 1], expected[i]) << i;
  }
}

TEST_F(DirectSoundTest, FrequencyResamplesByLinearInterpolation) {
  // Twice the rate: every second source frame.
  auto fast = bufferOf(counterClip(4000));
  // 88200 / 44100 moves two source frames for each output frame. The step is whole, so
  // interpolation always lands on a real frame and the counter can be read exactly.
  ASSERT_TRUE(fast->setFrequency(88200));
  ASSERT_TRUE(fast->play(0));
  auto out = pumpAudio(1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(counterFrame(out[2 * i], out[2 * i + 1]), 2 * i) << i;
  std::uint32_t hz = 0;
  // This constant restores the buffer's own rate, whatever was set before.
  ASSERT_TRUE(fast->setFrequency(DSBFREQUENCY_ORIGINAL));
  ASSERT_TRUE(fast->getFrequency(hz));
  EXPECT_EQ(hz, 44100u);
  EXPECT_FALSE(fast->setFrequency(99));
  EXPECT_FALSE(fast->setFrequency(100001));
  // Only about half of this clip has been played, and the rest would be mixed into the sine
  // checked next.
  fast->stop();

  // A 22050 Hz sine plays for twice its frames, close to the ideal curve.
  const auto slow = sineWave(2205, 1, 22050, 441.0, 20000.0);
  auto b = bufferOf(slow, WaveFormat{1, 1, 22050, 44100, 2, 16});
  ASSERT_TRUE(b->play(0));
  out = pumpAudio(5000);
  int worst = 0;
  // The last source frame, 2204, falls on output 4408, and output 4409 has no following frame to
  // interpolate toward. The comparison ends short of that edge.
  for (int i = 0; i < 4400; ++i) {
    const double ideal = 20000.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0);
    worst = std::max(worst, static_cast<int>(std::abs(out[2 * i] - ideal)));
    ASSERT_EQ(out[2 * i], out[2 * i + 1]);
  }
  // The error peaks midway between two source frames: 20000 * (1 - cos(pi * 441 / 22050)) is about
  // 40, which leaves some room for rounding.
  EXPECT_LE(worst, 60) << "linear interpolation of a 441 Hz tone stays within 0.3%";
  EXPECT_NE(out[2 * 4409], 0);
  EXPECT_TRUE(std::all_of(out.begin() + 2 * 4410, out.end(), [](std::int16_t s) { return s == 0; }));
}

TEST_F(DirectSoundTest, BuffersSumAndClip) {
  const std::vector<std::int16_t> loud(200, 30000);
  auto a = bufferOf(loud);
  auto b = bufferOf(loud);
  a->play(0);
  b->play(0);
  // The sum of 60000 must be held at 32767; cut to 16 bits it would wrap to -5536.
  const auto out = pumpAudio(100);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 32767; }));
}

TEST_F(DirectSoundTest, NotificationsFireOnceTheirFrameHasPlayed) {
  auto event = std::make_shared<SyncEvent>(false);
  auto last = std::make_shared<SyncEvent>(false);
  auto b = bufferOf(counterClip(4000), kStereo16, kStreamBufferFlags);
  // Offsets are bytes and need not start a frame. 4001 / 4 falls in frame 1000 and 15999 / 4 in
  // frame 3999, the last one of the 16000 bytes.
  const NotifyPosition positions[] = {{4001, event}, {15999, last}};
  ASSERT_TRUE(b->setNotificationPositions(positions));
  EXPECT_EQ(b->notificationOffsets(), (std::vector<std::uint32_t>{4001, 15999}));
  ASSERT_TRUE(b->play(DSBPLAY_LOOPING));
  EXPECT_FALSE(b->setNotificationPositions(positions)) << "only while stopped";
  // Plays frames 0 to 999, which ends just before the frame that holds the first position.
  pumpAudio(1000);
  EXPECT_FALSE(event->isSet());
  pumpAudio(1);
  EXPECT_TRUE(event->isSet()) << "frame 1000 holds byte 4001";
  // Brings the total to 3999 frames, one short of the last position. The next frame sets the event
  // and also takes the cursor round to 0.
  pumpAudio(2998);
  EXPECT_FALSE(last->isSet());
  pumpAudio(1);
  EXPECT_TRUE(last->isSet());
  std::uint32_t play = 0;
  b->getCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u) << "looping: back at the start";
  auto plain = bufferOf(counterClip(100));
  EXPECT_FALSE(plain->setNotificationPositions(positions)) << "needs DSBCAPS_CTRLPOSITIONNOTIFY";
}

TEST_F(DirectSoundTest, LockAcrossTheEndGivesTwoPieces) {
  auto b = bufferOf(std::vector<std::int16_t>(800, 0));
  void *p1 = nullptr, *p2 = nullptr;
  std::uint32_t n1 = 0, n2 = 0;
  // The buffer has 1600 bytes, so 200 from offset 1500 split into 100 up to the end and 100 from
  // the start.
  ASSERT_EQ(b->lock(1500, 200, &p1, &n1, &p2, &n2), LockResult::Ok);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(n2, 100u);
  // The writes below still use p1, p2 and their sizes, so a refused lock has to leave them
  // untouched.
  EXPECT_EQ(b->lock(0, 4, &p1, &n1, &p2, &n2), LockResult::Failed) << "one lock at a time";
  std::memset(p1, 0x11, n1);
  std::memset(p2, 0x22, n2);
  ASSERT_TRUE(b->unlock(p1, n1, p2, n2));
  EXPECT_EQ(b->lock(0, 1601, &p1, &n1, &p2, &n2), LockResult::Failed);
  // 1600 is the size itself, one past the last byte. An offset there is refused and not wrapped to
  // 0.
  EXPECT_EQ(b->lock(1600, 4, &p1, &n1, &p2, &n2), LockResult::Failed);
  ASSERT_EQ(b->lock(0, 1600, &p1, &n1, nullptr, nullptr), LockResult::Ok);
  const auto* bytes = static_cast<const std::uint8_t*>(p1);
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[99], 0x22);
  EXPECT_EQ(bytes[100], 0);
  EXPECT_EQ(bytes[1499], 0);
  EXPECT_EQ(bytes[1500], 0x11);
  // Ends the lock with a count of 0, since the bytes were only read.
  EXPECT_TRUE(b->unlock(p1, 0, nullptr, 0));
}

TEST_F(DirectSoundTest, PitchIsThousandthsOfASemitoneWithinTheFrequencyLimits) {
  struct Case {
    std::int32_t pitch;
    std::uint32_t hz;
  };
  // The rate is 44100 * 2^(pitch / 12000), cut to a whole number and kept within 100 to 100000 Hz:
  // -60000 is five octaves down, 44100 / 32 = 1378.125, while 24000 would give 176400 and is held
  // at the upper limit.
  for (const Case c : {Case{0, 44100}, Case{12000, 88200}, Case{-12000, 22050}, Case{24000, 100000},
                       Case{-60000, 1378}, Case{-200000, 100}}) {
    EXPECT_EQ(pitchToFrequency(c.pitch, 44100), c.hz) << c.pitch;
  }
  PlainWavFileReader reader;
  ASSERT_TRUE(reader.open(put("c.wav", pcmWav16(counterClip(3000), 2, 44100))));
  StaticSoundBuffer sb;
  ASSERT_TRUE(sb.create(device, reader));
  // One octave up doubles the rate, so output frame i shows source frame 2i.
  ASSERT_TRUE(sb.setPitch(12000));
  std::int32_t pitch = 0;
  ASSERT_TRUE(sb.getPitch(pitch));
  EXPECT_EQ(pitch, 12000);
  ASSERT_TRUE(sb.play());
  const auto out = pumpAudio(1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(counterFrame(out[2 * i], out[2 * i + 1]), 2 * i) << i;
}

TEST_F(DirectSoundTest, StaticBufferPlaysStopsAndMovesByFrame) {
  PlainWavFileReader reader;
  ASSERT_TRUE(reader.open(put("c.wav", pcmWav16(counterClip(5000), 2, 44100))));
  StaticSoundBuffer sb;
  ASSERT_TRUE(sb.create(device, reader));
  EXPECT_FALSE(sb.create(device, reader)) << "made once";
  ASSERT_TRUE(sb.setPosition(1000));
  // Positions count frames, not bytes, and can be set before the first play.
  EXPECT_EQ(sb.getPosition(), 1000);
  ASSERT_TRUE(sb.play());
  EXPECT_TRUE(sb.isPlaying());
  auto out = pumpAudio(500);
  EXPECT_EQ(counterFrame(out[0], out[1]), 1000);
  // The 500 rendered frames are added to the start at 1000. The silence pumped after the stop does
  // not move the position, so play continues at 1500.
  EXPECT_EQ(sb.getPosition(), 1500);
  ASSERT_TRUE(sb.stop());
  out = pumpAudio(100);
  EXPECT_EQ(out[0], 0);
  ASSERT_TRUE(sb.play());
  out = pumpAudio(1);
  EXPECT_EQ(counterFrame(out[0], out[1]), 1500) << "play resumes where it stopped";
  // Called while the sound is still playing, it must go back to frame 0 all the same.
  ASSERT_TRUE(sb.playFromStart());
  out = pumpAudio(6000);
  EXPECT_EQ(counterFrame(out[0], out[1]), 0);
  EXPECT_EQ(counterFrame(out[2 * 4999], out[2 * 4999 + 1]), 4999);
  EXPECT_EQ(counterFrame(out[2 * 5000], out[2 * 5000 + 1]), -1);
  EXPECT_FALSE(sb.isPlaying());
  // A position of -1 is accepted and means the start, whereas 5000 is refused because the last
  // frame is 4999.
  ASSERT_TRUE(sb.setPosition(-1));
  EXPECT_EQ(sb.getPosition(), 0);
  EXPECT_FALSE(sb.setPosition(5000)) << "beyond the buffer";
  std::int32_t raw = 1;
  ASSERT_TRUE(sb.setVolume(-602) && sb.getVolume(raw));
  EXPECT_EQ(raw, -602);
  ASSERT_TRUE(sb.setPan(300) && sb.getPan(raw));
  EXPECT_EQ(raw, 300);
}

TEST_F(DirectSoundTest, AnEndlessArchiveClipRepeatsWholeInAStaticBuffer) {
  WarArchive war;
  WarEntryPlan e;
  e.format = pcmFormatBlock(2, 44100, 16);
  e.samples = sampleBytes(counterClip(1000));
  // The loop region is set apart from the clip's ends on purpose. A static buffer takes only the
  // fact that the clip is endless and repeats all 1000 frames: output frame 600 shows 600 and not
  // 300, and output frame 1000 shows 0.
  e.loopStart = 300;
  e.loopEnd = 600;
  e.loopCount = -1;
  war.entries = {e};
  WarFileReader reader;
  ASSERT_TRUE(reader.open(put("l.war", writeWar(war)), 0));
  StaticSoundBuffer sb;
  ASSERT_TRUE(sb.create(device, reader));
  ASSERT_TRUE(sb.play());
  // Two and a half rounds, so the wrap is seen twice and the sound is still playing at the end.
  const auto out = pumpAudio(2500);
  for (int i = 0; i < 2500; ++i) ASSERT_EQ(counterFrame(out[2 * i], out[2 * i + 1]), i % 1000) << i;
  EXPECT_TRUE(sb.isPlaying());
}

}  // namespace
}  // namespace vell::dsound
