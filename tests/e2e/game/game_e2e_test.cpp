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
#include "engine/context/summary.h"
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

// Last: its macros (None, Bool, Status) would break the headers above.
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

  // It ran on the sample: the user log, the save on exit and the system context sit in the
  // sample's data folder, and the window placement was stored in the sample's settings section
  // at exit.
  for (const char* name : {"user.log", "onexit.sdt", "persists.cfg"})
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

// The sample played off screen page by page: by the interpreter with the graph, image layer,
// button layer, message window and wait commands (its saves going to a folder of its own), its
// tree at the window's size. The transitions are skipped ("VisualEffect" set to skip them) and
// the pages are shown whole at once (speed 0): a skipped transition or reveal leaves the scene it
// ends on. The commands it has no executor for (sounds, the movie, the stage, the event wait) are
// passed over. Each click wait shows its two-frame mark after the page.
class HeadlessSample {
 public:
  HeadlessSample() : played_(VELL_SAMPLE_SCENARIO, vell::samples::kSampleWidth, vell::samples::kSampleHeight) {
    layerstest::AreaScene& scene = played_.scene;
    if (!scene.graphCommands || !scene.run->ok()) return;
    scene.graphCommands->effectsEnabled = false;
    *played_.messageSpeed = 0;
    scene.run->context->setContextFolder((saves_.path / "").u16string());
    // The pages' save points stay queued, as the game keeps them for the history's jumps.
    scene.run->context->setQueueLength(vell::samples::kPageCount + 1);
    // The buttons over the message window, their commands as the game's first run has them:
    // skipping on and off unavailable while the page is unread, the main menu, save and load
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
    ok_ = atWait() && page() == vell::samples::kPageWind &&
          played_.area->getText() == vell::samples::samplePageText(vell::samples::kPageWind);
  }
  ~HeadlessSample() {
    if (played_.scene.run && played_.scene.run->decoder) played_.scene.run->decoder->stop(0);
  }
  HeadlessSample(const HeadlessSample&) = delete;
  HeadlessSample& operator=(const HeadlessSample&) = delete;
  bool ok() const { return ok_; }
  std::shared_ptr<vell::image::ImageBRGB> render() const { return played_.scene.render(); }
  std::int32_t page() const { return played_.scene.run->intVar(vell::samples::kPage); }

  // Plays on to the click wait of the page (the choice taken by `option` on the way); false when
  // it did not get there.
  bool toPage(std::int32_t wanted, std::int32_t option = 0) {
    if (!ok_) return false;
    while (page() != wanted || click_->waitState() != kiv::ClickCmdExecutor::kWaiting) {
      if (select_->selectState() == kiv::SelectCmdExecutor::kChoosing) {
        select_->choose(option);
      } else if (click_->waitState() == kiv::ClickCmdExecutor::kWaiting) {
        click_->endWait(true);
      }
      if (!atWait()) return false;
    }
    return true;
  }
  // Plays on to the choice; false when it did not get there.
  bool toChoice() {
    if (!toPage(vell::samples::kPageFriend)) return false;
    click_->endWait(true);
    return atWait() && select_->selectState() == kiv::SelectCmdExecutor::kChoosing && select_->choices().size() == 2;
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
  std::u16string text() const { return played_.area->getText(); }
  // The scene with the message window (and its buttons) hidden, as the player hides it.
  std::shared_ptr<vell::image::ImageBRGB> renderHidden() const {
    played_.area->setVisible(false);
    auto out = render();
    played_.area->setVisible(true);
    return out;
  }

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

  // The scene with the message history of the run over it as the built-in style sheet draws it
  // (the wheel opens it); where the page with the voice is, and the first page's load button.
  struct WithHistory {
    std::vector<std::shared_ptr<vell::image::ImageBRGB>> picture;  // per mark frame
    std::optional<vell::Point> callPage, firstLoad;
  };
  WithHistory renderHistory() {
    WithHistory out;
    if (!ok_ || !kiv::loadStyleSheet(u"", nullptr)) return out;
    if (vell::i18n::loadCatalog(kiv::kApplicationName)) vell::i18n::selectDomain(kiv::kApplicationName);
    vell::imagecompo::Component* root = played_.scene.root.get();
    const auto drain = [] {
      while (vell::core::MessagePump::getInstance().dispatchOne()) {
      }
    };
    const auto centre = [root](vell::imagecompo::Component* c) {
      vell::Point p{c->getRect().width / 2, c->getRect().height / 2};
      root->convertPointFrom(c, p);
      return p;
    };
    auto history = vell::imagecompo::makeComponent<kiv::MessageHistoryWindowWul>(
        root, played_.history.get(), false, played_.scene.run->context.get(), nullptr);
    history->open(true);
    drain();
    out.picture = renderFrames();
    for (const auto& button : history->box()->pageButtons()) {
      if (button->pageIndex() == 0 && button->loadButton()) out.firstLoad = centre(button->loadButton());
      if (button->pageIndex() == 2) out.callPage = centre(button.get());
    }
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
    vell::Point slot7;   // the middle of slot 7's button
    vell::Point onExit;  // the middle of the save-on-exit entry's button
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
        root, save, record.getSaveOnExitFileName(), proxy, &boxes);
    window->open(true);
    while (vell::core::MessagePump::getInstance().dispatchOne()) {
    }
    vell::wul::UIComponent* slot = window->slotButton(7);
    vell::Point p{slot->getRect().width / 2, slot->getRect().height / 2};
    root->convertPointFrom(slot, p);
    out.slot7 = p;
    if (vell::wul::UIComponent* entry = window->saveOnExitButton()) {
      vell::Point q{entry->getRect().width / 2, entry->getRect().height / 2};
      root->convertPointFrom(entry, q);
      out.onExit = q;
    }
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
    // Per mark frame: the scenario is paused under the window, its mark in either frame.
    std::vector<std::shared_ptr<vell::image::ImageBRGB>> soundTab, muted;
    vell::Point tabButton, minButton, okButton, cancelButton, speedSlider;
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
    // The general tab's first item, where the game has it (the volumes' tab does not show it).
    context.settings->add(std::make_shared<kiv::SettingItemUserMessageSpeed>(std::make_shared<std::int32_t>(100)));
    context.audio = std::make_shared<kiv::AudioManager>(played_.scene.run->reader);
    auto window = vell::imagecompo::makeComponent<kiv::ConfigWindowWul>(root, context, nullptr);
    window->open(true);
    drain();
    if (vell::wul::UIComponent* speed = window->findById("slider_UserMessageSpeed")) {
      vell::Point p{speed->getRect().width / 2, speed->getRect().height / 2};
      root->convertPointFrom(speed, p);
      out.speedSlider = p;
    }
    vell::wul::AbstractButton* tab = window->tabHeader()->group().getButton(1);
    // The volumes of the sound tab (the general tab has rows of the same ids).
    vell::wul::UIComponent* soundTab = window->findById("tab1-panel");
    auto* min = soundTab ? dynamic_cast<vell::wul::AbstractButton*>(soundTab->findById("sound-class0-min")) : nullptr;
    if (!tab || !min) return out;
    tab->setSelected(true);
    drain();
    out.soundTab = renderFrames();
    out.tabButton = centre(tab);
    out.minButton = centre(min);
    out.okButton = centre(window->okButton());
    out.cancelButton = centre(window->cancelButton());
    min->fireActionPerformed();
    drain();
    out.muted = renderFrames();
    window->close();
    drain();
    vell::wul::getStyleSheet().clear();
    return out;
  }

 private:
  // Runs on until a click wait shows its mark or the choice waits; false when the scenario ended
  // or stopped on its way.
  bool atWait() {
    vell::testsupport::ScenarioRunner& run = *played_.scene.run;
    for (int i = 0; i < 1'000'000; ++i) {
      const auto state = run.decoder->state();
      if (state == kiv::Decoder::kStopped) return false;
      if (state == kiv::Decoder::kExecuting &&
          ((run.decoder->currentCode() == 0x60 && click_->waitState() == kiv::ClickCmdExecutor::kWaiting &&
            marks_->marks().size() == 1) ||
           (run.decoder->currentCode() == 0x70 && select_->selectState() == kiv::SelectCmdExecutor::kChoosing)))
        return true;
      if (!run.pass()) return false;
    }
    return false;
  }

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

std::string at(vell::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
// A left click at a point of the client area, the pointer then moved off every button.
int clickAt(vell::Point p) {
  return xdotoolInWindow("xdotool mousemove --window $w --sync " + at(p) +
                         "\nxdotool click 1\nxdotool mousemove --window $w --sync 2 2\n");
}
int pressKey(const std::string& key) { return xdotoolInWindow("xdotool key " + key + "\n"); }


using std::chrono::seconds;
namespace samples = vell::samples;

// Waits until the window shows what it showed one or two looks before (the input sent has been
// taken in, a reveal is over; a blinking mark alternates between two pictures), for the time at
// most.
// Waits (up to `limit`) until the screen stays as it is (or only blinks between two pictures, a
// wait mark's) for four looks in a row: a reveal the game is slow to draw is not taken for a
// page shown whole. The pictures last seen.
std::vector<std::vector<std::uint32_t>> waitForStillScreen(pid_t& child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::vector<std::uint32_t>> looks;
  const auto pictures = [&looks] {
    std::vector<std::vector<std::uint32_t>> distinct;
    for (const auto& look : looks)
      if (std::find(distinct.begin(), distinct.end(), look) == distinct.end()) distinct.push_back(look);
    return distinct;
  };
  while (child > 0 && std::chrono::steady_clock::now() < deadline) {
    ::usleep(kRunBetweenLooksUs);
    if (!stopChild(child)) break;
    auto shot = vell::testsupport::takeRootScreenshot();
    ::kill(child, SIGCONT);
    if (!shot) continue;
    looks.push_back(std::move(shot->pixels));
    if (looks.size() > 4) looks.erase(looks.begin());
    if (looks.size() == 4 && pictures().size() <= 2) break;
  }
  return pictures();
}

// Waits (up to `limit`) until the screen shows none of `before`: a key pressed was taken in.
void waitForChangedScreen(pid_t& child, const std::vector<std::vector<std::uint32_t>>& before, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (child > 0 && !before.empty() && std::chrono::steady_clock::now() < deadline) {
    ::usleep(kRunBetweenLooksUs);
    if (!stopChild(child)) return;
    auto shot = vell::testsupport::takeRootScreenshot();
    ::kill(child, SIGCONT);
    if (shot && std::find(before.begin(), before.end(), shot->pixels) == before.end()) return;
  }
}

// The player reads on with a key (Return goes on from a page shown whole; Down and Return at
// the choice take the first option) until the window shows the pictures; "" then, else what
// differed last. Each key is pressed on a still screen and taken in before the next look.
std::string readOnUntilShown(pid_t& child, const Pictures& expected, const std::string& name, seconds limit,
                             const std::string& keys = "Return") {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (child > 0 && std::chrono::steady_clock::now() < deadline) {
    // A page is left to finish its reveal: a key near its end could come after it and go on.
    const auto before = waitForStillScreen(child, std::chrono::milliseconds(8000));
    if (runUntilShown(child, expected, name, std::chrono::milliseconds(1), {}, true).empty()) return "";
    if (child > 0) pressKey(keys);
    waitForChangedScreen(child, before, std::chrono::milliseconds(5000));
  }
  return runUntilShown(child, expected, name, std::chrono::milliseconds(1));
}

// Input (`first`), then more (`then`) once the screen shows what the first brought up (a box, a
// window) and stays still; the status of the xdotool runs.
int inputThenOnceShown(pid_t& child, const std::string& first, const std::string& then) {
  const auto before = waitForStillScreen(child, std::chrono::milliseconds(3000));
  if (const int status = xdotoolInWindow(first)) return status;
  waitForChangedScreen(child, before, std::chrono::milliseconds(10000));
  waitForStillScreen(child, std::chrono::milliseconds(3000));
  return xdotoolInWindow(then);
}

// The pages as the headless run draws them, each with both frames of its mark.
struct PagePictures {
  std::map<std::int32_t, Pictures> pages;
  Pictures choice;
  const Pictures& operator[](std::int32_t page) const { return pages.at(page); }
};
PagePictures renderPages(std::initializer_list<std::int32_t> pages, std::int32_t option = 0) {
  PagePictures out;
  HeadlessSample sample;
  EXPECT_TRUE(sample.ok());
  for (std::int32_t page : pages) {
    if (page == samples::kPageChoice) {
      EXPECT_TRUE(sample.toChoice());
      out.choice = sample.renderFrames();
      if (out.choice.empty()) out.choice = {sample.render()};
      continue;
    }
    EXPECT_TRUE(sample.toPage(page, option)) << page;
    out.pages[page] = sample.renderFrames();
    EXPECT_EQ(out.pages[page].size(), 2u) << page;
  }
  return out;
}

// The message window's buttons, in the client area: save, load, auto, skip and menu.
vell::Point buttonPoint(int button) {
  return {samples::kMessageX + samples::kMessageWidth - samples::kButtonCount * (samples::kButtonWidth + samples::kButtonGap) +
              samples::kButtonGap + button * (samples::kButtonWidth + samples::kButtonGap) + samples::kButtonWidth / 2,
          samples::kMessageY + samples::kMessageHeight - samples::kButtonHeight / 2};
}
// The message window's text, without its buttons.
constexpr Region kMessageText{samples::kMessageX, samples::kMessageY, samples::kMessageWidth,
                              samples::kMessageHeight - samples::kButtonHeight - 2};

// The client area above the buttons' row: a second play has read the first pages, where the
// skip button is available (the headless run draws a first play's).
constexpr Region kAboveButtons{0, 0, samples::kSampleWidth,
                               samples::kMessageY + samples::kMessageHeight - samples::kButtonHeight - 1};

// The game's folder of saves.
fs::path savesOf(const fs::path& dir) { return dir / "data" / "Vell" / "tessaro09sys" / "Sample"; }
bool waitForFile(const fs::path& path) {
  for (int i = 0; i < 500 && !fs::exists(path); ++i) ::usleep(20000);
  return fs::exists(path);
}

// The paths a player takes through the story, each from a start of the game (a test of their
// own in the suite, to stay within one run's time).
class GameE2ePath : public GameE2e {};

// The player's stored settings before a start: the values file of the game's section.
void storeSettings(const fs::path& config, const std::vector<std::string>& values) {
  const fs::path folder = config / "vell-registry" / "SOFTWARE" / "Vell" / "tessaro09sys" / "Sample";
  fs::create_directories(folder);
  std::ofstream out(folder / ".values");
  out << "vell-registry 1\n";
  for (const std::string& v : values) out << v << "\n";
  out << "end\n";
}

// The first page as the headless run draws it, the mark blinking between its two frames; a left
// click goes on, and a left click during the next page's reveal shows it whole at once (at the
// slowest message speed its reveal takes more than five seconds); the next click goes on to
// the third page.
TEST_F(GameE2ePath, AClickDuringARevealShowsThePageWholeAndTheNextClickGoesOn) {
  storeSettings(dir / "config", {"dword UserMessageSpeed=0"});
  const PagePictures pictures = renderPages({samples::kPageWind, samples::kPageTraveller, samples::kPageCall});
  const Pictures& first = pictures[samples::kPageWind];
  ASSERT_EQ(first.size(), 2u);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*first[0], *first[1], "mark-frames")) << "the mark blinks";
  // The headless scene is the background with the character over it and the framed message.
  const auto background = samples::drawSampleBackground();
  const auto character = samples::drawSampleCharacter();
  EXPECT_EQ(first[0]->getPixelRgb(5, 5), background->getPixelRgb(5, 5));
  EXPECT_EQ(first[0]->getPixelRgb(samples::kCharacterX + 60, samples::kCharacterY + 100), character->getPixelRgb(60, 100));
  const int inFrame = samples::kMessageY + samples::kMessageHeight;
  EXPECT_NE(first[0]->getPixelRgb(samples::kMessageX + 300, inFrame),
            background->getPixelRgb(samples::kMessageX + 300, inFrame));

  start({});
  ASSERT_EQ(runUntilShown(child, first, "first-page", seconds(90)), "");
  ASSERT_EQ(clickAt({5, 5}), 0);
  // The second page begins its reveal: neither the first page nor the second one whole.
  ASSERT_TRUE(runUntilGone(child, first, seconds(10))) << "the click did not go on";
  EXPECT_NE(runUntilShown(child, pictures[samples::kPageTraveller], "", std::chrono::milliseconds(1), {}, true), "")
      << "the second page showed whole before the click";
  ASSERT_EQ(clickAt({5, 5}), 0);
  EXPECT_EQ(runUntilShown(child, pictures[samples::kPageTraveller], "second-page", std::chrono::milliseconds(1500)), "")
      << "the click during the reveal did not show the page whole";
  ASSERT_EQ(clickAt({5, 5}), 0);
  EXPECT_EQ(runUntilShown(child, pictures[samples::kPageCall], "third-page", seconds(20)), "");
  ASSERT_GT(child, 0);
}

// Hands the window manager's close request to the game's window (WM_DELETE_WINDOW), as the
// close button of its frame does.
void askToClose(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom remove = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name && std::string(name) == "tessaro09sys") {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = children[i];
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(remove);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, children[i], False, NoEventMask, &e);
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  XFlush(display);
}

// The mean difference of the thumbnail's channels from the picture taken at the thumbnail's
// pixels (nearest), for telling which page a thumbnail shows.
double thumbnailDistance(const vell::image::ImageBRGB& thumb, const vell::image::ImageBRGB& picture) {
  double sum = 0;
  for (int y = 0; y < thumb.height(); ++y)
    for (int x = 0; x < thumb.width(); ++x) {
      const std::uint32_t a = thumb.getPixelRgb(x, y);
      const std::uint32_t b = picture.getPixelRgb(x * picture.width() / thumb.width(), y * picture.height() / thumb.height());
      for (int shift : {0, 8, 16}) sum += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    }
  return sum / (3.0 * thumb.width() * thumb.height());
}

// A saved game's summary as the load window reads it.
std::shared_ptr<kiv::ContextSummary> slotSummary(const fs::path& saves, std::int32_t slot) {
  kiv::AppBaseTraits record;
  if (!record.openScenario(fs::path(VELL_SAMPLE_SCENARIO).u16string()) || !kiv::AppBaseTraits::steps()[0].run(record))
    return nullptr;
  record.contextManager->setContextFolder((saves / "").u16string());
  return record.contextManager->readSlotSummary(slot);
}

// The player's save and load with real keys and clicks: on the second page S opens the save
// window (as the headless render of the same files draws it), a click on slot 7, a typed comment
// and Enter save there; the player reads on to the third page and closes the window, which
// keeps the game in the save-on-exit slot and ends the program with status 0. Started again, L
// opens the load window: slot 7 brings back the second page (its comment and its thumbnail are
// the second page's), and the save-on-exit entry the third.
TEST_F(GameE2ePath, ASaveInASlotAndTheSaveOnExitBringThePlayerBackToTheirPages) {
  const fs::path saves = savesOf(dir);
  const PagePictures pictures = renderPages({samples::kPageWind, samples::kPageTraveller, samples::kPageCall});
  const fs::path empty = dir / "no-saves";
  fs::create_directories(empty);
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok() && sample.toPage(samples::kPageTraveller));
  const HeadlessSample::WithSaveWindow saveWindow = sample.renderSaveWindow(true, empty / "");
  ASSERT_EQ(saveWindow.picture.size(), 4u);

  start({});
  ASSERT_EQ(runUntilShown(child, pictures[samples::kPageWind], "first-page", seconds(90)), "");
  ASSERT_EQ(readOnUntilShown(child, pictures[samples::kPageTraveller], "second-page", seconds(30)), "");
  // The pointer off the window's buttons, so that none shows hovered.
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 2 2\nxdotool key s\n"), 0);
  EXPECT_EQ(runUntilShown(child, saveWindow.picture, "save-window", seconds(10)), "");
  ASSERT_GT(child, 0) << "the scenario went on while the save window was open";
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync " + at(saveWindow.slot7) + "\n"), 0);
  ASSERT_EQ(inputThenOnceShown(child, "xdotool click 1\n",
                               "xdotool type --delay 50 memo\nxdotool key Return\nxdotool mousemove --window $w --sync 2 2\n"),
            0);
  ASSERT_TRUE(waitForFile(saves / "slot007.sdt"));
  waitForStillScreen(child, std::chrono::milliseconds(3000));
  ASSERT_EQ(pressKey("Escape"), 0);
  EXPECT_EQ(runUntilShown(child, pictures[samples::kPageTraveller], "save-window-closed", seconds(10)), "");
  ASSERT_EQ(readOnUntilShown(child, pictures[samples::kPageCall], "third-page", seconds(30)), "");
  askToClose(display);
  int status = watchUntilExit(seconds(30));
  ASSERT_NE(status, -1) << "closing the window did not end the program";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(fs::exists(saves / "onexit.sdt"));

  // The comment typed into the confirmation, and the thumbnail of the second page.
  const auto summary = slotSummary(saves, 7);
  ASSERT_NE(summary, nullptr);
  const auto* comment = summary->findAs<kiv::ContextSummaryString>("comment");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->text(), u"memo");
  const auto* thumbnail = summary->findAs<kiv::ContextSummaryImage>("thumbnail");
  ASSERT_TRUE(thumbnail && thumbnail->image());
  EXPECT_LT(thumbnailDistance(*thumbnail->image(), *pictures[samples::kPageTraveller][0]), 10.0);
  EXPECT_LT(thumbnailDistance(*thumbnail->image(), *pictures[samples::kPageTraveller][0]),
            thumbnailDistance(*thumbnail->image(), *pictures[samples::kPageCall][0]));

  // What the load window shows of the game's own files over the first page, then over the
  // second once slot 7 is loaded.
  HeadlessSample again;
  ASSERT_TRUE(again.ok());
  const HeadlessSample::WithSaveWindow overFirst = again.renderSaveWindow(false, saves / "");
  ASSERT_TRUE(again.toPage(samples::kPageTraveller));
  const HeadlessSample::WithSaveWindow overSecond = again.renderSaveWindow(false, saves / "");
  ASSERT_EQ(overFirst.picture.size(), 4u);
  ASSERT_EQ(overSecond.picture.size(), 4u);
  start({});
  ASSERT_EQ(runUntilShown(child, pictures[samples::kPageWind], "first-page-again", seconds(90), kAboveButtons), "");
  struct Load {
    const HeadlessSample::WithSaveWindow& window;
    vell::Point entry;
    std::int32_t page;
  };
  for (const Load& load : {Load{overFirst, overFirst.slot7, samples::kPageTraveller},
                           Load{overSecond, overSecond.onExit, samples::kPageCall}}) {
    const std::int32_t page = load.page;
    ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 2 2\nxdotool key l\n"), 0);
    EXPECT_EQ(runUntilShown(child, load.window.picture, "load-window", seconds(10), kAboveButtons), "");
    ASSERT_GT(child, 0);
    ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync " + at(load.entry) + "\n"), 0);
    ASSERT_EQ(inputThenOnceShown(child, "xdotool click 1\n",
                                 "xdotool key Return\nxdotool mousemove --window $w --sync 2 2\n"),
              0);
    EXPECT_EQ(runUntilShown(child, pictures[page], "loaded-" + std::to_string(page), seconds(20), kAboveButtons), "")
        << "the load did not come back to page " << page;
  }
  ASSERT_GT(child, 0);
}

// The quick save and the quick load from their keys: F5 on the second page (Enter confirms),
// Return reads on to the third page, F9 (Enter confirms) brings back the second.
TEST_F(GameE2ePath, AQuickSaveAndAQuickLoadBringThePlayerBackToTheSavedPage) {
  const fs::path saves = savesOf(dir);
  const PagePictures pictures = renderPages({samples::kPageWind, samples::kPageTraveller, samples::kPageCall});
  start({});
  ASSERT_EQ(runUntilShown(child, pictures[samples::kPageWind], "first-page", seconds(90)), "");
  ASSERT_EQ(readOnUntilShown(child, pictures[samples::kPageTraveller], "second-page", seconds(30)), "");
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 2 2\n"), 0);
  ASSERT_EQ(inputThenOnceShown(child, "xdotool key F5\n", "xdotool key Return\n"), 0);
  ASSERT_TRUE(waitForFile(saves / "quick0.sdt"));
  ASSERT_EQ(readOnUntilShown(child, pictures[samples::kPageCall], "third-page", seconds(30)), "");
  ASSERT_EQ(inputThenOnceShown(child, "xdotool key F9\n", "xdotool key Return\n"), 0);
  // The second page is a read page by now: its skip button is available.
  EXPECT_EQ(runUntilShown(child, pictures[samples::kPageTraveller], "quick-loaded", seconds(20), kAboveButtons), "");
  ASSERT_GT(child, 0);
}

// Skipping read text: a first play reads the first two pages and closes the window on the
// third. Started again, the skip button on the first page skips what was read and stops at the
// third page, the first one not read, which shows whole and waits.
TEST_F(GameE2ePath, OnASecondPlayTheSkipButtonSkipsTheReadPagesAndStopsAtTheFirstUnreadOne) {
  const PagePictures pictures = renderPages({samples::kPageWind, samples::kPageTraveller, samples::kPageCall});
  start({});
  ASSERT_EQ(runUntilShown(child, pictures[samples::kPageWind], "first-page", seconds(90)), "");
  ASSERT_EQ(readOnUntilShown(child, pictures[samples::kPageCall], "third-page", seconds(30)), "");
  askToClose(display);
  int status = watchUntilExit(seconds(30));
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));

  start({});
  ASSERT_EQ(runUntilShown(child, pictures[samples::kPageWind], "first-page-read", seconds(90), kAboveButtons), "");
  // The skip button is available on a read page: not the disabled look the first play had.
  EXPECT_NE(runUntilShown(child, pictures[samples::kPageWind], "", std::chrono::milliseconds(1), {}, true), "");
  ASSERT_EQ(clickAt(buttonPoint(3)), 0);
  EXPECT_EQ(runUntilShown(child, pictures[samples::kPageCall], "stopped-at-unread", seconds(20)), "");
  ASSERT_GT(child, 0);
  // It waits there: the next page comes only with a click.
  EXPECT_FALSE(runUntilGone(child, pictures[samples::kPageCall], seconds(2)));
}

// Auto mode: Space on the first page, and the pages go on by themselves (the second, then the
// third); Space again, and the third page stays until a click.
TEST_F(GameE2ePath, AutoModeAdvancesByItselfAndStopsWhenAsked) {
  const PagePictures pictures = renderPages({samples::kPageWind, samples::kPageTraveller, samples::kPageCall});
  start({});
  ASSERT_EQ(runUntilShown(child, pictures[samples::kPageWind], "first-page", seconds(90)), "");
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 2 2\nxdotool key space\n"), 0);
  // The text of each page (the auto button shows pressed meanwhile). The countdown follows the
  // game's ticks, which a slow build (the sanitizer's) serves late: the limits leave room.
  EXPECT_EQ(runUntilShown(child, pictures[samples::kPageTraveller], "auto-second", seconds(90), kMessageText), "");
  EXPECT_EQ(runUntilShown(child, pictures[samples::kPageCall], "auto-third", seconds(90), kMessageText), "");
  ASSERT_EQ(pressKey("space"), 0);
  // Off: the third page's wait as a click wait shows it, and it stays for longer than the auto
  // mode would wait (a tenth of a second a character and more).
  EXPECT_EQ(runUntilShown(child, pictures[samples::kPageCall], "auto-off", seconds(10)), "");
  EXPECT_FALSE(runUntilGone(child, pictures[samples::kPageCall], seconds(8))) << "the pages went on after Space";
  ASSERT_EQ(clickAt({5, 5}), 0);
  EXPECT_TRUE(runUntilGone(child, pictures[samples::kPageCall], seconds(10)));
}

// The choice under real input, once by the mouse and once by the keyboard: the choice as the
// headless run draws it; the option under the pointer or the keyboard's cursor is highlighted,
// the highlight moving with it; a click on the second option takes the river branch, Down and
// Return the hill branch, each page as the headless run draws it after the same pick.
TEST_F(GameE2ePath, TheChoiceTakesTheBranchPickedByTheMouseOrTheKeyboard) {
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok() && sample.toChoice());
  const Pictures choice = {sample.render()};
  const auto hill = sample.optionPoint(0), river = sample.optionPoint(1);
  ASSERT_TRUE(hill && river);
  const PagePictures hillPage = renderPages({samples::kPageHill}, 0), riverPage = renderPages({samples::kPageRiver}, 1);
  // The option lines: a highlight changes the one under the cursor only.
  const auto optionLine = [](vell::Point p) { return Region{samples::kMessageX, p.y - 10, samples::kMessageWidth, 20}; };
  struct Run {
    bool byMouse;
    std::int32_t page;
  };
  for (const Run run : {Run{true, samples::kPageRiver}, Run{false, samples::kPageHill}}) {
    start({});
    ASSERT_EQ(readOnUntilShown(child, choice, "choice", seconds(120)), "");
    if (run.byMouse) {
      ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync " + at(*hill) + "\n"), 0);
      EXPECT_TRUE(runUntilGone(child, choice, seconds(5), optionLine(*hill))) << "no highlight under the pointer";
      ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync " + at(*river) + "\n"), 0);
      EXPECT_EQ(runUntilShown(child, choice, "hill-plain", seconds(5), optionLine(*hill)), "") << "the highlight stayed";
      EXPECT_TRUE(runUntilGone(child, choice, seconds(5), optionLine(*river))) << "no highlight under the pointer";
      ASSERT_EQ(xdotoolInWindow("xdotool click 1\nxdotool mousemove --window $w --sync 2 2\n"), 0);
      EXPECT_EQ(runUntilShown(child, riverPage[samples::kPageRiver], "river", seconds(20)), "") << "the river branch was not taken";
    } else {
      ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 2 2\nxdotool key Down\n"), 0);
      EXPECT_TRUE(runUntilGone(child, choice, seconds(5), optionLine(*hill))) << "no highlight on the first option";
      ASSERT_EQ(pressKey("Down"), 0);
      EXPECT_EQ(runUntilShown(child, choice, "hill-plain", seconds(5), optionLine(*hill)), "") << "the highlight stayed";
      EXPECT_TRUE(runUntilGone(child, choice, seconds(5), optionLine(*river))) << "no highlight on the second option";
      ASSERT_EQ(pressKey("Up"), 0);
      ASSERT_EQ(pressKey("Return"), 0);
      EXPECT_EQ(runUntilShown(child, hillPage[samples::kPageHill], "hill", seconds(20)), "") << "the hill branch was not taken";
    }
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
  }
}

// Hiding the message window: on the second page the right button hides the window and its
// buttons (the scene as the headless run draws it without them); a left click shows it again,
// still on the same page; H does the same.
TEST_F(GameE2ePath, TheRightButtonOrHHidesTheMessageWindowUntilAClick) {
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok() && sample.toPage(samples::kPageTraveller));
  const Pictures page = sample.renderFrames(), hidden = {sample.renderHidden()};
  start({});
  ASSERT_EQ(readOnUntilShown(child, page, "second-page", seconds(90)), "");
  for (const char* hide : {"xdotool click 3\n", "xdotool key h\n"}) {
    ASSERT_EQ(xdotoolInWindow(std::string("xdotool mousemove --window $w --sync 5 5\n") + hide), 0);
    EXPECT_EQ(runUntilShown(child, hidden, "hidden", seconds(10)), "") << hide;
    ASSERT_EQ(clickAt({5, 5}), 0);
    EXPECT_EQ(runUntilShown(child, page, "shown-again", seconds(10)), "") << hide;
  }
  ASSERT_GT(child, 0);
}

// The message history: on the third page (the voiced call) the wheel turned away opens the
// history as the headless render draws it; a click on the call's page replays its voice (heard
// on the sound device, which had gone quiet); a click on the first page's load button and Enter
// in the question bring the game back to the first page.
TEST_F(GameE2ePath, TheWheelOpensTheHistoryWhichReplaysTheVoiceAndJumpsBackToAnEarlierPage) {
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok() && sample.toPage(samples::kPageCall));
  const Pictures third = sample.renderFrames();
  const HeadlessSample::WithHistory history = sample.renderHistory();
  ASSERT_EQ(history.picture.size(), 2u);
  ASSERT_TRUE(history.callPage && history.firstLoad);
  const Pictures first = renderPages({samples::kPageWind})[samples::kPageWind];

  const fs::path played = dir / "played.raw";
  start({}, Environment{{}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played.string()}}, false});
  ASSERT_EQ(readOnUntilShown(child, third, "third-page", seconds(90)), "");
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 2 2\nxdotool click 4\n"), 0);
  EXPECT_EQ(runUntilShown(child, history.picture, "history", seconds(10)), "");
  ASSERT_GT(child, 0);
  // The music and the call have ended: what is heard from here on is the replay.
  const auto heardSince = [&](std::uintmax_t from) {
    std::ifstream in(played, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t loud = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      if (std::abs(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | bytes[i + 1] << 8)) > 200) ++loud;
    return loud / 2;
  };
  // Quiet for a fifth of a second (the device writes 4 bytes a frame as the time goes).
  constexpr std::uintmax_t kFifth = 4 * samples::kSoundRate / 5;
  std::uintmax_t before = 0;
  for (int i = 0; i < 200; ++i) {
    before = fs::file_size(played);
    if (before > kFifth && heardSince(before - kFifth) == 0) break;
    ::usleep(50000);
  }
  ASSERT_EQ(heardSince(before - kFifth), 0u) << "the game did not go quiet";
  ASSERT_EQ(clickAt(*history.callPage), 0);
  for (int i = 0; i < 100 && heardSince(before) < samples::kVoiceFrames / 2; ++i) ::usleep(50000);
  EXPECT_GE(heardSince(before), samples::kVoiceFrames / 2) << "the voice was not replayed";
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync " + at(*history.firstLoad) + "\n"), 0);
  ASSERT_EQ(inputThenOnceShown(child, "xdotool click 1\n", "xdotool key Return\nxdotool mousemove --window $w --sync 2 2\n"), 0);
  EXPECT_EQ(runUntilShown(child, first, "jumped-back", seconds(20), kAboveButtons), "") << "the jump did not come back to the first page";
  ASSERT_GT(child, 0);
}

// Escape opens the main menu at the pointer as the headless render draws it, Escape closes it;
// the scenario, paused meanwhile, goes on.
TEST_F(GameE2ePath, EscapeOpensTheMainMenuAsDrawnHeadless) {
  const vell::Point pointer{180, 120};
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok());
  const Pictures scene = sample.renderFrames();
  const HeadlessSample::WithWindows windows = sample.renderWindows(pointer);
  ASSERT_EQ(windows.menu.size(), 2u);
  start({});
  ASSERT_EQ(runUntilShown(child, scene, "scene", seconds(90)), "");
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync " + at(pointer) + "\nxdotool key Escape\n"), 0);
  EXPECT_EQ(runUntilShown(child, windows.menu, "menu", seconds(10)), "");
  ASSERT_GT(child, 0) << "the scenario went on while the menu was open";
  ASSERT_EQ(pressKey("Escape"), 0);
  EXPECT_EQ(runUntilShown(child, scene, "menu-closed", seconds(10)), "");
  ASSERT_GT(child, 0);
}

// Played to the end with Return (Down at the choice): after the event wait a click on the
// character goes on like one on the sky (she took the mouse only during the wait); the end card
// as the headless run draws it after the same pick, then a click, and the program ends with
// status 0.
TEST_F(GameE2ePath, PlayedToTheEndItShowsTheEndCardAndAClickEndsTheGame) {
  const PagePictures pictures = renderPages({samples::kPageWind, samples::kPageMemory, samples::kPageEnd});
  start({});
  ASSERT_EQ(runUntilShown(child, pictures[samples::kPageWind], "first-page", seconds(90)), "");
  ASSERT_EQ(readOnUntilShown(child, pictures[samples::kPageMemory], "memory", seconds(60)), "");
  ASSERT_EQ(clickAt({samples::kCharacterX + 60, samples::kCharacterY + 100}), 0);
  EXPECT_TRUE(runUntilGone(child, pictures[samples::kPageMemory], seconds(5))) << "the click on her was swallowed";
  ASSERT_EQ(readOnUntilShown(child, pictures[samples::kPageEnd], "end-card", seconds(120), "Down Return"), "")
      << "the end card did not show";
  ASSERT_GT(child, 0) << "the program ended at the end card";
  ASSERT_FALSE(runUntilGone(child, pictures[samples::kPageEnd], seconds(1))) << "the end card went by itself";
  // The window goes with the click: no pointer move after it.
  ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 5 5\nxdotool click 1\n"), 0);
  const int status = watchUntilExit(seconds(30));
  ASSERT_NE(status, -1) << "the program did not end after the end card";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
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

// The player's F2 opens the settings window over the paused scene. With OK: the message speed
// slider's knob is dragged to its fastest end, a click on the second tab shows the volumes, a click on
// "Min" mutes the music at once, each as the headless render draws it; OK keeps both, the window
// closed ends the game, and the next start uses them: no music is heard before the first page
// shows, and a page shows whole at once. Cancel gives the old volume back.
class GameE2eConfig : public GameE2e {
 protected:
  void playWithTheSettingsWindow(bool keep) {
    const PagePictures pages = renderPages({samples::kPageWind, samples::kPageTraveller});
    HeadlessSample sample;
    ASSERT_TRUE(sample.ok());
    const HeadlessSample::WithConfig config = sample.renderConfig();
    ASSERT_EQ(config.soundTab.size(), 2u);
    ASSERT_EQ(config.muted.size(), 2u);
    EXPECT_FALSE(vell::testsupport::imagesEqual(*config.soundTab[0], *config.muted[0], "muted-differs"));
    start({});
    ASSERT_EQ(runUntilShown(child, pages[samples::kPageWind], "scene", seconds(90)), "");
    ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync 2 2\nxdotool key F2\n"), 0);
    ASSERT_TRUE(runUntilGone(child, pages[samples::kPageWind], seconds(10))) << "no settings window";
    waitForStillScreen(child, std::chrono::milliseconds(3000));
    if (keep) {
      // The knob (in the middle at the default speed) dragged past the track's fast end.
      const vell::Point far{config.speedSlider.x + 150, config.speedSlider.y};
      ASSERT_EQ(xdotoolInWindow("xdotool mousemove --window $w --sync " + at(config.speedSlider) +
                                "\nxdotool mousedown 1\nxdotool mousemove --window $w --sync " + at(far) +
                                "\nxdotool mouseup 1\nxdotool mousemove --window $w --sync 2 2\n"),
                0);
    }
    ASSERT_EQ(clickAt(config.tabButton), 0);
    EXPECT_EQ(runUntilShown(child, config.soundTab, "sound-tab", seconds(10)), "");
    ASSERT_GT(child, 0) << "the scenario went on while the window was open";
    ASSERT_EQ(clickAt(config.minButton), 0);
    EXPECT_EQ(runUntilShown(child, config.muted, "muted", seconds(10)), "");
    ASSERT_GT(child, 0);
    ASSERT_EQ(clickAt(keep ? config.okButton : config.cancelButton), 0);
    EXPECT_EQ(runUntilShown(child, pages[samples::kPageWind], "closed", seconds(10)), "");
    askToClose(display);
    const int status = watchUntilExit(seconds(30));
    ASSERT_NE(status, -1) << "closing the window did not end the program";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(storedValue(dir / "config", "AudioClass0Volume"), keep ? "0" : "10000");
    EXPECT_EQ(storedValue(dir / "config", "UserMessageSpeed"), keep ? "20" : "10");
    if (!keep) return;

    const fs::path played = dir / "played.raw";
    start({}, Environment{{}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played.string()}}, false});
    ASSERT_EQ(runUntilShown(child, pages[samples::kPageWind], "scene-again", seconds(90), kAboveButtons), "");
    // Half a second of the opening played (the device writes as the time goes).
    for (int i = 0; i < 200 && !(fs::exists(played) && fs::file_size(played) > 4u * samples::kSoundRate / 2); ++i) ::usleep(50000);
    std::ifstream in(played, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 4u * samples::kSoundRate / 2) << "the device did not play for the opening";
    EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "the muted music was heard";
    ASSERT_EQ(clickAt({5, 5}), 0);
    EXPECT_EQ(runUntilShown(child, pages[samples::kPageTraveller], "fastest", std::chrono::milliseconds(800), kAboveButtons), "")
        << "the page was revealed at the old speed";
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
  ASSERT_EQ(runUntilShown(child, frames, "wayland", std::chrono::seconds(90), {}, false, findOnScreen), "") << errors();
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
