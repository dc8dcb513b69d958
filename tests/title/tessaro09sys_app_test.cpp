#include "title/tessaro09sys_app.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/app/app_base_traits.h"
#include "engine/context/context_commands.h"
#include "engine/events/user_cmd.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "engine/windows/message_box.h"
#include "framework/screen/screen_input_component.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_input.h"
#include "framework/platform/headless/headless_message_box.h"
#include "framework/platform/headless/headless_window.h"
#include "tests/support/app_test_env.h"
#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"
#include "tests/support/log_capture.h"
#include "title/autosave_recovery.h"
#include "title/save_commands.h"

namespace tessaro09sys::testing {
namespace {

namespace fs = std::filesystem;
namespace headless = vell::platform::headless;
using kiv::testing::Opt;
using vell::testsupport::Command;
using vell::testsupport::Expr;

std::int32_t seen(const kiv::AppBaseTraits& record) {
  if (!record.variableManager) return -1;
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(record.variableManager->systemVariables()));
  p.selectMember(0);
  return p.object ? tolvex::loadRaw<std::int32_t>(p.object->data() + p.offset) : -1;
}

class TitleApp : public kiv::testing::AppTest {
 protected:
  // Saving allowed; seen + 1 (a start from the beginning); saved as the automatic save; the end.
  std::u16string writeGame(const std::u16string& maker) {
    vell::testsupport::StreamBuilder s;
    s.command(Command(0x41).option(0, vell::testsupport::value::boolean(true)))
        .command(vell::testsupport::cmd::statement(
            Expr()
                .assign(1, {0}, Expr().var(1, {0}).load(vell::testsupport::kind::i32).i32(1).op(vell::testsupport::op::add32),
                        vell::testsupport::kind::i32)
                .halt()))
        .command(Command(0x40).option(
            1, vell::testsupport::value::string(vell::testsupport::interp::kI8, kAutosaveRecoveryFileName, 65001)))
        .command(0x01);
    vell::testsupport::InterpScenarioPlan plan;
    plan.extraOptions = {{"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                         {"Title", Opt::str(u"Test")},
                         {"Registry", registry(maker, u"Game")}};
    return writeScenario(vell::testsupport::interpScenario(s, plan), std::string(maker.begin(), maker.end()) + ".sec5");
  }
  // One run of the engine alone, or of this title; the hook sees the record before the exit.
  // The player answers the engine's boxes (Yes with Enter, No with Escape; OK either way), whose
  // texts are noted.
  template <class App>
  bool run(const std::u16string& scenario, std::int32_t* counted = nullptr, int answer = 0) {
    headless::resetWindows();
    boxes.clear();
    return runApplication<App>(
               {u"-s", scenario}, [&](App& app) { if (counted) *counted = seen(app.traits()); },
               [&] { if (answer) answerEngineBoxes(answer); })
        .ran;
  }
  // Looks every 20 ms of virtual time, for at most 20 s.
  void answerEngineBoxes(int answer, int looksLeft = 1000) {
    if (looksLeft == 0) return;
    headless::scheduleAfter(20, [this, answer, looksLeft] {
      auto* app = dynamic_cast<kiv::AppBase*>(vell::core::AppWin32::getInstance().getApp());
      if (app && app->traits().screenInputComponent) {
        for (auto* child : app->traits().screenInputComponent->getChildren()) {
          auto* box = dynamic_cast<kiv::MessageBoxWulImpl*>(child);
          if (!box || !box->isOpen() || !box->isVisible()) continue;
          boxes.push_back(box->textLabel()->getText());
          const vell::platform::HWND window = headless::windowHandles().front();
          const std::uint32_t key = answer == vell::platform::IDYES ? 0x0D : 0x1B;
          headless::keyDown(window, key);
          headless::keyUp(window, key);
          break;
        }
      }
      answerEngineBoxes(answer, looksLeft - 1);
    });
  }
  std::vector<std::u16string> boxes;
  fs::path folder(const std::string& maker) const { return root.path() / "data" / maker / "Game"; }
  static std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The questions are the engine's own boxes; the file is kept for the whole run and removed at
// exit.
TEST_F(TitleApp, TheAutomaticSaveIsOfferedAndRemovedAtExit) {
  enum File { kSaved, kCut, kGarbage };
  struct Case {
    const char* what;
    File file;
    int answer;
    std::vector<std::u16string> boxes;
    std::int32_t seen;  // 1: the game went on from the automatic save
  } const cases[] = {
      {"taken", kSaved, vell::platform::IDYES, {kRecoveryOffer}, 1},
      {"declined", kSaved, vell::platform::IDNO, {kRecoveryOffer, kRecoveryDeclined}, 2},
      {"a save whose game data is cut", kCut, vell::platform::IDYES, {kRecoveryOffer, kRecoveryFailed}, 2},
      {"no save file", kGarbage, vell::platform::IDYES, {}, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string maker = "RecoverMaker" + std::to_string(n++);
    const std::u16string path = writeGame(std::u16string(maker.begin(), maker.end()));
    ASSERT_TRUE(run<kiv::AppBase>(path)) << c.what;
    const fs::path autosave = folder(maker) / "autosave.sdt.bak";
    ASSERT_TRUE(fs::exists(autosave)) << c.what;
    if (c.file == kCut) fs::resize_file(autosave, fs::file_size(autosave) - 12);
    if (c.file == kGarbage) std::ofstream(autosave, std::ios::binary) << "KIV5 GAME CONTEXT FILE:";

    std::int32_t counted = 0;
    EXPECT_TRUE(run<Tessaro09SysApp>(path, &counted, c.answer)) << c.what;
    EXPECT_TRUE(headless::messageBoxes().empty()) << c.what;
    EXPECT_EQ(boxes, c.boxes) << c.what;
    EXPECT_EQ(counted, c.seen) << c.what;
    EXPECT_FALSE(fs::exists(autosave)) << c.what;
  }
}

TEST_F(TitleApp, ARefusedScenarioLeavesTheFileAlone) {
  const std::u16string path = writeScenario(scenarioWith(
      Opt::map({{"CODE_CMD_SYSTEM_NAME", Opt::str(u"other")}, {"Registry", registry(u"RefusedMaker", u"Game")}})));
  fs::create_directories(folder("RefusedMaker"));
  const std::string saved("KIV5 GAME CONTEXT FILE:\x01\x02\x03", 26);
  std::ofstream(folder("RefusedMaker") / "autosave.sdt.bak", std::ios::binary) << saved;
  EXPECT_FALSE(run<Tessaro09SysApp>(path));
  for (const auto& box : headless::messageBoxes()) EXPECT_NE(box.caption, kRecoveryCaption);
  EXPECT_EQ(readAll(folder("RefusedMaker") / "autosave.sdt.bak"), saved);
}

// The title builds its four save and load commands into the user commands and the proxy's
// groups: each group switches its own two commands.
TEST_F(TitleApp, TheTitleBuildsItsSaveAndLoadCommands) {
  const std::u16string path = writeGame(u"CommandsMaker");
  std::vector<std::vector<bool>> enabled;  // with saving and loading on, saving off, loading off
  ASSERT_TRUE(runApplication<Tessaro09SysApp>({u"-s", path}, [&](Tessaro09SysApp& app) {
                kiv::AppBaseTraits& t = app.traits();
                if (!t.userSaveLoadProxy) return;
                const auto states = [&] {
                  std::vector<bool> out;
                  for (const char16_t* name : {u"Save", u"QuickSave", u"Load", u"QuickLoad"}) {
                    const auto command = t.userCmdManager->find(name);
                    out.push_back(command && command->isEnabled());
                  }
                  return out;
                };
                const auto& save = t.userSaveLoadProxy->saveGroup();
                const auto& load = t.userSaveLoadProxy->loadGroup();
                save->setEnabled(true);
                load->setEnabled(true);
                enabled.push_back(states());
                save->setEnabled(false);
                enabled.push_back(states());
                save->setEnabled(true);
                load->setEnabled(false);
                enabled.push_back(states());
              }).ran);
  EXPECT_EQ(enabled, (std::vector<std::vector<bool>>{
                         {true, true, true, true}, {false, false, true, true}, {true, true, false, false}}));
}

// A record without what the commands need fails the step and says what is missing.
TEST_F(TitleApp, TheSaveAndLoadCommandsRefuseARecordWithoutTheirParts) {
  kiv::testing::LogCapture log(2);
  kiv::AppBaseTraits record;
  EXPECT_FALSE(buildSaveLoadCommands(record));
  EXPECT_TRUE(log.contains(u"The save and load commands need a screen tree."));
}

}  // namespace
}  // namespace tessaro09sys::testing
