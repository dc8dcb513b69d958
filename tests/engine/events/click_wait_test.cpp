// The click wait on a headless screen with real input: a played scenario waits at 0x60 until a
// left press on the scene or Enter, shows its mark in the message area meanwhile and tells its
// hooks; fast-forward turns the wait into a timed pause (or none); the paused decoder ignores
// input; a press a layer keeps does not count; the mark commands; a save taken during the wait.
#include "engine/events/click_wait.h"

#include "engine/events/auto_click.h"

#include <gtest/gtest.h>

#include "framework/platform/headless/headless.h"

#include "engine/layers/layer_manager.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_area_selector.h"
#include "engine/text/text_wait_mark.h"
#include "tests/engine/events/event_scene.h"
#include "tests/support/widget_fixture.h"

namespace eventstest {
namespace {

namespace imagecompo = vell::imagecompo;

struct CountingHook : kiv::ClickCmdHook {
  void onClickWaitBegin() override { ++begins; }
  void onClickWaitEnd() override { ++ends; }
  int begins = 0, ends = 0;
};

// Marks left presses handled, as a button layer does.
struct Keeper : imagecompo::RoutedMouseEventListener {
  void onLeftPressed(imagecompo::RoutedEventArgs& a) override { a.handled = true; }
};

class ClickWaitTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    vell::wul::KeyCommandMap map;
    map.addBasicBindings();
    map.makeCurrent();
    area = vell::wul::widgettest::make<imagecompo::InputableComponent>();
    area->setRect(vell::Rect(0, 0, 640, 480));
    area->setFocusable(true);
    area->setVisible(true);
    root->addChild(area.get());
    area->requestFocus();
  }
  void TearDown() override {
    run.reset();
    click.reset();
    marks.reset();
    if (message && message->getParent()) message->getParent()->removeChild(message.get());
    layers.deleteAllLayers();
    area.reset();
    WidgetTest::TearDown();
  }

  // The runner over the stream, with the message area, the marks and the click wait.
  void build(const StreamBuilder& s) {
    run = std::make_unique<ScenarioRunner>(vell::testsupport::interpScenario(s, eventPlan()).bytes(),
                                           u"/tmp/h5-scenario/game.sec5", [this](ScenarioRunner& r) {
                                             message = std::make_shared<kiv::textarealayer::TextAreaLayer>(
                                                 &r.reader, nullptr, nullptr, nullptr, nullptr);
                                             layers.registerLayer(-2, true, message);
                                             area->addChild(message.get());
                                             selector = std::make_unique<kiv::TextAreaLayerSelector>(layers);
                                             selector->select(-2);
                                             marks = std::make_unique<kiv::TextWaitMarkManager>(&r.reader, &layers,
                                                                                                selector.get());
                                             click = std::make_unique<kiv::ClickCmdExecutor>(
                                                 area.get(), &r.execSpeed, marks.get(), &r.reader);
                                             click->addHook(&hook);
                                             r.decoder->addExecutor(click.get());
                                             r.context->addGameHolder(click.get());
                                           });
    ASSERT_TRUE(run->ok());
  }
  // Built and played until it waits at the first click (false when it ended instead).
  bool play(const StreamBuilder& s) {
    build(s);
    if (!run || !run->ok()) return false;
    run->start();
    return run->runUntilExecuting(0x60, 1000);
  }
  // Passes until the decoder waits again or ends.
  bool next() { return run->runUntilExecuting(0x60, 1000); }
  std::int32_t v(std::uint32_t k) const { return run->intVar(k); }

  // 0x61: two frames; then v0 = 1 after the first wait and v0 = 2 after the second.
  static StreamBuilder twoWaits() {
    StreamBuilder s;
    s.command(Command(0x61).option(0, value::integer(100)).option(1, value::integer(-1)).option(1, value::integer(-1)))
        .command(0x60)
        .command(setVar(0, 1))
        .command(0x60)
        .command(setVar(0, 2))
        .command(0x01);
    return s;
  }

  boost::intrusive_ptr<imagecompo::InputableComponent> area;
  kiv::LayerManager layers;
  std::shared_ptr<kiv::textarealayer::TextAreaLayer> message;
  std::unique_ptr<kiv::TextAreaLayerSelector> selector;
  std::unique_ptr<kiv::TextWaitMarkManager> marks;
  std::unique_ptr<kiv::ClickCmdExecutor> click;
  CountingHook hook;
  std::unique_ptr<ScenarioRunner> run;
};

TEST_F(ClickWaitTest, APressOnTheSceneOrEnterEndsTheWaitWithItsMarkAndHooks) {
  ASSERT_TRUE(play(twoWaits()));
  EXPECT_EQ(click->waitState(), kiv::ClickCmdExecutor::kWaiting);
  EXPECT_EQ(hook.begins, 1);
  ASSERT_TRUE(marks->isShown());
  ASSERT_EQ(marks->marks().size(), 1u);
  EXPECT_EQ(marks->marks()[0]->getParent(), message.get());
  EXPECT_TRUE(marks->marks()[0]->isScheduled()) << "two frames animate";
  // Keys other than Enter do nothing.
  press(32);
  run->runForMs(50);
  EXPECT_EQ(v(0), 0);

  WidgetTest::click(300, 200);
  ASSERT_TRUE(next());
  EXPECT_EQ(v(0), 1);
  EXPECT_EQ(hook.ends, 1);
  EXPECT_EQ(hook.begins, 2);

  press(13);
  EXPECT_TRUE(run->runUntilStopped(1000));
  EXPECT_EQ(v(0), 2);
  EXPECT_EQ(hook.ends, 2);
  EXPECT_FALSE(marks->isShown());
  EXPECT_TRUE(message->getChildren().empty()) << "the marks are gone";
}

TEST_F(ClickWaitTest, APressALayerKeepsDoesNotEndTheWait) {
  auto button = vell::wul::widgettest::make<imagecompo::InputableComponent>();
  button->setRect(vell::Rect(0, 0, 50, 50));
  button->setVisible(true);
  Keeper keeper;
  button->addRoutedListener(imagecompo::kListLeftPressed, &keeper);
  ASSERT_TRUE(play(twoWaits()));
  area->addChild(button.get());
  WidgetTest::click(10, 10);
  run->runForMs(100);
  EXPECT_EQ(v(0), 0);
  EXPECT_EQ(click->waitState(), kiv::ClickCmdExecutor::kWaiting);
  WidgetTest::click(300, 300);
  ASSERT_TRUE(next());
  EXPECT_EQ(v(0), 1);
  area->removeChild(button.get());
}

// Under fast-forward at the fastest speed nothing waits: no hook, no mark; at 300 ms the wait is a
// pause without them, and switching fast-forward off during it makes it an ordinary wait.
TEST_F(ClickWaitTest, FastForwardAtTheFastestSpeedDoesNotWait) {
  build(twoWaits());
  run->execSpeed.mode = kiv::ExecSpeed::kOn;
  run->execSpeed.speed = 0;
  run->start();
  EXPECT_TRUE(run->runUntilStopped(1000));
  EXPECT_EQ(v(0), 2);
  EXPECT_EQ(hook.begins, 0);
  EXPECT_FALSE(marks->isShown());
}

TEST_F(ClickWaitTest, FastForwardSwitchedOffDuringThePauseGivesAnOrdinaryWait) {
  build(twoWaits());
  run->execSpeed.mode = kiv::ExecSpeed::kOn;
  run->execSpeed.speed = 300;
  run->start();
  ASSERT_TRUE(next());
  EXPECT_EQ(click->waitState(), kiv::ClickCmdExecutor::kTimedPause);
  EXPECT_EQ(hook.begins, 0);
  EXPECT_FALSE(marks->isShown());
  // The first pause runs out by itself.
  run->runForMs(310);
  ASSERT_TRUE(next());
  EXPECT_EQ(v(0), 1);
  run->runForMs(100);
  run->execSpeed.turnOff();
  run->runForMs(400);
  EXPECT_EQ(v(0), 1) << "no longer a pause";
  EXPECT_EQ(click->waitState(), kiv::ClickCmdExecutor::kWaiting);
  EXPECT_EQ(hook.begins, 1);
  EXPECT_TRUE(marks->isShown());
  press(13);
  EXPECT_TRUE(run->runUntilStopped(1000));
  EXPECT_EQ(v(0), 2);
}

// While the decoder is paused (an engine window open) clicks and Enter do nothing, but a timed
// pause still runs out, and the decoder stays paused until resumed.
TEST_F(ClickWaitTest, WhilePausedInputIsIgnoredButATimedPauseRunsOut) {
  ASSERT_TRUE(play(twoWaits()));
  run->pauseState->pause();
  run->deliverMessages();
  EXPECT_TRUE(click->isPaused());
  WidgetTest::click(300, 300);
  press(13);
  run->runForMs(100);
  EXPECT_EQ(v(0), 0);
  run->pauseState->resume();
  run->deliverMessages();
  WidgetTest::click(300, 300);
  ASSERT_TRUE(next());
  EXPECT_EQ(v(0), 1);

  // The second wait as a pause of 200 ms, paused half-way.
  click->endWait(false);
  run->execSpeed.mode = kiv::ExecSpeed::kOn;
  run->execSpeed.speed = 200;
  ASSERT_TRUE(click->beginWait(false));
  run->pauseState->pause();
  run->deliverMessages();
  run->runForMs(300);
  EXPECT_EQ(click->waitState(), kiv::ClickCmdExecutor::kIdle) << "the pause ran out";
  EXPECT_EQ(v(0), 1) << "the decoder stays paused";
  run->pauseState->resume();
  EXPECT_TRUE(run->runUntilStopped(1000));
  EXPECT_EQ(v(0), 2);
}

TEST_F(ClickWaitTest, MarkCommands) {
  StreamBuilder s;
  Command layers63(0x63);
  layers63.option(0, value::boolean(true)).option(1, value::boolean(false));
  for (int i = 0; i < 300; ++i) layers63.option(2, value::integer(i));
  s.command(Command(0x62)
                .option(0, value::integer(0))
                .option(1, value::integer(7))
                .option(2, value::integer(8))
                .option(3, value::integer(4))
                .option(4, value::integer(9))
                .option(5, value::integer(-2))
                .option(6, value::integer(3)))
      .command(Command(0x62).option(0, value::integer(2)).option(1, value::integer(99)))  // changes nothing
      .command(Command(0x62).option(1, value::integer(99)))                                 // neither
      .command(Command(0x61).option(1, value::integer(-1)).option(0, value::integer(40)).option(1, value::integer(-1)))
      .command(layers63)
      .command(0x60);
  ASSERT_TRUE(play(s));
  const kiv::TextWaitMarkSpec& desc = click->waitMarkSpec();
  EXPECT_TRUE(desc.fixedPosition);
  EXPECT_EQ(desc.x, 7);
  EXPECT_EQ(desc.y, 8);
  EXPECT_EQ(desc.linePlacement, 4);
  EXPECT_EQ(desc.inlinePlacement, 0) << "9 is out of range";
  EXPECT_EQ(desc.crossOffset, -2);
  EXPECT_EQ(desc.inlineOffset, 3);
  EXPECT_EQ(desc.frames, (std::vector<kiv::TextWaitMarkSpec::Frame>{{-1, 500}, {-1, 40}}));
  EXPECT_TRUE(desc.allTextAreas);
  EXPECT_FALSE(desc.selectedTextArea);
  ASSERT_EQ(desc.layerIds.size(), 256u);
  EXPECT_EQ(desc.layerIds.back(), 255);
}

// A game saved during the wait loads into the same wait with the saved mark description; the
// description is the holder's, cleared to the default by a new game.
TEST_F(ClickWaitTest, ASaveDuringTheWaitResumesIt) {
  ASSERT_TRUE(play(twoWaits()));
  click->waitMarkSpec().x = 42;
  vell::testsupport::ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  WidgetTest::click(300, 300);
  ASSERT_TRUE(next());
  EXPECT_EQ(v(0), 1);
  click->waitMarkSpec().x = 0;

  ASSERT_TRUE(run->load(saved));
  ASSERT_TRUE(next());
  EXPECT_EQ(v(0), 0);
  EXPECT_EQ(click->waitState(), kiv::ClickCmdExecutor::kWaiting);
  EXPECT_EQ(click->waitMarkSpec().x, 42);
  EXPECT_TRUE(marks->isShown());
  WidgetTest::click(300, 300);
  ASSERT_TRUE(next());
  EXPECT_EQ(v(0), 1);
  EXPECT_TRUE(click->clear());
  EXPECT_EQ(click->waitMarkSpec(), kiv::TextWaitMarkSpec());
}


// ---- Auto mode

class AutoClickTest : public ClickWaitTest {
 protected:
  void TearDown() override {
    run.reset();
    autoCommands.reset();
    autoClick.reset();
    ClickWaitTest::TearDown();
  }
  // The manager hooked in as the assembly does, with a voice that plays while `voice` is set.
  void hookAuto() {
    autoClick = std::make_shared<kiv::AutoClickManager>();
    autoClick->setSoundPlaying([this](std::int32_t id) { return voice && id == 7; });
    autoClick->setLayerManager(&layers);
    autoClick->measureNewText();
    autoClick->setClickCmdExecutor(click.get());
    autoClick->setWaitMarkManager(marks.get());
    run->context->addGameHolder(autoClick.get());
    autoCommands = std::make_unique<kiv::AutoClickCmdExecutor>(*autoClick);
    run->decoder->addExecutor(autoCommands.get());
  }
  // One new character on one line in the message area.
  void addCharacter() {
    message->addText(u"a");
    message->applyValues();
  }
  // The voice id 7, the click-wait mark, then a click wait.
  static StreamBuilder oneWait() {
    StreamBuilder s;
    s.command(Command(0x68).option(0, value::integer(7)))
        .command(Command(0x61).option(1, value::integer(-1)))
        .command(0x60).command(setVar(0, 1)).command(0x01);
    return s;
  }
  // The virtual ms from now until the decoder stops.
  std::uint64_t msToEnd() {
    const std::uint64_t start = vell::platform::headless::nowMs();
    EXPECT_TRUE(run->runUntilStopped(100000));
    return vell::platform::headless::nowMs() - start;
  }

  std::shared_ptr<kiv::AutoClickManager> autoClick;
  std::unique_ptr<kiv::AutoClickCmdExecutor> autoCommands;
  bool voice = false;
};

// 4 x 100 + 1 x 100 + 200 = 700 ms, counted by 33 ms ticks: the 22nd (726 ms) ends the wait.
TEST_F(AutoClickTest, TheWaitFollowsTheNewTextInTicks) {
  build(oneWait());
  hookAuto();
  addCharacter();
  autoClick->setEnabled(true);
  run->start();
  ASSERT_TRUE(next());
  EXPECT_EQ(autoClick->waitTime(), 700u);
  EXPECT_EQ(autoClick->autoState(), kiv::AutoClickManager::kTimed);
  EXPECT_EQ(msToEnd(), 22u * 33u);
  EXPECT_EQ(v(0), 1);
}

TEST_F(AutoClickTest, TheVoiceIsWaitedForAnd200MsMore) {
  build(oneWait());
  hookAuto();
  addCharacter();
  autoClick->setEnabled(true);
  voice = true;
  run->start();
  ASSERT_TRUE(next());
  run->runForMs(2000);
  EXPECT_EQ(autoClick->autoState(), kiv::AutoClickManager::kVoice);
  EXPECT_EQ(v(0), 0);
  voice = false;
  // The next tick sees the voice has ended, 200 ms later the wait ends.
  const std::uint64_t ms = msToEnd();
  EXPECT_GE(ms, 200u);
  EXPECT_LE(ms, 233u);
}

TEST_F(AutoClickTest, WithoutVoiceWaitingTheVoiceIsNotAwaited) {
  build(oneWait());
  hookAuto();
  addCharacter();
  autoClick->voiceWait = false;
  autoClick->setEnabled(true);
  voice = true;
  run->start();
  ASSERT_TRUE(next());
  EXPECT_EQ(msToEnd(), 22u * 33u);
}

// Switched on during a wait, only the text since the last measurement counts; switched off,
// the click wait goes on with its own mark.
TEST_F(AutoClickTest, SwitchingDuringAWait) {
  build(oneWait());
  hookAuto();
  addCharacter();
  run->start();
  ASSERT_TRUE(next());
  EXPECT_EQ(autoClick->autoState(), kiv::AutoClickManager::kIdle);
  EXPECT_TRUE(autoClick->clickWaiting());
  autoClick->setEnabled(true);
  EXPECT_EQ(autoClick->autoState(), kiv::AutoClickManager::kTimed);
  autoClick->setEnabled(false);
  EXPECT_EQ(autoClick->autoState(), kiv::AutoClickManager::kIdle);
  EXPECT_TRUE(marks->isShown());
  run->runForMs(2000);
  EXPECT_EQ(v(0), 0);
  autoClick->setEnabled(true);
  EXPECT_EQ(autoClick->waitTime(), 4u * 100u + 100u + 200u) << "the character was counted before";
}

// Auto mode switched on counts only the text still to show: none of a message shown whole (the
// least wait, 4 characters), the rest of one half shown, all of one not shown yet. One line of
// 21 characters; the wait runs in 33 ms ticks.
struct ShownWhenSwitchedOn {
  std::uint32_t shown;
  bool duringTheWait;  // switched on once the click wait began, else before it
  std::uint32_t waitTime;
};
class AutoClickAfterShownText : public AutoClickTest, public ::testing::WithParamInterface<ShownWhenSwitchedOn> {};

TEST_P(AutoClickAfterShownText, TextShownBeforeAutoModeBeganDoesNotCount) {
  const ShownWhenSwitchedOn& c = GetParam();
  build(oneWait());
  hookAuto();
  message->addText(u"twenty-one characters");
  message->setShownCount(c.shown);
  message->applyValues();
  if (!c.duringTheWait) autoClick->setEnabled(true);
  run->start();
  ASSERT_TRUE(next());
  if (c.duringTheWait) autoClick->setEnabled(true);
  EXPECT_EQ(autoClick->waitTime(), c.waitTime);
  EXPECT_EQ(msToEnd(), (c.waitTime + 32) / 33 * 33);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoClickAfterShownText,
                         ::testing::Values(ShownWhenSwitchedOn{21, true, 4 * 100 + 100 + 200},
                                           ShownWhenSwitchedOn{21, false, 4 * 100 + 100 + 200},
                                           ShownWhenSwitchedOn{10, false, 11 * 100 + 100 + 200},
                                           ShownWhenSwitchedOn{0, false, 21 * 100 + 100 + 200}));

TEST_F(AutoClickTest, CommandsAndTheSavedState) {
  StreamBuilder s;
  Command ids(0x68);
  for (int i = 0; i < 150; ++i) ids.option(2, value::integer(i));
  s.command(ids)
      .command(Command(0x6A)
                   .option(0, value::integer(1))
                   .option(3, value::integer(1))
                   .option(16, value::integer(70))
                   .option(17, value::integer(-1))
                   .option(17, value::integer(-1))
                   .option(34, value::integer(5))
                   .option(48, value::integer(1))
                   .option(49, value::boolean(true)))
      .command(Command(0x6A).option(1, value::integer(9)).option(48, value::integer(3)))  // stores nothing
      .command(0x60)
      .command(0x69)
      .command(0x60)
      .command(0x01);
  build(s);
  hookAuto();
  autoClick->setEnabled(true);
  run->start();
  ASSERT_TRUE(next());
  ASSERT_EQ(autoClick->voiceIds.size(), 100u);
  EXPECT_EQ(autoClick->voiceIds.back(), 99);
  EXPECT_EQ(autoClick->voiceMarkSpec.frames, (std::vector<kiv::TextWaitMarkSpec::Frame>{{-1, 70}, {-1, 70}}));
  EXPECT_EQ(autoClick->voiceMarkSpec.linePlacement, 1);
  EXPECT_EQ(autoClick->voiceMarkSpec.layerIds, std::vector<std::int32_t>{5});
  EXPECT_TRUE(autoClick->voiceMarkSpec.useProgress);
  EXPECT_EQ(autoClick->timedMarkSpec, kiv::TextWaitMarkSpec());
  // A loaded game keeps the ids and descriptions, but auto mode is off.
  vell::testsupport::ByteVector saved;
  ASSERT_TRUE(run->save(saved));
  ASSERT_TRUE(run->load(saved));
  EXPECT_FALSE(autoClick->isEnabled());
  EXPECT_EQ(autoClick->voiceIds.size(), 100u);
  EXPECT_TRUE(autoClick->voiceMarkSpec.useProgress);
  autoClick->setEnabled(true);
  ASSERT_TRUE(next());
  run->runForMs(1000);
  // 0x69 switched auto mode off: the second wait stays.
  ASSERT_TRUE(next());
  EXPECT_FALSE(autoClick->isEnabled());
  run->runForMs(2000);
  EXPECT_EQ(run->decoder->currentCode(), 0x60);
}

// The user commands follow auto mode through posted events.
TEST_F(AutoClickTest, UserCommands) {
  build(oneWait());
  hookAuto();
  addCharacter();
  using Kind = kiv::UserCmdAutoClick::Kind;
  kiv::UserCmdAutoClick on(autoClick, Kind::kOn, u"AutoClickOn"), off(autoClick, Kind::kOff, u"AutoClickOff"),
      offExclusive(autoClick, Kind::kOff, u"AutoClickOffExclusive", 1, true),
      toggle(autoClick, Kind::kToggle, u"AutoClickToggle");
  EXPECT_TRUE(on.isEnabled());
  EXPECT_FALSE(off.isEnabled());
  EXPECT_FALSE(offExclusive.isEnabled());
  EXPECT_TRUE(on.start());
  run->deliverMessages();
  EXPECT_TRUE(autoClick->isEnabled());
  EXPECT_FALSE(on.isEnabled());
  EXPECT_TRUE(off.isEnabled());
  EXPECT_TRUE(offExclusive.isEnabled());
  EXPECT_TRUE(toggle.start());
  run->deliverMessages();
  EXPECT_FALSE(autoClick->isEnabled());
  EXPECT_TRUE(toggle.isEnabled());
  EXPECT_TRUE(toggle.start());
  run->deliverMessages();
  EXPECT_TRUE(autoClick->isEnabled());
  EXPECT_TRUE(toggle.isEnabled());
}

// The countdown's progress stays right for waits of minutes: a 32-bit product would overflow
// past some 429 s and the mark would jump back.
TEST_F(AutoClickTest, ProgressOfALongWaitDoesNotWrap) {
  build(oneWait());
  hookAuto();
  addCharacter();
  autoClick->waitPerChar = 200000;  // 800300 ms
  autoClick->setEnabled(true);
  run->start();
  ASSERT_TRUE(next());
  ASSERT_EQ(autoClick->waitTime(), 800300u);
  std::int32_t last = 0;
  for (int step = 0; step < 9; ++step) {
    run->runForMs(50000);
    const std::int32_t p = autoClick->progress()->getProgress();
    EXPECT_GT(p, last) << "at " << (step + 1) * 50 << " s";
    last = p;
  }
  // 450 s: elapsed ticks x 10000 / 800300.
  const std::uint64_t expected = std::uint64_t{autoClick->elapsed()} * 10000 / 800300;
  EXPECT_EQ(static_cast<std::uint64_t>(last), expected);
  EXPECT_GT(last, 5000);
}

}  // namespace
}  // namespace eventstest
