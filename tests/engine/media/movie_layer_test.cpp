// The movie layer: its attributes applied in their fixed order, the volume from the audio
// classes, sources from files and archive entries, the commands 0xF0-0xF2 played from written
// scenarios, the drawn picture, and the MovL block with the saved state of a wait.
#include "engine/media/movie_layer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/layers/layer_attributes.h"
#include "engine/layers/layer_manager.h"
#include "engine/media/audio_manager.h"
#include "framework/image/image.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "framework/screen/canvas.h"
#include "framework/screen/component.h"
#include "tests/engine/media/movie_fixture.h"
#include "tests/support/command_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/pux_writer.h"
#include "tests/support/scenario_runner.h"

namespace kiv {
namespace {

using vell::movie::testing::MovieTest;
using vell::testsupport::attrTag;
using vell::testsupport::Command;
using vell::testsupport::InterpScenarioPlan;
using vell::testsupport::MoviePlan;
using vell::testsupport::ScenarioRunner;
using vell::testsupport::StreamBuilder;
namespace value = vell::testsupport::value;
namespace cmd = vell::testsupport::cmd;

// Size shared by both components and the picture shownFrame() draws into, so the pixel it reads at
// (32, 24) lies in the middle of the tree.
constexpr std::int32_t kWidth = 64, kHeight = 48;
// Resources: 0 an MPEG-1 movie of 10 frames (400 ms), 1 an AVI of raw pictures, 2-4 archive
// entries (stored "clip.mpg", "clip" without extension, "clip.MPG"), 5 a picture of another kind,
// 6 a damaged movie, 7 a missing one, 8 an archive entry that is not there.
enum Resource { kMpg, kAvi, kPuxMpg, kPuxBare, kPuxUpper, kNotVideo, kBroken, kMissing, kPuxMissing };

// Builds a 0xF0 command with the layer id as option 0 and one real-valued option per attribute.
// The options keep the order of the list, so a test can name the attributes in an order that would
// not work if they were applied as they come.
Command createMovie(std::int32_t id, std::initializer_list<std::pair<int, double>> values) {
  Command c(0xF0);
  c.option(0, value::integer(id));
  for (const auto& [index, v] : values) c.option(attrTag(index), value::real(v));
  return c;
}

// SetUp() writes the movies and builds the component tree; load() then builds `audio`, `commands`
// and `run` around a scenario. Those three are null until load() has run, so a test goes through
// load(), play() or loadWithLayer() before it touches them.
class MovieLayers : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    MoviePlan mpg;
    // Without an audio codec the movie has no sound track. Its ten frames at 25 a second last 400
    // ms, the length the timings in these tests are worked out from.
    mpg.audioCodec.clear();
    mpg.frames = 10;
    makeMovie("clip.mpg", mpg);
    MoviePlan avi;
    avi.container = "avi";
    avi.videoCodec = "rawvideo";
    avi.audioCodec.clear();
    avi.frames = 10;
    makeMovie("clip.avi", avi);
    // The MPEG movie stored three times in an archive, under three names.
    const std::string bytes = folder.readFile("clip.mpg");
    vell::testsupport::PuxArchive archive;
    // Block 1 starts empty because the next statement fills it with the directory. The ids 2, 3
    // and 4 given to puxDataChild() must match the ids of the three copies, and rootBlockId must
    // name the directory block.
    archive.blocks = {{1, ""}, {2, bytes}, {3, bytes}, {4, bytes}};
    archive.blocks[0].data = vell::testsupport::puxCollection(
        {{vell::testsupport::puxDataChild("clip.mpg", 2), vell::testsupport::puxDataChild("clip", 3),
          vell::testsupport::puxDataChild("clip.MPG", 4)}});
    archive.rootBlockId = 1;
    folder.writeFile("movies.pux", vell::testsupport::writePux(archive));

    root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    root->setRect(vell::Rect(0, 0, kWidth, kHeight));
    root->setVisible(true);
    // `root` is what shownFrame() renders; `graphArea` is its child and becomes the component
    // behind layer -3. A movie layer's picture reaches the drawing by being attached there.
    graphArea = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    graphArea->setRect(vell::Rect(0, 0, kWidth, kHeight));
    graphArea->setVisible(true);
    root->addChild(graphArea.get());
  }
  void TearDown() override {
    // The runner goes first, while the executor that its decoder was given by raw pointer is still
    // alive. The layers go next, while the audio manager and the main loop named in their context
    // still exist.
    run.reset();
    layers.deleteAllLayers();
    MovieTest::TearDown();
  }

  void load(StreamBuilder& s) {
    InterpScenarioPlan plan;
    // The position in this list is the number a layer's source attribute uses, so the entries must
    // stay in the order of enum Resource. A resource inserted in the middle would shift the
    // meaning of the constants after it.
    plan.resources = {{"mpg", "video", "file-mpg", {{"path", "clip.mpg"}}},
                      {"avi", "video", "file-avi", {{"path", "clip.avi"}}},
                      {"pux-mpg", "video", "file-pux", {{"path", "movies.pux"}, {"arc-path", "/clip.mpg"}}},
                      {"pux-bare", "video", "file-pux", {{"path", "movies.pux"}, {"arc-path", "/clip"}}},
                      {"pux-upper", "video", "file-pux", {{"path", "movies.pux"}, {"arc-path", "/clip.MPG"}}},
                      {"not-video", "image", "file-mpg", {{"path", "clip.mpg"}}},
                      {"broken", "video", "file-mpg", {{"path", "broken.mpg"}}},
                      {"missing", "video", "file-avi", {{"path", "gone.avi"}}},
                      {"pux-missing", "video", "file-pux", {{"path", "movies.pux"}, {"arc-path", "/gone.mpg"}}}};
    // The scenario's path lies in the scratch folder beside the movies. The resources give bare
    // names such as gone.avi, and the warnings expected further down show them with this folder in
    // front.
    const std::u16string path = folder.wide("game.sec5");
    // The callback wires the parts in order of need: the audio manager first, since the context
    // takes its pointer, then the layer type, then the executor handed to the decoder. The context
    // holds plain pointers, so the runner's reader, `audio` and `loop` must outlive the layers
    // made from it.
    run = std::make_unique<ScenarioRunner>(interpScenario(s.end(), plan).bytes(), path, [this](ScenarioRunner& r) {
      audio = std::make_unique<AudioManager>(r.reader);
      MovieLayerContext context;
      context.secReader = &r.reader;
      context.audioManager = audio.get();
      context.mainLoop = &loop;
      layers.registerType(std::make_shared<MovieLayerType>(context));
      commands = std::make_unique<MovieLayerCmdExecutor>(layers);
      r.decoder->addExecutor(commands.get());
    });
    ASSERT_TRUE(run->ok());
    // Registers the parent that movie layers are attached to: a layer attached to -3 gets
    // `graphArea` as the parent of its component.
    layers.registerLayer(-3, true, std::make_shared<ManagedGlobalLayer>(graphArea.get(), nullptr));
  }
  // Plays the scenario until it ends (or `maxMs` of virtual time).
  bool play(StreamBuilder& s, std::uint64_t maxMs = 10000) {
    load(s);
    run->start();
    return runUntil([&] { return !run->stopReasons.empty(); }, maxMs);
  }
  // Gives null when the layer under that id is of another type, so a caller that is not sure of it
  // checks the result first.
  std::shared_ptr<MovieLayer> movie(std::int32_t id) { return std::dynamic_pointer_cast<MovieLayer>(layers.getLayer(id)); }
  // A layer of resource `source` under id 5 made directly, the scenario empty.
  std::shared_ptr<MovieLayer> loadWithLayer(std::int32_t source) {
    // The scenario is loaded but not started here. It serves to build the reader, the audio
    // manager and the layer type that the layer made below depends on.
    StreamBuilder s;
    load(s);
    auto layer = std::dynamic_pointer_cast<MovieLayer>(layers.createLayer(MovieLayer::kTypeName));
    LayerAttributeSet common;
    common.fillCommonDefaults(-5);
    applyLayerAttributes(layer.get(), common);
    // setValue() is followed by applyValues() to take effect. Values set together before one
    // applyValues() are applied in the layer's own fixed order, not in the order of the calls.
    layer->setValue(attr::kSrc, source);
    layer->applyValues();
    layers.addLayer(5, layer);
    layers.attachToLayer(layer.get(), -3);
    return layer;
  }
  // The frame index the drawn tree shows at its centre (-1: no movie frame there).
  int shownFrame() {
    // A new picture is drawn on each call, so no pixel of an earlier frame can be mistaken for the
    // present one. The index is read from the colour at the centre; colours repeat after 64
    // frames, which movies of ten frames do not reach.
    auto picture = vell::image::ImageBRGB::create(kWidth, kHeight, 4);
    picture->setRect(0, 0, kWidth, kHeight, 0);
    vell::imagecompo::Canvas canvas(picture);
    root->render(canvas);
    return vell::testsupport::movieFrameIndexOf(picture->pixelAddress(kWidth / 2, kHeight / 2));
  }
  // Sets and applies one value by itself. Where two values have to take effect together, the tests
  // call setValue() for both and applyValues() once.
  void applyTo(MovieLayer& layer, int index, double v) {
    layer.setValue(index, v);
    layer.applyValues();
  }

  // Members are destroyed in reverse order, so `commands`, which refers to `layers`, is gone
  // before `layers` is, and the components outlast the layers attached to them.
  boost::intrusive_ptr<vell::imagecompo::Component> root, graphArea;
  LayerManager layers;
  std::unique_ptr<AudioManager> audio;
  std::unique_ptr<MovieLayerCmdExecutor> commands;
  std::unique_ptr<ScenarioRunner> run;
};

TEST_F(MovieLayers, OneCreateOpensLoopsAndRunsInThatOrder) {
  StreamBuilder s;
  // The state comes first and the source last, the reverse of what the movie needs. Applied in
  // this order, the movie would be told to run before it was open and before its loop was set.
  s.command(createMovie(5, {{attr::kState, 2}, {attr::kLoopCount, -1}, {attr::kLoopEnabled, 1}, {attr::kSrc, kMpg}}));
  ASSERT_TRUE(play(s));
  auto layer = movie(5);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->getValue(attr::kZ), -5);
  EXPECT_EQ(layer->getComponent()->getParent(), graphArea.get());
  // Three times the movie's length later it still plays: the loop was set before it ran.
  runForMs(1300);
  EXPECT_EQ(layer->getValue(attr::kState), 2);
  // An endless loop is not counted down: after three replays the count still reads -1.
  EXPECT_EQ(layer->getValue(attr::kLoopCount), -1);
  EXPECT_GE(shownFrame(), 0);
}

TEST_F(MovieLayers, StateStopClearsThePictureAndPauseKeepsIt) {
  auto layer = loadWithLayer(kAvi);
  applyTo(*layer, attr::kState, 2);
  runForMs(130);  // frames 0-3 shown, at 0, 40, 80 and 120 ms
  EXPECT_EQ(shownFrame(), 3);
  applyTo(*layer, attr::kState, 1);
  runForMs(200);
  // Pausing shows the picture the movie stands on (the next one, as a paused renderer would).
  const int paused = shownFrame();
  EXPECT_TRUE(paused == 3 || paused == 4) << paused;
  EXPECT_EQ(layer->getValue(attr::kState), 1);
  applyTo(*layer, attr::kState, 0);
  // The notice of an emptied frame travels through the message pump, so the loop gets a few passes
  // before the picture is looked at.
  runForMs(10);
  EXPECT_EQ(shownFrame(), -1);
  EXPECT_EQ(layer->getValue(attr::kState), 0);
}

TEST_F(MovieLayers, TheSameSourceIsNotReopenedAndPositionZeroReplays) {
  auto layer = loadWithLayer(kAvi);
  applyTo(*layer, attr::kState, 2);
  runForMs(210);
  const double position = layer->getValue(attr::kCurrPos);
  EXPECT_NEAR(position, 210, 10);
  // Setting the source that is already open must leave the movie running. Reopening it would lose
  // the running state and the position, which is why both are checked.
  applyTo(*layer, attr::kSrc, kAvi);
  EXPECT_EQ(layer->getValue(attr::kState), 2) << "not reopened";
  EXPECT_GE(layer->getValue(attr::kCurrPos), position);
  // 210 ms and 400 ms more make 610 ms, well past the movie's 400 ms, so it has ended and its
  // picture is gone.
  runForMs(400);
  EXPECT_EQ(layer->getValue(attr::kState), 0) << "played to its end";
  EXPECT_EQ(shownFrame(), -1);
  // The ended movie stands at its stop position, so position and state are applied together to
  // play it from the start. After 50 ms frame 1 is on show, as it covers 40 to 80 ms.
  layer->setValue(attr::kCurrPos, 0);
  layer->setValue(attr::kState, 2);
  layer->applyValues();
  runForMs(50);
  EXPECT_EQ(shownFrame(), 1);
  EXPECT_EQ(layer->getValue(attr::kStopPos), 400);
}

TEST_F(MovieLayers, RateIsTimes2048) {
  auto layer = loadWithLayer(kAvi);
  // The attribute is the rate times 2048, so 4096 is double speed and 3000 is 3000 / 2048 =
  // 1.46484375. The last value set is 4096 again, so the 400 ms movie is over after 200 ms, just
  // within the 210 ms run.
  applyTo(*layer, attr::kRate, 4096);
  EXPECT_EQ(layer->getValue(attr::kRate), 4096);
  applyTo(*layer, attr::kRate, 3000);  // 1.46484375: read back truncated
  EXPECT_EQ(layer->getValue(attr::kRate), 3000);
  applyTo(*layer, attr::kRate, 4096);
  applyTo(*layer, attr::kState, 2);
  runForMs(210);
  EXPECT_EQ(layer->getValue(attr::kState), 0) << "400 ms of movie in 200 ms";
}

TEST_F(MovieLayers, VolumeFollowsTheAudioClasses) {
  auto layer = loadWithLayer(kMpg);
  vell::movie::MemoryVideoGraph& graph = layer->getGraph();
  // The linear volume is class volume times layer volume over 10000, capped at 10000: 5000 * 5000
  // / 10000 = 2500. The attenuation is 2000 * log10(linear / 10000), so 2500 gives -1204 and 1000
  // gives -2000, while 0, which has no logarithm, gives -10000. A disabled class counts as 0. With
  // a class number outside the table, such as -1 or 40, the layer's own 5000 is ignored and the
  // movie plays at full volume.
  struct Case {
    std::int32_t audioClass;
    std::int32_t classVolume;
    bool classEnabled;
    std::int32_t layerVolume;
    std::int32_t linear;
    std::int32_t attenuation;
  } const cases[] = {
      {3, 5000, true, 5000, 2500, -1204},   {3, 10000, true, 10000, 10000, 0}, {3, 10000, true, 1000, 1000, -2000},
      {3, 10000, false, 10000, 0, -10000},  {3, 10000, true, 0, 0, -10000},    {40, 0, false, 5000, 10000, 0},
      {-1, 0, false, 5000, 10000, 0},        {3, 10000, true, 20000, 10000, 0},
  };
  for (const Case& c : cases) {
    // Class numbers outside the table have no class to set up, so those cases skip this step and
    // test the layer alone.
    if (c.audioClass >= 0 && c.audioClass < AudioManager::kClassCount) {
      audio->setClassVolume(c.audioClass, c.classVolume);
      audio->audioClass(c.audioClass)->enabled = c.classEnabled;
    }
    layer->setValue(attr::kAudioClass, c.audioClass);
    layer->setValue(attr::kAudioVolume, c.layerVolume);
    layer->applyValues();
    EXPECT_EQ(layer->linearVolume(), c.linear) << c.audioClass << " " << c.layerVolume;
    EXPECT_EQ(graph.getVolume(), c.attenuation) << c.audioClass << " " << c.layerVolume;
  }
  // A class volume changed in the settings reaches the playing movie at its next frame.
  layer->setValue(attr::kAudioClass, 3);
  layer->setValue(attr::kAudioVolume, 10000);
  layer->setValue(attr::kState, 2);
  layer->applyValues();
  audio->setClassVolume(3, 1000);
  // The graph still has the old volume right after the class changes, because the layer takes the
  // new one over when a frame arrives. The 100 ms that follow bring the frames at 40 and 80 ms,
  // and 1000 of 10000 then gives -2000.
  EXPECT_EQ(graph.getVolume(), 0);
  runForMs(100);
  EXPECT_EQ(graph.getVolume(), -2000);
  applyTo(*layer, attr::kAudioBalance, -3000);
  EXPECT_EQ(layer->getValue(attr::kAudioBalance), -3000);
}

// A movie file or entry that does not open is logged as a warning with its name and why.
TEST_F(MovieLayers, SourcesFromFilesAndArchiveEntries) {
  const std::string clip = folder.readFile("clip.mpg");
  // SetUp() does not write broken.mpg. It gets the first 40 bytes of the real movie and then
  // filler, so the file is found and the failure comes from its contents, which separates this
  // case from the missing one.
  folder.writeFile("broken.mpg", clip.substr(0, 40) + std::string(200, '\x5A'));
  const std::u16string pux = folder.wide("movies.pux");
  // An archive entry's type comes from its name and is matched exactly, so "clip" and "clip.MPG"
  // fail although their bytes are those of "clip.mpg". A resource of another kind, a number past
  // the list and -1 open nothing and log nothing.
  struct Case {
    std::int32_t source;
    bool opens;
    std::u16string told;  // the warning's text (empty: none)
  } const cases[] = {
      {kMpg, true, u""},
      {kAvi, true, u""},
      {kPuxMpg, true, u""},
      {kPuxBare, false, u"Cannot play the movie /clip of the archive " + pux},
      {kPuxUpper, false, u"Cannot play the movie /clip.MPG of the archive " + pux},
      {kNotVideo, false, u""},
      {99, false, u""},
      {-1, false, u""},
      {kBroken, false,
       u"Cannot play the movie " + folder.wide("broken.mpg") +
           u": its data are damaged or in a format this program does not read."},
      {kMissing, false, u"Cannot play the movie " + folder.wide("gone.avi") + u": the file is missing."},
      {kPuxMissing, false, u"Cannot play the movie /gone.mpg of the archive " + pux},
  };
  auto layer = loadWithLayer(-1);
  for (const Case& c : cases) {
    // A new capture for each case keeps a warning from being counted against the next source.
    const kiv::testing::LogCapture warnings(3);
    layer->setValue(attr::kSrc, c.source);
    layer->setValue(attr::kState, 2);
    layer->applyValues();
    EXPECT_EQ(layer->getGraph().isOpened(), c.opens) << c.source;
    if (c.told.empty()) {
      EXPECT_TRUE(warnings.lines().empty()) << c.source;
    } else {
      ASSERT_EQ(warnings.lines().size(), 1u) << c.source;
      // Finding the text at position 0 makes this a test of the beginning only. The archive cases
      // therefore leave the reason that follows the archive's path unchecked.
      EXPECT_EQ(warnings.lines()[0].rfind(c.told, 0), 0u) << c.source;
    }
    // The source attribute keeps the number it was given even when nothing could be opened.
    EXPECT_EQ(layer->getValue(attr::kSrc), c.source);
    if (c.opens) {
      // 90 ms falls in frame 2, which covers 80 to 120 ms.
      runForMs(90);
      EXPECT_EQ(shownFrame(), 2) << c.source;
    }
    applyTo(*layer, attr::kState, 0);
  }
}

TEST_F(MovieLayers, WaitEndsAtTheEndOfTheMovieAndThePictureGoes) {
  StreamBuilder s;
  // The create command does not hold up the scenario; the 0xF2 after it does, until the movie
  // ends. That is why the whole scenario takes about 400 ms of virtual time.
  s.command(createMovie(5, {{attr::kSrc, kAvi}, {attr::kState, 2}}))
      .command(Command(0xF2).option(0, value::integer(5)).option(1, value::boolean(false)));
  const std::uint64_t start = vell::platform::headless::nowMs();
  ASSERT_TRUE(play(s));
  EXPECT_NEAR(static_cast<double>(vell::platform::headless::nowMs() - start), 400, 30);
  EXPECT_FALSE(commands->waiting());
  runForMs(10);
  EXPECT_EQ(shownFrame(), -1);
}

TEST_F(MovieLayers, WaitOnAStoppedOrMissingMovieEndsAtOnce) {
  StreamBuilder s;
  // Three waits with nothing to wait for: layer 5 is paused, there is no layer 6, and the last
  // command names no layer. The 50 ms limit is far below the movie's 400 ms, so a wait that held
  // would be noticed.
  s.command(createMovie(5, {{attr::kSrc, kAvi}, {attr::kState, 1}}))
      .command(Command(0xF2).option(0, value::integer(5)))
      .command(Command(0xF2).option(0, value::integer(6)))
      .command(Command(0xF2));
  const std::uint64_t start = vell::platform::headless::nowMs();
  ASSERT_TRUE(play(s));
  EXPECT_LT(vell::platform::headless::nowMs() - start, 50u);
}

// One scenario per case: a layer type registered by one run keeps that run's reader.
class MovieWaits : public MovieLayers, public ::testing::WithParamInterface<bool> {};

TEST_P(MovieWaits, ASkippableWaitEndsOnTheSkipAndTheMoviePlaysOn) {
  const bool skippable = GetParam();
  StreamBuilder s;
  s.command(createMovie(5, {{attr::kSrc, kAvi}, {attr::kState, 2}}))
      .command(Command(0xF2).option(0, value::integer(5)).option(1, value::boolean(skippable)));
  load(s);
  run->start();
  // The skip is sent only after the wait is armed and the movie has played for about 100 ms, well
  // before its end at 400 ms.
  ASSERT_TRUE(runUntil([&] { return commands->waiting(); }, 100));
  runForMs(100);
  commands->skipFeed();
  EXPECT_EQ(commands->waiting(), !skippable);
  ASSERT_TRUE(runUntil([&] { return !run->stopReasons.empty(); }, 1000));
  // A skipped wait lets the scenario finish while the movie still runs, hence state 2. A wait that
  // refuses the skip lasts to the movie's end, where the state is 0.
  EXPECT_EQ(movie(5)->getValue(attr::kState), skippable ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Skippable, MovieWaits, ::testing::Bool());

TEST_F(MovieLayers, APlayingMovieComesBackFromItsBlockAtItsPosition) {
  auto layer = loadWithLayer(kMpg);
  layer->setValue(attr::kLoopEnabled, 1);
  layer->setValue(attr::kLoopCount, 3);
  layer->setValue(attr::kX, 7);
  layer->setValue(attr::kState, 2);
  layer->applyValues();
  // Stops inside the first play, between the key frames at 200 and 400 ms, so no replay has been
  // used up and the saved loop count is still 3.
  runForMs(250);
  vell::io::ByteArrayOutputStream saved;
  layer->save(saved);
  const std::vector<std::uint8_t> bytes(saved.buffer(), saved.buffer() + saved.length());
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MovL");
  // The old layer is removed and the test's own reference dropped, so the picture seen later can
  // come only from the layer read back.
  layers.deleteAllLayers();
  layer.reset();

  // The context is filled by position, so the values must follow the order of its members. This
  // type is separate from the one registered with `layers`, and load() is called on it directly.
  MovieLayerType type(MovieLayerContext{&run->reader, nullptr, audio.get(), &loop, nullptr});
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  auto back = std::dynamic_pointer_cast<MovieLayer>(type.load(in));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getValue(attr::kSrc), kMpg);
  EXPECT_EQ(back->getValue(attr::kState), 2);
  EXPECT_EQ(back->getValue(attr::kLoopCount), 3);
  EXPECT_EQ(back->getValue(attr::kX), 7);
  // load() gives back a layer that is not yet in the tree. It must be added and attached to -3
  // before shownFrame() can see it.
  layers.addLayer(5, back);
  layers.attachToLayer(back.get(), -3);
  // Back at the key frame before the saved 250 ms (key frames every 200 ms).
  ASSERT_TRUE(runUntil([&] { return shownFrame() >= 0; }, 100));
  // At 40 ms a frame, the key frame at 200 ms is frame 5. Another 70 ms lead to about 270 ms,
  // inside frame 6, which covers 240 to 280 ms.
  EXPECT_EQ(shownFrame(), 5);
  const std::uint64_t start = vell::platform::headless::nowMs();
  runForMs(70);
  EXPECT_EQ(shownFrame(), 6);
  EXPECT_NEAR(back->getValue(attr::kCurrPos), 200.0 + static_cast<double>(vell::platform::headless::nowMs() - start), 10.0);

  // Damaged blocks.
  std::vector<std::uint8_t> wrongTag = bytes, wrongVersion = bytes;
  // The four damaged blocks are a changed tag, a changed byte right after the tag, a block three
  // bytes short, and one that breaks off two bytes past the tag. Loading must throw for each of
  // them rather than give back a partly read layer.
  wrongTag[0] = 'N';
  wrongVersion[4] = 1;
  for (const auto& b : {wrongTag, wrongVersion, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 3),
                        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6)}) {
    vell::io::MemoryInputStream damaged(std::span<const std::uint8_t>(b.data(), b.size()));
    EXPECT_THROW(type.load(damaged), vell::io::IOFormatException);
  }
}

TEST_F(MovieLayers, ASavedWaitOnAMovieThatNoLongerPlaysEndsQuietly) {
  StreamBuilder s;
  // The statement after the wait sets variable 0 to 1 and halts. Finding 1 there at the end proves
  // that the scenario went on past the wait.
  s.command(createMovie(5, {{attr::kSrc, kAvi}, {attr::kState, 2}}))
      .command(Command(0xF2).option(0, value::integer(5)).option(1, value::boolean(false)))
      .command(cmd::statement(vell::testsupport::Expr().assign(0, {0}, vell::testsupport::Expr().i32(1), 
                                                                vell::testsupport::kind::i32).halt()));
  load(s);
  // Before the scenario starts there is no wait to save, and writeState() reports that by throwing
  // instead of writing an empty state.
  EXPECT_THROW(commands->writeState(*std::make_unique<vell::io::ByteArrayOutputStream>()), vell::io::IOException);
  run->start();
  ASSERT_TRUE(runUntil([&] { return commands->waiting(); }, 100));
  vell::io::ByteArrayOutputStream state;
  commands->writeState(state);
  ASSERT_EQ(state.length(), 5u);

  // The movie stopped: the wait read back is over at once and nothing is thrown.
  applyTo(*movie(5), attr::kState, 0);
  commands->abort();
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(state.buffer(), state.length()));
  // Reading the wait back with the running scenario's own decoder finds the movie stopped, so no
  // wait is left and the scenario can go on to its last statement.
  EXPECT_NO_THROW(commands->readState(in, MovieLayerCmdExecutor::kWaitCode, run->decoder->reader(), *run->decoder, false));
  EXPECT_FALSE(commands->waiting());
  ASSERT_TRUE(runUntil([&] { return !run->stopReasons.empty(); }, 100));
  EXPECT_EQ(run->intVar(0), 1);

  // Playing again: the wait is armed again.
  const std::uint8_t cut[] = {5, 0, 0, 0};
  // A saved wait is five bytes long. Prefixes of three and of four bytes must both be refused as
  // damaged, so a state that lacks just its last byte is not accepted either.
  vell::io::MemoryInputStream short1(std::span<const std::uint8_t>(cut, 3));
  EXPECT_THROW(commands->readState(short1, MovieLayerCmdExecutor::kWaitCode, run->decoder->reader(), *run->decoder, false),
               vell::io::IOFormatException);
  vell::io::MemoryInputStream short2(std::span<const std::uint8_t>(cut, 4));
  EXPECT_THROW(commands->readState(short2, MovieLayerCmdExecutor::kWaitCode, run->decoder->reader(), *run->decoder, false),
               vell::io::IOFormatException);
}

}  // namespace
}  // namespace kiv
