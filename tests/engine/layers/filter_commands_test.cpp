// The filter commands 0x184-0x18D and the three filter natives on image layers, with the
// filters' parameters as layer attributes from 100 and the filtered picture they draw.
#include <gtest/gtest.h>

#include <climits>

#include "engine/layers/filter_sequence.h"
#include "tests/support/layer_scene.h"

namespace layerstest {
namespace {

using kiv::ImageLayer;
using kiv::imagefilter::FilterSequence;
namespace attr = kiv::attr;
namespace interp = vell::testsupport::interp;

// Each test builds a command stream, runs it through play(), then inspects image layer 6.
// filters() and drawnPixel() read the layer that play() stores, so they need a successful play()
// first.
class FilterCommands : public vell::testsupport::HeadlessTest {
 protected:
  // The scene has to go before the base class tears down. Left to the destructor of its member, it
  // would outlive HeadlessTest::TearDown().
  void TearDown() override {
    scene.reset();
    HeadlessTest::TearDown();
  }
  // Layer 6 shows the 8 x 6 grey picture; the stream follows.
  void play(const StreamBuilder& body, InterpScenarioPlan plan = {}) {
    // The body is spliced in after the commands that set up layers 6 and 5 and before the closing
    // 0x01, so a test can address both layers at once.
    StreamBuilder s;
    s.command(Command(0x180).option(0, value::integer(6)).option(attrTag(attr::kImage), value::real(0)))
        .command(Command(0x170)
                     .option(0, value::string(interp::kI8, u"ColorLayer", 65001))
                     .option(1, value::integer(5))
                     .option(2, value::integer(-3)))
        .raw(body.code())
        .command(0x01);
    // A second play() in the same test replaces the scene, so filters set by the first stream do
    // not carry over.
    scene = std::make_unique<LayerScene>(folder.path, s, std::move(plan),
                                         std::vector<NamedPicture>{{"pic", filled<vell::image::ImageBRGB>(8, 6, 0x808080)}});
    // The ASSERT macros return without a value, so play() must stay void. They leave play() only,
    // not the test that called it.
    ASSERT_TRUE(scene->play());
    layer = scene->layer<ImageLayer>(6);
    ASSERT_TRUE(layer);
  }
  // (id, first parameter index) of each filter in sequence order.
  std::vector<std::pair<std::int32_t, std::int32_t>> filters() const {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const auto& e : layer->filters().entries()) out.emplace_back(e.id, e.firstParameterIndex);
    return out;
  }
  // The drawn picture's pixel (B, G, R, A) after the screen was drawn.
  std::uint32_t drawnPixel(int x, int y) {
    // Drawing comes first because a filter sequence computes its pixels only for the regions asked
    // of it. A layer without a picture gives 0, the same value as a transparent black pixel.
    scene->render();
    const auto& img = layer->getImage();
    return img ? img->getPixel(x, y) : 0;
  }

  TempFolder folder;
  std::unique_ptr<LayerScene> scene;
  std::shared_ptr<ImageLayer> layer;
};

// Sets an opaque red overlay. Tags 5 and 6 are parallel lists, the nth index going with the nth
// value: parameter 0 (red) = 255 and parameter 3 (opacity) = 255. Green and blue keep their
// default of 0. No id is given, so the first filter on a layer becomes 0.
Command overlay(std::int32_t id) {
  return Command(0x184)
      .option(0, value::integer(id))
      .option(3, value::string(interp::kI8, u"COLOR_OVERLAY_FILTER", 65001))
      .option(5, value::integer(0))
      .option(6, value::integer(255))
      .option(5, value::integer(3))
      .option(6, value::integer(255));
}

TEST_F(FilterCommands, AFilterIsSetWithItsParametersWhichAreAttributesFrom100) {
  StreamBuilder s;
  // The overlay's four parameters take 100 to 103, so 102 is blue. 0x173 pairs its lists the same
  // way: the nth attribute index under tag 2 is read into the nth variable under tag 3.
  s.command(overlay(6))
      .command(overlay(5))  // a colour layer has no filters
      .command(Command(0x172)
                   .option(0, value::integer(6))
                   .option(2, value::integer(102))
                   .option(3, value::integer(128)))
      .command(Command(0x173)
                   .option(0, value::integer(6))
                   .option(2, value::integer(100))
                   .option(2, value::integer(102))
                   .option(2, value::integer(104))
                   .option(3, value::variable(0, {0}))
                   .option(3, value::variable(0, {1}))
                   .option(3, value::variable(0, {2})));
  play(s);
  EXPECT_EQ(filters(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 100}}));
  EXPECT_EQ(scene->run->intVar(0), 255) << "COLOVL_RED";
  EXPECT_EQ(scene->run->intVar(1), 128) << "COLOVL_BLUE, set by index";
  EXPECT_EQ(scene->run->intVar(2), 0) << "no filter holds 104";
  EXPECT_EQ(layer->getAttributeInfo(103)->name, std::string("COLOVL_OPACITY"));
  EXPECT_FALSE(layer->getAttributeInfo(104));
  // At opacity 255 the overlay's colour replaces the grey: alpha FF, red FF, green 00, blue 80
  // (the 128 set through attribute 102).
  EXPECT_EQ(drawnPixel(3, 2), 0xFFFF0080u) << "the overlay's colour over the opaque picture";
}

TEST_F(FilterCommands, ShortcutsMakeTheirFilterOnceAndSetParametersByTag) {
  StreamBuilder s;
  // Tags from 4 are the parameters: tag 5 COLOVL_GREEN, tag 7 COLOVL_OPACITY.
  s.command(Command(0x18C).option(0, value::integer(6)).option(5, value::integer(200)).option(7, value::integer(255)))
      .command(Command(0x18A).option(0, value::integer(6)).option(4, value::integer(3)))
      // The same filter id again: its parameters change, no second filter.
      .command(Command(0x18C).option(0, value::integer(6)).option(1, value::integer(0)).option(4, value::integer(10)))
      .command(Command(0x18D).option(0, value::integer(6)).option(1, value::integer(7)).option(2, value::integer(-1))
                   .option(3, value::integer(300)));
  play(s);
  // In the shortcuts tag 1 is the id, tag 2 the order key and tag 3 the first parameter index.
  // Without them the overlay becomes filter 0 at 100 to 103 and the blur filter 1 at 104 to 106,
  // each with its id as key, so key -1 sorts before both.
  EXPECT_EQ(filters(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{7, 300}, {0, 100}, {1, 104}}))
      << "order key -1 goes first; each new filter's parameters follow the last ones";
  EXPECT_EQ(layer->getValue(100), 10);
  // The second 0x18C named only red, so the green of the first one survives.
  EXPECT_EQ(layer->getValue(101), 200);
  EXPECT_EQ(layer->getValue(104), 3) << "BBLUR_WIDTH";
  EXPECT_EQ(layer->getValue(106), 100) << "BBLUR_SCALE keeps its default";
}

TEST_F(FilterCommands, FiltersAreRemovedByIdOrAllAndTheirParametersSetById) {
  StreamBuilder s;
  // This makes filters 0, 1 and 2. 0x186 then addresses a parameter by filter id and local index,
  // so parameter 1 of filter 1 is attribute 104 + 1 = 105. The last command removes 0 and 2.
  s.command(overlay(6))
      .command(Command(0x18A).option(0, value::integer(6)))
      .command(Command(0x187).option(0, value::integer(6)))
      .command(Command(0x186)
                   .option(0, value::integer(6))
                   .option(1, value::integer(1))
                   .option(3, value::integer(1))
                   .option(4, value::integer(9)))
      .command(Command(0x185).option(0, value::integer(6)).option(1, value::integer(0)).option(1, value::integer(2)));
  play(s);
  // The remaining filter keeps its first index 104; removing the filter before it renumbers
  // nothing.
  EXPECT_EQ(filters(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 104}}));
  EXPECT_EQ(layer->getValue(105), 9) << "BBLUR_HEIGHT of filter 1";

  StreamBuilder t;
  // Tag 2 set to true removes all filters without naming an id.
  t.command(overlay(6)).command(Command(0x185).option(0, value::integer(6)).option(2, value::boolean(true)));
  play(t);
  EXPECT_TRUE(filters().empty());
  EXPECT_EQ(drawnPixel(0, 0) & 0xFFFFFFu, 0x808080u) << "the picture itself again";
}

// A list option keeps its first 50 values: filter 0 named as the 50th value goes, as the 51st
// it stays.
TEST_F(FilterCommands, AListOptionKeepsItsFirstFiftyValues) {
  for (const int position : {50, 51}) {
    Command remove(0x185);
    remove.option(0, value::integer(6));
    // Puts position - 1 fillers before the real id. No filter has id 99, so they use up places in
    // the list without removing anything.
    for (int i = 1; i < position; ++i) remove.option(1, value::integer(99));
    remove.option(1, value::integer(0));
    StreamBuilder s;
    s.command(overlay(6)).command(remove);
    play(s);
    EXPECT_EQ(filters().size(), position == 50 ? 0u : 1u) << "filter 0 as value " << position;
  }
}

TEST_F(FilterCommands, TheNativesSetAndRemoveFilters) {
  InterpScenarioPlan plan;
  // The order matters: call() picks a native by its index here. 0 sets a filter, 1 removes one by
  // id and 2 removes all of a layer's filters.
  plan.imports = {"{5dcddf77-15be-4f44-b733-b47b3e610632}", "{85ee8870-7d5b-4e32-ab31-88320913337b}",
                  "{0d575064-c449-4a6e-88d8-23879bf8d137}"};
  auto call = [](std::uint32_t n, std::vector<Expr> args) {
    return vell::testsupport::cmd::statement(Expr().nativeCall(n, args).pop().halt());
  };
  // The native takes the first parameter index before the order key, the reverse of tags 2 and 3
  // in the shortcut commands.
  auto set = [&](std::int32_t filterId, const char16_t* type, std::int32_t first, std::int32_t order) {
    return call(0, {Expr().i32(6), Expr().i32(filterId), Expr().str(interp::kI8, type, 65001), Expr().i32(first),
                    Expr().i32(order)});
  };
  StreamBuilder s;
  // The overlay becomes filter 0 at 100 and the blur filter 1 at 104. The noise filter keeps its
  // explicit id 9, index 500 and key -5, which puts it first. The unknown type name adds no entry,
  // and the last call removes the blur.
  s.command(set(INT32_MIN, u"COLOR_OVERLAY_FILTER", INT32_MIN, INT32_MIN))
      .command(set(INT32_MIN, u"BOX_BLUR_FILTER", INT32_MIN, INT32_MIN))
      .command(set(9, u"NOISE_OVERLAY_FILTER", 500, -5))
      .command(set(10, u"NO_SUCH_FILTER", INT32_MIN, INT32_MIN))
      .command(call(1, {Expr().i32(6), Expr().i32(1)}));
  play(s, plan);
  EXPECT_EQ(filters(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{9, 500}, {0, 100}}))
      << "the smallest int32 asks for the next id, the parameter end and the id as order key";

  StreamBuilder t;
  t.command(set(INT32_MIN, u"COLOR_OVERLAY_FILTER", INT32_MIN, INT32_MIN)).command(call(2, {Expr().i32(6)}));
  play(t, plan);
  EXPECT_TRUE(filters().empty());
}

}  // namespace
}  // namespace layerstest
