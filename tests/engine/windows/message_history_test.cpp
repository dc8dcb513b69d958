// The message history on a headless screen: the pages the box lays out from the records, the
// widgets it keeps for the pages in view, what a click on them does (voices, copying, the load
// request), and the window around it: its wheel, keys and closing, and the jump back to a queued
// save point with the player told when it fails.
#include "engine/windows/message_history_window.h"

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/events/pause_state.h"
#include "engine/media/audio_manager.h"
#include "engine/script/sec_reader.h"
#include "engine/text/message_history.h"
#include "engine/layers/virtual_font.h"
#include "engine/text/text_area_layer.h"
#include "framework/io/stream.h"
#include "framework/platform/clipboard.h"
#include "tests/support/widget_fixture.h"
#include "tests/support/image_dump.h"

namespace kiv {
namespace {

using namespace std::string_literals;

using msghist::layout::LayouterCharacter;
using msghist::layout::Page;
using msghist::layout::PlacedGlyph;
using msghist::layout::Voice;
using vell::Point;
using vell::Rect;
using H = MessageHistoryBuffer;

// No font on the box: every character is 16 wide (an em of 16), lines 16 high with a gap of 4.
// Pages have paddings {3, 2, 5, 1}, 6 between them, in a book padded {10, 4, 12, 8}; the box
// shows four lines. The window stacks its header, body and footer.
const char* const kSheet = R"(
shape = FilledRectShape { color: #ff404040; border-width: 0px; };
column = FlowLayout { flow-dir: 1; gap-col: 0px; gap-line: 0px; };
row = FlowLayout { gap-col: 0px; gap-line: 0px; };
.kiv-msghist { layout: column; background-shape: shape; }
.kiv-msghist-header { layout: row; }
.kiv-msghist-caption { width: 120px; height: 20px; }
.kiv-msghist-body { layout: row; }
.kiv-msghist-box { line-text-width: 160px; view-line-count: 4; space-line-to-line: 4px;
                   page-padding-left: 3px; page-padding-top: 2px; page-padding-right: 5px; page-padding-bottom: 1px;
                   space-page-to-page: 6px; book-padding-left: 10px; book-padding-top: 4px;
                   book-padding-right: 12px; book-padding-bottom: 8px;
                   msgsync-position-left: 1px; msgsync-size-width: 6px; }
.kiv-msghist-scroll { layout: column; width: 16px; height: 76px; }
.kiv-msghist-footer { layout: row; }
.kiv-msghist-close { width: 60px; height: 20px; }
.kiv-msghist-page-button-active { layout: OverLayout { }; }
.kiv-msghist-page-button-inactive { layout: OverLayout { }; }
.kiv-msghist-load-button { position: @position-absolute; left: 150px; top: 0px; width: 16px; height: 16px; }
)";

// Book width: 3 + 160 + 5 + 10 + 12.
constexpr std::int32_t kBookWidth = 190;
// Box height: 4 lines of 16 with 3 gaps of 4.
constexpr std::int32_t kBoxHeight = 76;

// One record: its kind and payload.
struct Rec {
  std::uint16_t kind;
  std::vector<std::uint8_t> bytes;
};
Rec text(const std::u16string& t) {
  Rec r{H::kText, {}};
  for (char16_t u : t) {
    r.bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    r.bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return r;
}
Rec textOf(std::uint16_t kind, const std::u16string& t) {
  Rec r = text(t);
  r.kind = kind;
  return r;
}
std::vector<std::uint8_t> u32s(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  return out;
}
Rec voice(std::uint32_t resource, std::uint32_t audioClass) { return Rec{H::kVoice, u32s({resource, audioClass})}; }
Rec loadPoint(std::uint32_t serial) { return Rec{H::kLoadPoint, u32s({serial})}; }
Rec mark(std::uint16_t kind) { return Rec{kind, {}}; }
const Rec kEnd = mark(H::kPageBreak);

// Where a component stands in its parent, and its size.
Rect placed(const vell::imagecompo::Component& c) { return Rect(c.getX(), c.getY(), c.getRect().width, c.getRect().height); }

void write(MessageHistoryBuffer& history, const std::vector<Rec>& records) {
  for (const Rec& r : records) {
    ASSERT_TRUE(history.beginRecord(r.kind));
    if (!r.bytes.empty()) {
      ASSERT_TRUE(history.appendBytes(r.bytes.data(), static_cast<std::uint32_t>(r.bytes.size())));
    }
  }
}

std::u32string codesOf(const Page& page, std::int32_t kind) {
  std::u32string out;
  for (const PlacedGlyph& g : page.glyphs)
    if (g.kind == kind) out.push_back(static_cast<char32_t>(g.code));
  return out;
}

// Holds one number for the save points, and can be made to fail its reads.
class NumberHolder final : public ContextHolder {
 public:
  bool clear() override {
    value = 0;
    ++clears;
    return true;
  }
  void write(vell::io::OutputStream& out) override { vell::io::writeInt32(out, value); }
  bool read(vell::io::InputStream& in) override {
    if (failReads) return false;
    value = vell::io::readInt32(in);
    return true;
  }
  std::int32_t value = 0;
  int clears = 0;
  bool failReads = false;
};

// Boxes the test answers itself; it records what was asked.
class TestBox final : public MessageBoxBase {
 public:
  TestBox(std::u16string text, std::int32_t flags, std::vector<TestBox*>& open)
      : text(std::move(text)), flags(flags), open_(open) {
    open_.push_back(this);
  }
  ~TestBox() override { std::erase(open_, this); }
  void show() override { shown = true; }
  void addListener(const Listeners::Binding& binding) override { listeners_.add(binding); }
  std::int32_t getResult() const override { return result_; }
  void answer(std::int32_t result) {
    result_ = result;
    listeners_.post(MessageBoxEvent{MessageBoxEvent::kClosed, result});
  }
  std::u16string text;
  std::int32_t flags;
  bool shown = false;

 private:
  std::vector<TestBox*>& open_;
  Listeners listeners_;
  std::int32_t result_ = kNone;
};
class TestBoxes final : public MessageBoxFactory {
 public:
  std::unique_ptr<MessageBoxBase> create(vell::imagecompo::Component*, const std::u16string& text,
                                         std::int32_t flags) override {
    asked.push_back(text);
    return std::make_unique<TestBox>(text, flags, open);
  }
  std::unique_ptr<MessageBoxBase> create(const std::u16string& text, std::int32_t flags) override {
    return create(nullptr, text, flags);
  }
  std::vector<std::u16string> asked;
  std::vector<TestBox*> open;
};

class MessageHistoryTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    loadSheet(kSheet);
    context.addGameHolder(&holder);
    context.setQueueLength(4);
  }
  void TearDown() override {
    box.reset();
    WidgetTest::TearDown();
  }
  MessageHistoryBox& makeBox(const std::vector<Rec>& records, bool copyEnabled = false) {
    write(history, records);
    box = vell::wul::widgettest::make<MessageHistoryBox>(root.get(), "box", "kiv-msghist-box", &history, copyEnabled,
                                                         &context);
    box->setVisible(true);
    return *box;
  }
  // The page button in view for page i, or null.
  MessageHistoryPageButton* buttonOf(std::size_t i) const {
    for (const auto& b : box->pageButtons())
      if (b && b->pageIndex() == i) return b.get();
    return nullptr;
  }
  Point centreOf(const vell::imagecompo::Component& c) const {
    Point p{c.getRect().x + c.getRect().width / 2, c.getRect().y + c.getRect().height / 2};
    root->convertPointFrom(&c, p);
    return p;
  }
  // A serial pushed with the holder at `value`.
  std::uint32_t pushPoint(std::int32_t value) {
    holder.value = value;
    EXPECT_TRUE(context.pushSavePoint());
    return context.getSerial();
  }

  MessageHistoryBuffer history;
  ContextManager context;
  NumberHolder holder;
  boost::intrusive_ptr<MessageHistoryBox> box;
};

// ---------------------------------------------------------------- the pages

struct PageCase {
  const char* what;
  std::vector<Rec> records;
  // Per page: base text, ruby text, voices, load point, group.
  struct Expected {
    std::u32string base;
    std::u32string ruby = {};
    std::vector<Voice> voices = {};
    std::optional<std::uint32_t> loadPoint = {};
    std::int32_t group = -1;
  };
  std::vector<Expected> pages;
};

TEST_F(MessageHistoryTest, RecordsBecomePages) {
  const std::vector<PageCase> cases = {
      {"an empty history", {}, {}},
      {"two texts and a line break in one message", {text(u"ab"), text(u"c"), mark(H::kLineBreak), text(u"d"), kEnd},
       {{U"abcd"}}},
      {"a message without text, voice or save point gives no page", {kEnd, kEnd, mark(H::kLineBreak), kEnd}, {}},
      {"message groups end messages", {text(u"a"), mark(H::kMessageGroupOpen), text(u"b"), mark(H::kMessageGroupClose)},
       {{U"a"}, {U"b"}}},
      {"the last message needs no end", {text(u"a"), kEnd, text(u"b")}, {{U"a"}, {U"b"}}},
      {"matching ruby pairs",
       {mark(H::kRubyGroupOpen), textOf(H::kRubyBase, u"漢"), textOf(H::kRubyBase, u"字"), textOf(H::kRuby, u"かん"),
        textOf(H::kRuby, u"じ"), mark(H::kRubyGroupClose), text(u"だ"), kEnd},
       {{U"漢字だ", U"かんじ"}}},
      {"a ruby group of two bases and one ruby is not laid out",
       {mark(H::kRubyGroupOpen), textOf(H::kRubyBase, u"a"), textOf(H::kRubyBase, u"b"), textOf(H::kRuby, u"x"),
        mark(H::kRubyGroupClose), text(u"c"), kEnd},
       {{U"c"}}},
      {"unmatched lists stay until the next group opens",
       {mark(H::kRubyGroupOpen), textOf(H::kRubyBase, u"a"), mark(H::kRubyGroupClose), textOf(H::kRuby, u"x"),
        mark(H::kRubyGroupClose), kEnd},
       {{U"a", U"x"}}},
      {"voices in record order, a short one unset",
       {voice(5, 2), Rec{H::kVoice, {1, 0, 0}}, text(u"v"), kEnd},
       {{U"v", U"", {{5, 2}, {0xFFFFFFFFu, 0xFFFFFFFFu}}}}},
      {"the last save point wins; a short one is completed with zeros",
       {loadPoint(7), loadPoint(9), kEnd, Rec{H::kLoadPoint, {0x01, 0x02}}, kEnd},
       {{U"", U"", {}, 9u}, {U"", U"", {}, 0x0201u}}},
      {"msgsync groups are numbered from 1",
       {mark(H::kNumberedGroupOpen), text(u"a"), kEnd, text(u"b"), kEnd, mark(H::kNumberedGroupClose), text(u"c"), kEnd,
        mark(H::kNumberedGroupOpen), text(u"d"), kEnd, mark(H::kNumberedGroupClose)},
       {{U"a", U"", {}, {}, 1}, {U"b", U"", {}, {}, 1}, {U"c"}, {U"d", U"", {}, {}, 2}}},
      {"a page takes the group current at its first voice",
       {voice(1, 0), mark(H::kNumberedGroupOpen), text(u"a"), kEnd, mark(H::kNumberedGroupClose)},
       {{U"a", U"", {{1, 0}}, {}, -1}}},
      {"a line feed in a text is kept; a pair is one character; a lone high surrogate ends the text",
       {text(u"a\nb"), text(u"\U0001F600"), text(u"c\xD800" u"d"), text(u"e\0f"s), kEnd},
       {{U"a\nb\U0001F600ce"}}},
      {"other kinds are skipped", {Rec{0x77, {1, 2, 3}}, text(u"a"), Rec{0x4009, {}}, kEnd}, {{U"a"}}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    MessageHistoryBuffer buffer;
    write(buffer, c.records);
    msghist::layout::PageBuilder builder(nullptr, nullptr, 4, msghist::layout::Book::Settings{});
    const msghist::layout::Book book = builder.build(buffer);
    ASSERT_EQ(book.pages().size(), c.pages.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      const Page& page = *book.pages()[i];
      const PageCase::Expected& e = c.pages[i];
      EXPECT_EQ(codesOf(page, PlacedGlyph::kBase), e.base) << "page " << i;
      EXPECT_EQ(codesOf(page, PlacedGlyph::kRuby), e.ruby) << "page " << i;
      EXPECT_EQ(page.voices, e.voices) << "page " << i;
      EXPECT_EQ(page.loadPoint, e.loadPoint) << "page " << i;
      EXPECT_EQ(page.group, e.group) << "page " << i;
    }
  }
}

TEST_F(MessageHistoryTest, CharactersArePlacedOnLines) {
  MessageHistoryBuffer buffer;
  write(buffer, {text(u"ab"), text(u"c"), mark(H::kLineBreak), text(u"d\ne"), kEnd, text(u"f"), kEnd});
  msghist::layout::Book::Settings settings;
  settings.lineTextWidth = 160;
  msghist::layout::PageBuilder builder(nullptr, nullptr, 4, settings);
  const msghist::layout::Book book = builder.build(buffer);
  ASSERT_EQ(book.pages().size(), 2u);
  struct At {
    std::uint32_t code;
    std::int32_t x, y;
  };
  std::vector<At> placed;
  for (const PlacedGlyph& g : book.pages()[0]->glyphs)
    if (g.code != 10) placed.push_back({g.code, g.x, g.y});
  // 16 a character; lines 16 high, 4 apart; the top of a character box at its line's top.
  const std::vector<At> expected = {{'a', 0, 0}, {'b', 16, 0}, {'c', 32, 0}, {'d', 0, 20}, {'e', 0, 40}};
  ASSERT_EQ(placed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(placed[i].code, expected[i].code);
    EXPECT_EQ(placed[i].x, expected[i].x) << static_cast<char>(expected[i].code);
    EXPECT_EQ(placed[i].y, expected[i].y) << static_cast<char>(expected[i].code);
  }
  EXPECT_EQ(book.pages()[0]->width, 160);
  EXPECT_EQ(book.pages()[0]->height, 56);
  // The next page starts its own lines.
  ASSERT_EQ(book.pages()[1]->glyphs.size(), 1u);
  EXPECT_EQ(book.pages()[1]->glyphs[0].y, 0);
  EXPECT_EQ(book.pages()[1]->height, 16);
}

TEST_F(MessageHistoryTest, FullWidthPunctuationTakesHalfAnEm) {
  struct Case {
    std::uint32_t code;
    std::int32_t advance, shift;
  };
  // Without a font: an em of 16, every character 16 wide.
  const std::vector<Case> cases = {
      {'A', 16, 0},      {0x3042, 16, 0},   // あ
      {0x3001, 8, 0},    {0x3002, 8, 0},    // 、。
      {0xFF0C, 8, 0},    {0xFF0E, 8, 0},    // ，．
      {0x300C, 8, -8},   {0x300D, 8, 0},    // 「」
      {0x30FB, 8, -4},   {0xFF1A, 8, -4},   // ・：
      {9, 0, 0},         {10, 0, 0},
  };
  for (const Case& c : cases) {
    const LayouterCharacter ch(c.code, nullptr, nullptr);
    EXPECT_EQ(ch.advance, c.advance) << std::hex << c.code;
    EXPECT_EQ(ch.shift, c.shift) << std::hex << c.code;
    EXPECT_EQ(ch.emAdvance, 16);
    EXPECT_EQ(ch.ascent, 14);
    EXPECT_EQ(ch.height, 16);
  }
  // On a line the layouter spaces the classes by half an em after the comma and before the
  // bracket, so the glyphs keep their full-width places; the bracket is drawn half an em left of
  // its place, its ink in the right half of its box.
  MessageHistoryBuffer buffer;
  write(buffer, {text(u"あ、い「う"), kEnd});
  msghist::layout::PageBuilder builder(nullptr, nullptr, 0, msghist::layout::Book::Settings{});
  const msghist::layout::Book book = builder.build(buffer);
  ASSERT_EQ(book.pages().size(), 1u);
  std::vector<std::int32_t> xs;
  for (const PlacedGlyph& g : book.pages()[0]->glyphs) xs.push_back(g.x);
  EXPECT_EQ(xs, (std::vector<std::int32_t>{0, 16, 32, 56 - 8, 64}));
}

TEST_F(MessageHistoryTest, APageIsLaidOutAsTheMessageTextLaysOutTheSameText) {
  // Latin and Japanese runs, a space, full-width punctuation and brackets, in a proportional and
  // in a fixed-pitch face: the history places each character where the message text does, and
  // beside the space and the comma the Japanese run follows on without a gap.
  const std::u16string line = u"beside 日本語, with「括弧」、end.";
  for (const char16_t* face : {u"IPAPGothic", u"IPAGothic"}) {
    SCOPED_TRACE(std::string(face, face + std::char_traits<char16_t>::length(face)));
    auto history = std::make_shared<MessageHistoryBuffer>();
    using textarealayer::CharAtr;
    using textarealayer::Character;
    textarealayer::TextAreaLayer area(nullptr, nullptr, std::make_shared<std::int32_t>(100), history,
                       std::make_shared<VirtualFontNameTable>());
    CharAtr attrs = CharAtr::baseDefaults();
    attrs.faceName = face;
    attrs.size = 18;
    area.setCharAtr(attrs);
    area.setTextRect(0, 0, 600, 100);
    area.addText(line);
    area.applyValues();

    auto renderer = std::make_shared<vell::wul::TextRenderer>();
    renderer->setup(face, 0, 18, attrs.weight, false, false, false, false, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    msghist::layout::Book::Settings settings;
    settings.lineTextWidth = 600;
    msghist::layout::PageBuilder builder(renderer, renderer, 0, settings);
    const msghist::layout::Book book = builder.build(*history);
    ASSERT_EQ(book.pages().size(), 1u);
    const std::vector<PlacedGlyph>& glyphs = book.pages()[0]->glyphs;
    ASSERT_EQ(glyphs.size(), area.elements().size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const auto& c = static_cast<const Character&>(*area.elements()[i]);
      EXPECT_EQ(glyphs[i].code, static_cast<std::uint32_t>(c.code));
      EXPECT_EQ(glyphs[i].x, c.x + c.shift) << "character " << i;
    }
    const auto followsOn = [&](std::size_t i) {
      const auto& c = *area.elements()[i];
      return glyphs[i + 1].x - glyphs[i].x == c.advance;
    };
    EXPECT_TRUE(followsOn(line.find(u' '))) << "space, 日";
    EXPECT_TRUE(followsOn(line.find(u'語'))) << "語, comma";
  }
}

TEST_F(MessageHistoryTest, TheBookStacksPagesWithTheirPaddings) {
  MessageHistoryBox& b = makeBox({text(u"a"), kEnd, text(u"b"), mark(H::kLineBreak), text(u"c"), kEnd});
  const auto& pages = b.book().pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]->x, 10);
  EXPECT_EQ(pages[0]->y, 4);
  EXPECT_EQ(b.book().outerBox(*pages[0]), Rect(10, 4, 168, 19));
  // Under the first with 6 between.
  EXPECT_EQ(pages[1]->y, 4 + 19 + 6);
  EXPECT_EQ(b.book().outerBox(*pages[1]), Rect(10, 29, 168, 39));
  EXPECT_EQ(b.getTotalHeight(), 4 + 19 + 6 + 39 + 8);
  EXPECT_EQ(b.book().width(), kBookWidth);
  // The preferred size: the book's width, four lines.
  EXPECT_EQ(b.getRect().width, kBookWidth);
  EXPECT_EQ(b.getRect().height, kBoxHeight);
  // The whole book fits: no scrolling.
  EXPECT_EQ(b.getMaxScrollY(), 0);
  EXPECT_EQ(b.getScrollY(), 0);
}

// ---------------------------------------------------------------- the widgets in view

std::vector<Rec> manyPages(int n) {
  std::vector<Rec> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(text(u"p" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26))));
    out.push_back(kEnd);
  }
  return out;
}

TEST_F(MessageHistoryTest, OnlyThePagesInViewHaveButtons) {
  // Pages of one line: 19 high with 6 between, so 25 a page.
  MessageHistoryBox& b = makeBox(manyPages(20));
  ASSERT_EQ(b.book().pages().size(), 20u);
  EXPECT_EQ(b.getTotalHeight(), 4 + 20 * 19 + 19 * 6 + 8);
  // Opened at the newest page.
  EXPECT_EQ(b.getScrollY(), b.getMaxScrollY());
  EXPECT_EQ(b.getMaxScrollY(), b.getTotalHeight() - kBoxHeight);
  auto inView = [&] {
    std::vector<std::size_t> out;
    for (const auto& p : b.pageButtons()) out.push_back(p->pageIndex());
    return out;
  };
  // 430 to 506: page 16 ends at 423.
  EXPECT_EQ(inView(), (std::vector<std::size_t>{17, 18, 19}));
  struct Step {
    std::int32_t y;
    std::vector<std::size_t> pages;
  };
  const std::vector<Step> steps = {
      {0, {0, 1, 2}},        // 0 to 76: pages at 4, 29, 54 (79 is out)
      {4, {0, 1, 2, 3}},     // 4 to 80 reaches 79
      {22, {0, 1, 2, 3}},    // page 0 covers 4 to 23
      {23, {1, 2, 3}},
      {100, {4, 5, 6}},      // page 3 ends at 98, page 7 starts at 179
      {430, {17, 18, 19}},
  };
  for (const Step& s : steps) {
    const MessageHistoryPageButton* kept = buttonOf(s.pages.front());
    b.setScrollY(s.y);
    b.updateVisiblePages();
    EXPECT_EQ(inView(), s.pages) << "at " << s.y;
    for (const auto& p : b.pageButtons()) {
      const Page& page = *b.book().pages()[p->pageIndex()];
      EXPECT_EQ(p->getX(), page.x);
      EXPECT_EQ(p->getY(), page.y - s.y);
    }
    // A page that stays in view keeps its button.
    if (kept) {
      EXPECT_EQ(buttonOf(s.pages.front()), kept) << "at " << s.y;
    }
  }
  // Only the buttons in view are children of the box.
  EXPECT_EQ(b.getChildren().size(), 3u);
}

TEST_F(MessageHistoryTest, AMsgSyncGroupOfThreePagesSharesOneButton) {
  MessageHistoryBox& b = makeBox({text(u"a"), kEnd, mark(H::kNumberedGroupOpen), voice(1, 0), text(u"b"), kEnd,
                                  voice(2, 0), text(u"c"), kEnd, voice(3, 0), text(u"d"), kEnd,
                                  mark(H::kNumberedGroupClose), text(u"e"), kEnd});
  b.setScrollY(24);
  b.updateVisiblePages();
  // Pages 1 to 3 are in view (24 to 100: page 0 ends at 23, page 4 starts at 104).
  MessageHistoryPageButton* p1 = buttonOf(1);
  MessageHistoryPageButton* p3 = buttonOf(3);
  ASSERT_TRUE(p1 && buttonOf(2) && p3);
  EXPECT_FALSE(buttonOf(0));
  const auto sync = p1->msgSyncButton();
  ASSERT_TRUE(sync);
  EXPECT_EQ(buttonOf(2)->msgSyncButton(), sync);
  EXPECT_EQ(p3->msgSyncButton(), sync);
  EXPECT_EQ(sync->firstPage(), 1u);
  EXPECT_EQ(sync->endPage(), 4u);
  // Beside the run: from page 1's top to page 3's bottom.
  EXPECT_EQ(placed(*sync), Rect(1, 29 - 24, 6, 79 + 16 + 2 + 1 - 29));
  // Scrolled so that only page 3 of the run stays, it still gets the whole run's button.
  b.setScrollY(80);
  b.updateVisiblePages();
  ASSERT_TRUE(buttonOf(3));
  ASSERT_TRUE(buttonOf(3)->msgSyncButton());
  EXPECT_EQ(placed(*buttonOf(3)->msgSyncButton()), Rect(1, 29 - 80, 6, 69));
  // Its click replays the whole group.
  AudioManager audio{SecReader()};
  MessageHistoryVoicePlayer player(&audio, 0, 1, 10000);
  b.setVoicePlayer(&player);
  // Its visible end, below the box's top.
  const MessageHistoryMsgSyncButton& shown = *buttonOf(3)->msgSyncButton();
  Point p{shown.getRect().x + 3, shown.getRect().y + 60};
  root->convertPointFrom(&shown, p);
  click(p.x, p.y);
  std::vector<std::int32_t> resources;
  for (const auto& [id, sound] : audio.sounds()) resources.push_back(sound->resource());
  EXPECT_EQ(resources, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(MessageHistoryTest, VoicesReplayAsSoundsOfTheAudioManager) {
  struct Case {
    const char* what;
    std::vector<Voice> voices;
    // id, class, resource of every sound afterwards
    std::vector<std::array<std::int32_t, 3>> sounds;
  };
  std::vector<Voice> many;
  for (std::uint32_t i = 0; i < 25; ++i) many.push_back({100 + i, 4});
  std::vector<std::array<std::int32_t, 3>> twenty;
  twenty.push_back({7, 0, 0});
  for (std::int32_t i = 0; i < 20; ++i) twenty.push_back({50 + i, 4, 100 + i});
  const std::vector<Case> cases = {
      {"none", {}, {{7, 0, 0}}},
      {"25 voices: the first 20", many, twenty},
      {"an unset class is the default one", {{3, 0xFFFFFFFFu}, {4, 1}}, {{7, 0, 0}, {50, 9, 3}, {51, 1, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioManager audio{SecReader()};
    // A sound of the scenario that a replay under its id would replace.
    audio.createSound(7, 0, 0, 5000, 0, 0);
    if (c.voices.size() > 20) audio.createSound(50, 0, 0, 5000, 0, 0);
    MessageHistoryVoicePlayer(&audio, 9, 50, 6000).playVoices(c.voices);
    std::vector<std::array<std::int32_t, 3>> sounds;
    for (const auto& [id, sound] : audio.sounds()) {
      sounds.push_back({id, sound->audioClass(), sound->resource()});
      if (id < 50) continue;
      EXPECT_EQ(sound->volume(), 6000);
      EXPECT_EQ(sound->pan(), 0);
      EXPECT_EQ(sound->pitch(), 0);
      EXPECT_TRUE(sound->deleteOnStop()) << "played";
    }
    EXPECT_EQ(sounds, c.sounds);
  }
  // Without a manager nothing happens.
  MessageHistoryVoicePlayer(nullptr, 0, 1, 10000).playVoices({{1, 0}});
}

TEST_F(MessageHistoryTest, AClickReplaysAPageAndCopiesItsText) {
  struct Case {
    const char* what;
    bool copyEnabled;
    std::vector<Rec> records;
    const char* style;
    std::u16string copied;  // what the clipboard holds afterwards ("-" untouched)
    std::vector<std::int32_t> resources;
  };
  const std::vector<Case> cases = {
      {"copying off: the voices only", false, {voice(8, 0), text(u"ab"), kEnd}, "kiv-msghist-page-button-active", u"-",
       {8}},
      {"a page without voice is inactive", false, {text(u"ab"), kEnd}, "kiv-msghist-page-button-inactive", u"-", {}},
      {"copying on: every page active, the base text copied",
       true,
       {text(u"a\nb"), mark(H::kLineBreak), mark(H::kRubyGroupOpen), textOf(H::kRubyBase, u"漢"),
        textOf(H::kRuby, u"かん"), mark(H::kRubyGroupClose), text(u"\U0001F600"), kEnd},
       "kiv-msghist-page-button-active",
       u"a\nb漢\U0001F600",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    history.clearRecords();
    vell::platform::setClipboardText(u"-");
    AudioManager audio{SecReader()};
    MessageHistoryVoicePlayer player(&audio, 0, 1, 10000);
    MessageHistoryBox& b = makeBox(c.records, c.copyEnabled);
    b.setVoicePlayer(&player);
    ASSERT_TRUE(buttonOf(0));
    EXPECT_EQ(buttonOf(0)->getClassName(), c.style);
    const Point p = centreOf(*buttonOf(0));
    click(p.x, p.y);
    std::u16string copied;
    vell::platform::getClipboardText(copied);
    EXPECT_EQ(copied, c.copied);
    std::vector<std::int32_t> resources;
    for (const auto& [id, sound] : audio.sounds()) resources.push_back(sound->resource());
    EXPECT_EQ(resources, c.resources);
    box.reset();
  }
}

class LoadRequests : public vell::core::ActionListener {
 public:
  void onAction(const vell::core::ActionEvent& e) override {
    events.push_back({e.values[0], e.values[1], e.values[2]});
    sources.push_back(e.source);
  }
  std::vector<std::array<std::int32_t, 3>> events;
  std::vector<const void*> sources;
};

TEST_F(MessageHistoryTest, OnlyAPointStillQueuedHasALoadButton) {
  context.setQueueLength(2);
  const std::uint32_t gone = pushPoint(1);
  const std::uint32_t older = pushPoint(2);
  const std::uint32_t newest = pushPoint(3);
  ASSERT_FALSE(context.isQueuedPoint(gone));
  MessageHistoryBox& b = makeBox({loadPoint(gone), text(u"a"), kEnd, loadPoint(older), text(u"b"), kEnd,
                                  loadPoint(newest), text(u"c"), kEnd, text(u"d"), kEnd});
  b.setScrollY(0);
  b.updateVisiblePages();
  b.setLoadEventKind(1);
  LoadRequests requests;
  b.addActionListener(&requests);
  ASSERT_TRUE(buttonOf(0) && buttonOf(1) && buttonOf(2));
  EXPECT_FALSE(buttonOf(0)->loadButton()) << "the point left the queue";
  ASSERT_TRUE(buttonOf(1)->loadButton());
  ASSERT_TRUE(buttonOf(2)->loadButton());
  EXPECT_EQ(buttonOf(1)->loadButton()->getText(), u"\u25B2");
  EXPECT_EQ(buttonOf(1)->loadButton()->getClassName(), "kiv-msghist-load-button");
  // Laid out by the page button's layout (the sheet's absolute place).
  EXPECT_EQ(placed(*buttonOf(1)->loadButton()), Rect(150, 0, 16, 16));
  const Point p = centreOf(*buttonOf(2)->loadButton());
  click(p.x, p.y);
  ASSERT_EQ(requests.events.size(), 1u);
  EXPECT_EQ(requests.events[0], (std::array<std::int32_t, 3>{1, static_cast<std::int32_t>(newest), 0}));
  EXPECT_EQ(requests.sources[0], vell::wul::eventSourceOf(&b));
  // A button made while its point was queued asks nothing once the point has gone.
  pushPoint(4);
  pushPoint(5);
  ASSERT_FALSE(context.isQueuedPoint(newest));
  click(p.x, p.y);
  EXPECT_EQ(requests.events.size(), 1u);
}

// ---------------------------------------------------------------- the window

class MessageHistoryWindowTest : public MessageHistoryTest {
 protected:
  void SetUp() override {
    MessageHistoryTest::SetUp();
    pause = std::make_shared<PauseState>();
    boxes = std::make_shared<TestBoxes>();
  }
  void TearDown() override {
    command.reset();
    MessageHistoryTest::TearDown();
  }
  MessageHistoryWindowWul& open(const std::vector<Rec>& records) {
    write(history, records);
    command = std::make_shared<UserCmdMsgHistWul>(&history, root.get(), pause, nullptr, UserCmdMsgHistWul::Options{},
                                                  &context, boxes);
    std::any none;
    EXPECT_TRUE(command->start(none));
    drain();
    EXPECT_TRUE(command->getWindow());
    return *command->getWindow();
  }
  void wheel(std::int32_t delta) {
    const Point p = centreOf(*command->getWindow()->box());
    in().mouseMoved(p.x, p.y);
    in().wheel(p.x, p.y, delta);
    drain();
  }
  bool running() const { return command->isRunning(); }

  std::shared_ptr<PauseState> pause;
  std::shared_ptr<TestBoxes> boxes;
  std::shared_ptr<UserCmdMsgHistWul> command;
};

TEST_F(MessageHistoryWindowTest, AnEmptyHistoryOpensAndAWheelNotchClosesIt) {
  MessageHistoryWindowWul& w = open({});
  EXPECT_TRUE((pause->count() > 0));
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.box()->pageButtons().empty());
  EXPECT_FALSE(w.scrollBar()->getTrack()->thumbModel().isEnabled()) << "nothing to scroll";
  wheel(-120);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.isClosingByWheel());
  advance(299);
  EXPECT_TRUE(running());
  advance(1);
  EXPECT_FALSE(running());
  EXPECT_FALSE((pause->count() > 0));
  EXPECT_FALSE(command->getWindow());
}

TEST_F(MessageHistoryWindowTest, TheWheelScrollsAndClosesAtTheNewestPage) {
  MessageHistoryWindowWul& w = open(manyPages(20));
  MessageHistoryBox& b = *w.box();
  const std::int32_t bottom = b.getMaxScrollY();
  EXPECT_EQ(b.getScrollY(), bottom);
  EXPECT_EQ(w.scrollBar()->getTrack()->getValue(), bottom);
  EXPECT_EQ(w.scrollBar()->getTrack()->getUnitIncrement(), 6 * 16);
  EXPECT_EQ(w.scrollBar()->getTrack()->getBlockIncrement(), kBoxHeight);
  // A notch away from the player: six lines of 16 up, animated.
  wheel(120);
  advance(500);
  EXPECT_EQ(b.getScrollY(), bottom - 96);
  // Less than a notch scrolls nothing.
  wheel(60);
  advance(500);
  EXPECT_EQ(b.getScrollY(), bottom - 96);
  // Towards the player, back to the bottom: it scrolls, it does not close.
  wheel(-120);
  advance(500);
  EXPECT_EQ(b.getScrollY(), bottom);
  EXPECT_TRUE(w.isVisible());
  // At the bottom a notch towards the player hides it; one away within 300 ms shows it again.
  wheel(-120);
  EXPECT_FALSE(w.isVisible());
  advance(200);
  wheel(120);
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isClosingByWheel());
  EXPECT_EQ(b.getScrollY(), bottom) << "shown where it was";
  advance(400);
  EXPECT_TRUE(running());
  // Each further notch towards the player gives it another 300 ms.
  wheel(-120);
  advance(200);
  wheel(-120);
  advance(200);
  EXPECT_TRUE(running());
  advance(100);
  EXPECT_FALSE(running());
}

TEST_F(MessageHistoryWindowTest, EscapeIsIgnoredWhileClosingByTheWheelTheRightButtonIsNot) {
  MessageHistoryWindowWul& w = open(manyPages(3));
  wheel(-120);
  ASSERT_TRUE(w.isClosingByWheel());
  press(27);
  EXPECT_TRUE(running());
  EXPECT_TRUE(w.isClosingByWheel());
  in().mousePressed(1, 5, 5, 2);
  in().mouseReleased(1, 5, 5, 0);
  drain();
  EXPECT_FALSE(running());
  EXPECT_FALSE((pause->count() > 0));
}

TEST_F(MessageHistoryWindowTest, EscapeTheRightButtonAndTheCloseButtonClose) {
  enum Act { kEscape, kRightOutside, kCloseButton };
  const std::vector<std::pair<const char*, Act>> cases = {
      {"Escape", kEscape}, {"the right button outside the window", kRightOutside}, {"the close button", kCloseButton}};
  for (const auto& [what, act] : cases) {
    SCOPED_TRACE(what);
    history.clearRecords();
    MessageHistoryWindowWul& w = open(manyPages(2));
    switch (act) {
      case kEscape:
        press(27);
        break;
      case kRightOutside:
        in().mouseMoved(2, 2);
        in().mousePressed(1, 2, 2, 2);
        drain();
        break;
      case kCloseButton: {
        const Point p = centreOf(*w.closeButton());
        click(p.x, p.y);
        break;
      }
    }
    EXPECT_FALSE(running());
    EXPECT_FALSE(pause->count() > 0);
    EXPECT_FALSE(command->getWindow());
  }
}

TEST_F(MessageHistoryWindowTest, TheScrollBarMovesTheBox) {
  MessageHistoryWindowWul& w = open(manyPages(20));
  w.scrollBar()->getTrack()->setValue(30, true);
  drain();
  EXPECT_EQ(w.box()->getScrollY(), 30);
  EXPECT_EQ(w.box()->pageButtons().front()->pageIndex(), 1u);
}

// ---------------------------------------------------------------- the jump back

struct JumpCase {
  const char* what;
  std::int32_t answer;
  // Before the answer: push more points (the asked one leaves the queue), or break the reads.
  bool pointLeaves = false;
  bool readsFail = false;
  // After: the holder's value, the newest serial (1 once the game was cleared), the notice shown.
  std::int32_t value;
  std::uint32_t serial;
  std::u16string notice;
  bool windowStays = false;
};

TEST_F(MessageHistoryWindowTest, ALoadButtonAsksAndJumpsBack) {
  const std::vector<JumpCase> cases = {
      {"No keeps the window", MessageBoxBase::kNo, false, false, 30, 3, u"", true},
      {"Yes loads the point and closes", MessageBoxBase::kYes, false, false, 10, 2, u""},
      {"a refused jump keeps the game and tells the player", MessageBoxBase::kYes, true, false, 50, 5,
       u"Failed to load game."},
      {"a broken jump clears the game and tells the player", MessageBoxBase::kYes, false, true, 0, 1,
       u"Failed to load game.\nThe program will restart."},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.what);
    history.clearRecords();
    boxes->asked.clear();
    holder = NumberHolder();
    context.setQueueLength(3);
    context.clearAll();
    const std::uint32_t serial = pushPoint(10);
    pushPoint(30);
    MessageHistoryWindowWul& w = open({loadPoint(serial), text(u"a"), kEnd});
    MessageHistoryPageButton* page = w.box()->pageButtons().at(0).get();
    ASSERT_TRUE(page->loadButton());
    const Point at = centreOf(*page->loadButton());
    click(at.x, at.y);
    ASSERT_EQ(boxes->open.size(), 1u);
    TestBox* question = boxes->open[0];
    EXPECT_EQ(question->text, u"Do you want to load the selected point?");
    EXPECT_EQ(question->flags, MessageBoxFactory::kYesNo);
    EXPECT_TRUE(question->shown);
    // While it asks, the window's children get no pointer input: a second request is not made.
    click(at.x, at.y);
    EXPECT_EQ(boxes->asked.size(), 1u);
    if (c.pointLeaves) {
      pushPoint(40);
      pushPoint(50);
      ASSERT_FALSE(context.isQueuedPoint(serial));
    }
    holder.failReads = c.readsFail;
    question->answer(c.answer);
    drain();
    holder.failReads = false;
    EXPECT_EQ(holder.value, c.value);
    EXPECT_EQ(context.getSerial(), c.serial);
    if (c.windowStays) {
      EXPECT_TRUE(running());
      EXPECT_TRUE(w.isOpen());
      EXPECT_TRUE(w.isInputEnabled());
      press(27);
      EXPECT_FALSE(running());
      continue;
    }
    EXPECT_FALSE(command->getWindow());
    if (c.notice.empty()) {
      EXPECT_TRUE(boxes->open.empty());
      EXPECT_FALSE(running());
      EXPECT_FALSE((pause->count() > 0));
      continue;
    }
    // The scenario stays paused until the player has read why.
    ASSERT_EQ(boxes->open.size(), 1u);
    TestBox* notice = boxes->open[0];
    EXPECT_EQ(notice->text, c.notice);
    EXPECT_EQ(notice->flags, MessageBoxFactory::kOk);
    EXPECT_TRUE(notice->shown);
    EXPECT_TRUE(running());
    EXPECT_TRUE((pause->count() > 0));
    notice->answer(MessageBoxBase::kOk);
    drain();
    EXPECT_FALSE(running());
    EXPECT_FALSE((pause->count() > 0));
  }
}

// ---------------------------------------------------------------- as drawn

// With the IPA font: the text in its colour inside each page's paddings, the voice mark in the
// corner of a page with a voice, nothing of a page out of view.
const char* const kDrawnSheet = R"(
font = TextRenderer { face: "IPAGothic"; height: 16px; };
.kiv-msghist-box { text-renderer: font; text-color: #ffffff00; line-text-width: 200px; view-line-count: 4;
                   page-padding-left: 20px; page-padding-top: 2px; voice-mark-left: 2px; voice-mark-top: 2px; }
.kiv-msghist-page-button-active { view: ButtonView { shape: FilledRectShape { color: #ff203040; border-width: 0px; }; }; }
.kiv-msghist-page-button-inactive { view: ButtonView { shape: FilledRectShape { color: #ff102030; border-width: 0px; }; }; }
)";

TEST_F(MessageHistoryTest, PagesAsDrawn) {
  loadSheet(kDrawnSheet);
  MessageHistoryBox& b = makeBox({text(u"一行目"), kEnd, voice(1, 0), text(u"声の行"), kEnd, text(u"最後"), kEnd});
  paint();
  const auto& image = *screen->getCanvas()->getImage();
  ASSERT_EQ(b.pageButtons().size(), 3u);
  // Yellow ink, blended over the dark pages.
  auto ink = [&](const Rect& r) {
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) {
        const std::uint32_t c = image.getPixelRgb(x, y);
        n += ((c >> 16) & 0xFF) > 0x90 && ((c >> 8) & 0xFF) > 0x90 && (c & 0xFF) < 0x60 ? 1 : 0;
      }
    return n;
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Rect r = placed(*b.pageButtons()[i]);
    // Text right of the left padding, under the top one.
    EXPECT_GT(ink(Rect(r.x + 20, r.y + 2, 48, 16)), 20);
    EXPECT_EQ(ink(Rect(r.x + 20, r.y, 48, 2)), 0);
    const std::uint32_t shape = i == 1 ? 0x203040u : 0x102030u;
    EXPECT_EQ(image.getPixelRgb(r.x + 100, r.y + 1), shape);
    // The voice mark in the corner of the page with a voice only.
    EXPECT_EQ(ink(Rect(r.x + 2, r.y + 2, 16, 16)) > 10, i == 1);
  }
  if (HasFailure()) vell::testsupport::dumpImage(image, "message_history_pages");
}

}  // namespace
}  // namespace kiv
