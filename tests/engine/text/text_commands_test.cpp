// The text commands played: message text into the default window and its reveal on the virtual
// clock, fast-forward, auto-update, formatted values, ruby, the waiting list saved and loaded,
// skipping, clearing with its save point, and selection.
#include <gtest/gtest.h>

#include "framework/io/io_exception.h"
#include "framework/platform/headless/headless.h"
#include "tests/engine/text/text_scene.h"

namespace texttest {
namespace {

using vell::platform::headless::nowMs;
using vell::testsupport::deliverMessages;
using vell::testsupport::runPassesUntil;

// Names the layer a command acts on as its option 0. The command comes in by value, so a caller's
// own object, such as an entry of a const case table, stays as it was.
Command target(Command c, std::int32_t id) { return c.option(0, value::integer(id)); }

// Each test fills a StreamBuilder with commands, hands it to scene() or play(), and then looks at
// the layers the run left behind. The current scene is kept in scene_, and area(), decoder() and
// executing() read it through that pointer, so they may be called only after scene() or play().
class Commands : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE));
  }
  // The scene has to go before the base class takes its environment down. Left to the member's
  // destructor it would live longer, because gtest destroys the fixture only after TearDown has
  // returned.
  void TearDown() override {
    scene_.reset();
    HeadlessTest::TearDown();
  }
  // The scene on the stream, ended by the end command; not started.
  TextScene& scene(StreamBuilder& s, const std::vector<NamedPicture>& pictures = {}) {
    // The end command is appended to the caller's own builder, so a builder serves for one scene;
    // passed a second time it would carry two end commands.
    s.command(0x01);
    // Destroys the previous scene first. With the assignment alone, the new scene would be built
    // on the same folder while the old one was still alive, which matters to the tests that call
    // this in a loop. References to the earlier scene dangle from here on.
    scene_.reset();
    scene_ = std::make_unique<TextScene>(folder.path, s, InterpScenarioPlan{}, pictures);
    return *scene_;
  }
  // Builds the scene and runs it to its end. It uses EXPECT_TRUE because gtest's ASSERT macros
  // return without a value and so don't compile in a function that returns one; a failed run is
  // reported, but the test goes on.
  TextScene& play(StreamBuilder& s, const std::vector<NamedPicture>& pictures = {}) {
    TextScene& sc = scene(s, pictures);
    EXPECT_TRUE(sc.play());
    return sc;
  }
  std::shared_ptr<TextAreaLayer> area(std::int32_t id) const { return scene_->layer<TextAreaLayer>(id); }
  kiv::Decoder& decoder() const { return *scene_->run->decoder; }
  // True only in the plain executing state. A command held by a pause is in kExecutingPaused and
  // gives false here even though its code is the current one.
  bool executing(std::int32_t code) const {
    return decoder().state() == kiv::Decoder::kExecuting && decoder().currentCode() == code;
  }

  TempFolder folder;
  std::unique_ptr<TextScene> scene_;
};

TEST_F(Commands, TextGoesToTheDefaultWindowOneElementEveryFifteenMillisecondsTimesTheSpeed) {
  // The speed is a percentage of the 15 ms step: 100 gives 15 ms an element and 200 gives 30 ms.
  for (const std::int32_t speed : {100, 200}) {
    StreamBuilder s;
    s.text(u"Hello");
    TextScene& sc = scene(s);
    *sc.messageSpeed = speed;
    ASSERT_TRUE(sc.start());
    // Message text has no command number of its own in the stream and runs under the code -1.
    ASSERT_TRUE(sc.run->runUntilExecuting(-1));
    const auto a = area(-2);
    ASSERT_EQ(a, sc.area);
    EXPECT_EQ(a->getText(), u"Hello");
    EXPECT_EQ(a->shownCount(), 1u);
    const std::uint64_t start = nowMs();
    ASSERT_TRUE(runPassesUntil([&] { return !a->isRevealing(); }));
    // The first letter is already visible when the clock is read, so five letters take four steps:
    // 60 ms at speed 100 and 120 ms at speed 200.
    EXPECT_EQ(nowMs() - start, 4u * 15u * static_cast<std::uint64_t>(speed) / 100u) << speed;
    EXPECT_EQ(a->shownCount(), 5u);
    EXPECT_TRUE(executing(-1)) << "the end of the reveal is posted, not delivered yet";
    // Only now does the message about the finished reveal reach the command and end it; until then
    // the area is done but the command still counts as executing.
    deliverMessages();
    EXPECT_FALSE(executing(-1));
    EXPECT_TRUE(sc.run->runUntilStopped());
  }
}

// The message window breaks its lines by the line-start and line-end rules: in 20-pixel kana on
// the window's 400 pixels, "。" as the 21st character takes the 20th with it to the next line,
// and "「" as the 20th goes to the next line itself.
TEST_F(Commands, TheMessageWindowKeepsPunctuationFromALineStartAndOpeningBracketsFromALineEnd) {
  // Twenty kana of 20 pixels fill the 400 pixels exactly. In stop the full stop has index 20, the
  // first place past the edge. In bracket one kana is dropped first, so the bracket has index 19,
  // the last place on the line.
  const std::u16string kana20(20, u'\x3042');
  const std::u16string stop = kana20 + u"\x3002\x3042";
  const std::u16string bracket = kana20.substr(1) + u"\x300C\x3042";
  for (const std::u16string& text : {kana20 + u"\x3042", stop, bracket}) {
    StreamBuilder s;
    // The function is written texttest::text because the loop variable text hides it here. Option
    // 1 sets the font and option 4 the size that the 20-pixel arithmetic depends on.
    s.command(Command(0x200).option(1, texttest::text(u"IPAGothic")).option(4, value::integer(20))).text(text);
    TextScene& sc = scene(s);
    // Forced speed shows the text without a timed reveal; only the layout matters in this test.
    sc.run->execSpeed.mode = kiv::ExecSpeed::kForced;
    ASSERT_TRUE(sc.play());
    const auto& e = sc.area->elements();
    ASSERT_EQ(e.size(), text.size());
    // Guards the arithmetic below: with a font of another advance the line would not be full at 20
    // characters and the expected breaks would mean nothing.
    ASSERT_EQ(e[0]->advance, 20);
    std::vector<std::int32_t> lines;
    for (const auto& element : e) lines.push_back(element->line);
    // Plain kana fill the first line with 20; the rules move one more to the second.
    const std::size_t first = text == stop || text == bracket ? 19 : 20;
    std::vector<std::int32_t> expected(text.size(), 1);
    std::fill_n(expected.begin(), first, 0);
    EXPECT_EQ(lines, expected) << (text == stop ? "stop" : text == bracket ? "bracket" : "plain");
    EXPECT_EQ(e[first]->x, 0) << "the second line starts with the moved character";
  }
}

TEST_F(Commands, FastForwardShowsTheTextAtOnce) {
  StreamBuilder s;
  s.text(u"Skipped over");
  TextScene& sc = scene(s);
  sc.run->execSpeed.mode = kiv::ExecSpeed::kForced;
  const std::uint64_t start = nowMs();
  ASSERT_TRUE(sc.play());
  // 15 ms is one reveal step at speed 100, so less than that on the virtual clock means that no
  // element was waited for.
  EXPECT_LT(nowMs() - start, 15u);
  EXPECT_EQ(sc.area->shownCount(), sc.area->elementCount());
  EXPECT_FALSE(sc.area->isRevealing());
}

TEST_F(Commands, WithoutAutoUpdateTextWaitsUnrevealedForTheRevealCommand) {
  StreamBuilder s;
  // A true option 1 of 0x215 switches auto-update off. The text command then ends without
  // revealing anything, which is what lets the run get as far as 0x213.
  s.command(Command(0x215).option(1, value::boolean(true)))
      .text(u"abc")
      .command(0x213);
  TextScene& sc = scene(s);
  ASSERT_TRUE(sc.start());
  ASSERT_TRUE(sc.run->runUntilExecuting(0x213));
  EXPECT_EQ(sc.area->autoUpdate(), 0);
  EXPECT_EQ(sc.area->elementCount(), 3u);
  EXPECT_EQ(sc.area->shownCount(), 1u) << "0x213 started the reveal";
  // The reveal command waits for the one area it started, and the list empties again once that
  // area is fully shown.
  EXPECT_EQ(sc.textCommands->waiting().size(), 1u);
  EXPECT_TRUE(sc.run->runUntilStopped());
  EXPECT_EQ(sc.area->shownCount(), 3u);
  EXPECT_TRUE(sc.textCommands->waiting().empty());
}

TEST_F(Commands, FormattedValuesArePaddedToTheWidthAndSkippedWhileTheConditionIsFalse) {
  StreamBuilder s;
  // Option 3 is the width for its command. Integers are filled with zeros on the left, 42 to
  // 00042, and texts with spaces on the right, "ab" to "ab" and three spaces. Option 4 switches
  // the following values off or on: 7, "hidden" and the first 2.5 fall under false, and the second
  // 2.5 is printed after true. Auto-update is off, so the commands don't wait for reveals.
  s.command(Command(0x215).option(1, value::boolean(true)))
      .command(Command(0x1F6).option(3, value::integer(5)).option(1, value::integer(42)))
      .command(Command(0x1F6).option(3, value::integer(5)).option(2, text(u"ab")).option(2, text(u"|")))
      .command(Command(0x1F6)
                   .option(2, text(u"<"))
                   .option(4, value::boolean(false))
                   .option(1, value::integer(7))
                   .option(2, text(u"hidden"))
                   .option(5, value::real(2.5))
                   .option(4, value::boolean(true))
                   .option(5, value::real(2.5))
                   .option(2, text(u">")))
      .command(Command(0x1F6).option(3, value::integer(500)).option(2, text(u"x")))
      .command(Command(0x1F6).option(3, value::integer(100)).option(1, value::integer(1)));
  TextScene& sc = play(s);
  const std::u16string t = sc.area->getText();
  ASSERT_GE(t.size(), 20u);
  EXPECT_EQ(t.substr(0, 20), u"00042ab   |    <2.5>");
  // The first four parts take 5 characters each: 00042, the padded "ab", the padded bar and
  // "<2.5>". The text "x" follows with 100 characters, and the integer asks for 100 but gets 65,
  // making 185 in all.
  ASSERT_EQ(t.size(), 20u + 100u + 65u) << "a width of 500 counts as 100";
  EXPECT_EQ(t.substr(20, 100), u"x" + std::u16string(99, u' '));
  EXPECT_EQ(t.substr(120), std::u16string(64, u'0') + u"1") << "integers have at most 65 characters";
}

TEST_F(Commands, RubyPairsAreTheSmallerCountAndNoRubyAppendsNothing) {
  StreamBuilder s;
  // Two base texts against three ruby texts make two pairs, "ab" with "x" and "c" with "y"; "z"
  // has no partner. The second command has a base but no ruby, so not even its base text appears.
  s.command(Command(0x1F9)
                .option(1, text(u"ab"))
                .option(1, text(u"c"))
                .option(2, text(u"x"))
                .option(2, text(u"y"))
                .option(2, text(u"z")))
      .command(Command(0x1F9).option(1, text(u"lost")));
  TextScene& sc = play(s);
  EXPECT_EQ(sc.area->getText(), u"abc");
  const auto& e = sc.area->elements();
  ASSERT_EQ(e.size(), 3u);
  ASSERT_TRUE(e[0]->rubyText && e[2]->rubyText);
  // One ruby belongs to a whole base text: "a" and "b" share the same object, "c" has its own, and
  // the pairs of one command are tied together by an equal group.
  EXPECT_EQ(e[0]->rubyText, e[1]->rubyText);
  EXPECT_NE(e[0]->rubyText, e[2]->rubyText);
  EXPECT_EQ(e[0]->rubyText->group, e[2]->rubyText->group);
}

TEST_F(Commands, RevealWithoutWaitingOrShowingAllEndsAtOnce) {
  StreamBuilder s;
  // The first 0x213 has option 2 and starts a reveal without waiting, so the 0x214 behind it does
  // the waiting. The second 0x213 has option 3 and shows everything at once, which leaves the last
  // 0x214 nothing to wait for.
  s.command(Command(0x215).option(1, value::boolean(true)))
      .text(u"abcdef")
      .command(Command(0x213).option(2, value::boolean(true)))
      .command(0x214)
      .command(Command(0x1F7))
      .text(u"ghi")
      .command(Command(0x213).option(3, value::boolean(true)))
      .command(0x214);
  TextScene& sc = scene(s);
  ASSERT_TRUE(sc.start());
  // Reached while the reveal is still at its first letter, which shows that the 0x213 before it
  // ended without waiting.
  ASSERT_TRUE(sc.run->runUntilExecuting(0x214));
  EXPECT_TRUE(sc.area->isRevealing()) << "the no-wait reveal runs on";
  EXPECT_EQ(sc.area->shownCount(), 1u);
  EXPECT_EQ(sc.textCommands->waiting().size(), 1u) << "0x214 waits for it";
  ASSERT_TRUE(sc.run->runUntilStopped());
  // The first six letters are gone because 0x1F7 between the two parts empties the area.
  EXPECT_EQ(sc.area->getText(), u"ghi");
  EXPECT_EQ(sc.area->shownCount(), 3u);
}

TEST_F(Commands, WaitingForAreasThatAreNotRevealingEndsAtOnce) {
  StreamBuilder s;
  // Tried both with option 1 and without any option, since neither form may hold the stream when
  // no area is revealing.
  s.command(Command(0x214).option(1, value::boolean(true))).command(0x214);
  TextScene& sc = scene(s);
  const std::uint64_t start = nowMs();
  ASSERT_TRUE(sc.play());
  EXPECT_LT(nowMs() - start, 15u);
}

// Two areas revealing while 0x214 waits for both.
StreamBuilder twoRevealingAreas() {
  StreamBuilder s;
  for (const std::int32_t id : {10, 11})
    s.command(target(Command(0x1F0), id)).command(target(Command(0x215), id).option(1, value::boolean(true)));
  // Auto-update was switched off on both areas above, so these texts stay unrevealed and don't
  // hold the stream. 0x213 then starts both areas together and, with option 2, ends at once, so
  // that 0x214 begins while both are still revealing.
  s.command(target(Command(0x1F6), 10).option(2, text(u"abcdef")))
      .command(target(Command(0x1F6), 11).option(2, text(u"uvwxyz")))
      .command(Command(0x213).option(0, value::integer(10)).option(0, value::integer(11)).option(2, value::boolean(true)))
      .command(Command(0x214).option(0, value::integer(10)).option(0, value::integer(11)));
  return s;
}

TEST_F(Commands, ASaveWhileWaitingHoldsTheAwaitedIdsAndALoadWhilePausedKeepsThemStopped) {
  StreamBuilder s = twoRevealingAreas();
  TextScene& sc = scene(s);
  ASSERT_TRUE(sc.start());
  ASSERT_TRUE(sc.run->runUntilExecuting(0x214));
  ASSERT_EQ(sc.textCommands->waiting().size(), 2u);
  vell::io::ByteArrayOutputStream state;
  sc.textCommands->writeState(state);
  // The form is a 32-bit count and then the ids, low byte first: 2, then 10, then 11, in the order
  // the command named them.
  EXPECT_EQ(Bytes(state.buffer(), state.buffer() + state.length()),
            (Bytes{2, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0}));
  Bytes saved;
  ASSERT_TRUE(sc.run->save(saved));

  sc.run->pauseState->pause();
  // The pause is carried out by a message, so the pause count rises only after delivery. The load
  // below has to find the decoder already paused.
  deliverMessages();
  ASSERT_GT(decoder().pauseCount(), 0);
  ASSERT_TRUE(sc.run->load(saved));
  // Looked up after the load, so the checks apply to the areas as the load left them.
  const auto a = area(10), b = area(11);
  ASSERT_TRUE(a && b);
  // A command restored under a pause may report either state, and executing() alone covers only
  // the first.
  EXPECT_TRUE(executing(0x214) || decoder().state() == kiv::Decoder::kExecutingPaused);
  EXPECT_EQ(sc.textCommands->waiting().size(), 2u);
  EXPECT_FALSE(a->isRevealing());
  EXPECT_FALSE(b->isRevealing());
  const std::uint32_t shown = a->shownCount();
  // At 15 ms an element, 200 ms is more than six letters need, so a reveal that was still running
  // would show in the count.
  sc.run->runForMs(200);
  EXPECT_EQ(a->shownCount(), shown) << "stopped until the game resumes";

  sc.run->pauseState->resume();
  // Resuming also works through a message; the areas go on revealing only after it is delivered.
  deliverMessages();
  EXPECT_TRUE(a->isRevealing());
  EXPECT_TRUE(b->isRevealing());
  ASSERT_TRUE(sc.run->runUntilStopped());
  EXPECT_EQ(a->shownCount(), 6u);
  EXPECT_EQ(b->shownCount(), 6u);
}

TEST_F(Commands, ASaveWhoseAwaitedAreasWereAllDeletedStillLoadsAndEndsTheCommand) {
  StreamBuilder s;
  // Auto-update is left on here, so 0x1F6 starts the reveal itself and is the command that waits
  // for it.
  s.command(target(Command(0x1F0), 10)).command(target(Command(0x1F6), 10).option(2, text(u"abcdef")));
  TextScene& sc = scene(s);
  ASSERT_TRUE(sc.start());
  ASSERT_TRUE(sc.run->runUntilExecuting(0x1F6));
  ASSERT_EQ(sc.textCommands->waiting().size(), 1u);
  sc.layers.deleteLayer(10);
  vell::io::ByteArrayOutputStream state;
  sc.textCommands->writeState(state);
  // A deleted area is left out of the list, which leaves a count of zero. This differs from a
  // command that never awaited anything, for which writeState throws.
  EXPECT_EQ(Bytes(state.buffer(), state.buffer() + state.length()), (Bytes{0, 0, 0, 0}));
  Bytes saved;
  ASSERT_TRUE(sc.run->save(saved));
  ASSERT_TRUE(sc.run->load(saved));
  EXPECT_TRUE(sc.textCommands->waiting().empty());
  // Loading a zero count ends the command during the load itself; no message has to be delivered
  // first.
  EXPECT_FALSE(executing(0x1F6)) << "nothing is left to wait for";
  EXPECT_TRUE(sc.run->runUntilStopped());
}

TEST_F(Commands, ReadingTheRunningStateRefusesShortDataAndIdsOfOtherLayers) {
  StreamBuilder s;
  // Makes layer 5 an image layer, so that the id 5 below exists but is not a text area.
  s.command(Command(0x180).option(0, value::integer(5)));
  TextScene& sc = play(s);
  // Feeds raw bytes to the reader as if they were the saved state of a running 0x214.
  const auto read = [&](const Bytes& b) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(b.data(), b.size()));
    sc.textCommands->readState(in, 0x214, decoder().reader(), decoder(), false);
  };
  // The count breaks off after two of its four bytes; in the next case the count is whole and the
  // id breaks off after one byte. Both are format errors, while a complete id that names no text
  // area gives the more general IOException.
  EXPECT_THROW(read(Bytes{1, 0}), vell::io::IOFormatException);
  EXPECT_THROW(read(Bytes{1, 0, 0, 0, 0xFE}), vell::io::IOFormatException);
  EXPECT_THROW(read(Bytes{1, 0, 0, 0, 5, 0, 0, 0}), vell::io::IOException) << "an image layer";
  EXPECT_THROW(read(Bytes{1, 0, 0, 0, 9, 0, 0, 0}), vell::io::IOException) << "no layer";
  // A refused state must not leave ids behind in the list, not even after several failed reads.
  EXPECT_TRUE(sc.textCommands->waiting().empty());
  vell::io::ByteArrayOutputStream out;
  EXPECT_THROW(sc.textCommands->writeState(out), vell::io::IOException) << "nothing awaited";
}

TEST_F(Commands, SkippingShowsEveryAwaitedAreaAndAbortingLeavesThemPartlyShown) {
  for (const bool skip : {true, false}) {
    StreamBuilder s = twoRevealingAreas();
    TextScene& sc = scene(s);
    ASSERT_TRUE(sc.start());
    ASSERT_TRUE(sc.run->runUntilExecuting(0x214));
    // 20 ms covers one 15 ms step, so the first area stands at two of six letters when the wait is
    // cut short.
    sc.run->runForMs(20);
    const auto a = area(10), b = area(11);
    // Both calls end the command directly: the checks that follow pass without messages being
    // delivered. They differ in what they leave on screen, all six letters after skipFeed and the
    // partial text after abort.
    if (skip)
      sc.textCommands->skipFeed();
    else
      sc.textCommands->abort();
    EXPECT_TRUE(sc.textCommands->waiting().empty());
    EXPECT_FALSE(executing(0x214));
    // The command must also stop listening to the area; otherwise a later end of the reveal would
    // still report to a wait that is over.
    EXPECT_TRUE(a->listeners().empty());
    if (skip) {
      EXPECT_EQ(a->shownCount(), 6u);
      EXPECT_EQ(b->shownCount(), 6u);
    } else {
      EXPECT_EQ(a->shownCount(), 2u);
      EXPECT_LT(b->shownCount(), 6u);
    }
  }
}

TEST_F(Commands, ClearingPushesASavePointAfterTheCommandEndsUnlessSwitchedOff) {
  StreamBuilder s;
  // Of the six clears, the first, fourth and sixth push a save point. The second switches the
  // setting off by option 1, so the bare third pushes none. Option 2 decides for its own command
  // alone: true pushes in the fourth although the setting is off, and false holds back the fifth,
  // which switches the setting on again for the sixth.
  s.text(u"one")
      .command(0x21A)
      .text(u"two")
      .command(Command(0x21A).option(1, value::boolean(false)))
      .command(0x21A)
      .command(Command(0x21A).option(2, value::boolean(true)))
      .command(Command(0x21A).option(1, value::boolean(true)).option(2, value::boolean(false)))
      .command(0x21A);
  TextScene& sc = play(s);
  EXPECT_EQ(sc.savePoints, 3u);
  for (const auto state : sc.statesAtSavePoint) EXPECT_NE(state, kiv::Decoder::kExecuting) << "already ended";
  EXPECT_TRUE(sc.textCommands->savePointOnClear());
  EXPECT_EQ(sc.area->elementCount(), 0u);
}

TEST_F(Commands, ClearingTheListedAreasOnly) {
  StreamBuilder s;
  // Both areas get text first, so that the untouched default area proves something. Only area 10
  // is named in the clear, and option 2 keeps it from pushing a save point.
  s.command(target(Command(0x1F0), 10))
      .command(target(Command(0x1F6), 10).option(2, text(u"ten")))
      .text(u"default")
      .command(Command(0x21A).option(0, value::integer(10)).option(2, value::boolean(false)));
  TextScene& sc = play(s);
  EXPECT_EQ(area(10)->elementCount(), 0u);
  EXPECT_EQ(sc.area->getText(), u"default");
}

TEST_F(Commands, SelectingAnotherKindOfLayerDropsTheTextUntilAnAreaIsSelected) {
  StreamBuilder s;
  // Layer 5 is no text area, so selecting it leaves nothing selected and the text is dropped. A
  // 0x212 without an id does not bring the default area back either. Text arrives again only after
  // 10, and later the default -2, are selected by id.
  s.command(Command(0x180).option(0, value::integer(5)))
      .command(Command(0x212).option(0, value::integer(5)))
      .text(u"lost")
      .command(0x212)
      .text(u"also lost")
      .command(target(Command(0x1F0), 10))
      .command(Command(0x212).option(0, value::integer(10)))
      .text(u"ten")
      .command(Command(0x212).option(0, value::integer(-2)))
      .text(u"default");
  TextScene& sc = play(s);
  EXPECT_EQ(area(10)->getText(), u"ten");
  EXPECT_EQ(sc.area->getText(), u"default");
}

TEST_F(Commands, LinesTabsAndInlineImagesAppendOneElementEach) {
  StreamBuilder s;
  // Six commands give five elements, because the 0x210 with picture -1 appends nothing. The other
  // 0x210 takes picture 0, the only one supplied, and its option 2 moves it 3 pixels below the
  // base line.
  s.text(u"a")
      .command(0x1F8)
      .command(0x1FD)
      .command(Command(0x210).option(1, value::integer(-1)))
      .command(Command(0x210).option(1, value::integer(0)).option(2, value::integer(3)))
      .command(0x211);
  TextScene& sc = play(s, {{"mark", filled<vell::image::ImageBARGB>(12, 10, 0xFF00FF00)}});
  const auto& e = sc.area->elements();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[1]->code, 10);
  EXPECT_EQ(e[2]->code, 9);
  EXPECT_TRUE(e[3]->isImage());
  EXPECT_EQ(e[3]->advance, 12);
  EXPECT_EQ(e[3]->height - e[3]->ascent, 3) << "the offset below the base line";
  EXPECT_EQ(e[4]->code, 31) << "0x211 without amounts appends only the indent mark";
}

TEST_F(Commands, WaitsStackPerArea) {
  StreamBuilder s;
  // 0x216 puts the former wait of 15 on the stack and makes 40 current. The 0x218 and 0x217 after
  // it cancel each other out, so 40 is current again with 15 beneath it.
  s.command(Command(0x216).option(1, value::integer(40)))
      .command(0x218)
      .command(0x217)
      .command(Command(0x219).option(1, value::boolean(false)))
      .command(Command(0x215).option(1, value::boolean(true)).option(2, value::boolean(true)));
  TextScene& sc = play(s);
  EXPECT_EQ(sc.area->currentWait(), 40);
  EXPECT_EQ(sc.area->waitStack(), (std::vector<std::int32_t>{15}));
  EXPECT_FALSE(sc.area->historyRecording());
  // In that 0x215, option 1 asks for 0 and option 2, coming later, for 1; the later one stands.
  EXPECT_EQ(sc.area->autoUpdate(), 1) << "the last true option decides";
}

// ---- Creation and attributes

TEST_F(Commands, CreatingPlacesTheAreaUnderItsParentWithTheGivenRectangle) {
  StreamBuilder s;
  s.command(Command(0x1F0).option(5, value::integer(90)))  // no id: nothing
      .command(target(Command(0x1F0), 10).option(5, value::integer(90)))
      .command(target(Command(0x1F0), 11).option(6, value::integer(1)).option(4, value::integer(600)))
      .command(target(Command(0x1F0), -2).option(4, value::integer(10)));
  TextScene& sc = play(s);
  EXPECT_EQ(sc.layers.findLayersByType("TextAreaLayer"), (std::vector<std::int32_t>{-2, 10, 11}));
  const auto a = area(10);
  // Only the height was given, as 90; the width is the default 400.
  EXPECT_EQ(a->textRect(), vell::Rect(0, 0, 400, 90));
  EXPECT_EQ(a->getParent(), sc.screenArea.get());
  EXPECT_EQ(a->getValue(kiv::attr::kZ), -10.0);
  // Option 6 of 1 centres the box on the origin: a width of 600 puts its left edge at -600 / 2 =
  // -300.
  EXPECT_EQ(area(11)->textBox().x, -300);
  EXPECT_EQ(sc.area->textRect(), vell::Rect(0, 0, 400, 200)) << "the system layer is not replaced";
  EXPECT_EQ(area(-2), sc.area);
}

TEST_F(Commands, CreatingOverAnotherLayerReplacesIt) {
  StreamBuilder s;
  // Layer 5 first exists as another kind, so a text area can be found under that id only if the
  // second command replaced it.
  s.command(Command(0x180).option(0, value::integer(5))).command(target(Command(0x1F0), 5));
  play(s);
  EXPECT_TRUE(area(5));
}

TEST_F(Commands, ModifyingMovesClearsAndSetsTheBackground) {
  StreamBuilder s;
  // The area is given text and a background with id 3 before it is modified. Without them, an
  // empty area and a single remaining background would show nothing about what 0x1F1 does.
  s.command(target(Command(0x1F0), 10).option(10, value::integer(0)))
      .command(target(Command(0x1F6), 10).option(2, text(u"text")))
      .command(target(Command(0x1F4), 10).option(1, value::integer(0)).option(2, value::integer(3)))
      .command(target(Command(0x1F1), 10)
                   .option(10, value::integer(-1))
                   .option(8, value::boolean(true))
                   .option(12, value::integer(300))
                   .option(11, value::boolean(true)))
      .command(target(Command(0x1F1), 10).option(1, value::integer(99)));
  TextScene& sc = play(s, {{"bg", filled<vell::image::ImageBARGB>(40, 30, 0xFF204060)}});
  const auto a = area(10);
  EXPECT_EQ(a->elementCount(), 0u) << "turning vertical clears the text";
  EXPECT_TRUE(a->isVertical());
  EXPECT_EQ(a->textRect().width, -1);
  EXPECT_EQ(a->autoLengths()[0], 300);
  ASSERT_EQ(a->backgrounds().backgrounds().size(), 1u) << "only background 0 went";
  EXPECT_EQ(a->backgrounds().backgrounds().begin()->first, 3);
  // No layer 99 is created in this stream. The area loses its parent but can still be found by its
  // id.
  EXPECT_EQ(a->getParent(), nullptr) << "a parent without a component leaves it detached";
  (void)sc;
}

TEST_F(Commands, BackgroundAttributesAreAddressableOnlyWhenAsked) {
  StreamBuilder s;
  // Without option 2 the background gets id 0, and without option 3 its attributes get no place in
  // the area's numbering. The second one asks for the indices from 90 on.
  s.command(Command(0x1F4).option(1, value::integer(0)))
      .command(Command(0x1F4).option(1, value::integer(0)).option(2, value::integer(1)).option(3, value::integer(90)))
      .command(Command(0x1F5)
                   .option(1, value::integer(0))
                   .option(1, value::integer(0))
                   .option(1, value::integer(0))
                   .option(1, value::integer(0))
                   .option(2, value::integer(4))
                   .option(6, value::integer(2)));
  TextScene& sc = play(s, {{"bg", filled<vell::image::ImageBARGB>(8, 8, 0xFF204060)}});
  const auto& bgs = sc.area->backgrounds().backgrounds();
  ASSERT_EQ(bgs.size(), 3u);
  EXPECT_FALSE(bgs.at(0)->addressable);
  EXPECT_TRUE(bgs.at(1)->addressable);
  EXPECT_EQ(bgs.at(1)->firstIndex, 90);
  EXPECT_NE(sc.area->getAttributeInfo(90), nullptr);
  const auto& tile = *bgs.at(2);
  ASSERT_EQ(tile.getKind(), 1);
  // The nine values from index 1 are the pictures of the tile. The command names four, all picture
  // 0, and the remaining five hold -1 for none. The 4 of option 2 comes after them at index 10.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tile.values[1 + i], 0.0) << i;
  for (int i = 4; i < 9; ++i) EXPECT_EQ(tile.values[1 + i], -1.0) << i;
  EXPECT_EQ(tile.values[10], 4.0);
}

TEST_F(Commands, EnlargingStopsAt1024AndShrinkingAt64) {
  StreamBuilder s;
  // Each step adds 64 to the initial 256, so 12 steps reach 1024 and 14 would give 1152 without
  // the limit.
  for (int i = 0; i < 14; ++i) s.command(0x202);
  TextScene& sc = play(s);
  EXPECT_EQ(sc.area->getCharAtr().scale, 1024);
  StreamBuilder t;
  // Three steps down from 256 reach 64; without the limit the fifth would end at -64.
  for (int i = 0; i < 5; ++i) t.command(0x203);
  // This destroys the first scene, so sc must not be used after this line.
  TextScene& tc = play(t);
  EXPECT_EQ(tc.area->getCharAtr().scale, 64);
}

// The commands that change an area and wait for nothing, on area 10 named by the target option
// while the default area stays selected: each after the commands that put what it changes in the
// opposite state.
TEST_F(Commands, EachSettingCommandChangesWhatItIsFor) {
  using kiv::textarealayer::GlyphOffset;
  using kiv::textarealayer::GlyphOutline;
  // 0x200 begins every case with an edge colour (alpha 0) and a body outline and offset, which
  // the edge commands keep and reset.
  CharAtr start = CharAtr::baseDefaults();
  // These values are what options 6, 18 and 21 of the 0x200 in the loop below produce; a change to
  // one side needs the same change to the other.
  start.edgeColor = 0x00123456;
  start.bodyOutline = {3, 0, 1};
  start.bodyOffset = {1, 0};
  // Works on a copy of the starting attributes, so each expected value holds exactly its own
  // change and no case influences another.
  const auto with = [&](const std::function<void(CharAtr&)>& change) {
    CharAtr a = start;
    change(a);
    return a;
  };
  // Describes what the edge commands have in common: the alpha is replaced while the colour below
  // it stays, so 0x00123456 becomes 0xFF123456 with alpha 255, and the body outline and offset go
  // back to plain.
  const auto edge = [](std::uint32_t alpha, GlyphOutline outline, GlyphOffset offset) {
    // Captures by value because the returned function runs after the parameters of this call are
    // gone.
    return [=](CharAtr& a) {
      a.edgeColor = (a.edgeColor & 0x00FFFFFFu) | (alpha << 24);
      a.bodyOutline = {0, 0, 1};
      a.bodyOffset = {0, 0};
      a.edgeOutline = outline;
      a.edgeOffset = offset;
    };
  };
  const auto backgroundIds = [](const TextAreaLayer& a) {
    std::vector<std::int32_t> ids;
    for (const auto& [id, b] : a.backgrounds().backgrounds()) ids.push_back(id);
    return ids;
  };
  const auto indent = [](const TextAreaLayer& a) {
    const auto& i = *a.layouter().defaultAutoIndent();
    return std::array<std::int32_t, 3>{i.kind, i.value, i.extra};
  };
  // One row of the table: the commands in before prepare the opposite state, command is the one
  // under test, and check looks at area 10 after the run.
  struct Case {
    const char* what;
    std::vector<std::uint16_t> before;  // bare commands on area 10
    Command command;                   // given area 10 as its target
    std::function<void(const TextAreaLayer&)> check;
  };
  // Compares the complete attribute set, so a command that changes one field too many fails as
  // well.
  const auto attributes = [](CharAtr expected) {
    return [expected](const TextAreaLayer& a) { EXPECT_EQ(a.getCharAtr(), expected); };
  };
  // The commands that switch something off run after all four switches are on. For 0x205 the
  // weight, flag3 and flag4 must survive and only italic may fall, which a test starting from
  // plain attributes could not tell.
  const Case cases[] = {
      {"0x202", {}, Command(0x202), attributes(with([](CharAtr& a) { a.scale = 320; }))},
      {"0x203", {}, Command(0x203), attributes(with([](CharAtr& a) { a.scale = 192; }))},
      {"0x204", {}, Command(0x204), attributes(with([](CharAtr& a) { a.italic = true; }))},
      {"0x205", {0x204, 0x206, 0x208, 0x20A}, Command(0x205),
       attributes(with([](CharAtr& a) { a.weight = 700;
         a.flag3 = a.flag4 = true; }))},
      {"0x206", {}, Command(0x206), attributes(with([](CharAtr& a) { a.weight = 700; }))},
      {"0x207", {0x204, 0x206, 0x208, 0x20A}, Command(0x207),
       attributes(with([](CharAtr& a) { a.italic = a.flag3 = a.flag4 = true; }))},
      {"0x208", {}, Command(0x208), attributes(with([](CharAtr& a) { a.flag3 = true; }))},
      {"0x209", {0x204, 0x206, 0x208, 0x20A}, Command(0x209),
       attributes(with([](CharAtr& a) { a.italic = a.flag4 = true;
         a.weight = 700; }))},
      {"0x20A", {}, Command(0x20A), attributes(with([](CharAtr& a) { a.flag4 = true; }))},
      {"0x20B", {0x204, 0x206, 0x208, 0x20A}, Command(0x20B),
       attributes(with([](CharAtr& a) { a.italic = a.flag3 = true;
         a.weight = 700; }))},
      {"0x20C", {}, Command(0x20C), attributes(with(edge(255, {0, 0, 1}, {2, 2})))},
      {"0x20D", {0x20E}, Command(0x20D), attributes(with(edge(0, {0, 0, 1}, {0, 0})))},
      {"0x20E", {}, Command(0x20E), attributes(with(edge(255, {2, 2, 2}, {0, 0})))},
      {"0x20F", {0x20C}, Command(0x20F), attributes(with(edge(0, {0, 0, 1}, {0, 0})))},
      {"0x1F3 one", {}, Command(0x1F3).option(1, value::integer(1)),
       [&](const TextAreaLayer& a) { EXPECT_EQ(backgroundIds(a), (std::vector<std::int32_t>{0, 2})); }},
      {"0x1F3 all", {}, Command(0x1F3).option(2, value::boolean(true)),
       [&](const TextAreaLayer& a) { EXPECT_TRUE(backgroundIds(a).empty()); }},
      {"0x1FC", {}, Command(0x1FC),
       [](const TextAreaLayer& a) {
         // The stops 40 and 80 were set before the command under test. 0x1FC works on the default
         // for later lines, not on the line already begun.
         EXPECT_EQ(a.layouter().logicalLines().back()->tabSet->stops, (std::vector<std::int32_t>{40, 80}))
             << "the current line keeps its stops";
         EXPECT_TRUE(a.layouter().defaultTabSet()->stops.empty()) << "later lines have none";
       }},
      {"0x211 hanging", {}, Command(0x211).option(1, value::integer(30)).option(3, value::integer(5)),
       [&](const TextAreaLayer& a) {
         EXPECT_EQ(indent(a), (std::array<std::int32_t, 3>{2, 30, 5})) << "hanging: at the position + the amount";
       }},
      {"0x211 fixed", {}, Command(0x211).option(2, value::integer(40)),
       [&](const TextAreaLayer& a) {
         EXPECT_EQ(indent(a), (std::array<std::int32_t, 3>{1, 40, 0})) << "fixed: at the amount";
       }},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to each failure, since all cases share the same checks.
    SCOPED_TRACE(c.what);
    StreamBuilder s;
    s.command(target(Command(0x1F0), 10))
        .command(target(Command(0x200), 10)
                     .option(6, value::integer(0x123456))
                     .option(18, value::integer(3))
                     .option(21, value::integer(1)));
    for (const std::int32_t id : {0, 1, 2})
      s.command(target(Command(0x1F4), 10).option(1, value::integer(0)).option(2, value::integer(id)));
    s.command(target(Command(0x1FB), 10).option(1, value::integer(40)).option(1, value::integer(80)));
    for (const std::uint16_t code : c.before) s.command(target(Command(code), 10));
    // The target is added here rather than in the table, so no row can forget it and act on the
    // selected area by mistake.
    s.command(target(c.command, 10));
    TextScene& sc = play(s, {{"bg", filled<vell::image::ImageBARGB>(8, 8, 0xFF204060)}});
    const auto a = area(10);
    ASSERT_TRUE(a);
    c.check(*a);
    // Checked in every case: an attribute change or background that reached the default area
    // instead of the named one would be caught here.
    EXPECT_EQ(sc.area->getCharAtr(), CharAtr::baseDefaults()) << "the selected area stays as it was";
    EXPECT_TRUE(sc.area->backgrounds().backgrounds().empty());
  }
}

TEST_F(Commands, RubyAttributesTakeThePresetAndLaterOptions) {
  StreamBuilder s;
  // Option 7 chooses a preset that brings an edge offset and an opaque edge. Option 37 comes later
  // and replaces only the first part of the offset, giving {4, 2}. The colour in option 5 has no
  // alpha of its own and is stored as opaque.
  s.command(Command(0x1FA)
                .option(7, value::integer(1))
                .option(37, value::integer(4))
                .option(4, value::integer(10))
                .option(5, value::integer(0x123456)));
  TextScene& sc = play(s);
  const CharAtr& r = sc.area->getRubyCharAtr();
  EXPECT_EQ(r.edgeOffset, (kiv::textarealayer::GlyphOffset{4, 2}));
  EXPECT_EQ(r.edgeColor >> 24, 0xFFu);
  EXPECT_EQ(r.size, 10);
  EXPECT_EQ(r.color, 0xFF123456u);
  EXPECT_EQ(sc.area->getCharAtr(), CharAtr::baseDefaults()) << "the base attributes stay";
}

TEST_F(Commands, PushedAttributesComeBackOnPop) {
  StreamBuilder s;
  // 0x200 saves the current attributes before changing them, and 0x201 brings them back. The 7 in
  // option 2 is a size step, stored as scale 512.
  s.command(Command(0x200).option(5, value::integer(0xFF0000)).option(2, value::integer(7)))
      .text(u"r")
      .command(0x201)
      .text(u"w");
  TextScene& sc = play(s);
  const auto& e = sc.area->elements();
  ASSERT_EQ(e.size(), 2u);
  const auto color = [&](std::size_t i) {
    // The cast holds because the stream appends only text, so both elements are characters; each
    // keeps the attributes that were current when it was appended.
    return static_cast<const kiv::textarealayer::Character&>(*e[i]).attributes->color;
  };
  EXPECT_EQ(color(0), 0xFFFF0000u);
  EXPECT_EQ(static_cast<const kiv::textarealayer::Character&>(*e[0]).attributes->scale, 512);
  EXPECT_EQ(color(1), 0xFFFFFFFFu);
}

TEST_F(Commands, TabStopsKeepTheFirstFifty) {
  StreamBuilder s;
  Command stops(0x1FB);
  // The stops run from 10 to 600. Keeping the first fifty ends the list at 500; keeping the last
  // fifty would end it at 600.
  for (int i = 1; i <= 60; ++i) stops.option(1, value::integer(i * 10));
  s.command(stops);
  TextScene& sc = play(s);
  const auto& tabs = sc.area->layouter().logicalLines().back()->tabSet->stops;
  ASSERT_EQ(tabs.size(), 50u);
  EXPECT_EQ(tabs.back(), 500);
}

TEST_F(Commands, LineModeKindsAreStoredInTheEnginesNumbering) {
  StreamBuilder s;
  // The first command changes the current line as well as the later ones. The second has option 1
  // false, so its 12 applies only to later lines.
  s.command(Command(0x1FF).option(6, value::integer(1)).option(9, value::integer(4)))
      .command(Command(0x1FF).option(1, value::boolean(false)).option(3, value::integer(12)));
  TextScene& sc = play(s);
  // Kind 1 of the command is stored as 3, and getCurrentLineModeKind translates it back to 1.
  EXPECT_EQ(sc.area->layouter().logicalLines().back()->lineMode->alignment, 3) << "the kind";
  EXPECT_EQ(sc.area->getCurrentLineModeKind(), 1);
  const auto later = sc.area->getLineModeValues();
  EXPECT_EQ(later[0], 12);
  EXPECT_EQ(later[3], 1);
  // The one value of option 9 fills both this place and the next.
  EXPECT_EQ(later[6], 4);
  EXPECT_EQ(later[7], 4);
  EXPECT_EQ(sc.area->getCurrentLineModeValues()[0], 0) << "tag 1 false: the current line kept its value";
}

TEST_F(Commands, AlignmentOutsideZeroToThreeIsIgnored) {
  StreamBuilder s;
  // The valid 2 comes first, so the test can tell that the 4 was ignored and neither stored nor
  // turned into a default.
  s.command(Command(0x1FE).option(1, value::integer(2))).command(Command(0x1FE).option(1, value::integer(4)));
  TextScene& sc = play(s);
  EXPECT_EQ(sc.area->alignment(), 2);
}

// ---- The executor's own state and the selector

TEST_F(Commands, TheExecutorsOwnStateIsOneByte) {
  StreamBuilder s;
  s.command(Command(0x21A).option(1, value::boolean(false)));
  TextScene& sc = play(s);
  EXPECT_EQ(saveBytes(*sc.textCommands), (Bytes{0}));
  // The setting is off at this point, so the true found afterwards can come only from this byte;
  // any non-zero value counts as on, not just 1.
  const Bytes seven{7};
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(seven.data(), seven.size()));
  EXPECT_TRUE(sc.textCommands->read(in));
  EXPECT_TRUE(sc.textCommands->savePointOnClear());
  const Bytes empty;
  vell::io::MemoryInputStream none(std::span<const std::uint8_t>(empty.data(), empty.size()));
  EXPECT_THROW(sc.textCommands->read(none), vell::io::IOFormatException);
}

// Tests the selector directly on a layer manager, without a scene or stream. The layers are -2,
// the default text area, 7, a second text area, and 8, a colour layer that can't be selected.
class Selector : public TextAreaTest {
 protected:
  void SetUp() override {
    TextAreaTest::SetUp();
    layers.registerType(std::make_shared<kiv::textarealayer::TextAreaLayerType>(nullptr, nullptr, speed, history,
                                                                                fonts));
    layers.registerLayer(-2, true, makeArea());
    layers.addLayer(7, makeArea());
    layers.addLayer(8, std::make_shared<kiv::ColorLayerType>()->create());
  }
  void TearDown() override {
    // The areas hold on to objects of the base fixture, so they are removed before its TearDown
    // runs.
    layers.deleteAllLayers();
    TextAreaTest::TearDown();
  }
  bool read(const Bytes& b) {
    vell::io::MemoryInputStream in(std::span<const std::uint8_t>(b.data(), b.size()));
    return selector.read(in);
  }
  kiv::LayerManager layers;
  // Declared after layers, to which it is bound: members are built in this order and destroyed in
  // reverse, so the manager outlives the selector.
  kiv::TextAreaLayerSelector selector{layers};
};

TEST_F(Selector, TheSavedFormIsAPresenceByteAndTheId) {
  selector.select(7);
  EXPECT_EQ(saveBytes(selector), (Bytes{1, 7, 0, 0, 0}));
  // Clearing goes back to the default area rather than to no selection, so the id -2 is saved, FE
  // FF FF FF with the low byte first.
  ASSERT_TRUE(selector.clear());
  EXPECT_EQ(saveBytes(selector), (Bytes{1, 0xFE, 0xFF, 0xFF, 0xFF}));
  selector.select(8);
  EXPECT_EQ(selector.getSelected(), nullptr) << "a colour layer";
  // With nothing selected the form is the single zero byte, and no id follows it.
  EXPECT_EQ(saveBytes(selector), (Bytes{0}));
}

TEST_F(Selector, AnyNonZeroFirstByteSelects) {
  for (const std::uint8_t first : {1, 2, 0xFF}) {
    // Goes back to the default area each time, so that a selection left from the previous round
    // can't make the check pass.
    selector.clear();
    ASSERT_TRUE(read(Bytes{first, 7, 0, 0, 0}));
    EXPECT_EQ(selector.getSelected(), layers.getLayer(7)) << int{first};
  }
  // A zero byte is complete by itself and takes the selection away. A non-zero byte needs all four
  // bytes of the id after it, so the two-byte id below is refused.
  ASSERT_TRUE(read(Bytes{0}));
  EXPECT_EQ(selector.getSelected(), nullptr);
  EXPECT_THROW(read(Bytes{}), vell::io::IOFormatException);
  EXPECT_THROW(read(Bytes{1, 7, 0}), vell::io::IOFormatException);
}

TEST_F(Selector, ADeletedAreaIsNoLongerSelected) {
  selector.select(7);
  // Only the manager is told of the deletion. The selector must notice by itself, in the layer and
  // the id it returns and in what it saves.
  layers.deleteLayer(7);
  EXPECT_EQ(selector.getSelected(), nullptr);
  EXPECT_FALSE(selector.getSelectedId());
  EXPECT_EQ(saveBytes(selector), (Bytes{0}));
}

}  // namespace
}  // namespace texttest
