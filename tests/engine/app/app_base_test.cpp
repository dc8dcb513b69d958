#include "engine/app/app_base.h"

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <typeinfo>

#include "engine/app/app_base_traits.h"
#include "engine/scene/dynamic_layer_controller.h"
#include "engine/scene/layer_cursor.h"
#include "engine/app/app_settings.h"
#include "engine/app/command_line.h"
#include "engine/app/instance_command_receiver.h"
#include "engine/app/user_layer_attributes.h"
#include "engine/app/user_setting.h"
#include "engine/context/context_commands.h"
#include "engine/context/context_manager.h"
#include "engine/context/use_time.h"
#include "engine/events/auto_click.h"
#include "engine/events/click_wait.h"
#include "engine/events/cpm_check_list.h"
#include "engine/events/event_manager.h"
#include "engine/events/functional_event_handler.h"
#include "engine/events/user_cmd.h"
#include "engine/events/exec_speed.h"
#include "engine/events/key_cmd_sender.h"
#include "engine/events/pause_state.h"
#include "engine/events/resource_read_check_list.h"
#include "engine/events/select_wait.h"
#include "engine/events/timer.h"
#include "engine/events/timer_events.h"
#include "engine/events/user_cmd_commands.h"
#include "engine/layers/camera3d.h"
#include "engine/layers/frame_hider.h"
#include "engine/layers/graph_area.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/screen_area.h"
#include "engine/layers/virtual_font.h"
#include "engine/media/audio_manager.h"
#include "engine/scene/stage.h"
#include "engine/script/decoder.h"
#include "engine/script/game_identity.h"
#include "engine/script/native_function.h"
#include "engine/script/random_generator.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "engine/text/message_history.h"
#include "engine/text/text_area_commands.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_area_selector.h"
#include "framework/core/app_win32.h"
#include "framework/screen/screen_input_component.h"
#include "framework/screen/screen_window.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/instance_channel.h"
#include "framework/platform/platform.h"
#include "framework/platform/single_instance.h"
#include "engine/windows/main_menu.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/text_label.h"
#include "tests/support/app_test_env.h"
#include "tests/support/command_builder.h"
#include "tests/support/expr_builder.h"
#include "tests/support/log_capture.h"

namespace kiv::testing {
namespace {

class AppStart : public AppTest {
 protected:
  using Result = RunResult;
  Result runApp(std::vector<std::u16string> args, const std::function<void(AppBase&)>& afterRun = {}) {
    return runApplication<AppBase>(std::move(args), afterRun);
  }
  Opt gameOptions(const std::u16string& maker, std::vector<Opt::Entry> more = {}) {
    more.push_back({"Registry", registry(maker, u"Game")});
    more.push_back({"Title", Opt::str(u"Test")});
    return identity(std::move(more));
  }
};

TEST_F(AppStart, RunsTheScenarioToItsEndAndExitsZero) {
  LogCapture log;
  const std::u16string path = writeScenario(scenarioWith(gameOptions(u"RunMaker")));
  const Result r = runApp({u"-s", path});
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(log.contains(u"Unsupported"));
  EXPECT_FALSE(log.contains(u"The scenario stopped because of an error."));
  // The user log was opened in the user data folder.
  EXPECT_TRUE(std::filesystem::exists(root.path() / "data" / "RunMaker" / "Game" / "user.log"));
}

TEST_F(AppStart, AScenarioEndingInAnErrorIsLoggedBeforeTheWindowCloses) {
  SecWriter w;
  w.charset(65001, 65001, 65001)
      .options(gameOptions(u"BrokenMaker"))
      .types({{"G", vell::testsupport::TypeDesc::record({{"a", vell::testsupport::TypeDesc::prim(2)}})}})
      .variables(0, 0)
      // A jump whose target expression is not valid byte code: the command fails.
      .code(vell::testsupport::CodeBuilder().u8(27).u16(0x02).u8(1).u16(1).u8(0xEE).u8(0xFF).u8(26));
  LogCapture log(3);
  const Result r = runApp({u"-s", writeScenario(w)});
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(log.contains(u"The scenario stopped because of an error."));
}

TEST_F(AppStart, RefusalsEndTheStartUpWithAnError) {
  struct Case {
    const char* what;
    std::vector<std::u16string> args;
    std::u16string expected;
  };
  const std::u16string unsupported =
      writeScenario(scenarioWith(Opt::map({{"CODE_CMD_SYSTEM_NAME", Opt::str(u"other")}})), "unsupported.sec5");
  const std::u16string codePage =
      writeScenario(scenarioWith(gameOptions(u"CpMaker", {{"CodePage", Opt::integer(1252)}})), "cp.sec5");
  const std::u16string missing = root.wide("nothing.sec5");
  const Case cases[] = {
      {"unsupported", {u"-s", unsupported}, u"Unsupported scenario file."},
      {"code page", {u"-s", codePage}, u"Scenario file requires Code Page 1252."},
      {"cannot open", {u"-s", missing}, u"Cannot open the scenario file.\n[" + missing + u"]"},
      {"no scenario at all", {}, u"Cannot open the scenario file.\n[]"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const Result r = runApp(c.args);
    EXPECT_FALSE(r.ran) << c.what;
    EXPECT_NE(r.exitCode, 0) << c.what;
    EXPECT_TRUE(log.contains(c.expected)) << c.what;
  }
}

TEST_F(AppStart, FailedImportsEndTheStartUp) {
  struct Case {
    const char* what;
    Opt imports;
    std::u16string report;
  } const cases[] = {
      {"not an identifier", Opt::tuple({Opt::integer(1)}), u"Unsupported scenario file."},
      {"unknown function", Opt::tuple({Opt::guid("{00000000-1111-2222-3333-444444444444}")}), u""},
  };
  int n = 0;
  for (const Case& c : cases) {
    LogCapture log(2);
    const std::u16string maker = u"ImportMaker" + std::u16string(1, static_cast<char16_t>(u'A' + n++));
    SecWriter w = scenarioWith(gameOptions(maker, {{"IMPORT_FUNS", c.imports}}));
    const Result r = runApp({u"-s", writeScenario(w)});
    EXPECT_FALSE(r.ran) << c.what;
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_FALSE(log.lines().empty()) << c.what << ": the player is told";
    if (!c.report.empty()) {
      EXPECT_TRUE(log.contains(c.report)) << c.what;
    }
    // Nothing was loaded, so nothing is written over what is stored.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "data" / std::string(maker.begin(), maker.end()) / "Game" /
                                         "persists.cfg"))
        << c.what;
  }
}

TEST_F(AppStart, SettingsWrittenAtExitAreReadAtTheNextStart) {
  // Two starts of the same game; the application ids differ only because one process can
  // register a window class name once.
  const std::u16string first = writeScenario(
      scenarioWith(gameOptions(u"SettingsMaker", {{"GlobalAppId", Opt::str(u"SettingsRun1")}})), "first.sec5");
  const std::u16string second = writeScenario(
      scenarioWith(gameOptions(u"SettingsMaker", {{"GlobalAppId", Opt::str(u"SettingsRun2")}})), "second.sec5");
  ASSERT_TRUE(runApp({u"-s", first}, [](AppBase& app) { app.traits().execSpeed->speedSetting = 75; }).ran);
  std::int32_t seen = -1;
  const Result again = runApp({u"-s", second}, [&](AppBase& app) {
    if (app.traits().execSpeed) seen = app.traits().execSpeed->speedSetting;
  });
  ASSERT_TRUE(again.ran);
  EXPECT_EQ(seen, 75);
  auto reader = openScenario(scenarioWith(gameOptions(u"SettingsMaker")));
  AppSettingsReader stored(reader.get());
  EXPECT_EQ(stored.readInt("FastForwardSpeed", -1), 5);
  // The window placement was stored when the window closed.
  EXPECT_EQ(stored.readInt("MainWindowClientSizeX", 0), 640);
  EXPECT_EQ(stored.readInt("MainWindowClientSizeY", 0), 480);
  EXPECT_EQ(stored.readInt("MainWindowResizable", -1), 0);
}

TEST_F(AppStart, ReadMarksOfCheckPointsOutliveTheProgramInTheSystemContext) {
  // The first run passes check points 12 and 15 of zone "B" (ids 10-29); the program writes its
  // system context at exit. The scenario is rebuilt with zone "A" grown, so "B" starts at 20: the
  // next run loads that context at its start, finds 22 read when it gets there, and 25 but
  // neither 12 (now in "A") nor 23.
  namespace ts = vell::testsupport;
  using ts::Command;
  using ts::StreamBuilder;
  // One game (the same settings and data folder); the application ids differ only because one
  // process can register a window class once.
  const auto scenario = [&](std::int32_t bLower, const StreamBuilder& s, const std::string& name) {
    ts::InterpScenarioPlan plan;
    const auto zone = [](const char16_t* name, std::int32_t lower, std::int32_t upper) {
      return Opt::map({{"Name", Opt::str(name)}, {"IdLower", Opt::integer(lower)}, {"IdUpper", Opt::integer(upper)}});
    };
    const std::vector<Opt> zones{zone(u"A", 0, bLower), zone(u"B", bLower, bLower + 20)};
    plan.extraOptions = {{"CODE_CMD_SYSTEM_NAME", Opt::str(u"tessaro09sys")},
                         {"CODE_CMD_COMPATIBLE_VER", Opt::integer(0)},
                         {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                         {"Registry", registry(u"MarksMaker", u"Game")},
                         {"Title", Opt::str(u"Test")},
                         {"GlobalAppId", Opt::str(u"Marks" + std::u16string(name.begin(), name.end()))},
                         {"CPM_COUNT", Opt::integer(bLower + 20)},
                         {"CPM_ZONES", Opt::tuple(zones)}};
    return writeScenario(ts::interpScenario(s, plan), name);
  };
  const auto point = [](std::int32_t id) { return Command(0x39).option(0, ts::value::integer(id)); };
  const std::u16string first =
      scenario(10, StreamBuilder().command(point(12)).command(point(15)).command(point(16)).end(), "first.sec5");
  ASSERT_TRUE(runApp({u"-s", first}, [&](AppBase& app) {
                ASSERT_TRUE(app.traits().cpmCheckList);
                EXPECT_TRUE(app.traits().cpmCheckList->isRead(12));
                EXPECT_TRUE(app.traits().cpmCheckList->isRead(15));
              }).ran);

  const Command queryRead = Command(0x3B).option(0, ts::value::variable(0, {ts::gv::kB}));
  const std::u16string second =
      scenario(20, StreamBuilder().command(point(22)).command(queryRead).command(point(23)).end(), "second.sec5");
  std::int32_t flag = -1;
  const Result again = runApp({u"-s", second}, [&](AppBase& app) {
    ASSERT_TRUE(app.traits().cpmCheckList);
    const CpmCheckList& marks = *app.traits().cpmCheckList;
    EXPECT_TRUE(marks.isRead(25));
    EXPECT_FALSE(marks.isRead(12));
    EXPECT_FALSE(marks.isRead(23));
    tolvex::ObjectPosition p =
        tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(app.traits().variableManager->gameVariables()));
    p.selectMember(ts::gv::kB);
    if (p.object) flag = tolvex::loadRaw<std::uint8_t>(p.object->data() + p.offset);
  });
  ASSERT_TRUE(again.ran);
  EXPECT_EQ(flag, 1) << "0x3B finds the point read";
}

// What a second instance sends reaches the assembled engine: "HideFrames" hides the message
// frame behind the click-wait window, a request in the wrong case does nothing.
TEST_F(AppStart, RequestsOfASecondInstanceReachTheAssembledEngine) {
  const std::u16string path = writeScenario(scenarioWith(gameOptions(u"ReceiverMaker")));
  bool received = false, hidden = false, running = false, messageShown = true, ignored = false;
  runApp({u"-s", path}, [&](AppBase& app) {
    AppBaseTraits& t = app.traits();
    if (!t.instanceReceiver || !t.frameHider || !t.textAreaLayer) return;
    received = true;
    const bool shownBefore = t.textAreaLayer->isVisible();
    t.instanceReceiver->dispatch({u"UserCmdExec", u"hideframes"});
    ignored = !t.frameHider->isHidden();
    t.instanceReceiver->dispatch({u"UserCmdExec", u"HideFrames"});
    hidden = t.frameHider->isHidden();
    messageShown = shownBefore && t.textAreaLayer->isVisible();
    running = t.userCmdManager->find(u"HideFrames")->isRunning();
  });
  ASSERT_TRUE(received);
  EXPECT_TRUE(ignored) << "names are exact";
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(messageShown);
  EXPECT_TRUE(running) << "until the player clicks";
}

// A second instance's message on the socket is carried out by the running game's main loop:
// "SkipFeed" ends the click wait the scenario stands in, and the scenario goes on to its end. A
// start-up that left the receiver out of the loop would wait for the click for ever: the game is
// told to quit once the message has gone unanswered for 10 s.
TEST_F(AppStart, AMessageOnTheSocketIsRunByTheMainLoop) {
  namespace ts = vell::testsupport;
  namespace headless = vell::platform::headless;
  using Clock = std::chrono::steady_clock;
  ts::InterpScenarioPlan plan;
  plan.extraOptions = {{"CODE_CMD_SYSTEM_NAME", Opt::str(u"tessaro09sys")},
                       {"CODE_CMD_COMPATIBLE_VER", Opt::integer(0)},
                       {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                       {"Registry", registry(u"SocketMaker", u"Game")},
                       {"Title", Opt::str(u"Test")}};
  const ts::Expr passed = ts::Expr().var(0, {ts::gv::kV0}).i32(1).store(2).halt();
  const ts::SecWriter scenario =
      ts::interpScenario(ts::StreamBuilder().command(0x60).command(ts::cmd::statement(passed)).end(), plan);
  const std::u16string id = makeGlobalAppId(openScenario(scenario).get());
  ASSERT_FALSE(id.empty());
  std::atomic<bool> sent{false};
  bool gaveUp = false;
  std::thread sender;
  const Clock::time_point start = Clock::now();
  // On the main thread, every 50 ms of the game's time.
  std::function<void()> watch = [&] {
    if (Clock::now() - start > std::chrono::seconds(10)) {
      gaveUp = true;
      vell::platform::postQuitMessage(3);
      return;
    }
    headless::scheduleAfter(50, watch);
  };
  std::int32_t flag = -1;
  const Result r = runApplication<AppBase>(
      {u"-s", writeScenario(scenario)},
      [&](AppBase& app) {
        tolvex::ObjectPosition p =
            tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(app.traits().variableManager->gameVariables()));
        p.selectMember(ts::gv::kV0);
        if (p.object) flag = tolvex::loadRaw<std::int32_t>(p.object->data() + p.offset);
      },
      [&] {
        // Long after the scenario reached its click wait, from another thread as a second
        // instance would.
        headless::scheduleAfter(1000, [&] {
          sender = std::thread(
              [&] { sent = vell::platform::sendToRunningInstance(id, makeUserCmdExecMessage(u"SkipFeed")); });
          watch();
        });
      });
  if (sender.joinable()) sender.join();
  EXPECT_TRUE(sent) << "the running game acknowledged the message";
  EXPECT_FALSE(gaveUp) << "the main loop did not carry the message out";
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(flag, 1) << "the click wait ended and the scenario went on";
}

// The second instance must be a process of its own: the single-instance lock belongs to the
// process. This test re-runs the test binary on the hidden case below.
TEST_F(AppStart, SecondInstanceHandsItsCommandsOverAndExitsZero) {
  const std::u16string path = writeScenario(scenarioWith(gameOptions(u"SecondMaker")));
  const std::u16string id = u"StudioVarnikAdventureSystemVersion5.GlobalAppId.SecondMaker.Game";
  vell::platform::InstanceLock running;  // the first instance
  ASSERT_EQ(running.acquire(id), vell::platform::InstanceLockResult::Acquired);
  vell::platform::InstanceChannelServer server;
  ASSERT_TRUE(server.listen(id));

  const std::string scenario(path.begin(), path.end());  // test paths are ASCII
  ::setenv("VELL_TEST_APP_ARGS", ("-s\n" + scenario + "\n-u\nFirst\n-u\nSecond").c_str(), 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "'" + self + "' --gtest_also_run_disabled_tests --gtest_filter=AppChild.DISABLED_RunFromEnvironment > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ::unsetenv("VELL_TEST_APP_ARGS");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto got = server.takeMessages();
  const std::u16string nul(1, u'\0');
  EXPECT_EQ(std::vector<std::u16string>(got.begin(), got.end()),
            (std::vector<std::u16string>{u"UserCmdExec" + nul + u"First", u"UserCmdExec" + nul + u"Second",
                                         u"MainWindow" + nul + u"Active"}));
  // It created no window and wrote nothing.
  EXPECT_FALSE(std::filesystem::exists(storeFile("SOFTWARE/SecondMaker/Game")));
}

// Runs the application on the arguments of VELL_TEST_APP_ARGS (lines) and ends the process with
// its exit code: 0 after a hand-off, 10 + code when the main loop ran, 20 when it failed.
TEST(AppChild, DISABLED_RunFromEnvironment) {
  const char* env = std::getenv("VELL_TEST_APP_ARGS");
  if (!env) GTEST_SKIP();
  std::vector<std::u16string> args = {u"tessaro09sys"};
  std::string all(env);
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = all.find('\n', start);
    const std::string a = all.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    args.emplace_back(a.begin(), a.end());
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  vell::core::AppWin32::initializeProcess(args);
  int code = 20;
  {
    AppBase app(u"tessaro09sys");
    const bool ran = app.run();
    if (ran)
      code = 10 + vell::core::AppWin32::getInstance().getExitCode();
    else if (app.handedOff())
      code = app.startupExitCode();
  }
  std::_Exit(code);
}

TEST_F(AppStart, WindowFeatureSettingsFollowTheStoredValues) {
  const std::u16string path = writeScenario(scenarioWith(gameOptions(u"FeatureMaker")));
  {
    auto reader = openScenario(scenarioWith(gameOptions(u"FeatureMaker")));
    AppSettingsWriter w(reader.get());
    w.writeInt("HideMouseCursor", 1);
    w.writeInt("SuppressScreenSaver", 1);
    w.writeInt("UseGameController", 0);
    w.writeInt("FitScreenInFullscreenMode", 0);
    w.writeInt("WindowResizable", 1);
  }
  std::vector<std::int32_t> values;
  std::vector<std::u16string> names;
  runApp({u"-s", path}, [&](AppBase& app) {
    for (const char16_t* name : {u"UseGameController", u"HideMouseCursor", u"SuppressScreenSaver",
                                 u"FitScreenInFullscreenMode", u"WindowResizable"}) {
      auto item = app.traits().userSettingManager->findItem(name);
      values.push_back(item ? item->getValue() : -1);
    }
    for (const auto& item : app.traits().userSettingManager->items()) names.push_back(item->getName());
  });
  EXPECT_EQ(values, (std::vector<std::int32_t>{0, 1, 1, 0, 1}));
  // The main window opens with a fixed frame; the stored setting gave it a sizing one, which
  // its placement stored at exit shows.
  {
    auto reader = openScenario(scenarioWith(gameOptions(u"FeatureMaker")));
    EXPECT_TRUE(AppSettingsReader(reader.get()).readBool("MainWindowResizable"));
  }
  // The display and window items in the order the settings window lists them.
  const std::vector<std::u16string> windowItems = {u"NoChangeDisplayMode", u"FitScreenInFullscreenMode",
                                                   u"ScreenMode",          u"WindowResizable",
                                                   u"UseGameController",   u"HideMouseCursor",
                                                   u"SuppressScreenSaver"};
  const auto first = std::find(names.begin(), names.end(), windowItems.front());
  ASSERT_LE(windowItems.size(), static_cast<std::size_t>(names.end() - first));
  EXPECT_EQ(std::vector<std::u16string>(first, first + static_cast<std::ptrdiff_t>(windowItems.size())), windowItems);
  vell::screen2d::screenModeSettings() = vell::screen2d::ScreenModeSettings();
}

TEST_F(AppStart, EveryAssemblyStepIsBuilt) {
  EXPECT_TRUE(AppBaseTraits::notBuiltSteps().empty());
  // The table holds every step once, in order.
  int n = 0;
  for (const auto& s : AppBaseTraits::steps()) EXPECT_EQ(s.number, ++n);
  EXPECT_EQ(n, 90);
}

// The engine windows' styled texts follow the virtual fonts: the style sheet's renderer that
// "WulVirtualFontMappings" names (shared with the widgets that use it) draws the face the
// player chose in an earlier run once the stored settings are read, and the face the scenario
// declares while none is chosen.
TEST_F(AppStart, TheEngineWindowsFontsFollowTheVirtualFonts) {
  const auto sheet = root.path() / "game" / "fonts.wsty";
  std::filesystem::create_directories(sheet.parent_path());
  std::ofstream(sheet) << "text = TextRenderer { face: \"IPAGothic\"; height: 16px; };\n"
                          "#menu-font { text-renderer: text; }\n"
                          "TextLabel { text-renderer: text; }\n";
  const auto options = [&](const std::u16string& appId) {
    return scenarioWith(gameOptions(
        u"FontMaker",
        {{"GlobalAppId", Opt::str(appId)},
         {"VirtualFontMappings", Opt::tuple({Opt::str(u"msg:Message::IPAMincho")})},
         {"WulVirtualFontMappings",
          Opt::tuple({Opt::map({{"WulId", Opt::str(u"menu-font")}, {"VirtualId", Opt::str(u"msg")}})})}}));
  };
  struct Run {
    std::u16string appId, stored, face;
  } runs[] = {{u"FontRun1", u"", u"IPAMincho"}, {u"FontRun2", u"IPAPGothic", u"IPAPGothic"}};
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(run.appId.begin(), run.appId.end()));
    const std::u16string path = writeScenario(options(run.appId));
    AppSettingsWriter(openScenario(options(run.appId)).get()).writeString("VirtualFontName_msg", run.stored);
    std::u16string mapped, label;
    ASSERT_TRUE(runApp({u"-s", path, u"-k", root.wide("game/fonts.wsty")}, [&](AppBase& app) {
                  ASSERT_TRUE(app.traits().virtualFontMapper);
                  const auto entry = vell::imagecompo::makeComponent<WulVirtualFontMapperEntryComponent>("menu-font");
                  if (entry->textRenderer()) mapped = entry->textRenderer()->getFaceName();
                  const auto text = vell::imagecompo::makeComponent<vell::wul::TextLabel>(nullptr, "", "");
                  if (text->getTextRenderer()) label = text->getTextRenderer()->getFaceName();
                }).ran);
    EXPECT_EQ(mapped, run.face);
    EXPECT_EQ(label, run.face);
  }
  vell::wul::getStyleSheet().clear();
}

// The program paints: the input root covers the screen and its flipper is in the main loop
// while the game runs; the layer types are there, and layers have the screen area (-1) and the
// graph area (-3) to go under; the basic key commands are bound.
TEST_F(AppStart, TheAssemblyBuildsTheScreenTreeAndTheLayers) {
  const std::u16string path = writeScenario(scenarioWith(gameOptions(u"TreeMaker")));
  bool flipperInLoop = false, rootShown = false, areasUnderRoot = false, typesThere = false, soundNatives = false;
  std::int32_t cameraWidth = 0;
  runApp({u"-s", path}, [&](AppBase& app) {
    AppBaseTraits& t = app.traits();
    ASSERT_TRUE(t.screenInputComponent);
    rootShown = t.screenInputComponent->isVisible() && t.screenInputComponent->isFocusable();
    const auto& waits = app.getMainLoop().timeWaitObjects();
    flipperInLoop = std::find(waits.begin(), waits.end(), t.screenComponentFliper.get()) != waits.end();
    vell::imagecompo::Component* screenArea = t.layerManager->getComponent(-1);
    vell::imagecompo::Component* graphArea = t.layerManager->getComponent(-3);
    areasUnderRoot = screenArea && graphArea && screenArea->getParent() == t.screenInputComponent.get() &&
                     graphArea->getParent() == screenArea && t.layerManager->isSystemLayer(-1) &&
                     t.layerManager->isSystemLayer(-3) && screenArea->getRect() == t.screenInputComponent->getRect() &&
                     graphArea->getZ() == 1000 && graphArea->getRect().isEmpty();  // 0xA0 sizes it
    typesThere = t.layerManager->findType("ImageLayer") && t.layerManager->findType("ColorLayer") &&
                 t.layerManager->findType("TextLayer") && t.layerManager->findType("AudioLayer");
    const NativeFunctionId soundExists = NativeFunctionId::parse("{AF164862-DE7A-486B-8299-4AFE5D911DC0}");
    soundNatives = t.nativeFunctionManager->hasFunction(soundExists.key());
    cameraWidth = t.camera3DManager->screenWidth();
  });
  EXPECT_TRUE(rootShown);
  EXPECT_TRUE(flipperInLoop);
  EXPECT_TRUE(areasUnderRoot);
  EXPECT_TRUE(typesThere);
  EXPECT_TRUE(soundNatives);
  EXPECT_EQ(cameraWidth, 640);
  const auto* enter = vell::wul::getDefaultKeyCommandMap().findBindings(u"Basic.Enter");
  ASSERT_TRUE(enter);
  EXPECT_FALSE(enter->empty());
}

// The engine windows' commands: the main menu with the scenario's items, the key commands with
// the scenario's default bindings, on the screen area.
TEST_F(AppStart, TheMainMenuAndTheKeyCommandsComeFromTheScenario) {
  const Opt items = Opt::tuple({Opt::str(u"MainMenuCancel"), Opt::map({{"Type", Opt::str(u"SubMenu")},
                                                                        {"Name", Opt::str(u"More")},
                                                                        {"Items", Opt::tuple({Opt::str(u"MainMenuCancel")})}})});
  const std::u16string path = writeScenario(scenarioWith(gameOptions(
      u"MenuMaker", {{"MainMenu", Opt::map({{"Items", items}})},
                     {"InitialKeyMap", Opt::tuple({Opt::str(u"MouseRButton:Scenario.MainMenu"), Opt::integer(3),
                                                   Opt::str(u"")})}})));
  std::size_t itemCount = 0;
  bool senderOnArea = false, mainMenuNamed = false;
  runApp({u"-s", path}, [&](AppBase& app) {
    AppBaseTraits& t = app.traits();
    ASSERT_TRUE(t.mainMenu);
    EXPECT_EQ(t.userCmdManager->find(u"MainMenu"), t.mainMenu);
    EXPECT_TRUE(t.userCmdManager->find(u"MessageHistory"));
    itemCount = t.mainMenu->getItems().size();
    const auto& keys = t.screenArea->keyListeners();
    senderOnArea = std::find(keys.begin(), keys.end(), t.keyCmdSender.get()) != keys.end();
    mainMenuNamed = vell::wul::getKeyCommandCatalog().find(u"Scenario.MainMenu") != nullptr;
    EXPECT_TRUE(t.inputStringCmdExecutor);
    EXPECT_TRUE(t.layerBmpCaptureCmdExecutor);
  });
  EXPECT_EQ(itemCount, 2u);
  EXPECT_TRUE(senderOnArea);
  EXPECT_TRUE(mainMenuNamed);
  const auto* right = vell::wul::getDefaultKeyCommandMap().findBindings(u"Scenario.MainMenu");
  ASSERT_TRUE(right);
  EXPECT_EQ(*right, (std::vector<vell::wul::KeyStroke>{vell::wul::KeyStroke{2, 0, true}}));
}

// The main message area is system layer -2, a text area under the screen area that the selector
// selects; scenario text goes to the text command executor; the history is there.
TEST_F(AppStart, TheMessageAreaIsSystemLayerMinusTwoUnderTheScreenArea) {
  const std::u16string path = writeScenario(scenarioWith(gameOptions(u"AreaMaker")));
  bool system = false, underScreen = false, selected = false, textGoesThere = false, typeThere = false;
  std::int32_t z = -1;
  runApp({u"-s", path}, [&](AppBase& app) {
    AppBaseTraits& t = app.traits();
    ASSERT_TRUE(t.textAreaLayer);
    system = t.layerManager->isSystemLayer(-2) && t.layerManager->getLayer(-2) == t.textAreaLayer;
    underScreen = t.textAreaLayer->getParent() == t.screenArea.get();
    z = t.textAreaLayer->getZ();
    selected = t.textAreaLayerSelector->getSelected() == t.textAreaLayer;
    textGoesThere = t.decoder->getExecutor(-1) == t.textAreaLayerCmdExecutor.get() &&
                    t.decoder->getExecutor(0x80) == t.messageHistoryCmdExecutor.get();
    typeThere = t.layerManager->findType("TextAreaLayer") != nullptr;
  });
  EXPECT_TRUE(system);
  EXPECT_TRUE(underScreen);
  EXPECT_EQ(z, 0);
  EXPECT_TRUE(selected);
  EXPECT_TRUE(textGoesThere);
  EXPECT_TRUE(typeThere);
}

// The text areas' script functions are there for a scenario to import: all ten bind, and the one
// that appends text writes into the main message area.
TEST_F(AppStart, TheTextAreaFunctionsAreThereToImport) {
  namespace ts = vell::testsupport;
  ts::InterpScenarioPlan plan;
  plan.extraOptions = {{"CODE_CMD_SYSTEM_NAME", Opt::str(u"tessaro09sys")},
                       {"CODE_CMD_COMPATIBLE_VER", Opt::integer(0)},
                       {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
                       {"Registry", registry(u"TextFunctionMaker", u"Game")},
                       {"Title", Opt::str(u"Test")}};
  plan.imports = {"{35EDFAC4-49E3-4BAE-A8B7-D98D0D36EEE2}", "{0A74AEFC-E4D1-41A9-8551-3FB3ADA527BD}",
                  "{5375094B-EDCF-4077-8C2F-0003ADDE85FD}", "{D6EF4431-4F43-4601-B4F3-2A9BBDC43996}",
                  "{C74BD668-FA4F-4CCA-83DD-9AABD8E92E65}", "{4431717E-8B4E-4E62-A39E-13C5C23DB64D}",
                  "{B4E350E4-1750-459E-99B5-6B796D1FD601}", "{64339DF4-BA03-41F4-A526-3E9B899EABD7}",
                  "{6E963730-2D4C-4A3A-80A0-CAC02DA294DE}", "{99B8F473-1955-49B8-94A6-566CB92EACC6}"};
  const ts::Expr append =
      ts::Expr().nativeCall(7, {ts::Expr().i32(-2), ts::Expr().str(ts::interp::kI8, u"abc", 65001)}).pop().halt();
  const ts::StreamBuilder s = ts::StreamBuilder().command(ts::cmd::statement(append)).end();
  std::u16string text;
  const Result r = runApp({u"-s", writeScenario(ts::interpScenario(s, plan))}, [&](AppBase& app) {
    if (app.traits().textAreaLayer) text = app.traits().textAreaLayer->getText();
  });
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(text, u"abc");
}

// The rich header is the scenario's choice: an id and a title.
TEST_F(AppStart, RichHeaderStepFollowsTheScenario) {
  struct Case {
    const char* what;
    std::u16string maker;
    const char16_t* guid;
    bool wanted;
  } const cases[] = {
      {"id and title", u"HeaderMakerA", u"{00112233-4455-6677-8899-AABBCCDDEEFF}", true},
      {"31 digits", u"HeaderMakerB", u"{00112233-4455-6677-8899-AABBCCDDEEF}", false},
  };
  for (const Case& c : cases) {
    const std::u16string path =
        writeScenario(scenarioWith(gameOptions(c.maker, {{"ContextFileGameGuid", Opt::str(c.guid)}})));
    bool rich = false;
    EXPECT_TRUE(runApp({u"-s", path}, [&](AppBase& app) {
                  rich = dynamic_cast<ContextFileHeaderRich*>(app.traits().contextManager->headerProvider().get());
                }).ran)
        << c.what;
    EXPECT_EQ(rich, c.wanted) << c.what;
  }
}

// A title replaces start-up steps by overriding them; the start-up calls them, not its own.
TEST_F(AppStart, StartUpGoesThroughTheOverridableSteps) {
  struct RecordingApp : AppBase {
    using AppBase::AppBase;
    void parseCommandLine() override {
      ++parsed;
      AppBase::parseCommandLine();
    }
    std::u16string loadContextFromArgs() override {
      ++asked;
      return u"/saves/named.sdt";
    }
    int parsed = 0, asked = 0;
  };
  LogCapture log;
  const std::u16string path = writeScenario(scenarioWith(gameOptions(u"OverrideMaker")));
  vell::testsupport::resetFrameworkState();
  vell::core::AppWin32::initializeProcess({root.wide("bin/tessaro09sys"), u"-s", path});
  RecordingApp app(u"tessaro09sys");
  EXPECT_TRUE(app.run());
  EXPECT_EQ(app.parsed, 1);
  EXPECT_EQ(app.asked, 1);
  // The file is not there: the game starts from its beginning.
  EXPECT_EQ(app.traits().contextManager->getSerial(), 1u);
}

// The holders in the order their state is saved, which is the byte layout of every save file
// and of the system context: one line per holder, with where the assembly record keeps it, or
// null while its subsystem is not built.
struct PinnedHolder {
  const char* name;
  const ContextHolder* (*find)(const AppBaseTraits& record);
};

// A holder kept in a member of the record.
template <auto Member>
const ContextHolder* member(const AppBaseTraits& record) {
  return (record.*Member).get();
}
// A holder that is a part of a member, reached through the member's accessor.
template <auto Member, auto Part>
const ContextHolder* part(const AppBaseTraits& record) {
  const auto& owner = record.*Member;
  return owner ? &((*owner).*Part)() : nullptr;
}

// An enable group of the save/load proxy.
template <auto Group>
const ContextHolder* group(const AppBaseTraits& record) {
  return record.userSaveLoadProxy ? ((*record.userSaveLoadProxy).*Group)().get() : nullptr;
}

// The stage's static info, a part of the stage.
const ContextHolder* stageInfo(const AppBaseTraits& record) {
  return record.stage ? &record.stage->staticInfo() : nullptr;
}

const std::vector<PinnedHolder> kGameHolders = {
    {"ScenarioPauseState", member<&AppBaseTraits::scenarioPauseState>},
    {"game variables of the VariableManager", part<&AppBaseTraits::variableManager, &VariableManager::gameContext>},
    {"Decoder", member<&AppBaseTraits::decoder>},
    {"RandomGenerator", member<&AppBaseTraits::randomGenerator>},
    {"MessageHistoryBuffer", member<&AppBaseTraits::messageHistoryBuffer>},
    {"disabled user commands of the UserCmdCmdExecutor", member<&AppBaseTraits::userCmdCmdExecutor>},
    {"ExecSpeed", member<&AppBaseTraits::execSpeed>},
    {"AudioManager", member<&AppBaseTraits::audioManager>},
    {"Camera3DManager", member<&AppBaseTraits::camera3DManager>},
    {"LayerManager", member<&AppBaseTraits::layerManager>},
    {"ScreenArea", member<&AppBaseTraits::screenArea>},
    {"GraphArea", member<&AppBaseTraits::graphArea>},
    {"GraphCmdExecutor", member<&AppBaseTraits::graphCmdExecutor>},
    {"FrameHiderCmdExecutor", member<&AppBaseTraits::frameHiderCmdExecutor>},
    {"UserLayerAttributeManager", member<&AppBaseTraits::userLayerAttributeManager>},
    {"main message area TextAreaLayer", member<&AppBaseTraits::textAreaLayer>},
    {"TextAreaLayerSelector", member<&AppBaseTraits::textAreaLayerSelector>},
    {"SelectCmdExecutor", member<&AppBaseTraits::selectCmdExecutor>},
    {"DynamicLayerController", member<&AppBaseTraits::dynamicLayerController>},
    {"LayerCursorManager", member<&AppBaseTraits::layerCursorManager>},
    {"ClickCmdExecutor", member<&AppBaseTraits::clickCmdExecutor>},
    {"AutoClickManager", member<&AppBaseTraits::autoClickManager>},
    {"TimerManager", member<&AppBaseTraits::timerManager>},
    {"TimerEventSource", member<&AppBaseTraits::timerEventSource>},
    {"EventManager", member<&AppBaseTraits::eventManager>},
    {"FunctionalEventHandlerManager", member<&AppBaseTraits::functionalEventHandlerManager>},
    {"ContextSummarizerChapter", member<&AppBaseTraits::chapterSummarizer>},
    {"save enable group of the UserSaveLoadProxy", group<&UserSaveLoadProxy::saveGroup>},
    {"load enable group of the UserSaveLoadProxy", group<&UserSaveLoadProxy::loadGroup>},
    {"UserSaveLoadProxy", member<&AppBaseTraits::userSaveLoadProxy>},
    {"Stage", member<&AppBaseTraits::stage>},
};

const std::vector<PinnedHolder> kSystemHolders = {
    {"system variables of the VariableManager", part<&AppBaseTraits::variableManager, &VariableManager::systemContext>},
    {"ResourceReadCheckList", member<&AppBaseTraits::resourceReadCheckList>},
    {"CpmCheckList", member<&AppBaseTraits::cpmCheckList>},
    {"UseTimeCounter", member<&AppBaseTraits::useTimeCounter>},
    {"StaticStageInfo of the Stage", stageInfo},
};

// Each registered holder named by the pinned holder it is ("unpinned" and its type for any
// other object)...
std::vector<std::string> namesOf(const ContextHolderList& registered, const std::vector<PinnedHolder>& pinned,
                                 const AppBaseTraits& record) {
  std::vector<std::string> out;
  for (const ContextHolder* holder : registered) {
    std::string name = std::string("unpinned ") + (holder ? typeid(*holder).name() : "null");
    for (const PinnedHolder& p : pinned)
      if (p.find && holder && p.find(record) == holder) name = p.name;
    out.push_back(std::move(name));
  }
  return out;
}
// ...against every pinned holder in pinned order: each of them built, registered once, in its
// place, and nothing else ("missing" for a holder the record does not hold).
std::vector<std::string> namesExpected(const std::vector<PinnedHolder>& pinned, const AppBaseTraits& record) {
  std::vector<std::string> out;
  for (const PinnedHolder& p : pinned) out.emplace_back(p.find(record) ? p.name : std::string("missing ") + p.name);
  return out;
}

// The orders below are the save-file layout and the command routing: every holder and executor
// is built and registered in its place.
TEST_F(AppStart, RegistrationOrders) {
  const std::vector<std::string> executorOrder = {
      "DecoderCmdExecutor", "CalcCmdExecutor", "ResourceCmdExecutor", "ImageResourceCmdExecutor",
      "MessageHistoryCmdExecutor", "UserCmdCmdExecutor", "UserSettingCmdExecutor", "ExecSpeedCmdExecutor",
      "AudioCmdExecutor", "Camera3DCmdExecutor", "LayerManagerCmdExecutor", "ScreenCmdExecutor",
      "GraphCmdExecutor", "FrameHiderCmdExecutor", "UserLayerAttributeCmdExecutor", "ImageLayerCmdExecutor",
      "ColorLayerCmdExecutor", "AdjustmentLayerCmdExecutor", "TextLayerCmdExecutor", "TextAreaLayerCmdExecutor",
      "SelectCmdExecutor", "CompositeLayerCmdExecutor", "UserCmdLayerCmdExecutor", "MovieLayerCmdExecutor",
      "Mesh3DLayerCmdExecutor", "Camera3DLayerCmdExecutor", "AudioLayerCmdExecutor",
      "DynamicLayerControllerCmdExecutor", "LayerCursorCmdExecutor", "ClickCmdExecutor", "AutoClickCmdExecutor",
      "InputStringCmdExecutorWul", "WaitCmdExecutor", "EventManagerCmdExecutor", "LayerEventCmdExecutor",
      "TimerEventCmdExecutor", "ContextCmdExecutor", "StageCmdExecutor", "LayerBmpCaptureCmdExecutor"};
  std::vector<std::string> game, gameExpected, system, systemExpected, executors;
  const std::u16string path = writeScenario(scenarioWith(gameOptions(u"OrderMaker")));
  runApp({u"-s", path}, [&](AppBase& app) {
    const AppBaseTraits& t = app.traits();
    game = namesOf(t.contextManager->gameHolders(), kGameHolders, t);
    gameExpected = namesExpected(kGameHolders, t);
    system = namesOf(t.contextManager->systemHolders(), kSystemHolders, t);
    systemExpected = namesExpected(kSystemHolders, t);
    executors = t.registrations.executorNames;
  });
  EXPECT_EQ(game, gameExpected);
  EXPECT_EQ(system, systemExpected);
  EXPECT_EQ(executors, executorOrder);
}

}  // namespace
}  // namespace kiv::testing
