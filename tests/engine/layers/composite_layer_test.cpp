// Composite layers (their children composed once per timer pass into one picture that is
// faded, rotated and saved like an image layer's) and the colour and composite layer commands
// 0x130, 0x131, 0x190 and 0x191, played from written scenarios.
#include "engine/layers/composite_layer.h"

#include <gtest/gtest.h>

#include "engine/layers/color_layer.h"
#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "framework/screen/input_component.h"
#include "tests/support/image_dump.h"
#include "tests/support/layer_scene.h"
#include "tests/support/saved_bytes.h"
#include "tests/support/scenario_runner_loop.h"

namespace layerstest {
namespace {

using kiv::ColorLayer;
using kiv::CompositeLayer;
namespace attr = kiv::attr;

// Option 0 is the id, 1 the parent's id and 2 the colour packed as 0xRRGGBB. The rectangle goes in
// as separate attribute options, whose tags come from attrTag, so they replace the size the
// command would choose by default.
Command colorLayer(std::int32_t id, std::int32_t parent, vell::Rect r, std::uint32_t rgb) {
  return Command(0x190)
      .option(0, value::integer(id))
      .option(1, value::integer(parent))
      .option(2, value::integer(static_cast<std::int32_t>(rgb)))
      .option(attrTag(attr::kX), value::real(r.x))
      .option(attrTag(attr::kY), value::real(r.y))
      .option(attrTag(attr::kWidth), value::real(r.width))
      .option(attrTag(attr::kHeight), value::real(r.height));
}

// Plays a written scenario into a LayerScene and leaves the scene open, so that a test can look at
// the layers by id, change them directly and render.
class CompositeLayers : public vell::testsupport::HeadlessTest {
 protected:
  // The scene has to go before the base class takes the headless platform down. Left to the member
  // destructors it would outlive TearDown.
  void TearDown() override {
    scene.reset();
    HeadlessTest::TearDown();
  }
  // Adds the closing 0x01 to the caller's builder, so the tests list only their own commands and
  // must not end the script themselves.
  void play(StreamBuilder& s) {
    s.command(0x01);
    scene = std::make_unique<LayerScene>(folder.path, s, InterpScenarioPlan{}, std::vector<NamedPicture>{});
    ASSERT_TRUE(scene->play());
  }
  // A composite 10 under the graph area holding a blue 11 and a red 12 that overlap, red on top.
  void playGroup(double opacity = 1) {
    // Blue covers x 10 to 49 and red x 30 to 69, both y 10 to 29, so they share x 30 to 49. Red is
    // created last and therefore lies on top. The opacity belongs to the group, not to the
    // children.
    StreamBuilder s;
    s.command(Command(0x130).option(0, value::integer(10)).option(attrTag(attr::kOpacity), value::real(opacity)))
        .command(colorLayer(11, 10, {10, 10, 40, 20}, 0x0000FF))
        .command(colorLayer(12, 10, {30, 10, 40, 20}, 0xFF0000));
    play(s);
    // Composing waits for the timer pass, so without this pass the group would have no picture yet
    // when the test begins.
    vell::testsupport::mainLoopPass();
  }
  // Gives 0x7FFFFFFF when the id is unknown, the component has no parent, or the parent is not
  // registered. Zero or a negative number would not do as the marker, because -3 is a real id
  // here, that of the graph area.
  std::int32_t parentOf(std::int32_t id) const {
    std::int32_t parent = 0;
    vell::imagecompo::Component* c = scene->layers.getComponent(id);
    if (!c || !c->getParent() || !scene->layers.findIdByComponent(c->getParent(), parent)) return 0x7FFFFFFF;
    return parent;
  }

  // Declared before the scene that is built on its path, so the folder is also destroyed after it.
  TempFolder folder;
  std::unique_ptr<LayerScene> scene;
};

// Each command works on an id of its own, so one script can cover the defaults, the order of
// options and the ignored cases, and the checks below can take them one at a time.
TEST_F(CompositeLayers, ColourLayerCommandsFillInSizeColourAndParent) {
  StreamBuilder s;
  s.command(Command(0x190).option(0, value::integer(5)))
      .command(Command(0x190).option(0, value::integer(6)).option(1, value::integer(99)))
      .command(Command(0x190).option(0, value::integer(7)).option(2, value::integer(0x00123456)))
      // Options in the order they stand: the colour, then RED; and the other way round.
      .command(Command(0x190).option(0, value::integer(8)).option(2, value::integer(0x123456)).option(attrTag(attr::kRed), value::real(42)))
      .command(Command(0x190).option(0, value::integer(9)).option(attrTag(attr::kRed), value::real(42)).option(2, value::integer(0x123456)))
      .command(Command(0x190).option(0, value::integer(-3)))  // a system id: dropped
      .command(Command(0x190).option(1, value::integer(-3)))  // no id: nothing
      .command(Command(0x180).option(0, value::integer(20)))
      .command(Command(0x191).option(0, value::integer(20)).option(attrTag(attr::kX), value::real(7)))  // not a colour layer
      .command(Command(0x191).option(0, value::integer(7)).option(1, value::integer(5)).option(attrTag(attr::kBlue), value::real(1)));
  play(s);
  // With nothing but an id the layer goes under the graph area (-3), takes 320 x 240 as its size
  // and is opaque black. Its z is the negated id: -5 here, and -10 for composite 10 in the next
  // test.
  const auto black = scene->layer<ColorLayer>(5);
  ASSERT_TRUE(black);
  EXPECT_EQ(black->getValue(attr::kWidth), 320);
  EXPECT_EQ(black->getValue(attr::kHeight), 240);
  EXPECT_EQ(black->getValue(attr::kZ), -5);
  EXPECT_EQ(black->paintColor(), 0xFF000000u);
  EXPECT_EQ(parentOf(5), -3);
  // Parent 99 does not exist. The layer is still created and can be found by its id, but it hangs
  // nowhere and gets 100 x 100 in place of a parent's size.
  const auto orphan = scene->layer<ColorLayer>(6);
  ASSERT_TRUE(orphan) << "registered without parent";
  EXPECT_FALSE(orphan->getParent());
  EXPECT_EQ(orphan->getValue(attr::kWidth), 100);
  EXPECT_EQ(orphan->getValue(attr::kHeight), 100);
  // 0x123456 splits into red 12, green 34 and blue 56. The later 0x191 names only blue, so red and
  // green must still be those of the packed colour.
  const auto coloured = scene->layer<ColorLayer>(7);
  EXPECT_EQ(coloured->getValue(attr::kRed), 0x12);
  EXPECT_EQ(coloured->getValue(attr::kGreen), 0x34);
  EXPECT_EQ(coloured->getValue(attr::kBlue), 1) << "changed by 0x191";
  EXPECT_EQ(parentOf(7), 5) << "re-attached by 0x191";
  // Options take effect in the order they stand. In layer 8 the RED option follows the packed
  // colour and wins with 42; in layer 9 the packed colour comes last and sets red back to 0x12.
  EXPECT_EQ(scene->layer<ColorLayer>(8)->getValue(attr::kRed), 42);
  EXPECT_EQ(scene->layer<ColorLayer>(9)->getValue(attr::kRed), 0x12);
  // Creating a layer under -3 must not replace the graph area, which other layers use as their
  // default parent.
  EXPECT_EQ(scene->layers.getComponent(-3), scene->graphArea.get());
  // Layer 20 was made by 0x180, so 0x191 passes it over and its x stays 0 instead of becoming 7.
  EXPECT_EQ(scene->layers.getComponent(20)->getX(), 0);
}

TEST_F(CompositeLayers, CompositeCommandsCreateAndChangeOnlyCompositeLayers) {
  StreamBuilder s;
  s.command(Command(0x130).option(0, value::integer(10)).option(attrTag(attr::kDepthTestEnabled), value::real(1)))
      .command(Command(0x131).option(0, value::integer(10)).option(attrTag(attr::kOpacity), value::real(0.5)))
      .command(Command(0x190).option(0, value::integer(11)))
      .command(Command(0x131).option(0, value::integer(11)).option(attrTag(attr::kX), value::real(9)))
      .command(Command(0x130).option(0, value::integer(12)).option(1, value::integer(10)));
  play(s);
  // Fetching by type also checks the kind: 0x130 must have registered a CompositeLayer under this
  // id.
  const auto group = scene->layer<CompositeLayer>(10);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->getValue(attr::kZ), -10);
  EXPECT_EQ(group->getValue(attr::kDepthTestEnabled), 1) << "options up to 87 are taken";
  // Opacity is held in steps of 1/255, so 0.5 reads back as about 0.502. Hence the tolerance.
  EXPECT_NEAR(group->getValue(attr::kOpacity), 0.5, 0.01);
  EXPECT_EQ(group->getValue(attr::kImage), -1);
  EXPECT_EQ(parentOf(10), -3);
  // A composite can itself be the child of a composite.
  EXPECT_EQ(parentOf(12), 10);
  EXPECT_EQ(scene->layer<ColorLayer>(11)->getX(), 0) << "0x131 leaves a colour layer alone";
}

TEST_F(CompositeLayers, ChangesOfOnePassAreComposedOnce) {
  playGroup();
  const auto group = scene->layer<CompositeLayer>(10);
  ASSERT_TRUE(group && group->getSourceImage());
  // The counter already includes the pass in playGroup, so the test compares against this value
  // and not against zero.
  const std::uint64_t before = group->compositions();
  const auto child = scene->layer<ColorLayer>(11);
  // Three applied changes on two children, two of them on the same one. Composing at every change
  // would add three to the counter; the pass must add one.
  child->setValue(attr::kX, 12);
  child->applyValues();
  child->setValue(attr::kX, 14);
  child->applyValues();
  scene->layer<ColorLayer>(12)->setValue(attr::kY, 12);
  scene->layer<ColorLayer>(12)->applyValues();
  EXPECT_EQ(group->compositions(), before) << "deferred to the timer pass";
  vell::testsupport::mainLoopPass();
  // The second pass has nothing new to compose, so a total of before + 1 also shows that an
  // unchanged group is left alone.
  vell::testsupport::mainLoopPass();
  EXPECT_EQ(group->compositions(), before + 1);
  // The picture (in the group's coordinates) is the children's latest state.
  const vell::image::Image& picture = *group->getSourceImage();
  // x = 14 is the first column of the blue layer after its last move. The pixel is ARGB, opaque
  // blue.
  EXPECT_EQ(picture.getPixel(14, 15), 0xFF0000FFu);
  // (12, 11) lay inside the blue layer both at x = 10 and at the intermediate x = 12. An alpha of
  // zero shows that the old picture was cleared and that the intermediate state left no trace.
  EXPECT_EQ(picture.getPixel(12, 11) >> 24, 0u) << "where the blue layer was";
  const auto shown = scene->render();
  EXPECT_GE(shown->getPixelRgb(14, 15), 0xF0u);
  EXPECT_EQ(shown->getPixelRgb(12, 11), 0u);
}

// If each child were faded by itself, blue would shine through the half transparent red where they
// overlap. Composing first and fading the finished picture makes the overlap look exactly like red
// alone.
TEST_F(CompositeLayers, AGroupFadesAsOnePicture) {
  playGroup(0.5);
  const auto shown = scene->render();
  // The three points share y = 20: x = 60 lies only in red, x = 15 only in blue, and x = 40 in
  // both.
  const std::uint32_t redOnly = shown->getPixelRgb(60, 20);
  const std::uint32_t blueOnly = shown->getPixelRgb(15, 20);
  const std::uint32_t overlap = shown->getPixelRgb(40, 20);
  EXPECT_NE(redOnly, 0u);
  EXPECT_EQ(redOnly & 0xFFFF, 0u);
  EXPECT_EQ(blueOnly & 0xFFFF00, 0u);
  EXPECT_EQ(overlap, redOnly) << "no blue seen through the red child: " << std::hex << overlap;
}

// The group rotated a quarter turn: a press lands on the child under the pointer, in the child's
// own coordinates, and nothing is hit where the child would be unrotated.
class CompositeLayerInput : public vell::testsupport::HeadlessTest {};

TEST_F(CompositeLayerInput, PressesReachTheChildThroughTheRotation) {
  // The root must be an InputableComponent, because the search for the target under the pointer
  // starts from it.
  auto root = vell::imagecompo::makeComponent<vell::imagecompo::InputableComponent>();
  root->setRect(vell::Rect(0, 0, 320, 240));
  root->setVisible(true);
  auto group = std::make_shared<CompositeLayer>(nullptr, nullptr);
  auto child = std::make_shared<ColorLayer>();
  // The group sits at (100, 50) and is turned by 90 degrees. Group and child are both enabled for
  // the mouse and made non-transparent to it, so that a miss can only come from the mapping.
  for (auto [i, v] : {std::pair{attr::kX, 100.0}, {attr::kY, 50.0}, {attr::kVisible, 1.0}, {attr::kMouseEnabled, 1.0},
                      {attr::kMouseTransparent, 0.0}, {attr::kAngle, 90.0}})
    group->setValue(i, v);
  group->applyValues();
  for (auto [i, v] : {std::pair{attr::kWidth, 60.0}, {attr::kHeight, 20.0}, {attr::kVisible, 1.0},
                      {attr::kMouseEnabled, 1.0}, {attr::kMouseTransparent, 0.0}, {attr::kRed, 255.0}})
    child->setValue(i, v);
  child->applyValues();
  root->addChild(group.get());
  group->addChild(child.get());
  // The group gets its picture in the timer pass. The check that follows makes sure it exists
  // before positions are mapped.
  vell::testsupport::mainLoopPass();
  ASSERT_TRUE(group->getSourceImage());

  // The child's point (50, 5) on the screen, through the group's transform.
  const vell::imagecompo::MappedPoint onGroup = group->mapPointFromChildSpace({50, 5});
  ASSERT_TRUE(onGroup.valid);
  // The mapping ends in the group's parent space relative to its position, so the group's x of 100
  // and y of 50 are added to reach the screen.
  const vell::Point onScreen{onGroup.point.x + 100, onGroup.point.y + 50};
  // Without the rotation the child's x of 50 would land at 100 + 50 = 150.
  EXPECT_NE(onScreen.x, 150) << "rotated";
  const auto hit = root->findInputTarget(onScreen.x, onScreen.y, vell::imagecompo::InputableComponent::kKindLeft);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->component, child.get());
  // Going through the rotation and back in whole pixels may cost one pixel, so the point is
  // compared within 1.
  EXPECT_NEAR(hit->point.x, 50, 1);
  EXPECT_NEAR(hit->point.y, 5, 1);
  // (150, 55) is where the child's point would be without the rotation. Hitting nothing or some
  // other component is fine; only the child itself must not answer.
  const auto unrotated = root->findInputTarget(150, 55, vell::imagecompo::InputableComponent::kKindLeft);
  EXPECT_FALSE(unrotated && unrotated->component == child.get());
  // Parents were given bare pointers, so both links are undone while all three components are
  // still alive.
  group->removeChild(child.get());
  root->removeChild(group.get());
}

TEST_F(CompositeLayers, ASavedGroupComesBackInOrderAndIsComposedAgain) {
  playGroup();
  const vell::testsupport::ByteVector saved = bytesOf([&](auto& out) { scene->layers.write(out); });
  // Rendered before clear, as the reference for the reloaded scene.
  const auto before = scene->render();
  scene->layers.clear();
  // Shows the layers are really gone, so whatever is found below was made by read.
  EXPECT_FALSE(scene->layers.getLayer(10));
  ASSERT_TRUE(readFrom(saved, [&](auto& in) { return scene->layers.read(in); }));
  const auto group = scene->layer<CompositeLayer>(10);
  ASSERT_TRUE(group);
  // The order of the children decides which one is on top: 11 before 12 keeps red over blue.
  ASSERT_EQ(group->getChildren().size(), 2u);
  EXPECT_EQ(group->getChildren()[0], scene->layers.getComponent(11));
  EXPECT_EQ(group->getChildren()[1], scene->layers.getComponent(12));
  // Reading leaves the composing to the timer pass as well, so a pass has to run before the
  // reloaded group is rendered and compared.
  vell::testsupport::mainLoopPass();
  EXPECT_GE(group->compositions(), 1u);
  EXPECT_TRUE(vell::testsupport::imagesEqual(*before, *scene->render(), "reloaded-group"));

  // Its own block: "ComL", version 0; another tag is damage.
  const vell::testsupport::ByteVector block = bytesOf([&](auto& out) { group->save(out); });
  // Must hold before the next line, which reads four bytes from the start of the block.
  ASSERT_GE(block.size(), 8u);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "ComL");
  kiv::CompositeLayerType type(nullptr, nullptr);
  vell::testsupport::ByteVector foreign = block;
  foreign[0] = 'X';
  // Unlike ColorLayerType, which returns nothing for a foreign tag, this type throws.
  EXPECT_THROW(readFrom(foreign, [&](auto& in) { return type.load(in); }), vell::io::IOFormatException);
  const vell::testsupport::ByteVector cut(block.begin(), block.end() - 1);
  EXPECT_THROW(readFrom(cut, [&](auto& in) { return type.load(in); }), vell::io::IOException);
}

}  // namespace
}  // namespace layerstest
