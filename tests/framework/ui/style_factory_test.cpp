/*
 * Checks how the text of a style sheet becomes typed values and objects. The fixture wraps an
 * object in a one-rule sheet, runs it through the parser and the factory, and reads the property
 * back. The makers handed to the factory decide what comes out: without them a shape or layout
 * stays a plain record whose fields can be compared, with the fake ones it is a pointer to a copy
 * of that record, and with the default ones it is the real toolkit class. Image names are looked
 * up through a small translator that knows two of them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "framework/io/stream_memory.h"
#include "framework/ui/layout.h"
#include "framework/ui/shape.h"
#include "framework/ui/slider.h"
#include "framework/ui/style_factory.h"
#include "framework/ui/style_sheet.h"
#include "framework/ui/wsty_parser.h"

namespace vell::wul {
namespace {

// Knows two names and answers -1 for the rest, which the factory takes to mean unknown.
struct Translator : StringImageIdTranslator {
  std::int32_t translate(const std::string& name) override {
    if (name == "bg") return 7;
    if (name == "icon") return 12;
    return -1;
  }
};

// Stand-ins for the toolkit classes built from the records: the pointer really points at a copy
// of the record (it is only compared and read back as that record, never used as the class).
template <class Base, class Props>
std::function<std::shared_ptr<Base>(const Props&)> fakeMaker() {
  // The captureless lambda copies the record into shared ownership, so the record outlives the
  // parse that produced it.
  return [](const Props& p) {
    auto owner = std::make_shared<Props>(p);
    // This shared_ptr points at the record as if it were a Base but shares ownership with owner.
    // The record is therefore destroyed as a Props, and no destructor of Base ever runs on it.
    return std::shared_ptr<Base>(owner, reinterpret_cast<Base*>(owner.get()));
  };
}
template <class Props, class Base>
const Props& recordOf(const std::shared_ptr<Base>& object) {
  // Undoes the cast of fakeMaker. Props has to be the very type the maker was given; nothing
  // checks this, and a wrong type would read foreign memory as fields.
  return *reinterpret_cast<const Props*>(object.get());
}

// Needed wherever objects nest: a ButtonView or a composite holds pointers to Shape, and a plain
// record is not one. Each maker is paired with the base class under which the sheet stores its
// result.
StyleObjectMakers fakeMakers() {
  StyleObjectMakers m;
  m.flowLayout = fakeMaker<Layout, FlowLayoutProps>();
  m.gridLayout = fakeMaker<Layout, GridLayoutProps>();
  m.overLayout = fakeMaker<Layout, OverLayoutProps>();
  m.singleImageShape = fakeMaker<Shape, SingleImageShapeProps>();
  m.tiledImageShape = fakeMaker<Shape, TiledImageShapeProps>();
  m.filledRectShape = fakeMaker<Shape, FilledRectShapeProps>();
  m.roundRectShape = fakeMaker<Shape, RoundRectShapeProps>();
  m.checkedRectShape = fakeMaker<Shape, CheckedRectShapeProps>();
  m.doubleCircleShape = fakeMaker<Shape, DoubleCircleShapeProps>();
  m.triangleInFilledRectShape = fakeMaker<Shape, TriangleInFilledRectShapeProps>();
  m.compositeShape = fakeMaker<Shape, CompositeShapeProps>();
  m.scrollTrackView = fakeMaker<SliderViewBase, ScrollTrackViewProps>();
  m.sliderView = fakeMaker<SliderViewBase, SliderViewProps>();
  m.textRenderer = fakeMaker<TextRenderer, TextRendererProps>();
  return m;
}

// Parses "x: <value>;" in one rule and answers the value of x, or the error.
struct Fixture {
  // Declared before the factory, which keeps a pointer to it. Members are destroyed in reverse
  // order, so the translator outlives the factory.
  Translator translator;
  StyleSheetObjectFactory factory;
  StyleSheet sheet;
  wsty::ParseError error;

  // Without makers the factory stores the plain records, which is what record() below reads.
  explicit Fixture(StyleObjectMakers makers = {}) : factory(std::move(makers)) { factory.setTranslator(&translator); }

  bool parse(const std::string& text) {
    // Drops the rules of an earlier parse, so that one fixture can serve many sheets and rule(0)
    // belongs to the latest text.
    sheet.clear();
    io::MemoryInputStream in(text.data(), text.data() + text.size());
    return wsty::parseStyleSheet(in, &error, sheet, factory);
  }
  // Answers nothing when the sheet is refused; error then holds the reason. The value is copied
  // out of the sheet and so survives the next parse.
  std::optional<StyleValue> value(const std::string& object) {
    if (!parse("A { x: " + object + "; }")) return std::nullopt;
    return sheet.rule(0).properties.at("x");
  }
  // Reads the object as its plain record, which works as long as the fixture has no maker for that
  // type. A failure is reported here and a default record returned, so the caller's checks go on
  // without following a null pointer.
  template <class T>
  T record(const std::string& object) {
    auto v = value(object);
    EXPECT_TRUE(v.has_value()) << object << ": " << error.message;
    if (!v) return T{};
    const auto* p = styleValueAs<std::shared_ptr<const T>>(*v);
    EXPECT_NE(p, nullptr) << object;
    return p ? **p : T{};
  }
};

TEST(StyleFactory, InsetsAndImageIds) {
  Fixture f;
  // The fields are left, top, right and bottom. size sets all four and r then replaces the right
  // one, which gives 4, 4, 0, 4.
  EXPECT_EQ(*styleValueAs<Insets>(*f.value("Insets { size: 4; r: 0; }")), (Insets{4, 4, 0, 4}));
  EXPECT_EQ(*styleValueAs<Insets>(*f.value("Insets { }")), (Insets{0, 0, 0, 0}));
  // A percentage is no length here, so the bottom inset stays 0.
  EXPECT_EQ(*styleValueAs<Insets>(*f.value("Insets { l: 2px; b: 50%; }")), (Insets{2, 0, 0, 0}));
  EXPECT_EQ(*styleValueAs<std::int32_t>(*f.value("ImageId { name: \"icon\"; }")), 12);
  // As an object of its own, an image id may be unknown: it becomes -1 and the sheet is still
  // accepted. The image shapes in the next test refuse such an image.
  EXPECT_EQ(*styleValueAs<std::int32_t>(*f.value("ImageId { name: \"nope\"; }")), -1);
  EXPECT_EQ(*styleValueAs<std::int32_t>(*f.value("ImageId { }")), -1);
  // A number in place of the name is taken as the id itself.
  EXPECT_EQ(*styleValueAs<std::int32_t>(*f.value("ImageId { name: 5; }")), 5);
}

TEST(StyleFactory, ImageShapesNeedTheirImages) {
  Fixture f;
  const auto single = f.record<SingleImageShapeProps>("SingleImageShape { image: \"bg\"; inset: Insets { size: 2; }; align-x: 1; }");
  // The string goes through the translator, which maps "bg" to 7.
  EXPECT_EQ(single.image, 7);
  EXPECT_EQ(single.inset, (Insets{2, 2, 2, 2}));
  EXPECT_EQ(single.alignX, 1);
  EXPECT_EQ(single.thresholdOpacity, 0);
  EXPECT_EQ(f.record<SingleImageShapeProps>("SingleImageShape { image: 3; }").image, 3);

  // Each entry breaks one rule: an unknown name, no image, a length instead of an id, an id
  // object, a tiled shape lacking image-c, a composite lacking its top, numbers in place of
  // shapes, and an unknown type.
  const char* const refused[] = {
      "SingleImageShape { image: \"unknown\"; }",
      "SingleImageShape { }",
      "SingleImageShape { image: 3px; }",
      "SingleImageShape { image: ImageId { name: \"bg\"; }; }",  // an image id object is no image
      ("TiledImageShape { image-lt: 1; image-rt: 2; image-lb: 3; image-rb: 4; image-t: 5; image-l: 6;"
       " image-r: 7; image-b: 8; }"),
      "CompositeShape { bottom-shape: FilledRectShape { }; }",
      "CompositeShape { bottom-shape: 1; top-shape: 2; }",
      "NoSuchType { }",
  };
  for (const char* object : refused) {
    EXPECT_FALSE(f.value(object).has_value()) << object;
    // rfind with position 0 can match at the very start only, so this tests how the message
    // begins.
    EXPECT_EQ(f.error.message.rfind("Cannot create a type '", 0), 0u) << object;
  }
  // Without a translator every image name is unknown.
  Fixture bare;
  bare.factory.setTranslator(nullptr);
  EXPECT_FALSE(bare.value("SingleImageShape { image: \"bg\"; }").has_value());

  const auto tiled = f.record<TiledImageShapeProps>(
      "TiledImageShape { image-lt: 1; image-rt: 2; image-lb: 3; image-rb: 4; image-t: 5; image-l: 6;"
      " image-r: 7; image-b: 8; image-c: \"bg\"; inset-top: 3px; threshold-opacity: 9; }");
  // The order of the array is the four corners lt, rt, lb and rb, then the edges t, l, r and b,
  // then the centre, whatever the order in the sheet. The last entry is "bg" translated to 7.
  EXPECT_EQ(tiled.images, (std::array<std::int32_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 7}));
  EXPECT_EQ(tiled.inset, (Insets{0, 3, 0, 0}));
  EXPECT_EQ(tiled.thresholdOpacity, 9);
}

TEST(StyleFactory, RectShapesEdgeColoursBordersAndInsets) {
  Fixture f;
  const std::uint32_t red = 0xFFFF0000;
  const auto round = f.record<RoundRectShapeProps>("RoundRectShape { color: #ffff0000; }");
  // A plain color reaches the four edges and the body.
  EXPECT_EQ(round.colors.left, red);
  EXPECT_EQ(round.colors.top, red);
  EXPECT_EQ(round.colors.right, red);
  EXPECT_EQ(round.colors.bottom, red);
  EXPECT_EQ(round.colors.body, red);
  EXPECT_EQ(round.borderWidth, 1);
  EXPECT_EQ(round.borderRadius, 2);
  // The insets are not given, so they follow the border width, here the default of 1; with a
  // border of 3 they become 3.
  EXPECT_EQ(round.inset, (Insets{1, 1, 1, 1}));
  EXPECT_EQ(f.record<RoundRectShapeProps>("RoundRectShape { border-width: 3px; }").inset, (Insets{3, 3, 3, 3}));

  const auto filled = f.record<FilledRectShapeProps>(
      "FilledRectShape { border-width: 2px; border-top-width: 4; inset-left: 9px; color-lt: #ff00ff00; "
      "color-bottom: #ff0000ff; color-body: #80000000; }");
  EXPECT_EQ(filled.borderLeftWidth, 2);
  EXPECT_EQ(filled.borderTopWidth, 4);
  // The nearest setting wins on each side: left has its own inset of 9, top follows its own border
  // of 4, and right and bottom follow the common border of 2.
  EXPECT_EQ(filled.inset, (Insets{9, 4, 2, 2}));
  // color-lt colours the left and the top edge together.
  EXPECT_EQ(filled.colors.left, 0xFF00FF00u);
  EXPECT_EQ(filled.colors.top, 0xFF00FF00u);
  // Nothing in the sheet names the right edge, so it keeps the default, opaque black.
  EXPECT_EQ(filled.colors.right, 0xFF000000u);
  EXPECT_EQ(filled.colors.bottom, 0xFF0000FFu);
  EXPECT_EQ(filled.colors.body, 0x80000000u);

  const auto checked = f.record<CheckedRectShapeProps>("CheckedRectShape { color: #ff112233; box-size: 14px; }");
  // For this shape the plain color goes to the tick.
  EXPECT_EQ(checked.colorCheck, 0xFF112233u);
  EXPECT_EQ(checked.boxSize, 14);
  // The insets stay 0, unlike those of the two shapes above.
  EXPECT_EQ(checked.inset, Insets{});

  const auto circle = f.record<DoubleCircleShapeProps>("DoubleCircleShape { inner-radius: 2px; color-inner-fill: #ffffffff; }");
  // The record keeps its defaults for whatever the sheet leaves out; the inner radius was given
  // and the outer one was not.
  EXPECT_EQ(circle.outerRadius, 8);
  EXPECT_EQ(circle.innerRadius, 2);
  EXPECT_EQ(circle.circleMargin, 4);
  EXPECT_EQ(circle.colorOuterLine, 0xFF000000u);
  EXPECT_EQ(circle.colorInnerFill, 0xFFFFFFFFu);

  const auto tri = f.record<TriangleInFilledRectShapeProps>("TriangleInFilledRectShape { color: #ff010203; triangle-dir: 2; }");
  // The plain color goes to the triangle, while the rectangle around it keeps a default border of
  // 1 and with it insets of 1.
  EXPECT_EQ(tri.colorTriangle, 0xFF010203u);
  EXPECT_EQ(tri.rect.inset, (Insets{1, 1, 1, 1}));
  EXPECT_EQ(tri.triangleDir, 2);
  EXPECT_EQ(tri.triangleMargin, 1);
  EXPECT_EQ(tri.triangleWidth, 12);
  EXPECT_EQ(tri.triangleAlignX, 1);
  EXPECT_EQ(tri.triangleAlignY, 1);
}

TEST(StyleFactory, LayoutsAndWrongKindsFallBack) {
  Fixture f;
  const auto flow = f.record<FlowLayoutProps>(
      "FlowLayout { gap-col: 50%; gap-line: 3; flow-dir: 1px; align-col: 2; single-line: 0; unknown: 5; }");
  EXPECT_EQ(flow.gapCol, 5);   // a percentage is no length here
  EXPECT_EQ(flow.gapLine, 3);  // a plain number is
  EXPECT_EQ(flow.flowDir, 0);  // pixels are no number
  EXPECT_EQ(flow.alignCol, 2);
  // A flag is a number, and 0 switches it off. The property named unknown is passed over without
  // an error.
  EXPECT_FALSE(flow.singleLine);
  EXPECT_FALSE(flow.maximizeLineHeight);
  const auto grid = f.record<GridLayoutProps>("GridLayout { rows: 2; cols: 3; vertical: 1; gap-row: \"x\"; }");
  EXPECT_EQ(grid.rows, 2);
  EXPECT_EQ(grid.cols, 3);
  EXPECT_TRUE(grid.vertical);
  // A string is no length, so the row gap falls back to its default of 10.
  EXPECT_EQ(grid.gapRow, 10);
  EXPECT_EQ(grid.gapCol, 5);
  const auto over = f.record<OverLayoutProps>("OverLayout { align-ver: 2; }");
  EXPECT_EQ(over.alignHor, 0);
  EXPECT_EQ(over.alignVer, 2);
}

TEST(StyleFactory, ButtonViewStateDefaults) {
  // The view holds Shape pointers, so the nested FilledRectShape needs a maker.
  Fixture f(fakeMakers());
  auto v = f.value(
      "ButtonView { shape-preshov: FilledRectShape { }; text-left-down: 2px; text-top: 1px; "
      "text-color-preshov: #ff00ff00; text-align-hor: 2; }");
  ASSERT_TRUE(v.has_value()) << f.error.message;
  const auto* view = styleValueAs<std::shared_ptr<ButtonView>>(*v);
  ASSERT_NE(view, nullptr);
  const ButtonView& b = **view;
  EXPECT_EQ(b.shapes[ButtonView::Normal], nullptr);
  ASSERT_NE(b.shapes[ButtonView::Preshov], nullptr);
  // The selected variant was not given and falls back to the very same object as the unselected
  // one. States without such a relation stay empty.
  EXPECT_EQ(b.shapes[ButtonView::Selpreshov], b.shapes[ButtonView::Preshov]);
  EXPECT_EQ(b.shapes[ButtonView::Selected], nullptr);
  // text-left-down reaches four of the seven states, indexes 2 to 5; the others keep 0. The plain
  // text-top in the next check reaches all seven.
  EXPECT_EQ(b.textLeft, (std::array<std::int32_t, 7>{0, 0, 2, 2, 2, 2, 0}));
  EXPECT_EQ(b.textTop, (std::array<std::int32_t, 7>{1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(b.textColor[ButtonView::Preshov], 0xFF00FF00u);
  // Text colours fall back in the same way as shapes do.
  EXPECT_EQ(b.textColor[ButtonView::Selpreshov], 0xFF00FF00u);
  EXPECT_EQ(b.textColor[ButtonView::Normal], 0xFF000000u);
  EXPECT_EQ(b.textAlignHor, 2);
  EXPECT_EQ(b.textAlignVer, 1);
  EXPECT_EQ(b.textRenderer, nullptr);

  // A "shape" reaches every state.
  struct Node : StyleTarget {
    std::string t = "PushButton", e;
    const std::string& getTypeName() const override { return t; }
    const std::string& getId() const override { return e; }
    const std::string& getClassName() const override { return e; }
    const StyleTarget* getStyleParent() const override { return nullptr; }
  } node;
  ASSERT_TRUE(f.parse("PushButton { view: ButtonView { shape: FilledRectShape { }; }; }"));
  auto found = styleValueAs<std::shared_ptr<ButtonView>>(f.sheet.findProperty(&node, "view"));
  ASSERT_NE(found, nullptr);
  // Comparing with the first entry shows that one object is shared. The check after the loop is
  // needed too, since seven null pointers would also be equal.
  for (const auto& s : (*found)->shapes) EXPECT_EQ(s, (*found)->shapes[0]);
  EXPECT_NE((*found)->shapes[0], nullptr);

  // A maker that answers null refuses the object.
  StyleObjectMakers failing;
  // The refusal comes from the maker here, as the sheet text itself is valid.
  failing.filledRectShape = [](const FilledRectShapeProps&) { return std::shared_ptr<Shape>(); };
  Fixture g(failing);
  EXPECT_FALSE(g.value("FilledRectShape { }").has_value());
}

TEST(StyleFactory, OtherViewsAndTextRenderer) {
  Fixture f;
  auto edit = f.value("EditBoxView { text-color: #ff0000ff; text-color-focused: #ffff0000; caret-width: 2px; }");
  ASSERT_TRUE(edit.has_value());
  const EditBoxView& e = **styleValueAs<std::shared_ptr<EditBoxView>>(*edit);
  EXPECT_EQ(e.textColorNormal, 0xFF0000FFu);
  EXPECT_EQ(e.textColorFocused, 0xFFFF0000u);
  // No disabled colour is given, so text-color stands in for it, while the focused state keeps its
  // own.
  EXPECT_EQ(e.textColorDisabled, 0xFF0000FFu);
  EXPECT_EQ(e.caretWidth, 2);
  // The caret height is not set in the sheet, and -1 is its default.
  EXPECT_EQ(e.caretHeight, -1);
  auto frame = f.value("FrameView { }");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*styleValueAs<std::shared_ptr<FrameView>>(*frame))->clientShape, nullptr);

  const auto track = f.record<ScrollTrackViewProps>("ScrollTrackView { vertical: 1; thumb-button-view: ButtonView { }; }");
  EXPECT_TRUE(track.vertical);
  EXPECT_EQ(track.thumbMinLength, 8);
  EXPECT_NE(track.thumbButtonView, nullptr);
  const auto slider = f.record<SliderViewProps>("SliderView { track-length: 80px; thumb-center-x: 50%; }");
  EXPECT_EQ(slider.trackLength, 80);
  // The percentage is no length, so the default of 8 stays.
  EXPECT_EQ(slider.thumbCenterX, 8);
  EXPECT_EQ(slider.thumbWidth, 17);
  EXPECT_EQ(slider.trackWidth, 5);

  const auto glow = f.record<TextRendererProps>("TextRenderer { decoration-mode: 2; decor-blur-width: 3; decor-blur-height: 1; }");
  // The blur area covers 2 * 3 + 1 = 7 by 2 * 1 + 1 = 3 pixels, and 7 x 3 / 10 gives 2 in whole
  // numbers.
  EXPECT_EQ(glow.decorBlurScale, 2);
  EXPECT_EQ(glow.decorShiftX, 0);
  const auto glowDefault = f.record<TextRendererProps>("TextRenderer { decoration-mode: 2; }");
  EXPECT_EQ(glowDefault.decorBlurWidth, 2);
  EXPECT_EQ(glowDefault.decorBlurScale, 2);  // 5 x 5 / 10
  const auto shadow = f.record<TextRendererProps>("TextRenderer { decoration-mode: 1; color: #ff102030; }");
  // Decoration mode 1 defaults to a shift of 2 in both directions and a blur scale of 1, whereas
  // mode 2 above has no shift across.
  EXPECT_EQ(shadow.decorShiftX, 2);
  EXPECT_EQ(shadow.decorShiftY, 2);
  EXPECT_EQ(shadow.decorBlurScale, 1);
  EXPECT_EQ(shadow.bodyColor, 0xFF102030u);
  EXPECT_EQ(shadow.decorColor, 0u);
  // The name is given in Shift-JIS bytes and comes out as UTF-16: 82 6C becomes U+FF2D. A hex
  // escape takes in every hex digit that follows it, so the space after the last one is what ends
  // it.
  const auto plain = f.record<TextRendererProps>("TextRenderer { face: \"\x82\x6C\x82\x72 Gothic\"; height: 20px; italic: 1; }");
  EXPECT_EQ(plain.face, u"\uFF2D\uFF33 Gothic");
  EXPECT_EQ(plain.height, 20);
  EXPECT_EQ(plain.weight, 400);
  EXPECT_TRUE(plain.italic);
  EXPECT_EQ(f.record<TextRendererProps>("TextRenderer { }").face, u"sans-serif");
}

// Every object type in one sheet with some of its properties, nested as a real sheet does.
TEST(StyleFactory, FullFeatureSheetParses) {
  // The constant border is used as a shape inside other objects, so the factory needs makers that
  // yield Shape pointers.
  Fixture f(fakeMakers());
  // ink and border are constants defined ahead of the rules that name them, and border itself
  // already uses ink.
  const char* sheet = R"(
ink = #ff202020;
border = FilledRectShape { color: ink; border-width: 2px; };
Panel { layout: FlowLayout { gap-col: 3px; }; background-shape: border; }
Grid { layout: GridLayout { cols: 2; }; }
Over { layout: OverLayout { align-hor: 1; }; }
A { s1: SingleImageShape { image: "bg"; inset: Insets { size: 1; }; };
    s2: TiledImageShape { image-lt: 1; image-rt: 1; image-lb: 1; image-rb: 1; image-t: 1; image-l: 1;
                          image-r: 1; image-b: 1; image-c: 1; };
    s3: RoundRectShape { border-radius: 4px; };
    s4: CheckedRectShape { box-margin: 2px; };
    s5: DoubleCircleShape { };
    s6: TriangleInFilledRectShape { triangle-width: 6px; };
    s7: CompositeShape { bottom-shape: border; top-shape: RoundRectShape { }; }; }
PushButton { view: ButtonView { shape: border; text-renderer: TextRenderer { height: 14px; }; }; }
EditBox { view: EditBoxView { shape-focused: border; }; }
Frame { view: FrameView { client-shape: border; }; }
ScrollTrack { view: ScrollTrackView { track-shape: border; }; }
Slider { view: SliderView { }; }
ImageLabel { image-src: ImageId { name: "icon"; }; }
)";
  ASSERT_TRUE(f.parse(sheet)) << f.error.message << " " << f.error.line << ":" << f.error.column;
  // The ten are the rules from Panel to ImageLabel; the two constants do not count.
  EXPECT_EQ(f.sheet.size(), 10u);
  struct Node : StyleTarget {
    explicit Node(std::string type) : t(std::move(type)) {}
    std::string t, e;
    const std::string& getTypeName() const override { return t; }
    const std::string& getId() const override { return e; }
    const std::string& getClassName() const override { return e; }
    const StyleTarget* getStyleParent() const override { return nullptr; }
  };
  // Finds a property through a target of the given type. The node is gone when the lambda returns,
  // but the reference stays good because the value belongs to the sheet.
  auto value = [&](const char* type, const char* name) -> const StyleValue& {
    Node n(type);
    return f.sheet.findProperty(&n, name);
  };
  // A constant's object is shared by every value that names it.
  const auto background = *styleValueAs<std::shared_ptr<Shape>>(value("Panel", "background-shape"));
  const auto composite = *styleValueAs<std::shared_ptr<Shape>>(value("A", "s7"));
  // Compares addresses, not contents: the composite's bottom is the same object as the panel's
  // background.
  EXPECT_EQ(recordOf<CompositeShapeProps>(composite).bottom, background);
  EXPECT_EQ(recordOf<FilledRectShapeProps>(background).colors.body, 0xFF202020u);
  // The insets follow the border width of 2 given in the constant.
  EXPECT_EQ(recordOf<FilledRectShapeProps>(background).inset, (Insets{2, 2, 2, 2}));
  EXPECT_EQ(recordOf<FlowLayoutProps>(*styleValueAs<std::shared_ptr<Layout>>(value("Panel", "layout"))).gapCol, 3);
  EXPECT_EQ(recordOf<GridLayoutProps>(*styleValueAs<std::shared_ptr<Layout>>(value("Grid", "layout"))).cols, 2);
  EXPECT_EQ(recordOf<SingleImageShapeProps>(*styleValueAs<std::shared_ptr<Shape>>(value("A", "s1"))).image, 7);
  EXPECT_EQ(recordOf<TriangleInFilledRectShapeProps>(*styleValueAs<std::shared_ptr<Shape>>(value("A", "s6"))).triangleWidth, 6);
  const auto& button = **styleValueAs<std::shared_ptr<ButtonView>>(value("PushButton", "view"));
  // The plain shape property reaches the disabled state as well.
  EXPECT_EQ(button.shapes[ButtonView::Disabled], background);
  EXPECT_EQ(recordOf<TextRendererProps>(button.textRenderer).height, 14);
  EXPECT_EQ((*styleValueAs<std::shared_ptr<EditBoxView>>(value("EditBox", "view")))->shapeFocused, background);
  // Giving a focused shape does not fill in the normal one.
  EXPECT_EQ((*styleValueAs<std::shared_ptr<EditBoxView>>(value("EditBox", "view")))->shapeNormal, nullptr);
  EXPECT_EQ((*styleValueAs<std::shared_ptr<FrameView>>(value("Frame", "view")))->clientShape, background);
  EXPECT_EQ(recordOf<ScrollTrackViewProps>(*styleValueAs<std::shared_ptr<SliderViewBase>>(value("ScrollTrack", "view"))).trackShape,
            background);
  // The view is empty in the sheet, so this is the default track length.
  EXPECT_EQ(recordOf<SliderViewProps>(*styleValueAs<std::shared_ptr<SliderViewBase>>(value("Slider", "view"))).trackLength, 100);
  EXPECT_EQ(*styleValueAs<std::int32_t>(value("ImageLabel", "image-src")), 12);
}

TEST(StyleFactory, DefaultMakersBuildTheToolkitClasses) {
  // These makers build real objects, so the pointers may be used as their classes. The dynamic
  // casts below depend on that and would be undefined on the fake ones.
  Fixture f(defaultStyleObjectMakers());
  ASSERT_TRUE(f.parse("b = FilledRectShape { };\n"
                      "A { layout: FlowLayout { }; g: GridLayout { }; o: OverLayout { };\n"
                      "    s: CompositeShape { bottom-shape: b; top-shape: RoundRectShape { }; };\n"
                      "    t: ScrollTrackView { }; v: SliderView { }; }"))
      << f.error.message;
  // The constant b is no rule, so rule 0 is A.
  const PropertyMap& p = f.sheet.rule(0).properties;
  // The raw pointer is owned by the sheet and is valid while the parsed rules stay in place.
  auto layout = [&](const char* name) { return styleValueAs<std::shared_ptr<Layout>>(p.at(name))->get(); };
  EXPECT_NE(dynamic_cast<FlowLayout*>(layout("layout")), nullptr);
  EXPECT_NE(dynamic_cast<GridLayout*>(layout("g")), nullptr);
  EXPECT_NE(dynamic_cast<OverLayout*>(layout("o")), nullptr);
  const auto* shape = styleValueAs<std::shared_ptr<Shape>>(p.at("s"));
  // Stops the test if the property holds another type, before the pointer is followed.
  ASSERT_NE(shape, nullptr);
  EXPECT_NE(dynamic_cast<CompositeShape*>(shape->get()), nullptr);
  auto view = [&](const char* name) { return styleValueAs<std::shared_ptr<SliderViewBase>>(p.at(name))->get(); };
  EXPECT_NE(dynamic_cast<ScrollTrackView*>(view("t")), nullptr);
  EXPECT_NE(dynamic_cast<SliderView*>(view("v")), nullptr);
}

}  // namespace
}  // namespace vell::wul
