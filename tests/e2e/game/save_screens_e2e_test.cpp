// The game's save and load windows, its main menu and its message history under real input, on a
// small scenario of their own: a picture, one line of Latin and Japanese text in the message
// window and a click wait. Each window the player opens is looked for in a screenshot of the game's
// window as the headless run of the same scenario draws it with the same files, the program
// stopped by a signal while the test looks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/app_base.h"
#include "engine/app/app_base_traits.h"
#include "engine/context/context_commands.h"
#include "engine/context/summary.h"
#include "engine/events/click_wait.h"
#include "engine/events/pause_state.h"
#include "engine/events/user_cmd.h"
#include "engine/layers/layer_attributes.h"
#include "engine/text/text_wait_mark.h"
#include "engine/windows/main_menu.h"
#include "engine/windows/main_menu_items.h"
#include "engine/windows/message_box.h"
#include "engine/windows/message_history_window.h"
#include "engine/windows/style_sheet_loader.h"
#include "framework/core/message.h"
#include "framework/io/i18n.h"
#include "framework/ui/style_sheet.h"
#include "tests/support/command_builder.h"
#include "tests/support/image_dump.h"
#include "tests/support/layer_scene.h"
#include "tests/support/message_area_scene.h"
#include "tests/support/picture_scenario.h"
#include "tests/support/x11_screenshot.h"
#include "title/save_commands.h"
#include "title/save_widgets.h"
#include "title/save_window.h"

namespace {

namespace fs = std::filesystem;
using vell::testsupport::Command;
using vell::testsupport::Opt;
namespace value = vell::testsupport::value;
using Clock = std::chrono::steady_clock;
using Picture = std::shared_ptr<vell::image::ImageBRGB>;
using Pictures = std::vector<Picture>;

constexpr std::int32_t kWidth = 640, kHeight = 480;
constexpr char16_t kTitle[] = u"tessaro09sys";
constexpr char kCategory[] = "Screens";  // the scenario's "Category": its save folder's name
constexpr char16_t kLine[] = u"Latin text beside 日本語, with a comma.";
constexpr char16_t kChapter[] = u"第一章　門の前";

// A picture with something in every part, so that a thumbnail shows what it was taken of.
std::shared_ptr<vell::image::Image> drawBackground() {
  auto img = vell::image::ImageBRGB::create(kWidth, kHeight, 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool tile = (x / 32 + y / 32) % 2 == 0;
      const std::uint32_t r = static_cast<std::uint32_t>(40 + x * 180 / kWidth);
      const std::uint32_t g = static_cast<std::uint32_t>(60 + y * 150 / kHeight);
      img->setPixel(x, y, 0xFF000000u | r << 16 | g << 8 | (tile ? 0x90u : 0x50u));
    }
  return img;
}

Opt menuItems() {
  const auto item = [](const char16_t* type, const char16_t* id, const char16_t* name) {
    return std::vector<Opt::Entry>{{"Type", Opt::str(type)}, {"Id", Opt::str(id)}, {"Name", Opt::str(name)}};
  };
  auto save = item(u"Single", u"save", u"セーブ");
  save.emplace_back("On", Opt::str(u"Save"));
  auto load = item(u"Single", u"load", u"ロード");
  load.emplace_back("On", Opt::str(u"Load"));
  auto history = item(u"Single", u"history", u"メッセージ履歴");
  history.emplace_back("On", Opt::str(u"MessageHistory"));
  auto folder = item(u"OpenExternal", u"folder", u"ゲームのフォルダを開く");
  folder.emplace_back("Path", Opt::str(u"."));
  auto more = item(u"SubMenu", u"more", u"その他");
  more.emplace_back("Items", Opt::tuple({Opt::map(folder)}));
  return Opt::tuple({Opt::map(save), Opt::map(load), Opt::map(history), Opt::map(more),
                     Opt::map(item(u"Cancel", u"cancel", u"閉じる"))});
}

// The scenario and its picture archive in the folder; answers the scenario's path. Saving and
// loading are on; the picture fills the screen; the chapter is kChapter; the message window shows
// kLine and waits.
fs::path writeScenario(const fs::path& folder) {
  namespace attr = kiv::attr;
  const auto text = [](const std::u16string& t) { return value::string(vell::testsupport::interp::kI8, t, 65001); };
  vell::testsupport::StreamBuilder s;
  s.command(Command(0x41).option(0, value::boolean(true)))
      .command(Command(0x43).option(0, value::boolean(true)))
      .command(Command(0xA0)
                   .option(0, value::integer(0))
                   .option(1, value::integer(0))
                   .option(2, value::integer(kWidth))
                   .option(3, value::integer(kHeight)))
      .command(Command(0xA1).option(0, value::integer(0)).option(1, value::integer(0)).option(5, value::integer(1)))
      .command(Command(0x1F1)
                   .option(2, value::integer(0))
                   .option(3, value::integer(0))
                   .option(4, value::integer(560))
                   .option(5, value::integer(90))
                   .option(static_cast<std::uint8_t>(16 + attr::kX), value::real(40))
                   .option(static_cast<std::uint8_t>(16 + attr::kY), value::real(360))
                   .option(static_cast<std::uint8_t>(16 + attr::kVisible), value::real(1)))
      .command(Command(0x200)
                   .option(1, text(u"IPAGothic"))
                   .option(4, value::integer(22))
                   .option(5, value::integer(0xFFFFFF)));
  s.command(Command(0x44).option(0, text(kChapter))).text(kLine).command(0x60).command(0x01);
  vell::testsupport::InterpScenarioPlan plan;
  plan.extraOptions = {
      {"CODE_CMD_EXTENSION_VER", Opt::integer(2)},
      {"Title", Opt::str(kTitle)},
      {"Registry", Opt::map({{"Manufacturer", Opt::str(u"Vell")},
                             {"Application", Opt::str(kTitle)},
                             {"Category", Opt::str(u"Screens")}})},
      {"MainWindow", Opt::map({{"ClientWidth", Opt::integer(kWidth)}, {"ClientHeight", Opt::integer(kHeight)}})},
      {"MainMenu", Opt::map({{"Items", menuItems()}})},
      {"InitialKeyMap", Opt::tuple({Opt::str(u"MouseRButton:Scenario.MainMenu"),
                                    Opt::str(u"MouseWheelPositive:Scenario.MessageHistory"),
                                    Opt::str(u"S:Scenario.Save"), Opt::str(u"L:Scenario.Load"),
                                    Opt::str(u"F5:Scenario.QuickSave")})},
  };
  plan.resources = layerstest::writePictureArchive(folder, {{"bg", drawBackground()}});
  const fs::path path = folder / "screens.sec5";
  vell::testsupport::interpScenario(s, plan).writeFile(path.string());
  return path;
}

void drain() {
  while (vell::core::MessagePump::getInstance().dispatchOne()) {
  }
}

// The scenario played headless up to its click wait (the message shown whole at once), and the
// game's windows over it in the built-in style sheet.
class HeadlessScreens {
 public:
  explicit HeadlessScreens(const fs::path& scenario) : scenario_(scenario), played_(scenario, kWidth, kHeight) {
    layerstest::AreaScene& scene = played_.scene;
    if (!scene.graphCommands || !scene.run->ok()) return;
    scene.graphCommands->effectsEnabled = false;
    *played_.messageSpeed = 0;
    scene.run->context->setContextFolder((saves_.path / "").u16string());
    marks_ = std::make_unique<kiv::TextWaitMarkManager>(&scene.run->reader, &scene.layers, played_.selector.get());
    click_ = std::make_unique<kiv::ClickCmdExecutor>(nullptr, &scene.run->execSpeed, marks_.get(), &scene.run->reader);
    scene.run->decoder->addExecutor(click_.get());
    scene.run->start();
    ok_ = scene.run->runUntilExecuting(0x60) && played_.area->getText() == kLine &&
          played_.area->shownCount() == played_.area->elementCount() &&
          click_->waitState() == kiv::ClickCmdExecutor::kWaiting && kiv::loadStyleSheet(u"", nullptr);
    // The game's own texts.
    if (vell::i18n::loadCatalog(kiv::kApplicationName)) vell::i18n::selectDomain(kiv::kApplicationName);
    kiv::ContextSummaryString::registerType();
    kiv::ContextSummaryInt::registerType();
    kiv::ContextSummaryDate::registerType();
    kiv::ContextSummaryImage::registerType();
  }
  ~HeadlessScreens() {
    vell::wul::getStyleSheet().clear();
    if (played_.scene.run && played_.scene.run->decoder) played_.scene.run->decoder->stop(0);
  }
  HeadlessScreens(const HeadlessScreens&) = delete;
  HeadlessScreens& operator=(const HeadlessScreens&) = delete;

  bool ok() const { return ok_; }
  Picture render() const { return played_.scene.render(); }
  vell::Point centre(vell::imagecompo::Component& c) const {
    vell::Point p{c.getRect().width / 2, c.getRect().height / 2};
    played_.scene.root->convertPointFrom(&c, p);
    return p;
  }
  vell::Rect placed(vell::imagecompo::Component& c) const {
    vell::Point p{0, 0};
    played_.scene.root->convertPointFrom(&c, p);
    return vell::Rect(p.x, p.y, c.getRect().width, c.getRect().height);
  }

  // The save window over the scene, showing the files of the folder as the game reads them;
  // then the confirmation that a click on slot 0 opens, with where its thumbnail shows. The load
  // window then with the tip of slot 0 under the pointer.
  struct SaveWindowPictures {
    Picture window, confirm, tip;
    vell::Point slot0;
    vell::Rect thumbnail;
    bool thumbnailOfScene = false;  // the confirmation's thumbnail is the scene's
  };
  SaveWindowPictures renderSaveWindow(bool save, const fs::path& folder) {
    SaveWindowPictures out;
    kiv::AppBaseTraits record;
    std::shared_ptr<kiv::ContextSummarizerThumbnail> thumbnails;
    if (!openSaves(record, folder, thumbnails)) return out;
    vell::imagecompo::Component* root = played_.scene.root.get();
    const auto sceneThumbnail = std::dynamic_pointer_cast<kiv::ContextSummaryImage>(thumbnails->summarize());
    kiv::UserSaveLoadProxy proxy(record.contextManager);
    kiv::MessageBoxFactoryWul boxes(root);
    auto window = vell::imagecompo::makeComponent<tessaro09sys::SaveWindow>(root, save, u"", proxy, &boxes);
    window->open(true);
    drain();
    out.window = render();
    out.slot0 = centre(*window->slotButton(0));
    if (!save) {
      // Hovered, and the tip shown as its timer shows it.
      window->slotButton(0)->setRollover(true);
      drain();
      window->infoTip()->setVisible(true);
      drain();
      if (window->infoTip()->chapterLabel()->getText() == kChapter) out.tip = render();
      window->slotButton(0)->setRollover(false);
      drain();
    }
    if (save) {
      window->slotButton(0)->fireActionPerformed();
      drain();
      if (tessaro09sys::SaveConfirmWindow* confirm = window->confirmWindow()) {
        out.confirm = render();
        out.thumbnail = placed(*confirm->thumbnailLabel());
        const auto shown = confirm->thumbnailLabel()->getImage();
        out.thumbnailOfScene = shown && sceneThumbnail &&
                               vell::testsupport::imagesEqual(*sceneThumbnail->image(), *shown, "thumbnail");
        confirm->close();
        drain();
      }
    }
    window->close();
    drain();
    return out;
  }

  // The quick save's confirmation over the scene, as F5 opens it, and where its thumbnail shows
  // (its clock runs on, so the thumbnail is what is compared).
  struct ConfirmPicture {
    Picture picture;
    vell::Rect thumbnail;
  };
  ConfirmPicture renderQuickSave(const fs::path& folder) {
    ConfirmPicture out;
    kiv::AppBaseTraits record;
    std::shared_ptr<kiv::ContextSummarizerThumbnail> thumbnails;
    if (!openSaves(record, folder, thumbnails)) return out;
    vell::imagecompo::Component* root = played_.scene.root.get();
    tessaro09sys::UserCmdQuickSave quick({std::make_shared<kiv::UserSaveLoadProxy>(record.contextManager), root,
                                          std::make_shared<kiv::PauseState>(),
                                          std::make_shared<kiv::MessageBoxFactoryWul>(root)});
    quick.execute();
    drain();
    if (tessaro09sys::SaveConfirmWindow* confirm = quick.getWindow()) {
      out.picture = render();
      out.thumbnail = placed(*confirm->thumbnailLabel());
      confirm->close();
      drain();
    }
    return out;
  }

  // The main menu opened at a point of the bottom right corner where the pointer rests on "more"
  // (with "more" plain or hovered);
  // then with the sub-menu that a click on "more" opens; then with what the player is told when
  // nothing opens the folder ("open-folder" the program run for it).
  struct MenuPictures {
    Pictures menu;
    Picture subMenu, told;
    vell::Point at, more, folder;
  };
  MenuPictures renderMenu(const fs::path& openFolderPath) {
    MenuPictures out;
    if (!ok_) return out;
    vell::imagecompo::Component* root = played_.scene.root.get();
    class Idle final : public kiv::UserCmd {
     public:
      explicit Idle(const char16_t* name) : UserCmd(name) {}
      void execute() override { finish(1); }
    };
    kiv::UserCmdManager commands;
    vell::core::MainLoop loop;
    for (const char16_t* name : {u"Save", u"Load", u"MessageHistory"}) commands.add(std::make_shared<Idle>(name));
    const auto options = played_.scene.run->reader.getOptionMap("MainMenu");
    const auto items = options ? options->findAs<kiv::SecOptionTuple>("Items") : nullptr;
    // Opened near the corner, the menu moves up and left to fit, under the pointer.
    for (std::int32_t y = kHeight - 4; y > kHeight - 200 && out.menu.empty(); y -= 2) {
      auto menu = vell::imagecompo::makeComponent<kiv::MainMenuWindowWul>(
          root, kiv::mainmenu::readItems(items, commands), commands, nullptr, &loop);
      const vell::Point at{kWidth - 12, y};
      menu->locateAt(at.x, at.y);
      menu->open(true);
      drain();
      vell::wul::AbstractButton* more = menu->findButton("buttonmore");
      if (more && placed(*more).contains(at.x, at.y)) {
        out.at = at;
        out.more = centre(*more);
        // Plain, then hovered: the resting pointer shows it hovered once the window hears of it.
        out.menu = {render()};
        more->setRollover(true);
        drain();
        out.menu.push_back(render());
        more->setRollover(false);
        more->fireActionPerformed();
        drain();
        out.subMenu = render();
        if (vell::wul::AbstractButton* folder = menu->findButton("buttonfolder")) {
          out.folder = centre(*folder);
          const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
          ::setenv("PATH", openFolderPath.c_str(), 1);
          folder->fireActionPerformed();
          ::setenv("PATH", path.c_str(), 1);
          // The desktop's answer, heard on the loop as the game hears it.
          if (menu->getState() == kiv::MainMenuWindowWul::kBusy) loop.runPass();
          drain();
          if (menu->notOpenedBox()) out.told = render();
        }
      }
      if (kiv::MessageBoxWul* box = menu->notOpenedBox()) box->frame().okButton()->fireActionPerformed();
      menu->close();
      drain();
    }
    return out;
  }

  // The message history of the run over the scene.
  Picture renderHistory() {
    if (!ok_) return nullptr;
    auto history = vell::imagecompo::makeComponent<kiv::MessageHistoryWindowWul>(
        played_.scene.root.get(), played_.history.get(), false, played_.scene.run->context.get(), nullptr);
    history->open(true);
    drain();
    Picture out = render();
    history->close();
    drain();
    return out;
  }

 private:
  // The save files' names and header as the game's assembly sets them, in the folder, with the
  // summaries the confirmations show of the scene.
  bool openSaves(kiv::AppBaseTraits& record, const fs::path& folder,
                 std::shared_ptr<kiv::ContextSummarizerThumbnail>& thumbnails) {
    if (!ok_ || !record.openScenario(scenario_.u16string()) || !kiv::AppBaseTraits::steps()[0].run(record))
      return false;
    record.contextManager->setContextFolder((folder / "").u16string());
    record.contextManager->addSummarizer(std::make_shared<kiv::ContextSummarizerDate>());
    thumbnails = std::make_shared<kiv::ContextSummarizerThumbnail>(played_.scene.root.get(), 240, 180);
    record.contextManager->addSummarizer(thumbnails);
    return true;
  }

  const fs::path scenario_;
  const layerstest::TempFolder saves_;
  texttest::MessageAreaScene played_;
  std::unique_ptr<kiv::TextWaitMarkManager> marks_;
  std::unique_ptr<kiv::ClickCmdExecutor> click_;
  bool ok_ = false;
};

// The game's window against a picture: "" when its client area shows the picture pixel for pixel
// (within `only`, when given), else the first pixel that differs; nothing while there is no such
// window. `seen` gets the client area as the screenshot has it.
std::optional<std::string> compareClientArea(const vell::image::ImageBRGB& expected, Picture& seen,
                                             const std::optional<vell::Rect>& only) {
  const vell::testsupport::PixelBox client = vell::testsupport::windowClientGeometry("tessaro09sys");
  if (client.width != expected.width() || client.height != expected.height()) return std::nullopt;
  const auto shot = vell::testsupport::takeRootScreenshot();
  if (!shot) return std::nullopt;
  seen = vell::image::ImageBRGB::create(client.width, client.height, 4);
  std::string first;
  for (int y = 0; y < client.height; ++y)
    for (int x = 0; x < client.width; ++x) {
      const int sx = client.x + x, sy = client.y + y;
      const std::uint32_t got = sx < shot->width && sy < shot->height ? shot->at(sx, sy) : 0;
      seen->setPixel(x, y, 0xFF000000u | got);
      if (only && !only->contains(x, y)) continue;
      if (first.empty() && got != expected.getPixelRgb(x, y)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "pixel %d,%d is %06X, want %06X", x, y, got, expected.getPixelRgb(x, y));
        first = buf;
      }
    }
  return first;
}

// How long the program runs between two looks: a look takes a while on a loaded machine.
constexpr useconds_t kRunBetweenLooksUs = 150000;

class SaveScreensE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vell-screens-e2e-" + std::to_string(std::random_device{}()));
    for (const char* sub : {"config", "data", "run", "game", "bin"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all);
    scenario = writeScenario(dir / "game");
    saves = dir / "data" / "Vell" / "tessaro09sys" / kCategory;
  }
  void TearDown() override {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  // The game on the scenario, its settings, data and runtime folders in the test's folder.
  void start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
      for (const auto& [name, v] : env) ::setenv(name.c_str(), v.c_str(), 1);
      std::string program = VELL_PROGRAM_PATH, flag = "-s", file = scenario.string();
      char* argv[] = {program.data(), flag.data(), file.data(), nullptr};
      ::execv(argv[0], argv);
      std::_Exit(127);
    }
  }

  // Runs the program on in short slices until its window shows the picture (within `only`): ""
  // once seen, else what differed last (the last screenshot dumped beside the picture).
  std::string runUntilShown(const Pictures& expected, const std::string& name,
                            const std::optional<vell::Rect>& only = std::nullopt,
                            std::chrono::seconds limit = std::chrono::seconds(20)) {
    if (expected.empty() || !expected[0]) return "nothing to look for";
    const auto deadline = Clock::now() + limit;
    std::string last = "the window never showed";
    Picture shown;
    while (child > 0 && Clock::now() < deadline) {
      ::usleep(kRunBetweenLooksUs);
      if (!stopped([&] { last = shows(expected, shown, only).value_or(last); })) break;
      if (last.empty()) return last;
    }
    if (shown) {
      EXPECT_TRUE(vell::testsupport::imagesEqual(*expected[0], *shown, name)) << last;
    }
    return last;
  }
  std::string runUntilShown(const Picture& expected, const std::string& name,
                            const std::optional<vell::Rect>& only = std::nullopt,
                            std::chrono::seconds limit = std::chrono::seconds(20)) {
    return runUntilShown(Pictures{expected}, name, only, limit);
  }

  // True when the window still shows one of the pictures after the time (looked at now and then).
  bool staysShown(const Pictures& expected, std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    Picture shown;
    while (child > 0 && Clock::now() < until) {
      ::usleep(kRunBetweenLooksUs);
      std::optional<std::string> differs;
      if (!stopped([&] { differs = shows(expected, shown, std::nullopt); })) return false;
      if (!differs || !differs->empty()) {
        if (shown) {
          EXPECT_TRUE(vell::testsupport::imagesEqual(*expected[0], *shown, "went"));
        }
        return false;
      }
    }
    return child > 0;
  }

  // xdotool commands with the game's window focused and in $w; true when they ran.
  static bool xdotool(const std::string& commands) {
    return vell::testsupport::runBashScript("set -e\nw=$(xdotool search --name '^tessaro09sys$' | head -1)\n"
                                            "xdotool windowfocus --sync $w\n" + commands) == 0;
  }
  static std::string at(vell::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
  static bool waitForFile(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) ::usleep(20000);
    return fs::exists(path);
  }

  fs::path dir, scenario, saves;
  pid_t child = -1;

 private:
  // "" when the window shows one of the pictures, else how the first differs; nothing while
  // there is no window.
  static std::optional<std::string> shows(const Pictures& expected, Picture& shown,
                                          const std::optional<vell::Rect>& only) {
    std::optional<std::string> first;
    for (const Picture& p : expected) {
      const auto differs = compareClientArea(*p, shown, only);
      if (differs && differs->empty()) return differs;
      if (!first) first = differs;
    }
    return first;
  }

  // Runs the look with the program stopped; false when it had ended.
  template <typename Look>
  bool stopped(Look look) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      child = -1;
      return false;
    }
    ::kill(child, SIGSTOP);
    if (::waitpid(child, &status, WUNTRACED) == child && !WIFSTOPPED(status)) {
      child = -1;
      return false;
    }
    look();
    ::kill(child, SIGCONT);
    return true;
  }
};

// S opens the save window over the scene; a click on slot 0 asks to save there, and the
// confirmation's thumbnail is the scene as it was before the window opened. Saved, and a quick
// save made, L opens the load window: the save's date over its time, the quick slot labelled,
// the damaged file shown as damaged, the empty slots as empty, and over the save its tip with the
// chapter it was made in, as the headless run draws them.
TEST_F(SaveScreensE2e, TheSaveConfirmationShowsTheSceneAndTheLoadWindowTheSlotsAsTheyAre) {
  fs::create_directories(saves);
  std::ofstream(saves / "slot002.sdt", std::ios::binary) << "KIV5 GAME CONTEXT FILE:damaged";
  HeadlessScreens headless(scenario);
  ASSERT_TRUE(headless.ok());
  const Picture scene = headless.render();
  const HeadlessScreens::SaveWindowPictures save = headless.renderSaveWindow(true, saves);
  ASSERT_TRUE(save.window && save.confirm);
  ASSERT_TRUE(save.thumbnailOfScene) << "the thumbnail is not the scene without the save window";
  ASSERT_FALSE(vell::testsupport::imagesEqual(*scene, *save.window, "save-over-scene"));

  start();
  ASSERT_EQ(runUntilShown(scene, "scene", std::nullopt, std::chrono::seconds(90)), "");
  ASSERT_TRUE(xdotool("xdotool mousemove --window $w --sync 2 2\nxdotool key s\n"));
  EXPECT_EQ(runUntilShown(save.window, "save-window"), "");
  ASSERT_TRUE(xdotool("xdotool mousemove --window $w --sync " + at(save.slot0) +
                      "\nxdotool click 1\nxdotool mousemove --window $w --sync 2 2\n"));
  EXPECT_EQ(runUntilShown(save.confirm, "confirm-thumbnail", save.thumbnail), "");
  ASSERT_TRUE(xdotool("xdotool key Return\n"));
  ASSERT_TRUE(waitForFile(saves / "slot000.sdt"));
  // Escape reaches the save window once its confirmation has gone and the slot shows the save.
  const Picture saved = headless.renderSaveWindow(true, saves).window;
  ASSERT_TRUE(saved);
  EXPECT_EQ(runUntilShown(saved, "saved-slot"), "");
  ASSERT_TRUE(xdotool("xdotool key Escape\n"));
  EXPECT_EQ(runUntilShown(scene, "save-window-closed"), "");
  const HeadlessScreens::ConfirmPicture quick = headless.renderQuickSave(saves);
  ASSERT_TRUE(quick.picture);
  ASSERT_TRUE(xdotool("xdotool key F5\n"));
  EXPECT_EQ(runUntilShown(quick.picture, "quick-confirm", quick.thumbnail), "");
  ASSERT_TRUE(xdotool("xdotool key Return\n"));
  ASSERT_TRUE(waitForFile(saves / "quick0.sdt"));
  EXPECT_EQ(runUntilShown(scene, "quick-saved"), "");

  const HeadlessScreens::SaveWindowPictures load = headless.renderSaveWindow(false, saves);
  ASSERT_TRUE(load.window);
  ASSERT_TRUE(load.tip) << "the tip does not give the save's chapter";
  ASSERT_TRUE(xdotool("xdotool key l\n"));
  EXPECT_EQ(runUntilShown(load.window, "load-window"), "");
  ASSERT_TRUE(xdotool("xdotool mousemove --window $w --sync " + at(load.slot0) + "\n"));
  EXPECT_EQ(runUntilShown(load.tip, "load-tip"), "");
}

// The right button near the bottom right corner opens the main menu with the pointer resting on
// "more": no sub-menu opens by itself. A click on "more" opens it, a click on the folder item
// tells the player that nothing could open the folder, and the wheel opens the history; each as
// the headless run draws it.
TEST_F(SaveScreensE2e, TheMainMenuOpensNothingByItselfAndTellsWhatCannotOpenThenTheHistory) {
  // The only program the game finds to open folders, and it finds none that can.
  const fs::path bin = dir / "bin";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  HeadlessScreens headless(scenario);
  ASSERT_TRUE(headless.ok());
  const Picture scene = headless.render();
  const HeadlessScreens::MenuPictures menu = headless.renderMenu(bin);
  ASSERT_EQ(menu.menu.size(), 2u) << "no place where the pointer rests on \"more\"";
  ASSERT_TRUE(menu.subMenu && menu.told);
  ASSERT_FALSE(vell::testsupport::imagesEqual(*menu.menu[1], *menu.subMenu, "sub-menu-shows"));
  const Picture history = headless.renderHistory();
  ASSERT_TRUE(history);

  start({{"PATH", bin.string()}});
  ASSERT_EQ(runUntilShown(scene, "scene", std::nullopt, std::chrono::seconds(90)), "");
  ASSERT_TRUE(xdotool("xdotool mousemove --window $w --sync " + at(menu.at) + "\nxdotool click 3\n"));
  EXPECT_EQ(runUntilShown(menu.menu, "menu"), "");
  EXPECT_TRUE(staysShown(menu.menu, std::chrono::milliseconds(1000))) << "something opened by itself";
  ASSERT_TRUE(xdotool("xdotool mousemove --window $w --sync " + at(menu.more) + "\nxdotool click 1\n"));
  ASSERT_TRUE(xdotool("xdotool mousemove --window $w --sync " + at(menu.folder) + "\nxdotool click 1\n"));
  EXPECT_EQ(runUntilShown(menu.told, "not-opened"), "");
  ASSERT_TRUE(xdotool("xdotool key Return\n"));
  EXPECT_EQ(runUntilShown(scene, "menu-closed"), "");
  ASSERT_TRUE(xdotool("xdotool mousemove --window $w --sync 2 2\nxdotool click 4\n"));
  EXPECT_EQ(runUntilShown(history, "history"), "");
}

}  // namespace
