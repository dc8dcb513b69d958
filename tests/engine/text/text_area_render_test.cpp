// The message window's picture, pixel for pixel, in the project's own fonts: each expected
// picture is drawn here by a pen of the test's own (fonts set up from the attributes the test
// expects, glyphs placed at positions the test works out or reads from the layout), edges before
// bodies, and compared with the layer picture; both are dumped on a mismatch.
#include <gtest/gtest.h>

#include "tests/engine/text/text_scene.h"
#include "tests/support/image_dump.h"
#include "tests/support/picture_scenario.h"

namespace texttest {
namespace {

using kiv::textarealayer::GlyphOffset;
using kiv::textarealayer::GlyphOutline;
using vell::testsupport::imagesEqual;

// What one glyph is drawn with.
struct Look {
  std::u16string face = u"DejaVu Sans";
  std::int32_t size = 20;
  std::int32_t weight = 400;
  bool italic = false;
  bool vertical = false;
  std::uint32_t color = 0xFFFFFFFF;
  // Zero alpha means no edge: draw() returns early in the edge pass, so a default look paints the
  // body alone.
  std::uint32_t edgeColor = 0;
  GlyphOutline edge{0, 0, 1};
  GlyphOffset edgeOffset{0, 0};
};

// The test's pen: its own fonts, one per look.
class Pen {
 public:
  // Fonts are found again by their description, which leaves out colour and edge, so looks that
  // differ in those alone share one font. The unique_ptr keeps returned references valid while the
  // vector grows.
  vell::image::RasterFont& font(const Look& look) {
    vell::image::FontDesc d;
    d.face = look.face;
    d.size = look.size;
    d.weight = look.weight;
    d.flags = (look.italic ? vell::image::FontDesc::kItalic : 0) | (look.vertical ? vell::image::FontDesc::kVertical : 0);
    for (auto& f : fonts_)
      if (f->fontDesc() == d) return *f;
    fonts_.push_back(std::make_unique<vell::image::RasterFont>());
    fonts_.back()->setFont(d, vell::image::GlyphGrowth{0, 0, 1});
    return *fonts_.back();
  }
  // Sets the plain outline first, because draw() may have left an edge outline on the shared font.
  // The advance is lead, extent and trail together, and 0 when the font cannot select the code.
  std::int32_t advance(const Look& look, std::int32_t code) {
    auto& f = font(look);
    f.setOutline(0, 0, 1);
    if (!f.selectGlyph(code)) return 0;
    return f.getGlyphLead() + f.getGlyphExtent() + f.getGlyphTrail();
  }
  std::int32_t ascent(const Look& look) { return font(look).getAscent(); }
  // Pass 0 the edge, pass 1 the body, at the pen position (base line).
  void draw(vell::image::ImageBitmap& image, const Look& look, std::int32_t code, std::int32_t x, std::int32_t y,
            int pass) {
    // The outline is set before the glyph is selected, since the font is shared between looks and
    // passes. The edge offset moves pass 0 alone, which is how a shadow comes about.
    auto& f = font(look);
    if (pass == 0) {
      if ((look.edgeColor >> 24) == 0) return;
      f.setOutline(look.edge.x, look.edge.y, look.edge.count);
      if (f.selectGlyph(code))
        image.fillThroughMask(x + look.edgeOffset.x, y + look.edgeOffset.y, look.edgeColor, f.getGlyphMask().get());
    } else {
      if ((look.color >> 24) == 0) return;
      f.setOutline(0, 0, 1);
      if (f.selectGlyph(code)) image.fillThroughMask(x, y, look.color, f.getGlyphMask().get());
    }
  }

 private:
  std::vector<std::unique_ptr<vell::image::RasterFont>> fonts_;
};

// A transparent picture of the layer picture's size and origin.
std::shared_ptr<vell::image::ImageBARGB> blankLike(const vell::image::ImageBARGB& picture) {
  auto img = vell::image::ImageBARGB::create(picture.width(), picture.height(), true);
  // The origin goes first, because the rectangle below is given in layer coordinates: starting at
  // minus the origin, it covers the picture from its first column and row.
  img->setOrigin(picture.originX(), picture.originY());
  img->setRect(-picture.originX(), -picture.originY(), picture.width(), picture.height(), 0);
  return img;
}

// Counts the pixels whose alpha is not zero. getPixel() takes layer coordinates, so the origin is
// taken off the picture's column and row.
std::size_t inkedPixels(const vell::image::Image& img) {
  std::size_t n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.getPixel(x - img.originX(), y - img.originY()) >> 24) ++n;
  return n;
}

// Turns a look into the attributes given to the area, so both sides draw from one description. The
// vertical flag is not carried over: the test for vertical text sets that on the area itself.
CharAtr attrs(const Look& l) {
  CharAtr a = face(l.face.c_str(), l.size, l.color);
  a.weight = l.weight;
  a.italic = l.italic;
  a.edgeColor = l.edgeColor;
  a.edgeOutline = l.edge;
  a.edgeOffset = l.edgeOffset;
  return a;
}

class Render : public TextAreaTest {
 protected:
  // The area's picture after a layout and repaint of everything shown.
  const vell::image::ImageBARGB& picture(TextAreaLayer& a) {
    // Everything is shown before the layout and repaint, so the picture holds the whole text
    // rather than a step of a reveal. The picture stays the area's own; the tests read element
    // positions after this call, when the layout is done.
    a.showAll();
    a.applyValues();
    EXPECT_TRUE(a.layerImage());
    return *a.layerImage();
  }
  Pen pen;
};

TEST_F(Render, LatinAndKanaOnOneLineAdvanceByTheirGlyphs) {
  Look look;
  look.face = u"IPAGothic";
  auto a = makeArea();
  a->setCharAtr(attrs(look));
  // The last escape ends at g, which is no hexadecimal digit. Elements 0 to 4 are Latin with the
  // space, 5 and 6 are kana, 7 and 8 Latin again.
  const std::u16string text = u"Kana \x304B\x306Ago";
  a->addText(text);
  const auto& got = picture(*a);
  auto want = blankLike(got);
  // The first line starts at the top of the box, so its base line lies one ascent down.
  const std::int32_t base = pen.ascent(look);
  // Latin advances by its glyphs; the layout sets a quarter em between kana and a Latin letter,
  // none beside the space.
  const auto& els = a->elements();
  ASSERT_EQ(els.size(), text.size());
  std::int32_t x = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(els[i]->x, x) << i;
    x += pen.advance(look, text[i]);
  }
  EXPECT_EQ(els[5]->x, x);
  EXPECT_EQ(els[6]->x, els[5]->x + pen.advance(look, text[5]));
  // A quarter of the 20-pixel em is 5, added between the second kana and g.
  EXPECT_EQ(els[7]->x, els[6]->x + pen.advance(look, text[6]) + 5);
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& e : els) {
      EXPECT_EQ(e->y, base);
      pen.draw(*want, look, e->code, e->x, base, pass);
    }
  // Two blank pictures would compare equal, so the expected one must hold some ink.
  EXPECT_GT(inkedPixels(*want), 100u);
  EXPECT_TRUE(imagesEqual(*want, got, "kana"));
}

// Plays a script and checks that its attribute commands reach the glyphs. By the expected looks,
// 0x201 undoes the second 0x200 alone: c is white again but keeps the face and size. 0x206 makes c
// bold and 0x207 ends that, 0x20C gives d a shadow, and 0x20E gives e an edge in the shadow's
// place.
TEST_F(Render, PushedColoursBoldShadowAndEdgeFromTheCommands) {
  TempFolder folder;
  StreamBuilder s;
  s.command(Command(0x200).option(1, text(u"DejaVu Sans")).option(4, value::integer(20)))
      .text(u"a")
      .command(Command(0x200).option(5, value::integer(0xFF0000)))
      .text(u"b")
      .command(0x201)
      .command(0x206)
      .text(u"c")
      .command(0x207)
      .command(0x20C)
      .text(u"d")
      .command(0x20E)
      .text(u"e")
      .command(0x01);
  TextScene scene(folder.path, s, InterpScenarioPlan{}, {});
  scene.run->execSpeed.mode = kiv::ExecSpeed::kForced;
  ASSERT_TRUE(scene.play());
  TextAreaLayer& a = *scene.area;
  ASSERT_EQ(a.getText(), u"abcde");

  Look plain;
  Look red = plain;
  // The script's colour 0xFF0000 carries no alpha; the glyph is expected to be opaque.
  red.color = 0xFFFF0000;
  Look bold = plain;
  bold.weight = 700;
  Look shadow = plain;
  // A shadow is drawn as a black edge with no widening, moved 2 pixels right and down.
  shadow.edgeColor = 0xFF000000;
  shadow.edgeOffset = {2, 2};
  Look edged = plain;
  edged.edgeColor = 0xFF000000;
  edged.edge = {2, 2, 2};
  const Look looks[] = {plain, red, bold, shadow, edged};
  const std::u16string text = u"abcde";

  const auto& got = picture(a);
  auto want = blankLike(got);
  // The base line is read from the layout, while x is summed from the pen's own advances, so a
  // wrong advance in one of the five styles shows as a mismatch.
  const std::int32_t base = a.elements()[0]->y;
  for (const auto& e : a.elements()) EXPECT_EQ(e->y, base) << "one base line";
  for (int pass = 0; pass < 2; ++pass) {
    std::int32_t x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      pen.draw(*want, looks[i], text[i], x, base, pass);
      x += pen.advance(looks[i], text[i]);
    }
  }
  EXPECT_TRUE(imagesEqual(*want, got, "attributes"));
  // The red body and the shadow's black are there.
  bool sawRed = false, sawBlack = false;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) {
      const std::uint32_t p = got.getPixel(x, y);
      // The exact colour is looked for, so a pixel blended at a glyph's rim does not count.
      sawRed |= p == 0xFFFF0000u;
      sawBlack |= p == 0xFF000000u;
    }
  EXPECT_TRUE(sawRed);
  EXPECT_TRUE(sawBlack);
}

// The 4-pixel edge of the second W reaches back over the body of the first, which makes the
// painting order visible.
TEST_F(Render, EdgesAreAllPaintedBeforeAnyBody) {
  Look wide;
  wide.size = 28;
  wide.color = 0xFFFFFFFF;
  wide.edgeColor = 0xFF0000FF;
  wide.edge = {4, 4, 3};
  auto a = makeArea();
  a->setCharAtr(attrs(wide));
  a->addText(u"WW");
  const auto& got = picture(*a);
  auto want = blankLike(got);
  const std::int32_t base = a->elements()[0]->y;
  const std::int32_t second = pen.advance(wide, u'W');
  for (int pass = 0; pass < 2; ++pass) {
    pen.draw(*want, wide, u'W', 0, base, pass);
    pen.draw(*want, wide, u'W', second, base, pass);
  }
  EXPECT_TRUE(imagesEqual(*want, got, "edges"));
  // Drawn one glyph at a time, the second edge would cover the first body.
  auto overlapping = blankLike(got);
  for (const std::int32_t x : {0, second})
    for (int pass = 0; pass < 2; ++pass) pen.draw(*overlapping, wide, u'W', x, base, pass);
  // Without this difference the comparison above would pass for either order and prove nothing.
  EXPECT_FALSE(imagesEqual(*overlapping, got, "glyph-by-glyph"));
}

TEST_F(Render, RubyIsDrawnAboveItsBasesInTheRubyFont) {
  Look base;
  base.face = u"IPAGothic";
  base.size = 24;
  Look ruby = base;
  ruby.size = 12;
  ruby.color = 0xFFFFFF00;
  auto a = makeArea();
  a->setTextRect(0, 0, 300, 100);
  a->setCharAtr(attrs(base));
  a->setRubyCharAtr(attrs(ruby));
  a->addText(u"x");
  const std::u16string bases[] = {u"\x6F22\x5B57"};
  const std::u16string rubies[] = {u"\x304B\x3093\x3058"};
  a->addRubyText(bases, rubies, 1);
  a->addText(u"y");
  const auto& got = picture(*a);
  auto want = blankLike(got);
  const auto& els = a->elements();
  // The elements are x, the two base characters and y; the ruby characters are items of the ruby
  // text, not elements.
  ASSERT_EQ(els.size(), 4u);
  const auto& r = *els[1]->rubyText;
  ASSERT_EQ(r.items.size(), 3u);
  // Element and item positions count from the text box, so its corner is added when drawing.
  const vell::Point o{a->textBox().x, a->textBox().y};
  for (const auto& item : r.items) {
    EXPECT_LE(item->y, els[1]->y - els[1]->ascent) << "the ruby sits above the base text";
    EXPECT_EQ(item->advance, pen.advance(ruby, item->code));
  }
  // Three ruby characters of 12 pixels take 36, less than the 48 of two bases at 24, so the bases
  // keep their normal spacing.
  EXPECT_EQ(els[2]->x, els[1]->x + pen.advance(base, 0x6F22));
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& e : els) {
      pen.draw(*want, base, e->code, o.x + e->x, o.y + e->y, pass);
      // Both bases refer to the same ruby text; drawing it at the first one alone keeps it from
      // being painted twice, which would thicken its soft rims.
      if (e == els[1])
        for (const auto& item : r.items) pen.draw(*want, ruby, item->code, o.x + item->x, o.y + item->y, pass);
    }
  }
  EXPECT_TRUE(imagesEqual(*want, got, "ruby"));
}

TEST_F(Render, AnInlineImageIsDrawnBetweenTheCharacters) {
  TempFolder folder;
  const auto mark = filled<vell::image::ImageBARGB>(12, 10, 0xFF00FF00);
  auto reader = layerstest::openPictureScenario(folder.path, {{"mark", mark}});
  ASSERT_TRUE(reader);
  Look look;
  auto a = makeArea(reader.get());
  a->setCharAtr(attrs(look));
  a->addText(u"a");
  a->addInlineImage(0, 0);
  a->addText(u"b");
  const auto& got = picture(*a);
  auto want = blankLike(got);
  const auto& els = a->elements();
  ASSERT_EQ(els.size(), 3u);
  const std::int32_t base = els[0]->y;
  const std::int32_t xImage = els[1]->x;
  // Lower bounds, since the layout may leave space around the picture; the exact x is taken from
  // the element.
  EXPECT_GE(xImage, pen.advance(look, u'a'));
  EXPECT_GE(els[2]->x, xImage + 12);
  EXPECT_EQ(els[1]->ascent, 10) << "the whole picture above its base line";
  const std::int32_t imageBase = els[1]->y;  // centred across the line, as the alignment 1 asks
  for (int pass = 0; pass < 2; ++pass) {
    pen.draw(*want, look, u'a', 0, base, pass);
    // The picture belongs to the body pass, and its top is its own base line less its height of
    // 10.
    if (pass == 1) want->drawAt(mark.get(), xImage, imageBase - 10, 255);
    pen.draw(*want, look, u'b', els[2]->x, base, pass);
  }
  EXPECT_TRUE(imagesEqual(*want, got, "inline-image"));
  EXPECT_EQ(got.getPixel(xImage + 5, imageBase - 5), 0xFF00FF00u);
}

TEST_F(Render, ATabMovesToTheNextStop) {
  Look look;
  auto a = makeArea();
  a->setCharAtr(attrs(look));
  const std::int32_t stops[] = {100, 200};
  // The stops reach the current line, so they are set before the text. a and b end before 100, so
  // the first tab goes to 100 and the second to 200.
  a->setTabStops(stops, 2);
  a->addText(u"ab\tc\td");
  const auto& got = picture(*a);
  auto want = blankLike(got);
  const std::int32_t base = a->elements()[0]->y;
  for (int pass = 0; pass < 2; ++pass) {
    pen.draw(*want, look, u'a', 0, base, pass);
    pen.draw(*want, look, u'b', pen.advance(look, u'a'), base, pass);
    pen.draw(*want, look, u'c', 100, base, pass);
    pen.draw(*want, look, u'd', 200, base, pass);
  }
  EXPECT_TRUE(imagesEqual(*want, got, "tabs"));
}

TEST_F(Render, VerticalTextRunsDownFromTheRightEdgeInVerticalGlyphs) {
  Look look;
  look.face = u"IPAGothic";
  look.vertical = true;
  auto a = makeArea();
  a->setTextRect(0, 0, 120, 100);
  a->setVertical(true);
  a->setCharAtr(attrs(look));
  a->addText(u"\x3042\x3044\x3046\x3048\x304A\x304B\x304D");  // seven kana: two columns of 100
  const auto& got = picture(*a);
  auto want = blankLike(got);
  const auto& els = a->elements();
  ASSERT_EQ(els.size(), 7u);
  const std::int32_t right = a->textBox().x + a->textBox().width;
  // Works out the wrapping independently: 100 / 20 = 5 kana fill a column, so element 5 starts the
  // second one and the last column index is 1.
  std::int32_t along = 0, column = 0;
  for (const auto& e : els) {
    if (along + e->advance > 100) {
      along = 0;
      ++column;
    }
    EXPECT_EQ(e->x, along) << "down the column";
    EXPECT_EQ(e->line, column);
    along += e->advance;
  }
  EXPECT_EQ(column, 1);
  // In vertical text an element's x runs down the column and its y is the distance of its base
  // line from the right edge, so the axes are swapped when drawing.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& e : els) pen.draw(*want, look, e->code, right - e->y, a->textBox().y + e->x, pass);
  EXPECT_TRUE(imagesEqual(*want, got, "vertical"));
  // The first column stands at the right edge, the second to its left.
  EXPECT_GT(right - els[0]->y, right - 24);
  EXPECT_LT(right - els[6]->y, right - els[0]->y);
}

}  // namespace
}  // namespace texttest
