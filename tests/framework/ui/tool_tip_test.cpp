// Tool tips: made from "tooltip-text", shown 100 ms after the last move, placed below the
// pointer (above it near the bottom, shifted in from the sides), hidden on leaving.
#include <gtest/gtest.h>

#include "framework/ui/button.h"
#include "framework/ui/tool_tip.h"
#include "tests/support/widget_fixture.h"

namespace vell::wul {
namespace {

using widgettest::make;

class ToolTipTest : public widgettest::FrameTest {
 protected:
  void SetUp() override {
    // The maker has to be in place before the buttons are built, because a widget asks for its tip
    // while it is being constructed.
    installToolTipMaker();
    FrameTest::SetUp();
    ok = make<PushButton>(frame.get(), "ok", "kiv-button");
    other = make<PushButton>(frame.get(), "cancel", "");
    layOut();
    // A plain pointer that owns nothing: it is good only as long as the button keeps its tip.
    tip = dynamic_cast<ToolTip*>(ok->getToolTip().get());
  }
  // The buttons are released before the base fixture takes its tree down. The maker is global, so
  // it is removed last to keep later tests from making tips.
  void TearDown() override {
    ok.reset();
    other.reset();
    FrameTest::TearDown();
    setToolTipMaker(nullptr);
  }
  boost::intrusive_ptr<PushButton> ok, other;
  ToolTip* tip = nullptr;
};

TEST_F(ToolTipTest, MadeFromTheStyleUnderTheRoot) {
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->getId(), "ok_ToolTipText");
  EXPECT_EQ(tip->getClassName(), "kiv-button_ToolTipText");
  EXPECT_EQ(tip->getParent(), root.get());
  EXPECT_EQ(tip->getText(), u"OK");
  EXPECT_EQ(tip->getOwner(), ok.get());
  EXPECT_FALSE(tip->isVisible());
  EXPECT_FALSE(tip->isFocusable());
  EXPECT_TRUE(tip->isPointerTransparent());
}

TEST_F(ToolTipTest, ShowsAHundredMillisecondsAfterTheLastMoveBelowThePointer) {
  const Point c = centerOf(*ok);
  in().pointer = c;
  in().mouseMoved(c.x, c.y);
  advance(60);
  in().pointer = Point{c.x + 2, c.y};
  in().mouseMoved(c.x + 2, c.y);
  // The second move restarts the delay: 159 ms have passed since the first move but only 99 since
  // the last, so the tip is still hidden. One more millisecond completes the 100.
  advance(99);
  EXPECT_FALSE(tip->isVisible());
  advance(1);
  ASSERT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->getRect().width, 60);
  // The tip is centred on the pointer, so half of its 60 pixels is taken off, and its top lies 24
  // below.
  EXPECT_EQ(tip->getX(), c.x + 2 - 30);
  EXPECT_EQ(tip->getY(), c.y + 24);
  paint();
  // Clicks pass the tip: the button beneath still gets them.
  widgettest::Recorder rec;
  ok->setActionEvent(4, 0, 0);
  ok->addActionListener(&rec);
  in().mousePressed(0, c.x + 2, c.y, 1);
  in().mouseReleased(0, c.x + 2, c.y, 0);
  drain();
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"action 4"}));
  // Leaving hides it.
  const Point away = centerOf(*other);
  in().pointer = away;
  in().mouseMoved(away.x, away.y);
  drain();
  EXPECT_FALSE(tip->isVisible());
}

TEST_F(ToolTipTest, LeavingBeforeTheDelayShowsNothing) {
  const Point c = centerOf(*ok);
  in().pointer = c;
  in().mouseMoved(c.x, c.y);
  advance(50);
  const Point away = centerOf(*other);
  in().pointer = away;
  in().mouseMoved(away.x, away.y);
  // 250 ms after the first move, well past the delay, so a pending tip would have appeared by now.
  advance(200);
  EXPECT_FALSE(tip->isVisible());
}

TEST_F(ToolTipTest, NearTheEdgesTheTipStaysOnTheScreen) {
  struct Case {
    Point pointer;
    Point expected;
  };
  // With a 60 x 20 tip on 640 x 480: at y 470 the place below would start at 494, so it goes
  // above, to 470 - 24 = 446. At x 5, 5 - 30 is negative and becomes 0. At x 635, 605 + 60 passes
  // the right edge, so x is 640 - 60 = 580.
  for (const Case& c : {Case{{300, 470}, {270, 446}}, Case{{5, 100}, {0, 124}}, Case{{635, 100}, {580, 124}}}) {
    tip->setSize(Size{640, 480}, Size{60, 20});
    tip->placeAt(c.pointer.x, c.pointer.y);
    EXPECT_EQ((Point{tip->getX(), tip->getY()}), c.expected) << c.pointer.x << "," << c.pointer.y;
  }
  // Wider than the screen: aligned to the left edge.
  tip->setSize(Size{640, 480}, Size{700, 20});
  tip->placeAt(300, 100);
  EXPECT_EQ(tip->getX(), 0);
}

TEST_F(ToolTipTest, ATipGoesWithItsOwner) {
  ASSERT_EQ(root->getChildren().size(), 2u);  // the frame and the tip
  // The fixture's reference goes first, otherwise it would keep the button and its tip alive after
  // the removal. The button is then looked up by id because `ok` is empty.
  ok.reset();
  frame->removeChild(frame->findById("ok"));
  EXPECT_EQ(root->getChildren().size(), 1u);
}

}  // namespace
}  // namespace vell::wul
