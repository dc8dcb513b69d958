// A 1280 x 720 scene driven through the flipper: after every pass the screen canvas, painted
// only in dirty rectangles, equals a full redraw of the same tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/screen/image_draw_component.h"
#include "framework/screen/screen_input_component.h"
#include "tests/support/screen_tree_fixtures.h"
#include "tests/support/headless_test.h"

namespace vell {
namespace {

using imagecompo::ImageDrawComponent;
using imagecompo::ScreenComponentFliper;
using imagecompo::ScreenInputComponent;
using screentest::make;
using screentest::pattern;

// Keeps the pose as plain fields beside the component, because stage() builds the matrix anew from
// all of them. A random step can then change one field and restage without losing the angle,
// position or depth set earlier.
struct Sprite {
  boost::intrusive_ptr<ImageDrawComponent> c;
  float x = 0, y = 0, angle = 0, depth = 0;
  void stage() {
    gl::Matrix44 r, t, m;
    r.setRotationZ(angle);
    t.setTranslation(x, y, depth);
    gl::Matrix44::multiply(m, r, t);
    c->setMatrix(m);
  }
};

class SceneTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    screen = std::make_shared<screen2d::MemoryScreen2D>(1280, 720);
    root = make<ScreenInputComponent>(screen);
    root->setVisible(true);
    background = make<ImageDrawComponent>();
    root->addChild(background.get());
    // The background covers all 1280 x 720 pixels, so any area a sprite leaves must be refilled
    // from this picture.
    background->setImage(pattern(false, 1280, 720, 0x123456));
    background->setPendingVisible(true);
    background->commitPendingChanges();
    // 1000 lies beyond any order value the sprites get, 100 down to 95 here and 0 to 199 in the
    // random steps, so a reorder never carries a sprite past the background.
    background->setZ(1000);
    const struct {
      int w, h;
      int alpha;
      int opacity;
      float angle;
      bool depth;
      // The fourth and fifth plans have equal size, both use the depth test and start at depths
      // 0.25 and 0.75, so their order can hang on depth as well as on setZ.
      float z;
    } plans[] = {
        {200, 300, 200, 255, 0, false, 0},       {120, 90, 255, 160, 0, false, 0},
        {160, 160, 230, 255, 0.5f, false, 0},    {180, 140, 255, 255, 0, true, 0.25f},
        {180, 140, 255, 255, 0, true, 0.75f},    {64, 64, 128, 90, 0, false, 0},
    };
    int i = 0;
    for (const auto& s : plans) {
      Sprite sp;
      sp.c = make<ImageDrawComponent>();
      root->addChild(sp.c.get());
      sp.c->setImage(pattern(true, s.w, s.h, 0x9E3779B9u * static_cast<std::uint32_t>(i + 1), s.alpha));
      sp.c->setOpacity(s.opacity);
      sp.c->setFiltering(1);
      sp.c->setDepthTest(s.depth);
      // Each sprite starts 170 right of and 40 below the one before, from 100,80 to 950,280. As
      // 200, 180 and 180 are wider than 170, some neighbours overlap from the start.
      sp.x = 100.0f + 170.0f * static_cast<float>(i);
      sp.y = 80.0f + 40.0f * static_cast<float>(i);
      sp.angle = s.angle;
      sp.depth = s.z;
      sp.stage();
      sp.c->setPendingVisible(true);
      sp.c->commitPendingChanges();
      sp.c->setZ(100 - i);
      sprites.push_back(sp);
      ++i;
    }
  }

  // Paints a fresh canvas with the whole tree and compares it with the screen's.
  void expectMatchesFullRedraw(const std::string& step) {
    auto fresh = std::make_shared<screen2d::Canvas>(image::ImageBRGB::create(1280, 720, 4));
    root->render(*fresh);
    const image::Image& a = *screen->getCanvas()->getImage();
    const image::Image& b = *fresh->getImage();
    for (int y = 0; y < 720; ++y) {
      // Rows are compared over 1280 * 3 bytes, the colour bytes of three-byte pixels, which leaves
      // out any padding after them.
      if (std::memcmp(a.pixelAddress(0, y), b.pixelAddress(0, y), 1280 * 3) != 0) {
        // The row is already known to differ, so the scan for the first differing pixel ends
        // inside it and needs no bound.
        int x = 0;
        while (std::memcmp(a.pixelAddress(x, y), b.pixelAddress(x, y), 3) == 0) ++x;
        // Only the first difference is reported; going on could print up to 720 rows for one bad
        // rectangle.
        ADD_FAILURE() << step << ": first difference at " << x << "," << y << " " << std::hex << a.getPixel(x, y) << " vs " << b.getPixel(x, y);
        return;
      }
    }
    // What was presented is what was painted.
    for (int y = 0; y < 720; y += 7)
      ASSERT_EQ(std::memcmp(screen->presented()->pixelAddress(0, y), a.pixelAddress(0, y), 1280 * 3), 0) << step;
  }

  std::shared_ptr<screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<ScreenInputComponent> root;
  boost::intrusive_ptr<ImageDrawComponent> background;
  std::vector<Sprite> sprites;
};

TEST_F(SceneTest, DirtyRectanglePassesEqualAFullRedraw) {
  ScreenComponentFliper flipper(root.get());
  flipper.process();
  expectMatchesFullRedraw("first pass");
  // The fixed seed repeats the sequence on each run, so a failing step can be reached again.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  for (int step = 0; step < 60; ++step) {
    Sprite& s = sprites[static_cast<std::size_t>(pick(static_cast<int>(sprites.size())))];
    std::string what;
    switch (pick(7)) {
      case 0:  // a move by a few pixels, sometimes by a fraction
        // pick(41) gives 0 to 40, so x moves by -20 to 20, plus half a pixel about every other
        // time, which brings the filtered edges into play.
        s.x += static_cast<float>(pick(41) - 20) + (pick(2) ? 0.5f : 0.0f);
        s.y += static_cast<float>(pick(21) - 10);
        s.stage();
        what = "move";
        break;
      case 1:
        s.c->setPendingVisible(!s.c->isVisible());
        what = "show/hide";
        break;
      case 2:
        s.c->setZ(pick(200));
        what = "reorder";
        break;
      case 3:
        // Sides run from 40 to 189 and alpha from 128 to 255. The new image may be smaller than
        // the old one, so the pass must also repaint what the old one covered.
        s.c->setImage(pattern(true, 40 + pick(150), 40 + pick(150), rng(), 128 + pick(128)));
        what = "image swap";
        break;
      case 4:
        s.angle += 0.3f;
        s.stage();
        what = "rotate";
        break;
      case 5:
        s.c->setOpacity(pick(256));
        what = "opacity";
        break;
      default:
        s.depth = static_cast<float>(pick(100)) / 100.0f;
        s.stage();
        what = "depth";
        break;
    }
    // Commits come before the possible skip below, so changes gather in the tree until a later
    // step runs the flipper.
    s.c->commitPendingChanges();
    if (pick(3) == 0) continue;  // sometimes several changes share one pass
    flipper.process();
    expectMatchesFullRedraw("step " + std::to_string(step) + " " + what);
    // A fatal assertion in the helper only leaves the helper, so the loop has to look for the
    // failure itself.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vell
