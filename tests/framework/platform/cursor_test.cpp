// Cursors: one handle per standard cursor, pictures that cannot be cursors refused, and the
// cursor shown recorded.
#include "framework/platform/cursor.h"

#include <gtest/gtest.h>

#include "tests/support/headless_test.h"

namespace vell::platform {
namespace {

class CursorTest : public testsupport::HeadlessTest {};

// The pixel count matches the size exactly, so a refusal can only come from the size or the hot
// spot. The cast comes first so that the product is computed as size_t.
CursorImage square(std::int32_t size, std::int32_t hotX, std::int32_t hotY) {
  CursorImage c;
  c.width = c.height = size;
  c.hotX = hotX;
  c.hotY = hotY;
  c.pixels.assign(static_cast<std::size_t>(size) * size, 0xFF000000u);
  return c;
}

TEST_F(CursorTest, EachStandardCursorHasOneHandle) {
  const HCURSOR arrow = loadSystemCursor(SystemCursor::kArrow);
  const HCURSOR help = loadSystemCursor(SystemCursor::kHelp);
  EXPECT_NE(arrow, 0u);
  EXPECT_NE(help, 0u);
  EXPECT_NE(arrow, help);
  EXPECT_EQ(loadSystemCursor(SystemCursor::kArrow), arrow);
  EXPECT_EQ(loadSystemCursor(SystemCursor::kHelp), help);
}

// A side may be at most 256, and the hot spot must lie inside the picture: 255 passes for size
// 256, while 8 fails for size 8.
TEST_F(CursorTest, PicturesThatCannotBeCursorsAreRefused) {
  EXPECT_NE(createCursor(square(32, 0, 0)), 0u);
  EXPECT_NE(createCursor(square(256, 255, 255)), 0u);
  EXPECT_EQ(createCursor(CursorImage{}), 0u);
  EXPECT_EQ(createCursor(square(257, 0, 0)), 0u);
  EXPECT_EQ(createCursor(square(8, 8, 0)), 0u);
  EXPECT_EQ(createCursor(square(8, 0, -1)), 0u);
  CursorImage shortOfPixels = square(8, 0, 0);
  // Leaves 63 pixels for an 8 by 8 picture.
  shortOfPixels.pixels.pop_back();
  EXPECT_EQ(createCursor(shortOfPixels), 0u);
}

TEST_F(CursorTest, TheShownCursorIsRecorded) {
  const HCURSOR wait = loadSystemCursor(SystemCursor::kWait);
  // setCursor() returns the cursor it replaces, which the last line uses to put the first one
  // back.
  const HCURSOR before = setCursor(wait);
  EXPECT_EQ(currentCursor(), wait);
  EXPECT_EQ(setCursor(0), wait);
  EXPECT_EQ(currentCursor(), 0u);
  // The 0 returned is the previous cursor, not an error code. The cast comes before the shift
  // because a 32-bit int cannot be shifted by 40.
  EXPECT_EQ(setCursor(static_cast<HCURSOR>(1) << 40), 0u) << "an unknown handle is the arrow";
  EXPECT_EQ(currentCursor(), 0u);
  setCursor(before);
}

// Holds the drawn picture to the pixel count and hot spot rules that createCursor() enforces.
TEST(DrawnHelpCursor, IsAValidCursorPicture) {
  const CursorImage help = drawnHelpCursor();
  EXPECT_GT(help.width, 0);
  EXPECT_GT(help.height, 0);
  EXPECT_EQ(help.pixels.size(), static_cast<std::size_t>(help.width) * help.height);
  EXPECT_GE(help.hotX, 0);
  EXPECT_LT(help.hotX, help.width);
  EXPECT_GE(help.hotY, 0);
  EXPECT_LT(help.hotY, help.height);
}

}  // namespace
}  // namespace vell::platform
