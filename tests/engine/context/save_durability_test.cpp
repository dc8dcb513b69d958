// Saves survive the process dying at any moment and a disk that is full: each file left is a
// whole save, the one before or the one being written, never a mix.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "framework/platform/shell.h"
#include "tests/engine/context/save_pattern.h"
#include "tests/support/temp_folder.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

class SaveDurability : public ::testing::Test {
 protected:
  void startChild(vell::platform::ChildProcess& child, const std::string& mode) {
    ASSERT_TRUE(child.start({CONTEXT_SAVE_CHILD, folder.path().string(), mode}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child.output().find('\n') == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << child.errorOutput();
      ASSERT_TRUE(child.readOutput(100)) << "the child ended: " << child.errorOutput();
    }
  }
  // The generations the two files hold now; 0 for a file that does not read.
  std::pair<std::uint32_t, std::uint32_t> generations() {
    DurableSaves saves(folder.wide() + u"/", 60000);
    const bool game = saves.manager.load(saves.gamePath()) == ContextManager::LoadResult::kLoaded;
    const bool system = saves.manager.loadSystemContext();
    return {game ? saves.game.generation : 0, system ? saves.system.generation : 0};
  }

  vell::io::testing::TempFolder folder;
};

TEST_F(SaveDurability, KilledAtRandomMomentsEveryFileIsAWholeSave) {
  std::mt19937 random(20240601);
  std::uint32_t lastGame = 0, lastSystem = 0;
  constexpr int kKills = 220;
  for (int round = 0; round < kKills; ++round) {
    vell::platform::ChildProcess child;
    startChild(child, "loop");
    ASSERT_EQ(child.output(), "ready\n") << child.errorOutput();
    // Anywhere in the next few saves: while writing, syncing, renaming or between files.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    child.kill();
    EXPECT_EQ(child.wait(), -1) << "round " << round;
    const auto [game, system] = generations();
    ASSERT_GT(game, 0u) << "round " << round << ": the game file does not read";
    ASSERT_GT(system, 0u) << "round " << round << ": the system file does not read";
    // The previous save or a later one; the run only goes forward.
    EXPECT_GE(game, lastGame) << "round " << round;
    EXPECT_GE(system, lastSystem) << "round " << round;
    lastGame = game;
    lastSystem = system;
  }
  EXPECT_GT(lastGame, static_cast<std::uint32_t>(kKills)) << "every run saved at least once more";
}

TEST_F(SaveDurability, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
  vell::platform::ChildProcess child;
  startChild(child, "full");
  EXPECT_EQ(child.output(), "refused\n") << child.errorOutput();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(generations(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"persists.cfg", "slot001.sdt"})) << "no temporary file is left";
}

}  // namespace
}  // namespace kiv::testing
