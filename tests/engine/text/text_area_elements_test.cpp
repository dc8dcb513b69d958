// Text area elements: code points from UTF-16, glyph metrics and the half-width rule, the
// attribute stack and font set-up, ruby texts and groups, and what reaches the history.
#include <gtest/gtest.h>

#include "framework/screen/text_layout_classes.h"
#include "tests/engine/text/text_scene.h"

namespace texttest {
namespace {

using kiv::MessageHistoryBuffer;
using kiv::textarealayer::Character;

class Elements : public TextAreaTest {};

// The codes in the order of appending, with line breaks included, unlike getText.
std::vector<std::int32_t> codes(const TextAreaLayer& a) {
  std::vector<std::int32_t> out;
  for (const auto& e : a.elements()) out.push_back(e->code);
  return out;
}

// The glyph advance of the code in a font of the attributes, as the font system gives it.
std::int32_t glyphAdvance(const CharAtr& a, std::int32_t code) {
  // Measures with a font of its own, so the expected advances do not come from the area under
  // test. The scale of the attributes is not applied, so it suits unscaled ones.
  vell::image::RasterFont font;
  vell::image::FontDesc d;
  d.face = a.faceName;
  d.size = a.size;
  d.weight = a.weight;
  font.setFont(d, {0, 0, 1});
  if (!font.selectGlyph(code)) return 0;
  return font.getGlyphLead() + font.getGlyphExtent() + font.getGlyphTrail();
}

TEST_F(Elements, ASurrogatePairIsOneCodePointAndALoneHighSurrogateEndsTheAppend) {
  auto a = makeArea();
  // The pair joins to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  a->addText(u"A\xD83D\xDE00");
  EXPECT_EQ(codes(*a), (std::vector<std::int32_t>{'A', 0x1F600}));
  // The literal is split because c and d are hex digits and would run into the escape. The high
  // half takes the c as its partner, finds no low half and ends the append, so the d is lost as
  // well.
  a->addText(u"b\xD83D" u"cd");
  EXPECT_EQ(codes(*a), (std::vector<std::int32_t>{'A', 0x1F600, 'b'})) << "the letter after it is lost";
  // A new append starts afresh: the high half left over from the last one does not pair with this
  // low half.
  a->addText(u"\xDE00x");
  EXPECT_EQ(codes(*a), (std::vector<std::int32_t>{'A', 0x1F600, 'b', 0xDE00, 'x'})) << "a lone low half stays";
}

TEST_F(Elements, ALineBreakIsAnElementButInNoLogicalLine) {
  auto a = makeArea();
  a->addText(u"ab\ncd");
  // Four letters and the break; the two lines below hold only the letters.
  EXPECT_EQ(a->elementCount(), 5u);
  const auto& lines = a->layouter().logicalLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->items.size(), 2u);
  EXPECT_EQ(lines[1]->items.size(), 2u);
  EXPECT_EQ(a->getText(), u"abcd");
  // The new line starts with the base font's height and ascent.
  EXPECT_EQ(lines[1]->explicitHeight, a->baseFont().getHeight());
  EXPECT_EQ(lines[1]->explicitBase, a->baseFont().getAscent());
  EXPECT_EQ(a->appendedCount(), 4) << "the line break is not counted";
}

TEST_F(Elements, TheHalfWidthRuleNarrowsBracketsAndPunctuationAboveCode255Only) {
  auto a = makeArea();
  const CharAtr gothic = face(u"IPAGothic", 24);
  a->setCharAtr(gothic);
  // The rule goes by these classes: 1 for the opening bracket, 2 for the closing one and 6 for the
  // middle dot. If the table changed, the widths below would fail for another reason, so it is
  // checked first.
  ASSERT_EQ(vell::textlayout::CharClassTable::classOf(0x300C), 1);
  ASSERT_EQ(vell::textlayout::CharClassTable::classOf(0x300D), 2);
  ASSERT_EQ(vell::textlayout::CharClassTable::classOf(0x30FB), 6);
  // The literal is split before the A, which would otherwise be read as a hex digit of the escape.
  a->addText(u"\x300C\x300D\x30FB" u"A(\x3042");
  std::vector<const Character*> c;
  for (const auto& e : a->elements()) c.push_back(static_cast<const Character*>(e.get()));
  const std::int32_t em = c[0]->emAdvance;
  ASSERT_GT(em, 0);
  const std::int32_t full = glyphAdvance(gothic, 0x300C);
  ASSERT_EQ(full, em) << "a full-width bracket's glyph takes a whole em";
  EXPECT_EQ(c[0]->advance, em / 2);
  // An opening bracket has its ink in the right half of its cell. With an em of 24 it advances 12
  // and is drawn at 12 - 24 = -12, which drops the empty left half.
  EXPECT_EQ(c[0]->shift, em / 2 - full) << "half an em back";
  EXPECT_EQ(c[1]->advance, em / 2);
  // A closing bracket has its ink on the left, so the narrower advance alone is enough.
  EXPECT_EQ(c[1]->shift, 0);
  EXPECT_EQ(c[2]->advance, em / 2);
  // The dot sits in the middle of its cell. With an em and a glyph advance of 24 the shift is 18 -
  // 24 = -6, a quarter em, which centres it in the half cell.
  EXPECT_EQ(c[2]->shift, em * 3 / 4 - glyphAdvance(gothic, 0x30FB));
  EXPECT_EQ(c[3]->advance, glyphAdvance(gothic, 'A'));
  EXPECT_EQ(c[4]->advance, glyphAdvance(gothic, '('));
  // This is a bracket too, but its code 40 is below 256, so it keeps the advance of the font.
  EXPECT_EQ(c[4]->shift, 0);
  EXPECT_EQ(c[5]->advance, glyphAdvance(gothic, 0x3042)) << "kana are not narrowed";
}

TEST_F(Elements, ControlCodesHaveNoGlyphAndAMissingImageAppendsNothing) {
  auto a = makeArea();
  a->addCharacter(9);
  a->addCharacter(31);
  a->addInlineImage(-1, 0);
  // The two control codes are elements although they draw nothing; the image numbered -1 adds no
  // element.
  ASSERT_EQ(a->elementCount(), 2u);
  for (const auto& e : a->elements()) {
    const auto& c = static_cast<const Character&>(*e);
    EXPECT_EQ(c.advance, 0);
    EXPECT_FALSE(c.bodyMask);
    EXPECT_TRUE(c.bounds.isEmpty());
  }
  EXPECT_EQ(a->getText(), u"");
}

TEST_F(Elements, BoundsUniteTheBodyAndEdgeMasksAtTheirOffsets) {
  auto a = makeArea();
  CharAtr attrs = face(u"DejaVu Sans", 20);
  attrs.edgeColor = 0xFF000000;
  attrs.edgeOutline = {2, 2, 1};
  attrs.edgeOffset = {3, 1};
  attrs.bodyOffset = {-1, 0};
  a->setCharAtr(attrs);
  a->addText(u"W");
  const auto& c = static_cast<const Character&>(*a->elements()[0]);
  ASSERT_TRUE(c.bodyMask && c.edgeMask);
  EXPECT_EQ(c.edgeMask->width(), c.bodyMask->width() + 4) << "the edge grows by its radius on each side";
  // A mask lies at its offset minus its own origin. The offsets differ, -1 for the body and 3 for
  // the edge, so neither rectangle alone need give the bounds.
  const vell::Rect body(-1 - c.bodyMask->originX(), -c.bodyMask->originY(), c.bodyMask->width(), c.bodyMask->height());
  const vell::Rect edge(3 - c.edgeMask->originX(), 1 - c.edgeMask->originY(), c.edgeMask->width(), c.edgeMask->height());
  EXPECT_EQ(c.bounds, vell::Rect::unite(body, edge));
  // No edge colour alpha: no edge mask.
  attrs.edgeColor = 0x00FFFFFF;
  a->setCharAtr(attrs);
  a->addText(u"W");
  EXPECT_FALSE(static_cast<const Character&>(*a->elements()[1]).edgeMask);
}

TEST_F(Elements, TheStackKeepsTheEightNewestAttributes) {
  auto a = makeArea();
  for (int i = 1; i <= 10; ++i) {
    CharAtr c = a->getCharAtr();
    c.size = i;
    // Pushing stores the attributes in use and then takes the new ones. After ten pushes size 10
    // is in use, and of the sizes stored the eight newest, 2 to 9, remain.
    a->pushCharAtr(c);
  }
  EXPECT_EQ(a->charAtrStack().size(), 8u);
  EXPECT_EQ(a->getCharAtr().size, 10);
  for (int expected = 9; expected >= 2; --expected) {
    a->popCharAtr();
    EXPECT_EQ(a->getCharAtr().size, expected);
  }
  // Popping an empty stack leaves the attributes as they are.
  a->popCharAtr();
  EXPECT_EQ(a->getCharAtr().size, 2) << "the ninth pop finds the stack empty";
  EXPECT_TRUE(a->charAtrStack().empty());
}

TEST_F(Elements, ARequestedWidthThatScalesToZeroBecomesOne) {
  auto a = makeArea();
  CharAtr c = a->getCharAtr();
  c.scale = 64;
  c.width = 3;
  a->setCharAtr(c);
  // The scale counts in 256ths, so 3 * 64 / 256 is 0.75 and would be cut to 0. A width of 0 is a
  // request of its own, as the last case shows, so the result is kept at 1 with the sign of the
  // request.
  EXPECT_EQ(a->baseFont().fontDesc().width, 1);
  EXPECT_EQ(a->baseFont().fontDesc().size, 4) << "16 x 0.25";
  c.width = -3;
  a->setCharAtr(c);
  EXPECT_EQ(a->baseFont().fontDesc().width, -1);
  c.width = 0;
  a->setCharAtr(c);
  EXPECT_EQ(a->baseFont().fontDesc().width, 0);
}

TEST_F(Elements, GiantSizesAreDrawnAt1024Pixels) {
  auto a = makeArea();
  CharAtr c = a->getCharAtr();
  c.size = 5000;
  c.width = -70000;
  a->setCharAtr(c);
  EXPECT_EQ(a->baseFont().fontDesc().size, 1024);
  // The limit applies to the amount and keeps the sign, for the width as for the size.
  EXPECT_EQ(a->baseFont().fontDesc().width, -1024);
  EXPECT_EQ(a->getCharAtr().size, 5000) << "the attributes keep what was asked";
  c.size = -5000;
  // Four times the size: -5000 becomes -20000 and is then limited, so a scale cannot lead past the
  // limit.
  c.scale = 1024;
  a->setCharAtr(c);
  EXPECT_EQ(a->baseFont().fontDesc().size, -1024);
}

TEST_F(Elements, EqualAttributesDoNotRemakeTheFont) {
  auto a = makeArea();
  // The count is compared with its value here, as making the area may already have set up a font.
  const std::uint32_t before = a->fontSetups();
  a->setCharAtr(a->getCharAtr());
  CharAtr colour = a->getCharAtr();
  colour.color = 0xFF00FF00;  // the colour is not part of the font
  a->setCharAtr(colour);
  EXPECT_EQ(a->fontSetups(), before);
  CharAtr bold = colour;
  bold.weight = 700;
  a->setCharAtr(bold);
  EXPECT_EQ(a->fontSetups(), before + 1);
}

TEST_F(Elements, EachElementKeepsTheAttributesItWasMadeWith) {
  auto a = makeArea();
  a->setCharAtr(face(u"DejaVu Sans", 16, 0xFFFF0000));
  a->addText(u"r");
  a->setCharAtr(face(u"DejaVu Sans", 16, 0xFF0000FF));
  a->addText(u"b");
  // Setting new attributes must not write into the ones an element already holds, or the red
  // letter would turn blue.
  EXPECT_EQ(static_cast<const Character&>(*a->elements()[0]).attributes->color, 0xFFFF0000u);
  EXPECT_EQ(static_cast<const Character&>(*a->elements()[1]).attributes->color, 0xFF0000FFu);
}

TEST_F(Elements, OneRubyPairHasNoGroupAndSeveralShareOne) {
  auto a = makeArea();
  const std::u16string one[] = {u"漢"}, oneRuby[] = {u"かん"};
  a->addRubyText(one, oneRuby, 1);
  const auto& single = a->elements()[0]->rubyText;
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->group);
  EXPECT_EQ(single->items.size(), 2u);
  std::int32_t width = 0;
  for (const auto& r : single->items) {
    width += r->advance;
    // Ruby characters have alignment 3 whatever the area's own, which is 1 by default.
    EXPECT_EQ(r->alignment, 3);
  }
  EXPECT_EQ(single->width, width);
  const std::u16string bases[] = {u"東", u"京", u"都"}, rubies[] = {u"とう", u"きょう", u"と"};
  a->addRubyText(bases, rubies, 3);
  // One element from the first call and three from this one, as each base has a single character.
  ASSERT_EQ(a->elementCount(), 4u);
  const auto group = a->elements()[1]->rubyText->group;
  ASSERT_TRUE(group);
  EXPECT_EQ(a->elements()[2]->rubyText->group, group);
  EXPECT_EQ(a->elements()[3]->rubyText->group, group);
  // The group is shared, but each base keeps a ruby text of its own.
  EXPECT_NE(a->elements()[1]->rubyText, a->elements()[2]->rubyText);
  EXPECT_EQ(a->getText(), u"漢東京都") << "ruby texts are not part of the text";
  // The count decides, not the arrays: with 0 nothing is read from them.
  a->addRubyText(bases, rubies, 0);
  EXPECT_EQ(a->elementCount(), 4u);
}

TEST_F(Elements, TheHistoryGetsTextBreaksAndRubyGroups) {
  auto a = makeArea();
  // Drops what is already recorded, so the indices below start with the text of this test.
  history->clearRecords();
  a->addText(u"ab\tc\nd");
  const std::u16string bases[] = {u"東", u"京"}, rubies[] = {u"とう", u"きょう"};
  a->addRubyText(bases, rubies, 2);
  a->addText(u"e");
  a->clearText();
  // Text is gathered into one record until something else has to be written: the break, the ruby
  // group and the page break each come after the text before them. Within the group each ruby
  // precedes its base.
  EXPECT_EQ(historyKinds(*history),
            (std::vector<std::uint16_t>{MessageHistoryBuffer::kText, MessageHistoryBuffer::kLineBreak,
                                        MessageHistoryBuffer::kText, MessageHistoryBuffer::kRubyGroupOpen,
                                        MessageHistoryBuffer::kRuby, MessageHistoryBuffer::kRubyBase,
                                        MessageHistoryBuffer::kRuby, MessageHistoryBuffer::kRubyBase,
                                        MessageHistoryBuffer::kRubyGroupClose, MessageHistoryBuffer::kText,
                                        MessageHistoryBuffer::kPageBreak}));
  const auto recs = history->records();
  EXPECT_EQ(historyText(*history, recs[0]), u"abc") << "the tab is not text";
  EXPECT_EQ(historyText(*history, recs[2]), u"d");
  EXPECT_EQ(historyText(*history, recs[4]), u"とう");
  EXPECT_EQ(historyText(*history, recs[5]), u"東");
  EXPECT_EQ(historyText(*history, recs[9]), u"e");
  // Not recording: nothing.
  history->clearRecords();
  // Turning the recording off stops the breaks as well as the text, so clearing adds no page break
  // either.
  a->setHistoryRecording(false);
  a->addText(u"x\ny");
  a->clearText();
  EXPECT_TRUE(history->empty());
}

TEST_F(Elements, ElementsAppendedWhileLoadingNeitherCountNorReachTheHistory) {
  auto a = makeArea();
  a->addText(u"abc\nd");
  const Bytes saved = layerBytes(*a);
  auto b = makeArea();
  // Filling the first area has written to the same history, so it is emptied before the load.
  history->clearRecords();
  const std::int32_t before = b->appendedCount();
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(saved.data(), saved.size()));
  ASSERT_TRUE(b->load(in, false));
  // The line break is restored as an element too: four letters and one break.
  EXPECT_EQ(b->elementCount(), 5u);
  EXPECT_EQ(b->appendedCount(), before);
  EXPECT_TRUE(history->empty());
  // The loading state has to end with the load, or text added later would go uncounted and
  // unrecorded as well.
  EXPECT_FALSE(b->isLoading());
}

TEST_F(Elements, AlignmentKeepsOneToThreeAndElseIsZero) {
  auto a = makeArea();
  EXPECT_EQ(a->alignment(), 1);
  for (std::int32_t v : {0, 1, 2, 3}) {
    a->setAlignment(v);
    EXPECT_EQ(a->alignment(), v);
  }
  // An unknown value becomes 0; it is neither limited to 3 nor ignored, which would have left the
  // 3 set last.
  a->setAlignment(7);
  EXPECT_EQ(a->alignment(), 0);
  a->setAlignment(2);
  a->addText(u"x");
  // An element takes the alignment in force when it is appended.
  EXPECT_EQ(a->elements()[0]->alignment, 2);
}

}  // namespace
}  // namespace texttest
