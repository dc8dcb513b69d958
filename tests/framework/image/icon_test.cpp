// Window icons from "ICON" resources: the first entry of the IAR archive as 0xAARRGGBB pixels
// row by row, and no icon for whatever cannot be one.
#include "framework/image/icon.h"

#include <gtest/gtest.h>

#include "framework/platform/resources.h"
#include "tests/support/iar_writer.h"

namespace vell::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes the position in the colour, so a swapped row, column or channel shows up: y adds 0x10 to
// red, x adds 1 to green and to blue, and blue starts at 0x10. Pixel (2, 1) is therefore
// 0x80100212.
std::shared_ptr<Image> made(int format, int w, int h) {
  std::shared_ptr<Image> img;
  if (format == kFormatBARGB) img = ImageBARGB::create(w, h);
  else if (format == kFormatBRGB) img = ImageBRGB::create(w, h);
  else img = ImageBS::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->setPixel(x, y, 0x80000000u | static_cast<std::uint32_t>(y * 0x100000 + x * 0x101 + 0x10));
  return img;
}

TEST(IconResource, TheFirstEntryRowByRowWithItsAlpha) {
  struct Case {
    int format;
    std::vector<std::uint32_t> pixels;  // 3 x 2, top row first
  };
  // The grey row follows (blue + 4 * green + 2 * red) / 7, rounded down: pixel (2, 1) has blue 18,
  // green 2 and red 16, so 58 / 7 gives 8.
  const Case cases[] = {
      {kFormatBARGB, {0x80000010, 0x80000111, 0x80000212, 0x80100010, 0x80100111, 0x80100212}},
      {kFormatBRGB, {0xFF000010, 0xFF000111, 0xFF000212, 0xFF100010, 0xFF100111, 0xFF100212}},  // opaque
      {kFormatBS, {0xFF020202, 0xFF030303, 0xFF030303, 0xFF060606, 0xFF070707, 0xFF080808}},   // its grey
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const auto img = made(c.format, 3, 2);
    img->setOrigin(-7, 4);  // the origin does not move the pixels
    // A different size from the first entry, so that taking the wrong entry would already fail on
    // width and height.
    const auto second = made(kFormatBARGB, 5, 5);
    platform::ScopedResource resource(u"ICON", u"ID_ICON_TEST",
                                      testsupport::writeIar({testsupport::iarPlain(*img, true), testsupport::iarPlain(*second)}));
    // The resource was named in upper case, so this lookup also needs names to match without
    // regard to case.
    const platform::WindowIcon icon = loadIconResource(u"id_icon_test");
    EXPECT_EQ(icon.width, 3);
    EXPECT_EQ(icon.height, 2);
    EXPECT_EQ(icon.pixels, c.pixels);
  }
}

TEST(IconResource, NoIconForWhatCannotBeOne) {
  // A valid archive: under the type "IAR" the resource type is the one thing that can rule it out.
  const Bytes good = testsupport::writeIar({testsupport::iarPlain(*made(kFormatBARGB, 4, 4))});
  auto indexed = ImageBI::create(2, 2);
  struct Case {
    const char* what;
    std::u16string type;
    Bytes bytes;
  };
  const Case cases[] = {
      {"an image resource, not an icon", u"IAR", good},
      {"a cut archive", u"ICON", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
      {"no archive at all", u"ICON", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'a', 'r'}},
      {"an empty archive", u"ICON", testsupport::writeIar({})},
      {"a palette entry", u"ICON", testsupport::writeIar({testsupport::iarPlain(*indexed)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ScopedResource resource(c.type, u"ID_ICON_BAD", c.bytes);
    const platform::WindowIcon icon = loadIconResource(u"ID_ICON_BAD");
    EXPECT_TRUE(icon.empty());
    // Comparing with a default icon also catches a width or height left set on a failed load.
    EXPECT_EQ(icon, platform::WindowIcon{});
  }
  EXPECT_TRUE(loadIconResource(u"ID_NO_SUCH_ICON").empty());
}

}  // namespace
}  // namespace vell::image
