// The text layer commands 0x120-0x124 and their six natives, played from written scenarios:
// what each option changes of the text, the box, the font and the decoration pass.
#include "engine/layers/text_layer_commands.h"

#include <gtest/gtest.h>

#include "engine/layers/text_layer.h"
#include "framework/core/log.h"
#include "framework/platform/font.h"
#include "tests/support/image_dump.h"
#include "tests/support/layer_scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/saved_bytes.h"

namespace layerstest {
namespace {

using kiv::TextLayer;
namespace attr = kiv::attr;
namespace interp = vell::testsupport::interp;

Expr text(std::u16string_view t) { return value::string(interp::kI8, t, 65001); }

// play() imports the natives in this order, and call() names them by their position through the
// Native enumerators. The list and the enum must stay in step, or a test calls another function
// than the one it names.
const std::vector<std::string> kTextNatives = {
    "{5e60ed93-efcc-4273-801f-ca130df8fdf4}", "{1246193d-d4f4-4329-a392-ec195e794a53}",
    "{8016afb3-69da-419c-81ea-5235334a650f}", "{80a197f3-15e9-421c-a9f0-b57b0e81140c}",
    "{b4032372-a950-49eb-98b8-d3cd3d658628}", "{97c30f35-5d3f-436d-8d5a-c789258033df}"};
enum Native { kSetText, kSetTextRect, kSetTextStyle, kSetTextColor, kSetTextColorARGB, kSetTextLayout };

// The native's result is popped, so the statement leaves nothing on the stack.
Command call(Native n, std::vector<Expr> args) {
  return vell::testsupport::cmd::statement(Expr().nativeCall(n, args).pop().halt());
}
// Option 0 is the layer id in the text commands that work on one layer. The tests chain further
// options onto what create() and style() return.
Command create(std::int32_t id) { return Command(0x120).option(0, value::integer(id)); }
Command style(std::int32_t id) { return Command(0x123).option(0, value::integer(id)); }

// A test puts all its commands into one stream, plays it once, and then looks at the layers the
// scene is left with and at the lines in `reports`.
class TextLayerCommands : public vell::testsupport::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(vell::platform::useFontConfigFile(VELL_TEST_FONTCONFIG_FILE));
    // Log outputs are shared by the whole process. They are reset here so that settings from an
    // earlier test do not count, and again in TearDown so that these do not reach the next one.
    vell::core::testing::resetLogOutputs();
    vell::core::setLogOutputLevel(u"MessageBox", 1);
    vell::core::setLogOutputLevel(u"DebugString", 1);
    reports = std::make_unique<kiv::testing::LogCapture>(2);
  }
  void TearDown() override {
    // The scene goes first, while the log outputs and the base class's environment are still as
    // the test had them.
    scene.reset();
    vell::core::testing::resetLogOutputs();
    HeadlessTest::TearDown();
  }
  // Appends command 0x01 behind the test's own commands, so callers hand over a stream without it.
  // The natives are imported for each scenario, even one that calls none. A failed assertion
  // returns from here only, and the test goes on.
  void play(StreamBuilder& s, const std::vector<NamedPicture>& pictures = {}) {
    s.command(0x01);
    InterpScenarioPlan plan;
    plan.imports = kTextNatives;
    scene = std::make_unique<LayerScene>(folder.path, s, plan, pictures);
    ASSERT_TRUE(scene->play());
  }
  std::shared_ptr<TextLayer> layer(std::int32_t id) const { return scene->layer<TextLayer>(id); }

  TempFolder folder;
  std::unique_ptr<kiv::testing::LogCapture> reports;
  std::unique_ptr<LayerScene> scene;
};

TEST_F(TextLayerCommands, CreateAndModifySetTextAndBoxAsGiven) {
  StreamBuilder s;
  // Layer 30 gets nothing but an id, layer 31 gets all options. The four box options are width
  // (3), height (4), x (5) and y (6), hence Rect(4, 2, 100, 50) once option 4 has changed from 30
  // to 50. Layer 30 has to exist before 31 names it as its parent.
  s.command(create(30))
      .command(Command(0x120)
                   .option(0, value::integer(31))
                   .option(1, value::integer(30))
                   .option(2, text(u"abc"))
                   .option(3, value::integer(100))
                   .option(4, value::integer(30))
                   .option(5, value::integer(4))
                   .option(6, value::integer(2))
                   .option(attrTag(attr::kX), value::real(9)))
      .command(Command(0x122).option(0, value::integer(31)).option(4, value::integer(50)))
      .command(Command(0x122).option(0, value::integer(30)).option(2, text(u"new")).option(1, value::integer(-1)));
  play(s);
  // A layer made directly gives the defaults to compare with, so the test needs no copy of them.
  TextLayer fresh(nullptr, nullptr, nullptr);
  const auto plain = layer(30);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->box().textBox(), fresh.box().textBox());
  // No z was given for layer 30, and it gets its id negated.
  EXPECT_EQ(plain->getValue(attr::kZ), -30);
  EXPECT_EQ(plain->box().text(), u"new");
  const auto boxed = layer(31);
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->box().text(), u"abc");
  EXPECT_EQ(boxed->box().textBox(), vell::Rect(4, 2, 100, 50)) << "only the height changed";
  EXPECT_EQ(boxed->getX(), 9);
  EXPECT_EQ(boxed->getParent(), plain.get());
  EXPECT_EQ(plain->getParent(), scene->screenArea.get()) << "0x122 option 1 re-attaches";
  EXPECT_TRUE(reports->lines().empty());
}

TEST_F(TextLayerCommands, StyleSetsFontAndTheSharedDecorationPass) {
  StreamBuilder s;
  for (int id : {40, 41, 42, 43, 44}) s.command(create(id));
  // Options 10 and 11 work on one decoration pass: 10 alone gives a shift of (2, 2), 11 alone a
  // blur of 2 at scale 2. Layer 40 sets 10 to true and 11 to false and ends with no decoration at
  // all, so a false in one option also clears what the other asked for.
  s.command(style(40).option(10, value::boolean(true)).option(11, value::boolean(false)))
      .command(style(41).option(10, value::boolean(true)).option(13, value::integer(0x405060)))
      .command(style(42).option(11, value::boolean(true)))
      .command(style(43).option(12, value::integer(0x7F102030)))
      .command(style(44)
                   .option(2, value::integer(30))
                   .option(3, text(u"IPAGothic"))
                   .option(8, value::boolean(true))
                   .option(5, value::boolean(true))
                   .option(6, value::boolean(true)));
  play(s);
  struct Case {
    std::int32_t id;
    std::uint32_t decorAlpha;
    vell::image::TextPoint shift;
    std::int32_t blur;
  } const cases[] = {{40, 0, {0, 0}, 0}, {41, 0xFF, {2, 2}, 0}, {42, 0xFF, {0, 0}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The reference outlives the temporary pointer that layer() returns because the scene keeps
    // the layer itself.
    const vell::image::TextRasterizer& r = layer(c.id)->rasterizer();
    EXPECT_EQ(r.getDecorColor() >> 24, c.decorAlpha);
    EXPECT_EQ(r.getDecorShift().x, c.shift.x);
    EXPECT_EQ(r.getDecorShift().y, c.shift.y);
    EXPECT_EQ(r.getDecorBlur().x, c.blur);
    EXPECT_EQ(r.getDecorBlur().scale, c.blur ? 2 : 1);
  }
  // Option 13 was given 0x405060, whose top byte is zero. Only the colour part is taken, and the
  // 0xFF that option 10 set stays, otherwise the shadow would vanish.
  EXPECT_EQ(layer(41)->rasterizer().getDecorColor(), 0xFF405060u) << "the colour keeps the alpha";

  TextLayer fresh(nullptr, nullptr, nullptr);
  const vell::image::TextRasterizer& body = layer(43)->rasterizer();
  // The top byte given was 0x7F and is replaced by 0xFF. The ARGB native, in contrast, keeps the
  // alpha it is given.
  EXPECT_EQ(body.getBodyColor(), 0xFF102030u) << "drawn opaque";
  EXPECT_EQ(body.getFaceName(), fresh.rasterizer().getFaceName()) << "the font is untouched";
  EXPECT_EQ(body.getFontSize(), fresh.rasterizer().getFontSize());

  const auto styled = layer(44);
  EXPECT_EQ(styled->fontName(), u"IPAGothic");
  EXPECT_EQ(styled->rasterizer().getFontSize(), 30);
  // Options 8, 5 and 6 are the three switches behind the weight of 700, the italic flag and the
  // underline.
  EXPECT_EQ(styled->rasterizer().getFontWeight(), 700);
  EXPECT_NE(styled->rasterizer().getFontFlags() & vell::image::FontDesc::kItalic, 0);
  EXPECT_TRUE(styled->rasterizer().getUnderline());
}

// The command keeps an unknown vertical alignment as 3 and an unknown horizontal one as 0; the
// native clamps both to 0-2.
TEST_F(TextLayerCommands, LayoutByCommandAndByNative) {
  StreamBuilder s;
  // Both ways get the same unknown alignment, 7, so their different handling shows side by side.
  // The line and letter spacings differ in each call (5 and 3, then 1 and 2), so swapped arguments
  // would be noticed.
  s.command(create(50))
      .command(create(51))
      .command(Command(0x124)
                   .option(0, value::integer(50))
                   .option(2, value::integer(7))
                   .option(3, value::integer(7))
                   .option(4, value::integer(5))
                   .option(5, value::integer(3)))
      .command(call(kSetTextLayout, {Expr().i32(51), Expr().i32(7), Expr().i32(7), Expr().i32(1), Expr().i32(2)}))
      .command(call(kSetText, {Expr().i32(51), Expr().str(interp::kI8, u"native", 65001)}))
      .command(call(kSetTextRect, {Expr().i32(51), Expr().i32(1), Expr().i32(2), Expr().i32(80), Expr().i32(40)}))
      .command(call(kSetTextColorARGB, {Expr().i32(51), Expr().i32(static_cast<std::int32_t>(0x80112233u))}))
      .command(call(kSetText, {}));  // "Short stack size."
  play(s);
  EXPECT_EQ(layer(50)->box().blockFactor(), 3);
  EXPECT_EQ(layer(50)->box().lineFactor(), 0);
  EXPECT_EQ(layer(50)->rasterizer().getLineSpacing(), 5);
  EXPECT_EQ(layer(50)->rasterizer().getLetterSpacing(), 3);
  const auto native = layer(51);
  EXPECT_EQ(native->box().blockFactor(), 2);
  EXPECT_EQ(native->box().lineFactor(), 2);
  EXPECT_EQ(native->rasterizer().getLineSpacing(), 1);
  EXPECT_EQ(native->rasterizer().getLetterSpacing(), 2);
  EXPECT_EQ(native->box().text(), u"native");
  EXPECT_EQ(native->box().textBox(), vell::Rect(1, 2, 80, 40));
  EXPECT_EQ(native->rasterizer().getBodyColor(), 0x80112233u);
  // The one line comes from the last call, which passes no arguments. The five-argument and
  // two-argument calls before it must not report anything.
  ASSERT_EQ(reports->lines().size(), 1u);
  EXPECT_NE(reports->lines()[0].find(u"Short stack size."), std::u16string::npos)
      << std::string(reports->lines()[0].begin(), reports->lines()[0].end());
}

TEST_F(TextLayerCommands, DeleteByIdWhateverTheTypeOrAllTextLayers) {
  StreamBuilder s;
  // 60 and 61 are text layers, 62 and 63 image layers. Option 0 may be given more than once in a
  // command, one id each time. The second id is -3, a system layer, which has to survive being
  // named.
  s.command(create(60))
      .command(create(61))
      .command(Command(0x180).option(0, value::integer(62)))
      .command(Command(0x180).option(0, value::integer(63)))
      .command(Command(0x121).option(0, value::integer(62)).option(0, value::integer(-3)))
      .command(Command(0x121).option(1, value::boolean(true)));
  play(s);
  EXPECT_FALSE(scene->layers.getLayer(60));
  EXPECT_FALSE(scene->layers.getLayer(61));
  EXPECT_FALSE(scene->layers.getLayer(62)) << "option 0 erases an image layer too";
  EXPECT_TRUE(scene->layers.getLayer(63)) << "option 1 leaves image layers alone";
  EXPECT_TRUE(scene->layers.getLayer(-3));
}

// What the commands and natives set, at the ends of what they take, is saved and read back to
// the same block: staff rolls' tall boxes, boxes at the ends of the range, an empty box anywhere (the
// widest of no height too), a font larger
// than any face renders, the widest spacings, and texts up to the longest a block holds (built
// by concatenation, as a script would).
TEST_F(TextLayerCommands, EveryStateTheCommandsMakeLoadsBack) {
  constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  // Takes the box in the order x, y, width, height, although the command numbers width and height
  // before x and y.
  const auto box = [](std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return Command(0x122)
        .option(0, value::integer(id))
        .option(2, text(u"Staff\nRoll"))
        .option(3, value::integer(w))
        .option(4, value::integer(h))
        .option(5, value::integer(x))
        .option(6, value::integer(y));
  };
  // 2^doublings copies of `unit` x's.
  const auto longText = [](std::size_t unit, int doublings) {
    // Each round duplicates the string on the stack and joins the two copies. 4375 characters
    // doubled four times make 70,000, and 4096 doubled eight times make 1,048,576, which is
    // 0x100000.
    Expr e = Expr().byteStr(interp::kI8, std::string(unit, 'x'));
    for (int i = 0; i < doublings; ++i) e.op(vell::testsupport::op::dup).op(vell::testsupport::op::concat);
    return e;
  };
  const auto layout = [](std::int32_t id, std::int32_t line, std::int32_t letter) {
    return Command(0x124).option(0, value::integer(id)).option(4, value::integer(line)).option(5, value::integer(letter));
  };
  StreamBuilder s;
  for (std::int32_t id = 70; id <= 83; ++id) s.command(create(id));
  // Layer 80's box starts at kMax - 200 and is 200 wide, so its right edge is exactly kMax. Layer
  // 81 has the same size and text at the origin and serves as the picture to compare with. Layer
  // 83 is as wide as possible but has no height, so it asks for no pixels.
  s.command(box(70, 0, 0, 640, 5000))
      .command(box(82, 0, 0, 1280, 60000))
      .command(box(71, 4100, -300000, 100, 20))
      .command(box(80, kMax - 200, kMin + 1, 200, 40))
      .command(box(81, 0, 0, 200, 40))
      .command(box(83, 0, 0, kMax, 0))
      .command(box(72, 0, 0, 64, 64))
      .command(style(72).option(2, value::integer(2100)).option(1, value::integer(kMin)))
      .command(style(73).option(2, value::integer(kMax)))
      .command(box(74, -20, -20, 200, 100))
      .command(layout(74, 5000, kMin))
      .command(box(75, 0, 0, 200, 100))
      .command(layout(75, kMin, kMax))
      .command(box(76, 0, 0, 200, 100))
      .command(call(kSetTextLayout, {Expr().i32(76), Expr().i32(1), Expr().i32(2), Expr().i32(kMax), Expr().i32(kMax)}))
      .command(call(kSetText, {Expr().i32(77), longText(4375, 4)}))      // 70,000 units
      .command(call(kSetText, {Expr().i32(78), longText(4096, 8)}))      // 0x100000 units
      .command(call(kSetTextRect, {Expr().i32(79), Expr().i32(kMax), Expr().i32(kMin), Expr().i32(0), Expr().i32(0)}));
  play(s);
  // A refused box is logged as a warning, which `reports` does not collect, so an empty log does
  // not prove that the boxes were taken. The checks that follow do that for the largest ones.
  ASSERT_TRUE(reports->lines().empty());
  EXPECT_EQ(layer(70)->box().textBox(), vell::Rect(0, 0, 640, 5000));
  EXPECT_EQ(layer(82)->box().textBox(), vell::Rect(0, 0, 1280, 60000));
  EXPECT_EQ(layer(72)->rasterizer().getFontSize(), 2100);
  EXPECT_EQ(layer(73)->rasterizer().getFontSize(), kMax);
  EXPECT_EQ(layer(75)->rasterizer().getLineSpacing(), kMin);
  EXPECT_EQ(layer(77)->box().text().size(), 70000u);
  EXPECT_EQ(layer(78)->box().text().size(), 0x100000u);
  EXPECT_EQ(layer(79)->box().textBox(), vell::Rect(kMax, kMin, 0, 0));
  // Must hold before the next check dereferences the picture.
  ASSERT_TRUE(layer(80)->getSourceImage());
  EXPECT_TRUE(vell::testsupport::imagesEqual(*layer(81)->getSourceImage(), *layer(80)->getSourceImage(), "far-box"))
      << "a box far out shows its text as one at the origin";

  kiv::TextLayerType type(&scene->run->reader, &scene->cameras, scene->fonts);
  // 81 is left out, as it is only there for the comparison above.
  for (std::int32_t id : {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 82, 83}) {
    SCOPED_TRACE(id);
    const ByteVector saved = bytesOf([&](auto& out) { layer(id)->save(out); });
    std::shared_ptr<kiv::ManagedLayer> loaded;
    // A block that fails to load leaves `loaded` null. The loop then moves on to the next id, so
    // one failure does not hide the others.
    EXPECT_NO_THROW(loaded = readFrom(saved, [&](auto& in) { return type.load(in); }));
    if (!loaded) continue;
    // Comparing the second save with the first covers every field the block holds, without naming
    // them one by one.
    EXPECT_EQ(bytesOf([&](auto& out) { loaded->save(out); }), saved);
  }
}

// A picture over the layer's limit (the box united with its background) is what a saved block
// may not hold, so the commands and natives leave such a box or background as it was and say
// why; everything up to the limit is taken.
TEST_F(TextLayerCommands, ABoxOrBackgroundBeyondThePictureLimitIsRefusedAndReported) {
  constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  // As large as the picture "bg" used further down, so both halves of the test unite boxes with
  // the same area at the origin.
  const auto background = vell::image::ImageBARGB::create(16, 12);
  // The limit is 2^27 pixels, which is 16384 x 8192. With the background, a box of height 12 at y
  // 8180 ends at 8192 and just fits, while at y 8192 the union is 8204 high. The last two rows
  // unite a single pixel at either end of the range with the background: from kMin to 16 is more
  // than a 32-bit integer can hold, so the sizes have to be worked out in a wider type.
  struct Limit {
    vell::Rect box;
    bool withBackground;
    bool fits;
  } const limits[] = {
      {{0, 0, 1 << 14, 1 << 13}, false, true},
      {{0, 0, 1 << 14, (1 << 13) + 1}, false, false},
      {{0, 0, kMax, 1}, false, false},
      {{0, 0, kMax, 0}, false, true},
      {{kMax - 16, kMax - 12, 16, 12}, false, true},
      {{0, (1 << 13) - 12, 1 << 14, 12}, true, true},
      {{0, 1 << 13, 1 << 14, 12}, true, false},
      {{kMax - 1, kMax - 1, 1, 1}, true, false},
      {{kMin, kMin, 1, 1}, true, false},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(testing::Message() << l.box.x << "," << l.box.y << " " << l.box.width << "x" << l.box.height);
    EXPECT_EQ(TextLayer::fitsPicture(l.box, l.withBackground ? background.get() : nullptr), l.fits);
  }

  // Sends width and height only, so x and y keep what the layer had.
  const auto rect = [](std::int32_t id, std::int32_t w, std::int32_t h) {
    return Command(0x122).option(0, value::integer(id)).option(3, value::integer(w)).option(4, value::integer(h));
  };
  StreamBuilder s;
  // Layers 90 and 91 first get a box that fits and then one that does not, so a refusal can be
  // told from a reset to the default. The native's box is 65536 x 4096, twice the limit. On layer
  // 92 the box at y 1 << 28 is accepted, as there is no background yet; the picture set afterwards
  // is what goes too far. Turned round, the box would be the one refused.
  s.command(create(90))
      .command(rect(90, 640, 480))
      .command(rect(90, 1 << 14, (1 << 13) + 1))
      .command(create(91))
      .command(call(kSetTextRect, {Expr().i32(91), Expr().i32(0), Expr().i32(0), Expr().i32(320), Expr().i32(200)}))
      .command(call(kSetTextRect, {Expr().i32(91), Expr().i32(kMin), Expr().i32(0), Expr().i32(1 << 16), Expr().i32(1 << 12)}))
      .command(create(92))
      .command(Command(0x122)
                   .option(0, value::integer(92))
                   .option(3, value::integer(100))
                   .option(4, value::integer(20))
                   .option(6, value::integer(1 << 28)))
      .command(Command(0x122).option(0, value::integer(92)).option(attrTag(attr::kImage), value::real(0)));
  // Must exist before play(), since the warnings are logged while the commands run.
  const kiv::testing::LogCapture warnings(3);
  play(s, {{"bg", filled<vell::image::ImageBRGB>(16, 12, 0x203040)}});
  EXPECT_EQ(layer(90)->box().textBox(), vell::Rect(0, 0, 640, 480));
  // The picture has to stay that of the accepted box, not just the numbers.
  EXPECT_EQ(layer(90)->getSourceImage()->width(), 640);
  EXPECT_EQ(layer(91)->box().textBox(), vell::Rect(0, 0, 320, 200));
  EXPECT_EQ(layer(92)->backgroundResource(), -1) << "a background far from the box";
  // The attribute has to go back as well, because the saved block takes the background's name from
  // it.
  EXPECT_EQ(layer(92)->getValue(attr::kImage), -1);
  // One warning for each refusal, whether by command or by native. The last height is 268435456 +
  // 20, from the origin, where the background lies, down to the lower edge of the box.
  ASSERT_EQ(warnings.lines().size(), 3u);
  EXPECT_TRUE(warnings.contains(u"16384 x 8193 pixels")) << std::string(warnings.lines()[0].begin(), warnings.lines()[0].end());
  EXPECT_TRUE(warnings.contains(u"65536 x 4096 pixels"));
  EXPECT_TRUE(warnings.contains(u"100 x 268435476 pixels"));
  EXPECT_TRUE(reports->lines().empty()) << "a warning, not an error for the player";
}

}  // namespace
}  // namespace layerstest
