// The play-mode user commands over the saved game and the sound: "Rewind" and "Restart" on the
// context manager's save points, "ReplayLastVoice" on the message history and the audio
// manager.
#include "engine/app/play_mode_user_cmds.h"

#include <gtest/gtest.h>

#include "engine/context/context_manager.h"
#include "engine/events/pause_state.h"
#include "engine/media/audio_manager.h"
#include "engine/script/sec_reader.h"
#include "engine/text/message_history.h"
#include "framework/io/stream.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/headless_test.h"
#include "tests/support/scenario_runner_loop.h"

namespace kiv::testing {
namespace {

using vell::testsupport::AnsweredBoxes;

// One number of game state.
struct NumberHolder final : ContextHolder {
  // The 0 set here is what the restart test later takes as the sign of a cleared game.
  bool clear() override {
    value = 0;
    return true;
  }
  // write and read must agree on one 32-bit number, since a save point goes through both.
  void write(vell::io::OutputStream& out) override { vell::io::writeInt32(out, value); }
  bool read(vell::io::InputStream& in) override {
    value = vell::io::readInt32(in);
    return true;
  }
  std::int32_t value = 0;
};

class SavePointCommands : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // The holder is passed by address. It is declared before the manager, so it is destroyed after
    // the fixture's pointer to the manager.
    manager->addGameHolder(&state);
    manager->setQueueLength(3);
    // Clearing also makes the first save point, so every test begins with one in the queue.
    ASSERT_TRUE(manager->clearAll());
  }
  // Sets the state before taking the point, so the point holds the value given. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void point(std::int32_t value) {
    state.value = value;
    ASSERT_TRUE(manager->pushSavePoint());
  }
  NumberHolder state;
  std::shared_ptr<ContextManager> manager = std::make_shared<ContextManager>();
  std::shared_ptr<PauseState> pause = std::make_shared<PauseState>();
  std::shared_ptr<AnsweredBoxes> boxes = std::make_shared<AnsweredBoxes>();
};

TEST_F(SavePointCommands, RewindGoesBackOnePointOrSaysWhyNot) {
  UserCmdRewind rewind(manager, pause, boxes);
  state.value = 5;  // the live state, with only the first point kept
  // Having nothing to go back to is no failed start: the command starts, shows its message and is
  // finished at once.
  ASSERT_TRUE(rewind.start());
  EXPECT_FALSE(rewind.isRunning());
  ASSERT_TRUE(boxes->last);
  EXPECT_EQ(boxes->last->text, u"Cannot rewind the game. No previous data.");
  EXPECT_EQ(boxes->lastFlags, MessageBoxFactory::kOk);
  EXPECT_TRUE(boxes->last->shown);
  EXPECT_EQ(state.value, 5) << "nothing changed";
  EXPECT_EQ(pause->count(), 0) << "the pause is given back";

  // The queue now holds the first point, 1 and 2, which is just its length of 3. The live value 3
  // is in none of them. Rewinding passes over 2, the newest, and restores 1.
  point(1);
  point(2);
  state.value = 3;
  const int made = boxes->made;
  ASSERT_TRUE(rewind.start());
  EXPECT_EQ(state.value, 1) << "the point before the newest";
  EXPECT_EQ(boxes->made, made) << "nothing to tell";
  EXPECT_EQ(pause->count(), 0);
}

TEST_F(SavePointCommands, RestartAsksAndClearsTheGameOnYes) {
  UserCmdRestart restart(manager, boxes);
  point(7);
  ASSERT_TRUE(restart.start());
  ASSERT_TRUE(boxes->last);
  EXPECT_EQ(boxes->last->text, u"Do you really want to restart the program?");
  boxes->last->answer(MessageBoxBase::kNo);
  // The answer reaches the command by way of the message loop, so the messages must be delivered
  // before its effect can be checked.
  vell::testsupport::deliverMessages();
  EXPECT_FALSE(restart.isRunning());
  EXPECT_EQ(state.value, 7);
  ASSERT_TRUE(restart.start());
  boxes->last->answer(MessageBoxBase::kYes);
  vell::testsupport::deliverMessages();
  EXPECT_EQ(state.value, 0);
  // The point for 7 is gone as well, so there is no way back to the game before the restart.
  EXPECT_EQ(manager->getQueuedCount(), 1u) << "started over with its first save point";
}

// ---- ReplayLastVoice

struct Record {
  // A resource of -1 marks a voice with nothing to play, an audio class of -1 one without a class.
  std::uint16_t kind;
  std::int32_t resource = -1;
  std::int32_t audioClass = -1;
};

void write(MessageHistoryBuffer& history, const std::vector<Record>& records) {
  for (const Record& r : records) {
    // Voices go through their own function because they carry a resource and a class. For the
    // other kinds the bare record is enough, as only its kind matters to the walk.
    if (r.kind == MessageHistoryBuffer::kVoice) {
      addHistoryVoiceRecord(history, r.resource, r.audioClass);
    } else {
      ASSERT_TRUE(history.beginRecord(r.kind));
    }
  }
}

TEST(ReplayLastVoice, TheVoicesOfTheLastMessage) {
  using H = MessageHistoryBuffer;
  const Record page{H::kPageBreak}, text{H::kText}, open{H::kNumberedGroupOpen}, close{H::kNumberedGroupClose};
  const auto voice = [](std::int32_t r) { return Record{H::kVoice, r, -1}; };
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::vector<std::uint32_t> resources;  // newest first
  };
  // Holds 25 voices, 0 to 24, on one page. Walking back from 24 and stopping after 20 ends at 5.
  std::vector<Record> many = {page};
  for (int i = 0; i < 25; ++i) many.push_back(voice(i));
  std::vector<std::uint32_t> newest20;
  for (int i = 24; i >= 5; --i) newest20.push_back(static_cast<std::uint32_t>(i));
  // The walk goes from the newest record back. In the second case it meets 4, 3 and 2, and the
  // page break then keeps 1 out. In the group case the last page break comes before any voice and
  // is passed, the one inside the group does not count, and the group's opening ends the walk
  // before 1.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"three voices of the last page", {voice(1), page, voice(2), voice(3), text, voice(4)}, {4, 3, 2}},
      {"a voice without resource is passed over", {page, voice(2), voice(-1), text}, {2}},
      {"pages before the first voice do not end the walk", {voice(1), page, text, page}, {1}},
      {"a numbered group is taken whole", {voice(1), open, voice(2), page, voice(3), close, page}, {3, 2}},
      {"at most 20", many, newest20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageHistoryBuffer history;
    write(history, c.records);
    std::vector<std::uint32_t> got;
    for (const auto& v : UserCmdReplayLastVoice::lastVoices(history)) got.push_back(v.resource);
    EXPECT_EQ(got, c.resources);
  }
}

TEST(ReplayLastVoice, PlaysUpToTenOnTheFirstIds) {
  // This is a plain TEST without a fixture, so it resets the shared framework state itself.
  vell::testsupport::resetFrameworkState();
  SecReader scenario;
  auto audio = std::make_shared<AudioManager>(scenario);
  auto history = std::make_shared<MessageHistoryBuffer>();
  // Voice 8 stands before the page break and must not be heard again.
  write(*history, {Record{MessageHistoryBuffer::kVoice, 8, -1}, Record{MessageHistoryBuffer::kPageBreak},
                   Record{MessageHistoryBuffer::kVoice, 1, 3}, Record{MessageHistoryBuffer::kVoice, 2, -1},
                   Record{MessageHistoryBuffer::kVoice, 3, 5}});
  // Sound id 1 is in use before the replay, which takes the ids from 0 up and must put its own
  // voice there.
  audio->createSound(1, 0, 99, 5000, 0, 0);  // replaced
  UserCmdReplayLastVoice replay(history, audio);
  ASSERT_TRUE(replay.start());
  // The command only starts the sounds; it doesn't stay running until they end.
  EXPECT_FALSE(replay.isRunning());
  std::vector<std::array<std::int32_t, 4>> sounds;
  for (const auto& [id, sound] : audio->sounds()) sounds.push_back({id, sound->resource(), sound->audioClass(), sound->volume()});
  // The newest voice gets id 0, so the order is 3, 2, 1. Voice 2 has no class and is played in
  // class 0. The old sound with resource 99 is gone from id 1.
  EXPECT_EQ(sounds, (std::vector<std::array<std::int32_t, 4>>{{0, 3, 5, 10000}, {1, 2, 0, 10000}, {2, 1, 3, 10000}}));

  auto many = std::make_shared<MessageHistoryBuffer>();
  // Fifteen voices without a page break are fewer than the 20 the walk may collect, so the limit
  // of 10 comes from the playing. The newest, 100 + 14 = 114, gets id 0.
  for (int i = 0; i < 15; ++i) addHistoryVoiceRecord(*many, 100 + i, 0);
  auto audio2 = std::make_shared<AudioManager>(scenario);
  // The command object is gone at the end of this statement, while the sounds belong to the audio
  // manager and stay.
  UserCmdReplayLastVoice(many, audio2).start();
  EXPECT_EQ(audio2->sounds().size(), 10u);
  EXPECT_EQ(audio2->findSound(0)->resource(), 114);
}

}  // namespace
}  // namespace kiv::testing
