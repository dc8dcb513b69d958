// Text area layout: the line length and the text box, placement codes, vertical text, the
// overflow report, line settings, the layer picture and what a repaint covers, ranges and the
// click-wait mark.
#include <gtest/gtest.h>

#include "framework/core/log.h"
#include "tests/engine/text/text_scene.h"
#include "tests/support/log_capture.h"

namespace texttest {
namespace {

constexpr std::int32_t kCentre = TextAreaLayer::kPlaceCentre;

// Shared set-up of the layout tests. The log outputs are reset on both sides of a test because
// some tests count the captured lines or expect none, so output settings left by an earlier test
// must not reach them.
class Layout : public TextAreaTest {
 protected:
  void SetUp() override {
    TextAreaTest::SetUp();
    vell::core::testing::resetLogOutputs();
  }
  void TearDown() override {
    vell::core::testing::resetLogOutputs();
    TextAreaTest::TearDown();
  }
  // An area writing 20-pixel kana (one em each).
  std::shared_ptr<TextAreaLayer> kanaArea() {
    // At one em of 20 pixels a line's length is its character count times 20, which the width test
    // relies on: 17 characters make 340.
    auto a = makeArea();
    a->setCharAtr(face(u"IPAGothic", 20));
    return a;
  }
};

// A width of -1 asks for an automatic length. With the default candidates 400, 350 and 450 a line
// holds 20, 17 or 22 kana: 25 characters leave 5, 8 or 3 on the last line and 350 wins, then the
// box shrinks to the 17 x 20 = 340 really used. For 21 characters the 450 line holds the whole
// text, so the box becomes 420.
TEST_F(Layout, AnAutomaticLengthIsChosenByTheShortLastLineAndNarrowedToTheLongestLine) {
  struct Case {
    std::size_t characters;
    std::int32_t width;
  };
  // 20 fill the first candidate exactly; 25 leave 5 on a second line of 400 but 8 on one of 350
  // (of 17); 21 leave one behind at 400 and 4 at 350, and fit 450 on one line.
  for (const Case c : {Case{20, 400}, Case{25, 340}, Case{21, 420}}) {
    auto a = kanaArea();
    a->setTextRect(0, 0, -1, 200);
    a->addText(std::u16string(c.characters, u'\x3042'));
    // Stops here if the font gives another advance, since the expected widths are worked out from
    // 20 pixels a character.
    ASSERT_EQ(a->elements()[0]->advance, 20);
    a->applyValues();
    EXPECT_EQ(a->textBox().width, c.width) << c.characters << " characters";
    EXPECT_EQ(a->layouter().lineLength(), c.width);
    EXPECT_EQ(a->textBox().height, 200) << "the height given is kept";
  }
  auto a = kanaArea();
  a->setTextRect(0, 0, 300, -1);
  a->addText(std::u16string(20, u'\x3042'));
  a->applyValues();
  EXPECT_EQ(a->textBox().width, 300);
  EXPECT_EQ(a->textBox().height, a->layouter().totalCrossExtent()) << "an automatic height";
}

TEST_F(Layout, PlacementCodesPutTheBoxStartCentreOrEndAtTheOrigin) {
  auto a = makeArea();
  a->setTextRect(kCentre, TextAreaLayer::kPlaceEnd, 301, 51);
  a->applyValues();
  // The odd sizes show the rounding: centre takes off 301 / 2 = 150, and end takes off the full
  // 51.
  EXPECT_EQ(a->textBox(), vell::Rect(-150, -51, 301, 51));
  a->setTextRect(TextAreaLayer::kPlaceStart, kCentre, 301, 51);
  a->applyValues();
  EXPECT_EQ(a->textBox(), vell::Rect(0, -25, 301, 51));
  a->setTextRect(12, 7, 100, 50);
  a->applyValues();
  EXPECT_EQ(a->textBox(), vell::Rect(12, 7, 100, 50));
  ASSERT_TRUE(a->layerImage());
  EXPECT_EQ(a->layerImage()->width(), 100);
  // The origin is minus the box's x, so layer x 12 plus -12 lands on picture column 0.
  EXPECT_EQ(a->layerImage()->originX(), -12) << "layer coordinates map onto the picture";
}

TEST_F(Layout, AZeroWidthRectangleReportsAnOverflowAtEveryLayout) {
  kiv::testing::LogCapture log;
  auto a = makeArea();
  a->setTextRect(0, 0, 0, 200);
  a->addText(u"Hi");
  a->applyValues();
  a->addText(u"!");
  a->applyValues();
  a->applyValues();  // nothing changed: no layout, no report
  // The second report reads "Hi!" and so also contains "Hi": this count takes in both layouts, and
  // a layout in the third, unchanged applyValues() would make it 3.
  std::size_t reports = 0;
  for (const auto& l : log.lines())
    if (l.find(u"TextAreaLayer contents overflow: Hi") != std::u16string::npos) ++reports;
  EXPECT_EQ(reports, 2u);
  EXPECT_TRUE(log.contains(u"TextAreaLayer contents overflow: Hi!"));
  EXPECT_EQ(a->layouter().lineLength(), 0);
}

TEST_F(Layout, TextThatFitsReportsNothingAndAutomaticSizesAlwaysReport) {
  kiv::testing::LogCapture log;
  auto a = makeArea();
  a->addText(u"fits");
  a->applyValues();
  EXPECT_TRUE(log.lines().empty());
  // The same text again: with a width of -1 the layout reports, though the text raised nothing in
  // the rectangle before.
  a->setTextRect(0, 0, -1, 200);
  a->applyValues();
  EXPECT_TRUE(log.contains(u"TextAreaLayer contents overflow: fits"));
}

TEST_F(Layout, VerticalTextStartsAtTheRightEdgeAndRunsDown) {
  auto a = kanaArea();
  a->setVertical(true);
  a->setTextRect(0, 0, 100, 300);
  a->addText(u"\x3042\x3044\n\x3046");
  a->applyValues();
  const auto& e = a->elements();
  // Element 2 is the line break, so element 3 is the first character of the second line.
  const vell::Point first = a->imagePoint(*e[0]), second = a->imagePoint(*e[1]), next = a->imagePoint(*e[3]);
  EXPECT_EQ(first.x, second.x);
  EXPECT_LT(first.y, second.y) << "down the line";
  EXPECT_LT(next.x, first.x) << "the next line is to the left";
  EXPECT_GT(first.x, 100 - 30) << "the first line at the right edge of the box";
  EXPECT_TRUE(a->baseFont().isVertical());
  a->showAll();
  const auto& img = *a->layerImage();
  // Ink of the first character lies in the right half only.
  bool right = false, left = false;
  // Rows 0 to 24 hold the tops of both columns, and the limit of 60 leaves 40 pixels on the right
  // for two columns of 20-pixel glyphs.
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.getPixelAlpha(x, y) != 0) (x >= 60 ? right : left) = true;
  EXPECT_TRUE(right);
  EXPECT_FALSE(left);
}

TEST_F(Layout, LatinTextAtTheStartOfTheLineAdvancesByItsGlyphs) {
  auto a = makeArea();
  a->setCharAtr(face(u"DejaVu Sans", 16));
  // Alignment to the line's start makes the running sum of the advances the expected x, beginning
  // at 0.
  a->setLineModeOfCurrentLine({0, 0, 0, 0, 0, 0, 0, 0});  // script 0: lines from their start
  a->addText(u"Hello");
  a->applyValues();
  std::int32_t x = 0;
  for (const auto& e : a->elements()) {
    EXPECT_EQ(e->x, x);
    x += e->advance;
  }
  // The two getters answer on different scales: the current line's kind comes back as the script
  // value 0, the kind at an index as the engine value 1.
  EXPECT_EQ(a->getCurrentLineModeKind(), 0);
  EXPECT_EQ(a->getLineModeKindAt(0), 1);
}

TEST_F(Layout, LineKindsMapBetweenScriptValuesAndTheEngine) {
  // An unknown script value such as 7 falls to engine kind 0, which maps back to -1; the other
  // pairs survive the trip there and back.
  const std::pair<std::int32_t, std::int32_t> map[] = {{-1, 0}, {0, 1}, {1, 3}, {2, 2}, {3, 4}, {7, 0}};
  for (auto [script, kind] : map) {
    EXPECT_EQ(TextAreaLayer::lineKindFromScript(script), kind);
    EXPECT_EQ(TextAreaLayer::lineKindToScript(kind), script == 7 ? -1 : script);
  }
  auto a = makeArea();
  a->setLineMode({1, 2, 3, 1, 5, 6, 7, 8});
  EXPECT_EQ(a->getLineModeValues(), (std::array<std::int32_t, 8>{1, 2, 3, 1, 5, 6, 7, 8}));
  EXPECT_EQ(a->layouter().defaultLineMode()->alignment, 3);
  EXPECT_EQ(a->getCurrentLineModeKind(), -1) << "the current line keeps its own";
  // Character 10 is the line break: it begins a new logical line, which picks up the default mode
  // just set.
  a->addCharacter(10);
  EXPECT_EQ(a->getCurrentLineModeKind(), 1) << "a line begun later takes it";
}

TEST_F(Layout, TabStopsChangeTheCurrentLineButClearingThemOnlyLaterOnes) {
  auto a = makeArea();
  const std::int32_t stops[] = {40, 80};
  a->setTabStops(stops, 2);
  EXPECT_EQ(a->layouter().logicalLines().back()->tabSet->stops, (std::vector<std::int32_t>{40, 80}));
  // Unlike setTabStops(), this leaves the line being written alone; the empty set shows after the
  // next line break.
  a->clearTabStops();
  EXPECT_EQ(a->layouter().logicalLines().back()->tabSet->stops, (std::vector<std::int32_t>{40, 80}));
  a->addCharacter(10);
  EXPECT_TRUE(a->layouter().logicalLines().back()->tabSet->stops.empty());
  EXPECT_TRUE(a->isLayoutDirty());
}

TEST_F(Layout, UnchangedRectanglesAndLengthsDoNotMarkTheLayout) {
  auto a = makeArea();
  a->applyValues();
  ASSERT_FALSE(a->isLayoutDirty());
  // These are the values a new area starts with, so setting them again must not cost a layout.
  a->setTextRect(0, 0, 400, 200);
  a->setAutoLengths(400, 350, 450, 120);
  EXPECT_FALSE(a->isLayoutDirty());
  a->setAutoLengths(400, 350, 450, 121);
  EXPECT_TRUE(a->isLayoutDirty());
  // Clears the mark, so that the next check sees what the changed width alone does.
  a->applyValues();
  a->setTextRect(0, 0, 401, 200);
  EXPECT_TRUE(a->isLayoutDirty());
}

TEST_F(Layout, ARevealStepRepaintsOnlyTheNewGlyph) {
  auto a = makeArea();
  a->setCharAtr(face(u"DejaVu Sans", 16));
  a->addText(u"abcdef");
  a->setShownCount(3);
  // Paints the first three glyphs, so the next applyValues() has just the fourth to add.
  a->applyValues();
  a->setShownCount(4);
  a->applyValues();
  // Element bounds are relative to the text box, while the repaint is in layer coordinates, hence
  // the shift.
  const vell::Rect glyph = a->elements()[3]->getBounds().translated(a->textBox().x, a->textBox().y);
  EXPECT_EQ(a->lastRepaint(), glyph);
  a->applyValues();
  EXPECT_TRUE(a->lastRepaint().isEmpty()) << "nothing changed, nothing painted";
}

TEST_F(Layout, TheLayerPictureCoversTheBoxAndTheBackgroundsAndGoesWhenEmpty) {
  auto a = makeArea();
  a->setTextRect(0, 0, 0, 0);
  a->applyValues();
  EXPECT_FALSE(a->layerImage());
  EXPECT_FALSE(a->getSourceImage());
  a->setTextRect(10, 10, 50, 20);
  a->setBackgroundTile(0, false, 80, {-1, -1, -1, -1, -1, -1, -1, -1, -1}, 5, 6, 7, 8, 0, 0);
  a->applyValues();
  ASSERT_TRUE(a->layerImage());
  // The tile's margins 5, 6, 7 and 8 go on the left, top, right and bottom: 50 + 5 + 7 = 62 wide
  // and 20 + 6 + 8 = 34 high. The origin is -(10 - 5) = -5 and -(10 - 6) = -4.
  EXPECT_EQ(a->layerImage()->width(), 62);
  EXPECT_EQ(a->layerImage()->height(), 34);
  EXPECT_EQ(a->layerImage()->originX(), -5);
  EXPECT_EQ(a->layerImage()->originY(), -4);
  EXPECT_EQ(a->getSourceImage(), a->layerImage());
  // Moving the box by the same size keeps the picture and takes the new origin.
  const auto picture = a->layerImage();
  a->setTextRect(20, 10, 50, 20);
  a->applyValues();
  // Compares pointers: the same picture object is kept, and its origin follows the box to -(20 -
  // 5) = -15.
  EXPECT_EQ(a->layerImage(), picture);
  EXPECT_EQ(a->layerImage()->originX(), -15);
}

TEST_F(Layout, ARangeOverALineBreakHasOneRectanglePerLine) {
  auto a = makeArea();
  a->setCharAtr(face(u"DejaVu Sans", 16));
  a->addText(u"ab\ncd");
  a->applyValues();
  // The end is exclusive: elements 1 to 3 are b, the line break and c, so the second rectangle
  // begins at c.
  const auto range = a->createInlineRange(1, 4);
  const auto rects = a->rangeRects(*range);
  ASSERT_EQ(rects.size(), 2u);
  const auto& e = a->elements();
  EXPECT_EQ(rects[1].y, e[3]->y - e[3]->ascent);
  EXPECT_GT(rects[1].y, rects[0].y);
  a->highlightRange(range);
  a->showAll();
  // The letter c does not reach the top of its rectangle, so colour in this corner comes from the
  // highlight.
  EXPECT_NE(a->layerImage()->getPixel(rects[1].x, rects[1].y) >> 24, 0u) << "the highlight is painted";
}

TEST_F(Layout, TheMarkFollowsTheTextOrTheBoxAsAsked) {
  auto a = makeArea();
  a->setCharAtr(face(u"DejaVu Sans", 16));
  a->setTextRect(10, 20, 200, 100);
  a->setLineModeOfCurrentLine({0, 0, 0, 0, 0, 0, 0, 0});
  a->addText(u"Hello");
  a->applyValues();
  // With the line aligned to its start, the sum of the advances is where the text ends, measured
  // from the box's left edge.
  std::int32_t textEnd = 0;
  for (const auto& e : a->elements()) textEnd += e->advance;
  // With true the position is the box's corner plus (3, 4), and the offsets 9 and 9 have no
  // effect.
  EXPECT_EQ(a->markPosition(true, 3, 4, 0, 0, 9, 9, 8, 8), (vell::Point{13, 24}));
  EXPECT_EQ(a->markPosition(false, 0, 0, 0, 1, 0, 0, 8, 8), (vell::Point{10, 20}));
  // The right end leaves room for the mark, 10 + 200 - 8; the centre below shifts by (200 - 8) / 2
  // = 96.
  EXPECT_EQ(a->markPosition(false, 0, 0, 0, 2, 0, 0, 8, 8), (vell::Point{10 + 200 - 8, 20}));
  EXPECT_EQ(a->markPosition(false, 0, 0, 0, 3, 0, 0, 8, 8), (vell::Point{10 + 96, 20}));
  // The offsets come as down, then right: 2 is added to y and 1 to x.
  EXPECT_EQ(a->markPosition(false, 0, 0, 1, 0, 2, 1, 8, 8), (vell::Point{10 + textEnd + 1, 20 + 2}))
      << "after the text of the last line";
  const std::int32_t lineHeight = a->layouter().totalCrossExtent();
  EXPECT_EQ(a->markPosition(false, 0, 0, 3, 1, 0, 0, 8, 8), (vell::Point{10, 20 + lineHeight}));
  EXPECT_EQ(a->markPosition(false, 0, 0, 4, 1, 0, 0, 8, 8), (vell::Point{10, 20 + 100 - 8}));
  // A mark that does not fit after the last line goes to the next.
  EXPECT_EQ(a->markPosition(false, 0, 0, 2, 1, 0, 0, 200 - textEnd + 1, 8), (vell::Point{10, 20 + lineHeight}));
}

}  // namespace
}  // namespace texttest
