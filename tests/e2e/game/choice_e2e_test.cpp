// A choice of three options played by the game program inside Xvfb on a small scenario of its
// own: the pointer moved onto an option and the arrow keys move the red highlight, the choice
// mark shows after the options meanwhile, and Return takes the highlighted option; each step's
// window shows, pixel for pixel, what the same scenario played headless draws in that state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/layers/layer_attributes.h"
#include "tests/e2e/game/headless_game.h"
#include "tests/support/command_builder.h"
#include "tests/support/image_dump.h"
#include "tests/support/layer_scene.h"
#include "tests/support/message_window_scene.h"
#include "tests/support/picture_scenario.h"

// Last: it brings the X11 headers.
#include "tests/e2e/game/game_e2e.h"

namespace {

using namespace gamee2e;
using vell::testsupport::Command;
using vell::testsupport::Opt;
using vell::testsupport::StreamBuilder;
namespace value = vell::testsupport::value;

constexpr std::int32_t kWidth = 320, kHeight = 240;
constexpr std::uint32_t kMarkColour = 0xFFFFE000;
const std::u16string kOptions[] = {u"North gate", u"River bank", u"Old mill"};
const std::u16string kBranchLines[] = {u"Through the gate.", u"Along the river.", u"Into the mill."};

// The game: a plate in the message window, the question and one option a line, the choice mark
// (one picture) after them; each option's branch shows its line and waits for a click.
fs::path writeChoiceGame(const fs::path& dir) {
  namespace attr = kiv::attr;
  fs::create_directories(dir);
  const std::vector<layerstest::NamedPicture> pictures = {
      {"plate", layerstest::filled<vell::image::ImageBARGB>(300, 100, 0xFF203050, 10, 10)},
      {"mark", layerstest::filled<vell::image::ImageBARGB>(8, 8, kMarkColour)},
  };
  StreamBuilder s;
  s.command(Command(0x1F1)
                .option(2, value::integer(0))
                .option(3, value::integer(0))
                .option(4, value::integer(280))
                .option(5, value::integer(80))
                .option(10, value::integer(0))
                .option(static_cast<std::uint8_t>(16 + attr::kX), value::real(20))
                .option(static_cast<std::uint8_t>(16 + attr::kY), value::real(140))
                .option(static_cast<std::uint8_t>(16 + attr::kVisible), value::real(1)))
      .command(Command(0x200)
                   .option(1, texttest::text(u"DejaVu Sans"))
                   .option(4, value::integer(16))
                   .option(5, value::integer(0xFFFFFF)))
      .command(Command(0x72).option(0, value::integer(500)).option(1, value::integer(1)))
      .text(u"Where now?");
  const char* const labels[] = {"north", "river", "mill"};
  for (int i = 0; i < 3; ++i)
    s.command(0x1F8).command(Command(0x71).option(1, texttest::text(kOptions[i])).option(2, value::address(labels[i])));
  s.command(0x70);
  for (int i = 0; i < 3; ++i) s.label(labels[i]).command(0x1F7).text(kBranchLines[i]).command(0x60).command(0x01);

  vell::testsupport::InterpScenarioPlan plan;
  plan.extraOptions = vell::testsupport::gameOptions(u"tessaro09sys", u"tessaro09sys", u"ChoiceTest", kWidth, kHeight);
  plan.resources = layerstest::writePictureArchive(dir, pictures);
  const fs::path file = dir / "choice.sec5";
  vell::testsupport::interpScenario(s, plan).writeFile(file.string());
  return file;
}

// The game played headless up to its choice.
class HeadlessChoice : public HeadlessGame {
 public:
  explicit HeadlessChoice(const fs::path& scenario) : HeadlessGame(scenario, kWidth, kHeight) {
    if (!played_.scene.run->ok()) return;
    begin();
    ok_ = atWait() && select_->selectState() == kiv::SelectCmdExecutor::kChoosing && select_->choices().size() == 3 &&
          marks_->marks().size() == 1;
  }
  bool ok() const { return ok_; }
  // The scene with that option highlighted (-1: none).
  Picture highlighted(std::int32_t option) {
    select_->setHighlighted(option);
    return render();
  }
  // The middle of the option's first rectangle, in the window.
  vell::Point optionPoint(std::size_t option) const {
    const auto& c = select_->choices().at(option);
    const vell::Rect r = c.layer->rangeRects(*c.range).at(0);
    vell::Point p{r.x + r.width / 2, r.y + r.height / 2};
    played_.scene.root->convertPointFrom(c.layer.get(), p);
    return p;
  }
  // Takes the option and plays on to its branch's click wait; false when it did not get there.
  bool choose(std::int32_t option) {
    select_->choose(option);
    return atWait() && click_->waitState() == kiv::ClickCmdExecutor::kWaiting;
  }

 private:
  bool ok_ = false;
};

bool showsColour(const vell::image::ImageBRGB& picture, std::uint32_t rgb) {
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (picture.getPixelRgb(x, y) == rgb) return true;
  return false;
}

class ChoiceE2e : public GameE2e {};

TEST_F(ChoiceE2e, ThePointerAndTheArrowKeysMoveTheHighlightAndReturnTakesIt) {
  const fs::path scenario = writeChoiceGame(dir / "game");
  HeadlessChoice headless(scenario);
  ASSERT_TRUE(headless.ok());
  const auto none = headless.render();
  const vell::Point river = headless.optionPoint(1);
  const auto second = headless.highlighted(1);
  const auto first = headless.highlighted(0);
  EXPECT_TRUE(showsColour(*none, kMarkColour & 0xFFFFFF)) << "the choice mark";
  // The highlight changes the option's pixels.
  EXPECT_NE(none->getPixelRgb(river.x, river.y), second->getPixelRgb(river.x, river.y));
  EXPECT_EQ(none->getPixelRgb(river.x, river.y), first->getPixelRgb(river.x, river.y));
  headless.highlighted(-1);
  ASSERT_TRUE(headless.choose(1));
  EXPECT_EQ(headless.text(), kBranchLines[1]);
  const auto branch = headless.render();
  EXPECT_FALSE(showsColour(*branch, kMarkColour & 0xFFFFFF)) << "the choice mark goes with the choice";

  // The pointer away from the window's options before it shows.
  ASSERT_EQ(vell::testsupport::runBashScript("xdotool mousemove --sync 0 0\n"), 0);
  start({"-s", scenario.string()});
  ASSERT_EQ(runUntilShown({none}, "choosing", seconds(60)), "");
  ASSERT_EQ(xdotoolInWindow("pointer " + std::to_string(river.x) + " " +
                            std::to_string(river.y) + "\n"),
            0);
  EXPECT_EQ(runUntilShown({second}, "pointer-on-river", seconds(10)), "");
  ASSERT_EQ(xdotoolInWindow("xdotool key Up\n"), 0);
  EXPECT_EQ(runUntilShown({first}, "up-to-north", seconds(10)), "");
  ASSERT_EQ(xdotoolInWindow("xdotool key Down\n"), 0);
  EXPECT_EQ(runUntilShown({second}, "down-to-river", seconds(10)), "");
  ASSERT_EQ(xdotoolInWindow("xdotool key Return\n"), 0);
  EXPECT_EQ(runUntilShown({branch}, "river-taken", seconds(10)), "");
  ASSERT_GT(child, 0);
  ASSERT_EQ(xdotoolInWindow("xdotool key Return\n"), 0);
  const int status = watchUntilExit(seconds(30));
  ASSERT_NE(status, -1) << "the program did not end with the scenario";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
