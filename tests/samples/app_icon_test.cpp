// The program icon as the build drew and embedded it: the resource "ID_ICON_APP" holds exactly
// the drawing, and the main window the engine builds carries it.
#include "samples/app_icon.h"

#include <gtest/gtest.h>

#include "engine/app/app_base.h"
#include "framework/core/window.h"
#include "framework/core/window_win32.h"
#include "framework/image/icon.h"
#include "framework/platform/headless/headless_window.h"
#include "tests/support/app_test_env.h"

namespace kiv::testing {
namespace {

using vell::samples::kAppIconSize;

TEST(AppIcon, TheEmbeddedResourceIsTheDrawing) {
  const vell::platform::WindowIcon icon = vell::image::loadIconResource(u"ID_ICON_APP");
  ASSERT_EQ(icon.width, kAppIconSize);
  ASSERT_EQ(icon.height, kAppIconSize);
  const std::vector<std::uint32_t> drawn = vell::samples::drawAppIcon();
  EXPECT_EQ(icon.pixels, drawn);
  // A tile on a transparent ground, its rounded edge smoothed.
  auto alpha = [&](int x, int y) { return drawn[static_cast<std::size_t>(y) * kAppIconSize + x] >> 24; };
  EXPECT_EQ(alpha(0, 0), 0u);
  EXPECT_EQ(alpha(kAppIconSize - 1, kAppIconSize - 1), 0u);
  EXPECT_EQ(alpha(kAppIconSize / 2, kAppIconSize / 2), 255u);
  EXPECT_EQ(alpha(kAppIconSize / 2, 4), 255u);
  const std::uint32_t edge = alpha(6, 6);  // on the arc of the corner
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 255u);
}

class AppIconOnTheMainWindow : public AppTest {
 protected:
  void TearDown() override {
    vell::core::setWindowIconLoader(nullptr);
    AppTest::TearDown();
  }
};

TEST_F(AppIconOnTheMainWindow, TheWindowSystemReceivesTheIcon) {
  vell::core::setWindowIconLoader(&vell::image::loadIconResource);
  const std::shared_ptr<vell::core::Window> window = createMainWindow(nullptr);
  ASSERT_TRUE(window);
  const vell::platform::HWND hwnd = vell::core::WindowWin32::fromWindow(window.get())->getRaw().hwnd;
  EXPECT_EQ(vell::platform::headless::windowState(hwnd).icon, vell::image::loadIconResource(u"ID_ICON_APP"));
  window->destroy();
}

}  // namespace
}  // namespace kiv::testing
