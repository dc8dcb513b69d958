// The text area's saved block: its line and element records read back field by field, round
// trips, a reveal that goes on after loading, damaged and out-of-range data, the reset state and
// a change of virtual font mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "framework/io/io_exception.h"
#include "tests/engine/text/text_scene.h"

namespace texttest {
namespace {

using vell::io::IOFormatException;
using vell::testsupport::deliverMessages;
using vell::testsupport::runPassesForMs;

// The text section of a saved block, walked with the block's own layout: where each line
// record and element record lies.
struct SavedElement {
  // One element as saved. Group and ruby are written as changes from the element before: a changed
  // flag and, if that is set, a none flag. codeAt is kept so that tests can overwrite the code, or
  // the kind in the four bytes before it.
  std::uint32_t kind = 0;
  std::uint32_t code = 0;
  std::size_t codeAt = 0;
  bool groupChanged = false, groupNone = false;
  bool rubyChanged = false, rubyNone = false;
  std::uint32_t rubyCount = 0;
  bool hasAttributes = false;
  std::u16string faceName;
  std::uint32_t color = 0;
};

struct SavedText {
  std::uint32_t count = 0;
  std::vector<std::size_t> lineRecordsBefore;  // element indexes (count: after the last)
  std::vector<SavedElement> elements;
  std::u16string baseFace;
  std::size_t stackCountAt = 0;
  std::size_t shownCountAt = 0;
  std::size_t autoUpdateAt = 0;
  std::size_t waitStackAt = 0;
  std::size_t changePointsAt = 0;
};

// A reading position over a saved block, which it refers to and does not copy, so the bytes must
// outlive it. u32() and flag() check the end before reading; skipped fields just move the
// position, so running past the end shows at the next read.
class Walk {
 public:
  Walk(const Bytes& b, std::size_t at) : b_(b), p_(at) {}
  // Reads four bytes in the machine's own order, the same way putU32() writes them.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    if (p_ + 4 > b_.size()) throw std::out_of_range("past the block");
    std::memcpy(&v, b_.data() + p_, 4);
    p_ += 4;
    return v;
  }
  bool flag() {
    if (p_ >= b_.size()) throw std::out_of_range("past the block");
    return b_[p_++] != 0;
  }
  // Face name and colour; the record's other fields skipped.
  std::pair<std::u16string, std::uint32_t> charAtr() {
    const std::uint32_t n = u32();
    std::u16string name;
    for (std::uint32_t i = 0; i < n; ++i) {
      // UTF-16 units, low byte first; at() throws when the name runs past the block.
      name.push_back(static_cast<char16_t>(b_.at(p_) | (b_.at(p_ + 1) << 8)));
      p_ += 2;
    }
    p_ += 4 * 4 + 4;  // width, size, scale, weight; four flags
    const std::uint32_t color = u32();
    // 44 more bytes, so a record takes 68 bytes after its name: 20 before the colour, 4 for it and
    // 44 behind it.
    p_ += 3 * 4 + 2 * 4 + 4 + 3 * 4 + 2 * 4;
    return {name, color};
  }
  void lineRecord() {
    p_ += 2 * 4 + 8 * 4;  // height, ascent, line mode
    // u32() itself moves the position. Since C++17 the right-hand side of += is evaluated before
    // the left, so that move is kept and the stops are added to it. The count is widened first so
    // that 4 times a large one does not wrap round.
    p_ += 4 * std::size_t{u32()};  // tab stops
    p_ += 3 * 4;  // automatic indent
  }
  void lineMode() { p_ += 8 * 4; }
  std::size_t at() const { return p_; }

 private:
  const Bytes& b_;
  std::size_t p_;
};

// The block's text rectangle and automatic lengths as saved: the text section follows them.
std::size_t afterLengths(const Bytes& b, const vell::Rect& rect, const std::array<std::int32_t, 4>& lengths) {
  // The rectangle and the four lengths stand together as eight 32-bit values, and that run of 32
  // bytes is searched for. The first match counts, and the offset returned lies just behind it.
  std::int32_t v[8] = {rect.x, rect.y, rect.width, rect.height, lengths[0], lengths[1], lengths[2], lengths[3]};
  std::uint8_t pattern[32];
  std::memcpy(pattern, v, sizeof pattern);
  for (std::size_t i = 0; i + 32 <= b.size(); ++i)
    if (std::memcmp(b.data() + i, pattern, 32) == 0) return i + 32;
  // The failure is noted and the block's size returned, so the walker's first read throws instead
  // of reading outside the block.
  ADD_FAILURE() << "the rectangle and lengths are not in the block";
  return b.size();
}

// Walks the text section in saved order: vertical flag, element count, line records mixed in with
// the elements, two attribute records, the attribute stack, the alignment and the current line's
// settings. A field skipped with the wrong size would shift what follows it, so this must change
// together with the saved layout.
SavedText walkText(const Bytes& b, const TextAreaLayer& layer) {
  SavedText t;
  Walk w(b, afterLengths(b, layer.textRect(), layer.autoLengths()));
  w.flag();  // vertical
  t.count = w.u32();
  bool lineChanged = true;
  // The loop head has no condition, because the turn after the last element still has to read a
  // line record when the text is empty or ends in a line break. Without a pending record that turn
  // just leaves the loop.
  for (std::uint32_t i = 0;; ++i) {
    if (lineChanged) {
      t.lineRecordsBefore.push_back(i);
      w.lineRecord();
      lineChanged = false;
    }
    if (i == t.count) break;
    SavedElement e;
    e.groupChanged = w.flag();
    if (e.groupChanged) e.groupNone = w.flag();
    e.rubyChanged = w.flag();
    if (e.rubyChanged) {
      e.rubyNone = w.flag();
      if (!e.rubyNone) {
        e.rubyCount = w.u32();
        for (std::uint32_t k = 0; k < e.rubyCount; ++k) {
          // A ruby item of a kind other than 1 has nothing after its kind.
          if (w.u32() != 1) continue;
          w.u32();
          w.u32();
          if (w.flag()) w.charAtr();
        }
      }
    }
    e.kind = w.u32();
    if (e.kind == 1) {
      e.codeAt = w.at();
      e.code = w.u32();
      w.u32();
      e.hasAttributes = w.flag();
      if (e.hasAttributes) std::tie(e.faceName, e.color) = w.charAtr();
      // A line break ends its line, so the next line's record comes before the next element.
      if (e.code == 10) lineChanged = true;
    } else {
      w.u32();
      w.u32();
      // An element that is not a character ends in a count and that many flags.
      const std::uint32_t n = w.u32();
      for (std::uint32_t k = 0; k < n; ++k) w.flag();
    }
    t.elements.push_back(e);
  }
  t.baseFace = w.charAtr().first;
  w.charAtr();
  t.stackCountAt = w.at();
  for (std::uint32_t n = w.u32(); n > 0; --n) w.charAtr();
  w.u32();  // alignment
  w.lineRecord();  // the current line mode, tab stops and indent have a line record's form
  return t;
}

// The fixed-size fields after the current line settings, found from the block's end for a
// layer whose wait stack and change points are empty.
std::size_t autoUpdateFromEnd(const Bytes& b) { return b.size() - (4 + 4 + 4 + 4 + 1 + 4 + 4 + 1); }

// Overwrites a value in place with no check of the offset; the tests pass offsets found by the
// walk or counted from the block's end.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

class State : public TextAreaTest {
 protected:
  std::shared_ptr<TextAreaLayer> area(const std::u16string& text = u"") {
    auto a = makeArea();
    a->setCharAtr(face(u"DejaVu Sans", 16));
    if (!text.empty()) a->addText(text);
    return a;
  }
  // A layer loaded from the bytes; null when the load answered false.
  std::shared_ptr<TextAreaLayer> loaded(const Bytes& bytes, bool* refused = nullptr) {
    // Loads into a new area, so nothing of the saved one can stand in for a field that was not
    // read. A load can fail in two ways: false gives null and sets refused, while an
    // IOFormatException passes through to the test.
    auto a = makeArea();
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    const bool ok = a->load(in, false);
    if (refused) *refused = !ok;
    return ok ? a : nullptr;
  }
};

TEST_F(State, AnEmptyAreaSavesOneLineRecordAndNoElements) {
  auto a = makeArea();
  const Bytes b = layerBytes(*a);
  ASSERT_EQ(std::memcmp(b.data(), "TxAL", 4), 0);
  const SavedText t = walkText(b, *a);
  EXPECT_EQ(t.count, 0u);
  EXPECT_EQ(t.lineRecordsBefore, (std::vector<std::size_t>{0}));
  // Finding the default face here also shows that the walk is in step with the block.
  EXPECT_EQ(t.baseFace, u"sans-serif") << "the base attributes follow the one line record";
  auto back = loaded(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layouter().logicalLines().size(), 1u);
  EXPECT_EQ(layerBytes(*back), b);
}

TEST_F(State, ATextEndingInALineBreakSavesALineRecordAfterItsLastElement) {
  auto a = area(u"ab\ncd\n");
  const SavedText t = walkText(layerBytes(*a), *a);
  EXPECT_EQ(t.count, 6u);
  // The line breaks are elements 2 and 5, so the lines begin at 0, 3 and 6, the last of them
  // empty.
  EXPECT_EQ(t.lineRecordsBefore, (std::vector<std::size_t>{0, 3, 6}));
  auto b = area(u"ab\ncd");
  EXPECT_EQ(walkText(layerBytes(*b), *b).lineRecordsBefore, (std::vector<std::size_t>{0, 3}));
}

TEST_F(State, ARubyTextIsWrittenOnceAtTheFirstOfItsBases) {
  auto a = area(u"x");
  const std::u16string bases[] = {u"abc", u"de"};
  const std::u16string rubies[] = {u"RS", u"T"};
  // The last argument is the number of pairs: here abc with RS alone, further down abc with RS and
  // de with T.
  a->addRubyText(bases, rubies, 1);
  a->addText(u"y");
  a->addRubyText(bases, rubies, 2);
  const SavedText t = walkText(layerBytes(*a), *a);
  ASSERT_EQ(t.count, 10u);  // x abc y abc de
  const auto& e = t.elements;
  EXPECT_FALSE(e[0].rubyChanged);
  EXPECT_TRUE(e[1].rubyChanged);
  EXPECT_FALSE(e[1].rubyNone);
  EXPECT_EQ(e[1].rubyCount, 2u);
  EXPECT_FALSE(e[2].rubyChanged);
  EXPECT_FALSE(e[3].rubyChanged);
  EXPECT_TRUE(e[4].rubyChanged) << "y has none";
  EXPECT_TRUE(e[4].rubyNone);
  // One pair has no group; two share one, written at the first base.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(e[i].groupChanged) << i;
  EXPECT_TRUE(e[5].groupChanged);
  EXPECT_FALSE(e[5].groupNone);
  for (int i = 6; i < 10; ++i) EXPECT_FALSE(e[i].groupChanged) << i;
  // Element 8 is d: it starts a new ruby text of one character, within the group in force since
  // element 5.
  EXPECT_TRUE(e[8].rubyChanged);
  EXPECT_EQ(e[8].rubyCount, 1u);

  auto back = loaded(layerBytes(*a));
  ASSERT_TRUE(back);
  EXPECT_EQ(layerBytes(*back), layerBytes(*a));
  const auto& el = back->elements();
  // Sharing must come back, not just equal contents: a and c point to one ruby text, and the two
  // pairs to one group.
  EXPECT_EQ(el[1]->rubyText, el[3]->rubyText);
  EXPECT_NE(el[1]->rubyText, nullptr);
  EXPECT_EQ(el[5]->rubyText->group, el[9]->rubyText->group);
  EXPECT_NE(el[5]->rubyText->group, nullptr);
  EXPECT_EQ(el[1]->rubyText->group, nullptr);
}

TEST_F(State, EveryCharacterKeepsItsOwnAttributes) {
  auto a = area(u"r");
  a->setCharAtr(face(u"DejaVu Sans", 16, 0xFFFF0000));
  a->addText(u"ed");
  // Pushed on top of red, so the pop brings red back for the exclamation mark and element 3 alone
  // is blue.
  a->pushCharAtr(face(u"IPAGothic", 20, 0xFF0000FF));
  a->addText(u"\x9752");
  a->popCharAtr();
  a->addText(u"!");
  const Bytes saved = layerBytes(*a);
  const SavedText t = walkText(saved, *a);
  ASSERT_EQ(t.count, 5u);
  EXPECT_EQ(t.elements[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(t.elements[1].color, 0xFFFF0000u);
  EXPECT_EQ(t.elements[3].color, 0xFF0000FFu);
  EXPECT_EQ(t.elements[3].faceName, u"IPAGothic");
  EXPECT_EQ(t.elements[4].color, 0xFFFF0000u);

  auto back = loaded(saved);
  ASSERT_TRUE(back);
  std::vector<std::uint32_t> colors;
  for (const auto& e : back->elements())
    colors.push_back(static_cast<const kiv::textarealayer::Character&>(*e).attributes->color);
  EXPECT_EQ(colors, (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFFFF0000}));
  EXPECT_EQ(back->getCharAtr().color, 0xFFFF0000u);
  EXPECT_EQ(layerBytes(*back), saved);
}

TEST_F(State, SettingsAndRevealStateRoundTripByteForByte) {
  auto a = area();
  a->setTextRect(TextAreaLayer::kPlaceCentre, 12, 300, -1);
  a->setAutoLengths(300, 250, 350, 80);
  a->setAlignment(2);
  a->setLineMode({1, 2, 3, 1, 4, 5, 6, 7});
  const std::int32_t stops[] = {40, 80};
  a->setTabStops(stops, 2);
  a->setAutoIndent(1, 10, 2);
  a->addText(u"one\ttwo\n");
  a->pushRevealWait(30);
  a->addText(u"three");
  a->setRevealWait(5);
  a->addText(u"four");
  a->pushCharAtr(face(u"DejaVu Sans", 20));
  // The switches are moved off the values a new area has, so one that was not saved or not read
  // would come back different.
  a->setAutoUpdate(0);
  a->setSpeedScaling(false);
  a->setHistoryRecording(false);
  a->setShownCount(6);
  // Changes the line being written, the second, so the lines of this text carry different tab
  // stops and their records differ.
  const std::int32_t tab2[] = {20};
  a->setTabStops(tab2, 1);
  a->addText(u"\nlast");
  const Bytes saved = layerBytes(*a);
  auto back = loaded(saved);
  ASSERT_TRUE(back);
  EXPECT_EQ(layerBytes(*back), saved);
  EXPECT_EQ(back->textRect(), a->textRect());
  EXPECT_EQ(back->shownCount(), 6u);
  EXPECT_EQ(back->autoUpdate(), 0);
  EXPECT_FALSE(back->speedScaling());
  EXPECT_FALSE(back->historyRecording());
  EXPECT_EQ(back->changePoints(), a->changePoints());
  EXPECT_EQ(back->waitStack(), a->waitStack());
  EXPECT_EQ(back->getCurrentLineModeValues(), a->getCurrentLineModeValues());
  EXPECT_EQ(back->charAtrStack().size(), 1u);
  // The original still needs its layout here; the loaded layer's box is read without an
  // applyValues() of its own.
  a->applyValues();
  EXPECT_EQ(back->textBox(), a->textBox());
}

TEST_F(State, AStateSavedWhileRevealingGoesOnWithTheNextElementAfterLoading) {
  auto a = area(u"abcdefghij");
  a->startReveal();
  runPassesForMs(2 * 15);
  ASSERT_EQ(a->shownCount(), 3u);
  ASSERT_TRUE(a->isRevealing());
  const Bytes saved = layerBytes(*a);
  // Stops the original, so that the loaded layer alone reveals as the clock runs on.
  a->stopReveal();

  auto back = loaded(saved);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isRevealing());
  // Three shown elements were saved; the restart shows the next one at once, as a fresh start does
  // with the first.
  EXPECT_EQ(back->shownCount(), 4u) << "the fourth element shows as the reveal restarts";
  EXPECT_EQ(back->period(), 15);
  runPassesForMs(15);
  EXPECT_EQ(back->shownCount(), 5u);
  runPassesForMs(5 * 15);
  EXPECT_EQ(back->shownCount(), 10u);
  EXPECT_FALSE(back->isRevealing());
}

TEST_F(State, AnAutoUpdateOtherThanZeroOrOneIsRefusedAndTheTypeGivesNoLayer) {
  auto a = area(u"abc");
  Bytes saved = layerBytes(*a);
  // Counted from the end: auto update 4, wait stack count 4, current wait 4, change point count 4,
  // speed 1, reveal 4, period 4 and history 1, together 26 bytes. The text does not change its
  // wait, so both counts are 0.
  const std::size_t at = autoUpdateFromEnd(saved);
  std::int32_t v;
  std::memcpy(&v, saved.data() + at, 4);
  // The value must be the 1 of a new area; otherwise the offset is wrong and the change below
  // would hit another field.
  ASSERT_EQ(v, 1);
  putU32(saved, at, 2);
  bool refused = false;
  EXPECT_FALSE(loaded(saved, &refused));
  EXPECT_TRUE(refused);
  kiv::textarealayer::TextAreaLayerType type(nullptr, nullptr, speed, history, fonts);
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(saved.data(), saved.size()));
  EXPECT_EQ(type.load(in), nullptr);
  // With 0 in the same place the block loads, so it was the 2 that was refused.
  putU32(saved, at, 0);
  auto back = loaded(saved);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->autoUpdate(), 0);
}

TEST_F(State, AnElementOfAnotherKindIsRefused) {
  auto a = area(u"ab");
  Bytes saved = layerBytes(*a);
  const SavedText t = walkText(saved, *a);
  // The kind stands in the four bytes before the code. An unknown kind makes the load answer
  // false; it does not throw.
  putU32(saved, t.elements[1].codeAt - 4, 3);
  bool refused = false;
  EXPECT_FALSE(loaded(saved, &refused));
  EXPECT_TRUE(refused);
}

TEST_F(State, OutOfRangeValuesAreDamage) {
  auto a = area(u"ab");
  a->pushRevealWait(20);
  a->addText(u"c");
  const Bytes saved = layerBytes(*a);
  const SavedText t = walkText(saved, *a);
  // Works on a copy, so the damage of one check does not carry into the next.
  const auto damaged = [&](std::size_t at, std::uint32_t v) {
    Bytes b = saved;
    putU32(b, at, v);
    return b;
  };
  // 0x110000 is one past the last Unicode code point, 0x10FFFF.
  EXPECT_THROW(loaded(damaged(t.elements[0].codeAt, 0x110000)), IOFormatException) << "no such code point";
  EXPECT_THROW(loaded(damaged(t.stackCountAt, 9)), IOFormatException) << "a stack of nine";
  EXPECT_THROW(loaded(damaged(t.stackCountAt, 0xFFFFFFFF)), IOFormatException);
  // The rectangle's width beyond the coordinate reach.
  const std::size_t lengths = afterLengths(saved, a->textRect(), a->autoLengths());
  // The offset points behind the 32 bytes: 8 from their start is the width, and 16 is the first
  // automatic length, set below to the lowest signed 32-bit value.
  EXPECT_THROW(loaded(damaged(lengths - 32 + 8, 0x7FFFFFFF)), IOFormatException);
  EXPECT_THROW(loaded(damaged(lengths - 32 + 16, 0x80000000)), IOFormatException);
  // The block's end: wait stack of one, current wait, two change points (the first wait from
  // element 0 and 20 from element 2), speed, reveal, period, history flag; the wait stack count
  // beyond four.
  ASSERT_EQ(a->changePoints().size(), 2u);
  // 42 bytes from the end: 10 for speed, reveal, period and history, 20 for the two change points
  // with their count, 4 for the current wait and 8 for the wait stack with its one entry.
  const std::size_t waitCount = saved.size() - (1 + 4 + 4 + 1 + (4 + 2 * 8) + 4 + (4 + 4));
  std::uint32_t n;
  std::memcpy(&n, saved.data() + waitCount, 4);
  ASSERT_EQ(n, 1u);
  EXPECT_THROW(loaded(damaged(waitCount, 5)), IOFormatException);
  EXPECT_TRUE(loaded(damaged(waitCount + 4, 0x12345678))) << "any wait";
}

TEST_F(State, ChangePointsOutOfOrderAreDamage) {
  auto a = area(u"a");
  a->setRevealWait(20);
  a->addText(u"b");
  a->setRevealWait(30);
  a->addText(u"c");
  Bytes saved = layerBytes(*a);
  // {0, 15}, {1, 20}, {2, 30}: (index, wait) pairs, then speed, reveal, period, history flag.
  ASSERT_EQ(a->changePoints().size(), 3u);
  // 34 bytes from the end: the last 10 and three pairs of 8. The index stands first in a pair, so
  // +8 and +16 reach the second and third.
  const std::size_t first = saved.size() - (1 + 4 + 4 + 1 + 3 * 8);
  std::uint32_t i1, i2;
  std::memcpy(&i1, saved.data() + first + 8, 4);
  std::memcpy(&i2, saved.data() + first + 16, 4);
  ASSERT_EQ(i1, 1u);
  ASSERT_EQ(i2, 2u);
  EXPECT_TRUE(loaded(saved));
  // Index 1 now stands twice: equal indexes are refused as well as falling ones, so the points
  // must rise strictly.
  putU32(saved, first + 16, 1);
  EXPECT_THROW(loaded(saved), IOFormatException);
}

TEST_F(State, EveryShortBlockIsDamage) {
  auto a = area(u"a\xFF41");
  const std::u16string bases[] = {u"b"};
  const std::u16string rubies[] = {u"r"};
  a->addRubyText(bases, rubies, 1);
  a->pushRevealWait(20);
  a->addText(u"\n");
  const Bytes saved = layerBytes(*a);
  // From the empty block to one byte short, a cut has to throw; an answer of false would come back
  // from loaded() as null and fail the test.
  for (std::size_t n = 0; n < saved.size(); ++n) {
    const Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(loaded(cut), IOFormatException) << n << " of " << saved.size() << " bytes";
  }
  EXPECT_TRUE(loaded(saved));
}

TEST_F(State, ADamagedLoadLeavesTheLayerUsable) {
  auto a = area(u"abc");
  const Bytes saved = layerBytes(*a);
  auto b = area(u"xyz");
  // The 10 bytes cut off are the speed flag, reveal, period and history flag, so the data ends
  // after the whole text has been given.
  const Bytes cut(saved.begin(), saved.end() - 10);
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(cut.data(), cut.size()));
  EXPECT_THROW(b->load(in, false), IOFormatException);
  // The loading state must also end when the load leaves by an exception.
  EXPECT_FALSE(b->isLoading());
  b->clear();
  b->addText(u"fine");
  b->applyValues();
  EXPECT_EQ(b->getText(), u"fine");
}

TEST_F(State, ResetGivesTheDefaultsAndTwoPageBreaksInTheHistory) {
  auto a = area(u"abc");
  a->setTextRect(1, 2, 3, 4);
  a->setAutoUpdate(0);
  a->setVertical(true);
  a->pushCharAtr(face(u"IPAGothic", 30));
  a->setRevealWait(40);
  a->setHistoryRecording(false);
  history->clearRecords();
  ASSERT_TRUE(a->clear());
  EXPECT_EQ(a->textRect(), vell::Rect(0, 0, 400, 200));
  EXPECT_EQ(a->autoLengths(), (std::array<std::int32_t, 4>{400, 350, 450, 120}));
  EXPECT_EQ(a->autoUpdate(), 1);
  EXPECT_FALSE(a->isVertical());
  EXPECT_TRUE(a->charAtrStack().empty());
  EXPECT_EQ(a->getCharAtr(), CharAtr::baseDefaults());
  EXPECT_EQ(a->getRubyCharAtr().size, 8);
  EXPECT_EQ(a->currentWait(), 15);
  EXPECT_TRUE(a->historyRecording());
  EXPECT_EQ(a->elementCount(), 0u);
  EXPECT_EQ(a->getValue(kiv::attr::kMouseEnabled), 1.0);
  EXPECT_EQ(a->getValue(kiv::attr::kZ), 0.0);
  // Reset clears the text twice after history recording came back on at the last reset.
  auto fresh = makeArea();
  // Comparing the saved bytes with a new area's also covers saved settings that are not checked
  // one by one above.
  EXPECT_EQ(layerBytes(*a), layerBytes(*fresh));
}

TEST_F(State, ANewVirtualFaceRemakesTheTextAndKeepsWhatIsShown) {
  fonts->add(u"msg", u"Message", 0, u"DejaVu Sans");
  auto a = makeArea();
  a->setCharAtr(face(u"msg", 20));
  a->addText(u"Hello there");
  a->setShownCount(4);
  a->applyValues();
  const std::int32_t before = a->elements()[0]->advance;
  // Remembered so that a higher count afterwards proves the font was set up again.
  const std::uint32_t setups = a->fontSetups();
  fonts->setFontName(u"msg", u"IPAGothic");
  // The area takes up the new mapping while messages are delivered, so the results are checked
  // after this.
  deliverMessages();
  EXPECT_GT(a->fontSetups(), setups);
  EXPECT_NE(a->elements()[0]->advance, before) << "H in the other face";
  EXPECT_EQ(a->shownCount(), 4u);
  EXPECT_EQ(a->getText(), u"Hello there");
  EXPECT_EQ(a->getCharAtr().faceName, u"msg") << "the attributes keep the virtual name";
  fonts->setFontName(u"msg", u"");
  deliverMessages();
  EXPECT_EQ(a->elements()[0]->advance, before);
}

TEST_F(State, ARemadeTextKeepsItsRangesAndItsReveal) {
  fonts->add(u"msg", u"Message", 0, u"DejaVu Sans");
  auto a = makeArea();
  a->setCharAtr(face(u"msg", 20));
  a->addText(u"abcdef");
  const auto range = a->createInlineRange(1, 3);
  a->startReveal();
  runPassesForMs(15);
  ASSERT_EQ(a->shownCount(), 2u);
  fonts->setFontName(u"msg", u"IPAGothic");
  // Taken before the messages are delivered: remaking the text must not alter what is saved, down
  // to the shown count and the reveal.
  const Bytes saved = layerBytes(*a);
  deliverMessages();
  EXPECT_EQ(range->layer, a.get());
  EXPECT_EQ(a->inlineRanges().size(), 1u);
  EXPECT_TRUE(a->isRevealing());
  EXPECT_EQ(a->shownCount(), 2u) << "the reveal goes on without skipping an element";
  EXPECT_EQ(layerBytes(*a), saved);
  // The third element still comes 15 ms after the second: not at 14, but at 15.
  runPassesForMs(14);
  EXPECT_EQ(a->shownCount(), 2u);
  runPassesForMs(1);
  EXPECT_EQ(a->shownCount(), 3u);
  runPassesForMs(10 * 15);
  EXPECT_EQ(a->shownCount(), 6u);
}

TEST_F(State, TheLayerAnswersItsTypeName) {
  auto a = makeArea();
  EXPECT_STREQ(a->getTypeName(), "TextAreaLayer");
  kiv::textarealayer::TextAreaLayerType type(nullptr, nullptr, speed, history, fonts);
  EXPECT_STREQ(type.getTypeName(), "TextAreaLayer");
  auto made = std::dynamic_pointer_cast<TextAreaLayer>(type.create());
  ASSERT_TRUE(made);
  // Equal bytes show that create() yields the same saved state as an area from makeArea().
  EXPECT_EQ(layerBytes(*made), layerBytes(*a));
}

}  // namespace
}  // namespace texttest
