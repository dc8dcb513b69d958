// Cursors from "CURSOR" resources: the first entry of the IAR archive as 0xAARRGGBB pixels with
// its origin as the hot spot, and no cursor for whatever cannot be one.
#include "framework/image/cursor_resource.h"

#include <gtest/gtest.h>

#include "framework/platform/resources.h"
#include "tests/support/iar_writer.h"

namespace vell::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each pixel value encodes its own position under a half-transparent alpha of 0x80: x 2, y 1 gives
// 0x80000102. Values stay distinct up to 256 columns, so a swapped, shifted or flipped copy shows
// up in a comparison.
std::shared_ptr<ImageBARGB> picture(int w, int h, int hotX, int hotY) {
  auto img = ImageBARGB::create(w, h);
  img->setOrigin(hotX, hotY);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      *reinterpret_cast<std::uint32_t*>(img->pixelAddress(x, y)) = 0x80000000u | static_cast<std::uint32_t>(y * 0x100 + x);
  return img;
}

TEST(CursorResource, TheFirstEntryRowByRowWithItsOriginAsTheHotSpot) {
  platform::ScopedResource resource(u"CURSOR", u"ID_CURSOR_TEST",
                                    testsupport::writeIar({testsupport::iarPlain(*picture(3, 2, 2, 1), true)}));
  const auto cursor = loadCursorResource(u"ID_CURSOR_TEST");
  // A fatal check, because the lines below dereference the cursor.
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->width, 3);
  EXPECT_EQ(cursor->height, 2);
  EXPECT_EQ(cursor->hotX, 2);
  EXPECT_EQ(cursor->hotY, 1);
  // Three pixels of row 0, then three of row 1, with no padding between the rows.
  EXPECT_EQ(cursor->pixels, (std::vector<std::uint32_t>{0x80000000, 0x80000001, 0x80000002, 0x80000100, 0x80000101,
                                                        0x80000102}));
}

TEST(CursorResource, NoCursorForWhatCannotBeOne) {
  // Used whole under the wrong type and cut to half its bytes below, so in the first case only the
  // type differs from a cursor resource.
  const Bytes good = testsupport::writeIar({testsupport::iarPlain(*picture(4, 4, 0, 0))});
  auto opaque = ImageBRGB::create(4, 4);
  struct Case {
    const char* what;
    std::u16string type;
    Bytes bytes;
  };
  // On a 4x4 picture the hot spot range is 0..3 on both axes, so -1 and 4 are the nearest values
  // outside it.
  const Case cases[] = {
      {"an icon, not a cursor", u"ICON", good},
      {"a cut archive", u"CURSOR", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
      {"an empty archive", u"CURSOR", testsupport::writeIar({})},
      {"an entry without alpha", u"CURSOR", testsupport::writeIar({testsupport::iarPlain(*opaque)})},
      {"a hot spot left of it", u"CURSOR", testsupport::writeIar({testsupport::iarPlain(*picture(4, 4, -1, 0))})},
      {"a hot spot below it", u"CURSOR", testsupport::writeIar({testsupport::iarPlain(*picture(4, 4, 0, 4))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop because every case reuses the same name.
    platform::ScopedResource resource(c.type, u"ID_CURSOR_BAD", c.bytes);
    EXPECT_FALSE(loadCursorResource(u"ID_CURSOR_BAD"));
  }
  EXPECT_FALSE(loadCursorResource(u"ID_NO_SUCH_CURSOR"));
}

}  // namespace
}  // namespace vell::image
