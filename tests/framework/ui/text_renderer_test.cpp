// The text renderer's placement rules over the rasterizer. Glyph pixels depend on the FreeType
// version, so drawings are compared with the rasterizer's own drawing at the expected baseline.
#include "framework/ui/text_renderer.h"

#include <gtest/gtest.h>

#include "framework/platform/font.h"
#include "tests/support/image_dump.h"

namespace vell::wul {
namespace {

using image::ImageBARGB;
using testsupport::imagesEqual;

#ifdef VELL_TEST_FONTCONFIG_FILE
class PrivateFonts : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE)); }
};
// A namespace-scope initialiser runs before main starts the tests, so the environment is
// registered in time for its SetUp to select the font configuration ahead of the first test.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateFonts);
#endif

// Sets only what the drawings need. The face name and the line spacing stay at the record's
// defaults, and the tests below count on those being sans-serif and 2.
TextRendererProps props() {
  TextRendererProps p;
  p.height = 20;
  p.bodyColor = 0xFFFFFFFF;
  p.decorColor = 0xFF0000FF;
  p.decorShiftX = 1;
  p.decorShiftY = 1;
  return p;
}

TEST(TextRenderer, BuiltFromItsRecord) {
  TextRendererProps p = props();
  p.weight = 700;
  p.italic = true;
  p.underline = true;
  p.decorBlurWidth = 2;
  p.decorBlurHeight = 1;
  p.decorBlurScale = 3;
  TextRenderer r(p);
  EXPECT_EQ(r.getFaceName(), u"sans-serif");
  EXPECT_EQ(r.getFontSize(), 20);
  EXPECT_EQ(r.getFontWeight(), 700);
  EXPECT_EQ(r.getFontFlags(), image::FontDesc::kItalic);
  EXPECT_TRUE(r.getUnderline());
  EXPECT_FALSE(r.getStrikeout());
  EXPECT_EQ(r.getBodyColor(), 0xFFFFFFFFu);
  EXPECT_EQ(r.getDecorColor(), 0xFF0000FFu);
  EXPECT_EQ(r.getDecorShift().x, 1);
  EXPECT_EQ(r.getDecorBlur(), (image::GlyphGrowth{2, 1, 3}));
  r.setFace(u"serif");
  EXPECT_EQ(r.getFaceName(), u"serif");
  EXPECT_EQ(r.getFontSize(), 20);
}

TEST(TextRenderer, CharMetricsAddUpToTheAdvance) {
  TextRenderer r(props());
  const CharMetrics m = r.getCharMetrics(u'W');
  EXPECT_GT(m.ink, 0);
  EXPECT_EQ(m.advance(), r.font().getAdvanceX(u'W'));
}

TEST(TextRenderer, TextIsPlacedByItsTopLeftCorner) {
  TextRenderer r(props());
  auto actual = ImageBARGB::create(80, 60, true);
  auto expected = ImageBARGB::create(80, 60, true);
  r.drawTextAt(*actual, 3, 4, u"Ab\ncd", 7);
  // The line space applies to this drawing only.
  EXPECT_EQ(r.getLineSpacing(), 2);
  // The reference drawing takes its line spacing from the renderer's state and its y as a
  // baseline, hence the temporary 7 and the added ascent. Putting 2 back keeps the state as it was
  // before.
  r.setLineSpacing(7);
  r.draw(*expected, 3, 4 + r.getFontAscent(), u"Ab\ncd");
  r.setLineSpacing(2);
  EXPECT_TRUE(imagesEqual(*expected, *actual, "at"));

  actual = ImageBARGB::create(40, 40, true);
  expected = ImageBARGB::create(40, 40, true);
  r.drawChar(*actual, 5, 6, u'g');
  // The qualified call reaches the base class's drawChar, which takes a baseline. Unqualified, it
  // would run the function under test again and compare it with itself.
  r.TextRasterizer::drawChar(*expected, 5, 6 + r.getFontAscent(), u'g');
  EXPECT_TRUE(imagesEqual(*expected, *actual, "char"));
}

TEST(TextRenderer, TextInRectIsAlignedWithClampedAlignments) {
  TextRenderer r(props());
  const std::u16string text = u"Hello";
  // Measured with the same line space of 2 that the drawing gets. A zero width would make the
  // expected positions meaningless, so the test stops there.
  const Size s = r.measureText(text, 2);
  ASSERT_GT(s.width, 0);
  const Rect rect(10, 5, 120, 50);
  struct Case {
    int hor, ver, dx, dy;
    int x, y;
  };
  // Alignment 0 is left or top, 1 the centre, 2 right or bottom, and dx and dy are added
  // afterwards. For a text 40 wide, the centre gives 10 + 80 / 2 = 50 and the right 10 + 80 + 3 =
  // 93. Out of range, 9 acts as 2 and -4 as 0.
  const Case cases[] = {
      {0, 0, 0, 0, 10, 5},
      {1, 1, 0, 0, 10 + (120 - s.width) / 2, 5 + (50 - s.height) / 2},
      {2, 2, 3, -1, 10 + (120 - s.width) + 3, 5 + (50 - s.height) - 1},
      {9, -4, 0, 0, 10 + (120 - s.width), 5},
  };
  for (const Case& c : cases) {
    auto actual = ImageBARGB::create(140, 60, true);
    auto expected = ImageBARGB::create(140, 60, true);
    r.drawTextInRect(*actual, rect, text, 2, c.hor, c.ver, c.dx, c.dy);
    r.drawTextAt(*expected, c.x, c.y, text, 2);
    EXPECT_TRUE(imagesEqual(*expected, *actual, "rect")) << c.hor << " " << c.ver;
  }
  // An empty text measures as one font height.
  EXPECT_EQ(r.measureText(u"", 2).height, r.getFontHeight());
}

}  // namespace
}  // namespace vell::wul
