// The sample scenario as the build wrote it beside the game: accepted by the scenario check and
// played to its end, sound and all, by the engine's application on the headless platform; saves
// made on its pages resume there.
#include "samples/sample_scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <map>
#include <optional>
#include <memory>
#include <optional>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/app/command_line.h"
#include "engine/app/scenario_check.h"
#include "engine/context/context_commands.h"
#include "engine/context/context_manager.h"
#include "engine/events/click_wait.h"
#include "engine/events/event_manager.h"
#include "engine/events/auto_click.h"
#include "engine/events/select_wait.h"
#include "engine/events/timed_wait.h"
#include "engine/events/user_cmd.h"
#include "engine/layers/image_layer.h"
#include "engine/layers/layer_manager.h"
#include "engine/layers/screen_area.h"
#include "engine/scene/user_cmd_layer.h"
#include "engine/script/decoder.h"
#include "engine/script/user_settings.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "engine/text/text_area_layer.h"
#include "engine/windows/audio_config_panel.h"
#include "engine/windows/config_window.h"
#include "engine/windows/key_map_config_panel.h"
#include "engine/windows/setting_item_ui.h"
#include "framework/core/app_win32.h"
#include "framework/core/window.h"
#include "framework/core/window_win32.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_audio.h"
#include "framework/platform/headless/headless_input.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/platform/utf.h"
#include "framework/screen/canvas.h"
#include "framework/screen/screen_input_component.h"
#include "tests/support/app_test_env.h"
#include "tests/support/log_capture.h"

namespace kiv::testing {
namespace {

const std::u16string kSamplePath = vell::platform::utf8ToUtf16(VELL_SAMPLE_SCENARIO);

std::int32_t intMember(tolvex::Object* variables, std::uint32_t member) {
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(variables));
  p.selectMember(member);
  return p.object ? tolvex::loadRaw<std::int32_t>(p.object->data() + p.offset) : -1;
}

// The virtual sound device keeps pace with virtual time, 10 ms a step as the SDL device's
// callback would; what it renders is kept.
void pumpAudioAlong(std::shared_ptr<std::vector<std::int16_t>> heard) {
  vell::platform::headless::scheduleAfter(10, [heard] {
    const auto step = vell::platform::headless::pumpAudio(vell::platform::headless::kAudioStepFrames);
    heard->insert(heard->end(), step.begin(), step.end());
    pumpAudioAlong(heard);
  });
}

// The frames from the first sound heard to the last (0 in silence).
std::size_t heardFrames(const std::vector<std::int16_t>& heard) {
  std::size_t first = heard.size(), last = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == 0) continue;
    first = std::min(first, i);
    last = i;
  }
  return first < last ? (last - first) / 2 : 0;
}

using Layer = std::array<std::int32_t, 4>;  // id, picture resource, x, y

// The engine's application, also recording why the Decoder stopped, the main window's size, the
// scene's layers and the scene as the screen area paints it when the scenario ended.
class ObservedApp : public AppBase {
 public:
  ObservedApp() : AppBase(u"tessaro09sys") {}
  void onDecoderStopped(Decoder& decoder, std::int32_t reason) override {
    stopReasons.push_back(reason);
    if (auto w = getMainWindow()) size = w->getClientSize();
    if (LayerManager* layers = traits().layerManager.get())
      for (std::int32_t id : {vell::samples::kBackgroundLayer, vell::samples::kCharacterLayer})
        if (auto layer = std::dynamic_pointer_cast<ImageLayer>(layers->getLayer(id)))
          scene.push_back({id, layer->imageResource(), layer->getX(), layer->getY()});
    if (const auto& area = traits().textAreaLayer) {
      if (LayerManager* layers = traits().layerManager.get())
        for (std::int32_t id : layers->findLayersByType(UserCmdLayer::kTypeName))
          if (layers->getComponent(id)->getParent() == area.get()) buttons.push_back(id);
      message = area->getText();
      messageShown = area->shownCount() == area->elementCount() && area->elementCount() > 0;
    }
    if (traits().screenArea) {
      shown = vell::image::ImageBRGB::create(vell::samples::kSampleWidth, vell::samples::kSampleHeight, 4);
      shown->setRect(0, 0, shown->width(), shown->height(), 0);
      vell::imagecompo::Canvas canvas(shown);
      traits().screenArea->render(canvas);
    }
    AppBase::onDecoderStopped(decoder, reason);
  }
  std::vector<std::int32_t> stopReasons;
  vell::core::WindowSize size;
  std::vector<Layer> scene;
  std::vector<std::int32_t> buttons;  // button layers over the message window
  std::u16string message;
  bool messageShown = false;
  std::shared_ptr<vell::image::ImageBRGB> shown;
  bool playerHeld = false;  // set by a test: the player does nothing meanwhile
};

// The pixels where the shown scene differs from the end card: none outside the end card's
// text once its fade is over, some inside it.
struct Differences {
  int outside = -1, text = -1;
};
Differences againstEndCard(const vell::image::Image& shown) {
  namespace s = vell::samples;
  const auto card = s::drawSampleEndCard();
  const vell::Rect text((s::kSampleWidth - 400) / 2, s::kSampleHeight / 2 - 50, 400, 120);
  Differences d{0, 0};
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.getPixelRgb(x, y) != card->getPixelRgb(x, y)) ++(text.contains(x, y) ? d.text : d.outside);
  return d;
}

// How the player picks the option: by the arrows and Enter, or by a left press on it.
struct Pick {
  std::int32_t option = 0;
  bool byMouse = false;
  bool clicks = true;  // false: the click waits are left to end by themselves
};

// A point of the option, in the screen's coordinates (the root's).
std::optional<vell::Point> optionPoint(const AppBaseTraits& t, std::size_t option) {
  const auto& choices = t.selectCmdExecutor->choices();
  if (option >= choices.size()) return std::nullopt;
  const auto& c = choices[option];
  for (std::int32_t y = 0; y < vell::samples::kSampleHeight; ++y)
    for (std::int32_t x = 0; x < vell::samples::kSampleWidth; ++x)
      if (c.layer->hitInlineRange(*c.range, x, y)) {
        vell::Point p{x, y};
        if (t.screenInputComponent->convertPointFrom(c.layer.get(), p)) return p;
      }
  return std::nullopt;
}

// The player's keys and presses go to the main window as the window system's would (its
// messages end the main loop's wait); the window shows the screen unscaled.
vell::platform::HWND mainWindow(const AppBaseTraits& t) {
  const auto window = t.getMainWindow();
  vell::core::WindowWin32* win32 = window ? vell::core::WindowWin32::fromWindow(window.get()) : nullptr;
  return win32 ? win32->getRaw().hwnd : 0;
}

void key(const AppBaseTraits& t, std::int32_t code) {
  const vell::platform::HWND w = mainWindow(t);
  vell::platform::headless::keyDown(w, static_cast<std::uint32_t>(code));
  vell::platform::headless::keyUp(w, static_cast<std::uint32_t>(code));
}

void leftClick(const AppBaseTraits& t, vell::Point p) {
  const vell::platform::HWND w = mainWindow(t);
  vell::platform::headless::mouseMove(w, p.x, p.y);
  vell::platform::headless::mouseButton(w, 0, true, p.x, p.y);
  vell::platform::headless::mouseButton(w, 0, false, p.x, p.y);
}

std::int32_t pageOf(const AppBaseTraits& t) {
  return t.variableManager ? intMember(t.variableManager->gameVariables(), vell::samples::kPage) : -1;
}

// The player: a left press on the sky at every click wait, and the option picked at the choice.
// Counts the click waits it ended and notes the page of each.
struct Player {
  Pick pick;
  int clickWaits = 0;
  std::vector<std::int32_t> pages;
  bool chose = false;
  void operator()(ObservedApp& app) {
    const AppBaseTraits& t = app.traits();
    if (app.playerHeld || !t.clickCmdExecutor || !t.selectCmdExecutor || !t.screenInputComponent) return;
    if (t.clickCmdExecutor->waitState() == ClickCmdExecutor::kWaiting && pick.clicks) {
      pages.push_back(pageOf(t));
      leftClick(t, {5, 5});
      ++clickWaits;
    } else if (t.selectCmdExecutor->selectState() == SelectCmdExecutor::kChoosing && !chose) {
      chose = true;
      if (pick.byMouse) {
        if (const auto p = optionPoint(t, static_cast<std::size_t>(pick.option))) leftClick(t, *p);
      } else {
        for (std::int32_t i = 0; i <= pick.option; ++i) key(t, 40);  // Down, from none to the first
        key(t, 13);
      }
    }
  }
};

void everyFiftyMs(ObservedApp& app, const std::function<void(ObservedApp&)>& action) {
  vell::platform::headless::scheduleAfter(50, [&app, action] {
    if (!app.traits().decoder) return;
    action(app);
    everyFiftyMs(app, action);
  });
}

// What one run of the game on the sample left.
struct Played {
  bool ran = false;
  int exitCode = -1;
  std::vector<std::int32_t> stopReasons;
  vell::core::WindowSize size;
  std::int32_t page = -1, done = -1, seen = -1, movieDone = -1, ticks = -1, picked = -1, branch = -1;
  int clickWaits = 0;
  std::vector<std::int32_t> pages;  // of the click waits the player ended
  std::vector<Layer> scene;
  std::vector<std::int32_t> buttons;
  std::u16string message;
  bool messageShown = false;
  Differences shown;
  std::filesystem::path saveFile;
  std::uint64_t ms = 0;   // virtual time the run took
  std::size_t heard = 0;  // frames from the first sound to the last
};

class SampleScenario : public AppTest {
 protected:
  // `during` runs every 50 ms of virtual time while the game runs, before the player (who picks
  // the option as `pick` says).
  Played play(const std::vector<std::u16string>& more = {}, const std::function<void(ObservedApp&)>& during = {},
              Pick pick = {}) {
    // The same game again: its window class is registered anew.
    vell::platform::headless::resetWindows();
    vell::testsupport::resetFrameworkState();
    std::vector<std::u16string> args = {root.wide("bin/tessaro09sys"), u"-s", kSamplePath};
    args.insert(args.end(), more.begin(), more.end());
    vell::core::AppWin32::initializeProcess(args);
    Played p;
    const auto heard = std::make_shared<std::vector<std::int16_t>>();
    pumpAudioAlong(heard);
    const std::uint64_t startMs = vell::platform::headless::nowMs();
    ObservedApp app;
    const auto player = std::make_shared<Player>();
    player->pick = pick;
    everyFiftyMs(app, [player, during](ObservedApp& a) {
      if (during) during(a);
      (*player)(a);
    });
    p.ran = app.run();
    p.ms = vell::platform::headless::nowMs() - startMs;
    // The device is pumped no more.
    vell::platform::headless::reset();
    p.heard = heardFrames(*heard);
    p.clickWaits = player->clickWaits;
    p.pages = player->pages;
    p.exitCode = p.ran ? vell::core::AppWin32::getInstance().getExitCode() : app.startupExitCode();
    p.stopReasons = app.stopReasons;
    p.size = app.size;
    p.scene = app.scene;
    p.buttons = app.buttons;
    p.message = app.message;
    p.messageShown = app.messageShown;
    if (app.shown) p.shown = againstEndCard(*app.shown);
    if (const VariableManager* v = app.traits().variableManager.get()) {
      p.page = intMember(v->gameVariables(), vell::samples::kPage);
      p.done = intMember(v->gameVariables(), vell::samples::kDone);
      p.movieDone = intMember(v->gameVariables(), vell::samples::kMovieDone);
      p.ticks = intMember(v->gameVariables(), vell::samples::kTicks);
      p.picked = intMember(v->gameVariables(), vell::samples::kPicked);
      p.branch = intMember(v->gameVariables(), vell::samples::kBranch);
      p.seen = intMember(v->systemVariables(), vell::samples::kSeen);
    }
    if (app.traits().contextManager)
      p.saveFile = std::filesystem::path(app.traits().contextManager->makePath(u"onexit.sdt"));
    return p;
  }

  // The story ran to its end: the movie and the event wait were waited for, the branch taken,
  // and the end card shown whole over its faded picture (the character and the message window
  // gone) until it was clicked away; the window stayed at the sample's size.
  static void expectWholeRun(const Played& p, const char* which, std::int32_t branch = 1) {
    namespace s = vell::samples;
    ASSERT_TRUE(p.ran) << which;
    EXPECT_EQ(p.exitCode, 0) << which;
    // Reason 1: the end command, not a failed one (0).
    EXPECT_EQ(p.stopReasons, (std::vector<std::int32_t>{1})) << which;
    EXPECT_EQ(p.size, (vell::core::WindowSize{s::kSampleWidth, s::kSampleHeight})) << which;
    EXPECT_EQ(p.page, s::kPageEnd) << which;
    EXPECT_EQ(p.done, 1) << which;
    EXPECT_EQ(p.movieDone, 1) << which;
    EXPECT_EQ(p.ticks, s::kTickCount) << which;
    EXPECT_EQ(p.branch, branch) << which;
    // The end card (resource 40) alone, the message window empty and hidden.
    EXPECT_EQ(p.scene, (std::vector<Layer>{{s::kBackgroundLayer, s::kEndCardResource, 0, 0}})) << which;
    EXPECT_EQ(p.shown.outside, 0) << which;
    EXPECT_GT(p.shown.text, 0) << which;
    EXPECT_EQ(p.message, u"") << which;
    // Save, load, auto, skip and menu as button layers over the message window.
    EXPECT_EQ(p.buttons, (std::vector<std::int32_t>{100, 101, 102, 103, 104})) << which;
  }

  // Every page in the order of a play that took the branch.
  static std::vector<std::int32_t> allPages(std::int32_t branch) {
    namespace s = vell::samples;
    return {s::kPageWind, s::kPageTraveller, s::kPageCall,   s::kPageWave,
            s::kPageMemory, s::kPageHero,    s::kPageFriend, branch == 1 ? s::kPageHill : s::kPageRiver,
            s::kPageDusk, s::kPageEnd};
  }
};

TEST_F(SampleScenario, TheBuiltFileIsTheDefaultScenarioAndPassesTheCheck) {
  // The game looks for string 115 beside itself; the build wrote the sample under that name.
  const std::filesystem::path sample(VELL_SAMPLE_SCENARIO);
  EXPECT_EQ(getDefaultScenarioPath(), vell::core::getModuleDirectory() + sample.filename().u16string());

  LogCapture log(6);
  AppBaseTraits record;
  EXPECT_TRUE(openAndCheckScenario(record, kSamplePath, u"tessaro09sys", kCompatibleVersion, kExtensionVersion));
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
  ASSERT_TRUE(record.secReader);
  EXPECT_TRUE(record.secReader->variableTypesValid());
}

// Played to its end, then started again with its save-on-exit file on the command line: the
// second run goes on from the end card's page (the start is not counted again) and ends the same
// way. The first run went through every page; the music was heard for as long as it lasts; the
// save was made at the end, so the resumed game is silent.
TEST_F(SampleScenario, PlaysToItsEndHeadlessAndResumesFromItsSaveOnExit) {
  LogCapture log(3);
  const Played first = play();
  expectWholeRun(first, "first run");
  EXPECT_EQ(first.pages, allPages(1));
  EXPECT_EQ(first.seen, 1);
  EXPECT_EQ(first.picked, 0);
  // The movie and the event wait's timer were waited for.
  EXPECT_GE(first.ms, 1000u * vell::samples::kMovieFrames / vell::samples::kMovieFps +
                          std::uint64_t{vell::samples::kTickMs} * vell::samples::kTickCount);
  EXPECT_GE(first.heard, vell::samples::kMusicFrames * 9 / 10);
  ASSERT_TRUE(std::filesystem::exists(first.saveFile)) << first.saveFile;

  const Played second = play({first.saveFile.u16string()});
  expectWholeRun(second, "resumed");
  EXPECT_EQ(second.pages, (std::vector<std::int32_t>{vell::samples::kPageEnd}));
  EXPECT_EQ(second.seen, 1) << "the second start ran from the beginning";
  EXPECT_EQ(second.heard, 0u);

  // Without the file the game starts over.
  EXPECT_EQ(play().seen, 2);
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

// A left press on the character while the game waits for events reaches its handler, which
// shows her answer in place of the page; the timer still ends the wait. Afterwards a press on her
// on the next page ends its click wait like one on the sky, whether she was clicked or not (the
// end-to-end test of the whole play looks at it in the game's window too).
TEST_F(SampleScenario, AClickOnTheCharacterDuringTheEventWaitShowsALineAndLaterClicksOnHerGoOn) {
  namespace s = vell::samples;
  LogCapture log(3);
  const vell::Point coat{s::kCharacterX + 60, s::kCharacterY + 100};
  for (const bool clickDuringWait : {true, false}) {
    bool clicked = false, sawLine = false, pressedAfter = false, wentOn = false;
    const Played p = play({}, [&](ObservedApp& app) {
      const AppBaseTraits& t = app.traits();
      if (clicked && t.textAreaLayer->getText() == s::kPickedLine) sawLine = true;
      if (pressedAfter && !wentOn) wentOn = pageOf(t) != s::kPageMemory;
      app.playerHeld = pageOf(t) == s::kPageMemory && !pressedAfter;
      if (!pressedAfter && pageOf(t) == s::kPageMemory && t.clickCmdExecutor->waitState() == ClickCmdExecutor::kWaiting) {
        leftClick(t, coat);
        pressedAfter = true;
      }
      if (!clickDuringWait || clicked || !t.eventManager || t.eventManager->getState() != EventManager::kWaiting) return;
      leftClick(t, coat);
      clicked = true;
    });
    EXPECT_EQ(clicked, clickDuringWait);
    EXPECT_TRUE(pressedAfter) << clickDuringWait;
    EXPECT_TRUE(wentOn) << clickDuringWait << ": the press on her was swallowed";
    ASSERT_TRUE(p.ran);
    EXPECT_EQ(p.stopReasons, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(p.picked, clickDuringWait ? 1 : 0);
    EXPECT_EQ(sawLine, clickDuringWait);
    EXPECT_EQ(p.ticks, s::kTickCount);
    EXPECT_EQ(p.done, 1);
  }
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

// The player picks the second option with a left press on it: its branch runs. The first run
// took the first by the arrows and Enter.
TEST_F(SampleScenario, APressOnTheSecondOptionTakesItsBranch) {
  LogCapture log(3);
  const Played p = play({}, {}, Pick{1, true});
  expectWholeRun(p, "river", 2);
  EXPECT_EQ(p.pages, allPages(2));
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

// In auto mode (switched on by its user command) nobody clicks: each click wait ends after the
// time its text asks for.
TEST_F(SampleScenario, InAutoModeTheClickWaitsEndByThemselves) {
  LogCapture log(3);
  std::uint64_t firstWaitBegan = 0, firstWaitEnded = 0;
  std::uint32_t waitTime = 0;
  const Played p = play(
      {},
      [&](ObservedApp& app) {
        const AppBaseTraits& t = app.traits();
        if (!t.autoClickManager) return;
        if (!t.autoClickManager->isEnabled() && firstWaitBegan == 0) t.userCmdManager->execute(u"AutoClickOn");
        const bool waiting = t.clickCmdExecutor->waitState() == ClickCmdExecutor::kWaiting;
        if (waiting && firstWaitBegan == 0) {
          firstWaitBegan = vell::platform::headless::nowMs();
          waitTime = t.autoClickManager->waitTime();
        }
        if (!waiting && firstWaitBegan != 0 && firstWaitEnded == 0) firstWaitEnded = vell::platform::headless::nowMs();
      },
      Pick{0, false, false});
  expectWholeRun(p, "auto");
  EXPECT_EQ(p.clickWaits, 0);
  // max(new characters, 4) x 100 + 100 a line + 200: the first page's characters on its two lines.
  const std::uint32_t characters = static_cast<std::uint32_t>(vell::samples::samplePageText(vell::samples::kPageWind).size());
  EXPECT_EQ(waitTime, characters * 100 + 200 + 200);
  EXPECT_GE(firstWaitEnded - firstWaitBegan + 50, waitTime);
  EXPECT_LE(firstWaitEnded - firstWaitBegan, waitTime + 100);
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

// The scenario's "InitialKeyMap": a left press during a reveal shows the whole page and stops at
// its click wait (the same press does not end it), and so does Return; the right button hides
// the message window until the next click, which only shows it again; Escape opens the main
// menu; held Ctrl skips (the pages and their click waits pass at once, fast-forward runs until the
// choice switches it off); Space toggles auto mode.
TEST_F(SampleScenario, InitialKeyMapBindingsRunUserCommands) {
  namespace s = vell::samples;
  LogCapture log(3);
  // Input reaches the game through posted messages: each step's effect is looked at on the next
  // pass of the player.
  // Each step is taken once; its result is kept.
  struct Steps {
    std::optional<bool> leftDuringReveal, returnDuringReveal, hidden, shownAgain, menu;
  } steps;
  std::function<void(const AppBaseTraits&)> check;
  int heldPasses = 0;
  const auto revealing = [](const AppBaseTraits& t) {
    return t.decoder->isExecutingDefault() && t.textAreaLayer->shownCount() > 0 &&
           t.textAreaLayer->shownCount() < t.textAreaLayer->elementCount();
  };
  const auto wholeAndWaiting = [](const AppBaseTraits& t, std::int32_t page) {
    return pageOf(t) == page && t.textAreaLayer->shownCount() == t.textAreaLayer->elementCount() &&
           t.clickCmdExecutor->waitState() == ClickCmdExecutor::kWaiting;
  };
  const Played keys = play({}, [&](ObservedApp& app) {
    const AppBaseTraits& t = app.traits();
    if (!t.decoder || !t.textAreaLayer) return;
    if (check) {
      std::exchange(check, {})(t);
      return;
    }
    const std::int32_t page = pageOf(t);
    // The player stays on the third page until the steps there are done (for a while at most).
    app.playerHeld = page == s::kPageCall && !steps.menu && ++heldPasses < 200;
    if (page == s::kPageTraveller && !steps.leftDuringReveal && revealing(t)) {
      leftClick(t, {5, 5});
      check = [&](const AppBaseTraits& t) { steps.leftDuringReveal = wholeAndWaiting(t, s::kPageTraveller); };
    } else if (page == s::kPageCall && !steps.returnDuringReveal && revealing(t)) {
      key(t, 13);
      check = [&](const AppBaseTraits& t) { steps.returnDuringReveal = wholeAndWaiting(t, s::kPageCall); };
    } else if (page == s::kPageCall && steps.returnDuringReveal.value_or(false) && !steps.hidden) {
      const vell::platform::HWND w = mainWindow(t);
      vell::platform::headless::mouseButton(w, 1, true, 5, 5);
      vell::platform::headless::mouseButton(w, 1, false, 5, 5);
      check = [&](const AppBaseTraits& t) {
        steps.hidden = !t.textAreaLayer->isVisible() && wholeAndWaiting(t, s::kPageCall); };
    } else if (page == s::kPageCall && steps.hidden.value_or(false) && !steps.shownAgain) {
      leftClick(t, {5, 5});
      check = [&](const AppBaseTraits& t) {
        // The click that showed the window did not go on.
        steps.shownAgain = t.textAreaLayer->isVisible() && wholeAndWaiting(t, s::kPageCall);
      };
    } else if (page == s::kPageCall && steps.shownAgain.value_or(false) && !steps.menu) {
      key(t, 27);
      check = [&](const AppBaseTraits& t) {
        steps.menu = t.userCmdManager->find(u"MainMenu")->isRunning();
        key(t, 27);
      };
    }
  });
  EXPECT_EQ(steps.leftDuringReveal, true) << "a left press during the reveal";
  EXPECT_EQ(steps.returnDuringReveal, true) << "Return during the reveal";
  EXPECT_EQ(steps.hidden, true) << "the right button";
  EXPECT_EQ(steps.shownAgain, true) << "the click after the right button";
  EXPECT_EQ(steps.menu, true) << "Escape";
  expectWholeRun(keys, "keys");
  EXPECT_EQ(keys.pages, allPages(1));

  bool held = false, skipped = false;
  const Played ctrl = play({}, [&](ObservedApp& app) {
    const AppBaseTraits& t = app.traits();
    // Pressed while the first page is revealed: the reveal and the click waits after it are skipped.
    if (!held && t.decoder && t.decoder->isExecutingDefault()) {
      const vell::platform::HWND w = mainWindow(t);
      vell::platform::headless::keyDown(w, 17);
      vell::platform::headless::keyDown(w, 17, true);  // auto-repeat: nothing more
      held = true;
    }
    if (held && t.execSpeed->isOn()) skipped = true;
    if (held && t.selectCmdExecutor->selectState() == SelectCmdExecutor::kChoosing) {
      vell::platform::headless::keyUp(mainWindow(t), 17);
    }
  }, Pick{0, false, true});
  EXPECT_TRUE(held);
  EXPECT_TRUE(skipped);
  expectWholeRun(ctrl, "ctrl");
  EXPECT_EQ(ctrl.pages, (std::vector<std::int32_t>{s::kPageHill, s::kPageDusk, s::kPageEnd}))
      << "only the waits after the choice";

  bool pressed = false;
  const Played space = play({}, [&](ObservedApp& app) {
    const AppBaseTraits& t = app.traits();
    if (pressed || !t.clickCmdExecutor || t.clickCmdExecutor->waitState() != ClickCmdExecutor::kWaiting) return;
    key(t, 32);
    pressed = true;
  }, Pick{0, false, false});
  EXPECT_TRUE(pressed);
  expectWholeRun(space, "space");
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

// Every page is a save point: a save made on a page the way the save window and the quick save
// make it (the last save point) brings the game back to that page, also on the dialogue page
// that 0x47 makes a save point; a save of the live state taken at the choice resumes at the
// choice. Started on each, the game goes on from there to the same end.
TEST_F(SampleScenario, SavesMadeOnAPageResumeAtThatPage) {
  namespace s = vell::samples;
  LogCapture log(3);
  const std::filesystem::path folder = root.path() / "pages";
  std::filesystem::create_directories(folder);
  const std::vector<std::int32_t> pages = {s::kPageWind, s::kPageCall, s::kPageHero, s::kPageFriend, s::kPageDusk};
  std::vector<std::int32_t> saved;
  const auto path = [&](std::int32_t page) { return folder / ("page" + std::to_string(page) + ".sdt"); };
  const Played first = play({}, [&](ObservedApp& app) {
    const AppBaseTraits& t = app.traits();
    if (!t.clickCmdExecutor || !t.userSaveLoadProxy) return;
    const std::int32_t page = pageOf(t);
    if (t.clickCmdExecutor->waitState() == ClickCmdExecutor::kWaiting &&
        std::find(pages.begin(), pages.end(), page) != pages.end() && !std::filesystem::exists(path(page))) {
      EXPECT_TRUE(t.userSaveLoadProxy->save(path(page).u16string(), u"page")) << page;
      saved.push_back(page);
    }
    if (t.selectCmdExecutor->selectState() == SelectCmdExecutor::kChoosing &&
        !std::filesystem::exists(folder / "choice.sdt")) {
      EXPECT_TRUE(t.contextManager->saveCurrent((folder / "choice.sdt").u16string()));
    }
  });
  expectWholeRun(first, "saving");
  ASSERT_EQ(saved, pages);
  for (std::int32_t page : pages) {
    const Played p = play({path(page).u16string()});
    expectWholeRun(p, std::to_string(page).c_str());
    const std::vector<std::int32_t> all = allPages(1);
    EXPECT_EQ(p.pages, std::vector<std::int32_t>(std::find(all.begin(), all.end(), page), all.end())) << page;
    EXPECT_EQ(p.seen, 1) << page << ": the start from the save is not counted";
  }
  const Played choice = play({(folder / "choice.sdt").u16string()}, {}, Pick{1, false});
  expectWholeRun(choice, "choice", 2);
  EXPECT_EQ(choice.pages, (std::vector<std::int32_t>{s::kPageRiver, s::kPageDusk, s::kPageEnd}));
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

// The dialogue: two windows that the stage placed while both show, each near its speaker (the
// top of the character's head, the voice's fixed point), neither on the character's body nor on
// the message window, the second off the first, both inside the screen. Each stood there from
// the first character of its line on.
TEST_F(SampleScenario, TheStagePlacesTheDialogueWindowsNearTheirSpeakers) {
  namespace s = vell::samples;
  LogCapture log(3);
  std::optional<vell::Rect> hero, voice;
  std::optional<vell::Point> heroAt, voiceAt;
  std::map<std::int32_t, vell::Point> firstShownAt;
  const Played p = play({}, [&](ObservedApp& app) {
    const AppBaseTraits& t = app.traits();
    for (std::int32_t id : {s::kDialogueWindow, s::kDialogueWindow + 1}) {
      auto w = t.layerManager ? std::dynamic_pointer_cast<textarealayer::TextAreaLayer>(t.layerManager->getLayer(id)) : nullptr;
      if (w && w->shownCount() > 0 && !firstShownAt.count(id)) firstShownAt[id] = vell::Point{w->getX(), w->getY()};
    }
    vell::imagecompo::Component* first = t.layerManager ? t.layerManager->getComponent(s::kDialogueWindow) : nullptr;
    vell::imagecompo::Component* second = t.layerManager ? t.layerManager->getComponent(s::kDialogueWindow + 1) : nullptr;
    if (!first || !second) return;
    hero = first->getRect().translated(first->getX(), first->getY());
    voice = second->getRect().translated(second->getX(), second->getY());
    heroAt = vell::Point{first->getX(), first->getY()};
    voiceAt = vell::Point{second->getX(), second->getY()};
  });
  expectWholeRun(p, "with the dialogue");
  ASSERT_TRUE(hero && voice);
  const vell::Rect screen(0, 0, s::kSampleWidth, s::kSampleHeight);
  const vell::Rect body(s::kCharacterX + 14, s::kCharacterY + 10, 92, 188);
  const vell::Rect message(s::kMessageX - s::kFramePadding, s::kMessageY - s::kFramePadding,
                           s::kMessageWidth + 2 * s::kFramePadding, s::kMessageHeight + 2 * s::kFramePadding);
  for (const vell::Rect& w : {*hero, *voice}) {
    EXPECT_FALSE(w.isEmpty());
    EXPECT_EQ(vell::Rect::intersection(w, screen), w);
    EXPECT_FALSE(w.intersects(body));
    EXPECT_FALSE(w.intersects(message));
  }
  EXPECT_FALSE(voice->intersects(*hero));
  const auto distance = [](vell::Point a, vell::Point b) { return std::hypot(double(a.x - b.x), double(a.y - b.y)); };
  // Nearer its own speaker than the other.
  const vell::Point heroPoint{s::kCharacterX + 60, s::kCharacterY + 10}, voicePoint{s::kFriendX, s::kFriendY};
  EXPECT_LT(distance(*heroAt, heroPoint), distance(*heroAt, voicePoint));
  EXPECT_LT(distance(*voiceAt, voicePoint), distance(*voiceAt, heroPoint));
  EXPECT_EQ(firstShownAt[s::kDialogueWindow], *heroAt) << "the line was revealed before the window was placed";
  EXPECT_EQ(firstShownAt[s::kDialogueWindow + 1], *voiceAt);
  EXPECT_TRUE(log.lines().empty()) << vell::platform::utf16ToUtf8(log.lines().front());
}

// The sample's settings window, opened by its command while the game runs: a tab of every
// kind, with the message speed, the auto-click wait (when the engine has the item), the
// preview, the screen mode, the message font and the volumes on the general tab. The speed set
// to its fastest and a removed key binding are kept by OK and reach the settings store at exit.
TEST_F(SampleScenario, TheSettingsWindowShowsTheSampleSettingsAndOkKeepsTheChangesForTheNextStart) {
  LogCapture log(3);
  int step = 0;
  std::vector<std::string> found;
  std::size_t bindings = 0;
  const Played p = play({}, [&](ObservedApp& app) {
    const AppBaseTraits& t = app.traits();
    if (step >= 3 || !t.initializationComplete || !t.userCmdManager) return;
    auto config = std::dynamic_pointer_cast<UserCmdConfigWul>(t.userCmdManager->find(u"Config"));
    if (!config) return;
    if (step == 0) {
      if (!t.userCmdManager->execute(u"Config") || !config->getWindow()) return;
      ConfigWindowWul& w = *config->getWindow();
      for (const char* id : {"tab0", "tab1", "tab2", "slider_UserMessageSpeed", "panel_ScreenMode",
                             "font_VirtualFontName_SampleFont", "sound-class0-volume", "sound-class1-volume"})
        if (w.findById(id)) found.emplace_back(id);
      if (t.userSettingManager->findItem(u"AutoClickWait") && w.findById("panel_AutoClickWait")) found.emplace_back("wait");
      if (auto* speed = dynamic_cast<vell::wul::Slider*>(w.findById("slider_UserMessageSpeed"))) speed->setValue(20, true);
      step = 1;
    } else if (auto* w = config->getWindow(); w && step == 1) {
      // Once the window has shown its tabs: the settings window's own binding selected, then
      // removed (the player of the test advances the waits by the others).
      if (auto* keys = dynamic_cast<KeyMapConfigPanel*>(w->findById("tab2-panel"))) {
        bindings = keys->bindings().size();
        std::int32_t config = 0;
        for (std::size_t i = 0; i < keys->bindings().size(); ++i)
          if (keys->bindings()[i].first == u"Scenario.Config") config = static_cast<std::int32_t>(i);
        keys->bindingList()->setSelectedIndex(config);
        keys->removeButton()->fireActionPerformed();
      }
      step = 2;
    } else if (auto* w = config->getWindow(); w && step == 2) {
      w->okButton()->fireActionPerformed();
      step = 3;
    }
  });
  ASSERT_EQ(step, 3);
  ASSERT_TRUE(p.ran);
  EXPECT_EQ(p.stopReasons, (std::vector<std::int32_t>{1})) << "the game went on after the window";
  EXPECT_EQ(found, (std::vector<std::string>{"tab0", "tab1", "tab2", "slider_UserMessageSpeed", "panel_ScreenMode",
                                             "font_VirtualFontName_SampleFont", "sound-class0-volume",
                                             "sound-class1-volume", "wait"}));
  ASSERT_GT(bindings, 0u);
  const auto values = [this](const std::string& key) {
    std::ifstream in(storeFile(key));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_NE(values("SOFTWARE/Vell/tessaro09sys/Sample").find("dword UserMessageSpeed=20\n"), std::string::npos);
  const std::string keys = values("SOFTWARE/Vell/tessaro09sys/Sample/keybindings");
  EXPECT_NE(keys.find("bind" + std::to_string(bindings - 2) + "="), std::string::npos);
  EXPECT_EQ(keys.find("bind" + std::to_string(bindings - 1) + "="), std::string::npos) << "one binding fewer of " << bindings << ": " << keys;
}

}  // namespace
}  // namespace kiv::testing
