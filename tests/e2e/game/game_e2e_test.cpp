// The game program started with no argument inside Xvfb: it opens its main window on the sample
// scenario beside it, shows the sample's scene, plays the scenario to its end and exits with
// code 0. The window lives only as long as the scenario runs, so the test watches the X server's
// notifications about the root window's children, which the server sends however briefly a
// window exists, and looks at the scene while the program is stopped by a signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "samples/app_icon.h"
#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/context/context_commands.h"
#include "engine/windows/message_box.h"
#include "engine/events/click_wait.h"
#include "engine/events/select_wait.h"
#include "engine/events/user_cmd.h"
#include "engine/text/text_wait_mark.h"
#include "engine/scene/user_cmd_layer.h"
#include "engine/media/audio_manager.h"
#include "engine/script/user_settings.h"
#include "engine/windows/config_window.h"
#include "engine/windows/main_menu.h"
#include "engine/windows/main_menu_items.h"
#include "engine/windows/message_history_window.h"
#include "engine/windows/style_sheet_loader.h"
#include "framework/core/message.h"
#include "framework/io/i18n.h"
#include "framework/ui/style_sheet.h"
#include "samples/sample_scenario.h"
#include "tests/support/area_scene.h"
#include "tests/support/message_area_scene.h"
#include "tests/support/image_dump.h"
#include "tests/support/x11_screenshot.h"
#include "title/save_window.h"

// Last: it brings the X11 headers.
#include "tests/e2e/game/game_e2e.h"

namespace {

using namespace gamee2e;

TEST_F(GameE2e, WithNoArgumentItShowsItsWindowOnTheSampleScenarioAndExitsZeroAtItsEnd) {
  ASSERT_TRUE(fs::exists(VELL_SAMPLE_SCENARIO)) << "the build writes the sample beside the program";
  ASSERT_EQ(fs::path(VELL_SAMPLE_SCENARIO).parent_path(), fs::path(VELL_PROGRAM_PATH).parent_path());
  start({});
  const int status = watchUntilExit(std::chrono::seconds(60), true);
  ASSERT_NE(status, -1) << "the program did not end with the scenario";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // One main window was shown, at the size the sample sets, and was gone when the program ended.
  const auto mapped = mappedWindows();
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(mapped[0].width, 640);
  EXPECT_EQ(mapped[0].height, 480);
  EXPECT_TRUE(mapped[0].destroyed);

  // The window manager is offered the program's icon, pixel for pixel as it was drawn.
  std::vector<std::uint32_t> icon{vell::samples::kAppIconSize, vell::samples::kAppIconSize};
  const std::vector<std::uint32_t> drawn = vell::samples::drawAppIcon();
  icon.insert(icon.end(), drawn.begin(), drawn.end());
  EXPECT_EQ(mapped[0].icon, icon);

  // It ran on the sample: the user log, the sample's save and the system context sit in the
  // sample's data folder, and the window placement was stored in the sample's settings section
  // at exit.
  for (const char* name : {"user.log", "sample.sdt", "persists.cfg"})
    EXPECT_TRUE(fs::exists(dir / "data" / "Vell" / "tessaro09sys" / "Sample" / name)) << name;
  std::ifstream values(dir / "config" / "vell-registry" / "SOFTWARE" / "Vell" / "tessaro09sys" / "Sample" / ".values");
  const std::string stored((std::istreambuf_iterator<char>(values)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find("MainWindowClientSizeX"), std::string::npos);
}

// The sample without one of its sound files: before any main window, the program shows the
// missing file in the system's message box; Escape there stops the start-up, nothing is played
// and no game window is made.
TEST_F(GameE2e, AMissingRequiredFileIsShownInABoxBeforeTheMainWindowAndEscapeAborts) {
  const fs::path game = dir / "game";
  fs::create_directories(game);
  const fs::path from = fs::path(VELL_SAMPLE_SCENARIO).parent_path();
  for (const fs::path& name : {fs::path(VELL_SAMPLE_SCENARIO).filename(), fs::path(vell::samples::kSampleArchive),
                              fs::path(vell::samples::kMusicFile)})
    fs::copy_file(from / name, game / name);
  start({"-s", (game / fs::path(VELL_SAMPLE_SCENARIO).filename()).string()});
  // The box is the first window the program maps.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  Window box = 0;
  while (!box && child > 0 && Clock::now() < deadline) {
    collectNotifications();
    for (const auto& [id, w] : windows)
      if (w.mapped && !w.destroyed) box = id;
    if (!box) ::usleep(5000);
  }
  ASSERT_NE(box, 0u) << "no box was shown";
  EXPECT_NE(windows[box].width, vell::samples::kSampleWidth);
  ::usleep(200000);  // the box reads keys once it has drawn itself
  EXPECT_EQ(vell::testsupport::runBashScript("xdotool windowfocus --sync " + std::to_string(box) +
                                             "\nxdotool key Escape\n"),
            0);
  const int status = watchUntilExit(std::chrono::seconds(20));
  ASSERT_NE(status, -1) << "Escape did not stop the start-up";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  for (const auto& w : mappedWindows()) EXPECT_NE(w.width, vell::samples::kSampleWidth) << "a game window was shown";
  EXPECT_FALSE(fs::exists(dir / "data" / "Vell" / "tessaro09sys" / "Sample" / "user.log"));
}

// SDL's "disk" driver plays the sound device in real time into a file: the sample's music is
// heard to its end before the program exits.
TEST_F(GameE2e, TheSampleScenarioPlaysItsMusicToItsEnd) {
  const fs::path played = dir / "played.raw";
  start({}, Environment{{}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played.string()}}, true});
  const int status = watchUntilExit(std::chrono::seconds(60), true);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << errors();
  std::ifstream in(played, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 16-bit stereo frames; the span from the first sound to the last is the music's length.
  std::size_t first = bytes.size(), last = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_LT(first, last) << "nothing was heard";
  EXPECT_GE((last - first) / 4, vell::samples::kMusicFrames * 9 / 10);
}

// The sample played off screen up to its first click wait: by the interpreter with the graph,
// image layer, button layer, message window and wait commands (its save going to a folder of its
// own), its tree at the window's size. The transitions are skipped ("VisualEffect" set to skip
// them) and the message is shown whole at once (speed 0): a skipped transition or reveal leaves
// the scene it ends on. The wait shows its two-frame mark after the message.
class HeadlessSample {
 public:
  HeadlessSample() : played_(VELL_SAMPLE_SCENARIO, vell::samples::kSampleWidth, vell::samples::kSampleHeight) {
    layerstest::AreaScene& scene = played_.scene;
    if (!scene.graphCommands || !scene.run->ok()) return;
    scene.graphCommands->effectsEnabled = false;
    *played_.messageSpeed = 0;
    scene.run->context->setContextFolder((saves_.path / "").u16string());
    // The buttons over the message window, their commands as the game's first run has them:
    // skipping on and off unavailable while the message is unread, the main menu, save and load
    // available, the others not there, which draws them all in their normal look but the skip
    // button. A button binds to its commands when it is made, so they are all in place first.
    class Unavailable final : public kiv::UserCmd {
     public:
      explicit Unavailable(std::u16string name) : UserCmd(std::move(name)) { disable(); }
      void execute() override { finish(0); }
    };
    for (const char16_t* name : {u"FastForwardOn", u"FastForwardOff"})
      scene.run->userCmds->add(std::make_shared<Unavailable>(name));
    for (const auto& command : {mainMenuCmd_, saveCmd_, loadCmd_}) scene.run->userCmds->add(command);
    scene.layers.registerType(
        std::make_shared<kiv::UserCmdLayerType>(&scene.run->reader, &scene.cameras, scene.run->userCmds.get()));
    buttonCommands_ = std::make_unique<kiv::UserCmdLayerCmdExecutor>(scene.layers);
    scene.run->decoder->addExecutor(buttonCommands_.get());
    marks_ = std::make_unique<kiv::TextWaitMarkManager>(&scene.run->reader, &scene.layers, played_.selector.get());
    click_ = std::make_unique<kiv::ClickCmdExecutor>(nullptr, &scene.run->execSpeed, marks_.get(), &scene.run->reader);
    select_ = std::make_unique<kiv::SelectCmdExecutor>(played_.selector.get(), &scene.layers, nullptr,
                                                       &scene.run->execSpeed, marks_.get(), &scene.run->reader,
                                                       scene.run->variables.get());
    scene.run->decoder->addExecutor(click_.get());
    scene.run->decoder->addExecutor(select_.get());
    scene.run->start();
    ok_ = scene.run->runUntilExecuting(0x60) && played_.area->getText() == vell::samples::sampleMessageText() &&
          played_.area->shownCount() == played_.area->elementCount() &&
          click_->waitState() == kiv::ClickCmdExecutor::kWaiting && marks_->marks().size() == 1;
  }
  ~HeadlessSample() {
    if (played_.scene.run && played_.scene.run->decoder) played_.scene.run->decoder->stop(0);
  }
  HeadlessSample(const HeadlessSample&) = delete;
  HeadlessSample& operator=(const HeadlessSample&) = delete;
  bool ok() const { return ok_; }
  std::shared_ptr<vell::image::ImageBRGB> render() const { return played_.scene.render(); }
  // Ends the click wait and plays on to the choice (the sounds, the movie and the timer it waits
  // for are not played here: their commands are passed over); false when it did not get there.
  bool toChoice() {
    if (!ok_) return false;
    click_->endWait(true);
    return played_.scene.run->runUntilExecuting(0x70) &&
           select_->selectState() == kiv::SelectCmdExecutor::kChoosing && select_->choices().size() == 2;
  }
  // A point of the option's text in the window, if it shows.
  std::optional<vell::Point> optionPoint(std::size_t option) const {
    if (option >= select_->choices().size()) return std::nullopt;
    const auto& c = select_->choices()[option];
    for (std::int32_t y = 0; y < vell::samples::kSampleHeight; ++y)
      for (std::int32_t x = 0; x < vell::samples::kSampleWidth; ++x)
        if (c.layer->hitInlineRange(*c.range, x, y)) {
          vell::Point p{x, y};
          if (played_.scene.root->convertPointFrom(c.layer.get(), p)) return p;
        }
    return std::nullopt;
  }
  // Takes the option and plays on to its branch's click wait; false when it did not get there.
  bool choose(std::int32_t option) {
    select_->choose(option);
    return played_.scene.run->runUntilExecuting(0x60) && click_->waitState() == kiv::ClickCmdExecutor::kWaiting &&
           marks_->marks().size() == 1;
  }
  std::u16string text() const { return played_.area->getText(); }

  // The scene with each frame of the wait mark (the first, then the second), the mark back at its
  // first frame after.
  std::vector<std::shared_ptr<vell::image::ImageBRGB>> renderFrames() const {
    std::vector<std::shared_ptr<vell::image::ImageBRGB>> out;
    if (!ok_ || marks_->marks().empty()) return out;
    kiv::TextWaitMark& mark = *marks_->marks()[0];
    for (int f = 0; f < 2; ++f) {
      out.push_back(render());
      const std::int32_t from = mark.currentFrame();
      for (int i = 0; i < 100 && mark.currentFrame() == from; ++i) mark.run();
    }
    return out;
  }

  // The scene with the main menu the scenario describes opened at the point, then with the
  // message history of the run, each as the built-in style sheet draws them.
  struct WithWindows {
    std::vector<std::shared_ptr<vell::image::ImageBRGB>> menu, history;  // per mark frame
    vell::Point loadItem;  // the middle of the menu's load button
  };
  WithWindows renderWindows(vell::Point pointer) {
    WithWindows out;
    if (!ok_ || !kiv::loadStyleSheet(u"", nullptr)) return out;
    // The game's own texts (the history's caption, its close button).
    if (vell::i18n::loadCatalog(kiv::kApplicationName)) vell::i18n::selectDomain(kiv::kApplicationName);
    vell::imagecompo::Component* root = played_.scene.root.get();
    const auto drain = [] {
      while (vell::core::MessagePump::getInstance().dispatchOne()) {
      }
    };
    // The menu's commands, idle as the game's are while the menu is open.
    class Idle final : public kiv::UserCmd {
     public:
      explicit Idle(const char16_t* name) : UserCmd(name) {}
      void execute() override { finish(1); }
    };
    kiv::UserCmdManager commands;
    for (const char16_t* name : {u"Save", u"Load", u"MessageHistory"}) commands.add(std::make_shared<Idle>(name));
    const auto options = played_.scene.run->reader.getOptionMap("MainMenu");
    const auto items = options ? options->findAs<kiv::SecOptionTuple>("Items") : nullptr;
    auto menu = vell::imagecompo::makeComponent<kiv::MainMenuWindowWul>(root, kiv::mainmenu::readItems(items, commands),
                                                                        commands, nullptr);
    // The main menu's command runs while its menu is open: its button shows disabled.
    mainMenuCmd_->start();
    menu->locateAt(pointer.x, pointer.y);
    menu->open(true);
    drain();
    out.menu = renderFrames();
    if (vell::wul::AbstractButton* load = menu->findButton("buttonload")) {
      vell::Point p{load->getRect().width / 2, load->getRect().height / 2};
      root->convertPointFrom(load, p);
      out.loadItem = p;
    }
    menu->close();
    mainMenuCmd_->finish(0);
    drain();
    auto history = vell::imagecompo::makeComponent<kiv::MessageHistoryWindowWul>(
        root, played_.history.get(), false, played_.scene.run->context.get(), nullptr);
    history->open(true);
    drain();
    out.history = renderFrames();
    history->close();
    drain();
    vell::wul::getStyleSheet().clear();
    return out;
  }

  // The scene with the game's save or load window over it, as the built-in style sheet draws it,
  // showing the save files of the folder (ending in a separator) as the game reads them; opened
  // from the main menu, whose command runs meanwhile.
  struct WithSaveWindow {
    std::vector<std::shared_ptr<vell::image::ImageBRGB>> picture;  // per mark frame and button look
    vell::Point slot7;  // the middle of slot 7's button
  };
  WithSaveWindow renderSaveWindow(bool save, const fs::path& folder, bool fromMenu = false) {
    WithSaveWindow out;
    if (!ok_ || !kiv::loadStyleSheet(u"", nullptr)) return out;
    if (vell::i18n::loadCatalog(kiv::kApplicationName)) vell::i18n::selectDomain(kiv::kApplicationName);
    kiv::ContextSummaryString::registerType();
    kiv::ContextSummaryInt::registerType();
    kiv::ContextSummaryDate::registerType();
    kiv::ContextSummaryImage::registerType();
    // The save files' names and header as the game's assembly sets them.
    kiv::AppBaseTraits record;
    if (!record.openScenario(fs::path(VELL_SAMPLE_SCENARIO).u16string()) || !kiv::AppBaseTraits::steps()[0].run(record))
      return out;
    record.contextManager->setContextFolder(folder.u16string());
    kiv::UserSaveLoadProxy proxy(record.contextManager);
    vell::imagecompo::Component* root = played_.scene.root.get();
    kiv::MessageBoxFactoryWul boxes(root);
    if (fromMenu) mainMenuCmd_->start();
    auto window = vell::imagecompo::makeComponent<tessaro09sys::SaveWindow>(
        root, save, u"", proxy, &boxes);
    window->open(true);
    while (vell::core::MessagePump::getInstance().dispatchOne()) {
    }
    vell::wul::UIComponent* slot = window->slotButton(7);
    vell::Point p{slot->getRect().width / 2, slot->getRect().height / 2};
    root->convertPointFrom(slot, p);
    out.slot7 = p;
    // The window's command runs while it is open, so its button may show disabled; when the
    // window shows first, the button can still be in its normal look.
    out.picture = renderFrames();
    const std::shared_ptr<MainMenuCmd>& command = save ? saveCmd_ : loadCmd_;
    command->start();
    while (vell::core::MessagePump::getInstance().dispatchOne()) {
    }
    for (auto& frame : renderFrames()) out.picture.push_back(std::move(frame));
    command->finish(0);
    if (fromMenu) mainMenuCmd_->finish(0);
    window->close();
    while (vell::core::MessagePump::getInstance().dispatchOne()) {
    }
    vell::wul::getStyleSheet().clear();
    return out;
  }

  // The settings window over the scene as F2 opens it, with its second tab (the volumes)
  // chosen, then with the first class's "Min" pressed; and where the player clicks for each.
  struct WithConfig {
    std::shared_ptr<vell::image::ImageBRGB> soundTab, muted;
    vell::Point tabButton, minButton, okButton, cancelButton;
  };
  WithConfig renderConfig() {
    WithConfig out;
    if (!ok_ || !kiv::loadStyleSheet(u"", nullptr)) return out;
    if (vell::i18n::loadCatalog(kiv::kApplicationName)) vell::i18n::selectDomain(kiv::kApplicationName);
    vell::imagecompo::Component* root = played_.scene.root.get();
    const auto drain = [] {
      while (vell::core::MessagePump::getInstance().dispatchOne()) {
      }
    };
    const auto centre = [root](vell::imagecompo::Component* c) {
      vell::Point p{c->getRect().x + c->getRect().width / 2, c->getRect().y + c->getRect().height / 2};
      root->convertPointFrom(c, p);
      return p;
    };
    kiv::ConfigContext context;
    context.scenario = &played_.scene.run->reader;
    context.settings = std::make_shared<kiv::UserSettingManager>();
    context.audio = std::make_shared<kiv::AudioManager>(played_.scene.run->reader);
    auto window = vell::imagecompo::makeComponent<kiv::ConfigWindowWul>(root, context, nullptr);
    window->open(true);
    drain();
    vell::wul::AbstractButton* tab = window->tabHeader()->group().getButton(1);
    // The volumes of the sound tab (the general tab has rows of the same ids).
    vell::wul::UIComponent* soundTab = window->findById("tab1-panel");
    auto* min = soundTab ? dynamic_cast<vell::wul::AbstractButton*>(soundTab->findById("sound-class0-min")) : nullptr;
    if (!tab || !min) return out;
    tab->setSelected(true);
    drain();
    out.soundTab = render();
    out.tabButton = centre(tab);
    out.minButton = centre(min);
    out.okButton = centre(window->okButton());
    out.cancelButton = centre(window->cancelButton());
    min->fireActionPerformed();
    drain();
    out.muted = render();
    window->close();
    drain();
    vell::wul::getStyleSheet().clear();
    return out;
  }

 private:
  const layerstest::TempFolder saves_;
  // Stays running from its start to its finish.
  class MainMenuCmd final : public kiv::UserCmd {
   public:
    explicit MainMenuCmd(const char16_t* name = u"MainMenu") : UserCmd(name) {}
    void execute() override {}
  };
  const std::shared_ptr<MainMenuCmd> mainMenuCmd_ = std::make_shared<MainMenuCmd>();
  const std::shared_ptr<MainMenuCmd> saveCmd_ = std::make_shared<MainMenuCmd>(u"Save");
  const std::shared_ptr<MainMenuCmd> loadCmd_ = std::make_shared<MainMenuCmd>(u"Load");
  texttest::MessageAreaScene played_;
  std::unique_ptr<kiv::TextWaitMarkManager> marks_;
  std::unique_ptr<kiv::ClickCmdExecutor> click_;
  std::unique_ptr<kiv::SelectCmdExecutor> select_;
  std::unique_ptr<kiv::UserCmdLayerCmdExecutor> buttonCommands_;
  bool ok_ = false;
};

// The sample's scene at its first click wait as the headless run draws it, the mark blinking
// between its two frames; a left click on the scene ends the wait and the sample goes on (the
// player pressing through the rest) to its end.
TEST_F(GameE2e, TheSampleShowsTheSceneItsLayersAndMessageWindowDrawHeadless) {
  namespace samples = vell::samples;
  const HeadlessSample sample;
  ASSERT_TRUE(sample.ok());
  const Pictures frames = sample.renderFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*frames[0], *frames[1], "mark-frames")) << "the mark blinks";
  const auto& expected = frames[0];
  // The headless scene is the background with the character over it and the framed message.
  const auto background = samples::drawSampleBackground();
  const auto character = samples::drawSampleCharacter();
  EXPECT_EQ(expected->getPixelRgb(5, 5), background->getPixelRgb(5, 5));
  EXPECT_EQ(expected->getPixelRgb(samples::kCharacterX + 60, samples::kCharacterY + 100),
            character->getPixelRgb(60, 100));
  const int inFrame = samples::kMessageY + samples::kMessageHeight;
  EXPECT_NE(expected->getPixelRgb(samples::kMessageX + 300, inFrame),
            background->getPixelRgb(samples::kMessageX + 300, inFrame));

  start({});
  ASSERT_EQ(runUntilShown(child, frames, "window", std::chrono::seconds(90)), "");
  ASSERT_GT(child, 0) << "the program ended at the click wait";
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 5 5\nxdotool click 1\n"), 0);
  EXPECT_TRUE(runUntilGone(child, frames, std::chrono::seconds(10))) << "the click did not end the wait";
  if (child > 0) {
    const int status = watchUntilExit(std::chrono::seconds(60), true);
    ASSERT_NE(status, -1) << "the program did not end with the scenario";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// The choice under real input: the scene at the choice as the headless run draws it (after a
// left click ended the first wait), a left click on the second option, then the scene at that
// branch's click wait, drawn headless after the same pick, so the river branch was taken; Return
// ends that wait and the sample plays to its end.
TEST_F(GameE2e, AClickOnTheSecondOptionTakesItsBranchAsTheHeadlessRunDoes) {
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok());
  const Pictures firstWait = sample.renderFrames();
  ASSERT_TRUE(sample.toChoice());
  const Pictures choice = {sample.render()};
  const auto river = sample.optionPoint(1);
  ASSERT_TRUE(river.has_value());
  ASSERT_TRUE(sample.choose(1));
  EXPECT_EQ(sample.text(), vell::samples::kRiverLine);
  const Pictures branch = sample.renderFrames();
  ASSERT_EQ(branch.size(), 2u);

  start({});
  ASSERT_EQ(runUntilShown(child, firstWait, "first-wait", std::chrono::seconds(90)), "");
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 5 5\nxdotool click 1\n"), 0);
  ASSERT_EQ(runUntilShown(child, choice, "choice", std::chrono::seconds(90)), "");
  ASSERT_GT(child, 0);
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync " + std::to_string(river->x) + " " +
                            std::to_string(river->y) + "\nxdotool click 1\n"),
            0);
  EXPECT_EQ(runUntilShown(child, branch, "river", std::chrono::seconds(20)), "") << "the river branch was not taken";
  ASSERT_GT(child, 0);
  ASSERT_EQ(xdotoolInWindow("xdotool key Return\n"), 0);
  const int status = watchUntilExit(std::chrono::seconds(30));
  ASSERT_NE(status, -1) << "the program did not end with the scenario";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The player's real clicks and wheel on the sample's scene: the right button opens the main menu
// at the pointer, Escape closes it, the wheel turned away opens the message history with the
// sample's message, Escape closes that too; each window looks as the headless render draws it,
// and the scenario, paused while they were open, goes on to its end.
TEST_F(GameE2e, TheRightButtonOpensTheMainMenuAndTheWheelTheHistoryAsDrawnHeadless) {
  const vell::Point pointer{180, 120};
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok());
  const Pictures scene = sample.renderFrames();
  const HeadlessSample::WithWindows windows = sample.renderWindows(pointer);
  ASSERT_EQ(scene.size(), 2u);
  ASSERT_EQ(windows.menu.size(), 2u);
  ASSERT_EQ(windows.history.size(), 2u);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*scene[0], *windows.menu[0], "menu-over-scene"));
  EXPECT_FALSE(vell::testsupport::imagesEqual(*scene[0], *windows.history[0], "history-over-scene"));

  start({});
  ASSERT_EQ(runUntilShown(child, scene, "scene", std::chrono::seconds(90)), "");
  const auto xdotool = xdotoolInWindow;
  ASSERT_EQ(xdotool("xdotool mousemove --window $w --sync " + std::to_string(pointer.x) + " " +
                    std::to_string(pointer.y) + "\nxdotool click 3\n"),
            0);
  EXPECT_EQ(runUntilShown(child, windows.menu, "menu", std::chrono::seconds(10)), "");
  ASSERT_GT(child, 0) << "the scenario went on while the menu was open";
  ASSERT_EQ(xdotool("xdotool key Escape\n"), 0);
  EXPECT_EQ(runUntilShown(child, scene, "menu-closed", std::chrono::seconds(10)), "");
  ASSERT_GT(child, 0);
  ASSERT_EQ(xdotool("xdotool click 4\n"), 0);
  EXPECT_EQ(runUntilShown(child, windows.history, "history", std::chrono::seconds(10)), "");
  ASSERT_GT(child, 0) << "the scenario went on while the history was open";
  ASSERT_EQ(xdotool("xdotool key Escape\n"), 0);
  const int status = watchUntilExit(std::chrono::seconds(60), true);
  ASSERT_NE(status, -1) << "the program did not end with the scenario";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The player's save and load with real keys and clicks: S opens the save window, a click on slot
// 7 and Enter in its confirmation save there (with a typed comment); the main menu's load item
// opens the load window with the save's thumbnail and date in slot 7, and Enter on it loads it
// back. F5 saves quickly, F9 loads the quick save. Each window looks as the headless render of
// the same files draws it, and the scenario, paused meanwhile, goes on to its end.
TEST_F(GameE2e, ThePlayerSavesIntoSlot7AndLoadsItBackThroughTheSaveWindows) {
  const fs::path saves = dir / "data" / "Vell" / "tessaro09sys" / "Sample";
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok());
  const Pictures scene = sample.renderFrames();
  const fs::path empty = dir / "no-saves";
  fs::create_directories(empty);
  const HeadlessSample::WithSaveWindow saveWindow = sample.renderSaveWindow(true, empty / "");
  ASSERT_EQ(saveWindow.picture.size(), 4u);

  start({});
  ASSERT_EQ(runUntilShown(child, scene, "scene", std::chrono::seconds(90)), "");
  const auto xdotool = [](const std::string& commands) {
    return vell::testsupport::runBashScript("set -e\nw=$(xdotool search --name '^tessaro09sys$' | head -1)\n"
                                            "xdotool windowfocus --sync $w\n" + commands);
  };
  const auto at = [](vell::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
  const auto waitForFile = [](const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) ::usleep(20000);
    return fs::exists(path);
  };
  // The pointer off the window's buttons, so that none shows hovered.
  ASSERT_EQ(xdotool("xdotool mousemove --window $w --sync 2 2\nxdotool key s\n"), 0);
  EXPECT_EQ(runUntilShown(child, saveWindow.picture, "save-window", std::chrono::seconds(10)), "");
  ASSERT_GT(child, 0) << "the scenario went on while the save window was open";
  ASSERT_EQ(xdotool("xdotool mousemove --window $w --sync " + at(saveWindow.slot7) +
                    "\nxdotool click 1\nsleep 1.5\nxdotool type --delay 50 memo\nxdotool key Return\n"
                    "xdotool mousemove --window $w --sync 2 2\n"),
            0);
  ASSERT_TRUE(waitForFile(saves / "slot007.sdt"));
  ASSERT_EQ(xdotool("sleep 0.3\nxdotool key Escape\n"), 0);
  EXPECT_EQ(runUntilShown(child, scene, "save-window-closed", std::chrono::seconds(10)), "");

  // What the load window shows of the game's own files, opened from the menu at the pointer.
  const vell::Point pointer{180, 120};
  const vell::Point loadItem = sample.renderWindows(pointer).loadItem;
  const HeadlessSample::WithSaveWindow loadWindow = sample.renderSaveWindow(false, saves / "", true);
  ASSERT_EQ(loadWindow.picture.size(), 4u);
  ASSERT_EQ(xdotool("xdotool mousemove --window $w --sync " + at(pointer) + "\nxdotool click 3\nsleep 0.5\n"
                    "xdotool mousemove --window $w --sync " + at(loadItem) + "\nxdotool click 1\n"
                    "xdotool mousemove --window $w --sync 2 2\n"),
            0);
  EXPECT_EQ(runUntilShown(child, loadWindow.picture, "load-window", std::chrono::seconds(10)), "");
  ASSERT_GT(child, 0) << "the scenario went on while the load window was open";
  ASSERT_EQ(xdotool("xdotool mousemove --window $w --sync " + at(loadWindow.slot7) +
                    "\nxdotool click 1\nsleep 1.5\nxdotool key Return\nxdotool mousemove --window $w --sync 2 2\n"),
            0);
  EXPECT_EQ(runUntilShown(child, scene, "loaded", std::chrono::seconds(10)), "");

  // The quick save and the quick load from their keys.
  ASSERT_EQ(xdotool("xdotool key F5\nsleep 1.5\nxdotool key Return\n"), 0);
  EXPECT_TRUE(waitForFile(saves / "quick0.sdt"));
  ASSERT_EQ(xdotool("xdotool key F9\nsleep 1.5\nxdotool key Return\n"), 0);
  const int status = watchUntilExit(std::chrono::seconds(60), true);
  ASSERT_NE(status, -1) << "the program did not end with the scenario";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The comment typed into the confirmation is the save's.
  kiv::AppBaseTraits record;
  ASSERT_TRUE(record.openScenario(fs::path(VELL_SAMPLE_SCENARIO).u16string()));
  ASSERT_TRUE(kiv::AppBaseTraits::steps()[0].run(record));
  record.contextManager->setContextFolder((saves / "").u16string());
  const auto summary = record.contextManager->readSlotSummary(7);
  ASSERT_NE(summary, nullptr);
  const auto* comment = summary->findAs<kiv::ContextSummaryString>("comment");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->text(), u"memo");
}

// The stored value of a setting of the game's section ("" when none was written).
std::string storedValue(const fs::path& config, const std::string& name) {
  if (!fs::exists(config)) return "";
  for (const auto& entry : fs::recursive_directory_iterator(config)) {
    if (entry.path().filename() != ".values") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      const std::size_t space = line.find(' ');
      if (eq != std::string::npos && space != std::string::npos && line.substr(space + 1, eq - space - 1) == name)
        return line.substr(eq + 1);
    }
  }
  return "";
}

// The player's F2 opens the settings window over the paused scene; a click on its second tab
// shows the volumes, a click on "Min" mutes the music at once, each as the headless render
// draws it; OK keeps the volume, which reaches the settings store at exit, and Cancel gives the
// old one back. One run of the program each.
class GameE2eConfig : public GameE2e {
 protected:
  void playWithTheSettingsWindow(bool keep) {
    HeadlessSample sample;
    ASSERT_TRUE(sample.ok());
    const Pictures scene = sample.renderFrames();
    const HeadlessSample::WithConfig config = sample.renderConfig();
    ASSERT_TRUE(config.soundTab && config.muted);
    EXPECT_FALSE(vell::testsupport::imagesEqual(*config.soundTab, *config.muted, "muted-differs"));
    const auto xdotool = [](const std::string& commands) {
      return vell::testsupport::runBashScript("set -e\nw=$(xdotool search --name '^tessaro09sys$' | head -1)\n"
                                              "xdotool windowfocus --sync $w\n" + commands);
    };
    // Clicks at a point of the client area, the pointer then moved off every button.
    const auto clickAt = [&](vell::Point p) {
      return xdotool("xdotool mousemove --window $w --sync " + std::to_string(p.x) + " " + std::to_string(p.y) +
                     "\nxdotool click 1\nxdotool mousemove --window $w --sync 2 2\n");
    };
    start({});
    ASSERT_EQ(runUntilShown(child, scene, "scene", std::chrono::seconds(90)), "");
    ASSERT_EQ(xdotool("xdotool mousemove --window $w --sync 2 2\nxdotool key F2\n"), 0);
    ASSERT_EQ(clickAt(config.tabButton), 0);
    EXPECT_EQ(runUntilShown(child, {config.soundTab}, "sound-tab", std::chrono::seconds(10)), "");
    ASSERT_GT(child, 0) << "the scenario went on while the window was open";
    ASSERT_EQ(clickAt(config.minButton), 0);
    EXPECT_EQ(runUntilShown(child, {config.muted}, "muted", std::chrono::seconds(10)), "");
    ASSERT_GT(child, 0);
    ASSERT_EQ(clickAt(keep ? config.okButton : config.cancelButton), 0);
    const int status = watchUntilExit(std::chrono::seconds(60), true);
    ASSERT_NE(status, -1) << "the program did not end with the scenario";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(storedValue(dir / "config", "AudioClass0Volume"), keep ? "0" : "10000");
  }
};

TEST_F(GameE2eConfig, F2OpensTheSettingsWindowAndOkKeepsItsVolumeChange) { playWithTheSettingsWindow(true); }

TEST_F(GameE2eConfig, F2OpensTheSettingsWindowAndCancelGivesTheOldVolumeBack) { playWithTheSettingsWindow(false); }

// The first frame the player sees, from process start: the window is drawn into before the
// sample ends. The times are recorded with the test's result (no limit is set on them here).
TEST_F(GameE2e, ItPresentsAFrameInItsMainWindowOnTheSampleScenario) {
  ASSERT_TRUE(haveDamage) << "the X server reports no drawing (no DAMAGE extension)";
  start({});
  const int status = watchUntilExit(std::chrono::seconds(60), true);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto mapped = mappedWindows();
  ASSERT_EQ(mapped.size(), 1u);
  const SeenWindow& w = mapped[0];
  ASSERT_NE(w.firstDrawnAt, Clock::time_point{}) << "the main window was never drawn into";
  EXPECT_GE(w.firstDrawnAt, w.mappedAt);
  const auto msSinceStart = [&](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - startedAt).count();
  };
  RecordProperty("mapped_ms", std::to_string(msSinceStart(w.mappedAt)));
  RecordProperty("first_frame_ms", std::to_string(msSinceStart(w.firstDrawnAt)));
  std::printf("process start to the main window mapped: %.1f ms, to its first frame: %.1f ms\n",
              msSinceStart(w.mappedAt), msSinceStart(w.firstDrawnAt));
}

TEST_F(GameE2e, WithoutADisplayItSaysWhyOnStandardErrorAndExitsNonZero) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    std::string reason;
  };
  const Case cases[] = {
      {{}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},  // a console or a service
      {{{"DISPLAY", ":31999"}}, "no display could be opened (DISPLAY=:31999)"},  // no server there
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> set = c.set;
    set.emplace_back("VELL_PLATFORM", "sdl");
    start({}, Environment{{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, set, true});
    const int status = watchUntilExit(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << "the program went on without a display";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = errors();
    EXPECT_NE(said.find("Cannot start the video subsystem."), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_TRUE(mappedWindows().empty());
    // It stopped before the start-up: no scenario was opened, no user log begun.
    EXPECT_FALSE(fs::exists(dir / "data" / "Vell"));
  }
}

// Another client destroys the main window (a tool, a broken window manager) while the game
// presents its transitions: the game ends as it does when its window is closed, with exit code 0
// and the window placement stored, where it used to die of the X errors its requests raised.
TEST_F(GameE2e, AWindowDestroyedByAnotherClientEndsTheGameAsItsCloseDoes) {
  ASSERT_TRUE(haveDamage) << "the X server reports no drawing (no DAMAGE extension)";
  start({}, Environment{{}, {}, true});
  Window game = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!game && child > 0 && Clock::now() < deadline) {
    collectNotifications();
    for (const auto& [id, w] : windows)
      if (w.mapped && !w.destroyed && w.firstDrawnAt != Clock::time_point{}) game = id;
    if (!game) ::usleep(2000);
  }
  ASSERT_NE(game, 0u) << "the game never drew into a window";
  XDestroyWindow(display, game);
  XSync(display, False);
  const int status = watchUntilExit(std::chrono::seconds(30));
  ASSERT_NE(status, -1) << "the game went on without its window";
  ASSERT_TRUE(WIFEXITED(status)) << errors();
  EXPECT_EQ(WEXITSTATUS(status), 0) << errors();
  std::ifstream values(dir / "config" / "vell-registry" / "SOFTWARE" / "Vell" / "tessaro09sys" / "Sample" / ".values");
  const std::string stored((std::istreambuf_iterator<char>(values)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find("MainWindowClientSizeX"), std::string::npos);
}

// The screen searched for the picture, pixel for pixel: for a window the X server does not know
// (a client of a compositor nested in it). `seen` gets the whole screen.
std::optional<std::string> findOnScreen(const vell::image::ImageBRGB& expected,
                                        std::shared_ptr<vell::image::ImageBRGB>& seen) {
  const auto shot = vell::testsupport::takeRootScreenshot();
  if (!shot) return std::nullopt;
  seen = vell::image::ImageBRGB::create(shot->width, shot->height, 4);
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x) seen->setPixel(x, y, 0xFF000000u | shot->at(x, y));
  const int w = expected.width(), h = expected.height();
  std::vector<std::uint32_t> want(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) want[static_cast<std::size_t>(y) * w + x] = expected.getPixelRgb(x, y);
  // A sparse grid first: a scene of plain rows matches long runs at wrong places.
  std::vector<std::pair<int, int>> probes;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) probes.emplace_back(i * (w - 1) / 15, j * (h - 1) / 15);
  const auto matchesAt = [&](int left, int top, const auto& points) {
    for (const auto& [x, y] : points)
      if (shot->at(left + x, top + y) != want[static_cast<std::size_t>(y) * w + x]) return false;
    return true;
  };
  std::vector<std::pair<int, int>> all;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) all.emplace_back(x, y);
  for (int top = 0; top + h <= shot->height; ++top)
    for (int left = 0; left + w <= shot->width; ++left)
      if (matchesAt(left, top, probes) && matchesAt(left, top, all)) return "";
  return "the picture is nowhere on the screen";
}

// Weston nested in the test's X server (its x11 back-end, the pixman renderer), its socket in
// the runtime folder; ready once its systemd-notify module says so on the socket named by
// NOTIFY_SOCKET. Its output goes to `log`.
class NestedWeston {
 public:
  NestedWeston(const fs::path& runtime, const std::string& socketName, const fs::path& log) {
    const fs::path notifyPath = runtime / "weston-notify";
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", notifyPath.c_str());
    if (notify < 0 || ::bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("NOTIFY_SOCKET", notifyPath.c_str(), 1);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) std::_Exit(126);
      const std::string socketArg = "--socket=" + socketName;
      ::execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman", "--no-config", "--width=1024",
               "--height=768", "--idle-time=0", "--modules=systemd-notify.so", socketArg.c_str(),
               static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    pollfd p{notify, POLLIN, 0};
    char message[256] = {};
    if (pid_ > 0 && ::poll(&p, 1, 20000) == 1) {
      const ssize_t n = ::recv(notify, message, sizeof message - 1, 0);
      ready_ = n > 0 && std::string(message, static_cast<std::size_t>(n)).find("READY=1") != std::string::npos;
    }
    ::close(notify);
  }
  ~NestedWeston() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  NestedWeston(const NestedWeston&) = delete;
  NestedWeston& operator=(const NestedWeston&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A Wayland session without X: the game, a client of the nested Weston, shows the sample's scene
// at its first click wait pixel for pixel as the headless run draws it (SDL's Wayland driver has
// no window framebuffer of its own: the window surface is backed by SDL's renderer), and a
// termination signal ends it as a close does.
TEST_F(GameE2e, UnderWaylandItShowsTheSceneTheHeadlessRunDraws) {
  const HeadlessSample sample;
  ASSERT_TRUE(sample.ok());
  const Pictures frames = sample.renderFrames();
  // The pointer outside the compositor's window (its top-left 1024 x 768 of the screen), so it
  // draws no cursor over the scene.
  ASSERT_EQ(vell::testsupport::runBashScript("xdotool mousemove --sync 1279 1023\n"), 0);
  const NestedWeston weston(dir / "run", "wayland-vell", dir / "weston.log");
  ASSERT_TRUE(weston.ready()) << "weston did not start (see " << (dir / "weston.log") << ")";
  // In a sanitizer build the game's exit would report what the Wayland stack keeps to the end
  // (libdecor's and libwayland's allocations, and those of libraries SDL has unloaded by then,
  // which no suppression can name): its leak check is off here; the runs under X11 keep it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck = std::string(asan ? asan : "") + ":detect_leaks=0";
  start({}, Environment{{"DISPLAY"},
                        {{"WAYLAND_DISPLAY", "wayland-vell"}, {"SDL_VIDEODRIVER", "wayland"}, {"ASAN_OPTIONS", noLeakCheck}},
                        true});
  ASSERT_EQ(runUntilShown(child, frames, "wayland", std::chrono::seconds(90), findOnScreen), "") << errors();
  ASSERT_GT(child, 0);
  ::kill(child, SIGTERM);
  const int status = watchUntilExit(std::chrono::seconds(30));
  ASSERT_NE(status, -1) << "the game went on after the signal";
  ASSERT_TRUE(WIFEXITED(status)) << errors();
  EXPECT_EQ(WEXITSTATUS(status), 0) << errors();
}

// No input reaches an off-screen window, so the sample waits at its first click: the program is
// seen running its scenario (the user log begun, no video error) and then stopped.
TEST_F(GameE2e, SdlsOffscreenDriverServesWhenItIsAskedForByName) {
  start({}, Environment{{"DISPLAY", "WAYLAND_DISPLAY"}, {{"VELL_PLATFORM", "sdl"}, {"SDL_VIDEODRIVER", "offscreen"}}, true});
  const fs::path log = dir / "data" / "Vell" / "tessaro09sys" / "Sample" / "user.log";
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  int status = 0;
  bool ended = false;
  while (!fs::exists(log) && Clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      child = -1;
      ended = true;
      break;
    }
    ::usleep(20000);
  }
  ::usleep(500000);
  if (!ended && ::waitpid(child, &status, WNOHANG) == child) {
    child = -1;
    ended = true;
  }
  EXPECT_FALSE(ended) << "it ended before its first click wait: " << errors();
  EXPECT_TRUE(fs::exists(log));
  EXPECT_EQ(errors().find("Cannot start the video subsystem."), std::string::npos);
}

}  // namespace
