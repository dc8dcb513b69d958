// The list box (selection events, wheel, keeping an item in view) and the drop-down list (the
// selected-index rule, opening at the root, closing by an outside press, choosing).
#include <gtest/gtest.h>

#include "framework/ui/drop_down.h"
#include "framework/ui/list_box.h"
#include "tests/support/widget_fixture.h"

namespace vell::wul {
namespace {

using widgettest::make;
using widgettest::Recorder;
using Log = std::vector<std::string>;

// A view 60 high shows three of the ten items, each 20 high, so the content is 200 high and the
// scroll value ends at 200 - 60 = 140. The scroll tests below rest on these numbers.
class ListBoxTest : public widgettest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    list = make<ListBox>(frame.get(), "list", "");
    layOut();
    for (int i = 0; i < 10; ++i) list->addItem(u"item " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    // The items came after layOut(), so they are placed again before a test reads positions or the
    // scroll range.
    list->updateItemLayout();
    list->addChangeListener(&rec);
  }
  void TearDown() override {
    list.reset();
    FrameTest::TearDown();
  }
  ScrollTrack& track() { return *list->getScrollbar()->getTrack(); }
  boost::intrusive_ptr<ListBox> list;
  // The list gets this object's address. Members are destroyed in reverse order, so rec would go
  // before list if TearDown did not drop the list first.
  Recorder rec;
};

TEST_F(ListBoxTest, ItemsStandInListOrderAndClicksSelectOne) {
  EXPECT_EQ(list->getItemCount(), 10);
  EXPECT_EQ(list->getItemText(3), u"item 3");
  // One past the last index gives an empty text and does not fail.
  EXPECT_EQ(list->getItemText(10), u"");
  EXPECT_EQ(list->getGroup().getButton(2)->getY(), 40);
  EXPECT_EQ(list->getContent()->getRect().height, 200);
  EXPECT_EQ(track().getUnitIncrement(), 20);
  EXPECT_TRUE(track().thumbModel().isEnabled());
  const Point c = centerOf(*list->getGroup().getButton(1));
  in().mouseMoved(c.x, c.y);
  drain();
  // Draining between the move and the press keeps the two events apart: code 2 reports the item
  // under the pointer, code 1 the selected one. The second number is the item's index.
  EXPECT_EQ(rec.take(), (Log{"change 2 1"}));
  in().mousePressed(0, c.x, c.y, 1);
  in().mouseReleased(0, c.x, c.y, 0);
  drain();
  EXPECT_EQ(rec.take(), (Log{"change 1 1"}));
  // The events name the list as their source, not the item button that was hit.
  for (const void* s : rec.sources) EXPECT_EQ(s, eventSourceOf(list.get()));
  EXPECT_EQ(list->getSelectedIndex(), 1);
  paint();
}

TEST_F(ListBoxTest, OneWheelNotchScrollsThreeItems) {
  const Point c = centerOf(*list);
  in().wheel(c.x, c.y, -120);
  drain();
  // Three unit increments of 20. The move below asks for 60 + 120 = 180 and is cut to 140, so the
  // notch back starts from 140 and ends at 80.
  EXPECT_EQ(track().getValue(), 60);
  EXPECT_EQ(list->getContent()->getY(), -60);
  in().wheel(c.x, c.y, -240);
  drain();
  EXPECT_EQ(track().getValue(), 140);  // the end: 200 - 60
  in().wheel(c.x, c.y, 120);
  drain();
  EXPECT_EQ(track().getValue(), 80);
}

// Item i covers 20 * i to 20 * i + 20. At value 0, item 5 (100 to 120) lies below the view and is
// brought to its bottom edge. Then item 1 (20 to 40) lies above the view and meets its top edge.
// Item 2 (40 to 60) is already inside 20 to 80, so nothing moves.
TEST_F(ListBoxTest, EnsureItemVisibleMeetsTheNearerEdge) {
  list->ensureItemVisible(5, false);
  EXPECT_EQ(track().getValue(), 120 - 60);  // item 5's bottom at the list's bottom
  list->ensureItemVisible(1, false);
  EXPECT_EQ(track().getValue(), 20);
  list->ensureItemVisible(2, false);
  EXPECT_EQ(track().getValue(), 20);  // already in view
  // With false, item 7 (140 to 160) would need only 160 - 60 = 100. With true its top goes to the
  // top of the view.
  list->ensureItemVisible(7, true);
  EXPECT_EQ(track().getValue(), 140);  // as far as the range goes
  drain();
  // The track's value is read at once above, but the content's position only after the queue is
  // drained.
  EXPECT_EQ(list->getContent()->getY(), -140);
  // Selecting also scrolls the item into view. The log then holds this one selection, so the
  // scrolling before it reported nothing to the list's listeners.
  list->setSelectedIndex(0);
  drain();
  EXPECT_EQ(track().getValue(), 0);
  EXPECT_EQ(rec.take(), (Log{"change 1 0"}));
}

TEST_F(ListBoxTest, TwoColumnItemsHoldTwoLabels) {
  // Inserting at 0 moves the old items down one place, so the former first item is now button 1 at
  // y 20. The texts are in the two child labels, which is why the button's own text is empty.
  list->addTwoColumnItem(0, u"left", u"right", true);
  AbstractButton* item = list->getGroup().getButton(0);
  ASSERT_EQ(item->getChildren().size(), 2u);
  EXPECT_EQ(item->getText(), u"");
  EXPECT_EQ(item->getY(), 0);
  EXPECT_EQ(list->getGroup().getButton(1)->getY(), 20);
  EXPECT_EQ(list->getItemCount(), 11);
}

class DropDownTest : public widgettest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    drop = make<DropDownList>(frame.get(), "drop", "x-drop");
    layOut();
    for (const char16_t* t : {u"red", u"green", u"blue"}) drop->addItem(t);
    drop->addChangeListener(&rec);
  }
  void TearDown() override {
    drop.reset();
    FrameTest::TearDown();
  }
  boost::intrusive_ptr<DropDownList> drop;
  Recorder rec;
};

// "No selection" is the index equal to the item count, here 3. findItem() gives the same value
// when no text matches, and it compares case. Setting an index outside 0 to 2, including 3 itself,
// posts nothing and leaves the selection alone.
TEST_F(DropDownTest, ANewListHasNoSelectionAndIndicesOutsideAreIgnored) {
  EXPECT_EQ(drop->getSelectedIndex(), 3);
  EXPECT_EQ(drop->getSelectedText(), u"");
  EXPECT_EQ(drop->findItem(u"green"), 1);
  EXPECT_EQ(drop->findItem(u"Green"), 3);
  // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int.
  for (std::int32_t bad : {-1, -2147483647 - 1, 3, 99}) drop->setSelectedIndex(bad);
  drain();
  EXPECT_TRUE(rec.take().empty());
  EXPECT_EQ(drop->getSelectedIndex(), 3);
  drop->setSelectedIndex(2);
  drop->setSelectedIndex(2);  // posted even when unchanged
  drain();
  EXPECT_EQ(rec.take(), (Log{"change 1 2", "change 1 2"}));
  EXPECT_EQ(drop->getSelectedTextLabel()->getText(), u"blue");
  EXPECT_EQ(drop->getItemText(-1), u"");
}

TEST_F(DropDownTest, OpensAtTheRootClosesOnAnOutsidePressAndSelectsAnotherItem) {
  drop->setSelectedIndex(0);
  drain();
  // Drops the event of the selection above, so that the next log holds only what opening causes.
  rec.take();
  clickOn(*drop->getDropButton());
  ListBox* box = drop->getDropBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getId(), "drop--x-drop--dropbox");
  // The box hangs under the root, not under the list's frame.
  EXPECT_EQ(box->getParent(), root.get());
  EXPECT_EQ(box->getX(), screenPoint(*drop, 0, 0).x);
  EXPECT_EQ(box->getY(), screenPoint(*drop, 0, drop->getRect().height).y);
  EXPECT_EQ(box->getItemCount(), 3);
  EXPECT_EQ(box->getSelectedIndex(), 0);
  EXPECT_TRUE(box->hasFocus());
  drain();
  // Code 16 tells that the box opened (1) or closed (0). Preselecting item 0 in the box does not
  // show up as a change of the list's selection.
  EXPECT_EQ(rec.take(), (Log{"change 16 1"}));
  paint();

  // The selected item again: nothing changes, the box stays.
  clickOn(*box->getGroup().getButton(0));
  ASSERT_NE(drop->getDropBox(), nullptr);
  // Outside: closed, selection kept.
  click(600, 450);
  EXPECT_EQ(drop->getDropBox(), nullptr);
  EXPECT_EQ(drop->getSelectedIndex(), 0);
  // Tests only the start of each entry. The space after the 1 matters: without it the closing
  // event "change 16 0" would match too.
  for (const std::string& e : rec.take()) EXPECT_NE(e.rfind("change 1 ", 0), 0u) << e;
  EXPECT_EQ(root->getChildren().size(), 1u);  // only the frame is left

  clickOn(*drop->getDropButton());
  ASSERT_NE(drop->getDropBox(), nullptr);
  rec.take();
  clickOn(*drop->getDropBox()->getGroup().getButton(2));
  EXPECT_EQ(drop->getDropBox(), nullptr);
  EXPECT_EQ(drop->getSelectedIndex(), 2);
  EXPECT_EQ(drop->getSelectedText(), u"blue");
  const Log log = rec.take();
  // The place of the selection event in the log is left open, but the closing event must come
  // last.
  EXPECT_NE(std::find(log.begin(), log.end(), "change 1 2"), log.end());
  EXPECT_EQ(log.back(), "change 16 0");
}

// Near the screen's bottom the box opens above the list, near its right edge it moves left: it
// stays whole on the screen.
TEST_F(DropDownTest, NearTheScreensEdgesTheBoxStaysOnIt) {
  const Rect screen = root->getRect();
  // Only 25 pixels remain from the list's top to the screen's bottom, too few for a box of three
  // items, 3 * 20 = 60.
  drop->setPosition(200, screen.height - 25);
  drop->openDropBox();
  const ListBox* box = drop->getDropBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getRect().height, 60);
  EXPECT_EQ(box->getY() + box->getRect().height, screenPoint(*drop, 0, 0).y) << "not just above the list";
  EXPECT_EQ(box->getX(), screenPoint(*drop, 0, 0).x);
  drop->closeDropBox();

  drop->setPosition(screen.width - 40, 100);
  drop->openDropBox();
  box = drop->getDropBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getX(), screen.width - box->getRect().width);
  EXPECT_EQ(box->getY(), screenPoint(*drop, 0, drop->getRect().height).y) << "not below the list";
  drop->closeDropBox();
}

TEST_F(DropDownTest, ARightPressOutsideOrOnTheBoxsEmptyPartClosesIt) {
  drop->openDropBox();
  in().mousePressed(1, 600, 450, 2);
  in().mouseReleased(1, 600, 450, 0);
  drain();
  EXPECT_EQ(drop->getDropBox(), nullptr);
  drop->openDropBox();
  ListBox* box = drop->getDropBox();
  // Where a hidden item would be, the content panel takes the press and nothing handles it.
  const Point gap = centerOf(*box->getGroup().getButton(1));
  // Hidden only after its centre was taken, so the click lands where the item stood.
  box->getGroup().getButton(1)->setVisible(false);
  click(gap.x, gap.y);
  EXPECT_EQ(drop->getDropBox(), nullptr);
}

TEST_F(DropDownTest, AnItemFactoryMakesTheDropBoxItems) {
  // The factory refers to this local and the list outlives the test body, so the box must not be
  // opened again after the test returns.
  int made = 0;
  drop->setItemFactory([&](Panel* content, const std::u16string& text) -> AbstractButtonRef {
    ++made;
    if (text == u"green") return nullptr;  // adds nothing
    // false takes over the pointer without adding a reference.
    AbstractButtonRef b(new RadioButton(content, "", "-wul-listbox-item-button"), false);
    b->setText(text + u"!");
    return b;
  });
  drop->openDropBox();
  EXPECT_EQ(made, 3);
  // Two of the three texts gave a button. Positions in the box close up, so "blue", entry 2 of the
  // list, is item 1 here.
  EXPECT_EQ(drop->getDropBox()->getItemCount(), 2);
  EXPECT_EQ(drop->getDropBox()->getItemText(1), u"blue!");
  drop->closeDropBox();
  // Closing a box that is already closed must do nothing.
  drop->closeDropBox();
  EXPECT_EQ(drop->getDropBox(), nullptr);
}

}  // namespace
}  // namespace vell::wul
