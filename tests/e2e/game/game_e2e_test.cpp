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
#include <string>
#include <utility>
#include <vector>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/context/context_commands.h"
#include "engine/context/context_manager.h"
#include "engine/context/summary.h"
#include "engine/scene/user_cmd_layer.h"
#include "engine/script/tolvex_object.h"
#include "engine/script/variable_manager.h"
#include "engine/windows/key_map_config_panel.h"
#include "engine/windows/message_box.h"
#include "framework/core/app_win32.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_input.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/ui/drop_down.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/list_box.h"
#include "samples/app_icon.h"
#include "samples/sample_scenario.h"
#include "tests/e2e/game/headless_game.h"
#include "tests/support/headless_test.h"
#include "tests/support/image_dump.h"
#include "tests/support/played_game.h"
#include "title/save_window.h"
#include "title/tessaro09sys_app.h"

// Last: it brings the X11 headers.
#include "tests/e2e/game/game_e2e.h"

namespace {

using namespace gamee2e;
namespace samples = vell::samples;
namespace play = tessaro09sys::testing;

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
  start({}, Environment{{}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played.string()}}}, true);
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

// The sample played headless page by page: by the interpreter with the graph, image layer,
// button layer, message window and wait commands. The commands it has no executor for (sounds,
// the movie, the stage, the event wait) are passed over. Each click wait shows its two-frame mark
// after the page, the choice its own.
class HeadlessSample : public HeadlessGame {
 public:
  // `face`: the message font's face the player chose (the default one when empty).
  explicit HeadlessSample(const std::u16string& face = {})
      : HeadlessGame(VELL_SAMPLE_SCENARIO, samples::kSampleWidth, samples::kSampleHeight) {
    layerstest::AreaScene& scene = played_.scene;
    if (!scene.graphCommands || !scene.run->ok()) return;
    // The pages' save points stay queued, as the game keeps them for the history's jumps.
    scene.run->context->setQueueLength(samples::kPageCount + 1);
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
    if (!face.empty()) played_.fonts->setFontName(samples::kMessageFont, face);
    begin();
    ok_ = atWait() && page() == samples::kPageWind && text() == samples::samplePageText(samples::kPageWind);
  }
  bool ok() const { return ok_; }
  std::int32_t page() const { return played_.scene.run->intVar(samples::kPage); }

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
    if (!toPage(samples::kPageFriend)) return false;
    click_->endWait(true);
    return atWait() && select_->selectState() == kiv::SelectCmdExecutor::kChoosing && select_->choices().size() == 2;
  }
  // A point of the option's text in the window, if it shows.
  std::optional<vell::Point> optionPoint(std::size_t option) const {
    if (option >= select_->choices().size()) return std::nullopt;
    const auto& c = select_->choices()[option];
    for (std::int32_t y = 0; y < samples::kSampleHeight; ++y)
      for (std::int32_t x = 0; x < samples::kSampleWidth; ++x)
        if (c.layer->hitInlineRange(*c.range, x, y)) {
          vell::Point p{x, y};
          if (played_.scene.root->convertPointFrom(c.layer.get(), p)) return p;
        }
    return std::nullopt;
  }
  // The scene with the message window (and its buttons) hidden, as the player hides it.
  Picture renderHidden() const {
    played_.area->setVisible(false);
    auto out = render();
    played_.area->setVisible(true);
    return out;
  }

  // The scene with the main menu the scenario describes opened at the point, as the built-in
  // style sheet draws it (per mark frame).
  Pictures renderMenu(vell::Point pointer) {
    Pictures out;
    if (!ok_ || !loadBuiltInStyle()) return out;
    MenuCommands commands;
    auto menu = makeMenu(commands);
    // The main menu's command runs while its menu is open: its button shows disabled.
    mainMenuCmd_->start();
    menu->locateAt(pointer.x, pointer.y);
    menu->open(true);
    drain();
    out = renderFrames();
    menu->close();
    mainMenuCmd_->finish(0);
    drain();
    vell::wul::getStyleSheet().clear();
    return out;
  }

  // The scene with the message history of the run over it as the built-in style sheet draws it
  // (the wheel opens it at the newest page), then scrolled back to its top; where the page with
  // the voice is, and the first page's load button, at the top.
  struct WithHistory {
    Pictures picture, top;  // per mark frame
    std::optional<vell::Point> callPage, firstLoad;
  };
  WithHistory renderHistory() {
    WithHistory out;
    if (!ok_ || !loadBuiltInStyle()) return out;
    auto history = openHistory();
    out.picture = renderFrames();
    vell::wul::SliderBase* track = history->scrollBar()->getTrack();
    track->setValue(track->getMinimum(), true);
    drain();
    out.top = renderFrames();
    for (const auto& button : history->box()->pageButtons()) {
      if (button->pageIndex() == 0 && button->loadButton()) out.firstLoad = centre(*button->loadButton());
      if (button->pageIndex() == 2) out.callPage = centre(*button);
    }
    history->close();
    drain();
    vell::wul::getStyleSheet().clear();
    return out;
  }

  // The scene with the game's save or load window over it, as the built-in style sheet draws it,
  // showing the save files of the folder (ending in a separator) as the game reads them.
  struct WithSaveWindow {
    Pictures picture;    // per mark frame and button look
    vell::Point slot7;   // the middle of slot 7's button
    vell::Point onExit;  // the middle of the save-on-exit entry's button
  };
  WithSaveWindow renderSaveWindow(bool save, const fs::path& folder) {
    WithSaveWindow out;
    if (!ok_ || !loadBuiltInStyle()) return out;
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
    kiv::MessageBoxFactoryWul boxes(played_.scene.root.get());
    auto window = vell::imagecompo::makeComponent<tessaro09sys::SaveWindow>(
        played_.scene.root.get(), save, record.getSaveOnExitFileName(), proxy, &boxes);
    window->open(true);
    drain();
    out.slot7 = centre(*window->slotButton(7));
    if (vell::wul::UIComponent* entry = window->saveOnExitButton()) out.onExit = centre(*entry);
    // The window's command runs while it is open, so its button may show disabled; when the
    // window shows first, the button can still be in its normal look.
    out.picture = renderFrames();
    const std::shared_ptr<MainMenuCmd>& command = save ? saveCmd_ : loadCmd_;
    command->start();
    drain();
    for (auto& frame : renderFrames()) out.picture.push_back(std::move(frame));
    command->finish(0);
    window->close();
    drain();
    vell::wul::getStyleSheet().clear();
    return out;
  }

 private:
  // Stays running from its start to its finish.
  class MainMenuCmd final : public kiv::UserCmd {
   public:
    explicit MainMenuCmd(const char16_t* name = u"MainMenu") : UserCmd(name) {}
    void execute() override {}
  };
  const std::shared_ptr<MainMenuCmd> mainMenuCmd_ = std::make_shared<MainMenuCmd>();
  const std::shared_ptr<MainMenuCmd> saveCmd_ = std::make_shared<MainMenuCmd>(u"Save");
  const std::shared_ptr<MainMenuCmd> loadCmd_ = std::make_shared<MainMenuCmd>(u"Load");
  std::unique_ptr<kiv::UserCmdLayerCmdExecutor> buttonCommands_;
  bool ok_ = false;
};

// The pages the tests look for as the headless run draws them, each with both frames of its mark,
// and the choice; drawn once for all the tests (a play that takes the hill path, and one that
// takes the river).
struct SamplePictures {
  std::map<std::int32_t, Pictures> pages;
  Pictures choice;
  const Pictures& operator[](std::int32_t page) const { return pages.at(page); }
};
const SamplePictures& samplePictures() {
  static const SamplePictures pictures = [] {
    SamplePictures out;
    const auto take = [&out](HeadlessSample& sample, std::int32_t page, std::int32_t option) {
      EXPECT_TRUE(sample.toPage(page, option)) << page;
      out.pages[page] = sample.renderFrames();
      EXPECT_EQ(out.pages[page].size(), 2u) << page;
    };
    HeadlessSample hill, river;
    EXPECT_TRUE(hill.ok() && river.ok());
    for (std::int32_t page : {samples::kPageWind, samples::kPageTraveller, samples::kPageCall, samples::kPageMemory})
      take(hill, page, 0);
    EXPECT_TRUE(hill.toChoice());
    out.choice = hill.renderFrames();
    EXPECT_EQ(out.choice.size(), 2u) << "the choice mark";
    for (std::int32_t page : {samples::kPageHill, samples::kPageEnd}) take(hill, page, 0);
    take(river, samples::kPageRiver, 1);
    return out;
  }();
  return pictures;
}

// ---- The saves the paths start from

constexpr char kSavesVariable[] = "VELL_SAMPLE_SAVES";

std::int32_t pageOf(const kiv::AppBaseTraits& t) {
  if (!t.variableManager) return -1;
  tolvex::ObjectPosition p = tolvex::ObjectPosition::ofObject(tolvex::ObjectRef(t.variableManager->gameVariables()));
  p.selectMember(samples::kPage);
  return p.object ? tolvex::loadRaw<std::int32_t>(p.object->data() + p.offset) : -1;
}

// The headless half of the path tests, run only as the child process they start (see
// sampleSaves): the sample played by the title's application on the headless platform, a left
// click on the sky at every click wait and the first option at the choice. At each page's click
// wait the game is saved as the save window saves it (at its last save point, the page's start)
// into "page<N>.sdt", and at the choice its live state into "choice.sdt".
TEST(GameE2eSaves, DISABLED_Write) {
  const char* out = std::getenv(kSavesVariable);
  if (!out) GTEST_SKIP() << "the path tests run this";
  namespace headless = vell::platform::headless;
  const fs::path folder(out);
  vell::testsupport::resetFrameworkState();
  headless::resetWindows();
  vell::wul::resetKeyCommandMaps();
  vell::core::AppWin32::initializeProcess({u"tessaro09sys", u"-s", fs::path(VELL_SAMPLE_SCENARIO).u16string()});
  tessaro09sys::Tessaro09SysApp app(u"tessaro09sys");
  bool chose = false;
  std::function<void()> player = [&] {
    const kiv::AppBaseTraits& t = app.traits();
    const auto windows = headless::windowHandles();
    if (t.clickCmdExecutor && t.selectCmdExecutor && t.userSaveLoadProxy && t.contextManager && !windows.empty()) {
      const vell::platform::HWND w = windows.front();
      if (t.clickCmdExecutor->waitState() == kiv::ClickCmdExecutor::kWaiting) {
        const fs::path save = folder / ("page" + std::to_string(pageOf(t)) + ".sdt");
        if (!fs::exists(save)) {
          EXPECT_TRUE(t.userSaveLoadProxy->save(save.u16string(), u"")) << save;
        }
        headless::mouseMove(w, 5, 5);
        headless::mouseButton(w, 0, true, 5, 5);
        headless::mouseButton(w, 0, false, 5, 5);
      } else if (t.selectCmdExecutor->selectState() == kiv::SelectCmdExecutor::kChoosing && !chose) {
        chose = true;
        EXPECT_TRUE(t.contextManager->saveCurrent((folder / "choice.sdt").u16string()));
        for (std::uint32_t key : {0x28u, 0x0Du}) {  // Down, Return
          headless::keyDown(w, key);
          headless::keyUp(w, key);
        }
      }
    }
    headless::scheduleAfter(50, player);
  };
  headless::scheduleAfter(50, player);
  EXPECT_TRUE(app.run());
  headless::reset();
  EXPECT_TRUE(chose);
}

// The saves, written once for all the tests by the headless half in a process of its own (this
// binary again, on the headless platform, with folders of its own).
const fs::path& sampleSaves() {
  static vell::testsupport::ProgramSandbox writer{"vell-sample-saves", {"home", "saves"}};
  static const bool written = [] {
    writer.start(fs::read_symlink("/proc/self/exe").string(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=GameE2eSaves.DISABLED_Write"},
                 {{"VELL_PLATFORM"},
                  {{kSavesVariable, (writer.dir / "saves").string()}, {"HOME", (writer.dir / "home").string()}}});
    const int status = writer.wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  static const fs::path folder = writer.dir / "saves";
  EXPECT_TRUE(written) << "the headless play did not write its saves";
  return folder;
}

// ---- The player's paths

// The message window's buttons, in the client area: save, load, auto, skip and menu.
vell::Point buttonPoint(int button) {
  return {samples::kMessageX + samples::kMessageWidth - samples::kButtonCount * (samples::kButtonWidth + samples::kButtonGap) +
              samples::kButtonGap + button * (samples::kButtonWidth + samples::kButtonGap) + samples::kButtonWidth / 2,
          samples::kMessageY + samples::kMessageHeight - samples::kButtonHeight / 2};
}
// The message window's text, without its buttons.
constexpr Region kMessageText{samples::kMessageX, samples::kMessageY, samples::kMessageWidth,
                              samples::kMessageHeight - samples::kButtonHeight - 2};

// The client area above the buttons' row: on a read page the skip button is available (the
// headless run draws a first play's).
constexpr Region kAboveButtons{0, 0, samples::kSampleWidth,
                               samples::kMessageY + samples::kMessageHeight - samples::kButtonHeight - 1};

// The game's folder of saves.
fs::path savesOf(const fs::path& dir) { return dir / "data" / "Vell" / "tessaro09sys" / "Sample"; }

// The player's stored settings before a start: the values file of the game's section.
void storeSettings(const fs::path& config, const std::vector<std::string>& values) {
  const fs::path folder = config / "vell-registry" / "SOFTWARE" / "Vell" / "tessaro09sys" / "Sample";
  fs::create_directories(folder);
  std::ofstream out(folder / ".values");
  out << "vell-registry 1\n";
  for (const std::string& v : values) out << v << "\n";
  out << "end\n";
}
// The message speed at its fastest: each page shows whole at once.
constexpr char kFastestText[] = "dword UserMessageSpeed=20";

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

// The paths a player takes through the story, each a test of its own. A path starts where it
// begins: at the beginning of the story, or on its page from the save the headless play made
// there (the program started with the save file, as a player opens one); at the fastest message
// speed where it is not about the reveal.
class GameE2ePath : public GameE2e {
 protected:
  void startAt(std::int32_t page, const Environment& env = {}) {
    start({(sampleSaves() / ("page" + std::to_string(page) + ".sdt")).string()}, env);
  }
  // Closes the game's window and waits for the program to end; its exit status as waitpid gives
  // it, -1 when it did not end.
  int closeAndWait() {
    askToClose(display);
    return watchUntilExit(seconds(30));
  }
};

// The first page as the headless run draws it, the mark blinking between its two frames; a left
// click goes on, and a left click during the next page's reveal shows it whole at once (at the
// slowest message speed its reveal takes more than five seconds); the next click goes on to
// the third page.
TEST_F(GameE2ePath, AClickDuringARevealShowsThePageWholeAndTheNextClickGoesOn) {
  storeSettings(dir / "config", {"dword UserMessageSpeed=0"});
  const SamplePictures& pictures = samplePictures();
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
  ASSERT_EQ(runUntilShown(first, "first-page", seconds(90)), "");
  ASSERT_EQ(clickAt({5, 5}), 0);
  // The second page begins its reveal: neither the first page nor the second one whole.
  ASSERT_TRUE(runUntilGone(first, seconds(10))) << "the click did not go on";
  EXPECT_NE(runUntilShown(pictures[samples::kPageTraveller], "", milliseconds(1), {}, true), "")
      << "the second page showed whole before the click";
  ASSERT_EQ(clickAt({5, 5}), 0);
  EXPECT_EQ(runUntilShown(pictures[samples::kPageTraveller], "second-page", milliseconds(1500)), "")
      << "the click during the reveal did not show the page whole";
  ASSERT_EQ(clickAt({5, 5}), 0);
  EXPECT_EQ(runUntilShown(pictures[samples::kPageCall], "third-page", seconds(20)), "");
  ASSERT_GT(child, 0);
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
// opens the load window: slot 7 brings back the second page (its comment, its chapter and its
// thumbnail are the second page's), and the save-on-exit entry the third.
TEST_F(GameE2ePath, ASaveInASlotAndTheSaveOnExitBringThePlayerBackToTheirPages) {
  storeSettings(dir / "config", {kFastestText});
  const fs::path saves = savesOf(dir);
  const SamplePictures& pictures = samplePictures();
  const fs::path empty = dir / "no-saves";
  fs::create_directories(empty);
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok() && sample.toPage(samples::kPageTraveller));
  const HeadlessSample::WithSaveWindow saveWindow = sample.renderSaveWindow(true, empty / "");
  ASSERT_EQ(saveWindow.picture.size(), 4u);

  startAt(samples::kPageTraveller);
  ASSERT_EQ(runUntilShown(pictures[samples::kPageTraveller], "second-page", seconds(90)), "");
  // The pointer off the window's buttons, so that none shows hovered.
  ASSERT_EQ(xdotoolInWindow("pointer 2 2\nxdotool key s\n"), 0);
  EXPECT_EQ(runUntilShown(saveWindow.picture, "save-window", seconds(10)), "");
  ASSERT_GT(child, 0) << "the scenario went on while the save window was open";
  ASSERT_EQ(xdotoolInWindow("pointer " + at(saveWindow.slot7) + "\n"), 0);
  ASSERT_EQ(inputThenOnceShown("xdotool click 1\n",
                               "xdotool type --delay 50 memo\nxdotool key Return\npointer 2 2\n"),
            0);
  ASSERT_TRUE(waitForFile(saves / "slot007.sdt"));
  waitForStillScreen(milliseconds(3000));
  ASSERT_EQ(pressKey("Escape"), 0);
  EXPECT_EQ(runUntilShown(pictures[samples::kPageTraveller], "save-window-closed", seconds(10)), "");
  ASSERT_EQ(readOnUntilShown(pictures[samples::kPageCall], "third-page", seconds(30)), "");
  int status = closeAndWait();
  ASSERT_NE(status, -1) << "closing the window did not end the program";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(fs::exists(saves / "onexit.sdt"));

  // The comment typed into the confirmation, the chapter and the thumbnail of the second page.
  const auto summary = slotSummary(saves, 7);
  ASSERT_NE(summary, nullptr);
  const auto* comment = summary->findAs<kiv::ContextSummaryString>("comment");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->text(), u"memo");
  const auto* chapter = summary->findAs<kiv::ContextSummaryString>("chapter");
  ASSERT_NE(chapter, nullptr);
  EXPECT_EQ(chapter->text(), samples::kChapterHill);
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
  ASSERT_EQ(runUntilShown(pictures[samples::kPageWind], "first-page-again", seconds(90), kAboveButtons), "");
  struct Load {
    const HeadlessSample::WithSaveWindow& window;
    vell::Point entry;
    std::int32_t page;
  };
  for (const Load& load : {Load{overFirst, overFirst.slot7, samples::kPageTraveller},
                           Load{overSecond, overSecond.onExit, samples::kPageCall}}) {
    const std::int32_t page = load.page;
    ASSERT_EQ(xdotoolInWindow("pointer 2 2\nxdotool key l\n"), 0);
    EXPECT_EQ(runUntilShown(load.window.picture, "load-window", seconds(10), kAboveButtons), "");
    ASSERT_GT(child, 0);
    ASSERT_EQ(xdotoolInWindow("pointer " + at(load.entry) + "\n"), 0);
    ASSERT_EQ(inputThenOnceShown("xdotool click 1\n", "xdotool key Return\npointer 2 2\n"), 0);
    EXPECT_EQ(runUntilShown(pictures[page], "loaded-" + std::to_string(page), seconds(20), kAboveButtons), "")
        << "the load did not come back to page " << page;
  }
  ASSERT_GT(child, 0);
}

// The quick save and the quick load from their keys: F5 on the second page (Enter confirms),
// Return reads on to the third page, F9 (Enter confirms) brings back the second.
TEST_F(GameE2ePath, AQuickSaveAndAQuickLoadBringThePlayerBackToTheSavedPage) {
  storeSettings(dir / "config", {kFastestText});
  const fs::path saves = savesOf(dir);
  const SamplePictures& pictures = samplePictures();
  startAt(samples::kPageTraveller);
  ASSERT_EQ(runUntilShown(pictures[samples::kPageTraveller], "second-page", seconds(90)), "");
  ASSERT_EQ(xdotoolInWindow("pointer 2 2\n"), 0);
  ASSERT_EQ(inputThenOnceShown("xdotool key F5\n", "xdotool key Return\n"), 0);
  ASSERT_TRUE(waitForFile(saves / "quick0.sdt"));
  ASSERT_EQ(readOnUntilShown(pictures[samples::kPageCall], "third-page", seconds(30)), "");
  ASSERT_EQ(inputThenOnceShown("xdotool key F9\n", "xdotool key Return\n"), 0);
  // The second page is a read page by now: its skip button is available.
  EXPECT_EQ(runUntilShown(pictures[samples::kPageTraveller], "quick-loaded", seconds(20), kAboveButtons), "");
  ASSERT_GT(child, 0);
}

// Skipping read text: a first play reads the first two pages and closes the window on the
// third. Started again, the skip button on the first page skips what was read and stops at the
// third page, the first one not read, which shows whole and waits.
TEST_F(GameE2ePath, OnASecondPlayTheSkipButtonSkipsTheReadPagesAndStopsAtTheFirstUnreadOne) {
  storeSettings(dir / "config", {kFastestText});
  const SamplePictures& pictures = samplePictures();
  start({});
  ASSERT_EQ(runUntilShown(pictures[samples::kPageWind], "first-page", seconds(90)), "");
  ASSERT_EQ(readOnUntilShown(pictures[samples::kPageCall], "third-page", seconds(30)), "");
  const int status = closeAndWait();
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));

  start({});
  ASSERT_EQ(runUntilShown(pictures[samples::kPageWind], "first-page-read", seconds(90), kAboveButtons), "");
  // The skip button is available on a read page: not the disabled look the first play had.
  EXPECT_NE(runUntilShown(pictures[samples::kPageWind], "", milliseconds(1), {}, true), "");
  ASSERT_EQ(clickAt(buttonPoint(3)), 0);
  EXPECT_EQ(runUntilShown(pictures[samples::kPageCall], "stopped-at-unread", seconds(20)), "");
  ASSERT_GT(child, 0);
  // It waits there: the next page comes only with a click.
  EXPECT_FALSE(runUntilGone(pictures[samples::kPageCall], seconds(2)));
}

// Auto mode: Space on the first page, and the pages go on by themselves (the second, then the
// third); Space again, and the third page stays until a click. The player has set the auto
// mode's wait to a hundredth of a second a character.
TEST_F(GameE2ePath, AutoModeAdvancesByItselfAndStopsWhenAsked) {
  storeSettings(dir / "config", {kFastestText, "dword AutoClickWait=10"});
  const SamplePictures& pictures = samplePictures();
  startAt(samples::kPageWind);
  ASSERT_EQ(runUntilShown(pictures[samples::kPageWind], "first-page", seconds(90)), "");
  ASSERT_EQ(xdotoolInWindow("pointer 2 2\nxdotool key space\n"), 0);
  // The text of each page (the auto button shows pressed meanwhile). The countdown follows the
  // game's ticks, which a slow build (the sanitizer's) serves late: the limits leave room.
  EXPECT_EQ(runUntilShown(pictures[samples::kPageTraveller], "auto-second", seconds(60), kMessageText), "");
  EXPECT_EQ(runUntilShown(pictures[samples::kPageCall], "auto-third", seconds(60), kMessageText), "");
  ASSERT_EQ(pressKey("space"), 0);
  // Off: the third page's wait as a click wait shows it, and it stays for longer than the auto
  // mode would wait (its characters' hundredths of a second, the voice and a little more).
  EXPECT_EQ(runUntilShown(pictures[samples::kPageCall], "auto-off", seconds(10)), "");
  EXPECT_FALSE(runUntilGone(pictures[samples::kPageCall], seconds(3))) << "the pages went on after Space";
  ASSERT_EQ(clickAt({5, 5}), 0);
  EXPECT_TRUE(runUntilGone(pictures[samples::kPageCall], seconds(10)));
}

// The choice under real input, once by the mouse and once by the keyboard, from a save made at
// the choice: the choice as the headless run draws it, its mark blinking; the option under the
// pointer or the keyboard's cursor is highlighted, the highlight moving with it; a click on the
// second option takes the river branch, Down and Return the hill branch, each page as the
// headless run draws it after the same pick.
TEST_F(GameE2ePath, TheChoiceTakesTheBranchPickedByTheMouseOrTheKeyboard) {
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok() && sample.toChoice());
  const auto hill = sample.optionPoint(0), river = sample.optionPoint(1);
  ASSERT_TRUE(hill && river);
  const SamplePictures& pictures = samplePictures();
  const Pictures& choice = pictures.choice;
  ASSERT_EQ(choice.size(), 2u);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*choice[0], *choice[1], "choice-mark-frames")) << "the choice mark blinks";
  // The option lines: a highlight changes the one under the cursor only.
  const auto optionLine = [](vell::Point p) { return Region{samples::kMessageX, p.y - 10, samples::kMessageWidth, 20}; };
  struct Run {
    bool byMouse;
    std::int32_t page;
  };
  for (const Run run : {Run{true, samples::kPageRiver}, Run{false, samples::kPageHill}}) {
    // The pointer in the window's corner, off the options, when it shows.
    ASSERT_EQ(vell::testsupport::runBashScript("xdotool mousemove --sync 1 1\n"), 0);
    start({(sampleSaves() / "choice.sdt").string()});
    ASSERT_EQ(runUntilShown(choice, "choice", seconds(90)), "");
    if (run.byMouse) {
      ASSERT_EQ(xdotoolInWindow("pointer " + at(*hill) + "\n"), 0);
      EXPECT_TRUE(runUntilGone(choice, seconds(5), optionLine(*hill))) << "no highlight under the pointer";
      ASSERT_EQ(xdotoolInWindow("pointer " + at(*river) + "\n"), 0);
      EXPECT_EQ(runUntilShown(choice, "hill-plain", seconds(5), optionLine(*hill)), "") << "the highlight stayed";
      EXPECT_TRUE(runUntilGone(choice, seconds(5), optionLine(*river))) << "no highlight under the pointer";
      ASSERT_EQ(xdotoolInWindow("xdotool click 1\npointer 2 2\n"), 0);
      EXPECT_EQ(runUntilShown(pictures[samples::kPageRiver], "river", seconds(20)), "") << "the river branch was not taken";
    } else {
      ASSERT_EQ(xdotoolInWindow("pointer 2 2\nxdotool key Down\n"), 0);
      EXPECT_TRUE(runUntilGone(choice, seconds(5), optionLine(*hill))) << "no highlight on the first option";
      ASSERT_EQ(pressKey("Down"), 0);
      EXPECT_EQ(runUntilShown(choice, "hill-plain", seconds(5), optionLine(*hill)), "") << "the highlight stayed";
      EXPECT_TRUE(runUntilGone(choice, seconds(5), optionLine(*river))) << "no highlight on the second option";
      ASSERT_EQ(pressKey("Up"), 0);
      ASSERT_EQ(pressKey("Return"), 0);
      EXPECT_EQ(runUntilShown(pictures[samples::kPageHill], "hill", seconds(20)), "") << "the hill branch was not taken";
    }
    ASSERT_GT(child, 0);
    sandbox.stop();
  }
}

// Hiding the message window: on the second page the right button hides the window and its
// buttons (the scene as the headless run draws it without them); a left click shows it again,
// still on the same page; H does the same.
TEST_F(GameE2ePath, TheRightButtonOrHHidesTheMessageWindowUntilAClick) {
  storeSettings(dir / "config", {kFastestText});
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok() && sample.toPage(samples::kPageTraveller));
  const Pictures& page = samplePictures()[samples::kPageTraveller];
  const Pictures hidden = {sample.renderHidden()};
  startAt(samples::kPageTraveller);
  ASSERT_EQ(runUntilShown(page, "second-page", seconds(90)), "");
  for (const char* hide : {"xdotool click 3\n", "xdotool key h\n"}) {
    ASSERT_EQ(xdotoolInWindow(std::string("pointer 5 5\n") + hide), 0);
    EXPECT_EQ(runUntilShown(hidden, "hidden", seconds(10)), "") << hide;
    ASSERT_EQ(clickAt({5, 5}), 0);
    EXPECT_EQ(runUntilShown(page, "shown-again", seconds(10)), "") << hide;
  }
  ASSERT_GT(child, 0);
}

// The message history: on the sixth page the wheel turned away opens the history at that page as
// the headless render draws it, and turned on it scrolls back to the top; a click on the third
// page's (the voiced call's) replays its voice (heard
// on the sound device, which had gone quiet); a click on the first page's load button and Enter
// in the question bring the game back to the first page.
TEST_F(GameE2ePath, TheWheelOpensTheHistoryWhichReplaysTheVoiceAndJumpsBackToAnEarlierPage) {
  storeSettings(dir / "config", {kFastestText});
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok() && sample.toPage(samples::kPageMemory));
  const HeadlessSample::WithHistory history = sample.renderHistory();
  ASSERT_EQ(history.picture.size(), 2u);
  ASSERT_EQ(history.top.size(), 2u);
  EXPECT_FALSE(vell::testsupport::imagesEqual(*history.picture[0], *history.top[0], "history-scrolled-differs"))
      << "the history has nothing to scroll back to";
  ASSERT_TRUE(history.callPage && history.firstLoad);
  const SamplePictures& pictures = samplePictures();

  const fs::path played = dir / "played.raw";
  startAt(samples::kPageMemory, Environment{{}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played.string()}}});
  ASSERT_EQ(runUntilShown(pictures[samples::kPageMemory], "sixth-page", seconds(90)), "");
  ASSERT_EQ(xdotoolInWindow("pointer 2 2\nxdotool click 4\n"), 0);
  EXPECT_EQ(runUntilShown(history.picture, "history", seconds(10)), "");
  ASSERT_GT(child, 0);
  // Turned on past the top, it stays there.
  ASSERT_EQ(xdotoolInWindow("xdotool click --repeat 12 --delay 40 4\n"), 0);
  EXPECT_EQ(runUntilShown(history.top, "history-top", seconds(10)), "");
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
  ASSERT_EQ(xdotoolInWindow("pointer " + at(*history.firstLoad) + "\n"), 0);
  ASSERT_EQ(inputThenOnceShown("xdotool click 1\n", "xdotool key Return\npointer 2 2\n"), 0);
  EXPECT_EQ(runUntilShown(pictures[samples::kPageWind], "jumped-back", seconds(20), kAboveButtons), "")
      << "the jump did not come back to the first page";
  ASSERT_GT(child, 0);
}

// Escape opens the main menu at the pointer as the headless render draws it, Escape closes it;
// the scenario, paused meanwhile, goes on.
TEST_F(GameE2ePath, EscapeOpensTheMainMenuAsDrawnHeadless) {
  storeSettings(dir / "config", {kFastestText});
  const vell::Point pointer{180, 120};
  HeadlessSample sample;
  ASSERT_TRUE(sample.ok());
  const Pictures menu = sample.renderMenu(pointer);
  ASSERT_EQ(menu.size(), 2u);
  const Pictures& scene = samplePictures()[samples::kPageWind];
  startAt(samples::kPageWind);
  ASSERT_EQ(runUntilShown(scene, "scene", seconds(90)), "");
  ASSERT_EQ(xdotoolInWindow("pointer " + at(pointer) + "\nxdotool key Escape\n"), 0);
  EXPECT_EQ(runUntilShown(menu, "menu", seconds(10)), "");
  ASSERT_GT(child, 0) << "the scenario went on while the menu was open";
  ASSERT_EQ(pressKey("Escape"), 0);
  EXPECT_EQ(runUntilShown(scene, "menu-closed", seconds(10)), "");
  ASSERT_GT(child, 0);
}

// Played to the end with Return (Down at the choice), from the page of the event wait: after the
// wait a click on the character goes on like one on the sky (she took the mouse only during the
// wait); the end card as the headless run draws it after the same pick, then a click, and the
// program ends with status 0.
TEST_F(GameE2ePath, PlayedToTheEndItShowsTheEndCardAndAClickEndsTheGame) {
  storeSettings(dir / "config", {kFastestText});
  const SamplePictures& pictures = samplePictures();
  startAt(samples::kPageWave);
  ASSERT_EQ(readOnUntilShown(pictures[samples::kPageMemory], "memory", seconds(60)), "");
  ASSERT_EQ(clickAt({samples::kCharacterX + 60, samples::kCharacterY + 100}), 0);
  EXPECT_TRUE(runUntilGone(pictures[samples::kPageMemory], seconds(5))) << "the click on her was swallowed";
  ASSERT_EQ(readOnUntilShown(pictures[samples::kPageEnd], "end-card", seconds(120), "Down Return"), "")
      << "the end card did not show";
  ASSERT_GT(child, 0) << "the program ended at the end card";
  ASSERT_FALSE(runUntilGone(pictures[samples::kPageEnd], seconds(1))) << "the end card went by itself";
  // The window goes with the click: no pointer move after it.
  ASSERT_EQ(xdotoolInWindow("pointer 5 5\nxdotool click 1\n"), 0);
  const int status = watchUntilExit(seconds(30));
  ASSERT_NE(status, -1) << "the program did not end after the end card";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- The settings window

// The message font's drop-down and its list, the face the player chooses, and the key the player
// binds to hiding the message window (the fourth of the key list).
const std::string kFontList = "font_VirtualFontName_" + std::string(std::begin(samples::kMessageFont), std::end(samples::kMessageFont) - 1);
const std::string kFontBox = kFontList + "--kiv-config-setting-item-font--dropbox";
constexpr char16_t kChosenFace[] = u"IPAMincho";
constexpr std::int32_t kBoundKeyEntry = 3;
constexpr char kBoundKey[] = "BackSpace";

// The player's F2 opens the settings window over the paused scene. Kept ("keep"): the message
// speed slider's knob is dragged to its fast end, the message font's list opened and IPAMincho
// chosen, on the key tab (its command list turned by the wheel) the hiding of the message window
// bound to BackSpace, on the sound tab
// the music muted with "Min", then OK. Cancelled ("cancel"): the music muted, then Cancel.
std::vector<play::PlayStep> settingsSteps(const std::string& name) {
  using namespace play;
  if (name == "cancel")
    return {look("scene"), key("F2", "general"), click(centreOf("tab1"), "sound"),
            click(centreOf("sound-class0-min"), "muted"), click(centreOf("cancel-button"), "closed")};
  if (name != "keep") return {};
  const auto fastEnd = [](kiv::AppBase& app) -> std::optional<vell::Point> {
    vell::imagecompo::Component* slider = findComponent(app, "slider_UserMessageSpeed");
    if (!slider) return std::nullopt;
    const vell::Rect r = windowRect(app, *slider);
    return vell::Point{r.x + r.width - 2, r.y + r.height / 2};
  };
  const auto chosenFace = [](kiv::AppBase& app) -> std::optional<vell::Point> {
    auto* list = dynamic_cast<vell::wul::DropDownList*>(findComponent(app, kFontList));
    return list ? entryOf(kFontBox, list->findItem(kChosenFace))(app) : std::nullopt;
  };
  const auto hideCommand = [](kiv::AppBase& app) -> std::optional<vell::Point> {
    auto* list = dynamic_cast<vell::wul::ListBox*>(findComponent(app, "addition-command-list"));
    const std::u16string title = kiv::KeyMapConfigPanel::commandTitle(u"Scenario.HideFrames");
    for (std::int32_t i = 0; list && i < list->getItemCount(); ++i)
      if (list->getItemText(i) == title) return entryOf("addition-command-list", i)(app);
    return std::nullopt;
  };
  return {look("scene"),
          key("F2", "general"),
          press(centreOf("slider_UserMessageSpeed"), "knob-held"),
          moveTo(fastEnd, "knob-moved"),
          release(fastEnd, "fastest"),
          click(centreOf(kFontList), "font-list"),
          click(chosenFace, "face-chosen"),
          click(centreOf("tab2"), "keys"),
          // The hiding is the 23rd of the commands: the list is turned down to it (three rows a notch).
          wheel(centreOf("addition-command-list"), -6, "commands-turned"),
          click(hideCommand, "command"),
          click(entryOf("addition-key-list", kBoundKeyEntry), "key"),
          click(centreOf("addition-button-add"), "added"),
          click(centreOf("tab1"), "sound"),
          click(centreOf("sound-class0-min"), "muted"),
          click(centreOf("ok-button"), "closed")};
}

// The headless half, run only as the child process the settings path test starts.
TEST(GameE2eConfigHeadless, DISABLED_Plays) {
  const char* name = std::getenv(kPlayVariable);
  const char* out = std::getenv(kPlayOutVariable);
  if (!name || !out) GTEST_SKIP() << "the settings path test runs this";
  const std::vector<play::PlayStep> steps = settingsSteps(name);
  ASSERT_FALSE(steps.empty()) << name;
  play::writePlayed(play::playHeadless(fs::path(VELL_SAMPLE_SCENARIO).u16string(), steps), out);
}

// Each step of the play as the headless run saw it, then the window closed, which ends the game.
// Kept, the next start uses every change: the message in the chosen face, no music heard before
// the first page shows, BackSpace hides the message window, and a page shows whole at once.
// Cancelled, the old volume is back.
class GameE2eConfig : public GameE2ePath {
 protected:
  void playWithTheSettingsWindow(bool keep) {
    const std::string name = keep ? "keep" : "cancel";
    const std::vector<play::PlayStep> steps = settingsSteps(name);
    const std::optional<play::Played> played = playApart("GameE2eConfigHeadless.DISABLED_Plays", name, steps.size());
    ASSERT_TRUE(played && played->ran) << "the headless run failed";
    ASSERT_TRUE(played->complete) << played->failure;
    start({});
    for (std::size_t i = 0; i < steps.size(); ++i) {
      ASSERT_EQ(playStep(steps[i], *played, i, "settings-" + name + "-" + std::to_string(i), i == 0 ? seconds(90) : seconds(15)), "")
          << "step " << i << " (" << steps[i].name << ")";
      ASSERT_GT(child, 0) << "the game ended";
    }
    const int status = closeAndWait();
    ASSERT_NE(status, -1) << "closing the window did not end the program";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(storedValue(dir / "config", "AudioClass0Volume"), keep ? "0" : "10000");
    EXPECT_EQ(storedValue(dir / "config", "UserMessageSpeed"), keep ? "20" : "10");
    if (!keep) return;

    // The pages in the chosen face, as a new start lays them out.
    HeadlessSample sample(kChosenFace);
    ASSERT_TRUE(sample.ok());
    const Pictures wind = sample.renderFrames();
    const Pictures hidden = {sample.renderHidden()};
    EXPECT_FALSE(vell::testsupport::imagesEqual(*wind[0], *samplePictures()[samples::kPageWind][0], "face-differs"))
        << "the chosen face draws the page as the default one does";
    ASSERT_TRUE(sample.toPage(samples::kPageTraveller));
    const Pictures traveller = sample.renderFrames();

    const fs::path heard = dir / "played.raw";
    start({}, Environment{{}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", heard.string()}}});
    ASSERT_EQ(runUntilShown(wind, "scene-again", seconds(90), kAboveButtons), "") << "the page is not in the chosen face";
    // Half a second of the opening played (the device writes as the time goes).
    for (int i = 0; i < 200 && !(fs::exists(heard) && fs::file_size(heard) > 4u * samples::kSoundRate / 2); ++i) ::usleep(50000);
    std::ifstream in(heard, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 4u * samples::kSoundRate / 2) << "the device did not play for the opening";
    EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "the muted music was heard";
    ASSERT_EQ(xdotoolInWindow(std::string("pointer 5 5\nxdotool key ") + kBoundKey + "\n"), 0);
    EXPECT_EQ(runUntilShown(hidden, "hidden-by-the-bound-key", seconds(10)), "") << "the bound key did not hide the window";
    ASSERT_EQ(clickAt({5, 5}), 0);
    EXPECT_EQ(runUntilShown(wind, "shown-again", seconds(10), kAboveButtons), "");
    ASSERT_EQ(clickAt({5, 5}), 0);
    EXPECT_EQ(runUntilShown(traveller, "fastest", milliseconds(800), kAboveButtons), "")
        << "the page was revealed at the old speed";
  }
};

TEST_F(GameE2eConfig, F2OpensTheSettingsWindowAndOkKeepsTheSpeedTheVolumeTheFontAndAKeyBinding) {
  playWithTheSettingsWindow(true);
}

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
    start({}, Environment{{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, set}, true);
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
  start({}, {}, true);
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
                        {{"WAYLAND_DISPLAY", "wayland-vell"}, {"SDL_VIDEODRIVER", "wayland"}, {"ASAN_OPTIONS", noLeakCheck}}},
        true);
  ASSERT_EQ(runUntilShown(frames, "wayland", seconds(90), {}, false, findOnScreen), "") << errors();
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
  start({}, Environment{{"DISPLAY", "WAYLAND_DISPLAY"}, {{"VELL_PLATFORM", "sdl"}, {"SDL_VIDEODRIVER", "offscreen"}}}, true);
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
