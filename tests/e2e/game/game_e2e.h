#pragma once
// The game program inside Xvfb: a fixture that starts it with its settings, data and runtime
// folders in the test's folder and takes in the X server's notifications about its windows, and
// the looks at its window, each the client area as the X server has it compared with a picture
// drawn headless while the program is stopped by a signal, so that it cannot change its window
// while the test looks; the player's input goes to the window through XTest (xdotool). Include it
// last: the X11 headers' macros (None, Bool, Status) would break headers after it.
#include <gtest/gtest.h>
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
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/image/image.h"
#include "tests/support/image_dump.h"
#include "tests/support/played_game.h"
#include "tests/support/program_sandbox.h"
#include "tests/support/x11_screenshot.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace gamee2e {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Picture = std::shared_ptr<vell::image::ImageBRGB>;
using Pictures = std::vector<Picture>;
using Environment = vell::testsupport::ProgramSandbox::Environment;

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

// The part of the client area a picture is compared in: all of it when empty.
struct Region {
  int x = 0, y = 0, width = 0, height = 0;
  bool holds(int px, int py) const {
    return width <= 0 || height <= 0 || (px >= x && py >= y && px < x + width && py < y + height);
  }
};

// How long the program runs between two looks. A look is a few requests to the X server, and
// the pictures looked for stay on screen until the player acts.
inline constexpr milliseconds kRunBetweenLooks{30};

// Stops the program (true) or lets it go on; false when it had ended (`child` then -1).
inline bool stopChild(pid_t& child) {
  int status = 0;
  if (child <= 0) return false;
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

// "" when the picture shows the expected one pixel for pixel in the region, else the first
// pixel that differs; nothing when their sizes differ.
inline std::optional<std::string> firstDifference(const vell::image::ImageBRGB& expected,
                                                  const vell::image::ImageBRGB& seen, const Region& region) {
  if (seen.width() != expected.width() || seen.height() != expected.height()) return std::nullopt;
  for (int y = 0; y < seen.height(); ++y)
    for (int x = 0; x < seen.width(); ++x) {
      if (!region.holds(x, y) || seen.getPixelRgb(x, y) == expected.getPixelRgb(x, y)) continue;
      char buf[96];
      std::snprintf(buf, sizeof buf, "pixel %d,%d is %06X, want %06X", x, y, seen.getPixelRgb(x, y),
                    expected.getPixelRgb(x, y));
      return std::string(buf);
    }
  return "";
}

// How a look finds a picture: "" when it shows, else the first difference; nothing while there is
// nothing to compare with. `seen` gets what was looked at. By default, the window's client area
// in the region.
using Look = std::function<std::optional<std::string>(const vell::image::ImageBRGB& expected, Picture& seen)>;

inline std::string at(vell::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// What the headless half of a play (see GameE2e::playApart) is told: the play's name and the
// folder its results go to.
inline constexpr char kPlayVariable[] = "VELL_E2E_PLAY";
inline constexpr char kPlayOutVariable[] = "VELL_E2E_PLAY_OUT";

class GameE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server may still be resetting after the last test's clients left: it is waited for.
    const auto deadline = Clock::now() + seconds(10);
    while (!(display = XOpenDisplay(nullptr)) && Clock::now() < deadline) ::usleep(50000);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignoreXErrors);
    int damageError = 0;
    haveDamage = XDamageQueryExtension(display, &damageEvent, &damageError);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
  }
  void TearDown() override {
    sandbox.stop();
    if (display) XCloseDisplay(display);
  }

  fs::path errorsPath() const { return dir / "stderr.txt"; }
  std::string errors() const {
    std::ifstream in(errorsPath());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Starts the program with these arguments and its settings, data and runtime folders in the
  // test's folder. `captureErrors`: its standard error into errorsPath().
  void start(const std::vector<std::string>& args, Environment env = {}, bool captureErrors = false) {
    if (captureErrors) env.errorsTo = errorsPath();
    startedAt = Clock::now();
    ASSERT_GT(sandbox.start(VELL_PROGRAM_PATH, args, env), 0);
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
  int watchUntilExit(seconds limit, bool pressing = false) {
    const auto deadline = Clock::now() + limit;
    auto lastPress = Clock::now();
    int status = -1;
    for (;;) {
      if (pressing && child > 0 && Clock::now() - lastPress > milliseconds(300)) {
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
      if (Clock::now() > deadline) return -1;
      ::usleep(2000);
    }
  }

  // Down and Return in the game's window, when it has one: Return ends a click wait; at the
  // choice Down highlights the first option and Return takes it.
  void pressThrough() const {
    vell::testsupport::runBashScript("w=$(xdotool search --name '^" + title +
                                     "$' 2>/dev/null | head -1)\n"
                                     "if [ -n \"$w\" ]; then timeout 3 xdotool windowfocus --sync $w key Down Return; fi\n"
                                     "true\n");
  }

  std::vector<SeenWindow> mappedWindows() const {
    std::vector<SeenWindow> out;
    for (const auto& [id, w] : windows)
      if (w.mapped) out.push_back(w);
    return out;
  }

  // ---- Looking at the window

  // The client area of the shown top-level window of the title as the X server has it; null
  // while there is none.
  Picture captureClientArea() {
    XWindowAttributes a;
    const auto viewable = [&](Window w) {
      return w && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
    };
    if (!viewable(lookedAt_)) {
      lookedAt_ = 0;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = count; i-- > 0 && !lookedAt_;) {
          char* name = nullptr;
          if (XFetchName(display, children[i], &name) && name && title == name && viewable(children[i]))
            lookedAt_ = children[i];
          if (name) XFree(name);
        }
      }
      if (children) XFree(children);
      if (!lookedAt_) return nullptr;
    }
    XImage* image = XGetImage(display, lookedAt_, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return nullptr;
    const auto shift = [](unsigned long mask) {
      int s = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
      }
      return s;
    };
    const int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
    auto out = vell::image::ImageBRGB::create(image->width, image->height, 4);
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const unsigned long p = image->f.get_pixel(image, x, y);
        const std::uint32_t r = static_cast<std::uint32_t>((p & image->red_mask) >> rs) & 0xFF;
        const std::uint32_t g = static_cast<std::uint32_t>((p & image->green_mask) >> gs) & 0xFF;
        const std::uint32_t b = static_cast<std::uint32_t>((p & image->blue_mask) >> bs) & 0xFF;
        out->setPixel(x, y, 0xFF000000u | r << 16 | g << 8 | b);
      }
    image->f.destroy_image(image);
    return out;
  }

  // Runs the program on in short slices until its window shows one of the pictures (the scene
  // with either frame of an animated mark), the program stopped while the test looks, one look
  // compared with each picture. "" once one was seen, else what differed last (unless `quiet`,
  // the last look dumped beside the first picture, under the name); `child` becomes -1 when the
  // program ended.
  std::string runUntilShown(const Pictures& expected, const std::string& name, milliseconds limit,
                            const Region& region = {}, bool quiet = false, const Look& look = {}) {
    if (expected.empty() || !expected[0]) return "nothing to look for";
    const auto deadline = Clock::now() + limit;
    std::string last = "the window never showed";
    Picture shown;
    do {
      letRun();
      if (!stopChild(child)) break;
      std::optional<std::string> differs;
      if (look) {
        for (const auto& picture : expected) {
          differs = look(*picture, shown);
          if (!differs || differs->empty()) break;
        }
      } else if (Picture seen = captureClientArea()) {
        shown = seen;
        for (const auto& picture : expected) {
          differs = firstDifference(*picture, *seen, region);
          if (differs && differs->empty()) break;
        }
        if (!differs) differs = "the window is " + std::to_string(seen->width()) + " x " + std::to_string(seen->height());
      }
      ::kill(child, SIGCONT);
      if (differs) {
        last = *differs;
        if (last.empty()) return last;
      }
    } while (child > 0 && Clock::now() < deadline);
    if (shown && !quiet) {
      EXPECT_TRUE(vell::testsupport::imagesEqual(*expected[0], *shown, name)) << last;
    }
    return last;
  }

  // True once the window shows none of the pictures in the region (within the time), the
  // program stopped while the test looks, or the program has ended.
  bool runUntilGone(const Pictures& pictures, milliseconds limit, const Region& region = {}) {
    const auto deadline = Clock::now() + limit;
    while (child > 0 && Clock::now() < deadline) {
      letRun();
      if (!stopChild(child)) return true;
      const Picture seen = captureClientArea();
      bool gone = seen != nullptr;
      for (const auto& picture : pictures) {
        const auto differs = seen ? firstDifference(*picture, *seen, region) : std::nullopt;
        if (differs && differs->empty()) gone = false;
      }
      ::kill(child, SIGCONT);
      if (gone) return true;
    }
    return child <= 0;
  }

  // Waits (up to `limit`) until the window stays as it is, or only blinks between two pictures
  // (a wait mark's), for a third of a second: a reveal the game is slow to draw is not taken
  // for a page shown whole. The pictures last seen.
  Pictures waitForStillScreen(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    struct Seen {
      Clock::time_point when;
      std::uint64_t hash;
      Picture picture;
    };
    std::vector<Seen> looks;
    const auto distinct = [&looks] {
      std::vector<std::uint64_t> hashes;
      Pictures out;
      for (const Seen& look : looks)
        if (std::find(hashes.begin(), hashes.end(), look.hash) == hashes.end()) {
          hashes.push_back(look.hash);
          out.push_back(look.picture);
        }
      return out;
    };
    while (child > 0 && Clock::now() < deadline) {
      letRun();
      if (!stopChild(child)) break;
      Picture seen = captureClientArea();
      ::kill(child, SIGCONT);
      if (!seen) continue;
      std::uint64_t hash = 14695981039346656037ull;
      for (int y = 0; y < seen->height(); ++y)
        for (int x = 0; x < seen->width(); ++x) hash = (hash ^ seen->getPixelRgb(x, y)) * 1099511628211ull;
      looks.push_back({Clock::now(), hash, std::move(seen)});
      while (looks.size() > 4 && looks.back().when - looks[1].when >= kStillFor) looks.erase(looks.begin());
      if (looks.size() >= 4 && looks.back().when - looks.front().when >= kStillFor && distinct().size() <= 2) break;
    }
    return distinct();
  }

  // Waits (up to `limit`) until the window shows none of `before`: the input sent was taken in.
  void waitForChangedScreen(const Pictures& before, milliseconds limit) {
    if (!before.empty()) runUntilGone(before, limit);
  }

  // The player reads on with a key (Return goes on from a page shown whole; Down and Return at
  // the choice take the first option) until the window shows the pictures; "" then, else what
  // differed last. Each key is pressed on a still screen and taken in before the next look.
  std::string readOnUntilShown(const Pictures& expected, const std::string& name, seconds limit,
                               const std::string& keys = "Return") {
    const auto deadline = Clock::now() + limit;
    while (child > 0 && Clock::now() < deadline) {
      // A page is left to finish its reveal: a key near its end could come after it and go on.
      const Pictures before = waitForStillScreen(milliseconds(8000));
      if (runUntilShown(expected, name, milliseconds(1), {}, true).empty()) return "";
      if (child > 0) pressKey(keys);
      waitForChangedScreen(before, milliseconds(5000));
    }
    return runUntilShown(expected, name, milliseconds(1));
  }

  // Input (`first`), then more (`then`) once the screen shows what the first brought up (a box, a
  // window) and stays still; the status of the xdotool runs.
  int inputThenOnceShown(const std::string& first, const std::string& then) {
    const Pictures before = waitForStillScreen(milliseconds(3000));
    if (const int status = xdotoolInWindow(first)) return status;
    waitForChangedScreen(before, milliseconds(10000));
    waitForStillScreen(milliseconds(3000));
    return xdotoolInWindow(then);
  }

  // xdotool commands with the game's window focused and in $w; the script's exit status.
  // The search is tried again when a window vanished while xdotool walked the tree.
  int xdotoolInWindow(const std::string& commands) const {
    // `pointer X Y` moves the pointer there and waits until it is: xdotool's own wait, when the
    // pointer is already there, lasts 15 s, so it is first nudged a pixel aside.
    return vell::testsupport::runBashScript(
        "set -e\nfor i in 1 2 3 4 5 6 7 8 9 10; do\n"
        "  w=$(xdotool search --name '^" + title + "$' 2>/dev/null | head -1 || true)\n"
        "  [ -n \"$w\" ] && break\n  sleep 0.1\ndone\n"
        "pointer() { xdotool mousemove --window $w $(($1 ^ 1)) $2 mousemove --window $w --sync $1 $2; }\n"
        "xdotool windowfocus --sync $w\n" + commands);
  }
  // A left click at a point of the client area, the pointer then moved off every button.
  int clickAt(vell::Point p) const {
    return xdotoolInWindow("pointer " + at(p) +
                           "\nxdotool click 1\npointer 2 2\n");
  }
  int pressKey(const std::string& key) const { return xdotoolInWindow("xdotool key " + key + "\n"); }

  // ---- Plays: steps that a headless run of the game and the run in the X server share

  // This binary again in a child process, on the headless platform and in folders of its own:
  // the disabled test named (`test`) plays the steps of the play named and writes each look and
  // the point each pointer step aimed at into playedFolder(). Nothing when it failed.
  std::optional<tessaro09sys::testing::Played> playApart(const std::string& test, const std::string& name,
                                                         std::size_t steps) {
    headless_.emplace("vell-game-e2e-headless", std::initializer_list<const char*>{"home", "played"});
    headless_->start(fs::read_symlink("/proc/self/exe").string(),
                     {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test},
                     {{"VELL_PLATFORM"},
                      {{kPlayVariable, name}, {kPlayOutVariable, playedFolder().string()},
                       {"HOME", (headless_->dir / "home").string()}}});
    const int status = headless_->wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return tessaro09sys::testing::readPlayed(playedFolder(), steps);
  }
  fs::path playedFolder() const { return headless_ ? headless_->dir / "played" : fs::path(); }

  // Step i's input in the game's window, at the point the headless run found, then its look
  // awaited: "" once the window showed what the headless run saw, else why not.
  std::string playStep(const tessaro09sys::testing::PlayStep& step, const tessaro09sys::testing::Played& played,
                       std::size_t i, const std::string& name, milliseconds limit = seconds(15)) {
    using tessaro09sys::testing::PlayStep;
    const std::optional<vell::Point>& point = played.points.at(i);
    if (step.at && !point) return "the headless run found no point for it";
    const std::string moveThere = point ? "pointer " + at(*point) + "\n" : "";
    const std::string rest = "pointer " + at(tessaro09sys::testing::kRestPoint) + "\n";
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
      case PlayStep::kLook: break;
    }
    if (!commands.empty() && xdotoolInWindow(commands) != 0) return "the input did not reach the window";
    if (!played.looks.at(i)) return "the headless run has no look after it";
    return runUntilShown({played.looks[i]}, name, limit);
  }

  vell::testsupport::ProgramSandbox sandbox{"vell-game-e2e"};
  const fs::path& dir = sandbox.dir;
  pid_t& child = sandbox.child;
  // The title of the window looked at and given the input.
  std::string title = "tessaro09sys";
  Display* display = nullptr;
  bool haveDamage = false;
  int damageEvent = 0;
  Clock::time_point startedAt{};
  std::map<Window, SeenWindow> windows;

 private:
  static constexpr milliseconds kStillFor{300};
  std::optional<vell::testsupport::ProgramSandbox> headless_;
  static void letRun() { std::this_thread::sleep_for(kRunBetweenLooks); }
  Window lookedAt_ = 0;
};

inline bool waitForFile(const fs::path& path) {
  for (int i = 0; i < 500 && !fs::exists(path); ++i) ::usleep(20000);
  return fs::exists(path);
}

}  // namespace gamee2e
