#pragma once
// The game program played as a player plays it, from a list of steps that a headless run and a
// run in the X server share: keys, clicks, held buttons, wheel turns and drags, each followed by
// a look at the window. A pointer step names what it aims at (a component of the running game);
// the headless run finds it and notes its point in the window, and the run in the X server sends
// the same input to those points and waits until its window shows what the headless run saw.
//
// `playHeadless` runs the title's application on the headless platform, the steps kStepMs apart
// on its virtual clock (the first at kFirstStepMs, when the scenario's message is shown whole),
// each look being the window's picture kStepMs after its step; the application is asked to quit
// after the last step. A step's check runs at its look, with the running application.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/image/image.h"
#include "framework/screen/component.h"

namespace kiv {
class AppBase;
}

namespace tessaro09sys::testing {

using Picture = std::shared_ptr<vell::image::ImageBRGB>;

struct PlayStep {
  enum Kind { kKey, kClick, kPress, kRelease, kMove, kWheel, kLook };
  Kind kind = kLook;
  // kKey: the key's name in the X server (as xdotool names it).
  std::string key;
  // Pointer steps: the point in the window (client coordinates), found in the running game.
  std::function<std::optional<vell::Point>(kiv::AppBase&)> at;
  std::int32_t notches = 0;  // kWheel: positive away from the player
  std::string name;          // the look's name (failure pictures are named after it)
  std::function<void(kiv::AppBase&)> check;
  // When the look (and the check) comes, in ms after the step: 0 for just before the next step.
  std::uint32_t lookAfterMs = 0;
};

// Steps: a key press and release; a click (the pointer then rests at kRestPoint, away from every
// control); a press or release of the left button where the pointer goes; a move; wheel notches
// where the pointer goes, one by one (the pointer then rests at kRestPoint). As a real pointer
// does, it moves to the point before it presses, releases or turns the wheel there.
PlayStep key(std::string name, std::string look = {});
PlayStep click(std::function<std::optional<vell::Point>(kiv::AppBase&)> at, std::string look = {});
PlayStep press(std::function<std::optional<vell::Point>(kiv::AppBase&)> at, std::string look = {});
PlayStep release(std::function<std::optional<vell::Point>(kiv::AppBase&)> at, std::string look = {});
PlayStep moveTo(std::function<std::optional<vell::Point>(kiv::AppBase&)> at, std::string look = {});
PlayStep wheel(std::function<std::optional<vell::Point>(kiv::AppBase&)> at, std::int32_t notches,
               std::string look = {});
// Only a look (after the time of a step).
PlayStep look(std::string name);
// The same step with a check at its look.
PlayStep checked(PlayStep step, std::function<void(kiv::AppBase&)> check);
// The same step looked at that soon after it.
PlayStep lookedAfter(PlayStep step, std::uint32_t ms);

inline constexpr vell::Point kRestPoint{2, 2};
inline constexpr std::uint64_t kFirstStepMs = 3000;
inline constexpr std::uint64_t kStepMs = 1500;
// How long a click holds the button down.
inline constexpr std::uint64_t kClickHoldMs = 40;

// Where to aim: the middle of the first component of that id in the screen's tree (searched
// from the topmost window down), or a point of it (from its top left); none when there is no such
// visible component or when the point would reach another one (a component drawn over it, or a
// point outside the part of it that shows).
std::function<std::optional<vell::Point>(kiv::AppBase&)> centreOf(std::string id);
std::function<std::optional<vell::Point>(kiv::AppBase&)> pointOf(std::string id, vell::Point offset);
// The middle of the first component of that style class.
std::function<std::optional<vell::Point>(kiv::AppBase&)> centreOfClass(std::string className);
// The middle of the entry of that index in the list box (or drop box) of that id.
std::function<std::optional<vell::Point>(kiv::AppBase&)> entryOf(std::string listId, std::int32_t index);
// The middle of the scroll thumb of the list box of that id, and the point of its track that
// far down (in thousandths of the track's length).
std::function<std::optional<vell::Point>(kiv::AppBase&)> thumbOf(std::string listId);
std::function<std::optional<vell::Point>(kiv::AppBase&)> trackPointOf(std::string listId, std::int32_t perMille);
std::function<std::optional<vell::Point>(kiv::AppBase&)> fixedPoint(vell::Point p);

// The component of that id, searched from the topmost window of the screen down (null when none),
// and the first of that style class.
vell::imagecompo::Component* findComponent(kiv::AppBase& app, const std::string& id);
vell::imagecompo::Component* findComponentOfClass(kiv::AppBase& app, const std::string& className);
// A component's rectangle in window coordinates.
vell::Rect windowRect(kiv::AppBase& app, const vell::imagecompo::Component& c);
// Whether a press at that point of the window reaches the component (it or one of its parts).
bool reaches(kiv::AppBase& app, const vell::imagecompo::Component& c, vell::Point p);

struct Played {
  bool ran = false;           // the application ran its main loop and ended
  bool complete = false;      // every step ran and found its target
  std::string failure;        // the first step that could not be played
  std::vector<std::optional<vell::Point>> points;  // per step
  std::vector<Picture> looks;                      // per step (null for steps without a look)
};

// Plays the scenario headless (the settings store, data and runtime folders are the caller's:
// see kiv::testing::AppTest). The keys are the ones `key` knows. The key bindings start as a
// new process has them (the process's key map forgets what a game played before set).
Played playHeadless(const std::u16string& scenario, const std::vector<PlayStep>& steps);

// The steps' results written into a folder and read back (a headless run in another process).
void writePlayed(const Played& played, const std::filesystem::path& folder);
std::optional<Played> readPlayed(const std::filesystem::path& folder, std::size_t steps);

// The virtual-key code of a key name `key` knows; 0 for another.
std::uint32_t virtualKeyOf(const std::string& name);

}  // namespace tessaro09sys::testing
