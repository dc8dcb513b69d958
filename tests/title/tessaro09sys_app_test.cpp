#include "title/tessaro09sys_app.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/app/app_base_traits.h"
#include "engine/app/key_bindings.h"
#include "engine/context/context_commands.h"
#include "engine/events/user_cmd.h"
#include "engine/script/sec_reader.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "engine/windows/message_box.h"
#include "framework/screen/screen_input_component.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/text_label.h"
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

// A save named on the command line that does not load: the game starts from its beginning and
// tells the player in an engine box, in the catalog's words.
TEST_F(TitleApp, ASaveOnTheCommandLineThatDoesNotLoadIsTold) {
  const std::u16string path = writeGame(u"ArgBoxMaker");
  std::ofstream(root.path() / "game" / "bad.sdt", std::ios::binary) << "not a save file";
  std::int32_t counted = 0;
  std::u16string told;
  headless::resetWindows();
  ASSERT_TRUE(runApplication<Tessaro09SysApp>({u"-s", path, root.wide("game/bad.sdt")}, [&](Tessaro09SysApp& app) {
                counted = seen(app.traits());
                if (const auto* box = dynamic_cast<kiv::MessageBoxWul*>(app.traits().loadFailureBox.get()))
                  told = box->frame().textLabel()->getText();
              }).ran);
  EXPECT_EQ(told, u"ロードに失敗しました。");
  EXPECT_EQ(counted, 1) << "from the beginning";
}

// A system data file that does not read is kept aside, each one under a name of its own, and
// the player is told in the catalog's words, line by line: no line wider than a box on a small
// screen but the paths, each on a line of its own.
TEST_F(TitleApp, EachDamagedSystemFileIsKeptAndToldInShortLines) {
  const std::u16string path = writeGame(u"DamagedMaker");
  ASSERT_TRUE(run<Tessaro09SysApp>(path));
  const fs::path own = folder("DamagedMaker") / "persists.cfg";
  ASSERT_TRUE(fs::exists(own));
  const std::vector<std::string> damages = {"torn", std::string(64, '\xFF')};
  for (std::size_t i = 0; i < damages.size(); ++i) {
    std::ofstream(own, std::ios::binary) << damages[i];
    headless::clearMessageBoxes();
    ASSERT_TRUE(run<Tessaro09SysApp>(path));
    const fs::path aside = own.string() + (i == 0 ? ".unreadable" : ".unreadable.2");
    EXPECT_EQ(readAll(aside), damages[i]);
    const auto shown = headless::messageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    const std::u16string expected = u"システムデータのファイルを読み込めませんでした：\n" + own.u16string() +
                                    u"\nこのファイルは次の名前で残してあります：\n" + aside.u16string() +
                                    u"\nその内容を使わずにゲームを続けます。";
    EXPECT_EQ(shown[0].text, expected);
    for (std::size_t at = 0, end; at <= shown[0].text.size(); at = end + 1) {
      end = std::min(shown[0].text.find(u'\n', at), shown[0].text.size());
      const std::u16string line = shown[0].text.substr(at, end - at);
      if (line != own.u16string() && line != aside.u16string()) {
        EXPECT_LE(line.size(), 30u) << i;
      }
    }
  }
  EXPECT_EQ(readAll(own.string() + ".unreadable"), damages[0]) << "the first damage is still there";
}

// The built-in style sheet lets a scenario tie its renderers to a virtual font: the windows'
// texts drawn with the one named there show the virtual font's face.
TEST_F(TitleApp, TheBuiltInStyleFollowsTheScenariosVirtualFonts) {
  vell::testsupport::InterpScenarioPlan plan;
  plan.extraOptions = {
      {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
      {"Registry", registry(u"FontMaker", u"Game")},
      {"VirtualFontMappings", Opt::tuple({Opt::str(u"msg:Message::IPAMincho")})},
      {"WulVirtualFontMappings",
       Opt::tuple({Opt::map({{"WulId", Opt::str(u"text")}, {"VirtualId", Opt::str(u"msg")}})})}};
  const std::u16string path =
      writeScenario(vell::testsupport::interpScenario(vell::testsupport::StreamBuilder().command(0x01), plan));
  std::u16string label;
  ASSERT_TRUE(runApplication<Tessaro09SysApp>({u"-s", path}, [&](Tessaro09SysApp&) {
                const auto text = vell::imagecompo::makeComponent<vell::wul::TextLabel>(nullptr, "", "");
                if (text->getTextRenderer()) label = text->getTextRenderer()->getFaceName();
              }).ran);
  EXPECT_EQ(label, u"IPAMincho");
}

// The settings window's key panel lists the current key map: after a start-up every user
// command is there, the title's save and load commands too, the scenario's default bindings
// with them, and the player's stored bindings replace those.
TEST_F(TitleApp, EveryUserCommandIsInTheKeyMapThePlayerBinds) {
  // One game (its settings shared); the application ids differ only because one process can
  // register a window class once.
  const auto game = [&](const std::u16string& appId) {
    vell::testsupport::InterpScenarioPlan plan;
    plan.extraOptions = {{"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                         {"Registry", registry(u"KeyMaker", u"Game")},
                         {"GlobalAppId", Opt::str(appId)},
                         {"InitialKeyMap", Opt::tuple({Opt::str(u"F5:Scenario.Config")})}};
    return writeScenario(vell::testsupport::interpScenario(vell::testsupport::StreamBuilder().command(0x01), plan),
                         std::string(appId.begin(), appId.end()) + ".sec5");
  };
  const vell::wul::KeyStroke f5{116, 0, true}, f6{117, 0, true};
  struct Case {
    const char* what;
    bool stored;
    std::vector<vell::wul::KeyStroke> config;
  } const cases[] = {{"the defaults", false, {f5}}, {"stored bindings", true, {f6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = game(c.stored ? u"KeysStored" : u"KeysDefault");
    if (c.stored) {
      vell::wul::KeyCommandMap stored;
      stored.addBinding(u"Scenario.Config", f6);
      kiv::SecReader reader;
      ASSERT_TRUE(reader.open(path));
      kiv::writeKeyBindings(&reader, stored);
    }
    // Each start is a process's first.
    vell::wul::resetKeyCommandMaps();
    std::vector<std::u16string> commands, missing;
    ASSERT_TRUE(runApplication<Tessaro09SysApp>({u"-s", path}, [&](Tessaro09SysApp& app) {
                  ASSERT_TRUE(app.traits().userCmdManager);
                  for (const auto& command : app.traits().userCmdManager->commands()) {
                    commands.push_back(command->getName());
                    if (!vell::wul::getKeyCommandMap().findBindings(u"Scenario." + command->getName()))
                      missing.push_back(command->getName());
                  }
                }).ran);
    for (const char16_t* name : {u"MainMenu", u"SkipCommand", u"SkipFeed", u"Exit", u"Restart", u"Rewind", u"Config",
                                 u"MessageHistory", u"ReplayLastVoice", u"Save", u"Load", u"QuickSave", u"QuickLoad"})
      EXPECT_NE(std::find(commands.begin(), commands.end(), name), commands.end()) << std::string(name, name + 3);
    EXPECT_TRUE(missing.empty()) << missing.size() << " commands missing, the first "
                                 << std::string(missing.empty() ? "" : std::string(missing[0].begin(), missing[0].end()));
    const auto* config = vell::wul::getKeyCommandMap().findBindings(u"Scenario.Config");
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, c.config);
  }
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
