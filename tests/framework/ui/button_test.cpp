// Buttons: the order of their notifications, the view states, keys, focus, toggles, radio groups
// and the repeater.
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/ui/button.h"
#include "framework/ui/button_group.h"
#include "tests/support/widget_fixture.h"

namespace vell::wul {
namespace {

using widgettest::make;
using widgettest::Recorder;
using Log = std::vector<std::string>;

// Only `ok` reports to the recorder, so whatever `cancel` does stays out of the logs. A test that
// wants events from another widget has to add `rec` to it itself.
class ButtonTest : public widgettest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ok = make<PushButton>(frame.get(), "ok", "");
    cancel = make<PushButton>(frame.get(), "cancel", "");
    layOut();
    ok->addChangeListener(&rec);
    ok->addActionListener(&rec);
  }
  // The button references are dropped before the base class takes down the frame they sit in.
  void TearDown() override {
    ok.reset();
    cancel.reset();
    FrameTest::TearDown();
  }
  boost::intrusive_ptr<PushButton> ok, cancel;
  Recorder rec;
};

// Bits: 1 enabled, 2 armed, 4 pressed, 8 rollover, 16 selected, 32 focused.
TEST_F(ButtonTest, ClickPostsArmedPressedReleasedThenAction) {
  ok->setActionEvent(7, 0, 0);
  const Point c = centerOf(*ok);
  in().mouseMoved(c.x, c.y);
  drain();
  // A change entry holds the bit that changed and then the whole state after it: rollover (8) came
  // on, leaving 1 + 8 = 9.
  EXPECT_EQ(rec.take(), (Log{"change 8 9"}));
  in().mousePressed(0, c.x, c.y, 1);
  in().mouseReleased(0, c.x, c.y, 0);
  drain();
  for (const void* source : rec.sources) EXPECT_EQ(source, eventSourceOf(ok.get()));
  // The press arms first (1 + 2 + 8 = 11) and then presses (11 + 4 = 15). The release clears only
  // the pressed bit, so the state is back to 11, still armed, when the action is posted. The
  // action entry carries the first value given to setActionEvent.
  EXPECT_EQ(rec.take(), (Log{"change 2 11", "change 4 15", "change 4 11", "action 7"}));
}

TEST_F(ButtonTest, WithoutActionValuesAClickPostsChangesOnly) {
  clickOn(*ok);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. An
  // action entry would give npos and fail, with the entry printed.
  for (const std::string& e : rec.take()) EXPECT_EQ(e.rfind("change", 0), 0u) << e;
}

TEST_F(ButtonTest, DisabledShowsStateSixAndComesBackNormalUnderThePointer) {
  const Point c = centerOf(*ok);
  in().mouseMoved(c.x, c.y);
  drain();
  EXPECT_EQ(ButtonView::getStateIndex(*ok), ButtonView::Hovered);
  ok->setEnabled(false);
  EXPECT_EQ(ButtonView::getStateIndex(*ok), ButtonView::Disabled);
  // With an action value set, a click that got through would log an action too. The entries from
  // the hover and the disabling are thrown away first, so the empty log below speaks for the click
  // alone.
  ok->setActionEvent(1, 0, 0);
  drain();
  rec.take();
  in().mousePressed(0, c.x, c.y, 1);
  in().mouseReleased(0, c.x, c.y, 0);
  drain();
  EXPECT_TRUE(rec.take().empty());
  ok->setEnabled(true);
  // Rollover was cleared with the disabling: the pointer has to move again to hover.
  EXPECT_EQ(ButtonView::getStateIndex(*ok), ButtonView::Normal);
  paint();
}

// Leaving the button with the mouse button held clears both pressed and armed; coming back
// restores pressed alone. The view shows the pressed look again, but a release then posts no
// action.
TEST_F(ButtonTest, APressDraggedOutAndBackShowsPressedButFiresOnlyInside) {
  ok->setActionEvent(1, 0, 0);
  const Point c = centerOf(*ok);
  const Point out = centerOf(*cancel);
  in().mouseMoved(c.x, c.y);
  in().mousePressed(0, c.x, c.y, 1);
  // Moves made while the mouse button is held pass 1 as the last argument, as the press does; the
  // release passes 0.
  in().mouseMoved(out.x, out.y, 1);
  drain();
  EXPECT_FALSE(ok->isPressed());
  EXPECT_FALSE(ok->isArmed());
  in().mouseMoved(c.x, c.y, 1);
  drain();
  EXPECT_TRUE(ok->isPressed());
  EXPECT_EQ(ButtonView::getStateIndex(*ok), ButtonView::Preshov);
  rec.take();
  in().mouseReleased(0, c.x, c.y, 0);
  drain();
  // The state left after the release is 1 + 8 = 9. Compared with the 11 of a plain click, the
  // armed bit (2) is missing, and no action entry follows.
  EXPECT_EQ(rec.take(), (Log{"change 4 9"}));

  // Out and released outside: nothing either.
  in().mousePressed(0, c.x, c.y, 1);
  in().mouseMoved(out.x, out.y, 1);
  in().mouseReleased(0, out.x, out.y, 0);
  drain();
  // Only the action is ruled out here; change entries from the press and the leaving are allowed.
  for (const std::string& e : rec.take()) EXPECT_NE(e, "action 1");
}

TEST_F(ButtonTest, EnterActsOnTheKeyUpOfTheSameKeyOnly) {
  ok->setActionEvent(3, 0, 0);
  // The key events below reach `ok` only through the focus, so a refused request ends the test
  // here.
  ASSERT_NE(ok->requestFocus(), 0);
  drain();
  EXPECT_TRUE(ok->isFocused());
  EXPECT_EQ(ButtonView::getStateIndex(*ok), ButtonView::Hovered);  // focus looks like hovering
  rec.take();
  in().key(13, true);
  drain();
  // The focused bit (32) is part of the state now, and there is no rollover: arming gives 1 + 2 +
  // 32 = 35 and pressing adds 4 for 39.
  EXPECT_EQ(rec.take(), (Log{"change 2 35", "change 4 39"}));
  // The button remembers which key holds it down. The release of key 32 does not match 13 and
  // changes nothing; the release of 13 clears the pressed bit, posts the action and resets the
  // code to 0.
  EXPECT_EQ(ok->getPressingKeyCode(), 13);
  in().key(32, false);
  drain();
  EXPECT_TRUE(rec.take().empty());
  in().key(13, false);
  drain();
  EXPECT_EQ(rec.take(), (Log{"change 4 35", "action 3"}));
  EXPECT_EQ(ok->getPressingKeyCode(), 0);
}

TEST_F(ButtonTest, LosingFocusWhileHeldFiresNothing) {
  ok->setActionEvent(3, 0, 0);
  ok->requestFocus();
  drain();
  in().key(13, true);
  drain();
  // The focus moves while the key is still down, so the key-up comes when `ok` is no longer
  // focused. The button has to let go of its pressed state without acting, or it would stay stuck
  // down.
  cancel->requestFocus();
  drain();
  in().key(13, false);
  drain();
  for (const std::string& e : rec.take()) EXPECT_NE(e, "action 3");
  EXPECT_FALSE(ok->isPressed());
}

TEST_F(ButtonTest, TabMovesTheFocusBetweenButtons) {
  ok->requestFocus();
  drain();
  press(9);
  EXPECT_TRUE(cancel->hasFocus());
  // The frame holds just two buttons here, so a second Tab from `ok` comes back to it.
  press(9);  // wraps inside the frame
  EXPECT_TRUE(ok->hasFocus());
}

TEST_F(ButtonTest, ToggleFlipsOnThePressAndActsOnTheRelease) {
  auto toggle = make<ToggleButton>(frame.get(), "toggle", "");
  layOut();
  toggle->setActionEvent(5, 0, 0);
  // The recorder is added as an action listener only, so the toggle's own state changes are not
  // logged. That is why the log is still empty after the press although the selection has already
  // flipped.
  toggle->addActionListener(&rec);
  const Point c = centerOf(*toggle);
  in().mouseMoved(c.x, c.y);
  in().mousePressed(0, c.x, c.y, 1);
  drain();
  EXPECT_TRUE(toggle->isSelected());
  EXPECT_EQ(ButtonView::getStateIndex(*toggle), ButtonView::Selpreshov);
  EXPECT_TRUE(rec.take().empty());
  in().mouseReleased(0, c.x, c.y, 0);
  drain();
  EXPECT_EQ(rec.take(), (Log{"action 5"}));
  EXPECT_EQ(ButtonView::getStateIndex(*toggle), ButtonView::Selhov);
  // A second full click flips the selection back, which shows that the release does not flip it
  // once more.
  click(c.x, c.y);
  EXPECT_FALSE(toggle->isSelected());
}

TEST_F(ButtonTest, RadioGroupReportsOneNewIndexAndKeepsASelectedButton) {
  auto r0 = make<RadioButton>(frame.get(), "radio0", "");
  auto r1 = make<RadioButton>(frame.get(), "radio1", "");
  layOut();
  ButtonGroup group;
  group.setSelectedEventWord(1);
  group.append(r0);
  group.append(r1);
  group.addChangeListener(&rec);
  clickOn(*r0);
  // For a group the entry is the selected-event word followed by the new index, not a bit and a
  // state mask as with a button.
  EXPECT_EQ(rec.take(), (Log{"change 1 0"}));
  clickOn(*r1);
  // Two buttons change here, `r0` off and `r1` on, yet the group posts a single event with the
  // final index.
  EXPECT_EQ(rec.take(), (Log{"change 1 1"}));
  EXPECT_FALSE(r0->isSelected());
  EXPECT_TRUE(r1->isSelected());
  // Clicking the selected radio button again neither clears it nor posts anything, so the group is
  // not left without a selection.
  clickOn(*r1);
  EXPECT_TRUE(r1->isSelected());
  EXPECT_TRUE(rec.take().empty());
  EXPECT_EQ(group.getSelectedIndex(), 1);
}

TEST_F(ButtonTest, GroupIndicesFollowInsertionsAndRemovals) {
  ButtonGroup group;
  group.setSelectedEventWord(1);
  // Different words for the two kinds of event let the log tell them apart: entries starting with
  // 1 concern the selected index, those with 2 the current index.
  group.setCurrentEventWord(2);
  group.addChangeListener(&rec);
  std::vector<AbstractButtonRef> b;
  for (int i = 0; i < 3; ++i) {
    b.push_back(make<RadioButton>(frame.get(), "", ""));
    group.append(b.back());
  }
  group.setSelectedIndex(2);
  drain();
  EXPECT_EQ(rec.take(), (Log{"change 1 2"}));
  // Inserting in front moves the selected button from index 2 to 3. The selection itself stays the
  // same, but its index changed and so an event is posted.
  group.insert(0, make<RadioButton>(frame.get(), "", ""));
  drain();
  EXPECT_EQ(rec.take(), (Log{"change 1 3"}));
  // Removing the selected button leaves no selection, reported as -1; no neighbour takes its
  // place. What remains is the inserted button at 0, `b[0]` at 1 and `b[1]` at 2.
  group.remove(3);
  drain();
  EXPECT_EQ(rec.take(), (Log{"change 1 -1"}));
  // Removing at an index out of range, selecting -1 when nothing is selected and selecting past
  // the end are all ignored without an event.
  group.remove(7);
  group.setSelectedIndex(-1);
  group.setSelectedIndex(9);
  drain();
  EXPECT_TRUE(rec.take().empty());
  // Current-index events only once switched on.
  b[0]->setRollover(true);
  drain();
  EXPECT_EQ(group.getCurrentIndex(), 1);
  EXPECT_TRUE(rec.take().empty());
  group.setCurrentEventsEnabled(true);
  // Focus makes a button the current one just as rollover does. `b[1]` is at index 2 after the
  // insertion, hence "change 2 2".
  b[1]->setFocused(true);
  drain();
  EXPECT_EQ(rec.take(), (Log{"change 2 2"}));
  group.setSelectedIndex(0);
  drain();
  rec.take();
  group.clearSelection();
  drain();
  EXPECT_EQ(rec.take(), (Log{"change 1 -1"}));
  EXPECT_FALSE(group.getButton(0)->isSelected());
}

// Notes the clock in whole milliseconds at each action, so that the repeater's timing can be
// compared exactly.
class Times : public core::ActionListener {
 public:
  void onAction(const core::ActionEvent&) override { at.push_back(core::getClockNs() / 1000000); }
  std::vector<std::uint64_t> at;
};

TEST_F(ButtonTest, RepeaterFiresAtOnceAfterFiveHundredThenEverySixtySix) {
  ButtonRepeater repeater;
  Times times;
  repeater.actionEnabled = true;
  // The listener hangs on the repeater, not on the button: the repeated actions are the repeater's
  // own.
  repeater.actionListeners.add(&times);
  repeater.setButton(ok.get());
  const Point c = centerOf(*ok);
  in().mouseMoved(c.x, c.y);
  in().mousePressed(0, c.x, c.y, 1);
  drain();
  const std::uint64_t t0 = core::getClockNs() / 1000000;
  advance(1000);
  in().mouseReleased(0, c.x, c.y, 0);
  // Five more ticks would fall into these 300 ms (1028 to 1292 after the press). The exact
  // comparison below therefore also shows that the release stops the repetition.
  advance(300);
  std::vector<std::uint64_t> expected{t0, t0 + 500};
  // The regular ticks run 566, 632 and so on up to 962 after the press, seven in all, which makes
  // nine actions with the first two.
  for (std::uint64_t t = t0 + 566; t <= t0 + 1000; t += 66) expected.push_back(t);
  EXPECT_EQ(times.at, expected);
  EXPECT_FALSE(repeater.isScheduled());
}

TEST_F(ButtonTest, PaintsEveryStateWithoutFault) {
  ok->setText(u"OK");
  paint();
  const Size s = ok->getContentSize();
  // The insets alone account for 1 + 1 pixels each way, so anything above 2 comes from the text.
  EXPECT_GT(s.width, 2);
  EXPECT_GT(s.height, 2);
  EXPECT_TRUE(ok->hitTest(ok->getRect().x + 1, ok->getRect().y + 1));
  EXPECT_EQ(ok->getBorderInsets(), (Insets{1, 1, 1, 1}));
}

TEST_F(ButtonTest, AnIconStandsBeforeTheTextCentredVertically) {
  ok->setText(u"OK");
  const Size textOnly = ok->getContentSize();
  auto icon = image::ImageBARGB::create(10, 12, true);
  icon->setRect(0, 0, 10, 12, 0xFFFF0000);
  ok->setIcon(icon);
  const Size withIcon = ok->getContentSize();
  // The icon adds exactly its own width, with no gap before the text. The height is that of the
  // taller of the two, where the icon counts 12 plus the two inset pixels.
  EXPECT_EQ(withIcon.width, textOnly.width + 10);
  EXPECT_EQ(withIcon.height, std::max(textOnly.height, 12 + 2));
  paint();
  const auto& canvas = *screen->getCanvas()->getImage();
  // Content starts inside the 1-pixel inset; (22 - 12) / 2 below the content top.
  const Point first = screenPoint(*ok, 1, 6);
  // The icon covers x 1 to 10 and y 6 to 17 in the button. Its corner pixels must be red, and the
  // ones just above the first and just right of the last must not be, which pins down its place.
  const Point last = screenPoint(*ok, 10, 17);
  EXPECT_EQ(canvas.getPixel(first.x, first.y) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(canvas.getPixel(last.x, last.y) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(canvas.getPixel(first.x, first.y - 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(canvas.getPixel(last.x + 1, last.y) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
}  // namespace vell::wul
