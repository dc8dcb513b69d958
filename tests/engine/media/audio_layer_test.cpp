// The audio layer: attributes that drive one sound of the audio manager, its saved block inside
// the layer tree, and the commands 0x100-0x101 played from written scenarios.
#include "engine/media/audio_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/layers/layer_manager.h"
#include "engine/media/audio_manager.h"
#include "framework/io/stream.h"
#include "framework/io/stream_memory.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/recording_player.h"
#include "tests/support/scenario_runner.h"

namespace kiv {
namespace {

using namespace vell::testsupport;
using testing::RecordingPlayer;
namespace value = vell::testsupport::value;

// Drives an audio layer over a real audio manager whose player merely records what it is asked, so
// a test can read back what reached the sound. The fixture builds a scenario runner and hooks the
// manager, the layer manager and the command executor into it. A test then sets attributes
// directly, or lets the scenario issue commands, and compares the layer, the sound and the
// recorded voice. Attribute values travel in two steps: they are set as pending, then applied, and
// applying is what touches the sound. The save tests compare the written bytes with a block built
// by hand and load such blocks back.
constexpr std::int32_t kLayerClick = 0;
constexpr std::uint8_t kAttributeTag = 16;  // tag of attribute 0

// Attribute `index` as a command option.
Command& attribute(Command& c, int index, double v) { return c.option(kAttributeTag + index, value::real(v)); }

// Builds the expected saved block by hand: tag, version, then the values as 64-bit floats in index
// order. Tag and version can be overridden so that the loading test can offer blocks the layer
// type must turn down.
ByteVector auLy(const double (&values)[attr::kAudioLayerSaved], std::uint32_t tag = AudioLayer::kTag,
                std::uint32_t version = 0) {
  Bytes b;
  b.u32(tag).u32(version);
  for (double v : values) b.f64(v);
  return b.take();
}

// Declaration order matters here. Members are destroyed in reverse, so the executor goes before
// the layer manager it refers to, and the layer manager, whose layer type holds a bare pointer to
// the audio manager, goes before that manager.
class AudioLayers : public HeadlessTest {
 protected:
  void TearDown() override {
    // The runner's decoder was given a bare pointer to the executor, so the runner goes first,
    // while the executor still exists. The check on `layers` covers a test whose setup callback
    // never ran.
    run.reset();
    if (layers) layers->deleteAllLayers();
    HeadlessTest::TearDown();
  }
  // The runner with the manager over a recording player, the layer manager with the audio layer
  // type and the layer commands; sound 3 exists, nothing plays. The scenario is not started.
  void load(StreamBuilder& s) {
    InterpScenarioPlan plan;
    // The one resource has index 0, which is what kLayerClick names.
    plan.resources = {{"click", "audio", "file-wav", {{"path", "click.wav"}}}};
    run = std::make_unique<ScenarioRunner>(interpScenario(s.end(), plan).bytes(), u"/tmp/h5-scenario/game.sec5",
                                           [this](ScenarioRunner& r) {
                                             manager = std::make_unique<AudioManager>(r.reader);
                                             manager->setPlayer(player);
                                             layers = std::make_unique<LayerManager>();
                                             layers->registerType(std::make_shared<AudioLayerType>(manager.get()));
                                             commands = std::make_unique<AudioLayerCmdExecutor>(*layers);
                                             r.decoder->addExecutor(commands.get());
                                           });
    // A failed ASSERT returns from this function alone, not from the test that called it, so
    // callers have to check for themselves that the setup worked.
    ASSERT_TRUE(run->ok());
    ASSERT_TRUE(manager->createSound(3, 0, kLayerClick, 10000, 0, 0));
  }
  void play(StreamBuilder& s) {
    load(s);
    run->start();
    ASSERT_TRUE(run->runUntilStopped());
  }
  // An empty scenario loaded, and an audio layer under id 5 for sound 3, with nothing played.
  std::shared_ptr<AudioLayer> loadWithLayer() {
    StreamBuilder s;
    load(s);
    // Null tells the test that loading failed; an ASSERT cannot be used here because the function
    // returns a value. Tests therefore begin with ASSERT_TRUE on the layer.
    if (!layers) return nullptr;
    BasicLayerAttributeSet a;
    a.set(attr::kAudioId, 3);
    return createAudioLayer(*layers, 5, a);
  }
  Sound& sound3() { return *manager->findSound(3); }
  // Needs sound 3 to have a voice. A voice of -1 turns into a huge index, and at() throws instead
  // of reading a wrong entry.
  RecordingPlayer::Voice& voice3() { return player->voices.at(static_cast<std::size_t>(sound3().voice())); }
  // Sets and commits one attribute. setValue alone leaves the value pending, and the sound sees
  // nothing until applyValues runs.
  void apply(AudioLayer& layer, int index, double v) {
    layer.setValue(index, v);
    layer.applyValues();
  }

  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
  std::unique_ptr<ScenarioRunner> run;
  std::unique_ptr<AudioManager> manager;
  std::unique_ptr<LayerManager> layers;
  std::unique_ptr<AudioLayerCmdExecutor> commands;
};

// What counts is a change of the floored play count, not its size: 1 to 2 restarts, 1 to 1.9 does
// nothing, and 0 stops.
TEST_F(AudioLayers, PlayCountPlaysFromTheStartOnEachChangeAndStopsAtOnce) {
  const auto layer = loadWithLayer();
  ASSERT_TRUE(layer);
  apply(*layer, attr::kPlayCount, 1);
  ASSERT_TRUE(voice3().playing);
  EXPECT_EQ(voice3().position, 0);
  // A position written by hand serves as a marker: it stays at 700 unless something restarts the
  // voice, which puts it back to 0.
  voice3().position = 700;
  apply(*layer, attr::kPlayCount, 1.9);  // floors to the count it stands at: nothing
  EXPECT_EQ(voice3().position, 700);
  apply(*layer, attr::kPlayCount, 2);
  EXPECT_EQ(voice3().position, 0) << "played again from its start";
  apply(*layer, attr::kPlayCount, 0);
  EXPECT_FALSE(voice3().playing);
  EXPECT_FALSE(sound3().fadeOutStopping()) << "stopped without a fade";
  EXPECT_TRUE(manager->findSound(3)) << "the layer never deletes its sound";
  EXPECT_EQ(layer->playCount(), 0);
}

// Flooring differs from truncation below zero, which is why negative fractions are among the
// cases: -0.5 becomes -1, not 0, and -300.2 becomes -301, not -300.
TEST_F(AudioLayers, VolumePanAndPitchAreFlooredAndGoToTheSound) {
  const auto layer = loadWithLayer();
  ASSERT_TRUE(layer);
  struct Case {
    int index;
    double value;
    std::int32_t stored;
  };
  for (const Case c : {Case{attr::kVolume, 5000.7, 5000}, Case{attr::kVolume, -0.5, -1}, Case{attr::kPan, -300.2, -301},
                       Case{attr::kPitch, 1500.99, 1500}}) {
    apply(*layer, c.index, c.value);
    EXPECT_EQ(layer->getValue(c.index), c.stored) << c.index << " " << c.value;
  }
  // The cases run in order on one sound, so the second volume, -1, is the one that remains.
  EXPECT_EQ(sound3().volume(), -1);
  EXPECT_EQ(sound3().pan(), -301);
  EXPECT_EQ(sound3().pitch(), 1500);
  // A pending value reads as set until it is applied; a common attribute has no effect.
  layer->setValue(attr::kVolume, 2500.5);
  // Attribute 10 holds 42 while pending and reads 0 once applied, because nothing on the sound
  // takes it up.
  layer->setValue(10, 42);
  EXPECT_EQ(layer->getValue(attr::kVolume), 2500.5);
  EXPECT_EQ(layer->getValue(10), 42);
  layer->applyValues();
  EXPECT_EQ(layer->getValue(10), 0);
  EXPECT_EQ(layer->getValue(attr::kVolume), 2500);
  // Indexes 29 and -1 answer 0 instead of failing.
  EXPECT_EQ(layer->getValue(29), 0);
  EXPECT_EQ(layer->getValue(-1), 0);
}

// The id changes in the same apply as the volume and the count. 8.6 floors to 8, no sound 8 exists
// yet, and so the volume has nowhere to go, while the count is stored on the layer itself.
TEST_F(AudioLayers, WithoutItsSoundOnlyTheIdAndCountAreKept) {
  const auto layer = loadWithLayer();
  ASSERT_TRUE(layer);
  layer->setValue(attr::kAudioId, 8.6);
  layer->setValue(attr::kVolume, 100);
  layer->setValue(attr::kPlayCount, 1);
  layer->applyValues();
  EXPECT_EQ(layer->audioId(), 8);
  EXPECT_EQ(layer->playCount(), 1);
  EXPECT_EQ(layer->getValue(attr::kVolume), 0);
  // The volume was dropped, not kept for a sound 8 to come.
  ASSERT_TRUE(manager->createSound(8, 0, kLayerClick, 10000, 0, 0));
  // The volume is read from the sound at the time of asking, so the layer shows sound 8's own
  // 10000 as soon as that sound exists. The count of 1 already stands, and creating the sound does
  // not start it.
  EXPECT_EQ(layer->getValue(attr::kVolume), 10000);
  EXPECT_FALSE(manager->findSound(8)->isPlaying());
  EXPECT_FALSE(sound3().isPlaying());
}

// Five commands run in one scenario. Two act on layer 7; the other three must leave things as they
// are: a change aimed at a layer that is not an audio layer, a creation without an id, and a
// creation on a system layer.
TEST_F(AudioLayers, CommandsCreateReplaceAndChange) {
  StreamBuilder s;
  // Option 0 carries the layer id. The command without it must not fall back to some default
  // layer.
  Command replace(0x100), change(0x101), notAudio(0x101), noId(0x100), system(0x100);
  replace.option(0, value::integer(7)).option(5, value::integer(1));  // an unknown tag is passed over
  attribute(replace, attr::kAudioId, 3);
  attribute(replace, attr::kVolume, 2000);
  change.option(0, value::integer(7));
  attribute(change, attr::kPlayCount, 1);
  notAudio.option(0, value::integer(9));
  attribute(notAudio, attr::kVolume, 10);
  attribute(noId, attr::kAudioId, 3);
  attribute(noId, attr::kVolume, 20);
  system.option(0, value::integer(-1));
  attribute(system, attr::kAudioId, 4);
  s.command(replace).command(change).command(notAudio).command(noId).command(system);
  // The layer manager exists from here on, so the layers the commands will meet are added between
  // loading and starting the scenario.
  load(s);
  // A layer of another type with no component, no animation target and nothing to save; it is
  // there to be recognised by its type name afterwards.
  struct Plain final : ManagedLayer {
    const char* getTypeName() const override { return "Plain"; }
    vell::imagecompo::Component* getComponent() override { return nullptr; }
    vell::animation::AnimationTargetElement* getAnimationTarget() override { return nullptr; }
    void save(vell::io::OutputStream&) override {}
  };
  ASSERT_TRUE(layers->addLayer(9, std::make_shared<Plain>()));
  ASSERT_TRUE(layers->registerLayer(-1, true, std::make_shared<Plain>()));
  const auto before = createAudioLayer(*layers, 7, {});
  ASSERT_TRUE(before);
  run->start();
  ASSERT_TRUE(run->runUntilStopped());
  const auto layer = std::dynamic_pointer_cast<AudioLayer>(layers->getLayer(7));
  ASSERT_TRUE(layer);
  EXPECT_NE(layer, before) << "0x100 puts a new layer in place of the old";
  EXPECT_EQ(layer->audioId(), 3);
  EXPECT_EQ(layer->playCount(), 1);
  // Still 2000: the volumes 10 and 20 of the refused commands did not reach sound 3, and the
  // change command left alone the volume it did not name.
  EXPECT_EQ(sound3().volume(), 2000);
  EXPECT_TRUE(sound3().isPlaying());
  // Layer 7 is the sole audio layer, so the command without an id created none elsewhere.
  EXPECT_EQ(layers->findLayersByType(AudioLayer::kTypeName), (std::vector<std::int32_t>{7}));
  EXPECT_EQ(std::string(layers->getLayer(-1)->getTypeName()), "Plain") << "a system layer is never replaced";
  EXPECT_EQ(std::string(layers->getLayer(9)->getTypeName()), "Plain");
}

// The volume of 4000 is applied but expected as 0 in the block: it belongs to the sound, and the
// layer writes its id and play count.
TEST_F(AudioLayers, TheSavedBlockHoldsValuesZeroToTwentyFive) {
  const auto layer = loadWithLayer();
  ASSERT_TRUE(layer);
  apply(*layer, attr::kPlayCount, 1);
  apply(*layer, attr::kVolume, 4000);
  vell::io::ByteArrayOutputStream out;
  layer->save(out);
  double values[attr::kAudioLayerSaved] = {};
  values[attr::kAudioId] = 3;
  values[attr::kPlayCount] = 1;
  EXPECT_EQ(ByteVector(out.buffer(), out.buffer() + out.length()), auLy(values));
}

// Loading restores the count as a number without acting on it. Sound state is restored separately
// by the audio manager, so a layer that applied its count would disturb a sound already playing.
TEST_F(AudioLayers, LoadingNeverStartsOrStopsTheSound) {
  StreamBuilder s;
  load(s);
  AudioLayerType type(manager.get());
  const auto loadFrom = [&](const ByteVector& bytes) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    return std::dynamic_pointer_cast<AudioLayer>(type.load(in));
  };
  double values[attr::kAudioLayerSaved] = {};
  values[attr::kAudioId] = 3;
  values[attr::kPlayCount] = 1;
  // Sound 3 stands stopped: a count of 1 does not start it.
  const auto stopped = loadFrom(auLy(values));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->audioId(), 3);
  EXPECT_EQ(stopped->playCount(), 1);
  EXPECT_FALSE(sound3().isPlaying());
  // Playing and past its start: neither restarted nor stopped by any count, a count below zero
  // with a fraction too (it stands at the count applying would give it, not at a truncated one).
  manager->playSound(3, true, false);
  voice3().position = 900;
  // The count -0.5 must stand at -1, as applying would floor it. Kept as 0 by truncation, it would
  // make a later apply of -0.5 look like a change.
  for (const auto& [count, standing] : {std::pair{1.0, 1}, {0.0, 0}, {-0.5, -1}, {2.5, 2}}) {
    values[attr::kPlayCount] = count;
    const auto layer = loadFrom(auLy(values));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->playCount(), standing) << count;
    EXPECT_TRUE(voice3().playing) << count;
    EXPECT_EQ(voice3().position, 900) << count;
  }
  // A foreign tag or version is no layer; short data is an error.
  EXPECT_FALSE(loadFrom(auLy(values, 0x794C7542)));
  EXPECT_FALSE(loadFrom(auLy(values, AudioLayer::kTag, 1)));
  ByteVector cut = auLy(values);
  // One byte less leaves the last 64-bit value incomplete.
  cut.resize(cut.size() - 1);
  EXPECT_THROW(loadFrom(cut), vell::io::IOFormatException);
}

TEST_F(AudioLayers, TheLayerTreeKeepsTheAudioLayer) {
  const auto layer = loadWithLayer();
  ASSERT_TRUE(layer);
  apply(*layer, attr::kPlayCount, 3);
  ASSERT_TRUE(sound3().isPlaying());
  vell::io::ByteArrayOutputStream out;
  layers->write(out);
  // Stopped after writing, so a sound found playing at the end could only have been started by
  // reading the tree.
  manager->stopSound(3, 0);
  layers->deleteAllLayers();
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(out.buffer(), out.length()));
  ASSERT_TRUE(layers->read(in));
  const auto loaded = std::dynamic_pointer_cast<AudioLayer>(layers->getLayer(5));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->audioId(), 3);
  EXPECT_EQ(loaded->playCount(), 3);
  EXPECT_FALSE(sound3().isPlaying());
}

}  // namespace
}  // namespace kiv
