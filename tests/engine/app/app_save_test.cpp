// The start-up and exit steps that keep the player's progress: the resume file, a save file
// named on the command line, the save on exit and the system context.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/app/user_setting.h"
#include "engine/context/context_manager.h"
#include "engine/context/summary.h"
#include "engine/context/use_time.h"
#include "engine/events/cpm_check_list.h"
#include "engine/script/game_identity.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "engine/windows/message_box.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/platform/instance_channel.h"
#include "tests/support/app_test_env.h"
#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"
#include "tests/support/log_capture.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using vell::testsupport::Command;
using vell::testsupport::Expr;
using vell::testsupport::StreamBuilder;
namespace kind = vell::testsupport::kind;
namespace op = vell::testsupport::op;
namespace value = vell::testsupport::value;
namespace interp = vell::testsupport::interp;

// The system variable "seen" counts the starts that ran the scenario from its beginning: a
// game that resumed somewhere does not count.
std::int32_t seen(const AppBaseTraits& record) {
  if (!record.variableManager) return -1;
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(record.variableManager->systemVariables()));
  p.selectMember(0);
  return p.object ? tolvex::loadRaw<std::int32_t>(p.object->data() + p.offset) : -1;
}

class AppSave : public AppTest {
 protected:
  // Saving allowed (the player's saves are off until the scenario allows them); seen + 1; a
  // save point (saved under `saveName` when given); the end.
  SecWriter game(const std::string& maker, std::vector<Opt::Entry> more = {}, const char16_t* saveName = nullptr,
                 const char16_t* title = u"Test") {
    StreamBuilder s;
    s.command(Command(0x41).option(0, value::boolean(true)));
    s.command(vell::testsupport::cmd::statement(
        Expr().assign(1, {0}, Expr().var(1, {0}).load(kind::i32).i32(1).op(op::add32), kind::i32).halt()));
    if (saveName)
      s.command(Command(0x40).option(1, value::string(interp::kI8, saveName, 65001)));
    else
      s.command(0x47);
    s.command(0x01);
    vell::testsupport::InterpScenarioPlan plan;
    plan.extraOptions = {{"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                         {"Title", Opt::str(title)},
                         {"Registry", registry(std::u16string(maker.begin(), maker.end()), u"Game")}};
    for (auto& m : more) plan.extraOptions.push_back(std::move(m));
    return vell::testsupport::interpScenario(s, plan);
  }
  fs::path folder(const std::string& maker) const { return root.path() / "data" / maker / "Game"; }

  // One run of the game; the hook sees the record before the exit saves.
  RunResult run(const std::u16string& scenario, const std::function<void(AppBaseTraits&)>& hook = {},
                std::vector<std::u16string> more = {}) {
    // The same game again: its window class is registered anew.
    vell::platform::headless::resetWindows();
    std::vector<std::u16string> args = {u"-s", scenario};
    for (auto& m : more) args.push_back(std::move(m));
    return runApplication<AppBase>(args, [&](AppBase& app) {
      if (hook) hook(app.traits());
    });
  }
};

TEST_F(AppSave, TheResumeFileIsLoadedOnceAndWrittenAtExitWhileTheSettingIsOn) {
  const std::u16string path = writeScenario(game("ResumeMaker"));
  const fs::path resume = folder("ResumeMaker") / "resume.cfg";
  std::int32_t counted = 0;

  ASSERT_TRUE(run(path, [&](AppBaseTraits& r) { r.resumeOnStartup->setBool(true); }).ran);
  ASSERT_TRUE(fs::exists(resume));
  // The setting is stored, so the next exit writes the file again unless it is turned off.
  ASSERT_TRUE(run(path, [&](AppBaseTraits& r) {
                counted = seen(r);
                r.resumeOnStartup->setBool(false);
              }).ran);
  EXPECT_EQ(counted, 1) << "the second start resumed after the save point";
  EXPECT_FALSE(fs::exists(resume)) << "loaded once, and not written with the setting off";
  ASSERT_TRUE(run(path, [&](AppBaseTraits& r) { counted = seen(r); }).ran);
  EXPECT_EQ(counted, 2) << "the third start ran from the beginning";

  // A resume file that does not load is still used up, and a save file named on the command
  // line is not loaded beside it.
  std::ofstream(resume, std::ios::binary) << "not a save file";
  ASSERT_TRUE(run(path, [&](AppBaseTraits& r) { counted = seen(r); }, {root.wide("game/elsewhere.sdt")}).ran);
  EXPECT_EQ(counted, 3);
  EXPECT_FALSE(fs::exists(resume));
}

TEST_F(AppSave, AnEmptyResumeFileNameTurnsTheResumeOff) {
  const std::u16string path = writeScenario(game("NoResumeMaker", {{"ResumeOnStartupFileName", Opt::str(u"")}}));
  ASSERT_TRUE(run(path, [&](AppBaseTraits& r) { r.resumeOnStartup->setBool(true); }).ran);
  for (const auto& entry : fs::directory_iterator(folder("NoResumeMaker")))
    EXPECT_TRUE(entry.path().filename() == "persists.cfg" || entry.path().filename() == "user.log")
        << entry.path();
}

// A save file named on the command line is where the game goes on; one that does not load
// leaves the game at its beginning, and the player is told so in the load window's words.
TEST_F(AppSave, ASaveFileOnTheCommandLineResumesThere) {
  const std::u16string path = writeScenario(game("ArgMaker", {}, u"point.sdt"));
  ASSERT_TRUE(run(path).ran);
  const fs::path point = folder("ArgMaker") / "point.sdt";
  ASSERT_TRUE(fs::exists(point));
  std::ofstream(root.path() / "game" / "bad.sdt", std::ios::binary) << "not a save file";
  // The saved point cut short.
  std::string cut;
  {
    std::ifstream in(point, std::ios::binary);
    cut.assign(std::istreambuf_iterator<char>(in), {});
  }
  cut.resize(cut.size() - 12);
  std::ofstream(root.path() / "game" / "cut.sdt", std::ios::binary) << cut;
  struct Case {
    const char* what;
    std::u16string file;
    std::int32_t seen;
    std::u16string told;
  } const cases[] = {
      {"the saved point", point.u16string(), 1, u""},
      {"a file that is no save", root.wide("game/bad.sdt"), 2, u"Failed to load game."},
      {"a save cut short", root.wide("game/cut.sdt"), 3, u"Failed to load game."},
      {"a missing file", root.wide("game/missing.sdt"), 4, u"Failed to load game."},
      // Refused before it is opened: nobody writes to it, and the game does not wait for that.
      {"a FIFO", root.wide("game/pipe.sdt"), 5, u"Failed to load game."},
  };
  ASSERT_EQ(::mkfifo((root.path() / "game" / "pipe.sdt").c_str(), 0600), 0);
  for (const Case& c : cases) {
    std::int32_t counted = 0;
    std::u16string told;
    const LogCapture errors(2);
    EXPECT_TRUE(run(path,
                    [&](AppBaseTraits& r) {
                      counted = seen(r);
                      // An engine box when the game has them, else the player's error log.
                      if (const auto* box = dynamic_cast<MessageBoxWul*>(r.loadFailureBox.get()))
                        told = box->frame().textLabel()->getText();
                      else if (!errors.lines().empty())
                        told = errors.lines().back();
                    },
                    {c.file})
                    .ran)
        << c.what;
    EXPECT_EQ(counted, c.seen) << c.what;
    EXPECT_EQ(told, c.told) << c.what;
  }
}

TEST_F(AppSave, TheSaveOnExitFollowsItsOptions) {
  ContextSummaryString::registerType();
  struct Case {
    const char* what;
    std::string maker;
    std::vector<Opt::Entry> options;
    const char* file;  // null: none written
    std::u16string comment;
  } const cases[] = {
      {"off by default", "ExitMakerA", {}, nullptr, u""},
      {"defaults", "ExitMakerB", {{"SaveOnExitEnabled", Opt::integer(1)}}, "onexit.sdt", u"Auto Saved On Exit"},
      {"name, extension and comment",
       "ExitMakerC",
       {{"SaveOnExitEnabled", Opt::integer(1)},
        {"ContextFileDotExtension", Opt::str(u".sav")},
        {"SaveOnExitComment", Opt::str(u"bye")}},
       "onexit.sav",
       u"bye"},
      {"an empty name", "ExitMakerD", {{"SaveOnExitEnabled", Opt::integer(1)}, {"SaveOnExitFileName", Opt::str(u"")}},
       nullptr, u""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(run(writeScenario(game(c.maker, c.options))).ran) << c.what;
    std::vector<std::string> saves;
    for (const auto& entry : fs::directory_iterator(folder(c.maker))) {
      const std::string name = entry.path().filename().string();
      if (name != "persists.cfg" && name != "user.log") saves.push_back(name);
    }
    if (!c.file) {
      EXPECT_TRUE(saves.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(saves, std::vector<std::string>{c.file}) << c.what;
    ContextManager reader;
    reader.setGameHeaderText(u"KIV5 GAME CONTEXT FILE:Test:");
    const ContextSummaryPtr summary = reader.readSummary((folder(c.maker) / c.file).u16string());
    ASSERT_TRUE(summary) << c.what;
    const auto* comment = summary->findAs<ContextSummaryString>("comment");
    ASSERT_TRUE(comment) << c.what;
    EXPECT_EQ(comment->text(), c.comment) << c.what;
  }
}

// The system context is read at the start and written at exit; a game without its own file
// takes over the one the sources name, and writes its own from then on.
TEST_F(AppSave, TheSystemContextIsKeptAndTakenOver) {
  std::int32_t counted = 0;
  const std::u16string old = writeScenario(game("OldMaker", {}, nullptr, u"Old"), "old.sec5");
  ASSERT_TRUE(run(old).ran);
  ASSERT_TRUE(run(old, [&](AppBaseTraits& r) { counted = seen(r); }).ran);
  EXPECT_EQ(counted, 2);

  const Opt sources = Opt::tuple({Opt::integer(3), Opt::map({{"Manufacturer", Opt::str(u"OldMaker")},
                                                            {"ContextTitle", Opt::str(u"Old")}})});
  const std::u16string next =
      writeScenario(game("NewMaker", {{"InitialSystemContextSources", sources}}, nullptr, u"New"), "new.sec5");
  ASSERT_TRUE(run(next, [&](AppBaseTraits& r) { counted = seen(r); }).ran);
  EXPECT_EQ(counted, 3);
  ASSERT_TRUE(fs::exists(folder("NewMaker") / "persists.cfg"));
  // Its own file now comes first; the old game's is left as it was.
  ASSERT_TRUE(run(old, [&](AppBaseTraits& r) { counted = seen(r); }).ran);
  EXPECT_EQ(counted, 3);
  ASSERT_TRUE(run(next, [&](AppBaseTraits& r) { counted = seen(r); }).ran);
  EXPECT_EQ(counted, 4);
}

// The game program itself, killed (SIGKILL) after its saves: the next start finds the play time
// and the read marks of the killed run up to its last save, though the program never reached
// its exit. The headless clock skips timed waits, so the run's seconds of play pass in a click
// wait that the test ends from a second instance's message.
TEST_F(AppSave, AKilledGameKeepsTheSystemDataOfItsLastSave) {
  namespace ts = vell::testsupport;
  ts::InterpScenarioPlan plan;
  plan.extraOptions = {{"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                       {"Title", Opt::str(u"Test")},
                       {"Registry", registry(u"KillMaker", u"Game")},
                       {"CPM_COUNT", Opt::integer(20)},
                       {"CPM_ZONES", Opt::tuple({Opt::map({{"Name", Opt::str(u"A")},
                                                           {"IdLower", Opt::integer(0)},
                                                           {"IdUpper", Opt::integer(20)}})})}};
  const auto point = [](std::int32_t id) { return Command(0x39).option(0, value::integer(id)); };
  const auto saveAs = [](const char16_t* name) {
    return Command(0x40).option(1, value::string(interp::kI8, name, 65001));
  };
  // Check point 12 passed (a point counts as read once left) for point 13, a click wait, a save;
  // a second save that tells the test the first one is complete; then click waits for ever.
  StreamBuilder killed;
  killed.command(point(12)).command(point(13)).command(0x60).command(saveAs(u"point.sdt")).command(saveAs(u"done.sdt"));
  killed.label("hold").command(0x60).command(ts::cmd::jump("hold")).end();
  const SecWriter killedGame = ts::interpScenario(killed, plan);
  const std::u16string scenario = writeScenario(killedGame, "killed.sec5");
  const std::u16string id = makeGlobalAppId(openScenario(killedGame).get());

  const std::string path(scenario.begin(), scenario.end());  // test paths are ASCII
  const std::string program = VELL_PROGRAM_PATH;
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("VELL_PLATFORM", "headless", 1);
    execl(program.c_str(), program.c_str(), "-s", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Past two seconds of play, the first click wait is ended.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(2500));
  const fs::path done = folder("KillMaker") / "done.sdt";
  const std::u16string skip = std::u16string(u"UserCmdExec") + u'\0' + u"SkipCommand";
  for (int i = 0; i < 100 && !fs::exists(done); ++i) {
    vell::platform::sendToRunningInstance(id, skip);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(fs::exists(done)) << "the game saved";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the game was killed, not ended";

  std::uint32_t playTime = 0;
  bool read12 = false, read13 = true;
  const std::u16string again = writeScenario(ts::interpScenario(StreamBuilder().end(), plan), "again.sec5");
  ASSERT_TRUE(run(again, [&](AppBaseTraits& r) {
                if (r.useTimeCounter) playTime = r.useTimeCounter->getUseTime();
                if (r.cpmCheckList) {
                  read12 = r.cpmCheckList->isRead(12);
                  read13 = r.cpmCheckList->isRead(13);
                }
              }).ran);
  EXPECT_GE(playTime, 2u) << "the killed run's play time up to its save";
  EXPECT_TRUE(read12);
  EXPECT_FALSE(read13) << "never left";
}

}  // namespace
}  // namespace kiv::testing
