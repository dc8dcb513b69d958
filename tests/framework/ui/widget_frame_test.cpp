// One frame with every widget kind, styled by the fixture sheet and driven by injected input and
// the hand-driven clock, as a window of the engine would be.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/core/clock.h"
#include "framework/io/shell.h"
#include "framework/ui/button.h"
#include "framework/ui/button_group.h"
#include "framework/ui/drop_down.h"
#include "framework/ui/edit_box.h"
#include "framework/ui/list_box.h"
#include "framework/ui/panel.h"
#include "framework/ui/scroll_bar.h"
#include "framework/ui/scrollable_panel.h"
#include "framework/ui/slider.h"
#include "framework/ui/text_label.h"
#include "framework/ui/tool_tip.h"
#include "tests/support/widget_fixture.h"

namespace vell::wul {
namespace {

using widgettest::make;
using widgettest::Recorder;
using Log = std::vector<std::string>;

// Fixture that holds one widget of each kind in a shared frame. The intrusive pointers keep the
// widgets alive for a whole test, so TearDown has to let go of them before the base class takes
// the frame down.
class WidgetFrame : public widgettest::FrameTest {
 protected:
  void SetUp() override {
    // Goes in before the base set-up and the first widget, and comes out after the base tear-down,
    // so the maker is there for the frame's whole life.
    installToolTipMaker();
    FrameTest::SetUp();
    ok = make<PushButton>(frame.get(), "ok", "");
    cancel = make<PushButton>(frame.get(), "cancel", "");
    toggle = make<ToggleButton>(frame.get(), "toggle", "");
    radio0 = make<RadioButton>(frame.get(), "radio0", "");
    radio1 = make<RadioButton>(frame.get(), "radio1", "");
    label = make<TextLabel>(frame.get(), "label", "");
    edit = make<EditBox>(frame.get(), "edit", "");
    slider = make<Slider>(frame.get(), "slider", "");
    vslider = make<Slider>(frame.get(), "vslider", "");
    bar = make<Scrollbar>(frame.get(), "bar", "", true);
    list = make<ListBox>(frame.get(), "list", "");
    drop = make<DropDownList>(frame.get(), "drop", "x-drop");
    scroller = make<ScrollablePanel>(frame.get(), "scroller", "");
    // The parent is the scroller's inner window, not the frame, so the scroller must exist first;
    // setContent then tells it which panel to scroll.
    content = make<Panel>(scroller->getWindow(), "content", "");
    scroller->setContent(content.get());
    label->setText(u"Label");
    ok->setText(u"OK");
    for (int i = 0; i < 10; ++i) list->addItem(u"item");
    for (const char16_t* t : {u"red", u"green", u"blue"}) drop->addItem(t);
    // This number comes first in the group's change lines: the test below expects "change 1 0" and
    // "change 1 1".
    group.setSelectedEventWord(1);
    group.append(radio0);
    group.append(radio1);
    bar->setMaximum(100);
    bar->setVisibleAmount(10);
    // Sizes are given only now, after texts, items and ranges are set. The list's items are laid
    // out next, and the paint comes last, so tests start from a drawn frame.
    layOut();
    list->updateItemLayout();
    paint();
  }
  void TearDown() override {
    // The group was given both radio buttons, so it drops them before their pointers are reset.
    group.removeAll();
    // Goes through pointers to the members, so reset empties the members themselves and not copies
    // of them.
    for (auto* p : {&ok, &cancel}) p->reset();
    toggle.reset();
    radio0.reset();
    radio1.reset();
    label.reset();
    edit.reset();
    slider.reset();
    vslider.reset();
    bar.reset();
    list.reset();
    drop.reset();
    // The content sits inside the scroller's window and is let go before it, the reverse of the
    // order of creation.
    content.reset();
    scroller.reset();
    FrameTest::TearDown();
    setToolTipMaker(nullptr);
  }

  boost::intrusive_ptr<PushButton> ok, cancel;
  boost::intrusive_ptr<ToggleButton> toggle;
  boost::intrusive_ptr<RadioButton> radio0, radio1;
  boost::intrusive_ptr<TextLabel> label;
  boost::intrusive_ptr<EditBox> edit;
  boost::intrusive_ptr<Slider> slider, vslider;
  boost::intrusive_ptr<Scrollbar> bar;
  boost::intrusive_ptr<ListBox> list;
  boost::intrusive_ptr<DropDownList> drop;
  boost::intrusive_ptr<ScrollablePanel> scroller;
  boost::intrusive_ptr<Panel> content;
  ButtonGroup group;
};

TEST_F(WidgetFrame, ButtonsGroupsAndRepeaters) {
  Recorder rec;
  ok->setActionEvent(1, 0, 0);
  ok->addChangeListener(&rec);
  ok->addActionListener(&rec);
  const Point c = centerOf(*ok);
  in().mouseMoved(c.x, c.y);
  drain();
  // Throws away what the pointer's arrival logged, so that the log below holds the click alone.
  rec.take();
  in().mousePressed(0, c.x, c.y, 1);
  in().mouseReleased(0, c.x, c.y, 0);
  drain();
  // From 11 to 15 and back to 11 is one bit, 4, going on and off with the press. The action comes
  // last, and its 1 is the first argument of setActionEvent.
  EXPECT_EQ(rec.take(), (Log{"change 2 11", "change 4 15", "change 4 11", "action 1"}));

  Recorder groupRec;
  group.addChangeListener(&groupRec);
  clickOn(*radio0);
  clickOn(*radio1);
  // One event for each click, with the index in append order. Clicking radio1 also turns radio0
  // off, but that adds no event of its own.
  EXPECT_EQ(groupRec.take(), (Log{"change 1 0", "change 1 1"}));

  // The scroll bar's down button: at once, after 500 ms, then every 66 ms.
  std::vector<std::uint64_t> moves;
  struct Mover : core::ChangeListener {
    std::vector<std::uint64_t>* at;
    void onChanged(const core::ChangeEvent& e) override {
      // Other changes of the track are left out; a value change is stored as clock time in whole
      // milliseconds.
      if (e.changed == SliderBase::kValueEvent) at->push_back(core::getClockNs() / 1000000);
    }
  } mover;
  mover.at = &moves;
  bar->getTrack()->addChangeListener(&mover);
  const Point down = centerOf(*bar->getDownButton());
  in().mouseMoved(down.x, down.y);
  in().mousePressed(0, down.x, down.y, 1);
  drain();
  // The clock moves only by hand, so this is still the time of the press and of the first step.
  const std::uint64_t t0 = core::getClockNs() / 1000000;
  advance(700);
  in().mouseReleased(0, down.x, down.y, 0);
  advance(100);
  // 500 + 3 * 66 = 698 falls within the 700 ms held, while the next step would be due at 764. The
  // clock runs on to 800 after the release, so an absent 764 shows that the repeat has stopped.
  EXPECT_EQ(moves, (std::vector<std::uint64_t>{t0, t0 + 500, t0 + 566, t0 + 632, t0 + 698}));
  // The listener is a local, while the bar lives until TearDown, so it must come off before this
  // scope ends.
  bar->getTrack()->removeChangeListener(&mover);
  paint();
}

TEST_F(WidgetFrame, ListsDropDownsAndSliders) {
  ScrollTrack& track = *list->getScrollbar()->getTrack();
  const Point lc = centerOf(*list);
  in().wheel(lc.x, lc.y, -120);
  drain();
  // A single wheel notch of 120, with the sign that scrolls down, moves the track by 60.
  EXPECT_EQ(track.getValue(), 3 * 20);

  Recorder dropRec;
  drop->addChangeListener(&dropRec);
  // Selected before the box opens, so the click outside can be seen to close it without changing
  // the choice.
  drop->setSelectedIndex(0);
  clickOn(*drop->getDropButton());
  ASSERT_NE(drop->getDropBox(), nullptr);
  // The open box hangs from the root and not from the drop-down.
  EXPECT_EQ(drop->getDropBox()->getParent(), root.get());
  click(630, 470);  // outside the box
  EXPECT_EQ(drop->getDropBox(), nullptr);
  EXPECT_EQ(drop->getSelectedIndex(), 0);
  clickOn(*drop->getDropButton());
  // The box is fetched anew, since closing it made the old pointer stale. Button 1 is "green", the
  // second item added in SetUp.
  clickOn(*drop->getDropBox()->getGroup().getButton(1));
  EXPECT_EQ(drop->getDropBox(), nullptr);
  EXPECT_EQ(drop->getSelectedText(), u"green");

  // Slider: drag, page, keys.
  const Point thumb = screenPoint(*slider, slider->getView()->getThumbCenter(*slider).x, 8);
  in().mouseMoved(thumb.x, thumb.y);
  in().mousePressed(0, thumb.x, thumb.y, 1);
  // The last argument stays 1 while the button is held. With this layout 25 pixels to the right
  // make a value of 25.
  in().mouseMoved(thumb.x + 25, thumb.y, 1);
  in().mouseReleased(0, thumb.x + 25, thumb.y, 0);
  drain();
  EXPECT_EQ(slider->getValue(), 25);
  slider->setBlockIncrement(10);
  // Three pixels from the right end lies past the thumb, so the click pages by the block
  // increment: 25 + 10 = 35.
  const Point beyond = screenPoint(*slider, slider->getRect().width - 3, 8);
  click(beyond.x, beyond.y);
  EXPECT_EQ(slider->getValue(), 35);
  vslider->setBlockIncrement(5);
  vslider->requestFocus();
  // The focus change has to be delivered before the keys, which go to the focused widget.
  drain();
  press(34);
  press(40);
  // One key adds the block increment of 5, the other a single step of 1.
  EXPECT_EQ(vslider->getValue(), 6);
  paint();
}

TEST_F(WidgetFrame, EditBoxAndToolTip) {
  const Point ec = centerOf(*edit);
  click(ec.x, ec.y);
  ASSERT_TRUE(edit->hasFocus());
  type(U"hello");
  EXPECT_EQ(edit->getText(), u"hello");
  const Point ime = in().imePosition;
  press(37);
  EXPECT_NE(in().imePosition, ime);  // the composition window follows the caret
  in().keysDown.insert(16);
  press(36);
  in().keysDown.clear();
  // The left arrow put the caret before the "o"; Home with Shift held then selects from there back
  // to the start.
  EXPECT_EQ(edit->getSelectedText(), u"hell");
  in().keysDown.insert(17);
  press(67);
  press(35);
  press(86);
  in().keysDown.clear();
  // Ctrl+C copies "hell", End moves the caret behind "hello" and drops the selection, and Ctrl+V
  // inserts there. Without End the paste would replace the selected text.
  EXPECT_EQ(edit->getText(), u"hellohell");
  paint();

  ToolTip* tip = dynamic_cast<ToolTip*>(ok->getToolTip().get());
  ASSERT_NE(tip, nullptr);
  const Point oc = centerOf(*ok);
  in().pointer = oc;
  in().mouseMoved(oc.x, oc.y);
  advance(99);
  // The delay is pinned from both sides: hidden at 99 ms, shown at 100.
  EXPECT_FALSE(tip->isVisible());
  advance(1);
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->getY(), oc.y + 24);
  paint();
  // Near the bottom it goes above the pointer.
  ok->setPosition(10, 460);
  const Point low = centerOf(*ok);
  in().pointer = low;
  in().mouseMoved(low.x, low.y);
  advance(100);
  EXPECT_EQ(tip->getY(), low.y - 24);
  paint();
}

}  // namespace
}  // namespace vell::wul
