// Keyframe animations of layer attributes: the define command's keys (repetition, spreading,
// completion from from/to/by, integer attributes), chaining, stopping and waiting (a wait ends
// on its finish and also after an explicit stop), the removal of a deleted layer's animations,
// and the "DLC3" block, which continues an animation after a load.
#include "engine/scene/dynamic_layer_controller.h"

#include <gtest/gtest.h>

#include "engine/layers/color_layer.h"
#include "engine/script/decoder.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/engine/scene/special_scene.h"

namespace scenetest {
namespace {

namespace attr = kiv::attr;
using vell::animation::AnimationTask;

// Scripts define, start, chain, stop and await keyframe animations on one colour layer, and the
// tests read the outcome from the controller's tasks and from the layer's position. prepare builds
// the scene, adds the layer and starts the script; after that a test advances the clock until the
// script stops, until it reaches a given command or for a number of milliseconds. Commands give
// times in milliseconds, while a task keeps its key times in units a million times finer, and kMs
// converts between them.
constexpr std::int64_t kMs = 1'000'000;

// Names the animation, its layer and the attribute it drives. The caller adds the keys: option 3
// is the duration, 8 a key value, 9 a key time, 14, 15 and 16 are from, to and by, and 6 is the
// kind of interpolation.
Command define(std::int32_t id, std::int32_t layer, std::int32_t attribute) {
  return Command(0xE0).option(0, value::integer(id)).option(1, value::integer(layer)).option(7, value::integer(attribute));
}
Command start(std::int32_t id) { return Command(0xE2).option(0, value::integer(id)); }

// prepare comes first in each test, as task and stopped rely on the running scene it leaves
// behind.
class Animations : public SpecialSceneTest {
 protected:
  // The scene with colour layer 5 (10 x 10 under the graph area) before it plays.
  void prepare(StreamBuilder& s) {
    build(s);
    color = std::dynamic_pointer_cast<kiv::ColorLayer>(scene->layers.createLayer(kiv::ColorLayer::kTypeName));
    color->setValue(attr::kWidth, 10);
    color->setValue(attr::kHeight, 10);
    color->applyValues();
    // The layer must be registered as 5 before the script starts, because a define command for a
    // layer that does not exist creates no task.
    scene->layers.addLayer(5, color);
    scene->layers.attachToLayer(color.get(), -3);
    scene->run->start();
  }
  // Fails the test for an unknown id but still returns a usable empty task, so the checks that
  // follow do not dereference null. The reference is good only while the controller keeps the
  // task.
  const AnimationTask& task(std::int32_t id) {
    static const AnimationTask none{vell::animation::AnimationParams{}};
    const auto t = special->controller.animations().getTask(id);
    EXPECT_TRUE(t) << "no task " << id;
    return t ? *t : none;
  }
  bool stopped() const { return scene->run->decoder->state() == kiv::Decoder::kStopped; }

  std::shared_ptr<kiv::ColorLayer> color;
};

TEST_F(Animations, RepetitionRepeatsValuesTimesAndIntervals) {
  StreamBuilder s;
  Command c = define(1, 5, attr::kX);
  for (double v : {10, 20, 30}) c.option(8, value::real(v));
  for (int t : {0, 100, 300}) c.option(9, value::integer(t));
  // From key 1 on, a group of two keys is appended two more times.
  c.option(18, value::integer(1)).option(19, value::integer(2)).option(20, value::integer(2));
  s.command(c);
  prepare(s);
  ASSERT_TRUE(scene->run->runUntilStopped());
  const auto& p = task(1).params();
  EXPECT_EQ(p.keyValues, (std::vector<double>{10, 20, 30, 20, 30, 20, 30}));
  // The repeated keys keep their distances. 20 came 100 ms after its predecessor and 30 came 200
  // ms after, so the times go on from 300 with 400, 600, 700 and 900.
  EXPECT_EQ(p.keyTimes, (std::vector<std::int64_t>{0, 100 * kMs, 300 * kMs, 400 * kMs, 600 * kMs, 700 * kMs, 900 * kMs}));
}

TEST_F(Animations, KeysAreSpreadAndIntegerAttributesStepDiscretely) {
  StreamBuilder s;
  // Three values and a duration of 900 ms but no key times, so the controller has to spread the
  // keys itself.
  const auto threeKeys = [](Command c) {
    for (double v : {1, 2, 3}) c.option(8, value::real(v));
    return c.option(3, value::integer(900));
  };
  s.command(threeKeys(define(1, 5, attr::kX)))
      .command(threeKeys(define(2, 5, attr::kX).option(6, value::integer(0))))
      .command(threeKeys(define(3, 5, attr::kVisible).option(6, value::integer(1))))
      .command(threeKeys(define(4, 5, attr::kX).option(6, value::integer(5))))
      .command(define(5, 5, attr::kX).option(16, value::real(0.5)))
      .command(define(6, 5, attr::kX).option(15, value::real(1.0)))
      .command(define(7, 5, attr::kX).option(14, value::real(3)).option(16, value::real(2)))
      .command(define(8, 99, attr::kX).option(15, value::real(1.0)))
      .command(define(9, 5, attr::kX))
      .command(define(10, 5, attr::kX).option(6, value::integer(2)).option(10, value::real(1.5)).option(11, value::real(0.2))
                   .option(12, value::real(-1)).option(13, value::real(0.8)).option(8, value::real(0)).option(8, value::real(1)));
  prepare(s);
  ASSERT_TRUE(scene->run->runUntilStopped());
  // With linear interpolation the last key falls on the end: 900 / (3 - 1) = 450 ms apart.
  EXPECT_EQ(task(1).params().keyTimes, (std::vector<std::int64_t>{0, 450 * kMs, 900 * kMs}));
  // Discrete keys hold their value until the next one, so each gets an equal share, 900 / 3 = 300
  // ms, and the last value is seen as well.
  EXPECT_EQ(task(2).params().keyTimes, (std::vector<std::int64_t>{0, 300 * kMs, 600 * kMs}));
  EXPECT_EQ(task(3).params().kind, 0) << "VISIBLE is an integer attribute";
  EXPECT_EQ(task(3).params().keyTimes, (std::vector<std::int64_t>{0, 300 * kMs, 600 * kMs}));
  EXPECT_EQ(task(4).params().kind, 1) << "curve 5 keeps the linear default";
  EXPECT_EQ(task(5).params().keyValues, (std::vector<double>{0, 0.5}));
  EXPECT_EQ(task(5).params().absolute, 0) << "by alone adds to the current value";
  EXPECT_EQ(task(6).params().keyValues, (std::vector<double>{1.0}));
  EXPECT_EQ(task(6).params().absolute, 1);
  // From 3 by 2 ends at 3 + 2 = 5.
  EXPECT_EQ(task(7).params().keyValues, (std::vector<double>{3, 5}));
  // A refused definition leaves no task and does not stop the script: the definition of 10 that
  // follows both refused ones still takes effect.
  EXPECT_FALSE(special->controller.exists(8)) << "no layer 99";
  EXPECT_FALSE(special->controller.exists(9)) << "no values";
  // Two values have one segment between them, so there is one control point pair. Options 10 to 13
  // are x1, y1, x2 and y2. The x values are limited to 0 to 1, which turns 1.5 into 1 and -1 into
  // 0.
  ASSERT_EQ(task(10).params().splinePoints.size(), 1u);
  EXPECT_EQ(task(10).params().splinePoints[0].x1, 1.0) << "x1 clamped";
  EXPECT_EQ(task(10).params().splinePoints[0].x2, 0.0) << "x2 clamped";
  EXPECT_EQ(task(10).params().splinePoints[0].y1, 0.2);
}

TEST_F(Animations, AWaitEndsOnlyWhenItsAnimationFinishes) {
  StreamBuilder s;
  s.command(define(1, 5, attr::kX).option(3, value::integer(200)).option(8, value::real(0)).option(8, value::real(100)))
      .command(start(1))
      .command(Command(0xE4).option(0, value::integer(1)))
      .command(Command(0xE4).option(0, value::integer(1)))  // reached already: at once
      .command(Command(0xE4).option(0, value::integer(77)));  // no task: at once
  prepare(s);
  ASSERT_TRUE(scene->run->runUntilExecuting(0xE4));
  // 150 of the animation's 200 ms, so the first wait must still hold the script.
  scene->run->runForMs(150);
  EXPECT_FALSE(stopped()) << "still animating";
  EXPECT_TRUE(special->animationCommands.isWaiting());
  // The script can only get here if the second wait, on a run already finished, and the wait on a
  // task that does not exist both return at once.
  ASSERT_TRUE(scene->run->runUntilStopped(20000));
  EXPECT_EQ(color->getX(), 100);
  EXPECT_EQ(special->controller.runCount(1), 1);
}

// An explicit stop from a handler or timer sends no finish event; the wait must end anyway.
TEST_F(Animations, AWaitEndsAfterAnExplicitStopOfItsAnimation) {
  struct Case {
    const char* name;
    bool applyFinal;
    // -1 means that no exact position is expected, only one near the start.
    std::int32_t expectedX;
  };
  for (const Case& c : {Case{"stopped where it is", false, -1}, Case{"stopped with its final value", true, 1000}}) {
    SCOPED_TRACE(c.name);
    StreamBuilder s;
    s.command(define(1, 5, attr::kX).option(3, value::integer(60000)).option(8, value::real(0)).option(8, value::real(1000)))
        .command(start(1))
        .command(Command(0xE4).option(0, value::integer(1)));
    prepare(s);
    ASSERT_TRUE(scene->run->runUntilExecuting(0xE4));
    // 100 ms of a 60 s run to 1000 move the layer by less than 2, so a position below 100 shows
    // that it was stopped on its way.
    scene->run->runForMs(100);
    ASSERT_FALSE(stopped());
    special->controller.stop(1, c.applyFinal, false);
    // No finish event arrives, so the wait has to notice by itself that the animation no longer
    // runs.
    scene->run->runForMs(50);
    EXPECT_TRUE(stopped()) << "the wait ended";
    EXPECT_FALSE(special->animationCommands.isWaiting());
    if (c.expectedX >= 0) EXPECT_EQ(color->getX(), c.expectedX);
    else EXPECT_LT(color->getX(), 100);
    special.reset();
    scene.reset();
  }
}

TEST_F(Animations, RelativeWaitsCountFromThePresentRun) {
  StreamBuilder s;
  // The first run has ended before the second start, and a plain wait would already be satisfied
  // by it. Option 4 makes the last wait count from the run in progress.
  s.command(define(1, 5, attr::kX).option(3, value::integer(100)).option(8, value::real(0)).option(8, value::real(10)))
      .command(start(1))
      .command(Command(0xE4).option(0, value::integer(1)))
      .command(start(1))
      .command(Command(0xE4).option(0, value::integer(1)).option(4, value::integer(1)));
  prepare(s);
  ASSERT_TRUE(scene->run->runUntilStopped(20000));
  EXPECT_EQ(special->controller.runCount(1), 2);
}

TEST_F(Animations, StopAndChainCommands) {
  StreamBuilder s;
  // Each lasts 60 s, so within this test only a stop command can end one.
  const auto longOne = [](std::int32_t id) {
    return define(id, 5, attr::kY).option(3, value::integer(60000)).option(8, value::real(0)).option(8, value::real(1));
  };
  // 3 is chained to 5 and 4 to 6, and then only 3 and 4 are started. The order of options in the
  // stop command matters: the flag applies to the ids behind it, so 3 is stopped before it is set
  // and 4 after.
  s.command(longOne(3)).command(longOne(4)).command(longOne(5)).command(longOne(6))
      .command(Command(0xE3).option(0, value::integer(3)).option(1, value::integer(5)))
      .command(Command(0xE3).option(0, value::integer(4)).option(1, value::integer(6)))
      .command(start(3)).command(start(4))
      .command(Command(0xE6).option(1, value::integer(3)).option(0, value::boolean(true)).option(1, value::integer(4)));
  prepare(s);
  ASSERT_TRUE(scene->run->runUntilStopped(20000));
  EXPECT_EQ(task(3).state(), AnimationTask::kStopped);
  EXPECT_EQ(task(5).state(), AnimationTask::kStopped) << "3 stopped without notifying";
  // The end of 4 was announced, which starts its successor 6; 5 was never started because 3 ended
  // silently.
  EXPECT_NE(task(6).state(), AnimationTask::kStopped) << "4 stopped with notifying";
  EXPECT_EQ(task(4).runCount(), 1);
}

TEST_F(Animations, DeletingALayerRemovesItsAnimations) {
  StreamBuilder s;
  s.command(define(1, 5, attr::kX).option(15, value::real(1))).command(define(2, 5, attr::kY).option(15, value::real(1)))
      .command(Command(0xE3).option(0, value::integer(1)).option(1, value::integer(2)));
  prepare(s);
  ASSERT_TRUE(scene->run->runUntilStopped());
  ASSERT_TRUE(special->controller.exists(1));
  // The script has already stopped, so the tasks are removed by the deletion itself and not by a
  // later command. Both go, although one is chained to the other.
  scene->layers.deleteLayer(5);
  EXPECT_FALSE(special->controller.exists(1));
  EXPECT_FALSE(special->controller.exists(2));
}

// Saved 10 s into a 20 s animation and loaded 3 s later, the animation continues from 10 s.
TEST_F(Animations, ALoadContinuesARunningAnimation) {
  StreamBuilder s;
  s.command(define(1, 5, attr::kX).option(3, value::integer(20000)).option(8, value::real(0)).option(8, value::real(2000)))
      .command(start(1));
  prepare(s);
  ASSERT_TRUE(scene->run->runUntilStopped());
  scene->run->runForMs(10000);
  const std::int32_t atSave = color->getX();
  // The layer moves 2000 in 20 s, which is 100 a second, so 10 s give 1000 and the tolerance of 10
  // stands for a tenth of a second.
  EXPECT_NEAR(atSave, 1000, 10);
  vell::io::ByteArrayOutputStream saved;
  special->controller.write(saved);
  scene->run->runForMs(3000);
  // Three more seconds add 300. This puts the layer well away from the saved position, so a load
  // that changes nothing would be noticed.
  EXPECT_NEAR(color->getX(), 1300, 10);
  vell::io::MemoryInputStream in(saved.buffer(), saved.buffer() + saved.length());
  ASSERT_TRUE(special->controller.read(in));
  EXPECT_EQ(task(1).state(), AnimationTask::kRunning);
  scene->run->runForMs(40);
  // The 40 ms since the load add only about 4, so the layer must be back near where it was at the
  // save.
  EXPECT_NEAR(color->getX(), atSave, 10);
  // About 10 s were left, so 11 s carry the animation past its end, where the layer rests exactly
  // on the last key.
  scene->run->runForMs(11000);
  EXPECT_EQ(color->getX(), 2000);

  std::vector<std::uint8_t> foreign(saved.buffer(), saved.buffer() + saved.length());
  // A foreign tag is reported as false, while a block that breaks off 3 bytes before its end
  // throws.
  foreign[0] = 'X';
  vell::io::MemoryInputStream foreignIn(foreign.data(), foreign.data() + foreign.size());
  EXPECT_FALSE(special->controller.read(foreignIn));
  vell::io::MemoryInputStream shortIn(saved.buffer(), saved.buffer() + saved.length() - 3);
  EXPECT_THROW(special->controller.read(shortIn), vell::io::IOFormatException);
}

}  // namespace
}  // namespace scenetest
