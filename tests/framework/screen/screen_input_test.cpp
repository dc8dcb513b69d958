// Routed input at the screen input root: targets, phases, capture, hover, clicks, keys, focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/screen/screen_input_component.h"
#include "tests/support/screen_tree_fixtures.h"
#include "tests/support/headless_test.h"

namespace vell {
namespace {

using imagecompo::FocusEvent;
using imagecompo::FocusListener;
using imagecompo::KeyEvent;
using imagecompo::KeyListener;
using imagecompo::MouseInput;
using imagecompo::MouseListener;
using imagecompo::RoutedEventArgs;
using imagecompo::RoutedMouseEventListener;
using imagecompo::ScreenInputComponent;
using screentest::Box;
using screentest::drain;
using screentest::make;

using Log = std::vector<std::string>;

// Records every routed delivery as "<name>.<phase>.<action>" and can mark one handled.
class Routed final : public RoutedMouseEventListener {
 public:
  Routed(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void onEntered(RoutedEventArgs& a) override { note("entered", a); }
  void onExited(RoutedEventArgs& a) override { note("exited", a); }
  void onLeftPressed(RoutedEventArgs& a) override { note("pressed", a); }
  void onPreviewLeftPressed(RoutedEventArgs& a) override { note("preview-pressed", a); }
  void onLeftReleased(RoutedEventArgs& a) override { note("released", a); }
  void onMoved(RoutedEventArgs& a) override { note("moved", a); }
  void onPreviewMoved(RoutedEventArgs& a) override { note("preview-moved", a); }
  void onWheel(RoutedEventArgs& a) override { note("wheel", a); }
  // The action name alone, without the listener's name, such as "preview-pressed". The matching
  // delivery is still logged; only those after it are stopped.
  std::string handleOn;
  // Overwritten by each delivery, so it holds the latest one's position, in the coordinates of the
  // component the listener is attached to.
  Point lastPoint;

 private:
  // The preview phase shows as a prefix of the action, as in "root.preview-pressed", and the
  // normal phase has none. A callback that is not overridden above leaves no entry.
  void note(const char* what, RoutedEventArgs& a) {
    log_.push_back(name_ + "." + what);
    lastPoint = Point{a.event.x, a.event.y};
    if (handleOn == what) a.handled = true;
  }
  Log& log_;
  std::string name_;
};

// The unrouted listener reports only for its own component. Its press is logged as "plain-pressed"
// to keep it apart from the routed "pressed" in the same log.
class Plain final : public MouseListener {
 public:
  Plain(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void onLeftClicked(const MouseInput&) override { log_.push_back(name_ + ".clicked"); }
  void onLeftPressed(const MouseInput&) override { log_.push_back(name_ + ".plain-pressed"); }

 private:
  Log& log_;
  std::string name_;
};

// Stands for both roles in key routing: previewKey lets a parent claim a key before the focused
// child sees it, and acceptKey lets the focused component take it. Typed characters are accepted
// whatever their code.
class Keys final : public KeyListener {
 public:
  Keys(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void onKeyPressed(const KeyEvent& e) override { log_.push_back(name_ + ".key" + std::to_string(e.keyCode)); }
  void onKeyTyped(const KeyEvent& e) override { log_.push_back(name_ + ".char" + std::to_string(e.keyCode)); }
  bool previewKey(const KeyEvent& e) override { return e.keyCode == preview; }
  bool acceptKey(const KeyEvent& e) override { return e.keyCode == accept || e.kind == KeyEvent::kTyped; }
  // -1 equals none of the key codes sent in these tests, so a listener stays passive until a test
  // sets its codes.
  int preview = -1;
  int accept = -1;

 private:
  Log& log_;
  std::string name_;
};

class Focus final : public FocusListener {
 public:
  Focus(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void onFocusGained(const FocusEvent&) override { log_.push_back(name_ + ".gained"); }
  void onFocusLost(const FocusEvent&) override { log_.push_back(name_ + ".lost"); }

 private:
  Log& log_;
  std::string name_;
};

// root (640 x 480) > panel {100, 100, 200, 200} > button {10, 10, 50, 50} at panel (20, 20);
// other {400, 100, 50, 50} at the root.
class InputTest : public testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    screen = std::make_shared<screen2d::MemoryScreen2D>(640, 480);
    root = make<ScreenInputComponent>(screen);
    root->setVisible(true);
    root->setFocusable(true);
    panel = make<Box>(Rect(0, 0, 200, 200), 0x80000000);
    button = make<Box>(Rect(0, 0, 50, 50), 0x80000000);
    other = make<Box>(Rect(0, 0, 50, 50), 0x80000000);
    root->addChild(panel.get());
    panel->addChild(button.get());
    root->addChild(other.get());
    panel->setPosition(100, 100);
    // Positions are relative to the parent, so the button covers 120 to 169 of the root on both
    // axes. The point (125, 125) used throughout is (5, 5) in the button and (25, 25) in the
    // panel.
    button->setPosition(20, 20);
    other->setPosition(400, 100);
    for (Box* b : {panel.get(), button.get(), other.get()}) b->setVisible(true);
    for (auto& [c, r] : {std::pair<Box*, Routed*>{panel.get(), &rPanel}, {button.get(), &rButton}, {other.get(), &rOther}})
      attach(c, r);
    attach(root.get(), &rRoot);
  }
  void attach(imagecompo::InputableComponent* c, Routed* r) {
    // One listener goes into each of the component's routed lists, so that preview and normal
    // deliveries reach the same log in the order they happen.
    for (int list = 0; list < imagecompo::kRoutedListCount; ++list) c->addRoutedListener(list, r);
  }
  screen2d::MemoryScreen2DInput& in() { return screen->input(); }
  // Deliveries are queued, so the queue is drained before the log is read. The swap empties the
  // log, and each call returns just what happened since the one before.
  Log take() {
    drain();
    Log out;
    out.swap(log);
    return out;
  }

  Log log;
  // These listeners keep a reference to the log, which must therefore be declared before them.
  Routed rRoot{log, "root"}, rPanel{log, "panel"}, rButton{log, "button"}, rOther{log, "other"};
  std::shared_ptr<screen2d::MemoryScreen2D> screen;
  boost::intrusive_ptr<ScreenInputComponent> root;
  boost::intrusive_ptr<Box> panel, button, other;
};

TEST_F(InputTest, PreviewRunsFromTheRootDownAndTheNormalPhaseBackUp) {
  Plain plain(log, "button");
  button->addMouseListener(&plain);
  in().mousePressed(0, 125, 125);
  EXPECT_TRUE(log.empty());  // nothing runs before the pump
  EXPECT_EQ(take(), (Log{"button.plain-pressed", "root.preview-pressed", "panel.preview-pressed",
                         "button.preview-pressed", "button.pressed", "panel.pressed", "root.pressed"}));
  EXPECT_EQ(rButton.lastPoint, (Point{5, 5}));
  // The listener is a local that ends with the test body, while the button lives on in the
  // fixture, so it has to be taken off first.
  button->removeMouseListener(&plain);
}

// The handled mark covers both phases: neither the previews further down nor the normal phase on
// the way back up is delivered.
TEST_F(InputTest, AHandledPreviewAtTheRootStopsEveryLaterDelivery) {
  rRoot.handleOn = "preview-pressed";
  in().mousePressed(0, 125, 125);
  EXPECT_EQ(take(), Log{"root.preview-pressed"});
}

TEST_F(InputTest, ClicksNeedAPressAndReleaseOnTheSameComponent) {
  Plain pb(log, "button"), po(log, "other");
  button->addMouseListener(&pb);
  other->addMouseListener(&po);
  struct Step {
    int press;  // 0 button, 1 other, 2 nothing
    int release;
    bool clicked;
  };
  // (410, 110) is (10, 10) inside the other box, and (-10, -10) lies off the 640 x 480 screen,
  // where no component can be hit.
  const Point at[3] = {{125, 125}, {410, 110}, {-10, -10}};
  const Step steps[] = {{0, 0, true}, {0, 1, false}, {2, 0, false}};
  for (const Step& s : steps) {
    root->onLeftPressed(at[s.press].x, at[s.press].y, 1, false);
    root->onLeftReleased(at[s.release].x, at[s.release].y, 0);
    const Log l = take();
    // Looks for a click under either name, so a click sent to the wrong component fails the step
    // as well.
    const bool clicked = std::find_if(l.begin(), l.end(), [](const std::string& e) {
                           return e.find(".clicked") != std::string::npos;
                         }) != l.end();
    EXPECT_EQ(clicked, s.clicked) << s.press << " -> " << s.release;
  }
  // A press whose component changes its z before the release still clicks.
  root->onLeftPressed(410, 110, 1, false);
  // Unlike the removal in the next test, this brief absence from the child list must not clear the
  // remembered press.
  other->setZ(5);  // moves it in the child vector: taken out and put back
  root->onLeftReleased(410, 110, 0);
  Log raised = take();
  EXPECT_EQ(std::count(raised.begin(), raised.end(), "other.clicked"), 1);
  // A press on nothing ends the earlier press: releasing over its component does not click.
  root->onLeftPressed(125, 125, 1, false);
  root->onLeftPressed(-10, -10, 1, false);
  root->onLeftReleased(125, 125, 0);
  const Log l = take();
  EXPECT_EQ(std::count(l.begin(), l.end(), "button.clicked"), 0);
  button->removeMouseListener(&pb);
  other->removeMouseListener(&po);
}

TEST_F(InputTest, ARemovedPressedComponentIsForgottenWithItsSubtree) {
  root->onLeftPressed(125, 125, 1, false);
  EXPECT_EQ(root->getPressed(0), button.get());
  root->onMouseMoved(125, 125, 0);
  EXPECT_EQ(root->getHovered(), button.get());
  // The root remembers the button, not the panel, so it has to notice that the removed subtree
  // contains its pressed and hovered component.
  root->removeChild(panel.get());  // the pressed button's ancestor
  EXPECT_EQ(root->getPressed(0), nullptr);
  EXPECT_EQ(root->getHovered(), nullptr);
  button.reset();
  panel.reset();  // destroyed: the root must not touch them again
  root->onLeftReleased(125, 125, 0);
  // The move compares the new target with the hovered one. A pointer left over from before the
  // removal would be used here after its component is gone.
  root->onMouseMoved(126, 126, 0);
  // Draining runs the queued deliveries too, while the components are already destroyed.
  take();
}

TEST_F(InputTest, CaptureNonExclusiveLetsDescendantsHitExclusiveTakesEverything) {
  struct Case {
    bool exclusive;
    Point at;
    std::string target;
    Point local;
  };
  // Without exclusivity, a hit inside the panel's subtree goes to the component that was hit, and
  // a hit elsewhere goes to the panel. Local points may leave the panel's rectangle: (10, 10)
  // becomes 10 - 100 = -90 on both axes, and (410, 110) becomes (310, 10).
  const Case cases[] = {
      {false, {125, 125}, "button", {5, 5}},
      {true, {125, 125}, "panel", {25, 25}},
      {true, {10, 10}, "panel", {-90, -90}},  // outside the panel: still the panel
      {false, {410, 110}, "panel", {310, 10}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(panel->pushCapture(panel.get(), c.exclusive));
    // Empties the log, so that its first entry below belongs to the press.
    take();
    root->onLeftPressed(c.at.x, c.at.y, 1, false);
    const Log l = take();
    ASSERT_FALSE(l.empty());
    // Capture changes the target and not the route: the preview still starts at the root.
    EXPECT_EQ(l[0], "root.preview-pressed");
    EXPECT_NE(std::find(l.begin(), l.end(), c.target + ".pressed"), l.end()) << c.target;
    Routed& r = c.target == "button" ? rButton : rPanel;
    EXPECT_EQ(r.lastPoint, c.local);
    panel->releaseCapture(panel.get());
    // Each case gives its capture back, so the next one starts from an empty stack and not on top
    // of this one.
    EXPECT_EQ(root->getCaptureDepth(), 0u);
  }
  // A capture whose component left the tree is dropped at the next lookup.
  other->pushCapture(other.get(), true);
  root->removeChild(other.get());
  root->onLeftPressed(125, 125, 1, false);
  EXPECT_EQ(root->getCaptureDepth(), 0u);
}

TEST_F(InputTest, HoverFollowsThePointerAndIsRefreshedAtRepaint) {
  root->onMouseMoved(125, 125, 0);
  EXPECT_EQ(take(), (Log{"button.entered", "root.preview-moved", "panel.preview-moved", "button.preview-moved",
                         "button.moved", "panel.moved", "root.moved"}));
  // The button moves away under the resting pointer: the next repaint tells both sides.
  button->setPosition(150, 150);
  // Discards anything the move itself caused. What follows comes from the repaint alone, which
  // finds the panel under the pointer and reports no "moved", since the pointer rested.
  take();
  root->paintDirtyRects();
  EXPECT_EQ(take(), (Log{"button.exited", "panel.entered"}));
  root->onMouseLeft();
  EXPECT_EQ(take(), Log{"panel.exited"});
  // The wheel bit skips the component for wheel input only.
  panel->setInputMask(imagecompo::InputableComponent::kKindWheel);
  root->onMouseMoved(105, 105, 0);
  EXPECT_EQ(root->getHovered(), panel.get());
  take();
  root->onWheel(105, 105, 0, 120);
  EXPECT_EQ(take(), (Log{"root.wheel"}));
}

TEST_F(InputTest, KeysGoAlongTheFocusChainAndParentsMayPreview) {
  Keys kRoot(log, "root"), kPanel(log, "panel"), kButton(log, "button");
  Focus fPanel(log, "panel"), fButton(log, "button");
  root->addKeyListener(&kRoot);
  panel->addKeyListener(&kPanel);
  button->addKeyListener(&kButton);
  panel->addFocusListener(&fPanel);
  button->addFocusListener(&fButton);
  panel->setFocusable(true);
  button->setFocusable(true);
  // The return value tells a new focus (1) from one the component already had (2). The chain is
  // told from the outside in, so the panel gains before the button.
  EXPECT_EQ(button->requestFocus(), 1);
  EXPECT_TRUE(button->hasFocus());
  EXPECT_EQ(take(), (Log{"panel.gained", "button.gained"}));
  EXPECT_EQ(button->requestFocus(), 2);

  kButton.accept = 65;
  kPanel.preview = 66;
  struct Case {
    int key;
    bool handled;
    Log expected;
  };
  // Key 65 passes the panel's preview and is accepted by the button, 66 is claimed by the panel on
  // the way down, and 67 matches neither. The return value says at once whether the key was
  // handled; the log fills when the queue is drained.
  const Case cases[] = {
      {65, true, {"button.key65"}},
      {66, true, {"panel.key66"}},  // previewed by the parent: never reaches the button
      {67, false, {}},              // nobody accepts it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in().key(c.key, true), c.handled);
    EXPECT_EQ(take(), c.expected);
  }
  // The root's and the panel's listeners would accept a typed character too, so the single entry
  // shows that the focused button is served first and ends the routing.
  EXPECT_TRUE(in().character('x'));
  EXPECT_EQ(take(), Log{"button.char120"});

  // Window focus goes down the chain; releasing focus passes it to a sibling.
  in().focusLost();
  // The loss is reported in the same order as the gain, panel before button. The chain itself is
  // kept, which is why regaining the window focus reaches both again.
  EXPECT_EQ(take(), (Log{"panel.lost", "button.lost"}));
  in().focusGained();
  EXPECT_EQ(take(), (Log{"panel.gained", "button.gained"}));
  panel->removeChild(button.get());
  // Removing the focused child also clears the panel's link to it, so the chain does not lead to a
  // component outside the tree.
  EXPECT_EQ(panel->getFocusedChild(), nullptr);
  root->removeKeyListener(&kRoot);
}

TEST_F(InputTest, ImePositionReachesTheScreenInRootCoordinates) {
  button->setImePosition(3, 4);
  EXPECT_TRUE(in().imePositionSet);
  // The offsets of the panel and the button are added to the local point: 100 + 20 + 3 = 123 and
  // 100 + 20 + 4 = 124.
  EXPECT_EQ(in().imePosition, (Point{123, 124}));
}

}  // namespace
}  // namespace vell
