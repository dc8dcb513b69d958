// The movie graph over the headless player: opening rules, states and positions, the order of
// the end notices, stale frame notices, loops, and the byte range a movie is read from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/media/direct_sound.h"
#include "engine/media/movie_graph.h"
#include "engine/media/movie_stream.h"
#include "framework/platform/audio_device.h"
#include "framework/platform/headless/headless_audio.h"
#include "tests/engine/media/movie_fixture.h"

namespace vell::movie::testing {
namespace {

using testsupport::MoviePlan;

MoviePlan silentMpeg(int frames = 10) {
  MoviePlan plan;
  plan.audioCodec.clear();
  plan.frames = frames;
  return plan;
}

class MovieGraphTest : public MovieTest {
 protected:
  MemoryVideoGraph graph{&loop, nullptr};
  RecordingListener listener{&graph};
  void SetUp() override {
    MovieTest::SetUp();
    graph.addMovieListener(&listener);
  }
};

TEST(InputStreamFileRangedTest, RangeRules) {
  io::testing::TempFolder folder;
  folder.writeFile("data.bin", "0123456789");
  const std::u16string path = folder.wide("data.bin");
  EXPECT_FALSE(InputStreamFileRanged(path, 5, 4).isOpen());
  EXPECT_FALSE(InputStreamFileRanged(folder.wide("missing.bin"), 0, 4).isOpen());

  InputStreamFileRanged empty(path, 5, 5);
  EXPECT_TRUE(empty.isOpen());

  InputStreamFileRanged range(path, 2, 6);
  ASSERT_TRUE(range.isOpen());
  std::int64_t length = 0;
  EXPECT_TRUE(range.getLength(&length));
  EXPECT_EQ(length, 4);
  EXPECT_TRUE(range.getLength(nullptr));
  char buffer[8] = {};
  std::uint32_t got = 0;
  EXPECT_TRUE(range.read(buffer, 8, &got));
  EXPECT_EQ(std::string(buffer, got), "2345");
  EXPECT_TRUE(range.seek(1));
  EXPECT_TRUE(range.read(buffer, 2, &got));
  EXPECT_EQ(std::string(buffer, got), "34");
  // Up to the length, then a read of 0 bytes that succeeds.
  EXPECT_TRUE(range.seek(4));
  got = 99;
  EXPECT_TRUE(range.read(buffer, 8, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(range.seek(5));
  EXPECT_FALSE(range.seek(-1));
}

TEST_F(MovieGraphTest, TypeTableIsExactAndTheFilePathIgnoresCase) {
  const std::u16string upper = makeMovie("clip.MPG", silentMpeg());
  EXPECT_TRUE(graph.openFile(upper));
  EXPECT_TRUE(graph.isOpened());

  const std::u16string plain = makeMovie("clip.mpg", silentMpeg());
  const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(folder.path() / "clip.mpg"));
  struct Case {
    const char* type;
    bool opens;
  };
  for (const Case& c : {Case{"mpg", true}, Case{"MPG", false}, Case{"mpeg", false}, Case{"", false}}) {
    EXPECT_EQ(graph.openFileRange(plain, 0, size, c.type), c.opens) << c.type;
    EXPECT_EQ(graph.isOpened(), c.opens) << c.type;
  }
  // A range past the end of the file is not open.
  EXPECT_FALSE(graph.openFileRange(plain, size + 1, 0, "mpg"));
  // Bytes that are no movie.
  folder.writeFile("noise.mpg", std::string(4096, '\x5a'));
  EXPECT_FALSE(graph.openFile(folder.wide("noise.mpg")));
  EXPECT_FALSE(graph.isOpened());
  EXPECT_EQ(graph.getState(), 0);
}

TEST_F(MovieGraphTest, PathOf519CharactersOpensAnd520Fail) {
  const std::string base = folder.path().string() + "/";
  auto pathOf = [&](std::size_t length, const std::string& dirName) {
    std::filesystem::create_directories(base + dirName);
    std::string p = base + dirName + "/";
    const std::string ext = ".mpg";
    p += std::string(length - p.size() - ext.size(), 'm') + ext;
    return p;
  };
  // Components under 255 bytes: split the padding over a folder.
  const std::string dir = std::string(200, 'd');
  for (std::size_t length : {std::size_t{519}, std::size_t{520}}) {
    std::string p = pathOf(length, dir + "/" + std::string(length - base.size() - 2 * 200 - 10, 'e'));
    ASSERT_EQ(p.size(), length);
    ASSERT_TRUE(testsupport::writeMovieFile(p, silentMpeg(3)));
    EXPECT_EQ(graph.openFile(std::u16string(p.begin(), p.end())), length == 519) << length;
  }
}

TEST_F(MovieGraphTest, PausedShowsTheFirstFrameAndRunningShowsEachInTurn) {
  ASSERT_TRUE(graph.openFile(makeMovie("clip.mpg", silentMpeg(10))));
  EXPECT_FALSE(graph.hasAudio());
  EXPECT_EQ(graph.getStopPosition(), 400);
  graph.pause();
  EXPECT_EQ(graph.getState(), 1);
  ASSERT_TRUE(runUntil([&] { return !listener.entries.empty(); }, 500));
  ASSERT_TRUE(graph.getCurrentFrame());
  EXPECT_EQ(frameIndexOf(*graph.getCurrentFrame()), 0);
  const std::size_t shownPaused = listener.entries.size();
  runForMs(200);
  EXPECT_EQ(listener.entries.size(), shownPaused) << "nothing moves while paused";

  graph.run();
  EXPECT_EQ(graph.getState(), 2);
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 2000));
  // Frames 1-9 in order (frame 0, already on show, is not rendered again), then the end.
  std::vector<int> shown;
  for (std::size_t i = shownPaused; i < listener.entries.size(); ++i) {
    if (listener.entries[i].kind == MovieEvent::kFrame && listener.entries[i].index >= 0) shown.push_back(listener.entries[i].index);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(graph.getState(), 0);
}

TEST_F(MovieGraphTest, TheEndTellsMovieEndedThenAnEmptyFrame) {
  ASSERT_TRUE(graph.openFile(makeMovie("clip.mpg", silentMpeg(5))));
  const std::uint64_t start = platform::headless::nowMs();
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1 && listener.entries.back().kind == MovieEvent::kFrame; }, 2000));
  const auto& e = listener.entries;
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e[e.size() - 2].kind, MovieEvent::kEnded);
  EXPECT_EQ(e.back().kind, MovieEvent::kFrame);
  EXPECT_EQ(e.back().index, -2) << "the frame after the end is empty";
  EXPECT_FALSE(graph.getCurrentFrame());
  // Five frames at 25 a second end 200 ms after the start.
  EXPECT_NEAR(static_cast<double>(e[e.size() - 2].atMs - start), 200.0, 10.0);
  EXPECT_EQ(graph.getState(), 0);
}

TEST_F(MovieGraphTest, StaleFrameNoticesAreDropped) {
  ASSERT_TRUE(graph.openFile(makeMovie("clip.mpg", silentMpeg(5))));
  // Two clearings before the main loop looks: only the newest notice is forwarded.
  graph.renderer()->clearFrame();
  graph.renderer()->clearFrame();
  graph.processEvents();
  core::MessagePump::getInstance().process();
  ASSERT_EQ(listener.entries.size(), 1u);
  EXPECT_EQ(listener.entries[0].serial, graph.renderer()->getCurrentSerial());
}

TEST_F(MovieGraphTest, LoopCountGivesReplaysFromLoopBegin) {
  const std::u16string path = makeMovie("clip.mpg", silentMpeg(10));
  struct Case {
    bool enabled;
    std::int32_t count;
    int plays;  // before the movie ends (0: it does not end)
  };
  for (const Case& c : {Case{true, 2, 3}, Case{true, 0, 1}, Case{false, 5, 1}, Case{true, -1, 0}}) {
    ASSERT_TRUE(graph.openFile(path));
    listener.entries.clear();
    graph.setLoopEnabled(c.enabled);
    graph.setLoopCount(c.count);
    graph.setLoopBegin(200);
    const std::uint64_t start = platform::headless::nowMs();
    graph.run();
    if (c.plays == 0) {
      runForMs(2000);
      EXPECT_EQ(listener.ends(), 0);
      EXPECT_EQ(graph.getState(), 2);
      EXPECT_EQ(graph.getLoopCount(), -1);
      continue;
    }
    ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 5000)) << c.count;
    // The first play is 400 ms; each replay from 200 ms is 200 ms more.
    const std::uint64_t took = listener.entries.back().atMs - start;
    EXPECT_NEAR(static_cast<double>(took), 400.0 + 200.0 * (c.plays - 1), 30.0) << c.count;
    EXPECT_EQ(graph.getLoopCount(), c.enabled ? 0 : c.count);
    // Replays start at the frame of loopBegin (frame 5).
    int fives = 0;
    for (const auto& e : listener.entries) fives += e.index == 5;
    EXPECT_EQ(fives, c.plays) << c.count;
  }

  // Endless replays of no length (stopped where they begin) still let the virtual clock go on.
  ASSERT_TRUE(graph.openFile(path));
  graph.setLoopEnabled(true);
  graph.setLoopCount(-1);
  graph.setLoopBegin(0);
  graph.setStopPosition(0);
  graph.run();
  const std::uint64_t start = platform::headless::nowMs();
  for (int passes = 0; passes < 100000 && platform::headless::nowMs() < start + 50; ++passes) loop.runPass();
  EXPECT_GE(platform::headless::nowMs(), start + 50);
  EXPECT_EQ(graph.getState(), 2);
}

TEST_F(MovieGraphTest, SeekingLandsOnTheKeyFrameBefore) {
  MoviePlan plan = silentMpeg(20);
  plan.gop = 5;
  ASSERT_TRUE(graph.openFile(makeMovie("clip.mpg", plan)));
  graph.setCurrentPosition(300);  // frame 7.5: key frames are 0, 5, 10, 15
  graph.pause();
  ASSERT_TRUE(runUntil([&] { return graph.getCurrentFrame() != nullptr; }, 500));
  EXPECT_EQ(frameIndexOf(*graph.getCurrentFrame()), 5);
  EXPECT_EQ(graph.getCurrentPosition(), 200);
  graph.setStopPosition(600);
  EXPECT_EQ(graph.getStopPosition(), 600);
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 2000));
  int last = -1;
  for (const auto& e : listener.entries) {
    if (e.index >= 0) last = e.index;
  }
  EXPECT_EQ(last, 14) << "the frame before the stop position";
}

TEST_F(MovieGraphTest, PositionsFollowThePicturesPastTheContainersEstimate) {
  // 100 pictures, 4000 ms, in the muxer's own packs: the duration estimated from the system
  // stream falls short of that.
  MoviePlan plan = silentMpeg(100);
  plan.packetSize = 0;
  ASSERT_TRUE(graph.openFile(makeMovie("clip.mpg", plan)));
  const std::int32_t estimate = graph.getStopPosition();
  ASSERT_LT(estimate, 3900) << "the container estimates the whole length: this test shows nothing";
  struct Seen {
    int frame;
    std::int32_t position, stop;
  };
  std::vector<Seen> seen;
  struct Watch final : MovieListener {
    explicit Watch(MemoryVideoGraph& g, std::vector<Seen>& s) : graph(g), seen(s) {}
    void frameUpdated(const MovieEvent&) override {
      const auto frame = graph.getCurrentFrame();
      if (!frame) return;
      // Colours repeat every 64 pictures: counted on from the last one seen.
      const int colour = frameIndexOf(*frame);
      int index = seen.empty() ? colour : seen.back().frame + ((colour - seen.back().frame) % 64 + 64) % 64;
      seen.push_back({index, graph.getCurrentPosition(), graph.getStopPosition()});
    }
    MemoryVideoGraph& graph;
    std::vector<Seen>& seen;
  } watch(graph, seen);
  graph.addMovieListener(&watch);
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 6000));
  graph.removeMovieListener(&watch);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().frame, 99);
  for (const Seen& s : seen) {
    EXPECT_GE(s.position, 40 * s.frame) << "frame " << s.frame;
    EXPECT_GE(s.stop, 40 * s.frame + 40) << "frame " << s.frame;
  }
  // The end: where the last picture ends, and the stop position with it.
  EXPECT_EQ(graph.getCurrentPosition(), 4000);
  EXPECT_EQ(graph.getStopPosition(), 4000);

  // A stop position beyond the estimate, set before the stream has shown its length, holds.
  ASSERT_TRUE(graph.openFile(makeMovie("again.mpg", plan)));
  graph.setStopPosition(3920);
  seen.clear();
  graph.addMovieListener(&watch);
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 2; }, 6000));
  graph.removeMovieListener(&watch);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().frame, 97);
  EXPECT_EQ(graph.getStopPosition(), 3920);
}

TEST_F(MovieGraphTest, RatesFarFromOneKeepTheClockInRange) {
  ASSERT_TRUE(graph.openFile(makeMovie("clip.mpg", silentMpeg(20))));
  // A layer's RATE of 1 is 1/2048; what a damaged save gives can be near 0 or huge.
  graph.setRate(1e-300);
  graph.run();
  runForMs(100);
  EXPECT_EQ(graph.getState(), 2);
  EXPECT_LE(graph.getCurrentPosition(), 1);
  graph.setRate(1e300);
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 200));
  EXPECT_EQ(graph.getCurrentPosition(), graph.getStopPosition());
}

TEST_F(MovieGraphTest, RateScalesTheClock) {
  ASSERT_TRUE(graph.openFile(makeMovie("clip.mpg", silentMpeg(20))));
  EXPECT_DOUBLE_EQ(graph.getRate(), 1.0);
  graph.setRate(2.0);
  graph.setRate(0.0);  // refused
  EXPECT_DOUBLE_EQ(graph.getRate(), 2.0);
  const std::uint64_t start = platform::headless::nowMs();
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 2000));
  EXPECT_NEAR(static_cast<double>(listener.entries.back().atMs - start), 400.0, 30.0);
  graph.close();
  EXPECT_DOUBLE_EQ(graph.getRate(), 1.0);
}

TEST_F(MovieGraphTest, SoundPlaysThroughTheMixer) {
  platform::selectNullAudio(false);
  auto device = std::make_shared<dsound::DirectSound>();
  ASSERT_TRUE(device->create(0));
  MemoryVideoGraph sounding(&loop, device);
  RecordingListener heard(&sounding);
  sounding.addMovieListener(&heard);
  MoviePlan plan;
  plan.frames = 25;
  ASSERT_TRUE(sounding.openFile(makeMovie("clip.mpg", plan)));
  EXPECT_TRUE(sounding.hasAudio());
  sounding.setVolume(0);
  sounding.run();
  std::int64_t energy = 0;
  // The test is the sound card: it plays 10 ms of sound for every 10 ms of virtual time.
  for (int i = 0; i < 150 && heard.ends() == 0; ++i) {
    runForMs(10);
    for (std::int16_t s : platform::headless::pumpAudio(441)) energy += std::abs(s);
  }
  EXPECT_EQ(heard.ends(), 1);
  EXPECT_GT(energy, 441 * 100 * 10) << "the tone is heard";

  // Silenced: the same movie again gives nothing.
  ASSERT_TRUE(sounding.openFile(makeMovie("clip2.mpg", plan)));
  sounding.setVolume(-10000);
  EXPECT_EQ(sounding.getVolume(), -10000);
  sounding.run();
  energy = 0;
  for (int i = 0; i < 50; ++i) {
    runForMs(10);
    for (std::int16_t s : platform::headless::pumpAudio(441)) energy += std::abs(s);
  }
  EXPECT_EQ(energy, 0);
}

TEST_F(MovieGraphTest, AnAviAndAMovieInsideAnArchiveRangePlay) {
  MoviePlan avi;
  avi.container = "avi";
  avi.videoCodec = "rawvideo";
  avi.audioCodec = "pcm_s16le";
  avi.frames = 6;
  ASSERT_TRUE(graph.openFile(makeMovie("clip.avi", avi)));
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 2000));
  std::vector<int> shown;
  for (const auto& e : listener.entries) {
    if (e.index >= 0) shown.push_back(e.index);
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // The same bytes inside a larger file: only the range is the movie.
  const std::string bytes = folder.readFile("clip.avi");
  folder.writeFile("pack.bin", std::string(1000, 'x') + bytes + std::string(500, 'y'));
  listener.entries.clear();
  ASSERT_TRUE(graph.openFileRange(folder.wide("pack.bin"), 1000, bytes.size(), "avi"));
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 2000));
  EXPECT_EQ(listener.entries.size(), 8u);  // six frames, the end, the empty frame
}

TEST_F(MovieGraphTest, MpegVideoAloneAndCutMovies) {
  MoviePlan video = silentMpeg(8);
  video.container = "mpeg1video";
  const std::u16string path = makeMovie("clip.m1v", video);
  const std::string bytes = folder.readFile("clip.m1v");
  EXPECT_TRUE(graph.openFileRange(path, 0, bytes.size(), "m1v"));
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 2000));

  // A system stream cut in half plays what it holds and ends.
  makeMovie("long.mpg", silentMpeg(40));
  const std::string full = folder.readFile("long.mpg");
  folder.writeFile("cut.mpg", full.substr(0, full.size() / 2));
  listener.entries.clear();
  ASSERT_TRUE(graph.openFile(folder.wide("cut.mpg")));
  graph.run();
  ASSERT_TRUE(runUntil([&] { return listener.ends() == 1; }, 4000));
}

}  // namespace
}  // namespace vell::movie::testing
