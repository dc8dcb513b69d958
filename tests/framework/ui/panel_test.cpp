/*
 * Checks how panels and image labels turn style sheet values into layouts, shapes, sizes and
 * pixels. A test usually loads a small sheet, creates components that look up their styles in it,
 * and then reads their geometry or paints them into an image to compare with an expected one.
 * Where the exact rectangle and opacity handed to a shape matter, a recording shape takes the
 * place of a real one. The style sheet and the image loader are shared by the whole program, so
 * the fixture sets the loader before each test and resets both afterwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/image/image.h"
#include "framework/ui/image_label.h"
#include "framework/ui/layout.h"
#include "framework/ui/panel.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/text_renderer.h"
#include "tests/support/style_sheet_loader.h"
#include "tests/support/image_dump.h"

namespace vell::wul {
namespace {

using image::ImageBARGB;
using imagecompo::makeComponent;
using PanelRef = boost::intrusive_ptr<Panel>;
using LabelRef = boost::intrusive_ptr<ImageLabel>;

// Records what it is asked to draw.
struct RecordingShape : Shape {
  Insets insets;
  std::int32_t minW = 0, minH = 0;
  // A count instead of a flag, so that a second attach or a missing detach shows as a wrong
  // number.
  int attached = 0;
  Rect drawnRect;
  // -1 means that draw() was not called. The frame view test sets it back to -1 to prove that a
  // second draw is skipped.
  std::int32_t drawnOpacity = -1;
  void attach() override { ++attached; }
  void detach() override { --attached; }
  void draw(image::Image&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t o) override {
    drawnRect = Rect(x, y, w, h);
    drawnOpacity = o;
  }
  // Narrower than the panels under test, so that a point inside the rectangle but outside the
  // shape tells which of the two decides.
  bool hitTest(std::int32_t px, std::int32_t, const Rect&) override { return px < 5; }
  std::int32_t getMinimumWidth() const override { return minW; }
  std::int32_t getMinimumHeight() const override { return minH; }
  Insets getInsets() const override { return insets; }
};

// Serves both steps from a sheet to a picture: translate() turns the name into an id while the
// sheet is read, and load() turns the id into the image. An unknown name gives -1 and an unknown
// id a null image.
struct Images : ImageLoader, StringImageIdTranslator {
  std::map<std::int32_t, std::shared_ptr<image::Image>> byId;
  std::shared_ptr<image::Image> load(std::int32_t id) override {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
  std::int32_t translate(const std::string& name) override { return name == "photo" ? 3 : -1; }
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto photo = ImageBARGB::create(40, 20, true);
    photo->setRect(0, 0, 40, 20, 0xFFFF0000);
    images.byId[3] = photo;
    // The loader is kept as a plain pointer to a member of this fixture, so TearDown has to take
    // it away before the fixture is destroyed.
    setImageLoader(&images);
  }
  void TearDown() override {
    getStyleSheet().clear();
    setImageLoader(nullptr);
  }
  // Each call replaces the sheet before it; the tests that load in a loop depend on that.
  // Components must be created after the call to get the new styles.
  void load(const std::string& text) {
    StyleSheetObjectFactory factory;
    factory.setTranslator(&images);
    loadTestStyleSheet(text, factory);
  }
  // Takes the position relative to the parent, so children of nested panels can be compared
  // without adding up origins.
  static Rect placed(const UIComponent& c) { return Rect(c.getX(), c.getY(), c.getRect().width, c.getRect().height); }

  Images images;
};

TEST_F(PanelTest, TheFactoryBuildsTheToolkitClasses) {
  // One property per class the factory has to know. Images are given both by name, through the
  // translator, and directly by id; both lead to image 3.
  load("#x { l1: FlowLayout { flow-dir: 3; }; l2: GridLayout { }; l3: OverLayout { };"
       " s1: SingleImageShape { image: \"photo\"; }; s3: FilledRectShape { };"
       " s2: TiledImageShape { image-lt: 3; image-rt: 3; image-lb: 3; image-rb: 3; image-t: 3; image-l: 3;"
       " image-r: 3; image-b: 3; image-c: 3; };"
       " s4: RoundRectShape { }; s5: CheckedRectShape { box-size: 9px; }; s6: DoubleCircleShape { };"
       " s7: TriangleInFilledRectShape { }; s8: CompositeShape { bottom-shape: FilledRectShape { };"
       " top-shape: DoubleCircleShape { }; }; t: TextRenderer { height: 12px; }; }");
  PanelRef p = makeComponent<Panel>(nullptr, "x", "");
  // Gives null when the property is missing or has another type, so the casts below fail cleanly.
  auto layout = [&](const char* name) { return getStyleValueOr<std::shared_ptr<Layout>>(p.get(), name, nullptr); };
  auto shape = [&](const char* name) { return getStyleShape(p.get(), name); };
  auto flow = std::dynamic_pointer_cast<FlowLayout>(layout("l1"));
  ASSERT_NE(flow, nullptr);
  // Direction 3 runs upwards: no step in x, -1 in y.
  EXPECT_EQ(flow->getFlowDirection(), (Point{0, -1}));
  EXPECT_NE(std::dynamic_pointer_cast<GridLayout>(layout("l2")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<OverLayout>(layout("l3")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<SingleImageShape>(shape("s1")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TiledImageShape>(shape("s2")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<FilledRectShape>(shape("s3")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<RoundRectShape>(shape("s4")), nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<CheckedRectShape>(shape("s5")), nullptr);
  // The 9px of "box-size" come back as the shape's minimum width.
  EXPECT_EQ(shape("s5")->getMinimumWidth(), 9);
  EXPECT_NE(std::dynamic_pointer_cast<DoubleCircleShape>(shape("s6")), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TriangleInFilledRectShape>(shape("s7")), nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<CompositeShape>(shape("s8")), nullptr);
  EXPECT_EQ(shape("s8")->getMinimumWidth(), 25);
  auto text = getStyleTextRenderer(p.get(), "t");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->getFontSize(), 12);
}

TEST_F(PanelTest, PanelIsShownAndFocusableWhateverTheSheetSays) {
  // The rule matches by type name, so it does reach the panel, which must stay visible all the
  // same.
  load("Panel { visible: 0; }");
  PanelRef p = makeComponent<Panel>(nullptr, "p", "");
  EXPECT_TRUE(p->isVisible());
  EXPECT_TRUE(p->isFocusable());
  EXPECT_EQ(p->getTypeName(), "Panel");
}

TEST_F(PanelTest, WithoutBackgroundTheRectangleDecides) {
  load(".p { padding-left: 3px; padding-bottom: 4px; }");
  PanelRef p = makeComponent<Panel>(nullptr, "p", "p");
  p->setSize(Size{100, 100}, Size{10, 10});
  EXPECT_TRUE(p->hitTest(0, 0));
  // The right edge is exclusive: a width of 10 covers x from 0 to 9.
  EXPECT_FALSE(p->hitTest(10, 5));
  EXPECT_EQ(p->getBorderInsets(), Insets{});
  // With no border, children or own size, only the padding counts: 3 from the left, 4 from the
  // bottom.
  EXPECT_EQ(p->getContentSize(), (Size{3, 4}));
}

TEST_F(PanelTest, BackgroundShapeDrawsHitsAndSizes) {
  load(".p { opacity: 128; background-shape-opacity: 128; }");
  PanelRef p = makeComponent<Panel>(nullptr, "p", "p");
  auto shape = std::make_shared<RecordingShape>();
  shape->insets = Insets{2, 3, 4, 5};
  shape->minW = 50;
  shape->minH = 1;
  p->setBackgroundShape(shape);
  EXPECT_EQ(shape->attached, 1);
  p->setSize(Size{100, 100}, Size{30, 20});
  imagecompo::Canvas canvas(ImageBARGB::create(40, 40, true));
  p->paint(canvas);
  EXPECT_EQ(shape->drawnRect, Rect(0, 0, 30, 20));
  // The panel's opacity and the background's are multiplied: 128 * 128 / 255 is 64 in whole
  // numbers.
  EXPECT_EQ(shape->drawnOpacity, 64);
  EXPECT_TRUE(p->hitTest(4, 0));
  // x = 5 lies inside the 30 wide panel, but the shape refuses it, so the shape decides and not
  // the rectangle.
  EXPECT_FALSE(p->hitTest(5, 0));
  // The insets plus content, but at least the shape's minimum.
  EXPECT_EQ(p->computePreferredSize(10, 10), (Size{50, 18}));
  // The insets are left, top, right, bottom: 30 - 2 - 4 = 24 wide and 20 - 3 - 5 = 12 high. The
  // same insets explain the height above, 10 + 3 + 5 = 18, while the width of 10 + 2 + 4 = 16
  // gives way to the minimum of 50.
  EXPECT_EQ(p->getContentRect(), Rect(2, 3, 24, 12));

  // Unbounded insets: only the shape's minimum, and the border counts 0 in the content insets.
  shape->insets = Insets{1000000, 1000000, 1000000, 1000000};
  EXPECT_EQ(p->computePreferredSize(10, 10), (Size{50, 1}));
  EXPECT_EQ(p->getContentInsets(Size{100, 100}), Insets{});

  // Taking the background away must detach it, which balances the attach counted above.
  p->setBackgroundShape(nullptr);
  EXPECT_EQ(shape->attached, 0);
}

TEST_F(PanelTest, StyledBackgroundFromTheSheet) {
  load(".p { background-shape: FilledRectShape { color: #ff00ff00; border-width: 0px; }; width: 4px; height: 3px; }");
  PanelRef p = makeComponent<Panel>(nullptr, "p", "p");
  // Gives the panel the 4 x 3 of its "width" and "height", which the expected image below repeats.
  p->pack();
  ASSERT_NE(p->getBackgroundShape(), nullptr);
  // Drawn through the tree: the child's origin moves the drawing.
  PanelRef parent = makeComponent<Panel>(nullptr, "parent", "");
  parent->setRect(Rect(0, 0, 6, 5));
  parent->addChild(p.get());
  p->setPosition(1, 1);
  auto img = ImageBARGB::create(6, 5, true);
  imagecompo::Canvas canvas(img);
  imagecompo::Component* marker = nullptr;
  parent->draw(canvas, marker);
  auto expected = ImageBARGB::create(6, 5, true);
  expected->setRect(1, 1, 4, 3, 0xFF00FF00);
  EXPECT_TRUE(testsupport::imagesEqual(*expected, *img, "panel"));
}

TEST_F(PanelTest, PanelsSizeAndPlaceChildrenWithEachLayout) {
  // OverLayout takes the largest child, 100 x 70 plus 8 of padding, and centres the 50 high ones
  // at 4 + 10 = 14. FlowLayout has a gap of 5 by default, so the children start at 4, 109 and 214.
  // Running downwards and aligned to the far side, the narrow child starts at 4 + 100 - 20 = 84.
  // In the grid the second column starts at 4 + 100 + 2 = 106 and the second row at 4 + 50 + 1 =
  // 55.
  struct Case {
    const char* layout;
    Size packed;
    std::vector<Rect> children;
  };
  // Padding 4 on every side, two children 100 x 50 and one 20 x 70.
  const Case cases[] = {
      {"OverLayout { align-ver: 1; }", Size{108, 78},
       {Rect(4, 14, 100, 50), Rect(4, 14, 100, 50), Rect(4, 4, 20, 70)}},
      {"FlowLayout { }", Size{238, 78}, {Rect(4, 4, 100, 50), Rect(109, 4, 100, 50), Rect(214, 4, 20, 70)}},
      {"FlowLayout { flow-dir: 1; gap-col: 0px; align-line: 2; }", Size{108, 178},
       {Rect(4, 4, 100, 50), Rect(4, 54, 100, 50), Rect(84, 104, 20, 70)}},
      {"GridLayout { cols: 2; gap-row: 1px; gap-col: 2px; }", Size{210, 129},
       {Rect(4, 4, 100, 50), Rect(106, 4, 100, 50), Rect(4, 55, 20, 70)}},
  };
  for (const Case& c : cases) {
    load(std::string(".box { layout: ") + c.layout +
         "; padding-left: 4px; padding-top: 4px; padding-right: 4px; padding-bottom: 4px; }"
         " .item { width: 100px; height: 50px; } #c2 { width: 20px; height: 70px; }");
    SCOPED_TRACE(c.layout);
    PanelRef root = makeComponent<Panel>(nullptr, "root", "box");
    std::vector<PanelRef> kids;
    // The last child has the class "item" as well, and its "#c2" rule must win over the class
    // rule.
    for (int i = 0; i < 3; ++i) kids.push_back(makeComponent<Panel>(root.get(), "c" + std::to_string(i), "item"));
    root->pack();
    EXPECT_EQ(root->getRect(), Rect(0, 0, c.packed.width, c.packed.height));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(placed(*kids[static_cast<std::size_t>(i)]), c.children[static_cast<std::size_t>(i)]) << i;
  }
}

// The inner panel has no size in the sheet and must get 2 * 10 = 20 from its own children. The
// outer one adds the 10 of its own leaf and comes to 30.
TEST_F(PanelTest, NestedPanelsTakeTheirPreferredSizeFromTheirOwnLayout) {
  load(".outer { layout: FlowLayout { gap-col: 0px; }; } .inner { layout: FlowLayout { gap-col: 0px; }; }"
       " .leaf { width: 10px; height: 5px; }");
  PanelRef outer = makeComponent<Panel>(nullptr, "o", "outer");
  PanelRef inner = makeComponent<Panel>(outer.get(), "i", "inner");
  PanelRef a = makeComponent<Panel>(inner.get(), "a", "leaf");
  PanelRef b = makeComponent<Panel>(inner.get(), "b", "leaf");
  PanelRef c = makeComponent<Panel>(outer.get(), "c", "leaf");
  outer->pack();
  EXPECT_EQ(outer->getRect(), Rect(0, 0, 30, 5));
  EXPECT_EQ(placed(*inner), Rect(0, 0, 20, 5));
  EXPECT_EQ(placed(*b), Rect(10, 0, 10, 5));
  EXPECT_EQ(placed(*c), Rect(20, 0, 10, 5));
}

TEST_F(PanelTest, ImageLabelSizes) {
  struct Case {
    const char* rule;
    Size content;
  };
  // The image is 40 x 20. Percentages refer to its own sides, so 25% of the height is 5. A number
  // without a unit is no valid length and leaves the width at 0. Padding is added afterwards: 20 +
  // 3 = 23.
  const Case cases[] = {
      {"", Size{40, 20}},
      {"image-width: 50%;", Size{20, 20}},
      {"image-width: 7px; image-height: 25%;", Size{7, 5}},
      {"image-width: 12;", Size{0, 20}},
      {"image-width: 50%; padding-left: 3px;", Size{23, 20}},
  };
  for (const Case& c : cases) {
    load(std::string(".l { image-src: ImageId { name: \"photo\"; }; ") + c.rule + " }");
    LabelRef label = makeComponent<ImageLabel>(nullptr, "l", "l");
    EXPECT_TRUE(label->isVisible());
    ASSERT_NE(label->getImage(), nullptr) << c.rule;
    EXPECT_EQ(label->getContentSize(), c.content) << c.rule;
  }
  // Without "image-src": no image, nothing but the background.
  load(".l { background-shape: FilledRectShape { }; }");
  LabelRef bare = makeComponent<ImageLabel>(nullptr, "l", "l");
  EXPECT_EQ(bare->getImage(), nullptr);
  // There is no image or padding here, so the 2 x 2 comes from the background shape alone.
  EXPECT_EQ(bare->getContentSize(), (Size{2, 2}));
}

TEST_F(PanelTest, ImageLabelDrawsTheImageStretchedIntoItsContent) {
  struct Case {
    const char* opacity;
    std::int32_t alpha;
  };
  // A percentage is taken of 255 and cut to a whole number, 127.5 to 127. A plain number is the
  // alpha itself. A length in px does not fit the property, so the image stays opaque.
  const Case cases[] = {{"", 255}, {"image-opacity: 50%;", 127}, {"image-opacity: 64;", 64}, {"image-opacity: 3px;", 255}};
  for (const Case& c : cases) {
    load(std::string(".l { image-src: ImageId { name: \"photo\"; }; padding-left: 2px; padding-top: 1px; ") +
         c.opacity + " }");
    LabelRef label = makeComponent<ImageLabel>(nullptr, "l", "l");
    EXPECT_EQ(label->getImageAlpha(), c.alpha) << c.opacity;
    label->setSize(Size{100, 100}, Size{12, 6});
    auto img = ImageBARGB::create(12, 6, true);
    imagecompo::Canvas canvas(img);
    label->paint(canvas);
    auto expected = ImageBARGB::create(12, 6, true);
    // The padding leaves 12 - 2 = 10 by 6 - 1 = 5 at (2, 1), and the whole 40 x 20 image is
    // squeezed into it.
    expected->drawImageStretchOpacity(images.byId[3].get(), 2, 1, 10, 5, 0, 0, 40, 20, c.alpha);
    EXPECT_TRUE(testsupport::imagesEqual(*expected, *img, "label")) << c.opacity;
  }
}

TEST_F(PanelTest, FrameViewDrawsItsClientShapeInsideTheContent) {
  load(".f { padding-left: 5px; opacity: 100; }");
  PanelRef f = makeComponent<Panel>(nullptr, "f", "f");
  auto border = std::make_shared<RecordingShape>();
  border->insets = Insets{1, 2, 3, 4};
  f->setBackgroundShape(border);
  f->setSize(Size{200, 200}, Size{50, 40});
  auto client = std::make_shared<RecordingShape>();
  client->minW = 7;
  client->minH = 8;
  FrameView view{client};
  auto img = ImageBARGB::create(50, 40, true);
  view.draw(*img, *f);
  // Border and padding add up on the left, 1 + 5 = 6, leaving 50 - 6 - 3 = 41 by 40 - 2 - 4 = 34.
  EXPECT_EQ(client->drawnRect, Rect(6, 2, 41, 34));
  EXPECT_EQ(client->drawnOpacity, 100);
  // The client's minimum plus the insets: 7 + 6 + 3 = 16 and 8 + 2 + 4 = 14. With false the result
  // is zero, whatever the insets.
  EXPECT_EQ(view.getMinimumSize(true, Insets{6, 2, 3, 4}), (Size{16, 14}));
  EXPECT_EQ(view.getMinimumSize(false, Insets{6, 2, 3, 4}), (Size{0, 0}));
  // The panel shares this shape, so the change takes effect without setting it again. An unbounded
  // inset leaves no content, and the client must not be drawn at all.
  border->insets.left = 1000000;
  client->drawnOpacity = -1;
  view.draw(*img, *f);
  EXPECT_EQ(client->drawnOpacity, -1);
}

}  // namespace
}  // namespace vell::wul
