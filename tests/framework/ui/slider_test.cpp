// Sliders and their views: the value rules, empty ranges, dragging, paging, keys, the animation
// and the value tip.
#include <gtest/gtest.h>

#include "framework/ui/button.h"
#include "framework/ui/slider.h"
#include "tests/support/widget_fixture.h"

namespace vell::wul {
namespace {

using widgettest::make;
using widgettest::Recorder;
using Log = std::vector<std::string>;

class SliderTest : public widgettest::FrameTest {
 protected:
  // Lays the frame out before returning, because callers ask for thumb and screen positions
  // straight away.
  boost::intrusive_ptr<Slider> makeSlider(const char* id) {
    auto s = make<Slider>(frame.get(), id, "");
    layOut();
    return s;
  }
};

TEST_F(SliderTest, SetValueClampsToTheRangeLessTheExtentAndPostsOnlyChanges) {
  auto track = make<ScrollTrack>(frame.get(), "", "");
  Recorder rec;
  track->addChangeListener(&rec);
  EXPECT_EQ(track->getExtent(), 10);
  EXPECT_TRUE(track->setValue(150, true));
  // The highest value is the maximum less the extent, 100 - 10 = 90, so 150 is cut to that.
  EXPECT_EQ(track->getValue(), 90);
  // The value is 90 already, so the call answers false and posts nothing.
  EXPECT_FALSE(track->setValue(90, true));
  EXPECT_TRUE(track->setValue(-5, true));
  EXPECT_EQ(track->getValue(), 0);
  drain();
  // Changes are posted and arrive with the drain. Three calls leave two entries, since the middle
  // one changed nothing.
  EXPECT_EQ(rec.take(), (Log{"change 65536 90", "change 65536 0"}));
  // An inverted range and an extent beyond it are repaired.
  track->setMinimum(50);
  track->setMaximum(20);
  track->setExtent(70);
  track->setValue(0, true);
  // The maximum is raised to the minimum of 50. That leaves a range of length 0, so the extent
  // drops to 0 and 50 is the one value possible.
  EXPECT_EQ(track->getMaximum(), 50);
  EXPECT_EQ(track->getExtent(), 0);
  EXPECT_EQ(track->getValue(), 50);
}

TEST_F(SliderTest, AnEmptyRangeKeepsTheThumbAtTheStart) {
  auto slider = makeSlider("slider");
  slider->setMinimum(5);
  slider->setMaximum(5);
  slider->setValue(9, true);
  EXPECT_EQ(slider->getValue(), 5);
  SliderViewBase& view = *slider->getView();
  // With minimum and maximum equal there is no range to divide by, and the thumb has to rest at
  // the start of the track.
  EXPECT_EQ(view.getThumbCenter(*slider).x, view.getTrackStart(*slider));
  EXPECT_EQ(slider->getThumbPosition(), 0);
  slider->setValueFromThumbPosition(40);
  EXPECT_EQ(slider->getValue(), 5);
  // Paint, hover and press all go through the thumb geometry.
  paint();
  const Point c = centerOf(*slider);
  in().mouseMoved(c.x, c.y);
  in().mousePressed(0, c.x, c.y, 1);
  in().mouseReleased(0, c.x, c.y, 0);
  drain();
  EXPECT_EQ(slider->getValue(), 5);
}

TEST_F(SliderTest, DraggingTheThumbFollowsThePointerAndPinsAtTheEnds) {
  auto slider = makeSlider("slider");
  SliderViewBase& view = *slider->getView();
  const Point thumb = view.getThumbCenter(*slider);
  // The view answers in the slider's own coordinates, while the input calls take screen
  // coordinates.
  const Point start = screenPoint(*slider, thumb.x, thumb.y);
  in().mouseMoved(start.x, start.y);
  in().mousePressed(0, start.x, start.y, 1);
  drain();
  EXPECT_TRUE(slider->isDragging());
  EXPECT_TRUE(slider->thumbModel().isPressed());
  in().mouseMoved(start.x + 40, start.y, 1);
  drain();
  // Here one pixel of travel counts as one unit, so 40 pixels give 40.
  EXPECT_EQ(slider->getValue(), 40);
  in().mouseMoved(start.x - 300, start.y + 50, 1);  // the capture keeps the drag outside
  drain();
  EXPECT_EQ(slider->getValue(), 0);
  in().mouseMoved(start.x + 500, start.y, 1);
  drain();
  // The slider reaches the full maximum of 100, unlike a scroll track, whose extent is taken off.
  EXPECT_EQ(slider->getValue(), 100);
  in().mouseReleased(0, start.x + 500, start.y, 0);
  drain();
  EXPECT_FALSE(slider->isDragging());
  EXPECT_FALSE(slider->thumbModel().isPressed());
}

TEST_F(SliderTest, AClickBesideTheThumbPagesByTheBlockIncrement) {
  auto slider = makeSlider("slider");
  slider->setBlockIncrement(10);
  slider->setValue(50, true);
  // Two points close to the ends of the track, well away from the thumb in the middle.
  const Point after = screenPoint(*slider, slider->getRect().width - 2, 8);
  const Point before = screenPoint(*slider, 2, 8);
  click(after.x, after.y);
  EXPECT_EQ(slider->getValue(), 60);
  click(before.x, before.y);
  click(before.x, before.y);
  // Two pages back from 60: 50, then 40.
  EXPECT_EQ(slider->getValue(), 40);
}

TEST_F(SliderTest, KeysStepByUnitAndBlockAlongTheViewsAxis) {
  auto vertical = make<Slider>(frame.get(), "vslider", "");
  auto horizontal = make<Slider>(frame.get(), "slider", "");
  auto below = make<PushButton>(frame.get(), "", "");
  layOut();
  // Placed by hand after the layout so that it lies below the sliders, as the target for the focus
  // move at the end.
  below->setPositionAndSize(10, 400, 40, 20);
  vertical->setBlockIncrement(10);
  vertical->requestFocus();
  // The focus request has to be worked off before keys are pressed, or they would not reach this
  // slider.
  drain();
  press(34);
  // Key 34 steps forward by the block of 10 and key 40 by one unit. Keys 38 and 33 undo them in
  // turn: 11, 10, 0.
  EXPECT_EQ(vertical->getValue(), 10);
  press(40);
  EXPECT_EQ(vertical->getValue(), 11);
  press(38);
  press(33);
  EXPECT_EQ(vertical->getValue(), 0);
  horizontal->requestFocus();
  drain();
  press(39);
  EXPECT_EQ(horizontal->getValue(), 1);
  press(40);  // across a horizontal slider: a focus move
  EXPECT_EQ(horizontal->getValue(), 1);
  EXPECT_TRUE(below->hasFocus());
}

TEST_F(SliderTest, AnimatedMovesTakeAboutNinetyOrOneHundredEightyMilliseconds) {
  auto slider = makeSlider("slider");
  slider->setAnimationEnabled(true);
  slider->setBlockIncrement(10);
  // A short move (3 < (10 + 1) / 2) at K = 90: too slow to move in one step, but it arrives.
  EXPECT_TRUE(slider->animateToValue(3));
  // 60 ms is short of the 90 and the value is still on its way; at 120 ms it has arrived.
  advance(60);
  EXPECT_LT(slider->getValue(), 3);
  advance(60);
  EXPECT_EQ(slider->getValue(), 3);
  EXPECT_FALSE(slider->isAnimating());
  // On arrival the slider also gives up its timer slot, so nothing keeps running.
  EXPECT_FALSE(slider->isScheduled());
  // A long one at K = 180.
  EXPECT_TRUE(slider->animateToValue(63));
  // The move from 3 to 63 is a long one: 150 ms falls short of 180, and 210 ms is past it.
  advance(150);
  EXPECT_LT(slider->getValue(), 63);
  EXPECT_GT(slider->getValue(), 3);
  advance(60);
  EXPECT_EQ(slider->getValue(), 63);
  EXPECT_FALSE(slider->isScheduled());
}

TEST_F(SliderTest, AnimationTowardsABeyondTheRangeEndsAtTheBound) {
  auto track = make<ScrollTrack>(frame.get(), "", "");
  track->setAnimationEnabled(true);
  track->setValue(90, true);
  // At the end already (as the wheel at the end of a history): nothing to animate.
  EXPECT_FALSE(track->animateToValue(100));
  EXPECT_FALSE(track->isScheduled());
  track->setValue(80, true);
  // The target of 130 is out of range, but the track can still move from 80, so the animation
  // starts and ends at 100 - 10 = 90.
  EXPECT_TRUE(track->animateToValue(130));
  advance(400);
  EXPECT_EQ(track->getValue(), 90);
  EXPECT_FALSE(track->isAnimating());
  EXPECT_FALSE(track->isScheduled());
  // Setting a value with stop ends a running animation.
  EXPECT_TRUE(track->animateToValue(0));
  track->setValue(50, true);
  EXPECT_FALSE(track->isScheduled());
}

TEST_F(SliderTest, ScrollTrackViewGeometry) {
  auto track = make<ScrollTrack>(frame.get(), "", "");
  track->setPositionAndSize(0, 0, 100, 16);
  // The cast to a reference throws if the track has another kind of view, which fails the test at
  // once.
  auto& view = dynamic_cast<ScrollTrackView&>(*track->getView());
  track->setMaximum(200);
  track->setExtent(50);
  // The thumb takes the extent's share of the track: 100 * 50 / 200 = 25 pixels.
  EXPECT_EQ(view.getThumbLength(*track), 25);
  track->setValue(150, true);
  // 150 is the highest value, 200 - 50, so the thumb sits at the far end: 100 - 25 = 75.
  EXPECT_EQ(view.getThumbRect(*track), Rect(75, 0, 25, 16));
  // -1 means the point lies before the thumb, 0 that it is on it.
  EXPECT_EQ(view.getPageDirection(10, 8, *track), -1);
  EXPECT_EQ(view.getPageDirection(80, 8, *track), 0);
  track->setExtent(1);
  // The share would be 100 * 1 / 200, less than a pixel.
  EXPECT_EQ(view.getThumbLength(*track), 8);  // the minimum length
  track->setExtent(200);
  track->setValue(0, true);
  EXPECT_EQ(view.getThumbRect(*track), Rect(0, 0, 100, 16));
  EXPECT_EQ(view.getTrackEnd(*track), 100);
  track->setValueFromThumbPosition(50);
  // The thumb fills the track and has no room to travel, so a thumb position of 50 still means 0.
  EXPECT_EQ(track->getValue(), 0);
}

TEST_F(SliderTest, TheValueTipShowsOverThePressedThumb) {
  // Adds rules for this test to the fixture's sheet. It is loaded before the slider is made, which
  // then finds its tip enabled.
  widgettest::WidgetTest::loadSheet(std::string(widgettest::kFixtureSheet) +
                                    "#tipped { position: abs; left: 10px; top: 300px; width: 117px; height: 17px;"
                                    " number-tip-enabled: 1; }\n"
                                    "SliderTip { text-suffix: \"%\"; text-renderer: font; width: 40px; height: 20px; }\n");
  auto slider = make<Slider>(frame.get(), "tipped", "");
  layOut();
  slider->setValue(30, true);
  drain();
  SliderTip* tip = slider->getTip();
  ASSERT_NE(tip, nullptr);
  // The tip's id is the slider's id with a fixed ending, and its parent is the root instead of the
  // slider.
  EXPECT_EQ(tip->getId(), "tipped_CurrentValueTip");
  EXPECT_EQ(tip->getParent(), root.get());
  // The value followed by the text-suffix from the sheet.
  EXPECT_EQ(tip->getText(), u"30%");
  EXPECT_FALSE(tip->isVisible());
  const Point thumb = screenPoint(*slider, slider->getView()->getThumbCenter(*slider).x, 8);
  in().mouseMoved(thumb.x, thumb.y);
  in().mousePressed(0, thumb.x, thumb.y, 1);
  drain();
  EXPECT_TRUE(tip->isVisible());
  // The tip is centred on the thumb: its left edge plus half its width is the thumb's centre.
  EXPECT_EQ(tip->getX() + tip->getRect().width / 2, thumb.x);
  paint();
  in().mouseReleased(0, thumb.x, thumb.y, 0);
  drain();
  EXPECT_FALSE(tip->isVisible());
  // Disabling the tip makes the slider drop it, so the local pointer must not be used from here
  // on.
  slider->setTipEnabled(false);
  EXPECT_EQ(slider->getTip(), nullptr);
}

}  // namespace
}  // namespace vell::wul
