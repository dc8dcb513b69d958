// The program's cursors as the build drew and embedded them: each resource holds exactly its
// drawing with the hot spot on it, and the layer cursors take them by number.
#include "samples/app_cursors.h"

#include <gtest/gtest.h>

#include "engine/scene/layer_cursor.h"
#include "framework/image/cursor_resource.h"
#include "tests/support/headless_test.h"

namespace kiv::testing {
namespace {

using vell::samples::kCursorSize;

class AppCursors : public vell::testsupport::HeadlessTest {};

TEST_F(AppCursors, TheEmbeddedResourcesAreTheDrawingsWithTheHotSpotOnThem) {
  for (const char* name : {"ID_CURSOR_20", "ID_CURSOR_21", "ID_CURSOR_HAND"}) {
    SCOPED_TRACE(name);
    const std::string n(name);
    // Widens the name one char at a time, which is right because these names are plain ASCII.
    const auto cursor = vell::image::loadCursorResource(std::u16string(n.begin(), n.end()));
    ASSERT_TRUE(cursor);
    const auto drawn = vell::samples::drawAppCursor(name);
    ASSERT_TRUE(drawn);
    // The size is settled first, since the loops below index the pixels with it.
    ASSERT_EQ(cursor->width, kCursorSize);
    ASSERT_EQ(cursor->height, kCursorSize);
    EXPECT_EQ(cursor->hotX, drawn->originX());
    EXPECT_EQ(cursor->hotY, drawn->originY());
    // Pixels are stored row by row from the top left, while the drawing counts from its origin.
    // With the origin at (5, 3), pixel (0, 0) would be the drawing's (-5, -3), and the hot spot
    // its (0, 0).
    for (int y = 0; y < kCursorSize; ++y)
      for (int x = 0; x < kCursorSize; ++x)
        ASSERT_EQ(cursor->pixels[static_cast<std::size_t>(y) * kCursorSize + x],
                  drawn->getPixel(x - drawn->originX(), y - drawn->originY()))
            << x << "," << y;
    // The top byte is the alpha, so the hot spot must lie on something drawn.
    EXPECT_GT(cursor->pixels[static_cast<std::size_t>(cursor->hotY) * kCursorSize + cursor->hotX] >> 24, 0u);
    EXPECT_EQ(cursor->pixels[0] >> 24, 0u) << "a transparent ground";
  }
  EXPECT_TRUE(vell::samples::appCursorArchive("ID_CURSOR_22").empty());
}

TEST_F(AppCursors, TheLayerCursorsTakeThemByNumber) {
  LayerCursorManager cursors(nullptr, nullptr, nullptr);
  // Number 22 is asked for too, to show that a missing resource leaves 0 in the cache.
  for (std::int32_t n : {20, 21, 22}) cursors.loadCursor(n);
  EXPECT_NE(cursors.cached(20), 0u);
  EXPECT_NE(cursors.cached(21), 0u);
  EXPECT_NE(cursors.cached(20), cursors.cached(21));
  EXPECT_EQ(cursors.cached(22), 0u) << "not among the resources";
}

}  // namespace
}  // namespace kiv::testing
