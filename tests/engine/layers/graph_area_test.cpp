// The graph commands and the screen commands in played scenarios: transitions that hold the
// Decoder, prepared changes, fast-forward and the setting, pause, and saves made mid-way.
#include <gtest/gtest.h>

#include "engine/events/exec_speed.h"
#include "engine/events/pause_state.h"
#include "tests/support/area_scene.h"
#include "tests/support/scenario_runner_loop.h"

namespace {

using namespace layerstest;
using kiv::Decoder;

// Expected values for pixel(), which are compared without an alpha byte, while the pictures below
// are filled with opaque colours such as 0xFFFF0000.
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

// The commands name a picture by its position in this list, so background(0, ...) shows red and
// background(1, ...) blue, and reordering the entries would change what each script shows. All
// three match the 64 by 48 graph area, so a background covers every pixel the tests read.
std::vector<NamedPicture> pictures() {
  auto rule = vell::image::ImageBS::create(64, 48);
  // The rule is a horizontal ramp: column 0 holds 0 and column 63 holds 63 * 4 = 252, so each
  // column has its own value and none overflows the byte.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) rule->pixelAddress(x, y)[0] = static_cast<std::uint8_t>(x * 4);  // dark at the left
  return {{"red", filled<vell::image::ImageBRGB>(64, 48, 0xFFFF0000)},
          {"blue", filled<vell::image::ImageBRGB>(64, 48, 0xFF0000FF)},
          {"rule", rule}};
}

Command area() {
  return Command(0xA0).option(0, value::integer(0)).option(1, value::integer(0)).option(2, value::integer(64)).option(3, value::integer(48));
}
// The time counts in units of 10 ms: 50 gives a crossfade of 500 ms, and the default of 100 gives
// one of 1000 ms. Type 0 changes the picture at once, 4 crossfades, and -1 only prepares the
// change.
Command background(std::int32_t image, std::int32_t type, std::int32_t time = 100) {
  return Command(0xA1).option(0, value::integer(image)).option(1, value::integer(type)).option(6, value::integer(time));
}
// Holds the script until the test calls wait.finish(), which gives each test a fixed point at
// which to look at the scene, save it or load it.
Command pause() { return Command(0x3C).option(0, value::integer(-1)); }

// A test builds its script, starts it with play() and then moves time on itself through
// scene->run, checking pixels and the effector between the steps.
class GraphAreaTest : public vell::testsupport::HeadlessTest {
 protected:
  // Only starts the script; the caller runs the passes. A second call constructs the new scene
  // before the old one is destroyed, because the assignment happens last. A failed assertion here
  // returns from play() alone, not from the test that called it.
  void play(const StreamBuilder& s, InterpScenarioPlan plan = {}) {
    scene = std::make_unique<AreaScene>(folder.path, s, plan, pictures());
    ASSERT_TRUE(scene->run->ok());
    scene->run->start();
  }
  Decoder& decoder() { return *scene->run->decoder; }
  // Both parts are needed: a decoder in kExecutingPaused may still have the same current code but
  // does not count as executing.
  bool executing(std::int32_t code) { return decoder().state() == Decoder::kExecuting && decoder().currentCode() == code; }
  // The scene has to go before the base class tears down what the test environment set up.
  void TearDown() override {
    scene.reset();
    HeadlessTest::TearDown();
  }
  // Declared before the scene, so it is destroyed after it and the scene never outlives its
  // folder.
  TempFolder folder;
  std::unique_ptr<AreaScene> scene;
};

TEST_F(GraphAreaTest, ACrossfadeHoldsTheDecoderForItsTime) {
  StreamBuilder s;
  s.command(area()).command(background(0, 0)).command(background(1, 4, 50)).command(pause())
      .command(Command(0xA1).option(0, value::integer(0)).option(1, value::integer(4)).option(2, value::boolean(true)))
      .command(pause()).command(0x01);
  play(s);
  // The first 0xA1 has type 0 and holds nothing, so the run stops in the second one, at the start
  // of the crossfade from red to blue.
  ASSERT_TRUE(scene->run->runUntilExecuting(0xA1));
  EXPECT_EQ(scene->pixel(5, 5), kRed) << "the old picture, frozen";
  scene->run->runForMs(250);
  EXPECT_TRUE(executing(0xA1));
  const std::uint32_t mid = scene->pixel(5, 5);
  // 250 of 500 ms is half way, so red has fallen from 255 to about 128 and blue has risen to the
  // same. The tolerance of 8 levels allows for about 16 ms of timing error.
  EXPECT_NEAR(static_cast<int>(mid >> 16), 128, 8) << std::hex << mid;
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 8);
  scene->run->runForMs(240);
  EXPECT_TRUE(executing(0xA1)) << "490 ms";
  scene->run->runForMs(20);
  EXPECT_TRUE(executing(0x3C)) << "500 ms: the script goes on";
  EXPECT_EQ(scene->pixel(5, 5), kBlue);
  EXPECT_TRUE(scene->graphArea->isChildrenVisible());
  // Releases the first pause. The next 0xA1 carries option 2, so the script reaches the second
  // pause while the effector is still running.
  scene->run->wait.finish();
  ASSERT_TRUE(scene->run->runUntilExecuting(0x3C));
  EXPECT_EQ(scene->effector.runState(), kiv::ImageEffector::kRunning) << "option 2: the script did not wait";
}

TEST_F(GraphAreaTest, APreparedChangeShowsEverythingInOneCrossfade) {
  StreamBuilder s;
  // After red is shown, type -1 freezes the screen, and the green plane and layer 5 are set up
  // behind it. The layer has the blue picture at (32, 24), so (40, 30) lies inside it and (5, 5)
  // sees only the plane. 0xA6 then fades to all of it.
  s.command(area()).command(background(0, 0))
      .command(Command(0xA1).option(1, value::integer(-1)).option(17, value::integer(0x00FF00)))
      .command(Command(0x180).option(0, value::integer(5)).option(attrTag(0), value::real(1)).option(attrTag(1), value::real(32)))
      .command(Command(0x181).option(0, value::integer(5)).option(attrTag(2), value::real(24)))
      .command(pause())
      .command(Command(0xA6).option(0, value::integer(4)).option(5, value::integer(400)))
      .command(pause()).command(0x01);
  play(s);
  ASSERT_TRUE(scene->run->runUntilExecuting(0x3C));
  EXPECT_EQ(scene->pixel(5, 5), kRed) << "still the frozen old picture";
  EXPECT_EQ(scene->pixel(40, 30), kRed);
  EXPECT_TRUE(scene->graphArea->isChangePrepared());
  scene->run->wait.finish();
  ASSERT_TRUE(scene->run->runUntilExecuting(0xA6));
  // The time of 0xA6 is in milliseconds, unlike that of 0xA1, so 200 is half of its 400.
  scene->run->runForMs(200);
  const std::uint32_t green = scene->pixel(5, 5), image = scene->pixel(40, 30);
  EXPECT_NEAR(static_cast<int>((green >> 8) & 0xFF), 128, 8) << "red to the green plane";
  EXPECT_NEAR(static_cast<int>(image & 0xFF), 128, 8) << "red to the blue image layer, in the same fade";
  ASSERT_TRUE(scene->run->runUntilExecuting(0x3C));
  EXPECT_EQ(scene->pixel(5, 5), 0x00FF00u);
  EXPECT_EQ(scene->pixel(40, 30), kBlue);
}

TEST_F(GraphAreaTest, FastForwardAndTheSettingSkipTransitions) {
  StreamBuilder s;
  s.command(area()).command(background(0, 0)).command(background(1, 4)).command(pause()).command(0x01);
  // The last field is the expected result: whether the second 0xA1 is seen holding the decoder.
  struct Case {
    const char* what;
    bool fastForward, effects, skippable, runs;
  };
  for (const Case c : {Case{"VisualEffect:SkipAlways", false, false, true, false},
                       Case{"fast-forward under VisualEffect:Skippable", true, true, true, false},
                       Case{"fast-forward under VisualEffect:NonSkippable", true, true, false, true}}) {
    // Each case gets a fresh scene, so no setting carries over from the case before. The settings
    // must be in place before the passes below reach the crossfade.
    play(s);
    scene->graphCommands->effectsEnabled = c.effects;
    scene->graphCommands->skippable = c.skippable;
    if (c.fastForward) scene->run->execSpeed.mode = kiv::ExecSpeed::kForced;
    // A skipped 0xA1 is over before the condition is next tested, so the first stop is then the
    // pause; a transition that runs stops here in 0xA1 instead.
    ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0xA1) || executing(0x3C); }));
    EXPECT_EQ(executing(0xA1), c.runs) << c.what;
    if (!c.runs) {
      EXPECT_EQ(scene->pixel(5, 5), kBlue) << c.what;
    }
  }
}

TEST_F(GraphAreaTest, CommandsByTheirOptions) {
  // 0xA3 without an id while layer 99 exists: nothing is created, the transition still runs.
  StreamBuilder s;
  s.command(area()).command(background(0, 0))
      .command(Command(0xA3).option(0, value::integer(1)).option(5, value::integer(99)))
      .command(Command(0xA3).option(0, value::integer(0)).option(1, value::integer(2)).option(6, value::integer(10)))
      .command(pause())
      // The same values again: no transition.
      .command(Command(0xA5).option(5, value::integer(99)).option(1, value::integer(2)).option(3, value::integer(0)))
      .command(pause())
      .command(Command(0xA5).option(5, value::integer(99)).option(1, value::integer(2)).option(3, value::integer(0))
                   .option(18, value::boolean(true)))
      .command(pause())
      .command(Command(0xA6).option(2, value::integer(2)).option(3, value::integer(16)).option(5, value::integer(300)))
      .command(pause())
      .command(Command(0xA2).option(0, value::integer(3)))
      .command(Command(0xA8).option(1, value::integer(10)))
      .command(Command(0xA2).option(0, value::integer(-1)))
      .command(pause()).command(0x01);
  play(s);
  ASSERT_TRUE(scene->run->runUntilExecuting(0xA3));
  vell::testsupport::runPassesUntil([&] { return !executing(0xA3) || decoder().currentStart() != 0; });
  ASSERT_TRUE(scene->run->runUntilExecuting(0x3C));
  EXPECT_EQ(scene->layers.findLayersByType("ImageLayer"), (std::vector<std::int32_t>{0, 99}))
      << "after 99 the new id would be 100";
  // Each finish() below releases one pause, so these calls must keep the order of the pauses in
  // the script.
  scene->run->wait.finish();
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0x3C); }));
  EXPECT_EQ(scene->effector.target(), nullptr) << "0xA5 with equal values ran no transition";
  scene->run->wait.finish();
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0xA5) || executing(0x3C); }));
  EXPECT_TRUE(executing(0xA5)) << "option 18 always runs one";
  EXPECT_EQ(scene->effector.type(), 2);
  ASSERT_TRUE(scene->run->runUntilExecuting(0x3C));
  scene->run->wait.finish();
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0xA6); }));
  EXPECT_EQ(scene->effector.type(), 300) << "a mask without a type is a rule wipe";
  EXPECT_TRUE(scene->effector.ruleMask());
  scene->run->runForMs(150);
  EXPECT_EQ(scene->pixel(2, 10), kBlue) << "dark rule pixels change first";
  EXPECT_EQ(scene->pixel(60, 10), kBlue) << "a wipe between equal pictures";
  ASSERT_TRUE(scene->run->runUntilExecuting(0x3C));
  scene->run->wait.finish();
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0xA2); }));
  // The value n = 3 in option 0 selects type 103 with 15 steps, whereas the n = -1 at the end of
  // the script starts no transition.
  EXPECT_EQ(scene->effector.type(), 103);
  EXPECT_EQ(scene->effector.totalSteps(), 15);
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0xA8); }));
  EXPECT_EQ(scene->effector.type(), 200);
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0x3C); }));
  EXPECT_TRUE(scene->graphArea->isChangePrepared()) << "0xA2 with n = -1 only prepares";
}

TEST_F(GraphAreaTest, SavesMidTransitionAndMidPreparation) {
  StreamBuilder s;
  s.command(area()).command(background(0, 0)).command(background(1, 4)).command(pause())
      .command(Command(0xA1).option(0, value::integer(0)).option(1, value::integer(-1))).command(pause()).command(0x01);
  play(s);
  ASSERT_TRUE(scene->run->runUntilExecuting(0xA1));
  // 300 of the 1000 ms have passed, so the first save is made well inside the crossfade.
  scene->run->runForMs(300);
  vell::testsupport::ByteVector waited, prepared;
  ASSERT_TRUE(scene->run->save(waited)) << "a waited transition can be saved";
  ASSERT_TRUE(scene->run->runUntilExecuting(0x3C));
  scene->run->wait.finish();
  // Both pauses have the code 0x3C; the prepared change is what tells the second from the first.
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0x3C) && decoder().currentStart() != 0 && scene->graphArea->isChangePrepared(); }));
  ASSERT_TRUE(scene->run->save(prepared));

  // The load does not resume the crossfade at 300 ms: the effector is idle and the new picture is
  // shown whole.
  ASSERT_TRUE(scene->run->load(waited));
  scene->run->deliverMessages();
  EXPECT_EQ(scene->effector.runState(), kiv::ImageEffector::kIdle);
  EXPECT_EQ(scene->pixel(5, 5), kBlue) << "the final state";
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0x3C); })) << "the command ended at the load";

  ASSERT_TRUE(scene->run->load(prepared));
  EXPECT_TRUE(scene->graphArea->isChangePrepared());
  // The change is still prepared after the load, but the frozen old picture does not come back
  // with it.
  EXPECT_EQ(scene->pixel(5, 5), 0u) << "black until the next transition";
}

TEST_F(GraphAreaTest, PausingStopsATransitionAndResumingContinuesIt) {
  StreamBuilder s;
  s.command(area()).command(background(0, 0)).command(background(1, 4)).command(pause()).command(0x01);
  play(s);
  ASSERT_TRUE(scene->run->runUntilExecuting(0xA1));
  scene->run->runForMs(300);
  const std::int32_t at = scene->effector.step();
  scene->run->pauseState->pause();
  // Twice the length of the whole crossfade, so a transition that ignored the pause would have
  // ended by now.
  scene->run->runForMs(2000);
  EXPECT_EQ(scene->effector.runState(), kiv::ImageEffector::kPaused);
  EXPECT_NEAR(scene->effector.step(), at, 8);
  EXPECT_TRUE(executing(0xA1) || decoder().state() == Decoder::kExecutingPaused);
  scene->run->pauseState->resume();
  // About 700 ms were left at the pause, so 800 are enough to finish if the transition goes on
  // from where it stopped.
  scene->run->runForMs(800);
  EXPECT_EQ(scene->pixel(5, 5), kBlue);
  EXPECT_TRUE(executing(0x3C));
}

TEST_F(GraphAreaTest, ScreenHidesAndShowsThroughAColour) {
  StreamBuilder s;
  s.command(area()).command(background(0, 0))
      .command(Command(0x91))                                    // hide to black over 1000 ms
      .command(pause())
      .command(Command(0x90).option(0, value::integer(200)).option(1, value::integer(-1)))  // from white
      .command(Command(0x91).option(1, value::integer(0)))       // hide to white
      .command(pause()).command(0x01);
  play(s);
  ASSERT_TRUE(scene->run->runUntilExecuting(0x91));
  scene->run->runForMs(500);
  EXPECT_NEAR(static_cast<int>(scene->pixel(5, 5) >> 16), 128, 8);
  EXPECT_TRUE(executing(0x91));
  // Together with the 500 ms above this makes 1010, just past the end of the hide.
  scene->run->runForMs(510);
  ASSERT_TRUE(executing(0x3C));
  EXPECT_EQ(scene->pixel(5, 5), 0u);
  EXPECT_TRUE(scene->screenArea->isHidden());
  vell::testsupport::ByteVector hidden;
  ASSERT_TRUE(scene->run->save(hidden));
  scene->run->wait.finish();
  ASSERT_TRUE(scene->run->runUntilExecuting(0x90));
  scene->run->runForMs(20);
  // The red picture has no blue, so a high blue value shows that the fade is still close to its
  // white start.
  EXPECT_GT(scene->pixel(5, 5) & 0xFF, 200u) << "from white";
  // Skipping the next hide shows its final screen at once.
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0x91); }));
  scene->screenCommands->skipFeed();
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0x3C); }));
  EXPECT_EQ(scene->pixel(5, 5), 0xFFFFFFu);

  // The screen is white at this point and the save was made while it was black, so the load has to
  // bring back the colour as well as the hidden state.
  ASSERT_TRUE(scene->run->load(hidden));
  EXPECT_TRUE(scene->screenArea->isHidden());
  EXPECT_FALSE(scene->screenArea->isChildrenVisible());
  EXPECT_EQ(scene->pixel(5, 5), 0u);
}

TEST_F(GraphAreaTest, ScreenCommandsAreImmediateWhileFastForwarding) {
  StreamBuilder s;
  s.command(area()).command(background(0, 0)).command(Command(0x91)).command(pause()).command(0x01);
  play(s);
  // Set before the passes reach 0x91, whose hide would otherwise hold the script for 1000 ms; here
  // the black screen is there by the pause.
  scene->run->execSpeed.mode = kiv::ExecSpeed::kForced;
  ASSERT_TRUE(vell::testsupport::runPassesUntil([&] { return executing(0x3C); }));
  EXPECT_EQ(scene->pixel(5, 5), 0u);
  EXPECT_EQ(scene->effector.runState(), kiv::ImageEffector::kIdle);
}

}  // namespace
