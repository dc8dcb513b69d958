// The save-data tool and the settings tool as a player meets them: the real programs under
// Xvfb with openbox, on scenarios of the fixture writer, in private settings, data and runtime
// folders. Every dialog is shown; its picture must show its texts in the glyphs of the
// dialogs' Japanese font (each text is drawn by GTK in this process with the tools' own style,
// is checked to have no missing glyph, and must be found nearly pixel for pixel, as ink, in
// the window), and the player's clicks and keys arrive through XTest (xdotool).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/platform/single_instance.h"
#include "samples/app_icon.h"
#include "tests/support/image_dump.h"
#include "tests/support/sec_writer.h"
#include "tests/support/window_manager.h"
#include "tests/support/x11_screenshot.h"
#include "tools/common/gtk_tool_ui.h"

namespace {

namespace fs = std::filesystem;
using vell::testsupport::PixelBox;
using vell::testsupport::Screenshot;
using Clock = std::chrono::steady_clock;

// ---- Texts as GTK draws them

int luminance(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (r * 299 + g * 587 + b * 114) / 1000;
}
// Dark text on the theme's light grounds. A text's edges are shaded, a little differently on
// another ground or another rounding of its place: a pixel counts only when it is clearly ink
// (or clearly ground) where the text is drawn for the test, and must then be on the same side
// of kScreen in the window (one side for both: no even colour passes as ink and ground).
constexpr int kInk = 150;          // the text's box
constexpr int kClearInk = 110;
constexpr int kClearGround = 215;
constexpr int kScreen = 160;

// A text's ink where GTK draws it for the test, trimmed to its box, in pieces of columns: each
// run of inked columns with the blank ones after it.
struct TextPiece {
  int x = 0;  // the first column
  std::vector<std::pair<int, int>> ink;    // clear ink, from the piece's first column
  std::vector<std::pair<int, int>> paper;  // clear ground
};
struct TextInk {
  std::string text;
  int width = 0;
  int height = 0;
  std::size_t inkCount = 0;
  std::vector<TextPiece> pieces;
};

enum class Shown { Label, Entry, Button };

// Draws `text` offscreen in a widget of the kind that shows it, in the tools' style
// (kivtools::gtk::initialize set it up), over the grounds the theme gives it.
TextInk inkOf(const std::string& text, Shown shown) {
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* widget = nullptr;
  PangoLayout* layout = nullptr;
  switch (shown) {
    case Shown::Entry:
      widget = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
      gtk_entry_set_width_chars(GTK_ENTRY(widget), static_cast<int>(text.size()) + 2);
      gtk_widget_set_can_focus(widget, FALSE);  // a focused entry would show its text selected
      break;
    case Shown::Button:
      widget = gtk_button_new_with_label(text.c_str());
      break;
    case Shown::Label:
      widget = gtk_label_new(text.c_str());
      break;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  if (shown == Shown::Entry) {
    layout = gtk_entry_get_layout(GTK_ENTRY(widget));
  } else {
    GtkWidget* label = shown == Shown::Button ? gtk_bin_get_child(GTK_BIN(widget)) : widget;
    layout = gtk_label_get_layout(GTK_LABEL(label));
  }
  TextInk out;
  out.text = text;
  EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << "the dialogs' font lacks glyphs of \"" << text << "\"";
  GtkAllocation w, a;
  gtk_widget_get_allocation(window, &w);
  gtk_widget_get_allocation(widget, &a);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w.width, w.height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto lum = [&](int x, int y) {
    std::uint32_t p;
    std::memcpy(&p, data + (a.y + y) * stride + (a.x + x) * 4, 4);
    return luminance(p & 0xFFFFFF);
  };
  auto dark = [&](int x, int y) { return lum(x, y) < kInk; };
  int minX = a.width, minY = a.height, maxX = -1, maxY = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (dark(x, y)) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  if (maxX >= 0) {
    out.width = maxX - minX + 1;
    out.height = maxY - minY + 1;
    bool previousInked = false;
    for (int x = minX; x <= maxX; ++x) {
      bool inked = false;
      for (int y = minY; y <= maxY; ++y) inked = inked || dark(x, y);
      // (The first column is inked; a piece without clear ink takes the next run too.)
      if (inked && !previousInked && (out.pieces.empty() || !out.pieces.back().ink.empty()))
        out.pieces.push_back(TextPiece{x - minX, {}, {}});
      TextPiece& piece = out.pieces.back();
      for (int y = minY; y <= maxY; ++y) {
        const int l = lum(x, y);
        if (l < kClearInk) piece.ink.push_back({x - minX - piece.x, y - minY});
        if (l > kClearGround) piece.paper.push_back({x - minX - piece.x, y - minY});
      }
      previousInked = inked;
    }
    for (const auto& piece : out.pieces) out.inkCount += piece.ink.size();
  }
  cairo_surface_destroy(surface);
  gtk_widget_destroy(window);
  return out;
}

// A text to find, and what shows it.
struct Seen {
  Seen(const char* t) : text(t) {}
  Seen(std::string t, Shown s = Shown::Label) : text(std::move(t)), shown(s) {}
  std::string text;
  Shown shown = Shown::Label;
};
Seen button(std::string text) { return Seen(std::move(text), Shown::Button); }
Seen entry(std::string text) { return Seen(std::move(text), Shown::Entry); }

const TextInk& ink(const std::string& text, Shown shown = Shown::Label) {
  static std::map<std::pair<std::string, Shown>, TextInk> cache;
  auto it = cache.find({text, shown});
  if (it == cache.end()) it = cache.emplace(std::make_pair(text, shown), inkOf(text, shown)).first;
  return it->second;
}

// Where the text lies in a window's picture: nearly every pixel of clear ink dark and nearly
// every pixel of clear ground light (a box drawn for a missing glyph matches neither). Each
// piece may sit a pixel off the place the one before gives it: glyph places round differently
// in the window and offscreen.
std::optional<PixelBox> findText(const Screenshot& shot, const TextInk& text) {
  if (text.inkCount == 0) return std::nullopt;
  std::vector<unsigned char> lum(static_cast<std::size_t>(shot.width) * shot.height);
  for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = static_cast<unsigned char>(luminance(shot.pixels[i]));
  auto lumAt = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < shot.width && y < shot.height ? lum[static_cast<std::size_t>(y) * shot.width + x] : 0;
  };
  // The mismatches of one piece at (x, y), counted up to `limit` + 1.
  auto misses = [&](const TextPiece& piece, int x, int y, std::size_t limit) {
    std::size_t n = 0;
    for (const auto& [px, py] : piece.ink)
      if (lumAt(x + px, y + py) >= kScreen && ++n > limit) return n;
    for (const auto& [px, py] : piece.paper)
      if (lumAt(x + px, y + py) < kScreen && ++n > limit) return n;
    return n;
  };
  const std::size_t slack = std::max<std::size_t>(2, text.inkCount / 25);
  for (int y = 0; y + text.height <= shot.height; ++y) {
    for (int x = 0; x + text.width <= shot.width; ++x) {
      std::size_t total = 0;
      int drift = 0;
      bool fits = true;
      for (std::size_t i = 0; fits && i < text.pieces.size(); ++i) {
        const TextPiece& piece = text.pieces[i];
        std::size_t fewest = slack - total + 1;
        int fewestDrift = drift;
        for (int d : i == 0 ? std::vector<int>{0} : std::vector<int>{drift, drift - 1, drift + 1}) {
          const std::size_t n = misses(piece, x + piece.x + d, y, slack - total);
          if (n < fewest) fewest = n, fewestDrift = d;
          if (n == 0) break;
        }
        fits = total + fewest <= slack;
        total += fewest;
        drift = fewestDrift;
      }
      if (fits) return PixelBox{x, y, text.width, text.height};
    }
  }
  return std::nullopt;
}

// ---- The X server

std::string shell(const std::string& script) {
  const fs::path out = fs::temp_directory_path() / ("vell-e2e-out-" + std::to_string(std::random_device{}()));
  vell::testsupport::runBashScript("{\n" + script + "\n} > '" + out.string() + "' 2>/dev/null");
  std::ifstream in(out);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  fs::remove(out);
  return s;
}

// A top-level window on the screen: its X id and its client area.
struct Window {
  std::string id;
  PixelBox box;
};

// The window of this exact title, or nothing.
std::optional<Window> windowNamed(const std::string& title) {
  std::string id = shell("xdotool search --onlyvisible --name '^" + title + "$' | tail -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  if (id.empty()) return std::nullopt;
  const std::string info = shell("xwininfo -id " + id);
  auto value = [&](const char* key) {
    const auto at = info.find(key);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + std::strlen(key)));
  };
  Window w{id, PixelBox{value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")}};
  if (w.box.width <= 0 || w.box.height <= 0) return std::nullopt;
  return w;
}

// The window's picture as the X server holds it. Under Xvfb, openbox now and then leaves the
// place of a new dialog black on the screen itself although the dialog has drawn itself (the
// window's own picture shows it, and moving or resizing the frame brings it to the screen).
std::optional<Screenshot> windowPicture(const Window& window) {
  const fs::path file = fs::temp_directory_path() / ("vell-e2e-window-" + std::to_string(std::random_device{}()) + ".xwd");
  if (vell::testsupport::runBashScript("xwd -id " + window.id + " -silent -out '" + file.string() + "'") != 0)
    return std::nullopt;
  auto shot = vell::testsupport::readXwd(file.string());
  std::error_code ec;
  fs::remove(file, ec);
  return shot;
}

// The window's _NET_WM_ICON (width, height and ARGB pixels of each icon); empty when unset.
std::vector<std::uint32_t> iconOf(const std::string& title) {
  std::vector<std::uint32_t> values;
  const std::optional<Window> window = windowNamed(title);
  if (!window) return values;
  const std::string out = shell("xprop -id " + window->id + " -notype 32c _NET_WM_ICON");
  const auto equals = out.find('=');
  if (equals == std::string::npos) return values;
  std::istringstream in(out.substr(equals + 1));
  std::uint64_t value = 0;
  while (in >> value) {
    values.push_back(static_cast<std::uint32_t>(value));
    if (in.peek() == ',') in.get();
  }
  return values;
}

// The game's icon as the window manager must be offered it: pixel for pixel as it was drawn.
std::vector<std::uint32_t> gameIcon() {
  std::vector<std::uint32_t> icon{vell::samples::kAppIconSize, vell::samples::kAppIconSize};
  const std::vector<std::uint32_t> drawn = vell::samples::drawAppIcon();
  icon.insert(icon.end(), drawn.begin(), drawn.end());
  return icon;
}

// (Through a corner: a move to where the pointer already is never ends its --sync wait.)
void click(const PixelBox& at) {
  shell("xdotool mousemove --sync 1 1 mousemove --sync " + std::to_string(at.x + at.width / 2) + " " +
        std::to_string(at.y + at.height / 2) + " click 1");
}

void key(const std::string& keys) { shell("xdotool key --delay 30 " + keys); }

void type(const std::string& text) { shell("xdotool type --delay 20 '" + text + "'"); }

// The window manager, then the toolkit of this process (it draws the texts to look for).
class ToolkitEnvironment : public vell::testsupport::WindowManagerEnvironment {
 public:
  void SetUp() override {
    WindowManagerEnvironment::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    int argc = 1;
    char name[] = "e2e_tool_tests";
    char* args[] = {name, nullptr};
    char** argv = args;
    ASSERT_TRUE(kivtools::gtk::initialize(argc, argv));
  }
};

const auto* const kToolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// ---- One tool's run

class ToolsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vell-tools-e2e-" + std::to_string(std::random_device{}()));
    for (const char* sub : {"config", "data", "run", "bin", "game"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all);
    // "開く" hands the folder to xdg-open; this one writes down what it was given.
    std::ofstream(dir / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "opened").string()
                                           << "'\n";
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
  }
  void TearDown() override {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  std::string writeScenario(const std::string& name, const std::u16string& title) {
    using vell::testsupport::Opt;
    vell::testsupport::SecWriter w;
    w.charset(65001, 65001, 65001)
        .options(Opt::map({{"Title", Opt::str(title)},
                           {"Registry", Opt::map({{"Manufacturer", Opt::str(u"Maker")}, {"Application", Opt::str(u"Game")}})},
                           {"MainWindow", Opt::map({{"ClientWidth", Opt::integer(640)}, {"ClientHeight", Opt::integer(480)}})}}))
        .code(vell::testsupport::CodeBuilder().u8(26));
    const std::string path = (dir / "game" / name).string();
    w.writeFile(path);
    return path;
  }

  void start(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
      ::setenv("PATH", ((dir / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
      ::setenv("NO_AT_BRIDGE", "1", 1);
      ::setenv("GSETTINGS_BACKEND", "memory", 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
  }

  // The exit code once the program has ended, -1 when it did not in time.
  int waitForExit(std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  // Waits until the window of that title shows every text; their places on the screen.
  std::vector<PixelBox> expectWindow(const std::string& title, const std::vector<Seen>& texts,
                                     std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + limit;
    std::optional<Window> window;
    std::optional<Screenshot> shot;
    std::vector<PixelBox> found;
    std::string missing;
    while (Clock::now() < deadline) {
      window = windowNamed(title);
      if (window) shot = windowPicture(*window);
      if (window && shot && shot->width == window->box.width && shot->height == window->box.height) {
        found.clear();
        missing.clear();
        for (const auto& t : texts) {
          const auto at = findText(*shot, ink(t.text, t.shown));
          if (!at) {
            missing = t.text;
            break;
          }
          found.push_back(PixelBox{window->box.x + at->x, window->box.y + at->y, at->width, at->height});
        }
        if (missing.empty()) return found;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (shot) dumpShot(*shot);
    ADD_FAILURE() << "window \"" << title << "\"" << (window ? "" : " not found") << (missing.empty() ? "" : ": no \"" + missing + "\"");
    return std::vector<PixelBox>(texts.size());
  }
  PixelBox expectText(const std::string& title, const Seen& text) { return expectWindow(title, {text})[0]; }

  void dumpShot(const Screenshot& shot) {
    static int dumps = 0;
    const fs::path out = vell::testsupport::testOutputDir() / ("screen" + std::to_string(++dumps) + ".ppm");
    std::ofstream f(out, std::ios::binary);
    f << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    for (const std::uint32_t p : shot.pixels)
      f.put(static_cast<char>(p >> 16)).put(static_cast<char>(p >> 8)).put(static_cast<char>(p));
    std::cerr << "screenshot: " << out << "\n";
  }

  bool windowGone(const std::string& title, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (!windowNamed(title)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string stored(const std::string& key) const {
    std::ifstream in(dir / "config" / "vell-registry" / key / ".values");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path saveFolder() const { return dir / "data" / "Maker" / "Game"; }

  fs::path dir;
  pid_t child = -1;
};

constexpr char kMain[] = "セーブデータ管理ツール";

TEST_F(ToolsE2e, SaveDataToolBacksUpRestoresDeletesAndSwitchesTheFolder) {
  const std::string scenario = writeScenario("game.sec5", u"テストゲーム");
  fs::create_directories(saveFolder());
  std::ofstream(saveFolder() / "slot001.sdt") << "first save";
  std::ofstream(saveFolder() / "persists.cfg") << "system";
  std::ofstream(saveFolder() / "sample.sdt") << "the sample's save";  // no slot's name: a save all the same
  start(VELL_USERDATA_TOOL, {scenario});

  const std::string folder = saveFolder().string();
  auto main = expectWindow(kMain, {"現在のセーブフォルダ:", entry(folder), button("開く"), button("セーブフォルダの切り替え"), button("セーブデータの待避"),
                                   button("セーブデータの復元"), button("セーブデータの削除"), button("終了")});
  EXPECT_EQ(iconOf(kMain), gameIcon());

  // "開く" shows the folder in the desktop's file manager.
  click(main[2]);
  for (int i = 0; i < 300 && !fs::exists(dir / "opened"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream opened(dir / "opened");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(opened)), {}), folder + "\n");

  // Back up into a zip file named in GTK's save dialog.
  click(main[4]);
  expectWindow("セーブデータの待避", {button("ZIP files(*.zip)"), button("キャンセル")});
  const std::string zip = (dir / "backup.zip").string();
  type(zip);
  click(expectText("セーブデータの待避", button("保存")));  // drawn in ink once there is a name
  const std::string packed = "圧縮: " + (saveFolder() / "persists.cfg").string();
  auto progress = expectWindow("セーブデータの待避", {"処理が完了しました。", packed, "(3/3)", button("閉じる")});
  click(progress[3]);
  ASSERT_TRUE(windowGone("セーブデータの待避"));
  EXPECT_TRUE(fs::exists(zip));

  // Delete, after the question.
  click(main[6]);
  expectWindow("確認", {"セーブデータの削除を行いますか？", button("OK"), button("キャンセル")});
  key("Return");
  progress = expectWindow("セーブデータの削除", {"処理が完了しました。", button("閉じる")});
  EXPECT_FALSE(fs::exists(saveFolder()));
  click(progress[1]);
  ASSERT_TRUE(windowGone("セーブデータの削除"));

  // Restore from the zip file, named in GTK's open dialog.
  click(main[5]);
  expectWindow("セーブデータの復元", {button("ZIP files(*.zip)"), button("キャンセル")});
  key("ctrl+l");
  type(zip);
  click(expectText("セーブデータの復元", button("開く")));
  expectWindow("確認", {"セーブデータの復元を行いますか？"});
  key("Return");
  progress = expectWindow("セーブデータの復元", {"処理が完了しました。", "展開: " + (saveFolder() / "persists.cfg").string()});
  for (const auto& [name, bytes] : {std::pair<const char*, const char*>{"slot001.sdt", "first save"}, {"sample.sdt", "the sample's save"}}) {
    std::ifstream restored(saveFolder() / name);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(restored)), {}), bytes) << name;
  }
  key("Escape");  // the window's close: the task has ended
  ASSERT_TRUE(windowGone("セーブデータの復元"));

  // The save folder moves to a folder the player names.
  click(main[3]);
  auto choice = expectWindow("セーブフォルダの切り替え", {"アプリケーションデータ", "プログラムが置いてあるフォルダ", "任意",
                                                       "・セーブデータの移動や削除は行いません。", button("OK"), button("キャンセル")});
  click(choice[2]);  // "任意": the folder field and "変更..." come alive
  const PixelBox browse = expectText("セーブフォルダの切り替え", button("変更..."));
  const fs::path chosen = dir / "chosen";
  fs::create_directories(chosen);
  click(PixelBox{browse.x - 60, browse.y, 1, browse.height});  // the folder field left of "変更..."
  key("ctrl+a");
  type(chosen.string());
  click(choice[4]);
  ASSERT_TRUE(windowGone("セーブフォルダの切り替え"));
  EXPECT_NE(stored("SOFTWARE/Maker/Game").find("dword UserDataDirType=1\nsz UserDataDirStr=" + chosen.string() + "\n"),
            std::string::npos);
  expectText(kMain, entry(chosen.string()));

  click(main[7]);
  EXPECT_EQ(waitForExit(), 2) << "\"終了\" (2) is the dialog's result";
}

TEST_F(ToolsE2e, SaveDataToolWaitsForTheGameToEnd) {
  const std::string scenario = writeScenario("game.sec5", u"テストゲーム");
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  vell::platform::InstanceLock game;
  ASSERT_EQ(game.acquire(u"StudioVarnikAdventureSystemVersion5.GlobalAppId.Maker.Game"),
            vell::platform::InstanceLockResult::Acquired);
  start(VELL_USERDATA_TOOL, {scenario});
  expectWindow("セーブデータ管理ツール : アプリケーション終了のお願い",
               {"セーブデータ管理ツールは対象となるアプリケーションと同時には実行できません。",
                "アプリケーション「テストゲーム」を終了させてからOKボタンを押してください。"});
  key("Return");  // still running: asked again
  expectText("セーブデータ管理ツール : アプリケーション終了のお願い", button("OK"));
  game.release();
  key("Return");
  expectText(kMain, button("終了"));
  key("Escape");
  EXPECT_EQ(waitForExit(), 2) << "Escape ends the dialog as \"終了\" does";
}

TEST_F(ToolsE2e, ToolsBesideSeveralScenariosOfferTheChoice) {
  writeScenario("one.sec5", u"一");
  writeScenario("two.sec5", u"二");
  for (const char* program : {VELL_USERDATA_TOOL, VELL_SETTINGS_TOOL}) {
    const fs::path copy = dir / "game" / fs::path(program).filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    start(copy.string(), {});
    auto found = expectWindow("シナリオファイルを選択してください",
                              {(dir / "game" / "two.sec5").string(), button("キャンセル")});  // the first line, selected, in light ink
    click(found[1]);
    EXPECT_EQ(waitForExit(), 0) << program;
  }
}

TEST_F(ToolsE2e, SettingsToolEditsAndResetsTheDisplayOptions) {
  const std::string scenario = writeScenario("game.sec5", u"テストゲーム");
  start(VELL_SETTINGS_TOOL, {scenario});
  const std::string sheet = "テストゲームの設定";
  auto page = expectWindow(sheet, {"画面表示", "全画面化時にモニタモードを切り替える。", "全画面化時にゲーム画面の大きさを伸縮させる。",
                                   "画面縦横比を維持して、モニタからはみ出ない最大の大きさにする。(推奨)",
                                   "ウィンドウサイズを変えられるようにする。", button("初期化"), button("OK"), button("キャンセル")});
  EXPECT_EQ(iconOf(sheet), gameIcon());
  click(page[1]);  // change the monitor's mode
  click(page[4]);  // resizable
  click(page[6]);
  EXPECT_EQ(waitForExit(), 1) << "OK is the sheet's result";
  EXPECT_EQ(stored("SOFTWARE/Maker/Game"),
            "vell-registry 1\ndword NoChangeDisplayMode=0\ndword FullscreenWidth=0\ndword FullscreenHeight=0\n"
            "dword FullscreenBits=0\ndword FullscreenFreq=0\ndword FitScreenInFullscreenMode=1\n"
            "dword FullscreenStretchMethod=0\ndword WindowResizable=1\nend\n");

  // "初期化" after the question empties the key; Cancel afterwards writes nothing again.
  start(VELL_SETTINGS_TOOL, {scenario});
  page = expectWindow(sheet, {button("初期化"), button("キャンセル")});
  click(page[0]);
  expectWindow("確認", {"ゲーム内で設定する項目も含めて", button("OK")});  // the box wraps the rest
  key("Return");
  click(expectText(sheet, button("キャンセル")));
  EXPECT_EQ(waitForExit(), 0) << "Cancel is the sheet's result";
  EXPECT_EQ(stored("SOFTWARE/Maker/Game"), "vell-registry 1\nend\n");
}

}  // namespace
