// The engine's message boxes on a headless screen: the answer each key and pointer input gives,
// what the player sees while a box is up and after it has gone, and boxes that end without a
// button.
#include "engine/windows/message_box.h"

#include <gtest/gtest.h>

#include "framework/image/image.h"
#include "framework/ui/panel.h"
#include "tests/support/widget_fixture.h"
#include "tests/support/image_dump.h"

namespace kiv {
namespace {

using vell::Point;
using vell::Rect;

constexpr std::uint32_t kBoxColor = 0xFF2040A0;
constexpr std::uint32_t kButtonColor = 0xFF30C050;

// A 200 x 100 box (centred: at 220, 190 on the 640 x 480 screen) with its buttons 60 x 20 in
// the panel at the bottom; no text renderer, so the picture is the rectangles alone.
const char* const kBoxSheet = R"(
abs = @position-absolute;
.kiv-msgbox { background-shape: FilledRectShape { color: #ff2040a0; border-width: 0px; };
              width: 200px; height: 100px; layout: OverLayout { }; }
.kiv-msgbox-text { position: abs; left: 10px; top: 10px; width: 180px; height: 20px; }
.kiv-msgbox-button-panel { position: abs; left: 0px; top: 60px; width: 200px; height: 40px;
                           layout: OverLayout { }; }
.kiv-msgbox-button { view: ButtonView { shape: FilledRectShape { color: #ff30c050; border-width: 0px; }; };
                     position: abs; top: 10px; width: 60px; height: 20px; }
#ok-button { left: 70px; }
#yes-button { left: 20px; }
#no-button { left: 120px; }
.backdrop { background-shape: FilledRectShape { color: #ff000000; border-width: 0px; };
            width: 640px; height: 480px; }
)";

const Rect kBox(220, 190, 200, 100);
const Rect kOk(290, 260, 60, 20);
const Rect kYes(240, 260, 60, 20);
const Rect kNo(340, 260, 60, 20);

class Answers : public vell::core::MessageListener {
 public:
  void onAnswer(const MessageBoxEvent& e) {
    kinds.push_back(e.kind);
    results.push_back(e.result);
  }
  std::vector<std::int32_t> kinds, results;
};

class MessageBoxTest : public vell::wul::widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    loadSheet(kBoxSheet);
    makeScreenTree();
  }
  void TearDown() override {
    factory.reset();
    backdrop.reset();
    WidgetTest::TearDown();
  }
  // The opaque scene the boxes are shown over, as the game's screen area is.
  void makeScreenTree() {
    backdrop = vell::imagecompo::makeComponent<vell::wul::Panel>(root.get(), "", "backdrop");
    backdrop->pack();
    factory = std::make_unique<MessageBoxFactoryWul>(root.get());
    paint();
  }
  std::unique_ptr<MessageBoxBase> shown(std::int32_t flags, Answers& answers) {
    auto box = factory->create(u"Question?", flags);
    EXPECT_NE(box, nullptr);
    box->addListener(&answers, &Answers::onAnswer);
    box->show();
    drain();
    return box;
  }
  // The screen as presented, against black with the given rectangles filled.
  void expectScreen(const std::vector<std::pair<Rect, std::uint32_t>>& fills, const std::string& name) {
    paint();
    auto expected = vell::image::ImageBRGB::create(640, 480, 4);
    for (const auto& [r, color] : fills) expected->setRect(r.x, r.y, r.width, r.height, color);
    EXPECT_TRUE(vell::testsupport::imagesEqual(*expected, *screen->presented(), name));
  }
  void rightClick(std::int32_t x, std::int32_t y) {
    in().mouseMoved(x, y);
    in().mousePressed(1, x, y, 2);
    in().mouseReleased(1, x, y, 0);
    drain();
  }
  static Point centre(const Rect& r) { return Point{r.x + r.width / 2, r.y + r.height / 2}; }

  boost::intrusive_ptr<vell::wul::Panel> backdrop;
  std::unique_ptr<MessageBoxFactoryWul> factory;
};

TEST_F(MessageBoxTest, EachInputGivesItsAnswer) {
  constexpr std::int32_t kEnter = 13, kEscape = 27;
  enum Input { kEnterKey, kEscapeKey, kRightOnBox, kRightOutside, kClickOk, kClickYes, kClickNo };
  struct Case {
    std::int32_t flags;
    Input input;
    std::int32_t result;
  } const cases[] = {
      {1, kEnterKey, 1},  {1, kEscapeKey, 1}, {1, kRightOnBox, 1},   {1, kRightOutside, 1}, {1, kClickOk, 1},
      {2, kEnterKey, 2},  {2, kEscapeKey, 3}, {2, kRightOnBox, 3},   {2, kRightOutside, 3}, {2, kClickYes, 2},
      {2, kClickNo, 3},   {3, kEnterKey, 1},  {3, kRightOutside, 1},
  };
  for (const Case& c : cases) {
    const std::string what = "flags " + std::to_string(c.flags) + " input " + std::to_string(c.input);
    Answers answers;
    auto box = shown(c.flags, answers);
    if (c.flags & 1)
      expectScreen({{kBox, kBoxColor}, {kOk, kButtonColor}}, "ok-box");
    else
      expectScreen({{kBox, kBoxColor}, {kYes, kButtonColor}, {kNo, kButtonColor}}, "yes-no-box");
    switch (c.input) {
      case kEnterKey: press(kEnter); break;
      case kEscapeKey: press(kEscape); break;
      case kRightOnBox: rightClick(kBox.x + 5, kBox.y + 5); break;
      case kRightOutside: rightClick(5, 5); break;
      case kClickOk: click(centre(kOk).x, centre(kOk).y); break;
      case kClickYes: click(centre(kYes).x, centre(kYes).y); break;
      case kClickNo: click(centre(kNo).x, centre(kNo).y); break;
    }
    EXPECT_EQ(answers.results, (std::vector<std::int32_t>{c.result})) << what;
    EXPECT_EQ(answers.kinds, (std::vector<std::int32_t>{MessageBoxEvent::kClosed})) << what;
    EXPECT_EQ(box->getResult(), c.result) << what;
    expectScreen({}, "gone");
    EXPECT_EQ(root->getCaptureDepth(), 0u) << what;
    // Further input reaches nothing.
    press(kEnter);
    EXPECT_EQ(answers.results.size(), 1u) << what;
  }
}

TEST_F(MessageBoxTest, OtherKeysAndOtherClicksDoNothing) {
  Answers answers;
  auto box = shown(2, answers);
  EXPECT_FALSE(in().key(65, true)) << "a key bound to no box command is not consumed";
  in().key(65, false);
  // A left click outside the box does not reach what lies behind it.
  struct Behind : vell::imagecompo::RoutedMouseEventListener {
    int presses = 0;
    void onLeftPressed(vell::imagecompo::RoutedEventArgs&) override { ++presses; }
  } behind;
  backdrop->addRoutedListener(vell::imagecompo::kListLeftPressed, &behind);
  click(5, 5);
  drain();
  EXPECT_EQ(behind.presses, 0);
  EXPECT_TRUE(answers.results.empty());
  EXPECT_EQ(box->getResult(), MessageBoxBase::kNone);
  // Without a box the same click reaches it.
  box.reset();
  click(5, 5);
  EXPECT_EQ(behind.presses, 1);
  backdrop->removeRoutedListener(vell::imagecompo::kListLeftPressed, &behind);

  // No buttons: nothing closes it.
  Answers none;
  auto empty = shown(0, none);
  press(13);
  press(27);
  rightClick(5, 5);
  EXPECT_TRUE(none.results.empty());
  EXPECT_EQ(empty->getResult(), MessageBoxBase::kNone);
}

TEST_F(MessageBoxTest, ListenersAreKeptOnceAndNullOnesNot) {
  Answers answers, other;
  auto box = factory->create(u"?", 1);
  box->addListener(&answers, &Answers::onAnswer);
  box->addListener(&answers, &Answers::onAnswer);
  box->addListener(static_cast<Answers*>(nullptr), &Answers::onAnswer);
  box->addListener(&other, &Answers::onAnswer);
  box->show();
  drain();
  press(13);
  EXPECT_EQ(answers.results, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(other.results, (std::vector<std::int32_t>{1}));
}

TEST_F(MessageBoxTest, TwoBoxesInARow) {
  Answers first, second;
  auto a = shown(2, first);
  press(27);
  auto b = shown(1, second);
  expectScreen({{kBox, kBoxColor}, {kOk, kButtonColor}}, "second");
  press(13);
  EXPECT_EQ(first.results, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(second.results, (std::vector<std::int32_t>{1}));
  // The answer of each box comes later, from the pump, after the input that decided.
  Answers third;
  auto c = shown(2, third);
  in().key(13, true);
  EXPECT_TRUE(third.results.empty());
  drain();
  EXPECT_EQ(third.results, (std::vector<std::int32_t>{2}));
  in().key(13, false);
}

TEST_F(MessageBoxTest, ABoxClosedWithItsWindowReportsNoButton) {
  // The window closes the frame (no button chosen): result 0.
  Answers answers;
  auto box = shown(2, answers);
  static_cast<MessageBoxWul&>(*box).frame().close();
  drain();
  EXPECT_EQ(answers.results, (std::vector<std::int32_t>{0}));
  expectScreen({}, "closed");

  // The screen's tree goes first (the window is gone); the box is deleted afterwards.
  Answers late;
  auto orphan = shown(1, late);
  root.reset();
  orphan.reset();
  drain();
  EXPECT_TRUE(late.results.empty());

  // Deleting a box still shown takes it off the screen; its listener hears nothing.
  backdrop.reset();
  root = vell::imagecompo::makeComponent<vell::imagecompo::ScreenInputComponent>(screen);
  root->setVisible(true);
  root->setFocusable(true);
  makeScreenTree();
  Answers abandoned;
  auto dropped = shown(1, abandoned);
  dropped.reset();
  drain();
  EXPECT_TRUE(abandoned.results.empty());
  EXPECT_EQ(root->getChildren().size(), 1u) << "only the backdrop";
  EXPECT_EQ(root->getCaptureDepth(), 0u);
  expectScreen({}, "dropped");
}

}  // namespace
}  // namespace kiv
