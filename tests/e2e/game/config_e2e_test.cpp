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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/drop_down.h"
#include "tests/support/image_dump.h"
#include "tests/support/played_game.h"
#include "tests/support/settings_game.h"

// Last: it brings the X11 headers.
#include "tests/e2e/game/game_e2e.h"

namespace {

using namespace gamee2e;
namespace game = vell::testsupport::settingsgame;
using namespace tessaro09sys::testing;

constexpr char kFontList[] = "font_VirtualFontName_MsgFont";
constexpr char kFontBox[] = "font_VirtualFontName_MsgFont--kiv-config-setting-item-font--dropbox";
constexpr char kBindings[] = "current-list-box";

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
  const char* out = std::getenv(kPlayOutVariable);
  if (!name || !out) GTEST_SKIP() << "the X server's test runs this";
  const std::vector<PlayStep> steps = stepsOf(name);
  ASSERT_FALSE(steps.empty()) << name;
  const fs::path scenario = fs::path(out) / "game.sec5";
  fs::create_directories(scenario.parent_path());
  game::scenario().writeFile(scenario.string());
  writePlayed(playHeadless(scenario.u16string(), steps), out);
}

class SettingsE2e : public GameE2e {
 protected:
  void SetUp() override {
    GameE2e::SetUp();
    title = game::kTitleBytes;
  }

  // The play headless, then in the X server, each look awaited in turn.
  void play(const std::string& name) {
    const std::vector<PlayStep> steps = stepsOf(name);
    const std::optional<Played> played = playApart("SettingsE2eHeadless.DISABLED_Plays", name, steps.size());
    ASSERT_TRUE(played && played->ran) << "the headless run failed";
    ASSERT_TRUE(played->complete) << played->failure;
    start({"-s", (playedFolder() / "game.sec5").string()});
    for (std::size_t i = 0; i < steps.size(); ++i) {
      ASSERT_TRUE(played->looks[i]) << "no look after step " << i;
      ASSERT_EQ(playStep(steps[i], *played, i, name + "-" + std::to_string(i)), "") << "step " << i << " (" << steps[i].name << ")";
      ASSERT_GT(child, 0) << "the game ended";
    }
  }
};

TEST_F(SettingsE2e, TheKeyTabAddsABindingAndItsListScrollsByWheelThumbAndKeys) { play("keys"); }

TEST_F(SettingsE2e, TheFontListOpensByPressWheelAndKeyAndItsFaceDrawsTheMessage) { play("font"); }

TEST_F(SettingsE2e, TheAudioRowsScrollAndTheGeneralTabShowsTheSoundTabsReset) { play("audio"); }

}  // namespace
