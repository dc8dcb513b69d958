/*
 * Plays a scripted list of steps against the game on the headless platform and records what came
 * of it. The builders describe steps, and the locators are functions that find a component's point
 * only when their step runs, so they follow the layout of that moment. `playHeadless` resets the
 * framework state, queues timers for the input, the pictures and the final quit, and only then
 * runs the game. `writePlayed` and `readPlayed` carry the result through a folder, and must agree
 * on its format.
 */
#include "tests/support/played_game.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/app/app_base_traits.h"
#include "framework/core/app_win32.h"
#include "framework/core/window_win32.h"
#include "framework/io/i18n.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/headless/headless_input.h"
#include "framework/platform/headless/headless_window.h"
#include "framework/platform/headless/headless_window_surface.h"
#include "framework/screen/screen_input_component.h"
#include "framework/ui/key_command_map.h"
#include "framework/ui/list_box.h"
#include "framework/ui/ui_component.h"
#include "tests/support/headless_test.h"
#include "title/tessaro09sys_app.h"

namespace tessaro09sys::testing {

namespace headless = vell::platform::headless;
using vell::Point;
using vell::imagecompo::Component;

namespace {

// Key names mapped to Windows virtual-key codes. Letters use the code of their capital, so "a" is
// 0x41. No entry is 0, which `virtualKeyOf` uses for an unknown name.
const std::map<std::string, std::uint32_t>& keyCodes() {
  static const std::map<std::string, std::uint32_t> codes = {
      {"F2", 0x71},   {"Return", 0x0D}, {"Escape", 0x1B}, {"Tab", 0x09},   {"Down", 0x28},   {"Up", 0x26},
      {"Left", 0x25}, {"Right", 0x27},  {"Home", 0x24},   {"End", 0x23},   {"Next", 0x22},   {"Prior", 0x21},
      {"space", 0x20}, {"a", 0x41},     {"b", 0x42},      {"q", 0x51},
  };
  return codes;
}

// A visible component inside a hidden parent does not count as shown, so the whole chain up to the
// root is checked.
bool shown(const Component& c) {
  for (const Component* p = &c; p; p = p->getParent())
    if (!p->isVisible()) return false;
  return true;
}

// Depth-first search below `c`, which is not tested itself. Siblings are tried from last to first,
// so the later branch wins when two match, and a component is tested before its descendants.
// Hidden branches are skipped whole; components that are not a `UIComponent` cannot match but are
// still searched.
Component* findIn(Component& c, const std::function<bool(const vell::wul::UIComponent&)>& wanted) {
  const auto& children = c.getChildren();
  for (std::size_t i = children.size(); i-- > 0;) {
    Component* child = children[i];
    if (!child->isVisible()) continue;
    if (auto* ui = dynamic_cast<vell::wul::UIComponent*>(child); ui && wanted(*ui)) return child;
    if (Component* found = findIn(*child, wanted)) return found;
  }
  return nullptr;
}

vell::wul::ScrollTrack* trackOf(kiv::AppBase& app, const std::string& listId) {
  // The cast gives null both for an id that is not found and for a component that is no list box.
  auto* list = dynamic_cast<vell::wul::ListBox*>(findComponent(app, listId));
  return list ? list->getScrollbar()->getTrack() : nullptr;
}

// The centre of the component in window coordinates, or nothing when it is null, hidden, empty or
// not what a click there would hit. A rectangle at (10, 20) of 31 by 40 gives (25, 40).
std::optional<Point> middle(kiv::AppBase& app, const Component* c) {
  if (!c) return std::nullopt;
  const vell::Rect r = windowRect(app, *c);
  if (r.isEmpty()) return std::nullopt;
  const Point p{r.x + r.width / 2, r.y + r.height / 2};
  if (!reaches(app, *c, p)) return std::nullopt;
  return p;
}

PlayStep pointerStep(PlayStep::Kind kind, std::function<std::optional<Point>(kiv::AppBase&)> at, std::string look) {
  PlayStep s;
  s.kind = kind;
  s.at = std::move(at);
  s.name = std::move(look);
  return s;
}

Picture surfacePicture(vell::platform::HWND hwnd) {
  const headless::WindowSurface s = headless::windowSurface(hwnd);
  // A window without a surface size gives no picture, which the writer later skips.
  if (s.width <= 0 || s.height <= 0) return nullptr;
  auto picture = vell::image::ImageBRGB::create(s.width, s.height, 4);
  // The alpha byte is forced to 255, so only the colour of the surface counts.
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) picture->setPixel(x, y, 0xFF000000u | s.at(x, y));
  return picture;
}

}  // namespace

// `name` picks the key to press, while `look` labels the step. With an empty label no picture is
// taken after it.
PlayStep key(std::string name, std::string look) {
  PlayStep s;
  s.kind = PlayStep::kKey;
  s.key = std::move(name);
  s.name = std::move(look);
  return s;
}
PlayStep click(std::function<std::optional<Point>(kiv::AppBase&)> at, std::string look) {
  return pointerStep(PlayStep::kClick, std::move(at), std::move(look));
}
PlayStep press(std::function<std::optional<Point>(kiv::AppBase&)> at, std::string look) {
  return pointerStep(PlayStep::kPress, std::move(at), std::move(look));
}
PlayStep release(std::function<std::optional<Point>(kiv::AppBase&)> at, std::string look) {
  return pointerStep(PlayStep::kRelease, std::move(at), std::move(look));
}
PlayStep moveTo(std::function<std::optional<Point>(kiv::AppBase&)> at, std::string look) {
  return pointerStep(PlayStep::kMove, std::move(at), std::move(look));
}
PlayStep wheel(std::function<std::optional<Point>(kiv::AppBase&)> at, std::int32_t notches, std::string look) {
  PlayStep s = pointerStep(PlayStep::kWheel, std::move(at), std::move(look));
  s.notches = notches;
  return s;
}
// Sends no input, and is pictured even when its name is empty.
PlayStep look(std::string name) {
  PlayStep s;
  s.kind = PlayStep::kLook;
  s.name = std::move(name);
  return s;
}
// Takes a finished step and returns it with a check added, so it can wrap any builder, as in
// `checked(click(...), f)`.
PlayStep checked(PlayStep step, std::function<void(kiv::AppBase&)> check) {
  step.check = std::move(check);
  return step;
}
// Takes effect only from 1 up to just below kStepMs; other values leave the picture at the end of
// the step's time.
PlayStep lookedAfter(PlayStep step, std::uint32_t ms) {
  step.lookAfterMs = ms;
  return step;
}

Component* findComponent(kiv::AppBase& app, const std::string& id) {
  Component* root = app.traits().screenInputComponent.get();
  return root ? findIn(*root, [&id](const vell::wul::UIComponent& c) { return c.getId() == id; }) : nullptr;
}

Component* findComponentOfClass(kiv::AppBase& app, const std::string& className) {
  Component* root = app.traits().screenInputComponent.get();
  return root ? findIn(*root, [&className](const vell::wul::UIComponent& c) { return c.getClassName() == className; })
              : nullptr;
}

vell::Rect windowRect(kiv::AppBase& app, const Component& c) {
  Component* root = app.traits().screenInputComponent.get();
  // An empty rectangle stands for "not shown"; the locators test for it before they use the
  // position.
  if (!root || !shown(c)) return vell::Rect();
  Point p{c.getRect().x, c.getRect().y};
  if (!root->convertPointFrom(&c, p)) return vell::Rect();
  return vell::Rect(p.x, p.y, c.getRect().width, c.getRect().height);
}

// Asks the screen's own hit test, so a component covered by another one fails. A hit on a
// descendant counts, since the point still lies within `c`.
bool reaches(kiv::AppBase& app, const Component& c, Point p) {
  vell::imagecompo::ScreenInputComponent* root = app.traits().screenInputComponent.get();
  if (!root) return false;
  const auto hit = root->findInputTarget(p.x, p.y, vell::imagecompo::InputableComponent::kKindLeft);
  return hit && hit->component && (hit->component == &c || c.isAncestorOf(hit->component));
}

std::function<std::optional<Point>(kiv::AppBase&)> centreOf(std::string id) {
  // The id is captured by value, as the function is called long after `centreOf` has returned.
  return [id](kiv::AppBase& app) { return middle(app, findComponent(app, id)); };
}

std::function<std::optional<Point>(kiv::AppBase&)> pointOf(std::string id, Point offset) {
  return [id, offset](kiv::AppBase& app) -> std::optional<Point> {
    const Component* c = findComponent(app, id);
    if (!c) return std::nullopt;
    const vell::Rect r = windowRect(app, *c);
    if (r.isEmpty()) return std::nullopt;
    // The offset counts from the top left corner and is not clamped. A point that leaves the
    // component is refused by `reaches`.
    const Point p{r.x + offset.x, r.y + offset.y};
    if (!reaches(app, *c, p)) return std::nullopt;
    return p;
  };
}

std::function<std::optional<Point>(kiv::AppBase&)> centreOfClass(std::string className) {
  return [className](kiv::AppBase& app) { return middle(app, findComponentOfClass(app, className)); };
}

std::function<std::optional<Point>(kiv::AppBase&)> thumbOf(std::string listId) {
  return [listId](kiv::AppBase& app) -> std::optional<Point> {
    vell::wul::ScrollTrack* track = trackOf(app, listId);
    if (!track || !track->getView()) return std::nullopt;
    const vell::Rect thumb = track->getView()->getThumbRect(*track);
    const vell::Rect r = windowRect(app, *track);
    if (r.isEmpty() || thumb.isEmpty()) return std::nullopt;
    // The thumb's rectangle is relative to the track, so the track's window position is added. A
    // track at (200, 50) with a thumb at (0, 30) of 12 by 20 gives (206, 90).
    const Point p{r.x + thumb.x + thumb.width / 2, r.y + thumb.y + thumb.height / 2};
    if (!reaches(app, *track, p)) return std::nullopt;
    return p;
  };
}

std::function<std::optional<Point>(kiv::AppBase&)> trackPointOf(std::string listId, std::int32_t perMille) {
  return [listId, perMille](kiv::AppBase& app) -> std::optional<Point> {
    vell::wul::ScrollTrack* track = trackOf(app, listId);
    if (!track) return std::nullopt;
    const vell::Rect r = windowRect(app, *track);
    if (r.isEmpty()) return std::nullopt;
    // Measured down from the top in thousandths: 250 on a track 300 high is 75 pixels down. 1000
    // lands just below the last row.
    const Point p{r.x + r.width / 2, r.y + r.height * perMille / 1000};
    if (!reaches(app, *track, p)) return std::nullopt;
    return p;
  };
}

std::function<std::optional<Point>(kiv::AppBase&)> entryOf(std::string listId, std::int32_t index) {
  return [listId, index](kiv::AppBase& app) -> std::optional<Point> {
    auto* list = dynamic_cast<vell::wul::ListBox*>(findComponent(app, listId));
    if (!list) return std::nullopt;
    // `middle` turns a null button into "no target", so no test is needed here.
    return middle(app, list->getGroup().getButton(index));
  };
}

std::function<std::optional<Point>(kiv::AppBase&)> fixedPoint(Point p) {
  // Does no hit test, unlike the other locators, so it can also aim at empty places.
  return [p](kiv::AppBase&) { return std::optional<Point>(p); };
}

std::uint32_t virtualKeyOf(const std::string& name) {
  const auto it = keyCodes().find(name);
  return it == keyCodes().end() ? 0 : it->second;
}

Played playHeadless(const std::u16string& scenario, const std::vector<PlayStep>& steps) {
  Played played;
  // Sized up front so that results share the index of their step; steps that give no point or
  // picture leave an empty entry.
  played.points.resize(steps.size());
  played.looks.resize(steps.size());
  std::size_t reached = 0;
  played.complete = true;
  // The framework keeps state for the whole process, so what an earlier play left is cleared
  // before the new application is built.
  vell::testsupport::resetFrameworkState();
  headless::resetWindows();
  vell::wul::resetKeyCommandMaps();
  vell::core::AppWin32::initializeProcess({u"tessaro09sys", u"-s", scenario});
  vell::core::setWindowTextTranslator(&vell::i18n::translate);
  Tessaro09SysApp app(u"tessaro09sys");
  // Looked up anew at each use, because the window does not exist yet while the steps are queued.
  const auto window = [] {
    const auto handles = headless::windowHandles();
    return handles.empty() ? vell::platform::HWND{} : handles.front();
  };
  const auto fail = [&played](std::size_t i, const std::string& why) {
    // Keeps the first failure only; later ones are often just its consequences. A failed step does
    // not stop the play, and the following steps still run.
    if (!played.complete) return;
    played.complete = false;
    played.failure = "step " + std::to_string(i) + ": " + why;
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const PlayStep& step = steps[i];
    // `i` is copied, since the loop variable has moved on when the timer fires. The other captures
    // are references to locals that outlive `app.run()` below.
    headless::scheduleAfter(kFirstStepMs + i * kStepMs, [&, i] {
      // Set before anything can fail, so a step that fails is not also reported as never reached.
      reached = i + 1;
      const vell::platform::HWND hwnd = window();
      if (!hwnd) return fail(i, "no window");
      std::optional<Point> at;
      if (step.at) {
        at = step.at(app);
        if (!at) return fail(i, "its target is not shown");
        played.points[i] = at;
      }
      switch (step.kind) {
        case PlayStep::kKey:
          if (const std::uint32_t vk = virtualKeyOf(step.key)) {
            headless::keyDown(hwnd, vk);
            headless::keyUp(hwnd, vk);
          } else {
            fail(i, "no key " + step.key);
          }
          break;
        // Click and wheel end at kRestPoint, while press, move and release leave the pointer where
        // it is. That lets a press, some moves and a release form a drag.
        case PlayStep::kClick:
          headless::mouseMove(hwnd, at->x, at->y);
          headless::mouseButton(hwnd, 0, true, at->x, at->y);
          // The release a moment later, as a hand's: what the press posted comes between.
          headless::scheduleAfter(kClickHoldMs, [hwnd, p = *at] {
            headless::mouseButton(hwnd, 0, false, p.x, p.y);
            headless::mouseMove(hwnd, kRestPoint.x, kRestPoint.y);
          });
          break;
        case PlayStep::kPress:
          headless::mouseMove(hwnd, at->x, at->y);
          headless::mouseButton(hwnd, 0, true, at->x, at->y);
          break;
        case PlayStep::kRelease:
          headless::mouseMove(hwnd, at->x, at->y);
          headless::mouseButton(hwnd, 0, false, at->x, at->y);
          break;
        case PlayStep::kMove:
          headless::mouseMove(hwnd, at->x, at->y);
          break;
        case PlayStep::kWheel:
          headless::mouseMove(hwnd, at->x, at->y);
          // One wheel event per notch, with the sign giving the direction: -3 sends three events
          // of -1, and 0 sends none.
          for (std::int32_t n = 0; n < std::abs(step.notches); ++n)
            headless::mouseWheel(hwnd, step.notches > 0 ? 1 : -1, at->x, at->y);
          headless::mouseMove(hwnd, kRestPoint.x, kRestPoint.y);
          break;
        case PlayStep::kLook:
          break;
      }
    });
    // The look, just before the next step's time unless the step says when.
    const std::uint64_t lookAt = step.lookAfterMs > 0 && step.lookAfterMs < kStepMs ? step.lookAfterMs : kStepMs - 1;
    // Runs even if the step's input failed, as long as there is a window. The picture is taken
    // before the check, so nothing the check changes shows in it.
    headless::scheduleAfter(kFirstStepMs + i * kStepMs + lookAt, [&, i] {
      const vell::platform::HWND hwnd = window();
      if (!hwnd) return;
      if (!step.name.empty() || step.kind == PlayStep::kLook) played.looks[i] = surfacePicture(hwnd);
      if (step.check) step.check(app);
    });
  }
  // Falls in the slot after the last step, when the last picture, due at least 1 ms earlier, has
  // been scheduled to happen. Without steps the quit comes at kFirstStepMs.
  headless::scheduleAfter(kFirstStepMs + steps.size() * kStepMs, [] { headless::userQuit(); });
  played.ran = app.run();
  // `reached` counts the steps started, so it is also the index of the first one that never ran.
  if (reached < steps.size()) fail(reached, "the game ended before it");
  return played;
}

void writePlayed(const Played& played, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream status(folder / "status.txt");
  status << (played.ran ? 1 : 0) << ' ' << (played.complete ? 1 : 0) << '\n' << played.failure << '\n';
  std::ofstream points(folder / "points.txt");
  for (std::size_t i = 0; i < played.points.size(); ++i) {
    // The index is written with the point, so steps without one are simply left out of the file.
    if (played.points[i]) points << i << ' ' << played.points[i]->x << ' ' << played.points[i]->y << '\n';
  }
  for (std::size_t i = 0; i < played.looks.size(); ++i) {
    const Picture& p = played.looks[i];
    if (!p) continue;
    std::ofstream out(folder / ("look" + std::to_string(i) + ".rgb"), std::ios::binary);
    // A text line with the size, then three raw bytes per pixel, top row first. The colour
    // 0x123456 is written as 12, 34, 56 in hex.
    out << p->width() << ' ' << p->height() << '\n';
    for (int y = 0; y < p->height(); ++y)
      for (int x = 0; x < p->width(); ++x) {
        const std::uint32_t c = p->getPixelRgb(x, y);
        const char rgb[3] = {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
        out.write(rgb, 3);
      }
  }
}

// The folder does not store the number of steps, so the caller gives it. Without a readable status
// there is no result at all, while missing points or pictures only leave empty entries.
std::optional<Played> readPlayed(const std::filesystem::path& folder, std::size_t steps) {
  std::ifstream status(folder / "status.txt");
  int ran = 0, complete = 0;
  if (!(status >> ran >> complete)) return std::nullopt;
  Played played;
  played.ran = ran != 0;
  played.complete = complete != 0;
  // The first call only finishes the line with the two numbers; the second reads the failure text.
  std::getline(status, played.failure);
  std::getline(status, played.failure);
  played.points.resize(steps);
  played.looks.resize(steps);
  std::ifstream points(folder / "points.txt");
  std::size_t at = 0;
  Point p{};
  while (points >> at >> p.x >> p.y)
    if (at < steps) played.points[at] = p;
  for (std::size_t i = 0; i < steps; ++i) {
    std::ifstream in(folder / ("look" + std::to_string(i) + ".rgb"), std::ios::binary);
    int w = 0, h = 0;
    // A missing file fails the read and leaves the look empty. The size limits keep a damaged
    // header from asking for a huge picture.
    if (!(in >> w >> h) || w <= 0 || h <= 0 || w > 8192 || h > 8192) continue;
    // Removes exactly the one newline after the size. Skipping whitespace instead could swallow
    // pixel bytes, such as 0x20.
    in.get();
    auto p = vell::image::ImageBRGB::create(w, h, 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char rgb[3] = {};
        in.read(reinterpret_cast<char*>(rgb), 3);
        p->setPixel(x, y, 0xFF000000u | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2]);
      }
    // A file that ends too early leaves the stream failed, and the partly filled picture is
    // dropped.
    if (in) played.looks[i] = std::move(p);
  }
  return played;
}

}  // namespace tessaro09sys::testing
