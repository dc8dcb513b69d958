// Plain text drawing and the text box image on the private font configuration. Glyph bitmaps
// depend on the FreeType version, so the checks are metric relations and touched-pixel bounds.
#include "framework/screen/text_rasterizer.h"

#include <gtest/gtest.h>

#include "framework/screen/text_box_image.h"
#include "tests/framework/screen/grown_mask_reference.h"
#include "tests/support/image_dump.h"

namespace vell::image {
namespace {

// The bounding box of the pixels with any alpha, in drawing coordinates.
Rect touched(const Image& img) {
  Rect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.getPixelAlpha(x - img.originX(), y - img.originY()) != 0)
        uniteRect(r, Rect(x - img.originX(), y - img.originY(), 1, 1));
  return r;
}

std::string dump(const Image& img) { return "picture: " + testsupport::dumpImage(img, "actual"); }

std::shared_ptr<ImageBARGB> canvas(int w, int h, int ox = 0, int oy = 0) {
  auto img = ImageBARGB::create(w, h, true);
  img->setOrigin(ox, oy);
  return img;
}

class TextRasterizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(r.setFontParams(u"sans-serif", 24, 0, 400, false, true, false));  // fixed pitch: kana 24 wide
    r.setBodyColor(0xFFFFFFFFu);
  }
  TextRasterizer r;
};

TEST_F(TextRasterizerTest, DefaultsAndFontParams) {
  TextRasterizer d;
  EXPECT_EQ(d.getFontSize(), 16);
  EXPECT_EQ(d.getFontWeight(), 400);
  EXPECT_EQ(d.getBodyColor(), 0u);
  EXPECT_EQ(d.getLineSpacing(), 2);
  EXPECT_EQ(d.getLetterSpacing(), 0);
  // Without a font nothing has a glyph.
  d.setBodyColor(0xFF000000u);
  EXPECT_TRUE(d.measureLayout(u"abc").isEmpty());
  EXPECT_TRUE(d.measurePaint(u"abc").isEmpty());
  EXPECT_EQ(r.getFaceName(), u"sans-serif");
  EXPECT_EQ(r.getFontHeight(), r.getFontAscent() + r.getFontDescent());
  EXPECT_TRUE(r.setFontParams(u"serif", 20, 0, 700, true, true, true));
  EXPECT_EQ(r.getFontFlags(), FontDesc::kItalic | FontDesc::kFixedPitch | FontDesc::kVertical);
}

TEST_F(TextRasterizerTest, LineCountsAndLayoutBoxes) {
  const int h = r.getFontHeight(), a = r.getFontAscent();
  EXPECT_TRUE(r.measureLayout(u"").isEmpty());
  const Rect one = r.measureLayout(u"あ\n");
  EXPECT_EQ(one, Rect(0, -a, 24, h));
  const Rect three = r.measureLayout(u"あ\n\nい");
  EXPECT_EQ(three.y, -a);
  EXPECT_EQ(three.height, 3 * h + 2 * 2);
  EXPECT_EQ(three.width, 24);
  // Letter spacing follows every character; the line box ends at the final pen.
  r.setLetterSpacing(3);
  EXPECT_EQ(r.measureLayout(u"あいう").width, 3 * 24 + 3 * 3);
  // Centring leaves the last spacing out of the line's length.
  EXPECT_EQ(r.measureLayout(u"あいう", 0, 1).x, -(3 * 24 + 2 * 3) / 2);
}

TEST_F(TextRasterizerTest, AlignmentFactors) {
  const int h = r.getFontHeight(), a = r.getFontAscent();
  // Line factor 1 centres every line on the origin's x.
  const Rect centred = r.measureLayout(u"ああ\nあああああ", 0, 1);
  EXPECT_EQ(centred.x, -60);
  EXPECT_EQ(centred.width, 120);
  // Block factor 2 puts the last line's baseline at the origin.
  const Rect up = r.measureLayout(u"あ\nあ", 2, 0);
  EXPECT_EQ(up.y + up.height, h - a);
  EXPECT_EQ(up.y, -(h + 2) - a);
}

TEST_F(TextRasterizerTest, PaintBoxEqualsTouchedPixels) {
  const std::u16string text = u"あいう「テスト」ABC";
  r.setDecorColor(0xFF000000u);
  r.setDecorShift(2, 2);
  const Rect paint = r.measurePaint(text);
  const Rect layout = r.measureLayout(text);
  ASSERT_FALSE(paint.isEmpty());
  EXPECT_GE(paint.width, layout.width - 4);
  auto img = canvas(400, 80, 20, 40);
  r.draw(*img, 0, 0, text);
  EXPECT_EQ(touched(*img), paint) << dump(*img);
  // Underline and strikeout run through the whole line, letter spacing after the last one too.
  r.setUnderline(true);
  r.setStrikeout(true);
  r.setLetterSpacing(5);
  r.setDecorColor(0);
  const Rect lined = r.measurePaint(u"あい");
  EXPECT_EQ(lined.x, 0);
  EXPECT_EQ(lined.width, 2 * 24 + 2 * 5);
  auto img2 = canvas(200, 80, 20, 40);
  r.draw(*img2, 0, 0, u"あい");
  EXPECT_EQ(touched(*img2), lined) << dump(*img2);
}

TEST_F(TextRasterizerTest, NothingDrawnWithoutColourOrText) {
  auto img = canvas(100, 60, 10, 40);
  r.draw(*img, 0, 0, u"");
  EXPECT_TRUE(touched(*img).isEmpty());
  r.setBodyColor(0x00FFFFFFu);
  r.setDecorColor(0x00FF0000u);
  EXPECT_TRUE(r.measurePaint(u"abc").isEmpty());
  r.draw(*img, 0, 0, u"abc");
  EXPECT_TRUE(touched(*img).isEmpty());
}

TEST_F(TextRasterizerTest, GlyphsOutsideTheClipAreNotDrawn) {
  auto img = canvas(200, 60, 0, 40);
  img->setClipRect(Rect(0, 0, 30, 60));
  r.draw(*img, 0, 0, u"あいうえお");
  const Rect t = touched(*img);
  EXPECT_LE(t.right(), 30);
  EXPECT_GT(t.width, 10);
}

TEST_F(TextRasterizerTest, SingleCharactersForReveal) {
  r.setDecorColor(0xFF000000u);
  r.setDecorShift(1, 1);
  const Rect bounds = r.getCharBounds(U'漢');
  auto img = canvas(60, 60, 10, 40);
  const Rect drawn = r.drawChar(*img, 0, 0, U'漢');
  EXPECT_EQ(drawn, bounds);
  EXPECT_EQ(touched(*img), bounds) << dump(*img);
}

// An outline or soft-shadow pass spreads the glyph. On a clear canvas a pixel's alpha is the
// mask's coverage, so the decoration's alpha is, pixel for pixel, the box sum of the body's
// around the pixel (less the decoration offset) over the scale, and it reaches past the body.
TEST_F(TextRasterizerTest, OutlineAndSoftShadowSpreadTheGlyph) {
  auto body = canvas(80, 80, 20, 50);
  r.draw(*body, 0, 0, u"あ");
  const Rect plain = touched(*body);
  ASSERT_FALSE(plain.isEmpty());
  auto bodyAlpha = [&](int x, int y) { return body->getPixelAlpha(x, y); };
  struct Case {
    GlyphGrowth growth;
    int shiftX, shiftY;
  } cases[] = {
      {{2, 2, 1}, 0, 0},   // outline
      {{2, 2, 25}, 3, 3},  // soft shadow, down and to the right
  };
  r.setBodyColor(0);
  r.setDecorColor(0xFF000000u);
  for (const Case& c : cases) {
    const GlyphGrowth& g = c.growth;
    SCOPED_TRACE(::testing::Message() << "growth " << g.x << "," << g.y << "," << g.scale);
    r.setDecorBlur(g.x, g.y, g.scale);
    r.setDecorShift(c.shiftX, c.shiftY);
    auto decor = canvas(80, 80, 20, 50);
    r.draw(*decor, 0, 0, u"あ");
    int wrong = 0, beyond = 0;
    for (int y = -50; y < 30; ++y) {
      for (int x = -20; x < 60; ++x) {
        const int got = decor->getPixelAlpha(x, y);
        const int want = testsupport::grownCoverage(bodyAlpha, x - c.shiftX, y - c.shiftY, g);
        if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " want " << want;
        if (got != 0 && bodyAlpha(x - c.shiftX, y - c.shiftY) == 0) ++beyond;
      }
    }
    EXPECT_EQ(wrong, 0) << dump(*decor);
    EXPECT_GT(beyond, 0) << dump(*decor);
  }
  // The outline touches exactly the body's pixels grown by its radii.
  r.setDecorBlur(2, 2, 1);
  r.setDecorShift(0, 0);
  auto outline = canvas(80, 80, 20, 50);
  r.draw(*outline, 0, 0, u"あ");
  EXPECT_EQ(touched(*outline), Rect(plain.x - 2, plain.y - 2, plain.width + 4, plain.height + 4)) << dump(*outline);
}

TEST_F(TextRasterizerTest, VerticalTextRunsDownWithUprightVerticalForms) {
  ASSERT_TRUE(r.setFontParams(u"sans-serif", 24, 0, 400, false, true, true));
  const int h = r.getFontHeight(), a = r.getFontAscent();
  const Rect box = r.measureLayout(u"あいう");
  EXPECT_EQ(box, Rect(-(h - a), 0, h, 72));
  // Two lines: the second stands to the left of the first.
  const Rect two = r.measureLayout(u"あ\nい");
  EXPECT_EQ(two.x, -(h - a) - (h + 2));
  // The prolonged sound mark stands as a vertical bar.
  auto img = canvas(60, 60, 30, 10);
  r.draw(*img, 0, 0, u"ー");
  const Rect bar = touched(*img);
  EXPECT_GT(bar.height, bar.width * 3) << dump(*img);
  EXPECT_GE(bar.y, 0);
  EXPECT_LE(bar.bottom(), 24);
}

TEST_F(TextRasterizerTest, MissingCharactersAreDrawnFromAFallbackFont) {
  ASSERT_TRUE(r.setFontParams(u"DejaVu Sans", 24, 0, 400, false, false, false));
  auto img = canvas(100, 60, 10, 40);
  r.draw(*img, 0, 0, u"aあ");
  const Rect t = touched(*img);
  EXPECT_GT(t.right(), r.measureLayout(u"a").width + 12) << dump(*img);
  EXPECT_EQ(r.measureLayout(u"aあ").width, r.measureLayout(u"a").width + 24);
}

}  // namespace
}  // namespace vell::image

namespace vell::imagecompo {
namespace {

using image::Image;
using image::ImageBARGB;
using image::touched;

class TextBoxImageTest : public ::testing::Test {
 protected:
  TextBoxImage box;
};

TEST_F(TextBoxImageTest, DefaultRasterizer) {
  EXPECT_EQ(box.rasterizer()->getFaceName(), u"sans-serif");
  EXPECT_EQ(box.rasterizer()->getFontSize(), 16);
  EXPECT_EQ(box.rasterizer()->getBodyColor(), 0xFFFFFFFFu);
  EXPECT_FALSE(box.render());  // no image yet
  EXPECT_FALSE(box.updateSize());
}

TEST_F(TextBoxImageTest, FactorsPlaceTheText) {
  auto& r = *box.rasterizer();
  const int h = r.getFontHeight(), a = r.getFontAscent();
  box.setText(u"ああ");
  box.setTextBox(Rect(10, 20, 200, 100));
  box.setInsets(4, 6, 8, 10);
  ASSERT_TRUE(box.updateSize());
  ASSERT_TRUE(box.image());
  EXPECT_EQ(box.bounds(), Rect(10, 20, 200, 100));
  const Rect layout00 = r.measureLayout(u"ああ");
  Rect t = touched(*box.image());
  EXPECT_GE(t.x, 14);
  EXPECT_LE(t.x, 14 + 3);
  EXPECT_GE(t.y, 26);
  EXPECT_LE(t.y, 26 + a - 8);
  // Centred on both axes: the line box sits in the middle of the inset area.
  box.setAlignment(1, 1);
  ASSERT_TRUE(box.render());
  t = touched(*box.image());
  const int innerW = 200 - 4 - 8, innerH = 100 - 6 - 10;
  const int lineLeft = 14 + (innerW - layout00.width) / 2;
  const int lineTop = 26 + (innerH - h) / 2;
  EXPECT_NEAR(t.x, lineLeft, 3);
  EXPECT_NEAR(t.y, lineTop + 2, 4);
  // End alignment puts it at the bottom right.
  box.setAlignment(2, 2);
  ASSERT_TRUE(box.render());
  t = touched(*box.image());
  EXPECT_LE(t.right(), 10 + 200 - 8);
  EXPECT_GE(t.right(), 10 + 200 - 8 - 3);
  EXPECT_LE(t.bottom(), 20 + 100 - 10);
}

TEST_F(TextBoxImageTest, VerticalTextStartsAtTheRightEdge) {
  ASSERT_TRUE(box.rasterizer()->setFontParams(u"sans-serif", 16, 0, 400, false, false, true));
  box.setText(u"あいう");
  box.setTextBox(Rect(0, 0, 100, 100));
  box.setInsets(0, 0, 5, 0);
  ASSERT_TRUE(box.updateSize());
  const Rect t = touched(*box.image());
  EXPECT_LE(t.right(), 95);
  EXPECT_GE(t.right(), 95 - 3);
  EXPECT_GT(t.height, 40);
}

TEST_F(TextBoxImageTest, BackgroundSizesTheImageAndInsetsOnlyRender) {
  auto bg = ImageBARGB::create(300, 200, true);
  bg->setRect(0, 0, 300, 200, 0x80102030u);
  bg->setOrigin(20, 10);  // covers (-20, -10) .. (280, 190)
  box.setBackground(bg);
  box.setText(u"abc");
  box.setTextBox(Rect(0, 0, 100, 40));
  ASSERT_TRUE(box.updateSize());
  EXPECT_EQ(box.bounds(), Rect(-20, -10, 300, 200));
  EXPECT_EQ(box.image()->width(), 300);
  EXPECT_EQ(box.image()->getPixel(-20, -10), 0x80102030u);
  const auto first = box.image();
  box.setInsets(5, 5, 5, 5);
  EXPECT_FALSE(box.updateSize());
  EXPECT_TRUE(box.render());
  EXPECT_EQ(box.image(), first);
  EXPECT_EQ(box.image()->clipRect(), Rect(0, 0, 300, 200));  // the clip is restored
  // An empty text box clips all text away: only the background shows.
  box.setTextBox(Rect(0, 0, 0, 0));
  ASSERT_TRUE(box.updateSize());
  EXPECT_EQ(box.image()->getPixel(2, 12), 0x80102030u);
  bool anyText = false;
  for (int y = -10; y < 190; ++y)
    for (int x = -20; x < 280; ++x) anyText |= box.image()->getPixel(x, y) != 0x80102030u;
  EXPECT_FALSE(anyText);
}

}  // namespace
}  // namespace vell::imagecompo
