// The frame hider: the hide count shared by the player's command and the scenario, the frame
// list by layer id (commands 0x50-0x52 and three natives), deleted frame layers, the player's
// command switched off and on, and the saved state.
#include "engine/layers/frame_hider.h"

#include <gtest/gtest.h>

#include "engine/layers/color_layer.h"
#include "engine/layers/layer_manager.h"
#include "framework/io/io_exception.h"
#include "tests/support/layer_scene.h"
#include "tests/support/saved_bytes.h"

namespace layerstest {
namespace {

using kiv::FrameHiderCmdExecutor;
using kiv::KivFrameHider;

const std::vector<std::string> kFrameNatives = {"{EADF8958-0EE2-4B84-A1F3-DC605DD3D7F2}",
                                                "{68A9908A-2055-4430-83C8-2A7895C03DAC}",
                                                "{F8472C54-7507-407F-9E44-64992DC6AD6E}"};
enum Native { kAddFrame, kRemoveFrame, kSetShown };

Command call(Native n, std::int32_t argument) {
  return vell::testsupport::cmd::statement(Expr().nativeCall(n, {Expr().i32(argument)}).pop().halt());
}
Command frames() { return Command(0x50); }

struct HideCommand final : kiv::UserCmd {
  HideCommand() : UserCmd(u"HideFrames") {}
  void execute() override { finish(1); }
};

// Colour layers 1-3 under a plain root; as the assembly makes them, the message window as system
// layer -2 and one of the hider's frames from the start, and the graph area as system layer -3.
class FrameHiding : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    root = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
    root->setRect(vell::Rect(0, 0, 100, 100));
    root->setVisible(true);
    for (auto* area : {&message, &graph}) {
      *area = vell::imagecompo::makeComponent<vell::imagecompo::Component>();
      (*area)->setRect(vell::Rect(0, 0, 50, 10));
      (*area)->setVisible(true);
      root->addChild(area->get());
    }
    layers.registerType(std::make_shared<kiv::ColorLayerType>());
    layers.registerLayer(-1, true, std::make_shared<kiv::ManagedGlobalLayer>(root.get(), nullptr));
    layers.registerLayer(-2, true, std::make_shared<kiv::ManagedGlobalLayer>(message.get(), nullptr));
    layers.registerLayer(-3, true, std::make_shared<kiv::ManagedGlobalLayer>(graph.get(), nullptr));
    hider.addFrame(message.get());
  }
  void TearDown() override {
    run.reset();
    layers.deleteAllLayers();
    executor.reset();
    HeadlessTest::TearDown();
  }
  void addLayers() {
    for (int id : {1, 2, 3}) {
      auto layer = std::make_shared<kiv::ColorLayer>();
      layer->setValue(kiv::attr::kVisible, 1);
      layer->setValue(kiv::attr::kWidth, 10);
      layer->setValue(kiv::attr::kHeight, 10);
      layer->applyValues();
      layers.addLayer(id, layer);
      layers.attachToLayer(layer.get(), -1);
    }
  }
  // Plays the stream (an end command added) with the layers made first.
  void play(StreamBuilder& s) {
    s.command(0x01);
    InterpScenarioPlan plan;
    plan.imports = kFrameNatives;
    run = std::make_unique<vell::testsupport::ScenarioRunner>(
        vell::testsupport::interpScenario(s, plan).bytes(), u"/tmp/vell-frames/game.sec5",
        [this](vell::testsupport::ScenarioRunner& r) {
          executor = std::make_unique<FrameHiderCmdExecutor>(hider, hideCommand, r.execSpeed, layers, r.natives);
          r.decoder->addExecutor(executor.get());
        });
    addLayers();
    ASSERT_TRUE(playToEnd(*run));
  }
  bool visible(std::int32_t id) const { return layers.getComponent(id)->isVisible(); }

  boost::intrusive_ptr<vell::imagecompo::Component> root, message, graph;
  kiv::LayerManager layers;
  KivFrameHider hider;
  std::shared_ptr<HideCommand> hideCommand = std::make_shared<HideCommand>();
  std::unique_ptr<FrameHiderCmdExecutor> executor;
  std::unique_ptr<vell::testsupport::ScenarioRunner> run;
};

TEST_F(FrameHiding, TheScenarioAndThePlayerShareTheHideCount) {
  StreamBuilder s;
  s.command(frames().option(2, value::integer(1)).option(2, value::integer(2)).option(2, value::integer(1)))
      .command(Command(0x52))
      .command(Command(0x52));  // hides once: nothing more
  play(s);
  EXPECT_EQ(executor->frameIds(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_FALSE(visible(1));
  EXPECT_FALSE(visible(2));
  EXPECT_TRUE(visible(3));
  EXPECT_EQ(hider.count(), 1);
  // The player hides too: the scenario's show leaves the frames hidden until the player's.
  EXPECT_FALSE(hider.hide(nullptr, false));
  executor->setFramesShown(true, true);
  EXPECT_FALSE(visible(1));
  EXPECT_TRUE(hider.show(nullptr, false));
  EXPECT_TRUE(visible(1));
  EXPECT_TRUE(visible(2));
  EXPECT_EQ(hider.count(), 0);
}

TEST_F(FrameHiding, NativesAndDeletedLayersKeepTheListInStep) {
  StreamBuilder s;
  s.command(call(kAddFrame, 1))
      .command(call(kAddFrame, 2))
      .command(call(kAddFrame, 9))  // no such layer
      .command(call(kSetShown, 0))
      .command(call(kRemoveFrame, 2));
  play(s);
  EXPECT_EQ(executor->frameIds(), (std::vector<std::int32_t>{1}));
  EXPECT_FALSE(executor->framesShown());
  EXPECT_FALSE(visible(1));
  EXPECT_FALSE(visible(2)) << "it was hidden while a frame";
  layers.deleteLayer(1);
  EXPECT_TRUE(executor->frameIds().empty());
  EXPECT_EQ(hider.frames(), (std::vector<vell::imagecompo::Component*>{message.get()})) << "the message window stays";
}

TEST_F(FrameHiding, TheScenarioSwitchesThePlayersCommandOffUntilOnAgainOrAClear) {
  StreamBuilder s;
  s.command(frames().option(1, value::boolean(false))).command(frames().option(1, value::boolean(false)));
  play(s);
  EXPECT_FALSE(hideCommand->isEnabled());
  EXPECT_EQ(hideCommand->disableCount(), 1) << "one count, however often";
  executor->clear();
  EXPECT_TRUE(hideCommand->isEnabled());
}

// Saved: shown flag, command flag, the ids. A save with hidden frames loads them hidden.
TEST_F(FrameHiding, SavedStateRoundTripsAndLoadsHiddenFrames) {
  StreamBuilder s;
  s.command(frames()
                .option(2, value::integer(3))
                .option(2, value::integer(1))
                .option(1, value::boolean(false))
                .option(0, value::boolean(false)));
  play(s);
  const ByteVector saved = bytesOf([&](auto& out) { executor->write(out); });
  Bytes expected;
  expected.u8(0).u8(0).u32(2).u32(3).u32(1);
  EXPECT_EQ(saved, expected.data());

  executor->clear();
  EXPECT_TRUE(visible(1));
  EXPECT_TRUE(executor->frameIds().empty());
  ASSERT_TRUE(readFrom(saved, [&](auto& in) { return executor->read(in); }));
  EXPECT_EQ(executor->frameIds(), (std::vector<std::int32_t>{3, 1}));
  EXPECT_FALSE(visible(1));
  EXPECT_FALSE(visible(3));
  EXPECT_FALSE(hideCommand->isEnabled());
  EXPECT_EQ(bytesOf([&](auto& out) { executor->write(out); }), saved);

  for (std::size_t cut : {0u, 1u, 5u, 9u}) {
    SCOPED_TRACE(cut);
    executor->clear();
    const ByteVector part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(readFrom(part, [&](auto& in) { return executor->read(in); }), vell::io::IOException);
  }
}

// The message window is the hider's from the start: the scenario can neither list it nor take
// it out, and a load keeps it among the frames.
TEST_F(FrameHiding, TheMessageWindowIsAFrameTheScenarioCannotListOrDrop) {
  StreamBuilder s;
  s.command(frames().option(2, value::integer(-2)).option(3, value::integer(-2)));
  play(s);
  EXPECT_TRUE(executor->frameIds().empty()) << "not saved with the game";
  EXPECT_EQ(hider.frames(), (std::vector<vell::imagecompo::Component*>{message.get()}));
  executor->clear();
  EXPECT_EQ(hider.frames(), (std::vector<vell::imagecompo::Component*>{message.get()}));
  executor->setFramesShown(false, true);
  EXPECT_FALSE(message->isVisible());
}

// A system layer's frame listed by the scenario (the graph area) survives the clear of a load:
// unless the clear takes it out of the hider's list it could never be added again, and later
// saves would lose it.
TEST_F(FrameHiding, ASystemLayerFrameIsListedAgainAfterALoad) {
  StreamBuilder s;
  s.command(frames().option(2, value::integer(-3)));
  play(s);
  ASSERT_EQ(executor->frameIds(), (std::vector<std::int32_t>{-3}));
  const ByteVector saved = bytesOf([&](auto& out) { executor->write(out); });
  executor->clear();
  EXPECT_EQ(hider.frames(), (std::vector<vell::imagecompo::Component*>{message.get()}));
  ASSERT_TRUE(readFrom(saved, [&](auto& in) { return executor->read(in); }));
  EXPECT_EQ(executor->frameIds(), (std::vector<std::int32_t>{-3}));
  EXPECT_EQ(hider.frames(), (std::vector<vell::imagecompo::Component*>{message.get(), graph.get()}));
  EXPECT_EQ(bytesOf([&](auto& out) { executor->write(out); }), saved) << "kept in the next save";
  executor->setFramesShown(false, true);
  EXPECT_FALSE(graph->isVisible());
  EXPECT_FALSE(message->isVisible());
}

}  // namespace
}  // namespace layerstest
