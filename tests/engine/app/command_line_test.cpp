#include "engine/app/command_line.h"

#include <unistd.h>

#include "engine/app/instance_command_receiver.h"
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
    cl.scenarioPath = c.defaultPath;
    cl.parse(c.args);
    EXPECT_EQ(cl.scenarioPath, c.scenario) << c.what;
  }
}

TEST_F(CommandLineTest, OptionsAndFileArguments) {
  CommandLine cl;
  cl.parse({u"/prog/game", u"-k", u"a.wsty", u"b.wsty", u"-r", u"-u", u"Save", u"-x", u"", u"-u", u"", u"-na",
            u"save.sdt", u"-NA", u"-u"});
  EXPECT_EQ(cl.styleSheetPath, u"b.wsty");  // the later one wins
  EXPECT_TRUE(cl.reload);
  EXPECT_TRUE(cl.noActivate);
  EXPECT_EQ(cl.userCommands, (Args{u"Save", u"", u""}));
  EXPECT_EQ(cl.fileArguments, (Args{u"/prog/game", u"save.sdt"}));
  CommandLine later;
  later.parse({u"b.wsty", u"-k", u"c.wsty"});
  EXPECT_EQ(later.styleSheetPath, u"c.wsty");
}

TEST_F(CommandLineTest, LogLevels) {
  CommandLine cl;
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
  EXPECT_EQ(loadContextFromArgs(nullptr, {u"a.sdt"}), u"");
  EXPECT_EQ(loadContextFromArgs(plain.get(), {u"/prog/game", u"a.SDT", u"b.sdt", u"c.sdt"}),
            vell::io::getFullPath(u"b.sdt"));
  EXPECT_EQ(loadContextFromArgs(plain.get(), {u"a.SDT"}), u"");
  auto own = openScenario(scenarioWith(identity({{"ContextFileDotExtension", Opt::str(u".sav")}})));
  EXPECT_EQ(loadContextFromArgs(own.get(), {u"b.sdt", u"c.sav"}), vell::io::getFullPath(u"c.sav"));
  auto none = openScenario(scenarioWith(identity({{"ContextFileDotExtension", Opt::str(u"")}})));
  EXPECT_EQ(loadContextFromArgs(none.get(), {u"b", u"c.sav"}), u"");
}

TEST_F(CommandLineTest, DefaultScenarioFromStringResource) {
  EXPECT_EQ(getDefaultScenarioPath(), u"");
  {
    vell::platform::ScopedResource r(u"STRING", u"115", std::string_view("sample.sec5\n"));
    EXPECT_EQ(getDefaultScenarioPath(), vell::core::getModuleDirectory() + u"sample.sec5");
  }
  {
    vell::platform::ScopedResource r(u"STRING", u"115", std::string_view("NULL"));
    EXPECT_EQ(getDefaultScenarioPath(), u"");
  }
  vell::platform::ScopedResource r(u"STRING", u"115", std::string(400, 'a'));
  EXPECT_EQ(loadStringResource(115).size(), 259u);
}

TEST_F(CommandLineTest, HandOffSendsInOrder) {
  const std::u16string id = u"StudioVarnikAdventureSystemVersion5.GlobalAppId.M.A";
  vell::platform::InstanceChannelServer server;
  ASSERT_TRUE(server.listen(id));
  auto scenario = openScenario(scenarioWith(identity()));
  CommandLine cl;
  cl.parse({u"/prog/game", u"-u", u"Save", u"-u", u"", u"-u", u"Load", u"-r", u"slot1.sdt"});
  handOffToRunningInstance(id, cl, scenario.get());
  const auto got = server.takeMessages();  // every send waited for its acknowledgement
  const std::u16string nul(1, u'\0');
  EXPECT_EQ(std::vector<std::u16string>(got.begin(), got.end()),
            (std::vector<std::u16string>{u"UserCmdExec" + nul + u"Save", u"UserCmdExec" + nul + u"Load",
                                         u"MainWindow" + nul + u"Active", u"UserCmdExec" + nul + u"ReloadSec",
                                         u"QuickLoad" + nul + vell::io::getFullPath(u"slot1.sdt")}));

  CommandLine quiet;
  quiet.parse({u"/prog/game", u"-na"});
  handOffToRunningInstance(id, quiet, scenario.get());
  EXPECT_TRUE(server.takeMessages().empty());
  // Nobody listening: nothing happens and nothing is reported.
  LogCapture log;
  handOffToRunningInstance(u"nobody", cl, scenario.get());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CommandLineTest, ReceiverLogsWhatItCannotRunYet) {
  LogCapture log;
  InstanceCommandReceiver receiver(nullptr);
  ASSERT_TRUE(receiver.listen(u"id"));
  vell::platform::Event* handle = nullptr;
  ASSERT_TRUE(receiver.getHandle(handle));
  ASSERT_TRUE(vell::platform::sendToRunningInstance(u"id", makeUserCmdExecMessage(u"Save")));
  ASSERT_TRUE(vell::platform::sendToRunningInstance(u"id", makeQuickLoadMessage(u"/x/%s.sdt")));
  ASSERT_TRUE(vell::platform::sendToRunningInstance(u"id", makeActivateMessage()));
  EXPECT_TRUE(handle->isSignalled());
  receiver.onSignaled();
  EXPECT_TRUE(log.contains(u"\"UserCmdExec\" \"Save\""));
  EXPECT_TRUE(log.contains(u"\"QuickLoad\" \"/x/%s.sdt\""));
  EXPECT_FALSE(log.contains(u"Active"));
}

// Words from another process are logged as one line each, whatever they hold: a control
// character (a line break, an escape sequence) or a quote cannot start a line or a word of
// its own.
TEST_F(CommandLineTest, ReceiverLogsForeignWordsEscaped) {
  LogCapture log;
  InstanceCommandReceiver receiver(nullptr);
  ASSERT_TRUE(receiver.listen(u"id"));
  const std::u16string forged = u"Save\r\n24-01-01 00:00:00 Saved\x1B[2J\u009B\t\x7F\" \"x\\";
  ASSERT_TRUE(vell::platform::sendToRunningInstance(u"id", makeUserCmdExecMessage(forged)));
  receiver.processPending();
  ASSERT_EQ(log.lines().size(), 1u);
  const std::u16string& line = log.lines()[0];
  const std::u16string escaped =
      u"\"UserCmdExec\" \"Save\\x0D\\x0A24-01-01 00:00:00 Saved\\x1B[2J\\x9B\\x09\\x7F\\\" \\\"x\\\\\"";
  EXPECT_NE(line.find(escaped), std::u16string::npos) << std::string(line.begin(), line.end());
  for (const char16_t c : line) EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F)) << int(c);
}

}  // namespace
}  // namespace kiv::testing
