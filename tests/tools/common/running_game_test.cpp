/*
 * Tests takeGameLock, which takes a game's instance lock for a tool and shows a box for as long as
 * another holder keeps it. Two locks on the same id play the game and the tool, while the scripted
 * UI records the boxes and gives the answers.
 */
#include "tools/common/running_game.h"

#include <gtest/gtest.h>

#include "tests/support/tool_test_support.h"

namespace kivtools {
namespace {

using testing::ScriptedUi;
using vell::platform::InstanceLock;
using vell::platform::InstanceLockResult;

class RunningGameTest : public testing::ToolEnvironment {
 protected:
  const RunningGameTexts texts{u"Close 「%s」 first", u"Please"};
  ScriptedUi<ToolUi> ui;
  InstanceLock game;  // the running game's lock
  InstanceLock tool;
};

TEST_F(RunningGameTest, OkRetriesUntilTheGameHasEnded) {
  ASSERT_EQ(game.acquire(u"the.game"), InstanceLockResult::Acquired);
  int shown = 0;
  // The game lets go only inside the second box, so the first OK has to run into a lock that is
  // still held and ask again.
  ui.onBox = [&](const testing::RecordedBox&) {
    if (++shown == 2) game.release();
  };
  EXPECT_TRUE(takeGameLock(tool, u"the.game", u"遊戯", texts, ui));
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, u"Close 「遊戯」 first");
  EXPECT_EQ(ui.boxes[0].caption, u"Please");
  EXPECT_EQ(ui.boxes[0].buttons, MessageButtons::OkCancel);
  // The tool holds the lock now, so the game cannot start while it works.
  EXPECT_EQ(game.acquire(u"the.game"), InstanceLockResult::HeldElsewhere);
}

TEST_F(RunningGameTest, CancelGivesUp) {
  ASSERT_EQ(game.acquire(u"the.game"), InstanceLockResult::Acquired);
  ui.answers = {MessageAnswer::Cancel};
  EXPECT_FALSE(takeGameLock(tool, u"the.game", u"", texts, ui));
  EXPECT_FALSE(tool.isHeld());
}

TEST_F(RunningGameTest, AGameWithoutIdIsNotChecked) {
  EXPECT_TRUE(takeGameLock(tool, u"", u"", texts, ui));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_FALSE(tool.isHeld());
}

}  // namespace
}  // namespace kivtools
