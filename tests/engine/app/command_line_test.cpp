/*
 * Follows a command line from its words to its effect, in this process or in one already running.
 * CommandLine::parse sorts the words into paths, flags, user commands, log levels and file
 * arguments, and handOffToRunningInstance turns the result into messages on a channel found by the
 * global app id. On the other side an InstanceCommandReceiver splits each message into words and
 * runs a user command, raises the window or passes on a save file. The tests play both sides in
 * one process, so what was sent can be looked at directly, and the order of the messages is part
 * of what is checked.
 */
#include "engine/app/command_line.h"

#include <unistd.h>

#include <any>

#include "engine/app/instance_command_receiver.h"
#include "engine/events/user_cmd.h"
#include "framework/core/app_win32.h"
#include "framework/core/window.h"
#include "framework/io/path.h"
#include "framework/platform/instance_channel.h"
#include "framework/platform/resources.h"
#include "framework/platform/utf.h"
#include "tests/support/app_test_env.h"
#include "tests/support/log_capture.h"

namespace kiv::testing {
namespace {

class CommandLineTest : public AppTest {};

using Args = std::vector<std::u16string>;

TEST_F(CommandLineTest, ScenarioFromDefaultBareArgumentOrOption) {
  // A bare argument with the scenario extension counts only while no path is set, whereas -s
  // replaces whatever is there. An -s at the end of the line has no value and leaves the path
  // empty, so even the default is gone.
  struct Case {
    const char* what;
    std::u16string defaultPath;
    Args args;
    std::u16string scenario;
  } const cases[] = {
      {"default wins over a bare argument", u"/prog/default.sec5", {u"/prog/game", u"other.sec5"}, u"/prog/default.sec5"},
      {"bare argument without default", u"", {u"/prog/game", u"other.sec5"}, u"other.sec5"},
      {"first bare argument", u"", {u"a.sec5", u"b.sec5"}, u"a.sec5"},
      {"-s replaces the default", u"/prog/default.sec5", {u"/prog/game", u"-s", u"other.sec5"}, u"other.sec5"},
      {"-s after a bare one", u"", {u"a.sec5", u"-s", u"b.sec5"}, u"b.sec5"},
      {"-s without value", u"/prog/default.sec5", {u"/prog/game", u"-s"}, u""},
      {"extension compared exactly", u"", {u"a.SEC5"}, u""},
  };
  for (const Case& c : cases) {
    CommandLine cl;
    // The default has to be in place before parse, which decides by it whether a bare argument is
    // taken.
    cl.scenarioPath = c.defaultPath;
    cl.parse(c.args);
    EXPECT_EQ(cl.scenarioPath, c.scenario) << c.what;
  }
}

TEST_F(CommandLineTest, OptionsAndFileArguments) {
  CommandLine cl;
  // Covers the odd words as well: -x is unknown, -NA is not -na, and a bare empty word is no file.
  // None of them ends up in a list. An empty value after -u is kept as an empty command, and so is
  // the missing value of the -u at the end.
  cl.parse({u"/prog/game", u"-k", u"a.wsty", u"b.wsty", u"-r", u"-u", u"Save", u"-x", u"", u"-u", u"", u"-na",
            u"save.sdt", u"-NA", u"-u"});
  EXPECT_EQ(cl.styleSheetPath, u"b.wsty");  // the later one wins
  EXPECT_TRUE(cl.reload);
  EXPECT_TRUE(cl.noActivate);
  EXPECT_EQ(cl.userCommands, (Args{u"Save", u"", u""}));
  // The program's own path stays in the list, so users of it must pick by extension.
  EXPECT_EQ(cl.fileArguments, (Args{u"/prog/game", u"save.sdt"}));
  CommandLine later;
  // A bare style sheet and one after -k fill the same field, whichever form comes last.
  later.parse({u"b.wsty", u"-k", u"c.wsty"});
  EXPECT_EQ(later.styleSheetPath, u"c.wsty");
}

TEST_F(CommandLineTest, LogLevels) {
  CommandLine cl;
  // Levels 0 and 7 are refused, as are a name without a level and an option without a value. "5x"
  // is read as 5, because the digits in front are enough.
  cl.parse({u"--log-level", u"DebugString:4", u"--log-level", u"UserLog:2", u"--log-level", u"UserLog:0",
            u"--log-level", u"UserLog:7", u"--log-level", u"UserLog", u"--log-level", u"Nowhere:3",
            u"--log-level", u"UserLog:5x", u"--log-level"});
  // DebugString exists: applied at once. The rest waits for outputs not there yet.
  bool found = false;
  for (const auto& e : vell::core::getLogOutputs())
    if (e.name == u"DebugString") found = e.level == 4;
  EXPECT_TRUE(found);
  EXPECT_EQ(cl.pendingLogLevels,
            (std::vector<LogLevelRequest>{{u"UserLog", 2}, {u"Nowhere", 3}, {u"UserLog", 5}}));
  // Opening the user log creates the output that two of the waiting requests name. "Nowhere" still
  // has none, so its request goes on waiting.
  ASSERT_TRUE(vell::core::openUserLog(root.wide("user.log")));
  cl.applyPendingLogLevels();
  EXPECT_EQ(cl.pendingLogLevels, (std::vector<LogLevelRequest>{{u"Nowhere", 3}}));
  for (const auto& e : vell::core::getLogOutputs()) {
    if (e.name == u"UserLog") {
      EXPECT_EQ(e.level, 5);  // the requests in order, the last one last
    }
  }
}

TEST_F(CommandLineTest, SaveFileArgumentByExactExtension) {
  auto plain = openScenario(scenarioWith(identity()));
  // Without a scenario there is no extension to compare with, and the answer is empty.
  EXPECT_EQ(loadContextFromArgs(nullptr, {u"a.sdt"}), u"");
  // The first argument with the exact extension wins: "a.SDT" fails on case, "b.sdt" is taken,
  // "c.sdt" is no longer looked at. The result is a full path.
  EXPECT_EQ(loadContextFromArgs(plain.get(), {u"/prog/game", u"a.SDT", u"b.sdt", u"c.sdt"}),
            vell::io::getFullPath(u"b.sdt"));
  EXPECT_EQ(loadContextFromArgs(plain.get(), {u"a.SDT"}), u"");
  // An extension of the scenario's own replaces the usual one, so "b.sdt" is now passed over.
  auto own = openScenario(scenarioWith(identity({{"ContextFileDotExtension", Opt::str(u".sav")}})));
  EXPECT_EQ(loadContextFromArgs(own.get(), {u"b.sdt", u"c.sav"}), vell::io::getFullPath(u"c.sav"));
  // An empty extension switches the search off. The argument "b", which has no extension either,
  // must not count as a match.
  auto none = openScenario(scenarioWith(identity({{"ContextFileDotExtension", Opt::str(u"")}})));
  EXPECT_EQ(loadContextFromArgs(none.get(), {u"b", u"c.sav"}), u"");
}

TEST_F(CommandLineTest, DefaultScenarioFromStringResource) {
  EXPECT_EQ(getDefaultScenarioPath(), u"");
  {
    // The resource exists only as long as this object. The line break at the end of its text has
    // to go before the module directory is put in front.
    vell::platform::ScopedResource r(u"STRING", u"115", std::string_view("sample.sec5\n"));
    EXPECT_EQ(getDefaultScenarioPath(), vell::core::getModuleDirectory() + u"sample.sec5");
  }
  {
    // The text "NULL" stands for no default and must not become a file name.
    vell::platform::ScopedResource r(u"STRING", u"115", std::string_view("NULL"));
    EXPECT_EQ(getDefaultScenarioPath(), u"");
  }
  // A string of 400 characters is cut to 259.
  vell::platform::ScopedResource r(u"STRING", u"115", std::string(400, 'a'));
  EXPECT_EQ(loadStringResource(115).size(), 259u);
}

TEST_F(CommandLineTest, HandOffSendsInOrder) {
  const std::u16string id = u"StudioVarnikAdventureSystemVersion5.GlobalAppId.M.A";
  vell::platform::InstanceChannelServer server;
  ASSERT_TRUE(server.listen(id));
  auto scenario = openScenario(scenarioWith(identity()));
  CommandLine cl;
  // The words are deliberately not in the order of sending: the user commands go first, then the
  // request to raise the window, the reload and last the save file. The empty command sends
  // nothing.
  cl.parse({u"/prog/game", u"-u", u"Save", u"-u", u"", u"-u", u"Load", u"-r", u"slot1.sdt"});
  handOffToRunningInstance(id, cl, scenario.get());
  const auto got = server.takeMessages();  // every send waited for its acknowledgement
  const std::u16string nul(1, u'\0');
  EXPECT_EQ(std::vector<std::u16string>(got.begin(), got.end()),
            (std::vector<std::u16string>{u"UserCmdExec" + nul + u"Save", u"UserCmdExec" + nul + u"Load",
                                         u"MainWindow" + nul + u"Active", u"UserCmdExec" + nul + u"ReloadSec",
                                         u"QuickLoad" + nul + vell::io::getFullPath(u"slot1.sdt")}));

  // A quick load named with a save file runs with it: the file's message in its place, once.
  CommandLine withFile;
  // "QuickLoad" is named twice, but the save file must be loaded once, so the first mention turns
  // into the file's message and the second is dropped. With -na no request to raise the window is
  // sent.
  withFile.parse({u"/prog/game", u"-u", u"Save", u"-u", u"QuickLoad", u"slot2.sdt", u"-u", u"QuickLoad", u"-na"});
  handOffToRunningInstance(id, withFile, scenario.get());
  const auto file = server.takeMessages();
  EXPECT_EQ(std::vector<std::u16string>(file.begin(), file.end()),
            (std::vector<std::u16string>{u"UserCmdExec" + nul + u"Save",
                                         u"QuickLoad" + nul + vell::io::getFullPath(u"slot2.sdt")}));

  CommandLine quiet;
  // The program's path is a file argument too, but not a save file, so nothing is left to send.
  quiet.parse({u"/prog/game", u"-na"});
  handOffToRunningInstance(id, quiet, scenario.get());
  EXPECT_TRUE(server.takeMessages().empty());
  // Nobody listening: nothing happens and nothing is reported.
  LogCapture log;
  handOffToRunningInstance(u"nobody", cl, scenario.get());
  EXPECT_TRUE(log.lines().empty());
}

// What a second instance sends, carried out by the running one.
struct ReceiverWorld {
  // Records how often it ran and with what argument; finishes at once.
  struct Cmd final : UserCmd {
    explicit Cmd(std::u16string name) : UserCmd(std::move(name)) {}
    void prepare(std::any& argument) override {
      const auto* path = std::any_cast<std::u16string>(&argument);
      arguments.push_back(path ? *path : u"<none>");
    }
    // Finishing at once leaves the command free to start again in the next case.
    void execute() override { finish(1); }
    std::vector<std::u16string> arguments;
  };
  // Counts the raising of the window.
  struct SpyWindow final : vell::core::Window {
    bool isMinimized() override { return minimized; }
    void showNormal() override { minimized = false; }
    void activate() override { ++activations; }
    bool minimized = true;
    int activations = 0;
  };

  // quickLoad is left out on purpose: a test that needs it registers it, and one test checks what
  // happens without it.
  ReceiverWorld() {
    commands->add(menu);
    commands->add(disabled);
    disabled->disable();
  }

  std::shared_ptr<SpyWindow> window = std::make_shared<SpyWindow>();
  std::shared_ptr<UserCmdManager> commands = std::make_shared<UserCmdManager>();
  std::shared_ptr<Cmd> menu = std::make_shared<Cmd>(u"MainMenu");
  std::shared_ptr<Cmd> quickLoad = std::make_shared<Cmd>(u"QuickLoad");
  std::shared_ptr<Cmd> disabled = std::make_shared<Cmd>(u"Off");
  // Members are initialised in the order they are declared, so the receiver has to stand below the
  // window and the commands it is given.
  InstanceCommandReceiver receiver{window, commands};
};

TEST_F(CommandLineTest, ReceiverRunsUserCommandsAndQuickLoadsAndRaisesTheWindow) {
  using Words = std::vector<std::u16string>;
  ReceiverWorld w;
  w.commands->add(w.quickLoad);
  struct Case {
    const char* what;
    Words words;
    std::size_t menuRuns, loads, activations;
  } const cases[] = {
      {"a user command", {u"UserCmdExec", u"MainMenu"}, 1, 0, 0},
      {"a third word is ignored", {u"UserCmdExec", u"MainMenu", u"x"}, 1, 0, 0},
      {"one word is nothing", {u"UserCmdExec"}, 0, 0, 0},
      {"a disabled command does not run", {u"UserCmdExec", u"Off"}, 0, 0, 0},
      {"an unknown command is nothing", {u"UserCmdExec", u"ReloadSec"}, 0, 0, 0},
      {"the request word is exact", {u"usercmdexec", u"MainMenu"}, 0, 0, 0},
      {"lower-case active is nothing", {u"MainWindow", u"active"}, 0, 0, 0},
      {"the window is raised", {u"MainWindow", u"Active"}, 0, 0, 1},
      {"a save file to load", {u"QuickLoad", u"/no/such/file.sdt"}, 0, 1, 0},
      {"an unknown request", {u"Exec", u"MainMenu"}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One world serves all cases and its counters keep growing, so a case is judged by the
    // difference before and after its dispatch.
    const std::size_t runs = w.menu->arguments.size(), loads = w.quickLoad->arguments.size();
    const int activations = w.window->activations;
    w.receiver.dispatch(c.words);
    EXPECT_EQ(w.menu->arguments.size() - runs, c.menuRuns);
    EXPECT_EQ(w.quickLoad->arguments.size() - loads, c.loads);
    EXPECT_EQ(static_cast<std::size_t>(w.window->activations - activations), c.activations);
  }
  EXPECT_FALSE(w.window->minimized) << "a minimised window is restored before it is raised";
  // Two runs, from the first two cases. The refused and misspelt requests left no trace.
  EXPECT_EQ(w.menu->arguments, (Words{u"<none>", u"<none>"})) << "user commands run with an empty argument";
  EXPECT_TRUE(w.disabled->arguments.empty());
  EXPECT_EQ(w.quickLoad->arguments, (Words{u"/no/such/file.sdt"})) << "the path is the command's argument";

  // Without a "QuickLoad" user command nothing loads the file.
  ReceiverWorld bare;
  // The command object exists, but it is not registered with the manager, and that is where the
  // receiver looks for it.
  bare.receiver.dispatch({u"QuickLoad", u"/x/a.sdt"});
  EXPECT_TRUE(bare.quickLoad->arguments.empty());
}

// The same through the socket, in the order sent: an odd byte count loses its last byte, and an
// oversized message never arrives.
TEST_F(CommandLineTest, ReceiverTakesMessagesFromTheSocketInOrder) {
  ReceiverWorld w;
  w.commands->add(w.quickLoad);
  ASSERT_TRUE(w.receiver.listen(u"id"));
  vell::platform::Event* handle = nullptr;
  ASSERT_TRUE(w.receiver.getHandle(handle));
  // A send succeeds before the receiver has acted on anything: the messages wait until onSignaled
  // is called.
  ASSERT_TRUE(vell::platform::sendToRunningInstance(u"id", makeUserCmdExecMessage(u"MainMenu")));
  // The "%s" must arrive as it is, which shows that the path is never used as a format.
  ASSERT_TRUE(vell::platform::sendToRunningInstance(u"id", makeQuickLoadMessage(u"/x/%s.sdt")));
  // Half the byte limit in two-byte characters fills the limit by itself, so the request word and
  // its separator push the message over it.
  EXPECT_FALSE(vell::platform::sendToRunningInstance(
      u"id", makeUserCmdExecMessage(std::u16string(vell::platform::kMaxInstanceMessageBytes / 2, u'M'))));
  ASSERT_TRUE(vell::platform::sendToRunningInstance(u"id", makeActivateMessage()));
  EXPECT_TRUE(handle->isSignalled());
  // A single call has to work off all waiting messages, not just the first.
  w.receiver.onSignaled();
  EXPECT_EQ(w.menu->arguments.size(), 1u);
  EXPECT_EQ(w.quickLoad->arguments, std::vector<std::u16string>{u"/x/%s.sdt"});
  EXPECT_EQ(w.window->activations, 1);
}

}  // namespace
}  // namespace kiv::testing
