// The component tree, the screen component's dirty list and the flipper.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "framework/core/main_loop.h"
#include "framework/gl/depth_buffer.h"
#include "framework/platform/headless/headless.h"
#include "framework/platform/platform.h"
#include "framework/screen/screen_component.h"
#include "tests/framework/screen/screen_tree_fixtures.h"
#include "tests/support/headless_test.h"

namespace vell {
namespace {

using imagecompo::Component;
using imagecompo::ScreenComponent;
using imagecompo::ScreenComponentFliper;
using screentest::Box;
using screentest::make;

// A 640 by 480 screen in memory with a visible root on it. Tests change components and compare the
// root's dirty list, which holds rectangles as x, y, width and height in screen coordinates.
class TreeTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    screen = std::make_shared<screen2d::MemoryScreen2D>(640, 480);
    root = make<ScreenComponent>(screen);
    root->setVisible(true);
    root->present();  // start from an empty list
  }
  std::vector<Rect> dirty() const { return root->getDirtyRects(); }

  std::shared_ptr<screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<ScreenComponent> root;
};

TEST_F(TreeTest, DirtyListDropsContainedRectsClipsAndCollapses) {
  struct Case {
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> expected;
  };
  // Clipping example: {-5, 470, 20, 20} covers x from -5 to 15 and y from 470 to 490, so {0, 470,
  // 15, 10} is left on the screen.
  const Case cases[] = {
      {"contained after containing", {{0, 0, 10, 10}, {2, 2, 4, 4}}, {{0, 0, 10, 10}}},
      {"containing after contained", {{2, 2, 4, 4}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
      {"partly outside is clipped", {{-5, 470, 20, 20}}, {{0, 470, 15, 10}}},
      {"wholly outside is ignored", {{640, 0, 10, 10}, {0, -20, 5, 20}}, {}},
      {"empty is ignored", {{5, 5, 0, 10}}, {}},
      {"overlapping are both kept", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 10, 10}, {5, 5, 10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Presenting empties the list, so the cases do not affect each other.
    root->present();
    for (const Rect& r : c.added) root->invalidateRect(r);
    EXPECT_EQ(dirty(), c.expected);
  }
}

TEST_F(TreeTest, The129thRectangleAndAnOversizedSumCollapseToFullScreen) {
  // Lays 5 pixel squares on a 20 pixel grid, 32 to a row. None contains another and all lie on the
  // screen, so each takes an entry of its own and the list reaches its limit of 128.
  for (int i = 0; i < 128; ++i) root->invalidateRect(Rect((i % 32) * 20, (i / 32) * 20, 5, 5));
  EXPECT_EQ(dirty().size(), 128u);
  root->invalidateRect(Rect(0, 300, 5, 5));
  EXPECT_TRUE(root->isFullScreenDirty());
  // While full, further rectangles change nothing.
  root->invalidateRect(Rect(1, 1, 2, 2));
  // A collapsed list reads as one rectangle of the screen's size.
  EXPECT_EQ(dirty(), std::vector<Rect>({Rect(0, 0, 640, 480)}));

  root->present();
  // Overlaps count twice: two large overlapping rectangles exceed the screen's area.
  root->invalidateRect(Rect(0, 0, 640, 400));
  // Neither rectangle contains the other, so both count in full: 2 * 640 * 400 = 512000 against
  // 640 * 480 = 307200 for the screen.
  root->invalidateRect(Rect(0, 80, 640, 400));
  EXPECT_TRUE(root->isFullScreenDirty());
}

TEST_F(TreeTest, MergeJoinsOnlyWhenTheBoxCostsNothingAndTheStartComponentMatches) {
  struct Case {
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> merged;
  };
  // Two rectangles join when their bounding box is no larger than their areas together. The
  // diagonal pair needs 15 * 15 = 225 for 200 and stays apart; the side by side pair needs 150 for
  // 200. In the chain the outer two cannot join directly (300 for 200), but the first and third
  // can (220 for 240), and the result then takes in the second (300 for 320).
  const Case cases[] = {
      {"diagonal overlap costs area", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 10, 10}, {5, 5, 10, 10}}},
      {"side by side overlap is free", {{0, 0, 10, 10}, {5, 0, 10, 10}}, {{0, 0, 15, 10}}},
      {"a chain merges into one", {{0, 0, 10, 10}, {20, 0, 10, 10}, {8, 0, 14, 10}}, {{0, 0, 30, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root->present();
    for (const Rect& r : c.added) root->invalidateRect(r);
    root->mergeDirtyRects();
    EXPECT_EQ(dirty(), c.merged);
    std::int64_t area = 0;
    for (const Rect& r : dirty()) area += r.area();
    // The stored area has to follow a merge: the side by side case drops from 200 to 150.
    EXPECT_EQ(root->getDirtyArea(), area);
  }
  // Drawing of the two parts would start at different opaque components: no merge.
  auto cover = make<Box>(Rect(0, 0, 10, 10), 0xFF112233);
  root->addChild(cover.get());
  cover->setVisible(true);
  root->present();
  root->invalidateRect(Rect(0, 0, 10, 10));
  // The same pair as in the side by side case, which merged there. Now the first rectangle is
  // fully covered by the opaque box while the second reaches beyond it, so their drawing starts at
  // different components.
  root->invalidateRect(Rect(5, 0, 10, 10));
  root->mergeDirtyRects();
  EXPECT_EQ(dirty().size(), 2u);
}

TEST_F(TreeTest, EqualZDrawsTheLaterChildOnTopAndReAddingMovesItUp) {
  auto a = make<Box>(Rect(0, 0, 20, 20), 0xFFFF0000);
  auto b = make<Box>(Rect(0, 0, 20, 20), 0xFF00FF00);
  root->addChild(a.get());
  root->addChild(b.get());
  a->setVisible(true);
  b->setVisible(true);
  root->invalidateAll();
  root->paintDirtyRects();
  const image::Image& canvas = *screen->getCanvas()->getImage();
  EXPECT_EQ(canvas.getPixelRgb(5, 5), 0x00FF00u);
  // Children are listed in drawing order, the topmost last.
  EXPECT_EQ(root->getChildren(), (std::vector<Component*>{a.get(), b.get()}));
  // Adding a present child again keeps a single entry and moves it behind its equals in z, which
  // puts it on top.
  root->addChild(a.get());
  EXPECT_EQ(root->getChildren(), (std::vector<Component*>{b.get(), a.get()}));
  root->invalidateAll();
  root->paintDirtyRects();
  EXPECT_EQ(canvas.getPixelRgb(5, 5), 0xFF0000u);
  // A smaller z lies on top, whatever the order of adding.
  b->setZ(-1);
  EXPECT_EQ(root->getChildren().back(), b.get());
}

TEST_F(TreeTest, HiddenComponentsReportNothingAndShowingReportsOnce) {
  auto box = make<Box>(Rect(0, 0, 10, 10), 0x80FF0000);
  root->addChild(box.get());
  // Moves and size changes of a hidden component leave the list alone but are kept, so showing it
  // reports the final place and size as one rectangle.
  box->setPosition(100, 100);
  box->setRect(Rect(0, 0, 30, 30));
  EXPECT_TRUE(dirty().empty());
  box->setVisible(true);
  EXPECT_EQ(dirty(), std::vector<Rect>({Rect(100, 100, 30, 30)}));
}

TEST_F(TreeTest, SetRectReportsOneUnionWhenOverlappingAndTwoWhenDisjoint) {
  auto box = make<Box>(Rect(0, 0, 10, 10), 0x80FF0000);
  root->addChild(box.get());
  box->setVisible(true);
  struct Case {
    Rect next;
    std::vector<Rect> expected;
  };
  // The cases build on each other: the second one starts from the rectangle that the first one
  // set. The first change overlaps the old area, and the union from 0 to 15 is reported; the
  // second does not, and a union would cover a large area that never changed.
  const Case cases[] = {
      {Rect(5, 0, 10, 10), {Rect(0, 0, 15, 10)}},
      {Rect(100, 100, 10, 10), {Rect(5, 0, 10, 10), Rect(100, 100, 10, 10)}},
  };
  for (const Case& c : cases) {
    root->present();
    box->setRect(c.next);
    EXPECT_EQ(dirty(), c.expected);
  }
}

TEST_F(TreeTest, CommitReportsSizeChangesAndHidesAfterInvalidating) {
  auto box = make<Box>(Rect(0, 0, 10, 10), 0x80FF0000);
  root->addChild(box.get());
  box->setVisible(true);
  root->present();
  // Pending values take effect only at the commit, whose result tells whether the size changed. A
  // pure move therefore returns false but still reports the old and the new place.
  box->setPendingPosition(50, 0);
  EXPECT_FALSE(box->commitPendingChanges());
  EXPECT_EQ(dirty(), (std::vector<Rect>{Rect(0, 0, 10, 10), Rect(50, 0, 10, 10)}));
  root->present();
  box->setPendingRect(Rect(0, 0, 20, 10));
  EXPECT_TRUE(box->commitPendingChanges());
  // The old 10 by 10 area lies inside the new one, so one rectangle is enough.
  EXPECT_EQ(dirty(), std::vector<Rect>({Rect(50, 0, 20, 10)}));
  root->present();
  box->setPendingVisible(false);
  // The area has to be reported while the box is still visible, since a hidden component reports
  // nothing and its pixels would stay on the screen.
  EXPECT_FALSE(box->commitPendingChanges());
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(dirty(), std::vector<Rect>({Rect(50, 0, 20, 10)}));
  // A commit clears the marks of what was pending, so the next one does not apply them again.
  EXPECT_EQ(box->getPendingMask(), 0u);
}

TEST_F(TreeTest, PositionsAtTheEndsOfTheRangeWrapLikeTranslation) {
  auto box = make<Box>(Rect(0, 0, 10, 10), 0xFFFF0000);
  auto inner = make<Box>(Rect(0, 0, 4, 4), 0xFF00FF00);
  root->addChild(box.get());
  box->addChild(inner.get());
  box->setVisible(true);
  inner->setVisible(true);
  constexpr std::int32_t kFar = std::numeric_limits<std::int32_t>::min();
  // Committed moves there and back.
  for (const std::int32_t to : {kFar, 0}) {
    root->present();
    box->setPendingPosition(to, 0);
    EXPECT_FALSE(box->commitPendingChanges());
    EXPECT_EQ(box->getX(), to);
    // Only the place at the origin is on the screen, so leaving it and coming back report the same
    // single rectangle.
    EXPECT_EQ(dirty(), std::vector<Rect>({Rect(0, 0, 10, 10)}));
  }
  // A child as far the other way lands back at the screen's origin, though clipped to its
  // parent far away.
  box->setPosition(kFar, 0);
  // Twice the smallest 32-bit value is -2^32, which wraps to 0. The inner box thus maps to the
  // root's origin although each offset is extreme.
  inner->setPosition(kFar, 0);
  Point p{0, 0};
  EXPECT_TRUE(root->convertPointFrom(inner.get(), p));
  EXPECT_EQ(p, (Point{0, 0}));
  // The way back from root to local coordinates has to wrap in the same manner.
  EXPECT_EQ(inner->localFromRoot(Point{1, 1}), (Point{1, 1}));
  EXPECT_EQ(root->findTopmostOpaqueCover(Rect(0, 0, 4, 4), Rect(0, 0, 640, 480)), nullptr);
  // Without clipping to the parent, the inner box counts where its wrapped position puts it and
  // becomes the cover.
  box->setClipChildren(false);
  EXPECT_EQ(root->findTopmostOpaqueCover(Rect(0, 0, 4, 4), Rect(0, 0, 640, 480)), inner.get());
}

TEST_F(TreeTest, CoordinatesAndVisibleRect) {
  auto parent = make<Box>(Rect(0, 0, 100, 100), 0x80FF0000);
  auto child = make<Box>(Rect(0, 0, 200, 20), 0x80FF0000);
  root->addChild(parent.get());
  parent->addChild(child.get());
  parent->setVisible(true);
  child->setVisible(true);
  parent->setPosition(5, 5);
  child->setPosition(10, 10);
  // Going down subtracts each offset, 20 - 5 - 10 = 5; going up adds them, 1 + 10 + 5 = 16.
  EXPECT_EQ(child->localFromRoot(Point{20, 20}), (Point{5, 5}));
  Point p{1, 1};
  EXPECT_TRUE(root->convertPointFrom(child.get(), p));
  EXPECT_EQ(p, (Point{16, 16}));
  // The result is in the child's own coordinates: it starts 10 into a parent 100 wide, so 90 of
  // its 200 columns show.
  EXPECT_EQ(child->getVisibleRect(), Rect(0, 0, 90, 20));
  // The child keeps its own visible flag; the parent's setting alone empties its visible
  // rectangle.
  parent->setChildrenVisible(false);
  EXPECT_TRUE(child->getVisibleRect().isEmpty());
  // Never added to the tree, so no path links it to the child and the conversion reports failure.
  auto stranger = make<Box>(Rect(0, 0, 1, 1), 0);
  Point q{0, 0};
  EXPECT_FALSE(child->convertPointFrom(stranger.get(), q));
}

TEST_F(TreeTest, AnOpaqueCoverStopsInvalidationAndDrawingBelowIt) {
  auto below = make<Box>(Rect(0, 0, 640, 480), 0xFF0000FF);
  auto cover = make<Box>(Rect(0, 0, 640, 480), 0xFF00FF00);
  // Half transparent, so it is drawn over the cover and does not hide it.
  auto above = make<Box>(Rect(10, 10, 10, 10), 0x80FF0000);
  root->addChild(below.get());
  root->addChild(cover.get());
  root->addChild(above.get());
  below->setVisible(true);
  cover->setVisible(true);
  above->setVisible(true);
  root->present();
  // The opaque cover hides this component completely, so a change in it cannot alter the screen
  // and nothing is added.
  below->invalidate();
  EXPECT_TRUE(dirty().empty());
  root->invalidateAll();
  root->paintDirtyRects();
  // Painting starts at the topmost opaque component that covers the rectangle, here the cover, and
  // goes upwards from there.
  EXPECT_EQ(below->paints, 0);
  EXPECT_EQ(cover->paints, 1);
  EXPECT_EQ(above->paints, 1);
}

TEST_F(TreeTest, ReferencesFollowParentsAndDestructionDetaches) {
  int destroyed = 0;
  auto parent = make<Box>(Rect(0, 0, 50, 50), 0x80FF0000, &destroyed);
  // A plain pointer, because a new component already carries one reference that belongs to its
  // creator and is given up by hand below.
  Component* child = new Box(Rect(0, 0, 10, 10), 0x80FF0000, &destroyed);
  EXPECT_EQ(child->refCount(), 1);
  parent->addChild(child);
  EXPECT_EQ(child->refCount(), 2);
  child->release();  // the creator lets go: the parent keeps it
  EXPECT_EQ(destroyed, 0);
  root->addChild(parent.get());
  parent->setVisible(true);
  child->setVisible(true);
  root->present();
  root->removeChild(parent.get());
  // The removed parent's area is reported once; the child lies inside it and adds nothing.
  EXPECT_EQ(dirty(), std::vector<Rect>({Rect(0, 0, 50, 50)}));
  // Drops the last reference to the parent, whose destruction releases the child, so both are
  // counted.
  parent.reset();
  EXPECT_EQ(destroyed, 2);

  // Adding an ancestor to its descendant, null or itself is ignored.
  auto a = make<Box>(Rect(0, 0, 1, 1), 0);
  auto b = make<Box>(Rect(0, 0, 1, 1), 0);
  a->addChild(b.get());
  // Accepting this would form a cycle in which the two keep each other alive.
  b->addChild(a.get());
  a->addChild(a.get());
  a->addChild(nullptr);
  EXPECT_EQ(a->getParent(), nullptr);
  // One reference from the local pointer and one from its parent; the ignored calls took none.
  EXPECT_EQ(b->refCount(), 2);
  // A component that belongs to another parent stays there.
  root->addChild(b.get());
  EXPECT_EQ(b->getParent(), a.get());
}

TEST(DepthBufferSize, AProductThatWrapsIn32BitsIsAnAllocationFailure) {
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so an unchecked size would ask for an
  // empty buffer.
  EXPECT_THROW(gl::DepthBuffer(65536, 65536), std::bad_alloc);
  // The count of 2^30 still fits in 32 bits; it is the size in bytes that wraps, 2^32 at four
  // bytes each.
  EXPECT_THROW(gl::DepthBuffer(1 << 15, 1 << 15), std::bad_alloc);
  gl::DepthBuffer small(4, 3);
  small.clear();
  // Index 11 is the last of the 4 * 3 entries, so clearing has to reach the end of the buffer.
  EXPECT_EQ(small.pixels()[11], gl::DepthBuffer::kFar);
}

// ---- The flipper

TEST_F(TreeTest, FlipperWaitsWithoutLimitWhenIdleAndPresentsWithinOnePass) {
  ScreenComponentFliper flipper(root.get());
  auto box = make<Box>(Rect(0, 0, 10, 10), 0xFFFF0000);
  root->addChild(box.get());
  box->setVisible(true);
  // Zero means that work is waiting and the loop must not sleep.
  EXPECT_EQ(flipper.getTimeout(0), 0u);
  EXPECT_TRUE(flipper.process());
  EXPECT_EQ(flipper.getTimeout(0), core::kNoTimeout);
  EXPECT_TRUE(dirty().empty());
  EXPECT_EQ(screen->flushed.back(), std::vector<Rect>({Rect(0, 0, 10, 10)}));
  // The screen was not busy, so the same pass that painted also ended the presentation.
  EXPECT_EQ(screen->endPresentCount, 1);
  EXPECT_EQ(screen->presented()->getPixelRgb(3, 3), 0xFF0000u);
  // A screen that keeps presenting is polled every 2 ms, then ended.
  box->setPosition(20, 0);
  screen->presenting = true;
  flipper.process();
  EXPECT_EQ(flipper.getTimeout(0), 2u);
  screen->presenting = false;
  // Once the screen is done, a pass is due at once to end the presentation; the count reaches 2
  // only then.
  EXPECT_EQ(flipper.getTimeout(0), 0u);
  flipper.process();
  EXPECT_EQ(screen->endPresentCount, 2);
  EXPECT_EQ(flipper.getTimeout(0), core::kNoTimeout);
  // A full redraw asked by the screen presents everything.
  screen->fullRedraw = true;
  // The screen's request alone is enough to wake the flipper, with no dirty rectangle in the list.
  EXPECT_EQ(flipper.getTimeout(0), 0u);
  flipper.process();
  EXPECT_EQ(screen->flushed.back(), std::vector<Rect>({Rect(0, 0, 640, 480)}));
}

// Counts the passes of the main loop and ends it once the scripted action has run.
class PassCounter final : public core::MainLoopTimeWaitObject {
 public:
  // Asks for no wake-up of its own, so it cannot shorten the sleep that the test measures.
  std::uint32_t getTimeout(std::uint64_t) override { return core::kNoTimeout; }
  bool process() override {
    ++passes;
    // Returning false ends the main loop.
    return !stop;
  }
  int passes = 0;
  bool stop = false;
};

TEST_F(TreeTest, TheMainLoopSleepsWhileNothingChanges) {
  ScreenComponentFliper flipper(root.get());
  PassCounter counter;
  core::MainLoopMsgPumpWin32 pump;  // runs the scripted action
  core::MainLoop loop;
  loop.addTimeWaitObject(&pump);
  loop.addTimeWaitObject(&flipper);
  loop.addTimeWaitObject(&counter);
  auto box = make<Box>(Rect(0, 0, 10, 10), 0xFFFF0000);
  root->addChild(box.get());
  box->setVisible(true);
  const std::uint64_t start = platform::headless::nowMs();
  // Presenting in the set-up may have flushed already, so the test compares against this count.
  const int flushesBefore = screen->flushCount;
  platform::headless::scheduleAfter(5000, [&] {
    // Set before the quit message is posted, so that the pass woken by the message finds it and
    // ends the loop.
    counter.stop = true;
    platform::postQuitMessage(0);  // input that ends the wait
  });
  loop.run();
  // One pass paints and presents; the next waits until the scripted action, 5 s later.
  EXPECT_EQ(counter.passes, 2);
  // Virtual time moves only by the wait itself, so exactly 5000 ms shows that the loop slept once
  // and did not poll.
  EXPECT_EQ(platform::headless::nowMs() - start, 5000u);
  EXPECT_EQ(screen->flushCount - flushesBefore, 1);
}

}  // namespace
}  // namespace vell
