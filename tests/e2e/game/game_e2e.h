#pragma once
// The game program inside Xvfb: a fixture that starts it with its settings, data and runtime
// folders in the test's folder and takes in the X server's notifications about its windows, and
// the looks at its window, each a screenshot of the client area compared with a picture drawn
// headless while the program is stopped by a signal, so that it cannot change its window while
// the test looks. Include it last: the X11 headers' macros (None, Bool, Status) would break
// headers after it.
#include <gtest/gtest.h>
#include <fcntl.h>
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
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/image/image.h"
#include "samples/sample_scenario.h"
#include "tests/support/image_dump.h"
#include "tests/support/x11_screenshot.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace gamee2e {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

struct SeenWindow {
  int width = 0, height = 0;
  bool mapped = false;
  bool destroyed = false;
  std::vector<std::uint32_t> icon;  // _NET_WM_ICON when mapped: width, height, ARGB pixels
  // When the server first reported it mapped and drawn into (the program's first presented
  // frame: the window has no background the server would paint).
  Clock::time_point mappedAt{}, firstDrawnAt{};
};

// The window's _NET_WM_ICON (32-bit items, which Xlib hands over as longs); empty when unset.
inline std::vector<std::uint32_t> readIcon(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::uint32_t> out;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<std::uint32_t>(items[i]));
  }
  if (data) XFree(data);
  return out;
}

// Windows may vanish before a request about them arrives: such errors are expected here.
inline int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// What the program's environment has in place of the test's own.
struct Environment {
  std::vector<std::string> unset;
  std::vector<std::pair<std::string, std::string>> set;
  bool captureErrors = false;  // standard error into GameE2e::errorsPath()
};

class GameE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vell-game-e2e-" + std::to_string(std::random_device{}()));
    for (const char* sub : {"config", "data", "run"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all);
    // The server may still be resetting after the last test's clients left: it is waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(display = XOpenDisplay(nullptr)) && std::chrono::steady_clock::now() < deadline) ::usleep(50000);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignoreXErrors);
    int damageError = 0;
    haveDamage = XDamageQueryExtension(display, &damageEvent, &damageError);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
  }
  void TearDown() override {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    if (display) XCloseDisplay(display);
    fs::remove_all(dir);
  }

  fs::path errorsPath() const { return dir / "stderr.txt"; }
  std::string errors() const {
    std::ifstream in(errorsPath());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Starts the program with these arguments and its settings, data and runtime folders in the
  // test's folder.
  void start(std::vector<std::string> args, const Environment& env = {}) {
    args.insert(args.begin(), VELL_PROGRAM_PATH);
    startedAt = Clock::now();
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
      for (const auto& name : env.unset) ::unsetenv(name.c_str());
      for (const auto& [name, value] : env.set) ::setenv(name.c_str(), value.c_str(), 1);
      if (env.captureErrors) {
        const int fd = ::open(errorsPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 2) < 0) std::_Exit(126);
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
  }

  // Takes in the notifications the server has sent so far.
  void collectNotifications() {
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (haveDamage && e.type == damageEvent + XDamageNotify) {
        const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
        auto& w = windows[d.drawable];
        if (w.firstDrawnAt == Clock::time_point{}) w.firstDrawnAt = Clock::now();
        XDamageSubtract(display, d.damage, 0, 0);
      } else if (e.type == CreateNotify) {
        SeenWindow& w = windows[e.xcreatewindow.window];
        w = SeenWindow{};
        w.width = e.xcreatewindow.width;
        w.height = e.xcreatewindow.height;
        // Drawing is reported from here on; the program draws only once the window shows.
        if (haveDamage) XDamageCreate(display, e.xcreatewindow.window, XDamageReportNonEmpty);
      } else if (e.type == ConfigureNotify) {
        auto& w = windows[e.xconfigure.window];
        w.width = e.xconfigure.width;
        w.height = e.xconfigure.height;
      } else if (e.type == MapNotify) {
        auto& w = windows[e.xmap.window];
        w.mapped = true;
        if (w.mappedAt == Clock::time_point{}) w.mappedAt = Clock::now();
        w.icon = readIcon(display, e.xmap.window);
        XWindowAttributes a;
        if (XGetWindowAttributes(display, e.xmap.window, &a)) {
          w.width = a.width;
          w.height = a.height;
        }
      } else if (e.type == DestroyNotify) {
        windows[e.xdestroywindow.window].destroyed = true;
      }
    }
  }

  // Collects the notifications until the program has ended (or the time is up); answers its
  // exit status as waitpid gives it, -1 when it did not end in time.
  //
  // `pressing`: the player goes through the sample meanwhile, pressing Down and Return now and
  // then (see pressThrough).
  int watchUntilExit(std::chrono::seconds limit, bool pressing = false) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto lastPress = Clock::now();
    int status = -1;
    for (;;) {
      if (pressing && child > 0 && Clock::now() - lastPress > std::chrono::milliseconds(300)) {
        pressThrough();
        lastPress = Clock::now();
      }
      collectNotifications();
      if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        XSync(display, False);
        if (XPending(display) == 0) return status;
        continue;  // the last notifications first
      }
      if (child < 0) return status;
      if (std::chrono::steady_clock::now() > deadline) return -1;
      ::usleep(2000);
    }
  }

  // Down and Return in the game's window, when it has one: Return ends a click wait; at the
  // choice Down highlights the first option and Return takes it.
  static void pressThrough() {
    vell::testsupport::runBashScript(
        "w=$(xdotool search --name '^tessaro09sys$' 2>/dev/null | head -1)\n"
        "if [ -n \"$w\" ]; then timeout 3 xdotool windowfocus --sync $w key Down Return; fi\ntrue\n");
  }

  std::vector<SeenWindow> mappedWindows() const {
    std::vector<SeenWindow> out;
    for (const auto& [id, w] : windows)
      if (w.mapped) out.push_back(w);
    return out;
  }

  fs::path dir;
  Display* display = nullptr;
  bool haveDamage = false;
  int damageEvent = 0;
  Clock::time_point startedAt{};
  pid_t child = -1;
  std::map<Window, SeenWindow> windows;
};

// The part of the client area a picture is compared in: all of it by default.
struct Region {
  int x = 0, y = 0, width = vell::samples::kSampleWidth, height = vell::samples::kSampleHeight;
};

// "" when the window's client area shows the picture pixel for pixel (in the region), else the
// first pixel that differs; nothing while there is no such window. `seen` gets the client area as
// the screenshot has it.
inline std::optional<std::string> compareClientArea(const vell::image::ImageBRGB& expected,
                                                    std::shared_ptr<vell::image::ImageBRGB>& seen,
                                                    const Region& region = {}) {
  return vell::testsupport::compareClientArea("tessaro09sys", expected, seen,
                                              {region.x, region.y, region.width, region.height});
}

// Runs the program on in short slices until its window shows one of the pictures (the scene
// with either frame of an animated mark): stopped, it cannot change its window while the test
// looks. "" once one was seen, else what differed last (unless `quiet`, the last screenshot
// dumped beside the first picture, under the name); `child` becomes -1 when the program ended.
using Pictures = std::vector<std::shared_ptr<vell::image::ImageBRGB>>;
// How long the program runs between two looks: a look (a root screenshot) takes a while on a
// loaded machine, and the program must get on meanwhile; the pictures looked for stay on screen
// until the player acts.
inline constexpr useconds_t kRunBetweenLooksUs = 150000;
// Stops the program (true) or lets it go on; false when it had ended.
inline bool stopChild(pid_t& child) {
  int status = 0;
  if (::waitpid(child, &status, WNOHANG) == child) {
    child = -1;
    return false;
  }
  ::kill(child, SIGSTOP);
  if (::waitpid(child, &status, WUNTRACED) == child && !WIFSTOPPED(status)) {
    child = -1;  // it ended before it stopped
    return false;
  }
  return true;
}
// How a look finds a picture: "" when it shows, else the first difference; nothing while there is
// nothing to compare with. `seen` gets what was looked at. By default, the window's client area
// in the region.
using Look = std::function<std::optional<std::string>(const vell::image::ImageBRGB& expected,
                                                      std::shared_ptr<vell::image::ImageBRGB>& seen)>;
inline std::string runUntilShown(pid_t& child, const Pictures& expected, const std::string& name,
                                 std::chrono::milliseconds limit, const Region& region = {}, bool quiet = false,
                                 const Look& look = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last = "the window never showed";
  std::shared_ptr<vell::image::ImageBRGB> shown;
  if (expected.empty() || !expected[0]) return "nothing to look for";
  while (child > 0 && std::chrono::steady_clock::now() < deadline) {
    ::usleep(kRunBetweenLooksUs);
    if (!stopChild(child)) break;
    std::optional<std::string> differs;
    for (const auto& picture : expected) {
      differs = look ? look(*picture, shown) : compareClientArea(*picture, shown, region);
      if (!differs || differs->empty()) break;
    }
    ::kill(child, SIGCONT);
    if (differs) {
      last = *differs;
      if (last.empty()) return last;
    }
  }
  if (shown && !quiet) {
    EXPECT_TRUE(vell::testsupport::imagesEqual(*expected[0], *shown, name)) << last;
  }
  return last;
}

// xdotool commands with the game's window focused and in $w; the script's exit status.
// The search is tried again when a window vanished while xdotool walked the tree.
inline int xdotoolInWindow(const std::string& commands) {
  return vell::testsupport::runBashScript(
      "set -e\nfor i in 1 2 3 4 5 6 7 8 9 10; do\n"
      "  w=$(xdotool search --name '^tessaro09sys$' 2>/dev/null | head -1 || true)\n"
      "  [ -n \"$w\" ] && break\n  sleep 0.1\ndone\n"
      "xdotool windowfocus --sync $w\n" + commands);
}

// True once the window shows none of the pictures (within the time), the program stopped while
// the test looks.
inline bool runUntilGone(pid_t& child, const Pictures& pictures, std::chrono::milliseconds limit,
                         const Region& region = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::shared_ptr<vell::image::ImageBRGB> shown;
  while (child > 0 && std::chrono::steady_clock::now() < deadline) {
    ::usleep(kRunBetweenLooksUs);
    if (!stopChild(child)) return true;
    bool gone = true;
    for (const auto& picture : pictures) {
      const auto differs = compareClientArea(*picture, shown, region);
      if (!differs || differs->empty()) gone = false;
    }
    ::kill(child, SIGCONT);
    if (gone) return true;
  }
  return false;
}

}  // namespace gamee2e
