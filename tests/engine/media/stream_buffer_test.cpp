// The streaming buffer on the virtual sound device: its ring, refills on notifications by the
// pooled workers, stop timing, loop regions, positions, and playing again after the worker run
// ended. Counter clips make the output show which source frame played at each output frame.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "engine/media/pooled_thread.h"
#include "engine/media/sound_buffer.h"
#include "framework/platform/headless/headless_audio.h"
#include "tests/engine/media/media_fixture.h"
#include "tests/support/audio_signal.h"
#include "tests/support/war_writer.h"
#include "tests/support/wav_writer.h"

namespace vell::dsound {
namespace {

using platform::headless::pumpAudio;
using namespace vell::testsupport;

// Plays generated clips through StreamSoundBuffer and checks what comes out. The fixture stores a
// clip, opens it as a WaveReader and hands it to create; a test then alternates between pumping
// output and asking the buffer for its state. Samples of counter clips translate back into source
// frame numbers, so gaps, repeats and jumps show up as differences between two number lists. A
// stream that has run out of data stops at a segment boundary, so stop times are expected as
// multiples of this constant, the segment length in 44100 Hz frames, plus at most one pump step.
constexpr std::uint32_t kSegmentFrames = 16538;
constexpr std::uint32_t kStep = platform::headless::kAudioStepFrames;

// googletest builds a new fixture object for each test, so the device and the file numbering start
// afresh every time.
class StreamBufferTest : public testing::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // A fatal failure here keeps googletest from running the test body, so no test goes on without
    // a device.
    ASSERT_TRUE(device.create(0));
  }

  // A counter clip as a streamed archive entry, with a loop region.
  std::shared_ptr<WaveReader> counterEntry(std::uint32_t frames, std::uint32_t loopStart = 0, std::uint32_t loopEnd = 0,
                                           std::int32_t loopCount = 0) {
    // The loop bounds are source frames with the end exclusive. A loopCount of 0 plays straight
    // through, n repeats the region n more times, and -1 repeats it without end.
    WarArchive war;
    WarEntryPlan e;
    e.format = pcmFormatBlock(2, 44100, 16);
    e.samples = sampleBytes(counterClip(frames));
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    e.loopCount = loopCount;
    e.flags = 1;
    war.entries = {e};
    auto r = std::make_shared<WarFileReader>();
    // EXPECT, not ASSERT: googletest's fatal assertions need a function that returns void, and
    // this one returns the reader. A failed open is reported, and the test still gets the reader
    // back.
    EXPECT_TRUE(r->open(put("c" + std::to_string(n_++) + ".war", writeWar(war)), 0));
    return r;
  }

  // A reader of the file.
  std::shared_ptr<WaveReader> wavReader(const WavFile& f) {
    auto reader = std::make_shared<PlainWavFileReader>();
    EXPECT_TRUE(reader->open(put("r" + std::to_string(n_++) + ".wav", writeWav(f))));
    return reader;
  }

  // Source frames of the output (-1 for silence).
  static std::vector<std::int64_t> frames(const std::vector<std::int16_t>& out) {
    // The output is interleaved stereo, so frame i is the pair of samples at 2i and 2i + 1.
    std::vector<std::int64_t> f(out.size() / 2);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = counterFrame(out[2 * i], out[2 * i + 1]);
    return f;
  }

  // Pumps step by step until the buffer stops (at most `limit` frames); answers the output and
  // the frames pumped when it was first seen stopped.
  static std::vector<std::int16_t> playOut(StreamSoundBuffer& b, std::uint32_t limit, std::uint32_t& stoppedAt) {
    std::vector<std::int16_t> all;
    stoppedAt = 0;
    // The state is looked at only between steps, so stoppedAt is rounded up to the end of the step
    // in which the stop was seen. That is why the tests allow one kStep above a boundary. It stays
    // 0 if the buffer is still playing at the limit, which is what the checks for greater than 0
    // catch.
    for (std::uint32_t done = 0; done < limit; done += kStep) {
      const auto out = pumpAudio(kStep);
      all.insert(all.end(), out.begin(), out.end());
      if (!b.isPlaying()) {
        stoppedAt = done + kStep;
        break;
      }
    }
    return all;
  }

  // The source frames [from, to) in order.
  static std::vector<std::int64_t> run(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i < to; ++i) v.push_back(i);
    return v;
  }

  // Owned by the fixture, while the tests keep their buffers as locals, so the device outlives
  // every buffer created on it.
  DirectSound device;
  // Numbers the stored files, so a test that opens several readers gives each one its own file.
  int n_ = 0;
};

TEST_F(StreamBufferTest, TheRingIsEightSegmentsOfThreeEighthsOfASecond) {
  struct Case {
    WaveFormat format;
    std::uint32_t segment;
  };
  // Each expected size is three eighths of the byte rate, taken up to the next whole block. For
  // 176400 bytes a second that is 66150, and the next multiple of the block size 4 is 66152; for
  // 11025 it is 4134.375, which becomes 4135.
  const Case cases[] = {
      {WaveFormat{1, 2, 44100, 176400, 4, 16}, 66152},
      {WaveFormat{1, 1, 22050, 44100, 2, 16}, 16538},
      {WaveFormat{1, 1, 11025, 11025, 1, 8}, 4135},
  };
  for (const Case& c : cases) {
    WavFile f;
    f.format = pcmFormatBlock(c.format.nChannels, c.format.nSamplesPerSec, c.format.wBitsPerSample);
    // 1000 bytes are far less than one segment in each case, so the expected sizes can come only
    // from the format, not from the length of the clip.
    f.data.assign(1000, 0x80);
    StreamSoundBuffer b;
    ASSERT_TRUE(b.create(device, wavReader(f)));
    EXPECT_EQ(b.segmentBytes(), c.segment);
    EXPECT_EQ(b.ringBytes(), 8 * c.segment);
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t k = 1; k < 8; ++k) offsets.push_back(c.segment * k);
    // The end of the last segment, 8 * segment, would lie outside the ring, so its notification
    // sits on the last byte instead.
    offsets.push_back(8 * c.segment - 1);
    EXPECT_EQ(b.notificationOffsets(), offsets);
    EXPECT_TRUE(b.hasWorkerRun()) << "a run starts at creation";
  }
}

TEST_F(StreamBufferTest, RefillsKeepALongClipGaplessAndStopAfterIt) {
  // 220623 frames, more than the 132304 the ring holds, so the clip can't play whole without
  // refills. The odd 123 frames make the data end inside a segment.
  const std::uint32_t length = 5 * 44100 + 123;
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(length)));
  ASSERT_TRUE(b.play());
  std::uint32_t stoppedAt = 0;
  const auto out = frames(playOut(b, 8 * 44100, stoppedAt));
  ASSERT_GE(out.size(), length);
  EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + length), run(0, length));
  EXPECT_TRUE(std::all_of(out.begin() + length, out.end(), [](std::int64_t f) { return f == -1; }));
  // The first segment boundary after the data: 14 segments of 16538 frames.
  EXPECT_GT(stoppedAt, 14 * kSegmentFrames);
  EXPECT_LE(stoppedAt, 14 * kSegmentFrames + kStep);
  // The worker's run ends together with playback; playing again has to start a new one.
  EXPECT_FALSE(b.hasWorkerRun());
}

// 88200 frames end inside the sixth segment (5 * 16538 = 82690), so the stop comes at 6 * 16538 =
// 99228 frames, with silence from the clip's end up to there.
TEST_F(StreamBufferTest, ATwoSecondClipStopsAtAboutTwoAndAQuarterSeconds) {
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(88200)));
  ASSERT_TRUE(b.play());
  std::uint32_t stoppedAt = 0;
  const auto out = frames(playOut(b, 4 * 44100, stoppedAt));
  EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + 88200), run(0, 88200));
  EXPECT_GT(stoppedAt, 6 * kSegmentFrames);
  EXPECT_LE(stoppedAt, 6 * kSegmentFrames + kStep) << "about 2.25 s";
  EXPECT_FALSE(b.isPlaying());
  EXPECT_FALSE(b.hasWorkerRun());
}

TEST_F(StreamBufferTest, AnEndlessLoopRepeatsItsRegionAndPositionsStayInside) {
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(4 * 44100, 44100, 88200, -1)));
  ASSERT_TRUE(b.play());
  std::vector<std::int64_t> played;
  // Small steps let the position be compared with the output all through the playback, including
  // the steps around each jump back.
  for (std::uint32_t done = 0; done < 10 * 44100; done += kStep) {
    const auto f = frames(pumpAudio(kStep));
    played.insert(played.end(), f.begin(), f.end());
    const std::int32_t pos = b.getPosition();
    // The cursor maps back to the frame after the last one played (right at the loop end that
    // is the loop end itself, not yet its start).
    ASSERT_EQ(pos, played.back() + 1) << "after " << played.size() << " frames";
    // Once the first pass is over, the position has to stay within the loop region, however many
    // times that has been repeated.
    if (played.size() > 88200) {
      ASSERT_GE(pos, 44100);
      ASSERT_LE(pos, 88200);
    }
  }
  std::vector<std::int64_t> expected = run(0, 88200);
  while (expected.size() < played.size()) {
    const auto again = run(44100, 88200);
    expected.insert(expected.end(), again.begin(), again.end());
  }
  // Whole regions were appended, so the list may be longer than what was pumped; the surplus is
  // cut off before comparing.
  expected.resize(played.size());
  EXPECT_EQ(played, expected);
  EXPECT_TRUE(b.isPlaying());
}

// A loop region that starts where the clip's data end, repeated without end: the position is
// the clip's end, found at once (the walk over the loop boundaries used to spin through the
// whole count, seconds under the ring's lock).
TEST_F(StreamBufferTest, ALoopStartingAtTheClipsEndGivesTheEndAtOnce) {
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(2000, 2000, 4000, -1)));
  ASSERT_TRUE(b.playFromStart());
  // 5000 frames carry the play cursor well past the 2000 frames of data, to where the position has
  // to be worked out across the loop boundary.
  pumpAudio(5000);
  // Asked on a second thread, so that the test can put a time limit on the answer.
  auto position = std::async(std::launch::async, [&] { return b.getPosition(); });
  ASSERT_EQ(position.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_EQ(position.get(), 2000);
}

// Expected output: 0 to 88200, the region 44100 to 88200 twice more, then the rest up to 132300.
// That makes 220500 frames, five seconds, well inside the ten-second limit.
TEST_F(StreamBufferTest, ALoopCountOfTwoPlaysTheRegionTwiceMoreThenRunsOn) {
  const std::uint32_t length = 3 * 44100;
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(length, 44100, 88200, 2)));
  ASSERT_TRUE(b.play());
  std::uint32_t stoppedAt = 0;
  const auto out = frames(playOut(b, 10 * 44100, stoppedAt));
  std::vector<std::int64_t> expected = run(0, 88200);
  for (int i = 0; i < 2; ++i) {
    const auto again = run(44100, 88200);
    expected.insert(expected.end(), again.begin(), again.end());
  }
  const auto rest = run(88200, length);
  expected.insert(expected.end(), rest.begin(), rest.end());
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + expected.size()), expected);
  EXPECT_GT(stoppedAt, 0u) << "it ends";
}

TEST_F(StreamBufferTest, AnEmptyLoopRegionJumpsBackOnceAndPlaysOn) {
  StreamSoundBuffer b;
  // loopEnd = loopStart: the loop end is the clip's end, the region [20000, end).
  ASSERT_TRUE(b.create(device, counterEntry(50000, 20000, 20000, -1)));
  ASSERT_TRUE(b.play());
  // 50000 frames for the first pass, 30000 for the repeat of 20000 to 50000, and 5000 more to see
  // the second jump back at output frame 80000.
  const auto out = frames(pumpAudio(50000 + 30000 + 5000));
  EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + 50000), run(0, 50000));
  EXPECT_EQ(std::vector<std::int64_t>(out.begin() + 50000, out.begin() + 80000), run(20000, 50000));
  EXPECT_EQ(out[80000], 20000) << "the loop count stays -1: it repeats";
}

TEST_F(StreamBufferTest, StopKeepsTheRingAndPlayResumes) {
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(6 * 44100)));
  ASSERT_TRUE(b.play());
  auto played = frames(pumpAudio(44100 + 200));
  ASSERT_TRUE(b.stop());
  // The position after a stop is the next frame to play: 44100 + 200 frames were heard, numbered 0
  // to 44299.
  EXPECT_EQ(b.getPosition(), 44300);
  const auto silent = frames(pumpAudio(2000));
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int64_t f) { return f == -1; }));
  ASSERT_TRUE(b.play());
  // Together with the first part this is 176600 frames, more than the ring holds, so the refills
  // must also carry on correctly after the pause.
  const auto more = frames(pumpAudio(3 * 44100));
  played.insert(played.end(), more.begin(), more.end());
  EXPECT_EQ(played, run(0, 4 * 44100 + 200));
}

TEST_F(StreamBufferTest, SetPositionMovesTheStreamAndStopsAtTheClipEnd) {
  const std::uint32_t length = 4 * 44100;
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(length)));
  // Set before the first play, so the stream has to start from the new place and not from the
  // clip's beginning.
  ASSERT_TRUE(b.setPosition(100000));
  EXPECT_EQ(b.getPosition(), 100000);
  ASSERT_TRUE(b.play());
  auto out = frames(pumpAudio(1000));
  EXPECT_EQ(out, run(100000, 101000));
  ASSERT_TRUE(b.setPosition(50000));
  EXPECT_TRUE(b.isPlaying()) << "a playing stream goes on from there";
  out = frames(pumpAudio(1000));
  EXPECT_EQ(out, run(50000, 51000));
  // Past the end the position is clamped, not refused: the call succeeds, the buffer plays only
  // silence and then stops by itself.
  ASSERT_TRUE(b.setPosition(length + 5000));
  EXPECT_EQ(b.getPosition(), static_cast<std::int32_t>(length)) << "limited to the clip's end";
  std::uint32_t stoppedAt = 0;
  out = frames(playOut(b, 2 * 44100, stoppedAt));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int64_t f) { return f == -1; }));
  EXPECT_GT(stoppedAt, 0u);
}

TEST_F(StreamBufferTest, AStreamPlayedAgainAfterItsEndPlaysWholeAgain) {
  // Four seconds, longer than the ring's three. By the end of the first round later data has
  // replaced the clip's beginning in the ring, so the second round needs it read again from the
  // start as well as a new worker run.
  const std::uint32_t length = 4 * 44100;
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(length)));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(b.playFromStart());
    EXPECT_TRUE(b.hasWorkerRun());
    std::uint32_t stoppedAt = 0;
    const auto out = frames(playOut(b, 7 * 44100, stoppedAt));
    ASSERT_GE(out.size(), length) << round;
    EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + length), run(0, length)) << round;
    EXPECT_GT(stoppedAt, 0u) << round << ": it stops instead of repeating its first three seconds";
    EXPECT_FALSE(b.hasWorkerRun());
  }
}

TEST_F(StreamBufferTest, PlayAfterTheEndStopsAgainInsteadOfRepeatingTheRing) {
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(4 * 44100)));
  ASSERT_TRUE(b.play());
  std::uint32_t stoppedAt = 0;
  // Only the stop matters here; the output of this first playback is dropped.
  playOut(b, 7 * 44100, stoppedAt);
  ASSERT_GT(stoppedAt, 0u);
  ASSERT_FALSE(b.hasWorkerRun());
  // Resumed at its end: nothing is left to play, so it stops at the next boundary.
  ASSERT_TRUE(b.play());
  EXPECT_TRUE(b.hasWorkerRun());
  // playOut sets stoppedAt back to 0 first, so the value checked below belongs to this second
  // playback.
  const auto out = frames(playOut(b, 4 * 44100, stoppedAt));
  EXPECT_GT(stoppedAt, 0u);
  EXPECT_LE(stoppedAt, kSegmentFrames + kStep);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int64_t f) { return f == -1; }));
}

TEST_F(StreamBufferTest, AStopRightAfterABoundaryLosesNothing) {
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(6 * 44100)));
  ASSERT_TRUE(b.play());
  // Ends 100 frames short of the first boundary, so that the next 200 frames cross it.
  auto played = frames(pumpAudio(kSegmentFrames - 100));
  // The step that crosses the boundary wakes the worker, and the stop races it: whether the
  // worker refilled first or found the buffer stopped (ending its run), play goes on gaplessly.
  const auto step = frames(pumpAudio(200, kStep, false));
  ASSERT_TRUE(b.stop());
  // Lets the race settle before play is called, so play meets one of the two finished outcomes and
  // not a worker still in the middle of its work.
  waitForSoundWorkersIdle();
  played.insert(played.end(), step.begin(), step.end());
  ASSERT_TRUE(b.play());
  EXPECT_TRUE(b.hasWorkerRun());
  const auto more = frames(pumpAudio(4 * 44100));
  played.insert(played.end(), more.begin(), more.end());
  // The 6-second clip has 264600 frames and only 193038 are pumped, so no silence is due and the
  // whole output must be one unbroken count.
  EXPECT_EQ(played, run(0, static_cast<std::int64_t>(played.size())));
}

// Unsigned 8-bit samples have their midpoint at 0x80. Filling the rest of a segment with zero
// bytes would play as full negative level, not as silence.
TEST_F(StreamBufferTest, EightBitSilenceAfterTheClipIs0x80) {
  WavFile f;
  f.format = pcmFormatBlock(1, 11025, 8);
  f.data.assign(11025, 200);
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, wavReader(f)));
  ASSERT_TRUE(b.play());
  std::uint32_t stoppedAt = 0;
  const auto out = playOut(b, 3 * 44100, stoppedAt);
  // Index 2 * 1000 is the left sample of output frame 1000. The 8-bit value 200 lies 72 above the
  // midpoint and is scaled to 16 bits: 72 * 256 = 18432.
  EXPECT_EQ(out[2 * 1000], (200 - 128) * 256);
  // 11025 frames at a quarter of the output rate: 44100 output frames, then silence.
  EXPECT_TRUE(std::all_of(out.begin() + 2 * 44104, out.end(), [](std::int16_t s) { return s == 0; }));
  EXPECT_GT(stoppedAt, 0u);
}

TEST_F(StreamBufferTest, AFileShorterThanItsHeaderSaysStillStops) {
  WavFile f;
  f.format = pcmFormatBlock(2, 44100, 16);
  f.data = sampleBytes(counterClip(44100));
  // The header claims 40 seconds of data while the file holds one, 44100 frames. The stop must
  // therefore follow from the reads running dry, not from the announced size.
  f.dataSize = 40 * 176400;
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, wavReader(f)));
  ASSERT_TRUE(b.play());
  std::uint32_t stoppedAt = 0;
  const auto out = frames(playOut(b, 6 * 44100, stoppedAt));
  EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + 44100), run(0, 44100));
  EXPECT_GT(stoppedAt, 0u) << "it ends where the data end";
  // One second ends inside the third segment, so the stop is due at 3 * 16538 = 49614 frames.
  EXPECT_LE(stoppedAt, 3 * kSegmentFrames + kStep);
}

TEST_F(StreamBufferTest, WorkerThreadsGoBackToThePool) {
  for (int i = 0; i < 3; ++i) {
    // Both buffers are destroyed at the end of each round, which must give their workers back
    // before the next round asks for some.
    StreamSoundBuffer a, b;
    ASSERT_TRUE(a.create(device, counterEntry(200000)));
    ASSERT_TRUE(b.create(device, counterEntry(200000)));
    a.play();
    b.play();
    pumpAudio(kSegmentFrames + 1000);
  }
  // The loop creates six buffers, and each starts a worker run at creation. The count stays this
  // low only if later rounds reuse the threads of earlier ones.
  EXPECT_LE(pooledThreadCount(), 3u);
}

TEST_F(StreamBufferTest, VolumePanAndPitchReachTheRing) {
  StreamSoundBuffer b;
  ASSERT_TRUE(b.create(device, counterEntry(200000)));
  ASSERT_TRUE(b.setPitch(12000));
  std::int32_t v = 0;
  ASSERT_TRUE(b.getPitch(v));
  EXPECT_EQ(v, 12000);
  ASSERT_TRUE(b.play());
  const auto out = frames(pumpAudio(40000));
  // At pitch 12000 the clip runs at double speed, so output frame i carries source frame 2i. The
  // 40000 output frames use up 80000 of the 200000 source frames, so the clip can't end during the
  // check.
  for (int i = 0; i < 40000; ++i) ASSERT_EQ(out[i], 2 * i) << i;
  // -10000 is the lowest DirectSound volume and counts as silence, so the samples pumped below
  // must all be zero. The pan is therefore checked only through its getter.
  ASSERT_TRUE(b.setVolume(-10000));
  ASSERT_TRUE(b.getVolume(v));
  EXPECT_EQ(v, -10000);
  ASSERT_TRUE(b.setPan(-500));
  ASSERT_TRUE(b.getPan(v));
  EXPECT_EQ(v, -500);
  const auto silent = pumpAudio(100);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t s) { return s == 0; }));
}

}  // namespace
}  // namespace vell::dsound
