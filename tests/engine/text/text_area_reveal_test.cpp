// Text reveal on the virtual clock: per-element waits scaled by the message speed, change points
// and the wait stack, the posted end of the reveal; inline ranges.
#include <gtest/gtest.h>

#include "tests/engine/text/text_scene.h"

namespace texttest {
namespace {

using kiv::textarealayer::TextAreaLayerEvent;
using vell::testsupport::deliverMessages;
using vell::testsupport::runPassesForMs;

// Keeps a copy of what it is told, so tests can count the events once the messages have been
// delivered.
struct Listener : kiv::textarealayer::TextAreaLayerListener {
  void onTextAreaLayerEvent(const TextAreaLayerEvent& e) override { events.push_back(e); }
  std::vector<TextAreaLayerEvent> events;
};

class Reveal : public TextAreaTest {
 protected:
  // The listener is added here; a test that starts from makeArea() has to add it itself.
  std::shared_ptr<TextAreaLayer> area(const std::u16string& text) {
    auto a = makeArea();
    a->setCharAtr(face(u"DejaVu Sans", 16));
    a->addText(text);
    a->addListener(&listener);
    return a;
  }
  Listener listener;
};

// The wait is 15 x percent / 100 ms: 15, 30 and 3. Checking one millisecond short and then at the
// full wait pins the step to the exact moment.
TEST_F(Reveal, TheFirstElementShowsAtOnceAndEachOtherWaitsFifteenTimesTheSpeed) {
  for (const auto& [percent, wait] : {std::pair{100, 15}, std::pair{200, 30}, std::pair{20, 3}}) {
    *speed = percent;
    auto a = area(u"abcd");
    a->startReveal();
    EXPECT_EQ(a->shownCount(), 1u);
    EXPECT_EQ(a->period(), wait);
    runPassesForMs(wait - 1);
    EXPECT_EQ(a->shownCount(), 1u) << percent;
    runPassesForMs(1);
    EXPECT_EQ(a->shownCount(), 2u) << percent;
    runPassesForMs(2 * wait);
    EXPECT_EQ(a->shownCount(), 4u);
    EXPECT_FALSE(a->isRevealing());
    deliverMessages();
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].layer, a.get());
    EXPECT_EQ(listener.events[0].count, 4);
    // The same listener serves the next round's area, so its events are emptied and it is taken
    // off this one.
    listener.events.clear();
    a->removeListener(&listener);
  }
}

TEST_F(Reveal, AWaitThatScalesToZeroShowsWithTheElementBefore) {
  *speed = 20;
  auto a = area(u"a");
  a->setRevealWait(4);  // 4 x 20 / 100 = 0
  a->addText(u"bc");
  a->setRevealWait(15);
  a->addText(u"d");
  a->startReveal();
  // a shows at once and b and c follow in the same step; d then waits 15 x 20 / 100 = 3.
  EXPECT_EQ(a->shownCount(), 3u) << "b and c wait nothing";
  EXPECT_EQ(a->period(), 3);
  runPassesForMs(3);
  EXPECT_EQ(a->shownCount(), 4u);
}

TEST_F(Reveal, ControlCodesNeverWaitButImagesDo) {
  auto a = area(u"a\tb\nc");
  a->addCharacter(31);
  // The elements are a, tab, b, line break, c and code 31; codes below 32 have no wait.
  EXPECT_EQ(a->elementWait(1), 0);
  EXPECT_EQ(a->elementWait(3), 0);
  EXPECT_EQ(a->elementWait(5), 0);
  EXPECT_EQ(a->elementWait(2), 15);
  EXPECT_EQ(a->elementWait(99), 15) << "past the end: the current wait";
  auto image = std::make_shared<kiv::textarealayer::InlineImage>();
  image->code = -1;
  a->appendElement(image);
  EXPECT_EQ(a->elementWait(6), 15) << "an image's code -1 is not below 32 unsigned";
  // An ideographic space (class 15) does not wait either.
  a->addText(u"\x3000");
  EXPECT_EQ(a->elementWait(7), 0);
}

TEST_F(Reveal, TextWhoseElementsAllWaitNothingEndsInTheFirstStep) {
  auto a = makeArea();
  a->addListener(&listener);
  a->pushRevealWait(0);
  a->addText(u"abc");
  a->startReveal();
  EXPECT_EQ(a->shownCount(), 3u);
  EXPECT_FALSE(a->isRevealing());
  EXPECT_FALSE(a->isScheduled());
  EXPECT_TRUE(listener.events.empty()) << "the event is posted, not sent";
  deliverMessages();
  EXPECT_EQ(listener.events.size(), 1u);
}

TEST_F(Reveal, StartingOnShownTextDoesNothing) {
  auto a = area(u"ab");
  a->setShownCount(2);
  a->startReveal();
  EXPECT_FALSE(a->isRevealing());
  EXPECT_FALSE(a->isScheduled());
  deliverMessages();
  EXPECT_TRUE(listener.events.empty());
  // A lower count is ignored, and a higher one stops at the number of elements.
  a->setShownCount(1);
  EXPECT_EQ(a->shownCount(), 2u) << "never hides";
  a->setShownCount(99);
  EXPECT_EQ(a->shownCount(), 2u);
}

TEST_F(Reveal, ChangePointsKeepOnePerElementCount) {
  auto a = area(u"ab");
  a->setRevealWait(40);
  a->setRevealWait(50);
  ASSERT_EQ(a->changePoints().size(), 2u);
  // A point holds the element index from which its wait counts. The first change also records the
  // 15 in force from element 0, and the second, again at index 2, replaces 40 with 50.
  EXPECT_EQ(a->changePoints()[0], (TextAreaLayer::ChangePoint{0, 15}));
  EXPECT_EQ(a->changePoints()[1], (TextAreaLayer::ChangePoint{2, 50}));
  a->addText(u"c");
  EXPECT_EQ(a->elementWait(1), 15);
  EXPECT_EQ(a->elementWait(2), 50);
  a->clearText();
  EXPECT_TRUE(a->changePoints().empty());
  EXPECT_EQ(a->currentWait(), 50);
}

TEST_F(Reveal, TheWaitStackKeepsTheLastFour) {
  auto a = area(u"");
  for (int i = 1; i <= 6; ++i) {
    a->addText(u"x");
    a->pushRevealWait(i * 10);
  }
  // A push saves the wait in force, so the six save 15, 10, 20, 30, 40 and 50, and the oldest two
  // drop out. Popping gives back 50, 40, 30 and 20; with the stack empty, further pops leave the
  // wait at 20.
  EXPECT_EQ(a->waitStack(), (std::vector<std::int32_t>{20, 30, 40, 50}));
  const std::int32_t expected[] = {50, 40, 30, 20, 20, 20};
  for (std::int32_t e : expected) {
    a->popRevealWait();
    EXPECT_EQ(a->currentWait(), e);
  }
}

TEST_F(Reveal, StopKeepsWhatIsShownAndShowAllShowsTheRest) {
  auto a = area(u"abcdef");
  a->startReveal();
  // The first element shows at the start and the second after 15 ms, hence 2.
  runPassesForMs(15);
  a->stopReveal();
  EXPECT_EQ(a->shownCount(), 2u);
  EXPECT_FALSE(a->isScheduled());
  runPassesForMs(100);
  EXPECT_EQ(a->shownCount(), 2u);
  a->showAll();
  EXPECT_EQ(a->shownCount(), 6u);
  for (const auto& e : a->elements()) EXPECT_TRUE(e->shown);
  deliverMessages();
  EXPECT_TRUE(listener.events.empty()) << "only a reveal that runs to its end tells";
}

TEST_F(Reveal, ARubyBaseShowsItsWholeRuby) {
  auto a = makeArea();
  const std::u16string bases[] = {u"東京"}, rubies[] = {u"とうきょう"};
  a->addRubyText(bases, rubies, 1);
  a->setShownCount(1);
  for (const auto& r : a->elements()[0]->rubyText->items) EXPECT_TRUE(static_cast<kiv::textarealayer::Inline&>(*r).shown);
  // The second base belongs to the same ruby, but the shown count has not reached it.
  EXPECT_FALSE(a->elements()[1]->shown);
}

TEST_F(Reveal, ListenersAreKeptOnce) {
  auto a = area(u"a");
  a->addListener(&listener);
  a->addListener(nullptr);
  // area() has added this listener already; the repeat and the null are both ignored.
  EXPECT_EQ(a->listeners().size(), 1u);
  a->removeListener(&listener);
  EXPECT_TRUE(a->listeners().empty());
}

TEST_F(Reveal, RangesAreClampedOrderedAndDetachedWhenDropped) {
  auto a = area(u"abcde");
  const auto r = a->createInlineRange(7, 3);
  // 7 and 3 are put in order as 3 and 7, then 7 is cut to the five elements.
  EXPECT_EQ(r->first, 3u);
  EXPECT_EQ(r->end, 5u);
  EXPECT_EQ(r->layer, a.get());
  a->clearInlineRanges();
  // The caller still holds the range after the layer drops it; with its layer set to null it has
  // no rectangles.
  EXPECT_EQ(r->layer, nullptr);
  EXPECT_TRUE(a->rangeRects(*r).empty());
  const auto kept = a->createInlineRange(0, 1);
  a.reset();
  EXPECT_EQ(kept->layer, nullptr) << "a range outliving its layer";
}

TEST_F(Reveal, AHitOnARangeIsTestedInThePicture) {
  auto a = area(u"ab cd");
  a->setValue(kiv::attr::kVisible, 1);
  a->showAll();
  // Elements 3 and 4 are c and d, so x = 1, over the a, must miss.
  const auto r = a->createInlineRange(3, 5);
  const auto rects = a->rangeRects(*r);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_TRUE(a->hitInlineRange(*r, rects[0].x + 1, rects[0].y + 1));
  EXPECT_FALSE(a->hitInlineRange(*r, 1, rects[0].y + 1));
  auto other = makeArea();
  // A range is hit through the layer that made it, not through another with the same point.
  EXPECT_FALSE(other->hitInlineRange(*r, rects[0].x + 1, rects[0].y + 1));
}

}  // namespace
}  // namespace texttest
