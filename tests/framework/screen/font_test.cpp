// The platform's outline fonts under the private font configuration (IPA and DejaVu only).
#include "framework/platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vell::platform {
namespace {

std::unique_ptr<Font> makeFont(const char16_t* face, int size, bool vertical = false, int weight = 400,
                               bool italic = false, int width = 0) {
  FontRequest r;
  r.face = face;
  r.height = size;
  r.vertical = vertical;
  r.weight = weight;
  r.italic = italic;
  r.width = width;
  return Font::create(r);
}

GlyphImage glyph(Font& f, char32_t c) {
  GlyphImage g;
  EXPECT_TRUE(f.renderGlyph(c, g)) << static_cast<std::uint32_t>(c);
  return g;
}

std::uint8_t maxLevel(const GlyphImage& g) {
  return g.bits.empty() ? 0 : *std::max_element(g.bits.begin(), g.bits.end());
}

TEST(PlatformFontTest, WindowsFaceNamesResolveToInstalledJapaneseFonts) {
  struct Case {
    const char16_t* face;
    const char16_t* family;
  };
  for (const Case c : {Case{u"MS Gothic", u"IPAGothic"}, Case{u"MS PGothic", u"IPAPGothic"},
                       Case{u"MS Mincho", u"IPAMincho"}, Case{u"@MS PMincho", u"IPAPMincho"},
                       Case{u"ms gothic", u"IPAGothic"}, Case{u"MS Shell Dlg", u"DejaVu Sans"}}) {
    auto f = makeFont(c.face, 16);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->familyName(), c.family);
  }
  // Unknown faces are matched for Japanese, so kana render from the face itself.
  auto f = makeFont(u"No Such Face", 16);
  ASSERT_TRUE(f);
  EXPECT_GT(glyph(*f, U'あ').blackBoxX, 0u);
  // Without the Chinese Noto faces the Chinese system faces are matched for Japanese as well.
  auto ming = makeFont(u"MingLiU", 16);
  ASSERT_TRUE(ming);
  EXPECT_EQ(ming->familyName().substr(0, 3), u"IPA");
  EXPECT_TRUE(hasFontFamily(u"IPAGothic"));
  EXPECT_FALSE(hasFontFamily(u"MS Gothic"));
}

TEST(PlatformFontTest, MetricsRelations) {
  for (const int size : {12, 16, 24, 40}) {
    auto f = makeFont(u"MS Gothic", size);
    ASSERT_TRUE(f);
    const FontMetrics& m = f->metrics();
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GE(m.height, size);
    EXPECT_LE(m.height, size * 3 / 2);
    EXPECT_GT(m.ascent, m.descent);
    EXPECT_TRUE(m.hasOutlineMetrics);
    EXPECT_LT(m.underlinePosition, 0);
    EXPECT_GE(m.underlineSize, 1);
    EXPECT_GT(m.strikeoutPosition, 0);
    EXPECT_LT(m.strikeoutPosition, m.ascent);
    EXPECT_GT(m.averageCharWidth, 0);
    // Full-width characters advance by the em; the half-width ones of the fixed face by half.
    EXPECT_EQ(glyph(*f, U'漢').cellIncX, size);
    EXPECT_EQ(glyph(*f, U'A').cellIncX, size / 2);
  }
  auto neg = makeFont(u"MS Gothic", -16);
  auto pos = makeFont(u"MS Gothic", 16);
  EXPECT_EQ(neg->metrics().height, pos->metrics().height);
}

TEST(PlatformFontTest, GlyphBitmapsHaveGdiLevelsAndPaddedRows) {
  auto f = makeFont(u"MS Gothic", 32);
  const GlyphImage g = glyph(*f, U'■');
  ASSERT_GT(g.blackBoxX, 0u);
  EXPECT_EQ(g.pitch % 4, 0u);
  EXPECT_GE(g.pitch, g.blackBoxX);
  EXPECT_EQ(g.bits.size(), static_cast<std::size_t>(g.pitch) * g.blackBoxY);
  EXPECT_EQ(maxLevel(g), 64);
  // The black box sits on the baseline: its top above, within the ascent.
  EXPECT_GT(g.originY, 0);
  EXPECT_LE(g.originY, f->metrics().ascent);
}

TEST(PlatformFontTest, SpaceHasNoPixelsButAnAdvance) {
  auto f = makeFont(u"MS PGothic", 20);
  const GlyphImage g = glyph(*f, U' ');
  EXPECT_EQ(g.blackBoxX, 0u);
  EXPECT_EQ(g.blackBoxY, 0u);
  EXPECT_TRUE(g.bits.empty());
  EXPECT_GT(g.cellIncX, 0);
}

TEST(PlatformFontTest, MissingCharactersComeFromAFallbackFont) {
  auto latin = makeFont(u"DejaVu Sans", 24);
  ASSERT_TRUE(latin);
  ASSERT_EQ(latin->familyName(), u"DejaVu Sans");
  const GlyphImage kana = glyph(*latin, U'あ');
  EXPECT_GT(kana.blackBoxX, 10u);
  EXPECT_EQ(kana.cellIncX, 24);  // an IPA full-width glyph
  // And the other way round: a character IPA lacks comes from DejaVu.
  auto jp = makeFont(u"MS Gothic", 24);
  const GlyphImage arrow = glyph(*jp, U'⇶');  // U+21F6, in DejaVu Sans only
  EXPECT_GT(arrow.blackBoxX, 0u);
}

TEST(PlatformFontTest, VerticalTextUsesVerticalFormsAndMetrics) {
  auto h = makeFont(u"MS Gothic", 32);
  auto v = makeFont(u"@MS Gothic", 32, true);
  const FontMetrics& vm = v->metrics();
  // A prolonged sound mark turns from a wide bar into a tall one.
  const GlyphImage bar = glyph(*h, U'ー');
  const GlyphImage vbar = glyph(*v, U'ー');
  EXPECT_GT(bar.blackBoxX, bar.blackBoxY * 3);
  EXPECT_GT(vbar.blackBoxY, vbar.blackBoxX * 3);
  // The opening bracket's vertical form opens downwards: wider than tall.
  const GlyphImage br = glyph(*h, U'「');
  const GlyphImage vbr = glyph(*v, U'「');
  EXPECT_GT(br.blackBoxY, br.blackBoxX);
  EXPECT_GT(vbr.blackBoxX, vbr.blackBoxY);
  // The ideographic full stop moves to the upper right of its cell.
  const GlyphImage stop = glyph(*h, U'。');
  const GlyphImage vstop = glyph(*v, U'。');
  EXPECT_LT(stop.originY, 32 / 2);   // low in horizontal text
  EXPECT_GT(vstop.originX, 32 / 4 - vm.descent);  // right half of the band
  EXPECT_GT(-vstop.originY, -2);    // at the top
  // Advances run down the line; kanji stay upright within the line's band.
  const GlyphImage k = glyph(*v, U'漢');
  EXPECT_EQ(k.cellIncX, 0);
  EXPECT_EQ(k.cellIncY, -32);
  EXPECT_GE(k.originX, -vm.descent - 1);
  EXPECT_LE(k.originX + static_cast<int>(k.blackBoxX), vm.ascent + 1);
  EXPECT_LE(k.originY, 0);
  EXPECT_GE(k.originY - static_cast<int>(k.blackBoxY), -33);
  // Latin letters lie on their side: a tall narrow "l" becomes wide and short.
  const GlyphImage l = glyph(*h, U'l');
  const GlyphImage vl = glyph(*v, U'l');
  EXPECT_GT(l.blackBoxY, l.blackBoxX);
  EXPECT_GT(vl.blackBoxX, vl.blackBoxY);
  EXPECT_EQ(vl.cellIncY, -glyph(*h, U'l').cellIncX);
  // Full-width symbols without vertical forms stay upright.
  const GlyphImage note = glyph(*h, U'♪');
  const GlyphImage vnote = glyph(*v, U'♪');
  EXPECT_EQ(vnote.blackBoxX, note.blackBoxX);
  EXPECT_EQ(vnote.blackBoxY, note.blackBoxY);
}

TEST(PlatformFontTest, SynthesisedWeightSlantAndWidth) {
  auto regular = makeFont(u"MS Gothic", 32);
  auto bold = makeFont(u"MS Gothic", 32, false, 700);
  auto italic = makeFont(u"MS Gothic", 32, false, 400, true);
  const GlyphImage r = glyph(*regular, U'l');
  const GlyphImage b = glyph(*bold, U'l');
  const GlyphImage i = glyph(*italic, U'l');
  EXPECT_GT(b.blackBoxX, r.blackBoxX);
  EXPECT_GE(b.cellIncX, r.cellIncX + 1);
  // Slanted: the top row's ink starts well right of the bottom row's.
  const auto firstInk = [](const GlyphImage& g, unsigned row) {
    for (unsigned x = 0; x < g.blackBoxX; ++x)
      if (g.bits[row * g.pitch + x] > 32) return static_cast<int>(x);
    return -1;
  };
  EXPECT_GE(firstInk(i, 1), firstInk(i, i.blackBoxY - 4) + 3);
  EXPECT_LE(firstInk(r, 1), firstInk(r, r.blackBoxY - 4) + 1);
  EXPECT_EQ(i.cellIncX, r.cellIncX);
  auto wide = makeFont(u"MS Gothic", 32, false, 400, false, regular->metrics().averageCharWidth * 2);
  EXPECT_EQ(wide->metrics().averageCharWidth, regular->metrics().averageCharWidth * 2);
  EXPECT_EQ(wide->metrics().height, regular->metrics().height);
  EXPECT_NEAR(glyph(*wide, U'漢').cellIncX, 64, 1);
}

}  // namespace
}  // namespace vell::platform
