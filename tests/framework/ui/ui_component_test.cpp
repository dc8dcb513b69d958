/*
 * Checks how a widget turns its style rules into size, position, insets, visibility and a tool
 * tip, and how keyboard focus moves through a widget tree. Each test loads rules into the one
 * global style sheet and then builds small boxes, in that order, because a widget matches its
 * rules from construction on. The fixture empties the sheet and removes the tool tip maker
 * afterwards, so no test sees another's state. The focus tests add a key map and build trees of
 * candidates and containers with fixed rectangles, so that the expected target follows from plain
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/key_command_map.h"
#include "framework/ui/layout.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/ui_component.h"
#include "tests/support/style_sheet_loader.h"

namespace vell::wul {
namespace {

using imagecompo::makeComponent;

// A widget with a fixed content size that sets no visibility of its own.
class Box : public UIComponent {
 public:
  // The type name is what type selectors match, so a Box built as "Frame" takes Frame rules and
  // also bounds the focus search.
  Box(imagecompo::Component* parent, const std::string& id, const std::string& cls, bool candidate = false,
      std::string type = "Box")
      : UIComponent(parent, id, cls, std::move(type)), candidate_(candidate) {
    // Focusable and candidate are separate: the flag lets the search enter a widget, while only a
    // candidate can be its result. Containers need the flag too, or nothing inside them would be
    // found.
    setFocusable(true);
  }
  // Serves as the preferred size where no width or height is styled.
  Size getContentSize() override { return content; }
  Insets getBorderInsets() override { return border; }
  bool isFocusCandidate() const override { return candidate_; }

  Size content{30, 20};
  Insets border;

 private:
  bool candidate_;
};
using BoxRef = boost::intrusive_ptr<Box>;

class UIComponentTest : public ::testing::Test {
 protected:
  void load(const std::string& text) {
    StyleSheetObjectFactory factory;
    loadTestStyleSheet(text, factory);
  }
  // Both the style sheet and the maker are global, so they are reset after each test.
  void TearDown() override {
    getStyleSheet().clear();
    setToolTipMaker(nullptr);
  }
};

TEST_F(UIComponentTest, ClampingLetsTheMaximumWinOverTheMinimum) {
  struct Case {
    const char* rule;
    std::int32_t width;
  };
  // The parent is 400 wide, so 50% is 200. The minimum raises that to 300, then the maximum,
  // applied last, lowers it to 250. A maximum of 25% gives 100.
  const Case cases[] = {
      {"width: 50%;", 200},
      {"width: 50%; min-width: 300px;", 300},
      {"width: 50%; min-width: 300px; max-width: 250px;", 250},
      {"width: 50%; max-width: 25%;", 100},
      // Bounds of a kind that is no length do not clamp.
      {"width: 50%; min-width: 300;", 200},
      // Without a width the preferred size (the content) decides, then the bounds.
      {"", 30},
      {"min-width: 40px;", 40},
  };
  for (const Case& c : cases) {
    // The rule without a width expects the content's 30, so it relies on a load leaving nothing of
    // the previous case's rules behind.
    load(std::string(".box { height: 10px; ") + c.rule + " }");
    BoxRef box = makeComponent<Box>(nullptr, "b", "box");
    EXPECT_EQ(box->computeSize(Size{400, 300}).width, c.width) << c.rule;
    // The bounds also hold for a size given from outside: the requested 1000 ends at 250.
    box->setSize(Size{400, 300}, Size{1000, 10});
    if (std::string(c.rule).find("max-width: 250px") != std::string::npos) {
      EXPECT_EQ(box->getRect().width, 250);
    }
  }
}

TEST_F(UIComponentTest, PackAndLocation) {
  load(".box { width: 50%; height: 25%; } #abs { position: @position-absolute; left: 10px; top: 5%;"
       " margin-left: 7px; } #rel { left: 5px; margin-left: 3px; margin-bottom: 10%; }");
  // Without a parent: sized against 640 x 480, and placing does nothing.
  BoxRef lone = makeComponent<Box>(nullptr, "lone", "box");
  // 50% of 640 and 25% of 480 give 320 x 120.
  lone->pack();
  EXPECT_EQ(lone->getRect(), Rect(0, 0, 320, 120));
  lone->setLocation(50, 60);
  EXPECT_EQ(lone->getX(), 0);
  EXPECT_EQ(lone->getY(), 0);

  BoxRef parent = makeComponent<Box>(nullptr, "p", "");
  parent->setRect(Rect(0, 0, 400, 200));
  BoxRef abs = makeComponent<Box>(parent.get(), "abs", "box");
  abs->pack();
  EXPECT_EQ(abs->getRect(), Rect(0, 0, 200, 50));
  // An absolute widget ignores the requested location and uses its own offsets: left is 10 pixels
  // and top is 5% of the parent's height of 200, also 10. Its styled margin of 7 is dropped as
  // well.
  abs->setLocation(77, 33);
  EXPECT_EQ(abs->getX(), 10);
  EXPECT_EQ(abs->getY(), 10);
  EXPECT_EQ(abs->getMargins(Size{400, 200}), Insets{});

  BoxRef rel = makeComponent<Box>(parent.get(), "rel", "box");
  // Here the left offset is added to the requested location, 40 + 5 = 45. The margin of 3 is
  // reported separately and does not move the widget.
  rel->setLocation(40, 2);
  EXPECT_EQ(rel->getX(), 45);
  EXPECT_EQ(rel->getY(), 2);
  EXPECT_EQ(rel->getMargins(Size{400, 200}), (Insets{3, 0, 0, 20}));
  // These bounds come from the style alone, with offset 5 and size 50% x 25%; the location set
  // above plays no part.
  EXPECT_EQ(rel->computeBoundsInParent(Size{400, 200}), Rect(5, 0, 200, 50));

  rel->pack();
  rel->centerInParent();
  // (400 / 2 - 200 / 2, 200 / 2 - 50 / 2), plus the left offset.
  EXPECT_EQ(rel->getX(), 105);
  EXPECT_EQ(rel->getY(), 75);
}

TEST_F(UIComponentTest, PaddingsAndBordersMakeTheContentInsets) {
  load(".box { padding-left: 5px; padding-top: 10%; padding-right: 7; padding-bottom: @auto; }");
  BoxRef box = makeComponent<Box>(nullptr, "b", "box");
  // Each side adds border and padding: left 1 + 5 = 6, top 2 + 10% of 200 = 22, right 0 + 0,
  // bottom 3 + 0. A border of 1000000 is the first value that counts as unbounded; 999999 is still
  // bounded.
  box->border = Insets{1, 2, 1000000, 3};
  // A plain number and Auto count as 0; an unbounded border counts as 0.
  EXPECT_EQ(box->getContentInsets(Size{100, 200}), (Insets{6, 22, 0, 3}));
  EXPECT_FALSE(box->hasBoundedInsets());
  box->border = Insets{1, 2, 999999, 3};
  EXPECT_TRUE(box->hasBoundedInsets());
}

TEST_F(UIComponentTest, ZIndexVisibilityAndSprings) {
  load("#top { z-index: 3; } #low { z-index: 1; } #shown { visible: 1; } #hidden { visible: 0; }"
       " #odd { visible: 2; } #spr { spring-left: 2; spring-top: -1; spring-right: 3px; }");
  BoxRef parent = makeComponent<Box>(nullptr, "p", "");
  BoxRef top = makeComponent<Box>(parent.get(), "top", "");
  BoxRef low = makeComponent<Box>(parent.get(), "low", "");
  // The styled z-index is stored negated. Thus 3 becomes -3 and 1 becomes -1, and descending order
  // puts the lower index first, to be drawn beneath.
  EXPECT_EQ(top->getZ(), -3);
  // Children are kept in descending z and drawn in that order: the later one draws above.
  ASSERT_EQ(parent->getChildren().size(), 2u);
  EXPECT_EQ(parent->getChildren()[0], low.get());
  EXPECT_EQ(parent->getChildren()[1], top.get());

  // Only the value 1 shows the widget here; 2 hides it just as 0 does.
  EXPECT_TRUE(makeComponent<Box>(nullptr, "shown", "")->isVisible());
  EXPECT_FALSE(makeComponent<Box>(nullptr, "hidden", "")->isVisible());
  EXPECT_FALSE(makeComponent<Box>(nullptr, "odd", "")->isVisible());
  // Springs take plain numbers, negative ones included. A length in pixels counts as 0, and so
  // does a side that is not styled.
  EXPECT_EQ(makeComponent<Box>(nullptr, "spr", "")->getSprings(), (Insets{2, -1, 0, 0}));
}

TEST_F(UIComponentTest, StyleParentMatchesFromConstruction) {
  load("Frame > Box { width: 11px; } Box Box { height: 12px; }");
  BoxRef frame = makeComponent<Box>(nullptr, "f", "", false, "Frame");
  BoxRef mid = makeComponent<Box>(frame.get(), "m", "");
  BoxRef leaf = makeComponent<Box>(mid.get(), "l", "");
  // The child rule matches `mid`, whose parent has type Frame, but not `leaf`, whose parent is a
  // Box. The descendant rule needs a Box ancestor, which only `leaf` has.
  EXPECT_EQ(mid->getWidthProperty(), (LayoutProperty{LayoutProperty::Pixels, 11}));
  EXPECT_EQ(leaf->getWidthProperty().kind, LayoutProperty::Auto);
  EXPECT_EQ(leaf->getHeightProperty(), (LayoutProperty{LayoutProperty::Pixels, 12}));
  EXPECT_EQ(leaf->getRootComponent(), frame.get());
  EXPECT_EQ(frame->findById("l"), leaf.get());
  EXPECT_EQ(frame->findById("x"), nullptr);
}

// Records what the widget tells its tip. The owner is a bare pointer, so the widget has to clear
// it before it goes away.
struct FakeTip : ToolTipLink {
  std::u16string text;
  UIComponent* owner = nullptr;
  int ownerChanges = 0;
  void setText(const std::u16string& t) override { text = t; }
  void setOwner(UIComponent* o) override {
    owner = o;
    ++ownerChanges;
  }
};

TEST_F(UIComponentTest, TooltipTextCreatesANamedTooltipOnTheTopmostComponent) {
  load("#okButton { tooltip-text: \"OK \x82\xa0\"; }");
  std::vector<std::shared_ptr<FakeTip>> made;
  imagecompo::Component* madeParent = nullptr;
  std::string madeId, madeClass;
  // The test keeps its own reference to each tip made, so a tip can still be inspected after the
  // button has replaced it.
  setToolTipMaker([&](imagecompo::Component* parent, const std::string& id, const std::string& cls) {
    madeParent = parent;
    madeId = id;
    madeClass = cls;
    made.push_back(std::make_shared<FakeTip>());
    return made.back();
  });
  BoxRef root = makeComponent<Box>(nullptr, "root", "");
  BoxRef mid = makeComponent<Box>(root.get(), "mid", "");
  BoxRef button = makeComponent<Box>(mid.get(), "okButton", "kiv-button");
  // Only the button has a tooltip-text, so the two widgets above it made no tip.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(madeParent, root.get());
  EXPECT_EQ(madeId, "okButton_ToolTipText");
  EXPECT_EQ(madeClass, "kiv-button_ToolTipText");
  // The text is decoded from code page 932.
  EXPECT_EQ(made[0]->text, u"OK \u3042");
  EXPECT_EQ(made[0]->owner, button.get());

  // A replaced tooltip stops following its owner; so does the last one when the owner goes.
  auto second = std::make_shared<FakeTip>();
  button->setToolTip(second);
  EXPECT_EQ(made[0]->owner, nullptr);
  EXPECT_EQ(second->owner, button.get());
  // The tree and the test each hold a reference. Both must go before the button is destroyed and
  // lets go of its tip.
  mid->removeChild(button.get());
  button.reset();
  EXPECT_EQ(second->owner, nullptr);
}

// ---------------------------------------------------------------- focus

class FocusTest : public UIComponentTest {
 protected:
  // The key map is global and outlives the test, so the bindings are added only when it is empty.
  void SetUp() override {
    if (getKeyCommandMap().empty()) getKeyCommandMap().addBasicBindings();
  }
  // A candidate at (x, y) of size w x h inside `parent`.
  BoxRef candidate(Box* parent, const std::string& id, Rect r) {
    // Built as a candidate, so the search may return it. It has to be made visible explicitly,
    // since hidden widgets are skipped.
    BoxRef b = makeComponent<Box>(parent, id, "", true);
    b->setRect(Rect(0, 0, r.width, r.height));
    b->setPosition(r.x, r.y);
    b->setVisible(true);
    return b;
  }
  BoxRef container(Box* parent, const std::string& id, Rect r, const std::string& type = "Box") {
    BoxRef b = makeComponent<Box>(parent, id, "", false, type);
    b->setRect(Rect(0, 0, r.width, r.height));
    // The position is relative to the parent, so nested rectangles add up.
    b->setPosition(r.x, r.y);
    b->setVisible(true);
    return b;
  }
};

TEST_F(FocusTest, NavigationCommandsFromTheCurrentKeyMap) {
  BoxRef b = makeComponent<Box>(nullptr, "b", "");
  imagecompo::KeyEvent tab;
  tab.keyCode = 9;
  EXPECT_EQ(b->getNavigationCommand(tab), UIComponent::kNavNext);
  imagecompo::KeyEvent shiftTab = tab;
  shiftTab.modifiers = imagecompo::kModifierShift;
  EXPECT_EQ(b->getNavigationCommand(shiftTab), UIComponent::kNavPrevious);
  imagecompo::KeyEvent left;
  left.keyCode = 37;
  EXPECT_EQ(b->getNavigationCommand(left), UIComponent::kNavLeft);
  imagecompo::KeyEvent a;
  a.keyCode = 65;
  // A key without a navigation command gives kNavNone, and isNavigationKey is false for it.
  EXPECT_EQ(b->getNavigationCommand(a), UIComponent::kNavNone);
  EXPECT_FALSE(b->isNavigationKey(a));
}

TEST_F(FocusTest, NextAndPreviousWrapInsideTheFrame) {
  BoxRef frame = container(nullptr, "frame", Rect(0, 0, 300, 300), "Frame");
  BoxRef group = container(frame.get(), "group", Rect(0, 0, 300, 100));
  BoxRef a = candidate(group.get(), "a", Rect(0, 0, 50, 20));
  BoxRef b = candidate(group.get(), "b", Rect(60, 0, 50, 20));
  BoxRef hidden = candidate(frame.get(), "hidden", Rect(0, 150, 50, 20));
  hidden->setVisible(false);
  BoxRef c = candidate(frame.get(), "c", Rect(0, 200, 50, 20));

  EXPECT_EQ(frame->findFirstFocusable(), a.get());
  EXPECT_EQ(frame->findLastFocusable(), c.get());
  EXPECT_EQ(a->findNextFocusable(), b.get());
  // Out of the group, past the hidden candidate.
  EXPECT_EQ(b->findNextFocusable(), c.get());
  // The last one of the frame wraps to the first.
  EXPECT_EQ(c->findNextFocusable(), a.get());
  // Going backwards wraps as well: nothing comes before `a` in the frame, so the search continues
  // from its end.
  EXPECT_EQ(a->findPreviousFocusable(), c.get());
  EXPECT_EQ(c->findPreviousFocusable(), b.get());
  // Home and End stay within the source's own container: End from `a` gives `b`, although `c` is
  // the last one in the frame.
  EXPECT_EQ(b->findFocusTarget(UIComponent::kNavHome), a.get());
  EXPECT_EQ(a->findFocusTarget(UIComponent::kNavEnd), b.get());
  // A container whose focusable flag is off is not entered.
  group->setFocusable(false);
  // Both `a` and `b` are still focusable themselves, but they can no longer be reached from the
  // frame.
  EXPECT_EQ(frame->findFirstFocusable(), c.get());
}

TEST_F(FocusTest, DirectionalSearchWeighsTheForwardDistance) {
  BoxRef frame = container(nullptr, "frame", Rect(0, 0, 400, 400), "Frame");
  BoxRef src = candidate(frame.get(), "src", Rect(0, 100, 50, 20));
  // 10 pixels ahead but far off the axis, against 50 ahead on the axis.
  BoxRef near = candidate(frame.get(), "near", Rect(60, 300, 50, 20));
  BoxRef onAxis = candidate(frame.get(), "onAxis", Rect(100, 100, 50, 20));
  // The source ends at x 50. The candidate at 60 is 10 ahead and the one at 100 is 50 ahead, so
  // the smaller forward distance wins despite the 200 pixels sideways.
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavRight), near.get());
  // A candidate overlapping the source's edge is no target.
  near->setPosition(40, 300);
  // Moved to x 40, the near one starts before the source's right edge at 50 and drops out.
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavRight), onAxis.get());
  // Directional moves do not wrap: with nothing to the left, there is no target.
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavLeft), nullptr);
  // Leftwards from the right one, the off-axis candidate is less far ahead than the source.
  EXPECT_EQ(onAxis->findFocusTarget(UIComponent::kNavLeft), near.get());
  near->setVisible(false);
  EXPECT_EQ(onAxis->findFocusTarget(UIComponent::kNavLeft), src.get());
}

TEST_F(FocusTest, DirectionalSearchEntersContainersAndClimbsOut) {
  BoxRef frame = container(nullptr, "frame", Rect(0, 0, 400, 400), "Frame");
  BoxRef left = container(frame.get(), "left", Rect(0, 0, 100, 400));
  BoxRef src = candidate(left.get(), "src", Rect(10, 10, 50, 20));
  BoxRef right = container(frame.get(), "right", Rect(200, 0, 200, 400));
  BoxRef inner = candidate(right.get(), "inner", Rect(20, 10, 50, 20));
  // Nothing to the right inside the source's own container: the search climbs to the frame
  // and descends into the right-hand container.
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavRight), inner.get());
  EXPECT_EQ(inner->findFocusTarget(UIComponent::kNavLeft), src.get());
  // Climbing to the frame finds nothing above either, so the result is null and not the nearest
  // widget in another direction.
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavUp), nullptr);
}

TEST_F(FocusTest, ExplicitTargetsAndTheirFallback) {
  // The targets are named by id, and the widgets bearing those ids are created only after `src`,
  // so they are resolved when the move is made.
  load("#src { key-focus-right: \"far\"; key-focus-down: \"group\"; }");
  BoxRef frame = container(nullptr, "frame", Rect(0, 0, 400, 400), "Frame");
  BoxRef src = candidate(frame.get(), "src", Rect(0, 0, 50, 20));
  BoxRef next = candidate(frame.get(), "next", Rect(100, 0, 50, 20));
  BoxRef far = candidate(frame.get(), "far", Rect(300, 300, 50, 20));
  BoxRef group = container(frame.get(), "group", Rect(0, 200, 200, 100));
  BoxRef inGroup = candidate(group.get(), "inGroup", Rect(10, 10, 50, 20));
  // By geometry `next` would win, 50 ahead against 250, so this result can only come from the
  // named target.
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavRight), far.get());
  // A named container is searched from the source.
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavDown), inGroup.get());
  // A hidden or unfocusable target falls back to the geometric search.
  far->setVisible(false);
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavRight), next.get());
  far->setVisible(true);
  // Visible again but not focusable, the named target is still passed over, so each of the two
  // conditions is tested alone.
  far->setFocusable(false);
  EXPECT_EQ(src->findFocusTarget(UIComponent::kNavRight), next.get());
}

}  // namespace
}  // namespace vell::wul
