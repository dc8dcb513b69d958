// The glyph renderer, raster fonts and the glyph cache on the private font configuration.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/screen/glyph_cache.h"
#include "framework/screen/glyph_renderer.h"
#include "tests/framework/screen/grown_mask_reference.h"

namespace vell::image {
namespace {

FontDesc desc(const char16_t* face, int size, int flags = 0) {
  FontDesc d;
  d.face = face;
  d.size = size;
  d.flags = flags;
  return d;
}

TEST(GdiGlyphRendererTest, FaceMapping) {
  constexpr int F = FontDesc::kFixedPitch, V = FontDesc::kVertical;
  struct Case {
    const char16_t* face;
    int flags;
    int codePage;
    const char16_t* mapped;
  };
  const Case cases[] = {
      {u"serif", F | V, 932, u"@MS Mincho"},    {u"serif", 0, 932, u"MS PMincho"},
      {u"serif", V, 932, u"@MS PMincho"},       {u"serif", F, 932, u"MS Mincho"},
      {u"sans-serif", 0, 932, u"MS PGothic"},   {u"", F, 932, u"MS Gothic"},
      {u"", V, 932, u"@MS PGothic"},            {u"serif", 0, 950, u"MingLiU"},
      {u"sans-serif", V, 936, u"SimHei"},       {u"serif", 0, 1252, u"MS Shell Dlg"},
      {u"Sans-Serif", 0, 932, u"Sans-Serif"},   {u"Foo", V, 932, u"@Foo"},
      {u"@Foo", V, 932, u"@Foo"},               {u"@Foo", 0, 932, u"@Foo"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GdiGlyphRenderer::mapFaceName(desc(c.face, 16, c.flags), c.codePage), c.mapped);
  EXPECT_EQ(GdiGlyphRenderer::mapFaceName(desc(u"serif", 16)), u"MS PMincho");  // the system's 932
}

TEST(GdiGlyphRendererTest, NegativeAndPositiveSizesMakeTheSameFont) {
  GdiGlyphRenderer a, b;
  ASSERT_TRUE(a.setFont(desc(u"sans-serif", -12)));
  ASSERT_TRUE(b.setFont(desc(u"sans-serif", 12)));
  EXPECT_EQ(a.height(), b.height());
  EXPECT_EQ(a.ascent(), b.ascent());
  ASSERT_TRUE(a.renderGlyph(U'漢'));
  ASSERT_TRUE(b.renderGlyph(U'漢'));
  EXPECT_EQ(a.cellIncX(), 12);
  EXPECT_EQ(a.blackBoxWidth(), b.blackBoxWidth());
  EXPECT_EQ(a.faceName(), u"IPAPGothic");
}

TEST(GdiGlyphRendererTest, GreyLevelsAreGdisSixtyFive) {
  GdiGlyphRenderer r;
  ASSERT_TRUE(r.setFont(desc(u"serif", 40)));
  std::set<int> levels;
  for (char32_t c : std::u32string(U"永■あA")) {
    ASSERT_TRUE(r.renderGlyph(static_cast<std::int32_t>(c)));
    ASSERT_EQ(r.state(), GdiGlyphRenderer::kBitmapReady);
    const ImageBS& bm = *r.bitmap();
    EXPECT_EQ(bm.width(), r.blackBoxWidth());
    EXPECT_EQ(bm.originX(), -r.glyphOriginX());
    EXPECT_EQ(bm.originY(), -r.glyphNegOriginY());
    EXPECT_EQ(r.glyphLead() + r.glyphExtent() + r.glyphTrail(), r.cellIncX());
    for (int y = 0; y < bm.height(); ++y)
      for (int x = 0; x < bm.width(); ++x) levels.insert(bm.pixelAddress(x, y)[0]);
  }
  EXPECT_TRUE(levels.count(255));
  for (int v : levels) EXPECT_TRUE(v == 0 || (v + 1) % 4 == 0) << v;
}

TEST(GdiGlyphRendererTest, SpaceHasAnEmptyBoxAndAnAdvance) {
  GdiGlyphRenderer r;
  ASSERT_TRUE(r.setFont(desc(u"sans-serif", 20)));
  ASSERT_TRUE(r.renderGlyph(U' '));
  EXPECT_EQ(r.blackBoxWidth(), 0);
  EXPECT_EQ(r.blackBoxHeight(), 0);
  EXPECT_GT(r.cellIncX(), 0);
  EXPECT_EQ(r.bitmap()->width(), 0);
  EXPECT_FALSE(r.renderGlyph(-5));
  EXPECT_EQ(r.state(), GdiGlyphRenderer::kFontReady);
}

TEST(GdiGlyphRendererTest, VerticalMetricsRunAlongTheLine) {
  GdiGlyphRenderer r;
  ASSERT_TRUE(r.setFont(desc(u"sans-serif", 24, FontDesc::kVertical)));
  ASSERT_TRUE(r.renderGlyph(U'漢'));
  EXPECT_EQ(r.cellIncX(), 0);
  EXPECT_EQ(r.cellIncY(), 24);
  EXPECT_EQ(r.glyphLead(), r.glyphNegOriginY());
  EXPECT_EQ(r.glyphExtent(), r.blackBoxHeight());
  EXPECT_EQ(r.glyphLead() + r.glyphExtent() + r.glyphTrail(), 24);
}

class RasterFontTest : public ::testing::Test {
 protected:
  void SetUp() override { GlyphCache::instance().clear(); }
  void TearDown() override { GlyphCache::instance().clear(); }
};

TEST_F(RasterFontTest, StatesAndFailures) {
  RasterFont f;
  EXPECT_EQ(f.state(), RasterFont::kNoFont);
  EXPECT_FALSE(f.selectGlyph(U'A'));
  f.setOutline(2, 2, 1);  // ignored without a font
  EXPECT_EQ(f.growth(), GlyphGrowth{});
  ASSERT_TRUE(f.setFont(desc(u"sans-serif", 16)));
  EXPECT_EQ(f.state(), RasterFont::kFontSet);
  ASSERT_TRUE(f.selectGlyph(U'A'));
  EXPECT_EQ(f.state(), RasterFont::kGlyphSelected);
  f.setOutline(-3, 1, 0);
  EXPECT_EQ(f.growth(), (GlyphGrowth{0, 1, 1}));
  EXPECT_EQ(f.state(), RasterFont::kFontSet);
  EXPECT_GT(f.getAdvanceX(U'A'), 0);
  EXPECT_EQ(f.getAdvanceX(0x110000), 0);
}

TEST_F(RasterFontTest, SelectingTheSameCharacterAgainLeavesTheCacheAlone) {
  RasterFont a, b;
  ASSERT_TRUE(a.setFont(desc(u"sans-serif", 16)));
  ASSERT_TRUE(b.setFont(desc(u"sans-serif", 16)));
  ASSERT_TRUE(a.selectGlyph(U'A'));
  ASSERT_TRUE(b.selectGlyph(U'B'));
  GlyphCache::Entry* newest = GlyphCache::instance().newest();
  ASSERT_TRUE(a.selectGlyph(U'A'));
  EXPECT_EQ(GlyphCache::instance().newest(), newest);  // not looked up again
  EXPECT_EQ(GlyphCache::instance().entryCount(), 2u);
}

TEST_F(RasterFontTest, GrownGlyphsAreSeparateLargerEntries) {
  RasterFont f;
  ASSERT_TRUE(f.setFont(desc(u"sans-serif", 24)));
  ASSERT_TRUE(f.selectGlyph(U'あ'));
  const GlyphBox plain = f.getGlyphBox();
  const std::int32_t lead = f.getGlyphLead(), trail = f.getGlyphTrail(), extent = f.getGlyphExtent();
  f.setOutline(2, 2, 1);
  ASSERT_TRUE(f.selectGlyph(U'あ'));
  const GlyphBox grown = f.getGlyphBox();
  EXPECT_EQ(GlyphCache::instance().entryCount(), 2u);
  EXPECT_EQ(grown.width, plain.width + 4);
  EXPECT_EQ(grown.height, plain.height + 4);
  EXPECT_EQ(grown.left, plain.left - 2);
  EXPECT_EQ(grown.top, plain.top - 2);
  // The advance along the line is the same.
  EXPECT_EQ(f.getGlyphLead() + f.getGlyphExtent() + f.getGlyphTrail(), lead + extent + trail);
  const auto mask = f.getGlyphMask();
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->width(), grown.width);
  EXPECT_EQ(mask->height(), grown.height);
  EXPECT_EQ(mask->originX(), -grown.left);
  EXPECT_EQ(mask->originY(), -grown.top);
  EXPECT_EQ(f.getGlyphMask(), mask);  // made once
}

// Outlines and soft shadows: a grown mask is the box sums of the plain glyph around each of its
// pixels over the scale, pixel for pixel; the ink reaches out by the radii, so it is no longer
// the plain glyph.
TEST_F(RasterFontTest, GrownMasksAreTheBoxSumsOfThePlainGlyph) {
  RasterFont f;
  ASSERT_TRUE(f.setFont(desc(u"sans-serif", 24)));
  ASSERT_TRUE(f.selectGlyph(U'あ'));
  const auto plain = f.getGlyphMask();
  ASSERT_TRUE(plain);
  ASSERT_GT(plain->width(), 4);
  auto plainAt = [&](int u, int v) {
    if (u < 0 || v < 0 || u >= plain->width() || v >= plain->height()) return 0;
    return static_cast<int>(*plain->pixelAddress(u, v));
  };
  const GlyphGrowth cases[] = {
      {2, 2, 1},   // outline: every pixel within two of the ink saturates
      {2, 2, 2},   // the message text's outline preset
      {1, 1, 9},   // soft shadow: the 3 x 3 mean, through the reciprocal of 9
      {2, 2, 25},  // soft shadow: the 5 x 5 mean
      {3, 0, 1},   // along the line only
      {8, 8, 300}, // a box of 289 pixels: plain division
  };
  for (const GlyphGrowth& g : cases) {
    SCOPED_TRACE(::testing::Message() << "growth " << g.x << "," << g.y << "," << g.scale);
    f.setOutline(g.x, g.y, g.scale);
    ASSERT_TRUE(f.selectGlyph(U'あ'));
    const auto grown = f.getGlyphMask();
    ASSERT_TRUE(grown);
    ASSERT_EQ(grown->width(), plain->width() + 2 * g.x);
    ASSERT_EQ(grown->height(), plain->height() + 2 * g.y);
    EXPECT_EQ(grown->originX(), plain->originX() + g.x);
    EXPECT_EQ(grown->originY(), plain->originY() + g.y);
    int wrong = 0, reachedOut = 0;
    for (int y = 0; y < grown->height(); ++y) {
      for (int x = 0; x < grown->width(); ++x) {
        const int got = *grown->pixelAddress(x, y);
        const int want = testsupport::grownCoverage(plainAt, x - g.x, y - g.y, g);
        if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " want " << want;
        if (got != 0 && plainAt(x - g.x, y - g.y) == 0) ++reachedOut;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(reachedOut, 0);  // coverage where the plain glyph has none
  }
}

TEST_F(RasterFontTest, SpaceHasAnEmptyMaskAndAnAdvance) {
  RasterFont f;
  ASSERT_TRUE(f.setFont(desc(u"sans-serif", 24)));
  ASSERT_TRUE(f.selectGlyph(U' '));
  EXPECT_EQ(f.getGlyphBox().width, 0);
  EXPECT_EQ(f.getGlyphBox().height, 0);
  EXPECT_GT(f.getGlyphAdvanceX(), 0);
  const auto mask = f.getGlyphMask();
  EXPECT_TRUE(!mask || mask->width() == 0);
}

TEST_F(RasterFontTest, CharacterMissingFromTheFaceComesFromAFallback) {
  RasterFont f;
  ASSERT_TRUE(f.setFont(desc(u"DejaVu Sans", 24)));
  EXPECT_EQ(f.getFaceName(), u"DejaVu Sans");
  ASSERT_TRUE(f.selectGlyph(U'あ'));
  EXPECT_EQ(f.getGlyphAdvanceX(), 24);
  EXPECT_GT(f.getGlyphBox().width, 12);
}

TEST_F(RasterFontTest, TrimsTheLeastRecentlyUsedAtTheEntryBound) {
  RasterFont f;
  ASSERT_TRUE(f.setFont(desc(u"sans-serif", 8)));
  GlyphCache& cache = GlyphCache::instance();
  ASSERT_TRUE(f.selectGlyph(0x4E00));
  GlyphCache::Entry* first = cache.newest();
  for (std::int32_t c = 0x4E01; c < 0x4E00 + 2000; ++c) ASSERT_TRUE(f.selectGlyph(c));
  EXPECT_EQ(cache.entryCount(), 2000u);
  EXPECT_EQ(cache.oldest(), first);
  ASSERT_TRUE(f.selectGlyph(0x4E00 + 2000));  // the 2001st
  EXPECT_EQ(cache.entryCount(), 2000u);
  EXPECT_NE(cache.oldest(), first);
}

TEST_F(RasterFontTest, TrimsAtThePixelBoundButNotGlyphsInUse) {
  RasterFont held, f;
  ASSERT_TRUE(held.setFont(desc(u"sans-serif", 200)));
  ASSERT_TRUE(f.setFont(desc(u"sans-serif", 200)));
  ASSERT_TRUE(held.selectGlyph(0x4E00));
  for (std::int32_t c = 0x4E01; c < 0x4E01 + 80; ++c) ASSERT_TRUE(f.selectGlyph(c));
  GlyphCache& cache = GlyphCache::instance();
  EXPECT_LE(cache.totalPixels(), GlyphCache::kMaxPixels);
  EXPECT_LT(cache.entryCount(), 80u);
  EXPECT_EQ(cache.oldest()->useCount, 1);  // the held glyph stayed
  EXPECT_GT(held.getGlyphBox().width, 100);
}

// Grown masks each larger than the whole pixel bound: one that a character still holds is
// handed out again, not rendered and blurred anew for the next character of the same glyph.
TEST_F(RasterFontTest, AHeldMaskBeyondThePixelBoundIsReused) {
  RasterFont f;
  ASSERT_TRUE(f.setFont(desc(u"sans-serif", 900), GlyphGrowth{400, 400, 1}));
  ASSERT_TRUE(f.selectGlyph(U'e'));
  std::shared_ptr<ImageBS> e = f.getGlyphMask();
  ASSERT_TRUE(e);
  ASSERT_GT(static_cast<std::int64_t>(e->width()) * e->height(), GlyphCache::kMaxPixels);
  std::shared_ptr<ImageBS> x;
  for (const char32_t c : {U'x', U'w'}) {
    ASSERT_TRUE(f.selectGlyph(c));
    x = f.getGlyphMask();
  }
  ASSERT_TRUE(f.selectGlyph(U'e'));
  EXPECT_EQ(f.getGlyphMask().get(), e.get()) << "the held mask, not one made anew";
  // Once nobody holds them, the bound applies again: only the glyph in use and the one before
  // it (current while the new one was added) are left.
  e.reset();
  x.reset();
  ASSERT_TRUE(f.selectGlyph(U'z'));
  ASSERT_TRUE(f.selectGlyph(U'y'));
  EXPECT_EQ(GlyphCache::instance().entryCount(), 2u);
}

TEST_F(RasterFontTest, EqualHashesOfDifferentKeysAreDifferentGlyphs) {
  const GlyphGrowth g;
  const FontDesc a = desc(u"sans-serif", 24, FontDesc::kFixedPitch);
  const std::int32_t ca = U'A';
  // Brute-force another face and a kanji whose key hashes the same: the character is XORed in
  // last, so the kanji is the difference of the two faces' hashes (about 2^18 tries).
  FontDesc b = a;
  std::int32_t cb = -1;
  for (int n = 0; n < (1 << 24) && cb < 0; ++n) {
    std::u16string face = u"F";
    for (char ch : std::to_string(n)) face.push_back(static_cast<char16_t>(ch));
    b.face = face;
    const std::uint32_t c = GlyphCache::hashOf(a, g, ca) ^ GlyphCache::hashOf(b, g, 0);
    if (c >= 0x4E00 && c <= 0x9FA5) cb = static_cast<std::int32_t>(c);
  }
  ASSERT_GE(cb, 0);
  ASSERT_EQ(GlyphCache::hashOf(a, g, ca), GlyphCache::hashOf(b, g, cb));
  RasterFont fa, fb;
  ASSERT_TRUE(fa.setFont(a));
  ASSERT_TRUE(fb.setFont(b));
  ASSERT_TRUE(fa.selectGlyph(ca));
  ASSERT_TRUE(fb.selectGlyph(cb));
  EXPECT_EQ(GlyphCache::instance().entryCount(), 2u);
  EXPECT_EQ(fb.getGlyphAdvanceX(), 24);  // the kanji's own advance, not the letter's 12
  EXPECT_EQ(fa.getGlyphAdvanceX(), 12);
}

}  // namespace
}  // namespace vell::image
