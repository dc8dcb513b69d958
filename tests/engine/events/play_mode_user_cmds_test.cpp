// The play-mode user commands of the events library: skipping, hiding the frames behind the
// click-wait window (keys, buttons, the shared hide count, the fading message), and the
// question before leaving.
#include "engine/events/play_mode_user_cmds.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/events/pause_state.h"
#include "engine/layers/frame_hider.h"
#include "engine/script/decoder.h"
#include "framework/core/window.h"
#include "framework/image/image.h"
#include "framework/screen/canvas.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_memory.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/command_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/scenario_runner_loop.h"

namespace kiv {
namespace {

namespace imagecompo = vell::imagecompo;

// Runs the play-mode commands on a headless screen and checks what they leave behind. Hiding the
// frames opens a click-wait window over the root and takes one count each of the shared frame
// hider and the pause state; a closing key or button gives both back. The exit command asks
// through boxes the test answers itself, and the skip commands act on the Decoder of a running
// scenario. Input and answers take effect through the message pump, so deliverMessages() comes
// before the checks.
class HideFramesTest : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    root->setVisible(true);
    root->setFocusable(true);
    root->requestFocus();
    frame->setRect(vell::Rect(0, 0, 100, 20));
    frame->setVisible(true);
    root->addChild(frame.get());
    hider.addFrame(frame.get());
  }
  void TearDown() override {
    // The manager and the fixture both share the command, so both let go of it before the frame
    // leaves the root. One test also calls TearDown and SetUp midway, so this has to leave the
    // members fit for another SetUp.
    commands = UserCmdManager();
    command.reset();
    root->removeChild(frame.get());
    HeadlessTest::TearDown();
  }
  void make(bool messageVisible = true) {
    command = std::make_shared<UserCmdHideFrames>(messageVisible, &hider, root.get(), pause);
    commands.add(command);
  }
  ClickWaitWindow* window() const { return command->window(); }
  // The window object outlives its closing, so its existence proves nothing; shown means attached
  // to the root and active.
  bool windowShown() const { return window() && window()->getParent() == root.get() && window()->isActive(); }
  void key(std::int32_t code) {
    screen->input().key(code, true);
    screen->input().key(code, false);
    vell::testsupport::deliverMessages();
  }

  std::shared_ptr<vell::screen2d::MemoryScreen2D> screen = std::make_shared<vell::screen2d::MemoryScreen2D>(320, 240);
  // Built from screen, so it must stay declared after it.
  boost::intrusive_ptr<imagecompo::ScreenInputComponent> root =
      imagecompo::makeComponent<imagecompo::ScreenInputComponent>(screen);
  boost::intrusive_ptr<imagecompo::Component> frame = imagecompo::makeComponent<imagecompo::Component>();
  // The command gets the address of this object, so it is declared before command and destroyed
  // after it.
  KivFrameHider hider;
  std::shared_ptr<PauseState> pause = std::make_shared<PauseState>();
  UserCmdManager commands;
  std::shared_ptr<UserCmdHideFrames> command;
};

TEST_F(HideFramesTest, TheWindowHidesTheFramesUntilAClosingKey) {
  make();
  ASSERT_TRUE(commands.execute(u"HideFrames"));
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(windowShown());
  // The window spans the whole root, so the presses at (100, 100) and (10, 10) both land on it.
  EXPECT_EQ(window()->getRect(), root->getRect());
  EXPECT_EQ(command->hideState(), UserCmdHideFrames::kHidden);
  EXPECT_EQ(pause->count(), 1);
  EXPECT_TRUE(command->isRunning());
  EXPECT_FALSE(commands.execute(u"HideFrames")) << "running: cannot run again";

  key(65);  // not a closing key
  EXPECT_TRUE(windowShown());
  EXPECT_FALSE(frame->isVisible());
  key(32);
  EXPECT_FALSE(window()->isActive());
  EXPECT_FALSE(window()->getParent());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(pause->count(), 0);
  EXPECT_FALSE(command->isRunning());
  EXPECT_EQ(hider.count(), 0);

  // Again, closed by the other keys and by the buttons.
  for (std::int32_t code : {13, 27, 288, 320}) {
    SCOPED_TRACE(code);
    // execute() refuses a running command, so this also proves that the previous round really
    // finished.
    ASSERT_TRUE(commands.execute(u"HideFrames"));
    key(code);
    EXPECT_FALSE(command->isRunning());
    EXPECT_TRUE(frame->isVisible());
  }
  for (int button : {0, 1}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(commands.execute(u"HideFrames"));
    // The press alone closes the window; no release is injected.
    screen->input().mousePressed(button, 100, 100);
    vell::testsupport::deliverMessages();
    EXPECT_FALSE(command->isRunning());
    EXPECT_TRUE(frame->isVisible());
  }
}

// Frames the scenario hid stay hidden when the window closes: the command finishes at once.
TEST_F(HideFramesTest, FramesAlreadyHiddenStayHiddenAfterTheWindow) {
  make();
  // Takes the scenario's count first. The command then raises it from 1 to 2 and closing brings it
  // back to 1, while the frame shows again only at 0.
  ASSERT_TRUE(hider.hide(nullptr, true));
  ASSERT_TRUE(commands.execute(u"HideFrames"));
  EXPECT_TRUE(windowShown());
  EXPECT_EQ(command->hideState(), UserCmdHideFrames::kHidden);
  ASSERT_TRUE(window()->message());
  EXPECT_EQ(window()->message()->fadeState(), ClickWaitMessage::kFadingIn) << "the message starts at once";
  screen->input().mousePressed(1, 10, 10);
  vell::testsupport::deliverMessages();
  EXPECT_FALSE(command->isRunning());
  EXPECT_FALSE(frame->isVisible()) << "the scenario still holds its count";
  EXPECT_EQ(hider.count(), 1);
  EXPECT_EQ(pause->count(), 0);
}

// The message fades in to 150 at the bottom right, holds, and fades out; without the message
// flag the window works the same with nothing drawn.
TEST_F(HideFramesTest, TheMessageFadesInAndOut) {
  make();
  ASSERT_TRUE(commands.execute(u"HideFrames"));
  ClickWaitMessage* message = window()->message();
  ASSERT_TRUE(message);
  // After 20 + 10 * 21 = 230 ms the fade-in must be over and the hold begun.
  vell::testsupport::runPassesForMs(20 + 10 * 21);
  EXPECT_EQ(message->alpha(), ClickWaitMessage::kMaxAlpha);
  EXPECT_EQ(message->fadeState(), ClickWaitMessage::kHolding);

  auto picture = vell::image::ImageBRGB::create(320, 240, 4);
  // Fills the picture with 0, because the scan below takes any other value as a drawn pixel.
  picture->setRect(0, 0, 320, 240, 0);
  vell::imagecompo::Canvas canvas(picture);
  root->render(canvas);
  // The text sits in the bottom right corner, 8 pixels in (its drawn pixels may reach a little
  // past the measured box on the left and top, not on the right and bottom).
  int left = 320, top = 240, right = -1, bottom = -1;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      if (picture->getPixelRgb(x, y) == 0) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  // right starts at -1 and stays there when nothing was drawn, so this stops the test before the
  // bounds are compared.
  ASSERT_GE(right, 0) << "something is drawn";
  // The right edge may lie from 308 to 312 and the bottom edge from 224 to 232, which leaves a
  // little room for glyphs that do not fill the measured box.
  EXPECT_LE(right, 320 - 8);
  EXPECT_GE(right, 320 - 8 - 4);
  EXPECT_LE(bottom, 240 - 8);
  EXPECT_GE(bottom, 240 - 8 - 8);
  EXPECT_GT(top, 240 - 60);
  EXPECT_GT(left, 0);

  // Another 1500 + 10 * 151 = 3010 ms covers the hold and the whole fade-out.
  vell::testsupport::runPassesForMs(1500 + 10 * 151);
  EXPECT_EQ(message->alpha(), 0);
  EXPECT_EQ(message->fadeState(), ClickWaitMessage::kFadedOut);
  // A faded-out message does not end the wait: the window still takes this key, and closing it
  // puts the message back to kIdle.
  key(13);
  EXPECT_EQ(message->fadeState(), ClickWaitMessage::kIdle);

  // Starts over with an empty manager, so that a second HideFrames command, this time without the
  // message, can be registered under the same name. The test runner calls TearDown once more at
  // the end.
  HideFramesTest::TearDown();
  HideFramesTest::SetUp();
  make(false);
  ASSERT_TRUE(commands.execute(u"HideFrames"));
  EXPECT_FALSE(window()->message());
  EXPECT_FALSE(frame->isVisible());
  key(27);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(command->isRunning());
}

// ---- questions

using FakeBoxes = vell::testsupport::AnsweredBoxes;

struct SpyWindow final : vell::core::Window {
  // Only counts the calls, so the test can tell a Yes from a No by the number.
  void destroy() override { ++destroyed; }
  int destroyed = 0;
};

class QuestionTest : public vell::testsupport::HeadlessTest {};

TEST_F(QuestionTest, ExitAsksAndLeavesOnlyOnYes) {
  auto boxes = std::make_shared<FakeBoxes>();
  auto window = std::make_shared<SpyWindow>();
  UserCmdExit exit(window, boxes);
  ASSERT_TRUE(exit.start());
  ASSERT_TRUE(boxes->last);
  EXPECT_EQ(boxes->last->text, u"Do you really want to exit the program?");
  EXPECT_EQ(boxes->lastFlags, MessageBoxFactory::kYesNo);
  EXPECT_TRUE(boxes->last->shown);
  EXPECT_TRUE(exit.isRunning());
  // The answer works through the message pump. Once it is delivered, the command has dropped its
  // box, is no longer running and can be started again.
  boxes->last->answer(MessageBoxBase::kNo);
  vell::testsupport::deliverMessages();
  EXPECT_FALSE(exit.isRunning());
  EXPECT_EQ(window->destroyed, 0);
  EXPECT_FALSE(exit.openBox());

  ASSERT_TRUE(exit.start()) << "No leaves it ready to run again";
  boxes->last->answer(MessageBoxBase::kYes);
  vell::testsupport::deliverMessages();
  EXPECT_EQ(window->destroyed, 1);
  EXPECT_FALSE(exit.isRunning());

  // Without a box no answer can ever arrive, so the command has to finish within start() or it
  // would stay running.
  boxes->refuse = true;
  ASSERT_TRUE(exit.start());
  EXPECT_FALSE(exit.isRunning()) << "no box: finished at once";
}

// "SkipCommand" asks the running command to finish; "SkipFeed" goes through the Decoder.
TEST_F(QuestionTest, SkipCommandsReachTheRunningCommand) {
  vell::testsupport::StreamBuilder s;
  const auto endless = vell::testsupport::Command(0x3C).option(0, vell::testsupport::value::integer(-1));
  // The option -1 keeps each 0x3C from ending by itself, so there is one for each of the two skip
  // commands to end.
  s.command(endless).command(endless).command(0x01);
  vell::testsupport::ScenarioRunner run(vell::testsupport::interpScenario(s, {}).bytes());
  ASSERT_TRUE(run.ok());
  // Both commands take a raw Decoder pointer, so run is declared before them and outlives them.
  UserCmdSkipCommand skipCommand(run.decoder.get());
  UserCmdSkipFeed skipFeed(run.decoder.get());
  ASSERT_TRUE(skipCommand.start()) << "nothing running: finishes anyway";
  run.start();
  ASSERT_TRUE(run.runUntilExecuting(0x3C));
  ASSERT_TRUE(skipCommand.start());
  EXPECT_FALSE(skipCommand.isRunning());
  EXPECT_EQ(run.wait.skips, 1);
  // The first skip ended the first 0x3C, which lets the scenario reach the second. The skip
  // counter is not reset, so it goes from 1 to 2.
  ASSERT_TRUE(run.runUntilExecuting(0x3C));
  ASSERT_TRUE(skipFeed.start());
  EXPECT_EQ(run.wait.skips, 2);
}

}  // namespace
}  // namespace kiv
