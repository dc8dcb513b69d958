// The settings window of a small game of its own, played by the game program in the X server
// with real input (xdotool keys, clicks, held buttons, drags and wheel turns) and compared, step
// by step, with a headless run of the same steps: the key tab with its addition panel, a binding
// added, the list scrolled by the wheel and by its thumb and the End key; the message font's list
// opened by a held press, the wheel and Down, a face chosen and the message drawn in it; the
// general and sound tabs' audio rows scrolled, a reset and the general tab shown again.
//
// The headless run is this binary again in a child process (on the headless platform, with
// settings folders of its own); it writes each look and the point each pointer step aimed at.
// The program in the X server gets the same input at those points, and after each step the test
// waits until its window shows what the headless run saw, stopping the program while it looks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "framework/ui/drop_down.h"
#include "tests/support/image_dump.h"
#include "tests/support/played_game.h"
#include "tests/support/settings_game.h"
#include "tests/support/x11_screenshot.h"

namespace {

namespace fs = std::filesystem;
namespace game = vell::testsupport::settingsgame;
using namespace tessaro09sys::testing;

constexpr char kFontList[] = "font_VirtualFontName_MsgFont";
constexpr char kFontBox[] = "font_VirtualFontName_MsgFont--kiv-config-setting-item-font--dropbox";
constexpr char kBindings[] = "current-list-box";
constexpr char kPlayVariable[] = "VELL_SETTINGS_PLAY";
constexpr char kOutVariable[] = "VELL_SETTINGS_PLAY_OUT";

// The plays, by name; every step has a look.
std::vector<PlayStep> stepsOf(const std::string& name) {
  if (name == "keys")
    return {look("scene"),
            key("F2", "general"),
            click(centreOf("tab2"), "keys"),
            click(entryOf("addition-command-list", 1), "command"),
            click(entryOf("addition-key-list", 3), "key"),
            click(centreOf("addition-modifier-ctrl"), "ctrl"),
            click(centreOf("addition-button-add"), "added"),
            wheel(centreOf(kBindings), -30, "wheeled"),
            press(thumbOf(kBindings), "thumb-held"),
            moveTo(trackPointOf(kBindings, 10), "thumb-moved"),
            release(trackPointOf(kBindings, 10), "thumb-dropped"),
            click(entryOf(kBindings, 2), "row"),
            key("End", "end")};
  if (name == "font") {
    const auto mincho = [](kiv::AppBase& app) -> std::optional<vell::Point> {
      auto* list = dynamic_cast<vell::wul::DropDownList*>(findComponent(app, kFontList));
      return list ? entryOf(kFontBox, list->findItem(u"IPAMincho"))(app) : std::nullopt;
    };
    return {look("scene"),
            key("F2", "general"),
            press(centreOf(kFontList), "held"),
            release(centreOf(kFontList), "released"),
            click(mincho, "chosen"),
            wheel(centreOf(kFontList), -1, "wheeled"),
            key("Escape", "closed"),
            key("Down", "key"),
            key("Escape", "closed-again"),
            click(centreOf("ok-button"), "message")};
  }
  if (name == "audio")
    return {look("scene"),
            key("F2", "general"),
            wheel(centreOf("sound-class2-enabled"), -10, "general-scrolled"),
            click(pointOf("sound-class9-volume", {3, 12}), "quieter"),
            click(centreOf("tab1"), "sound"),
            wheel(centreOf("sound-class3-volume"), -10, "sound-scrolled"),
            click(centreOf("sound-class8-min"), "muted"),
            click(centreOf("reset-button"), "ask"),
            click(centreOf("yes-button"), "reset"),
            click(centreOf("tab0"), "general-again")};
  return {};
}

// The headless half, run only as the child process the X server's test starts.
TEST(SettingsE2eHeadless, DISABLED_Plays) {
  const char* name = std::getenv(kPlayVariable);
  const char* out = std::getenv(kOutVariable);
  if (!name || !out) GTEST_SKIP() << "the X server's test runs this";
  const std::vector<PlayStep> steps = stepsOf(name);
  ASSERT_FALSE(steps.empty()) << name;
  const fs::path scenario = fs::path(out) / "game.sec5";
  fs::create_directories(scenario.parent_path());
  game::scenario().writeFile(scenario.string());
  writePlayed(playHeadless(scenario.u16string(), steps), out);
}

class SettingsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vell-settings-e2e-" + std::to_string(std::random_device{}()));
    for (const char* sub : {"x/config", "x/data", "x/run", "headless/config", "headless/data", "headless/run",
                            "headless/home", "played"})
      fs::create_directories(dir / sub);
    fs::permissions(dir / "x/run", fs::perms::owner_all);
    fs::permissions(dir / "headless/run", fs::perms::owner_all);
  }
  void TearDown() override {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  // This binary again, headless, playing the steps; false when it failed.
  bool playHeadlessApart(const std::string& name) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::unsetenv("VELL_PLATFORM");
      ::setenv(kPlayVariable, name.c_str(), 1);
      ::setenv(kOutVariable, (dir / "played").c_str(), 1);
      ::setenv("HOME", (dir / "headless/home").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir / "headless/config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir / "headless/data").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir / "headless/run").c_str(), 1);
      const std::string self = fs::read_symlink("/proc/self/exe").string();
      ::execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests",
              "--gtest_filter=SettingsE2eHeadless.DISABLED_Plays", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void start() {
    const std::string scenario = (dir / "played" / "game.sec5").string();
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("XDG_CONFIG_HOME", (dir / "x/config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir / "x/data").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir / "x/run").c_str(), 1);
      ::execl(VELL_PROGRAM_PATH, VELL_PROGRAM_PATH, "-s", scenario.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
  }

  // Runs the program on in slices until its window shows the picture (stopped while the test
  // looks); "" once it did, else what differed last (the last screenshot dumped beside it).
  std::string runUntilShown(const Picture& expected, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string last = "the window never showed";
    Picture shown;
    while (child > 0 && std::chrono::steady_clock::now() < deadline) {
      ::usleep(150000);
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        break;
      }
      ::kill(child, SIGSTOP);
      if (::waitpid(child, &status, WUNTRACED) == child && !WIFSTOPPED(status)) {
        child = -1;
        break;
      }
      const std::optional<std::string> differs =
          vell::testsupport::compareClientArea(game::kTitleBytes, *expected, shown);
      ::kill(child, SIGCONT);
      if (differs) {
        last = *differs;
        if (last.empty()) return last;
      }
    }
    if (shown) {
      EXPECT_TRUE(vell::testsupport::imagesEqual(*expected, *shown, name)) << last;
    }
    return last;
  }

  // The step's input in the game's window, at the point the headless run found.
  static int send(const PlayStep& step, const std::optional<vell::Point>& at) {
    const std::string point = at ? std::to_string(at->x) + " " + std::to_string(at->y) : "";
    const std::string rest = "xdotool mousemove --window $w --sync " + std::to_string(kRestPoint.x) + " " +
                             std::to_string(kRestPoint.y) + "\n";
    const std::string moveThere = "xdotool mousemove --window $w --sync " + point + "\n";
    std::string commands;
    switch (step.kind) {
      case PlayStep::kKey: commands = "xdotool key " + step.key + "\n"; break;
      case PlayStep::kClick: commands = moveThere + "xdotool click 1\n" + rest; break;
      case PlayStep::kPress: commands = moveThere + "xdotool mousedown 1\n"; break;
      case PlayStep::kRelease: commands = moveThere + "xdotool mouseup 1\n"; break;
      case PlayStep::kMove: commands = moveThere; break;
      case PlayStep::kWheel:
        commands = moveThere + "xdotool click --repeat " + std::to_string(std::abs(step.notches)) + " --delay 40 " +
                   (step.notches > 0 ? "4" : "5") + "\n" + rest;
        break;
      case PlayStep::kLook: return 0;
    }
    return vell::testsupport::runBashScript(std::string("set -e\nw=$(xdotool search --name '^") + game::kTitleBytes +
                                            "$' | head -1)\nxdotool windowfocus --sync $w\n" + commands);
  }

  // The play headless, then in the X server, each look awaited in turn.
  void play(const std::string& name) {
    const std::vector<PlayStep> steps = stepsOf(name);
    ASSERT_TRUE(playHeadlessApart(name)) << "the headless run failed";
    const std::optional<Played> played = readPlayed(dir / "played", steps.size());
    ASSERT_TRUE(played && played->ran);
    ASSERT_TRUE(played->complete) << played->failure;
    start();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const PlayStep& step = steps[i];
      ASSERT_TRUE(played->looks[i]) << "no look after step " << i;
      if (step.at) {
        ASSERT_TRUE(played->points[i]) << i;
      }
      ASSERT_EQ(send(step, played->points[i]), 0) << "step " << i << " (" << step.name << ")";
      ASSERT_EQ(runUntilShown(played->looks[i], name + "-" + std::to_string(i) + "-" + step.name), "")
          << "step " << i << " (" << step.name << ")";
      ASSERT_GT(child, 0) << "the game ended";
    }
  }

  fs::path dir;
  pid_t child = -1;
};

TEST_F(SettingsE2e, TheKeyTabAddsABindingAndItsListScrollsByWheelThumbAndKeys) { play("keys"); }

TEST_F(SettingsE2e, TheFontListOpensByPressWheelAndKeyAndItsFaceDrawsTheMessage) { play("font"); }

TEST_F(SettingsE2e, TheAudioRowsScrollAndTheGeneralTabShowsTheSoundTabsReset) { play("audio"); }

}  // namespace
