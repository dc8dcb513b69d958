// The scenario pause counter and the script's own pause saved with the game.
#include "engine/events/pause_state.h"

#include <gtest/gtest.h>

#include <span>

#include "framework/io/stream_memory.h"
#include "tests/support/context_blocks.h"
#include "tests/support/headless_test.h"
#include "tests/support/scenario_runner_loop.h"

namespace {

using vell::testsupport::ByteVector;
using vell::testsupport::restoreHolders;
using vell::testsupport::saveHolders;

// Checks how pause counts become listener events and how the script's own pause is saved.
// PauseState counts pause() and resume(), and its events reach listeners only when
// deliverMessages() runs. ScenarioPauseState takes at most one count of a shared PauseState and
// enters itself in the holder list, through which its state is saved and restored.
struct Listener : kiv::PauseListener {
  std::vector<std::int32_t> events;
  void paused(const kiv::PauseEvent& e) override { events.push_back(e.kind); }
  void resumed(const kiv::PauseEvent& e) override { events.push_back(e.kind); }
};

class PauseStateTest : public vell::testsupport::HeadlessTest {};

TEST_F(PauseStateTest, OnlyTheFirstPauseAndTheLastResumeAreTold) {
  kiv::PauseState state;
  Listener a, b;
  state.addListener(&a);
  // Adding a twice must still bring it one event per change.
  state.addListener(&a);
  state.addListener(&b);
  state.pause();
  // The count runs 1, 2, 1 and later 0; only the steps from 0 to 1 and from 1 to 0 are told.
  state.pause();
  state.resume();
  EXPECT_TRUE(a.events.empty()) << "delivered through the message pump";
  vell::testsupport::deliverMessages();
  EXPECT_EQ(a.events, (std::vector<std::int32_t>{kiv::PauseEvent::kPaused}));
  state.resume();
  vell::testsupport::deliverMessages();
  EXPECT_EQ(a.events, (std::vector<std::int32_t>{kiv::PauseEvent::kPaused, kiv::PauseEvent::kResumed}));
  EXPECT_EQ(b.events, a.events);
  state.removeListener(&b);
  state.pause();
  vell::testsupport::deliverMessages();
  EXPECT_EQ(a.events.size(), 3u);
  EXPECT_EQ(b.events.size(), 2u);
}

TEST_F(PauseStateTest, AListenerDestroyedBeforeDeliveryIsNotCalled) {
  kiv::PauseState state;
  auto l = std::make_unique<Listener>();
  state.addListener(l.get());
  state.pause();
  // The event is already pending here, so delivery has to leave out a listener removed since
  // pause().
  state.removeListener(l.get());
  l.reset();
  vell::testsupport::deliverMessages();  // must not touch the destroyed listener
}

class ScenarioPauseTest : public vell::testsupport::HeadlessTest {
 protected:
  std::shared_ptr<kiv::PauseState> state = std::make_shared<kiv::PauseState>();
  kiv::ContextHolderList holders;
  // Built from state and holders, so it must be declared after both.
  kiv::ScenarioPauseState scenario{state, holders};
};

TEST_F(ScenarioPauseTest, HoldsOneCountAtMost) {
  ASSERT_EQ(holders, (kiv::ContextHolderList{&scenario}));
  // The return value is the previous setting: false first, then true, and the repeated call adds
  // no count.
  EXPECT_FALSE(scenario.setPausedByScript(true));
  EXPECT_TRUE(scenario.setPausedByScript(true));
  EXPECT_EQ(state->count(), 1);
  state->pause();  // another holder
  EXPECT_TRUE(scenario.setPausedByScript(false));
  EXPECT_EQ(state->count(), 1);
  // The script's count went back at the call above, so clear() has nothing to return and the other
  // holder's 1 remains.
  EXPECT_TRUE(scenario.clear());
  EXPECT_EQ(state->count(), 1) << "clear gives back only its own count";
}

TEST_F(ScenarioPauseTest, SavedPauseComesBackWithTheGame) {
  scenario.setPausedByScript(true);
  ByteVector paused, unpaused;
  ASSERT_TRUE(saveHolders(holders, paused));
  EXPECT_EQ(paused, (ByteVector{1}));
  scenario.setPausedByScript(false);
  ASSERT_TRUE(saveHolders(holders, unpaused));

  ASSERT_TRUE(restoreHolders(holders, paused));
  EXPECT_TRUE(scenario.pausedByScript());
  EXPECT_EQ(state->count(), 1);
  ASSERT_TRUE(restoreHolders(holders, unpaused));
  EXPECT_FALSE(scenario.pausedByScript());
  EXPECT_EQ(state->count(), 0) << "clear gave the count back before the read";
  EXPECT_FALSE(restoreHolders(holders, {})) << "no byte: the load fails";
}

}  // namespace
