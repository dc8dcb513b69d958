// Frames (closing, keyboard entry) and text labels.
#include <gtest/gtest.h>

#include "framework/ui/button.h"
#include "framework/ui/frame.h"
#include "framework/ui/panel.h"
#include "framework/ui/text_label.h"
#include "tests/support/widget_fixture.h"

namespace vell::wul {
namespace {

using widgettest::make;

// Collects the source and kind of each frame event in step, so the vectors' length is the number
// of events. Sources are kept as bare pointers and do not keep a frame alive.
class FrameWatcher : public core::MessageListener {
 public:
  void onFrame(const FrameEvent& e) {
    sources.push_back(e.source);
    kinds.push_back(e.kind);
  }
  std::vector<const Frame*> sources;
  std::vector<std::int32_t> kinds;
};

class FrameTestCase : public widgettest::FrameTest {};

TEST_F(FrameTestCase, CloseLeavesTheTreeAndPostsOneEvent) {
  FrameWatcher w;
  frame->addFrameListener(&w, &FrameWatcher::onFrame);
  frame->addFrameListener(&w, &FrameWatcher::onFrame);  // an equal binding is not added twice
  layOut();
  EXPECT_TRUE(frame->isVisible());
  frame->close();
  // The second call finds the frame already closed and must not post again. The fixture's own
  // reference keeps the object alive, so its state can still be read after it has left the tree.
  frame->close();
  drain();
  EXPECT_EQ(w.sources, (std::vector<const Frame*>{frame.get()}));
  EXPECT_EQ(w.kinds, (std::vector<std::int32_t>{FrameEvent::kClosed}));
  EXPECT_FALSE(frame->isOpen());
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(frame->getParent(), nullptr);
  EXPECT_FALSE(frame->hasFocus());
}

TEST_F(FrameTestCase, CloseOfAFrameOnlyItsParentHoldsStillTellsTheListeners) {
  FrameWatcher w;
  auto* owned = new Frame(root.get(), "owned", "");
  owned->addFrameListener(&w, &FrameWatcher::onFrame);
  owned->release();  // the tree holds the only reference now
  owned->show(true);
  // Closing removes the tree's reference, the last one, so `owned` must not be dereferenced from
  // here on. The event is still delivered, and below the pointer serves only as an address to
  // compare.
  owned->close();    // leaves the tree and is destroyed, after posting
  drain();
  // The size is asserted first because the next line indexes the vector.
  ASSERT_EQ(w.sources.size(), 1u);
  EXPECT_EQ(w.sources[0], owned);
}

TEST_F(FrameTestCase, ARemovedBindingHearsNothing) {
  FrameWatcher w;
  frame->addFrameListener(&w, &FrameWatcher::onFrame);
  // A binding is identified by object and method together, so removal takes the same pair that was
  // added.
  frame->removeFrameListener(&w, &FrameWatcher::onFrame);
  frame->close();
  drain();
  EXPECT_TRUE(w.sources.empty());
}

// With the focus on the frame and on no child, Up (38), Left (37) and End (35) enter at the last
// button; Tab (9), Down (40) and Home (36) enter at the first. Shift does not turn Tab round here.
TEST_F(FrameTestCase, NavigationKeysEnterTheFrame) {
  auto first = make<PushButton>(frame.get(), "ok", "");
  auto panel = make<Panel>(frame.get(), "", "");
  // The last button sits inside a panel, so entering from the end has to go down into nested
  // containers and not stop at the frame's direct children.
  auto last = make<PushButton>(panel.get(), "cancel", "");
  layOut();
  ASSERT_TRUE(frame->hasFocus());
  ASSERT_EQ(frame->getFocusedChild(), nullptr);
  struct Case {
    std::int32_t key;
    bool shift;
    PushButton* expected;
  };
  for (const Case& c : {Case{38, false, last.get()}, Case{37, false, last.get()}, Case{35, false, last.get()},
                        Case{9, false, first.get()}, Case{9, true, first.get()}, Case{40, false, first.get()},
                        Case{36, false, first.get()}}) {
    // Each case starts over from a frame that is focused but has no focused child, since the case
    // before left a button focused.
    frame->requestFocus();
    frame->setFocusedChild(nullptr);
    drain();
    ASSERT_EQ(frame->getFocusedChild(), nullptr);
    if (c.shift) in().keysDown.insert(16);
    press(c.key);
    // Clearing the held keys keeps Shift from leaking into the next case.
    in().keysDown.clear();
    EXPECT_TRUE(c.expected->hasFocus()) << "key " << c.key << (c.shift ? " with Shift" : "");
  }
  // A key that is no navigation key does nothing.
  frame->setFocusedChild(nullptr);
  drain();
  press(65);
  EXPECT_EQ(frame->getFocusedChild(), nullptr);
}

TEST_F(FrameTestCase, PaintsAndSizesWithItsView) {
  layOut();
  paint();
  // Client shape minimum 2 + content insets 1 + 1, and the content insets again on top.
  EXPECT_EQ(frame->getContentSize(), (Size{6, 6}));
}

// ---------------------------------------------------------------- labels

TEST_F(FrameTestCase, LabelDefaultsAndWrongKinds) {
  // The sheet is loaded before the labels are made; its # rules find them by the names given
  // below.
  widgettest::WidgetTest::loadSheet(
      "TextLabel { text-renderer: TextRenderer { face: \"IPAGothic\"; }; }\n"
      "#odd { text-line-space: 50%; text-color: 10px; text-align-hor: 1px; }\n"
      "#set { text-line-space: 6px; text-color: #ff112233; text-align-hor: 2; text-align-ver: 1; }\n");
  auto plain = make<TextLabel>(frame.get(), "plain", "");
  auto odd = make<TextLabel>(frame.get(), "odd", "");
  auto set = make<TextLabel>(frame.get(), "set", "");
  EXPECT_EQ(plain->getTextColor(), 0xFF000000u);
  EXPECT_EQ(plain->getLineSpace(), 2);
  EXPECT_EQ(odd->getLineSpace(), 2);
  EXPECT_EQ(odd->getTextColor(), 0xFF000000u);
  EXPECT_EQ(odd->getAlignHor(), 0);
  EXPECT_EQ(set->getLineSpace(), 6);
  EXPECT_EQ(set->getTextColor(), 0xFF112233u);
  EXPECT_EQ(set->getAlignHor(), 2);
  EXPECT_EQ(set->getAlignVer(), 1);
  EXPECT_TRUE(plain->isVisible());
}

TEST_F(FrameTestCase, LabelDrawsItsTextInItsColourAndLetsClicksThrough) {
  auto button = make<PushButton>(frame.get(), "ok", "");
  auto label = make<TextLabel>(frame.get(), "", "");
  label->setZ(-5);  // above the button
  layOut();
  // The label is laid right over the button, so a click on its centre hits both. The action shows
  // that the label, though in front, passes the click on to the button.
  label->setPositionAndSize(button->getX(), button->getY(), 80, 24);
  label->setText(u"WWWW");
  button->setActionEvent(9, 0, 0);
  widgettest::Recorder rec;
  button->addActionListener(&rec);
  clickOn(*label);
  EXPECT_EQ(rec.take(), (std::vector<std::string>{"action 9"}));

  // Text is black by default: some pixels of the label's area turn dark.
  paint();
  const Point o = screenPoint(*label, 0, 0);
  int dark = 0;
  // Colours are compared as one number, which the red byte dominates; for black text with grey
  // edges that amounts to a brightness below a quarter.
  for (int y = o.y; y < o.y + 24; ++y)
    for (int x = o.x; x < o.x + 80; ++x)
      if ((screen->getCanvas()->getImage()->getPixel(x, y) & 0xFFFFFF) < 0x404040) ++dark;
  EXPECT_GT(dark, 10);
  const Size s = label->getContentSize();
  EXPECT_GT(s.width, 16);
  EXPECT_GE(s.height, 16);
}

}  // namespace
}  // namespace vell::wul
