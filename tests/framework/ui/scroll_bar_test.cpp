// Scroll bars (auto-enable, block increments, held buttons) and the scrollable panel.
#include <gtest/gtest.h>

#include "framework/ui/panel.h"
#include "framework/ui/scroll_bar.h"
#include "framework/ui/scrollable_panel.h"
#include "tests/support/widget_fixture.h"

namespace vell::wul {
namespace {

using widgettest::make;

class ScrollbarTest : public widgettest::FrameTest {};

TEST_F(ScrollbarTest, AutoEnableAndBlockIncrementFollowTheVisibleAmount) {
  auto bar = make<Scrollbar>(frame.get(), "bar", "", true);
  layOut();
  ScrollTrack& track = *bar->getTrack();
  bar->setMinimum(0);
  bar->setMaximum(100);
  // The visible amount fills the whole range from 0 to 100, so there is nowhere to scroll and the
  // bar disables its thumb and both buttons.
  bar->setVisibleAmount(100);
  EXPECT_FALSE(track.thumbModel().isEnabled());
  EXPECT_EQ(ButtonView::getStateIndex(*bar->getUpButton()), ButtonView::Disabled);
  EXPECT_EQ(ButtonView::getStateIndex(*bar->getDownButton()), ButtonView::Disabled);
  bar->setVisibleAmount(1);
  EXPECT_TRUE(track.thumbModel().isEnabled());
  EXPECT_TRUE(bar->getUpButton()->isEnabled());
  // A block is the visible amount less one, which keeps one unit in view, but at least 1: an
  // amount of 1 gives 1, not 0, and 50 gives 49.
  EXPECT_EQ(track.getBlockIncrement(), 1);
  bar->setVisibleAmount(50);
  EXPECT_EQ(track.getBlockIncrement(), 49);
  // The range is now smaller than the visible amount of 50, which disables the bar as an exact fit
  // does.
  bar->setMaximum(40);
  EXPECT_FALSE(bar->getDownButton()->isEnabled());
  // With the automatism off, the wider range no longer switches the buttons back on; they keep
  // their last state.
  bar->setAutoEnable(false);
  bar->setMaximum(400);
  EXPECT_FALSE(bar->getDownButton()->isEnabled());
  // The parts are laid out along the bar: up, track, down.
  EXPECT_EQ(bar->getUpButton()->getY(), 0);
  // The track begins where the 16 high up button ends, and 16 + 68 = 84 is where the down button
  // begins.
  EXPECT_EQ(track.getY(), 16);
  EXPECT_EQ(track.getRect().height, 68);
  EXPECT_EQ(bar->getDownButton()->getY(), 84);
  paint();
}

TEST_F(ScrollbarTest, AHeldDownButtonMovesAtOnceAfterFiveHundredThenEverySixtySix) {
  auto bar = make<Scrollbar>(frame.get(), "bar", "", true);
  layOut();
  bar->setMinimum(0);
  bar->setMaximum(100);
  bar->setVisibleAmount(10);
  ScrollTrack& track = *bar->getTrack();
  const Point c = centerOf(*bar->getDownButton());
  in().mouseMoved(c.x, c.y);
  in().mousePressed(0, c.x, c.y, 1);
  drain();
  EXPECT_EQ(track.getValue(), 1);
  // Stops one millisecond short of the first repeat, to pin the delay exactly.
  advance(499);
  EXPECT_EQ(track.getValue(), 1);
  advance(1);
  EXPECT_EQ(track.getValue(), 2);
  advance(500);  // 566, 632, ..., 962
  // Seven repeats fit between 566 and 962, so 2 + 7 = 9. The next would come at 1028, after the
  // 1000 reached here.
  EXPECT_EQ(track.getValue(), 9);
  in().mouseReleased(0, c.x, c.y, 0);
  // Long enough for three more repeats if the release had not stopped them.
  advance(200);
  EXPECT_EQ(track.getValue(), 9);
  const Point up = centerOf(*bar->getUpButton());
  click(up.x, up.y);
  EXPECT_EQ(track.getValue(), 8);
}

TEST_F(ScrollbarTest, OnAnInvertedTrackTheDownButtonMovesTheOtherWay) {
  // Loaded before the bar is made, so that its track is created with the inverted view. The added
  // rule applies only inside "#bar".
  widgettest::WidgetTest::loadSheet(std::string(widgettest::kFixtureSheet) +
                                    "#bar .-wul-v-scrollbar-track { view: ScrollTrackView { vertical: 1; inverted: 1; }; }\n");
  auto bar = make<Scrollbar>(frame.get(), "bar", "", true);
  layOut();
  ASSERT_TRUE(bar->getTrack()->getView()->isInverted());
  bar->setMaximum(100);
  bar->setVisibleAmount(10);
  bar->getTrack()->setValue(50, true);
  clickOn(*bar->getDownButton());
  EXPECT_EQ(bar->getTrack()->getValue(), 49);
}

TEST_F(ScrollbarTest, KeysThatReachTheBarGoToItsTrack) {
  auto bar = make<Scrollbar>(frame.get(), "bar", "", true);
  layOut();
  bar->setMaximum(100);
  bar->setVisibleAmount(10);
  // The focus is on the bar itself, not on the track, so the keys have to be passed on. Together
  // they move one unit of 1 and one block of 10 - 1 = 9.
  bar->requestFocus();
  drain();
  press(40);
  press(34);
  EXPECT_EQ(bar->getTrack()->getValue(), 1 + 9);
}

class ScrollablePanelTest : public widgettest::FrameTest {
 protected:
  // The content is created inside the scroller's window before it is handed over, and layOut()
  // comes last so that the bars are set from the content's real size. The id picks that size from
  // the sheet; "small" is the rule added here.
  void build(const char* contentId) {
    widgettest::WidgetTest::loadSheet(std::string(widgettest::kFixtureSheet) + "#small { width: 50px; height: 40px; }\n");
    scroller = make<ScrollablePanel>(frame.get(), "scroller", "");
    content = make<Panel>(scroller->getWindow(), contentId, "");
    scroller->setContent(content.get());
    layOut();
  }
  void TearDown() override {
    content.reset();
    scroller.reset();
    FrameTest::TearDown();
  }
  boost::intrusive_ptr<ScrollablePanel> scroller;
  boost::intrusive_ptr<Panel> content;
};

TEST_F(ScrollablePanelTest, ContentSmallerThanTheWindowDisablesBothBars) {
  build("small");
  EXPECT_FALSE(scroller->getVerticalScrollbar()->getTrack()->thumbModel().isEnabled());
  EXPECT_FALSE(scroller->getHorizontalScrollbar()->getTrack()->thumbModel().isEnabled());
  EXPECT_FALSE(scroller->getVerticalScrollbar()->isVisible());
  EXPECT_EQ(content->getX(), 0);
  EXPECT_EQ(content->getY(), 0);
  // Hidden bars take no room, so the window keeps the full width of 100.
  EXPECT_EQ(scroller->getWindow()->getRect().width, 100);
}

TEST_F(ScrollablePanelTest, BarsAndTheWheelMoveTheContent) {
  build("content");
  Scrollbar& v = *scroller->getVerticalScrollbar();
  Scrollbar& h = *scroller->getHorizontalScrollbar();
  EXPECT_TRUE(v.isVisible());
  EXPECT_TRUE(h.isVisible());
  // The visible vertical bar takes 16 of the 100.
  EXPECT_EQ(scroller->getWindow()->getRect().width, 84);
  EXPECT_TRUE(v.getTrack()->thumbModel().isEnabled());
  EXPECT_EQ(v.getTrack()->getMaximum(), 200);
  EXPECT_EQ(v.getTrack()->getExtent(), 64);
  EXPECT_EQ(v.getTrack()->getUnitIncrement(), 10);
  const Point c = centerOf(*scroller->getWindow());
  in().wheel(c.x, c.y, -120);
  drain();
  // One notch is three unit increments of 10.
  EXPECT_EQ(v.getTrack()->getValue(), 30);
  EXPECT_EQ(content->getY(), -30);
  h.getTrack()->setValue(40, true);
  drain();
  EXPECT_EQ(content->getX(), -40);
  // Moving sideways must not disturb the vertical position.
  EXPECT_EQ(content->getY(), -30);
  paint();
  // A resize keeps the values (clamped).
  scroller->setSize(Size{640, 480}, Size{100, 80});
  // Checked without draining: the resize places the content at once. The vertical value of 30 is
  // well within 200 - 64 = 136, so clamping does not change it.
  EXPECT_EQ(content->getX(), -40);
  EXPECT_EQ(content->getY(), -30);
}

}  // namespace
}  // namespace vell::wul
