// The recovery questions as the engine's own boxes: the scenario waits, paused, until the
// player has answered every box.
#include "title/autosave_recovery.h"

#include <filesystem>

#include "engine/context/context_manager.h"
#include "engine/events/pause_state.h"
#include "engine/events/user_cmd.h"
#include "engine/windows/message_box.h"
#include "tests/support/temp_folder.h"
#include "tests/support/widget_fixture.h"

namespace tessaro09sys::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::int32_t kEnterKey = 13, kEscapeKey = 27;

// Connects a real context manager, message boxes and pause state; `state` is the saved game data,
// so its flag shows whether a load took place.
class RecoveryBoxes : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    loadSheet(".kiv-msgbox { width: 200px; height: 100px; }");
    boxes = std::make_shared<kiv::MessageBoxFactoryWul>(root.get());
    manager->setContextFolder(folder.path().u16string() + u"/");
    manager->setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Test:");
    manager->addGameHolder(&state);
  }
  void TearDown() override {
    // The factory was built on the raw root pointer, so it is released before the base fixture
    // tears down.
    boxes.reset();
    WidgetTest::TearDown();
  }
  // A save of the state "on"; the game then goes on "off".
  std::u16string saved() {
    // The file holds true while the running game ends at false, so isEnabled() is true afterwards
    // just when the file was loaded.
    state.setEnabled(true);
    EXPECT_TRUE(manager->pushSavePoint());
    const std::u16string path = manager->makePath(u"autosave.sdt.bak");
    EXPECT_TRUE(manager->save(path));
    state.setEnabled(false);
    EXPECT_TRUE(manager->pushSavePoint());
    return path;
  }

  // Declared first, so the folder is destroyed after the manager that was given its path.
  vell::io::testing::TempFolder folder;
  std::shared_ptr<kiv::MessageBoxFactoryWul> boxes;
  std::shared_ptr<kiv::ContextManager> manager = std::make_shared<kiv::ContextManager>();
  std::shared_ptr<kiv::PauseState> pause = std::make_shared<kiv::PauseState>();
  kiv::UserCmdEnabled state;
};

TEST_F(RecoveryBoxes, TheGameWaitsForEveryAnswer) {
  struct Case {
    const char* what;
    bool cut;
    std::vector<std::int32_t> keys;  // one per box shown
    bool loaded;
  } const cases[] = {
      {"taken", false, {kEnterKey}, true},
      {"declined", false, {kEscapeKey, kEnterKey}, false},
      {"a load that fails", true, {kEnterKey, kEnterKey}, false},
  };
  for (const Case& c : cases) {
    const std::u16string path = saved();
    // Dropping the last 12 bytes leaves a file that exists but cannot be loaded.
    if (c.cut) fs::resize_file(fs::path(path), fs::file_size(fs::path(path)) - 12);
    AutosaveRecovery recovery(manager, boxes, pause);
    recovery.offer(path);
    drain();
    for (std::int32_t key : c.keys) {
      EXPECT_TRUE(recovery.asking()) << c.what;
      // The count is 1 at every box: the declined case goes through Escape, then Enter on a second
      // box, with the game still paused there.
      EXPECT_EQ(pause->count(), 1) << c.what;
      press(key);
    }
    EXPECT_FALSE(recovery.asking()) << c.what;
    EXPECT_EQ(pause->count(), 0) << c.what;
    EXPECT_EQ(state.isEnabled(), c.loaded) << c.what;
    // The file has to survive whichever answer was given, a failed load included.
    EXPECT_TRUE(fs::exists(fs::path(path))) << c.what;
  }
}

TEST_F(RecoveryBoxes, NoQuestionWithoutASaveFile) {
  AutosaveRecovery recovery(manager, boxes, pause);
  recovery.offer(manager->makePath(u"autosave.sdt.bak"));
  EXPECT_FALSE(recovery.asking());
  EXPECT_EQ(pause->count(), 0);
}

}  // namespace
}  // namespace tessaro09sys::testing
