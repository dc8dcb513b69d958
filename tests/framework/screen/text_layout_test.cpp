#include "framework/screen/text_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace vell::textlayout {
namespace {

// Items with synthetic metrics: full-width characters 24 px at em 24, ascent 20, height 24.
std::shared_ptr<Inline> ch(char32_t code, std::int32_t advance = 24, std::int32_t em = 24) {
  auto i = std::make_shared<Inline>();
  i->code = static_cast<std::int32_t>(code);
  i->emAdvance = em;
  i->advance = advance;
  i->ascent = 20;
  i->height = 24;
  return i;
}

struct Fixture {
  Layouter lay;
  std::vector<std::shared_ptr<Inline>> items;

  void add(const std::u32string& text, std::int32_t advance = 24, std::int32_t em = 24) {
    for (char32_t c : text) add(ch(c, advance, em));
  }
  void add(std::shared_ptr<Inline> i) {
    items.push_back(i);
    lay.addInline(std::move(i));
  }
  void run(std::int32_t length) {
    lay.setFixedLineLength(length);
    lay.layout();
  }
  std::vector<std::int32_t> xs() const {
    std::vector<std::int32_t> r;
    for (const auto& i : items) r.push_back(i->x);
    return r;
  }
  std::vector<std::int32_t> lines() const {
    std::vector<std::int32_t> r;
    for (const auto& i : items) r.push_back(i->line);
    return r;
  }
};

TEST(TextLayoutTest, ExactFitHasOneLineAndBadnessZero) {
  Fixture f;
  f.add(U"ああああああああああ");
  f.run(240);
  ASSERT_EQ(f.lay.getLineCount(), 1);
  EXPECT_EQ(f.lay.layoutedLines()[0]->lastBadness(), 0.0f);
  EXPECT_EQ(f.items.back()->x, 216);
  EXPECT_EQ(f.lay.getLineRemaining(0), 0);
}

TEST(TextLayoutTest, OverWideItemStandsOnItsOwnLine) {
  Fixture f;
  f.add(U"あ");
  f.add(ch(U'漢', 500));
  f.add(U"あ");
  f.run(240);
  EXPECT_EQ(f.lines(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(f.xs(), (std::vector<std::int32_t>{0, 0, 0}));
}

TEST(TextLayoutTest, ProhibitedLineStartsAndEnds) {
  {
    Fixture f;  // 、 would start line 2: the line breaks one character earlier
    f.add(U"ああああああああああ、あ");
    f.run(240);
    EXPECT_EQ(f.lines(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
  }
  {
    Fixture f;  // 」 likewise
    f.add(U"ああああああああああ」");
    f.run(240);
    EXPECT_EQ(f.items[9]->line, 1);
    EXPECT_EQ(f.items[10]->line, 1);
  }
  {
    Fixture f;  // 「 may not end a line
    f.add(U"あああああああああ「ああ");
    f.run(240);
    EXPECT_EQ(f.items[8]->line, 0);
    EXPECT_EQ(f.items[9]->line, 1);
  }
}

TEST(TextLayoutTest, SpacesAtLineStarts) {
  {
    Fixture f;  // a space at a line start has no width
    f.add(U"ああああああああああ");
    f.add(ch(U' ', 8));
    f.add(U"あ");
    f.run(240);
    EXPECT_EQ(f.items[10]->line, 1);
    EXPECT_EQ(f.items[11]->line, 1);
    EXPECT_EQ(f.items[11]->x, 0);
  }
  {
    Fixture f;  // the ideographic space keeps its width as a paragraph's first character only
    f.add(U"　あああああああああ　あ");
    f.run(240);
    EXPECT_EQ(f.items[1]->x, 24);
    EXPECT_EQ(f.items[10]->line, 1);
    EXPECT_EQ(f.items[11]->x, 0);
  }
}

TEST(TextLayoutTest, LastLineJustifiedOnlyWithAlignment4) {
  for (const std::int32_t alignment : {0, 4}) {
    Fixture f;
    LineMode m;
    m.alignment = alignment;
    f.lay.setLineMode(m);
    f.add(U"ああああああああああああ");
    f.run(240);
    EXPECT_EQ(f.items[10]->x, 0);
    EXPECT_EQ(f.items[11]->x, alignment == 0 ? 24 : 216) << alignment;
  }
}

TEST(TextLayoutTest, AlignmentOffsets) {
  struct Case {
    std::int32_t alignment;
    std::int32_t x;
  };
  for (const Case c : {Case{1, 0}, Case{2, 192}, Case{3, 96}}) {
    Fixture f;
    LineMode m;
    m.alignment = c.alignment;
    m.firstIndent = 10;
    m.endIndent = 6;
    f.lay.setLineMode(m);
    f.add(U"ああ");
    f.run(256);  // available 240
    EXPECT_EQ(f.items[0]->x, 10 + c.x) << c.alignment;
    EXPECT_EQ(f.items[1]->x, 34 + c.x) << c.alignment;
  }
}

TEST(TextLayoutTest, JustificationShrinksSpacesWithoutOtherCapacities) {
  // "aaaa aaaa" is 88 wide at width 86: the space gives up its quarter, and no other priority
  // has capacity on this line (their totals are 0).
  Fixture f;
  f.add(U"aaaa", 10, 20);
  f.add(ch(U' ', 8, 20));
  f.add(U"aaaa", 10, 20);
  f.run(86);
  ASSERT_EQ(f.lay.getLineCount(), 1);
  EXPECT_EQ(f.items[5]->x, 46);
  EXPECT_EQ(f.items[8]->x + 10, 86);
}

TEST(TextLayoutTest, JustificationStretchDistributesWithCarriedRemainders) {
  // Eleven kanji on a 250-wide first line: 6 px of class stretch per gap, then the rest spread
  // over the breakable gaps with remainders carried.
  Fixture f;
  f.add(U"漢漢漢漢漢漢漢漢漢漢漢漢");
  f.run(250);
  ASSERT_EQ(f.items[9]->line, 0);
  ASSERT_EQ(f.items[10]->line, 1);
  std::int32_t last = -1;
  for (int i = 0; i < 10; ++i) {
    EXPECT_GT(f.items[static_cast<std::size_t>(i)]->x, last);
    last = f.items[static_cast<std::size_t>(i)]->x;
  }
  EXPECT_EQ(f.items[9]->x + 24, 250);
  EXPECT_EQ(f.items[1]->x, 25);  // 10 spare px over 9 gaps: 1 each, the carried rest in the last
}

TEST(TextLayoutTest, ChooseLineLengthScoresShortLastLines) {
  // 65 items of 10 px; candidates 110, 200, 300 leave last lines of 100, 50 and 50.
  {
    Fixture f;
    for (int i = 0; i < 65; ++i) f.add(ch(U'漢', 10, 40));
    f.lay.setAutoLengths(110, 200, 300, 120);
    f.lay.layout();
    EXPECT_EQ(f.lay.lineLength(), 110);  // the only strictly lowest score wins
  }
  {
    Fixture f;  // equal scores: ties go to the later candidate
    for (int i = 0; i < 65; ++i) f.add(ch(U'漢', 10, 40));
    f.lay.setAutoLengths(100, 200, 300, 120);
    f.lay.layout();
    EXPECT_EQ(f.lay.getLineCount(), 3);
    EXPECT_EQ(f.lay.lineLength(), 300);
  }
  {
    Fixture f;  // a candidate without short last lines is taken at once
    for (int i = 0; i < 65; ++i) f.add(ch(U'漢', 10, 40));
    f.lay.setAutoLengths(100, 130, 300, 120);
    f.lay.layout();
    EXPECT_EQ(f.lay.lineLength(), 130);
  }
}

TEST(TextLayoutTest, IndentMarkCarriesIntoFollowingParagraphs) {
  Fixture f;
  AutoIndent ai;
  ai.kind = 1;
  ai.value = 72;
  ai.extra = 4;
  f.lay.setDefaultAutoIndent(ai);
  f.lay.setAutoIndent(ai);
  f.add(U"ああ");
  f.add(ch(31, 0));
  f.add(U"ああああああああああ");
  f.lay.newLogicalLine();
  f.add(U"いいいいいいいいいいいい");
  f.run(240);
  EXPECT_EQ(f.items[3]->x, 72);   // the mark advances the pen to the indent
  EXPECT_EQ(f.items[3]->line, 0);
  // Line 1 holds 7 characters after the mark; continuation lines start at the indent + extra.
  EXPECT_EQ(f.items[10]->line, 1);
  EXPECT_EQ(f.items[10]->x, 76);
  // The next paragraph starts there as well, on every line.
  EXPECT_EQ(f.items[13]->x, 76);
  EXPECT_EQ(f.items[13]->line, 2);
  EXPECT_EQ(f.items[18]->line, 2);
  EXPECT_EQ(f.items[19]->line, 3);
  EXPECT_EQ(f.items[19]->x, 76);
}

TEST(TextLayoutTest, TabStops) {
  Fixture f;
  TabSet tabs;
  tabs.stops = {100, 180};
  f.lay.setTabSet(tabs);
  f.add(U"あ");
  f.add(ch(9, 0));
  f.add(U"あ");
  f.add(ch(9, 0));
  f.add(U"あ");
  f.add(ch(9, 0));
  f.add(U"あ");
  f.run(240);
  // The last tab has no stop left and runs to the line end: the character after it wraps.
  EXPECT_EQ(f.xs(), (std::vector<std::int32_t>{0, 24, 100, 124, 180, 204, 0}));
  EXPECT_EQ(f.items[6]->line, 1);
}

// Ruby texts: characters 12 px wide with ascent 10 and height 12.
std::shared_ptr<RubyText> ruby(int count, std::shared_ptr<Ruby> group = nullptr) {
  auto r = std::make_shared<RubyText>();
  for (int i = 0; i < count; ++i) {
    auto c = std::make_shared<Inline>();
    c->code = U'る';
    c->advance = 12;
    c->emAdvance = 12;
    c->ascent = 10;
    c->height = 12;
    r->items.push_back(c);
  }
  r->width = 12 * count;
  r->group = std::move(group);
  return r;
}

TEST(TextLayoutTest, RubyWiderThanItsBaseOverhangsNeighbouringKana) {
  Fixture f;
  f.add(U"い");
  auto base = ch(U'漢');
  base->rubyText = ruby(3);
  f.add(base);
  f.add(U"う");
  f.run(240);
  // 36 px of ruby over 24 px: 6 px each side, lent by the kana on both sides.
  EXPECT_EQ(f.xs(), (std::vector<std::int32_t>{0, 24, 48}));
  const auto& r = base->rubyText->items;
  EXPECT_EQ(r[0]->x, 18);
  EXPECT_EQ(r[1]->x, 30);
  EXPECT_EQ(r[2]->x, 42);
  // On top of the base: the ruby baseline sits one ruby descent above the base's top.
  EXPECT_EQ(r[0]->y, base->y - 20 - 2);
}

TEST(TextLayoutTest, RubyWiderThanItsBaseWidensSpacingWithoutKana) {
  Fixture f;
  auto base = ch(U'漢');
  base->rubyText = ruby(3);
  f.add(base);
  f.add(U"漢");
  f.run(240);
  EXPECT_EQ(f.xs(), (std::vector<std::int32_t>{6, 36}));  // line start: no overhang before
  EXPECT_EQ(base->rubyText->items[0]->x, 0);
}

TEST(TextLayoutTest, RubyNarrowerThanItsBaseIsSpreadEvenly) {
  Fixture f;
  auto r = ruby(2);
  for (int i = 0; i < 3; ++i) {
    auto b = ch(U'漢');
    b->rubyText = r;
    f.add(b);
  }
  f.run(240);
  // 72 px of base, 24 of ruby: 48 spread 1:2:1 -> start 12, then 24 between.
  EXPECT_EQ(r->items[0]->x, 12);
  EXPECT_EQ(r->items[1]->x, 48);
  // No break between the base items of one ruby text: the whole run moves to the next line.
  Fixture g;
  g.add(U"漢");
  auto r2 = ruby(2);
  for (int i = 0; i < 3; ++i) {
    auto b = ch(U'漢');
    b->rubyText = r2;
    g.add(b);
  }
  g.run(84);
  EXPECT_EQ(g.lines(), (std::vector<std::int32_t>{0, 1, 1, 1}));
}

TEST(TextLayoutTest, RubyTextWithoutCharacters) {
  Fixture f;
  auto empty = std::make_shared<RubyText>();
  for (int i = 0; i < 2; ++i) {
    auto b = ch(U'漢');
    b->rubyText = empty;
    f.add(b);
  }
  f.add(U"あ");
  f.run(240);
  EXPECT_EQ(f.xs(), (std::vector<std::int32_t>{0, 24, 48}));
}

TEST(TextLayoutTest, CrossPositionsByVerticalPlacement) {
  Fixture f;
  auto big = ch(U'漢');
  big->alignment = 2;
  auto small = ch(U'a', 10, 12);
  small->ascent = 10;
  small->height = 12;
  small->alignment = 2;
  auto centred = ch(U'b', 10, 12);
  centred->ascent = 10;
  centred->height = 12;
  centred->alignment = 1;
  f.add(big);
  f.add(small);
  f.add(centred);
  f.run(240);
  EXPECT_EQ(big->y, 20);
  EXPECT_EQ(small->y, 20);  // baselines aligned
  EXPECT_EQ(centred->y, 16);  // its 12 px centred in the 24 px line
  EXPECT_EQ(f.lay.totalCrossExtent(), 24);
}

TEST(TextLayoutTest, LineQueriesAndParagraphSpacing) {
  Fixture f;
  LineMode m;
  m.lineGap = 4;
  m.paragraphGap = 10;
  f.lay.setDefaultLineMode(m);
  f.lay.setLineMode(m);
  f.add(U"ああああああああああああ");  // two lines
  f.lay.newLogicalLine();              // an empty paragraph
  f.lay.newLogicalLine();
  f.add(U"い");
  f.run(240);
  EXPECT_EQ(f.lay.getLineCount(), 4);
  EXPECT_EQ(f.lay.locateLine(2), (std::pair<std::int32_t, std::int32_t>{1, 0}));
  EXPECT_EQ(f.lay.locateLine(6), (std::pair<std::int32_t, std::int32_t>{3, 2}));
  EXPECT_EQ(f.lay.getLineCrossStart(0), 0);
  EXPECT_EQ(f.lay.getLineCrossStart(1), 28);
  EXPECT_EQ(f.lay.getLineCrossStart(2), 62);  // 52 + paragraph gap
  EXPECT_EQ(f.lay.getLineCrossStart(3), 72);  // the empty paragraph added 0 (no measured height)
  EXPECT_EQ(f.lay.getLineCrossStart(9), 96);
  EXPECT_EQ(f.lay.totalCrossExtent(), 96);
  EXPECT_EQ(f.lay.getLineInlineStart(1), 0);
  EXPECT_EQ(f.lay.getLineInlineStart(2), 240);
  EXPECT_EQ(f.lay.getLineRemaining(1), 192);
  EXPECT_EQ(f.items[12]->line, 3);
}

TEST(TextLayoutTest, RelayoutAfterAppendMatchesFreshLayout) {
  const std::u32string text = U"吾輩は猫である。名前はまだ無い。「どこで生れたかとんと見当がつかぬ」。何でも薄暗いじめじめした所で";
  Fixture grown;
  for (char32_t c : text) {
    grown.add(ch(c));
    grown.run(200);
  }
  Fixture fresh;
  fresh.add(text);
  fresh.run(200);
  EXPECT_EQ(grown.xs(), fresh.xs());
  EXPECT_EQ(grown.lines(), fresh.lines());
}

// Two layouters fed twin items: one laid out by layout(), which keeps the lines of paragraphs
// whose inputs did not change, the other by the five steps, each over every paragraph.
class Twins {
 public:
  struct Counted : Inline {
    int placed = 0;  // setPosition calls
    void setPosition(std::int32_t inlinePos, std::int32_t crossPos, std::int32_t lineIndex) override {
      ++placed;
      Inline::setPosition(inlinePos, crossPos, lineIndex);
    }
  };
  Layouter kept, full;

  // A character (code 9 tab, 31 indent mark); `ruby` puts it under a ruby of two characters,
  // shared with the previous item when that had one.
  void add(char32_t code, std::int32_t advance = 24, bool ruby = false) {
    Layouter* layouters[2] = {&kept, &full};
    for (int t = 0; t < 2; ++t) {
      if (!ruby) {
        ruby_[t] = nullptr;
      } else if (!ruby_[t]) {
        ruby_[t] = std::make_shared<RubyText>();
        for (int i = 0; i < 2; ++i) {
          auto c = counted(U'る', 12);
          c->ascent = 10;
          c->height = 12;
          ruby_[t]->items.push_back(c);
          items_[t].push_back(c);
        }
        ruby_[t]->width = 24;
      }
      auto item = counted(code, advance);
      item->rubyText = ruby_[t];
      items_[t].push_back(item);
      layouters[t]->addInline(item);
    }
  }
  // The same change made to both.
  template <class Change>
  void both(Change change) {
    change(kept);
    change(full);
  }
  void newParagraph() {
    both([](Layouter& l) { l.newLogicalLine(); });
    ruby_[0] = ruby_[1] = nullptr;
  }
  std::size_t itemCount() const { return items_[0].size(); }
  std::vector<int> placed() const {
    std::vector<int> r;
    for (const auto& i : items_[0]) r.push_back(i->placed);
    return r;
  }
  // Both items, ruby characters included, at i.
  Inline& item(int twin, std::size_t i) { return *items_[twin][i]; }

  void layoutAndCompare() {
    kept.layout();
    full.syncLayoutedLines();
    if (full.fixedLineLength() < 0) full.chooseLineLength();
    full.breakAll(full.fixedLineLength() >= 0 ? full.fixedLineLength() : full.lineLength());
    full.computeExtent();
    full.alignAndPlace();
    for (std::size_t i = 0; i < itemCount(); ++i) {
      const Inline& a = *items_[0][i];
      const Inline& b = *items_[1][i];
      ASSERT_EQ(std::make_tuple(a.x, a.y, a.line), std::make_tuple(b.x, b.y, b.line)) << "item " << i;
    }
    ASSERT_EQ(kept.totalCrossExtent(), full.totalCrossExtent());
    ASSERT_EQ(kept.lineLength(), full.lineLength());
    ASSERT_EQ(kept.getLineCount(), full.getLineCount());
    for (std::int32_t n = 0; n <= kept.getLineCount(); ++n) {
      ASSERT_EQ(kept.getLineCrossStart(n), full.getLineCrossStart(n)) << "line " << n;
      ASSERT_EQ(kept.getLineInlineStart(n), full.getLineInlineStart(n)) << "line " << n;
      ASSERT_EQ(kept.getLineRemaining(n), full.getLineRemaining(n)) << "line " << n;
    }
    for (std::size_t p = 0; p < kept.layoutedLines().size(); ++p) {
      const auto& a = *kept.layoutedLines()[p];
      const auto& b = *full.layoutedLines()[p];
      ASSERT_EQ(a.breaks(), b.breaks()) << "paragraph " << p;
      ASSERT_EQ(a.lineLength(), b.lineLength()) << "paragraph " << p;
      ASSERT_EQ(a.lastBadness(), b.lastBadness()) << "paragraph " << p;
    }
  }

 private:
  static std::shared_ptr<Counted> counted(char32_t code, std::int32_t advance) {
    auto i = std::make_shared<Counted>();
    i->code = static_cast<std::int32_t>(code);
    i->emAdvance = 24;
    i->advance = advance;
    i->ascent = 20;
    i->height = 24;
    return i;
  }
  std::vector<std::shared_ptr<Counted>> items_[2];  // base items and ruby characters, in order
  std::shared_ptr<RubyText> ruby_[2];
};

// Indents on continuation lines, a tab stop, an indent mark that carries into the next
// paragraphs, gaps between lines and paragraphs.
void setUp(Twins& t) {
  AutoIndent ai;
  ai.kind = 2;
  ai.value = 24;
  ai.extra = 12;
  TabSet tabs;
  tabs.stops = {60};
  LineMode mode;
  mode.otherIndent = 12;
  mode.lineGap = 4;
  mode.paragraphGap = 10;
  mode.spaceAbove = 2;
  t.both([&](Layouter& l) {
    l.setDefaultAutoIndent(ai);
    l.setAutoIndent(ai);
    l.setDefaultTabSet(tabs);
    l.setTabSet(tabs);
    l.setDefaultLineMode(mode);
    l.setLineMode(mode);
  });
}

// Four paragraphs revealed one item at a time (the second with an indent mark, the third with a
// tab and ruby over its kanji, prohibited line starts and ends throughout), laid out and
// compared after every item. `step` runs after each comparison.
void reveal(Twins& t, const std::function<void(std::size_t paragraphStart)>& step) {
  const std::u32string text[] = {U"吾輩は猫である。名前はまだ無い。", U"どこで生れたか「とんと見当がつかぬ」。",
                                 U"何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。",
                                 U"吾輩はここで始めて人間というものを見た。"};
  for (int p = 0; p < 4; ++p) {
    if (p > 0) t.newParagraph();
    const std::size_t paragraphStart = t.itemCount();
    t.layoutAndCompare();  // an empty paragraph counts a line
    if (p == 1) {
      t.add(U'あ');
      t.add(31, 0);
    }
    if (p == 2) t.add(9, 0);
    for (const char32_t c : text[p]) {
      t.add(c, 24, p == 2 && c >= 0x4E00 && c < 0xA000);
      t.layoutAndCompare();
      if (::testing::Test::HasFatalFailure()) return;
      step(paragraphStart);
    }
  }
}

TEST(TextLayoutTest, LayoutKeepingUnchangedParagraphsMatchesTheFullStepsAtEveryReveal) {
  {
    SCOPED_TRACE("fixed line length");
    Twins t;
    setUp(t);
    t.both([](Layouter& l) { l.setFixedLineLength(200); });
    std::vector<int> before = t.placed();
    reveal(t, [&](std::size_t paragraphStart) {
      // The items of the paragraphs before the growing one kept their positions untouched.
      const std::vector<int> after = t.placed();
      for (std::size_t i = 0; i < paragraphStart; ++i) ASSERT_EQ(after[i], before[i]) << "item " << i;
      t.layoutAndCompare();  // nothing changed: nothing placed
      ASSERT_EQ(t.placed(), after);
      before = after;
    });
  }
  {
    SCOPED_TRACE("line length chosen and shrunk to the text");
    Twins t;
    setUp(t);
    t.both([](Layouter& l) { l.setAutoLengths(220, 180, 260, 120); });
    reveal(t, [&](std::size_t) {
      const std::vector<int> after = t.placed();
      t.layoutAndCompare();
      ASSERT_EQ(t.placed(), after);
    });
  }
}

// Changes to what was laid out before, between layouts: each lays out again what it touches.
TEST(TextLayoutTest, LayoutKeepingUnchangedParagraphsFollowsChangesToEarlierInputs) {
  Twins t;
  setUp(t);
  t.both([](Layouter& l) { l.setFixedLineLength(200); });
  const std::function<void(std::size_t)> nothing = [](std::size_t) {};
  reveal(t, nothing);
  const auto change = [&](const char* what, const std::function<void(Layouter&)>& f) {
    SCOPED_TRACE(what);
    t.both(f);
    t.layoutAndCompare();
  };
  change("an explicit line height for the first paragraph", [](Layouter& l) {
    l.logicalLines()[0]->explicitHeight = 40;
    l.logicalLines()[0]->explicitBase = 30;
  });
  change("the measured height of the second", [](Layouter& l) { l.logicalLines()[1]->measuredHeight = 30; });
  // The next paragraphs start at the offset the mark leaves, then at the one they had before.
  change("the indent of the second's mark, carried into the next", [](Layouter& l) {
    l.logicalLines()[1]->autoIndent = std::make_shared<AutoIndent>(AutoIndent{1, 48, 0});
  });
  change("the indent as it was", [](Layouter& l) { l.logicalLines()[1]->autoIndent = l.defaultAutoIndent(); });
  change("the settings of the current paragraph", [](Layouter& l) {
    LineMode m;
    m.firstIndent = 24;
    m.alignment = 3;
    l.setLineMode(m);
  });
  change("other tab stops", [](Layouter& l) { l.setTabSet(TabSet{{36, 96}}); });
  change("another fixed line length", [](Layouter& l) { l.setFixedLineLength(160); });
  change("the line length chosen", [](Layouter& l) {
    l.setFixedLineLength(-1);
    l.setAutoLengths(150, 170, 190, 100);
  });
  change("other candidates", [](Layouter& l) { l.setAutoLengths(240, 300, 190, 160); });
  change("back to a fixed length", [](Layouter& l) { l.setFixedLineLength(200); });
  change("steps run over every paragraph in between", [](Layouter& l) {
    l.breakAll(120);
    l.alignAndPlace();
  });
  {
    // Items changed in place: the owner says so.
    SCOPED_TRACE("an item made wider");
    for (int twin = 0; twin < 2; ++twin) t.item(twin, 3).advance = 60;
    t.kept.invalidate();
    t.layoutAndCompare();
  }
  change("a new paragraph", [](Layouter& l) { l.newLogicalLine(); });
}
}  // namespace
}  // namespace vell::textlayout
